/*
 * Builds the device editor window, fills it from the current configuration row or with a new
 * device's defaults, and writes it back. Widgets are found by object name through child(), so the
 * names given in build() bind the rest of the code. Malvor's mode and current emulator ID must be
 * set before SetAddEditValues runs; OK then runs Apply, which writes to the same recordset the
 * fill read. DeviceAdded, ScheduleEdited and CurrentDirectiveID in Malvor carry state between this
 * window, the schedule editor and repeated saves. Handlers keep the title, node address and Lyr-2
 * channel in step with the boxes.
 */
#include "configurator/malvor/frm_add_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "configurator/common/schedule_record.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "configurator/malvor/shell_logic.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "platform/clock/clock.h"
#include "platform/print/print.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/change_events.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/masked_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/path_drops.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::malvor {

namespace {

// Taking the view's size lets it convert text without a terminating zero; s() below turns the text
// back into UTF-8.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& t) { return t.toStdString(); }

constexpr std::string_view kSettingsSection = "WorkStationID";
constexpr int kWarning = ui::kIconExclamation | ui::kOkOnly | ui::kSetForeground;

std::string dateTimeNow() { return GeneralDate(clock::Clock::current().wallNow()); }

// Keeps Null apart from an empty text: Null gives nullopt, "" gives an empty string. The colour
// decoding and the list matching treat the two differently.
std::optional<std::string> optionalText(const db::Recordset& rs, const char* field) {
  const values::Variant v = rs.Fields(field).Value();
  if (v.isNull()) return std::nullopt;
  return values::toText(v);
}

// Qt selects the first item added to an empty box that has no placeholder text. Callers that want
// nothing selected therefore set the index to -1 after filling.
void fill(QComboBox* c, const std::vector<std::string>& entries) {
  c->clear();
  for (const auto& e : entries) c->addItem(q(e));
}

template <std::size_t N>
void fill(QComboBox* c, const std::array<std::string_view, N>& entries) {
  c->clear();
  for (auto e : entries) c->addItem(q(e));
}

void fill(QComboBox* c, std::initializer_list<const char*> entries) {
  c->clear();
  for (auto e : entries) c->addItem(QString::fromUtf8(e));
}

// The first entry equal to `value` (exact); -1 for none or Null.
int indexOf(QComboBox* c, const std::optional<std::string>& value) {
  if (!value) return -1;
  for (int i = 0; i < c->count(); ++i)
    if (s(c->itemText(i)) == *value) return i;
  return -1;
}

// An unknown or Null value selects the first entry, so the box ends with a selection whenever its
// list has entries.
void matchOrFirst(QComboBox* c, const std::optional<std::string>& value) {
  const int i = indexOf(c, value);
  c->setCurrentIndex(i >= 0 ? i : 0);
}

// Leaves the selection alone when the value is not listed. After a fill and an index of -1 the
// caller can therefore see from the index that the stored value was unknown, as the printer list
// does.
void matchOnly(QComboBox* c, const std::optional<std::string>& value) {
  const int i = indexOf(c, value);
  if (i >= 0) c->setCurrentIndex(i);
}

QString selectedText(const QComboBox* c) { return c->currentIndex() >= 0 ? c->itemText(c->currentIndex()) : QString(); }

}  // namespace

// ---- the node address box ------------------------------------------------------------

namespace {

// The node address box remembers its text when entered and checks it when
// left. The box's right-click menu taking the focus and giving it back is
// neither: the text stays unchecked for the menu's commands, and Retry
// still goes back to the text from entering.
class AddressWatch {
 public:
  explicit AddressWatch(ui::MaskedEdit* box) : box_(box) {}

  void entered() { remembered_ = box_->text(); }

  void left() {
    // The message box and the setFocus() in check() move the focus while a check is still running.
    // Without this flag, leaving the box again at that moment could open a second message on top
    // of the first.
    if (checking_) return;
    checking_ = true;
    check();
    checking_ = false;
  }

 private:
  void check() {
    const AddressCheck c = CheckNodeAddress(s(box_->text()));
    if (c.ok) {
      box_->setText(q(c.text));
      return;
    }
    QApplication::beep();
    // Cancel is the default button and leaves the refused text in the box; Apply checks an enabled
    // box again before it stores the address.
    const int answer = ui::showMessageBox(c.message, ui::kRetryCancel | ui::kDefaultButton2 | ui::kSetForeground,
                                  "IP Address Error Message");
    if (answer == ui::kAnswerRetry) {
      try {
        box_->setText(remembered_);
      } catch (const std::exception&) {
      }
      box_->setFocus();
    }
  }

  ui::MaskedEdit* box_;
  QString remembered_;
  bool checking_ = false;
};

}  // namespace

void WatchNodeAddressBox(ui::MaskedEdit* box) {
  // The two handlers share ownership, so text remembered on entering is there on leaving, and the
  // watch lives as long as either handler does.
  auto watch = std::make_shared<AddressWatch>(box);
  ui::watchBoxFocus(box, [watch] { watch->entered(); }, [watch] { watch->left(); });
}

// ---- frmAddEdit -------------------------------------------------------------------------

namespace {

template <class T>
T* make(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

QLabel* label(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

template <class T>
T* child(const QObject* o, const char* name) {
  // Searches nested widgets too, which is how txtWindowTitle inside its group box is found from
  // the dialog. A wrong name or type gives null, and callers use the result unchecked, so a rename
  // in build() has to be carried into the name lists below.
  return o->findChild<T*>(QLatin1String(name));
}

}  // namespace

// Owned by the run (Malvor), not by the main window, which may go first.
frmAddEdit::frmAddEdit(Malvor& m) : QDialog(nullptr), m_(m) {
  setObjectName(QStringLiteral("frmAddEdit"));
  setWindowTitle(QStringLiteral("Kestra Vor Configuration"));
  setWindowIcon(DeviceIcon(9));
  setModal(true);
  build();
  // Comes after build(), because it looks the widgets up by name.
  connectHandlers();
}

// Deleting null does nothing, so this also covers a run in which the colour window was not opened.
frmAddEdit::~frmAddEdit() { delete color_.data(); }

QWidget* frmAddEdit::build() {
  auto* grid = new QGridLayout;
  int row = 0;
  // Each logical column takes two grid columns, label then field: column 1 puts its label at 2 and
  // its field at 3. That is why the lone buttons and the check box are added at grid column 3. The
  // lambda reads row by reference, so each ++row moves the next pair down.
  auto pair = [&](const char* labelName, const char* caption, QWidget* field, int column) {
    grid->addWidget(label(this, labelName, caption), row, column * 2);
    grid->addWidget(field, row, column * 2 + 1);
  };
  auto list = [&](const char* name, bool editable = false) {
    auto* c = make<QComboBox>(this, name);
    // Only editable boxes can hold a text outside their list. The workstation, node name, keyboard
    // use and keyboard type boxes are made so, and their values are read with currentText()
    // instead of through the selection.
    if (editable) ui::makeEditable(*c);
    return c;
  };

  auto* combDeviceType = list("combDeviceType");
  combDeviceType->setToolTip(QStringLiteral("Enter Desired Device Type"));
  auto* txtDeviceTitle = make<QLineEdit>(this, "txtDeviceTitle");
  txtDeviceTitle->setToolTip(QStringLiteral("Enter Desired Device title"));
  pair("lblDeviceType", "Device Types:", combDeviceType, 0);
  pair("lblDeviceTitle", "Device Title:", txtDeviceTitle, 1);
  ++row;
  auto* txtWS_ID = list("txtWS_ID", true);
  txtWS_ID->setToolTip(QStringLiteral("Select From Drop Down or Enter New"));
  auto* txtPortNumber = list("txtPortNumber");
  pair("lblWS_ID", "Workstation ID:", txtWS_ID, 0);
  pair("lblPortNumber", "Port Number:", txtPortNumber, 1);
  ++row;
  auto* txtNem_ID_Name = list("txtNem_ID_Name", true);
  auto* comboLyr2Chan = list("comboLyr2Chan");
  // EnableAllDeviceFields does not name this box, and the type set-up switches only its label. The
  // operator does not pick a channel: it follows the port through SyncLyr2ChannelToPort or is set
  // by the fill.
  comboLyr2Chan->setEnabled(false);
  comboLyr2Chan->setToolTip(QStringLiteral("Select Desired Lyr-2 Channel Number"));
  pair("lblNem_ID_Name", "Nem Name:", txtNem_ID_Name, 0);
  pair("lblLyr2Chan", "Lyr-2 Channel:", comboLyr2Chan, 1);
  ++row;
  auto* txtNem_IP_Addr = make<ui::MaskedEdit>(this, "txtNem_IP_Addr");
  txtNem_IP_Addr->setMask(q(kNodeAddressMask));
  // kEmptyNodeAddress spells the empty box with this same prompt character, and NodeAddressToStore
  // compares against that text, so the two have to change together.
  txtNem_IP_Addr->setPromptChar(QLatin1Char('_'));
  WatchNodeAddressBox(txtNem_IP_Addr);
  auto* cmdEditNem = make<QPushButton>(this, "cmdEditNem");
  cmdEditNem->setText(QStringLiteral("Edit Nem ID"));
  pair("lblNem_IP_Addr", "Nem IP Addr:", txtNem_IP_Addr, 0);
  grid->addWidget(cmdEditNem, row, 3);
  ++row;
  auto* txtScrnbuffer = make<QLineEdit>(this, "txtScrnbuffer");
  txtScrnbuffer->setToolTip(QStringLiteral("Max size remaining after midnight rollover"));
  auto* txtPrintBuffer = make<QLineEdit>(this, "txtPrintBuffer");
  txtPrintBuffer->setToolTip(QStringLiteral("Enter Desired Print Buffer Lines"));
  pair("lblScrnBuffer", "Screen Buffer Size:", txtScrnbuffer, 0);
  pair("lblPrintBuffer", "Print Buffer (Lines):", txtPrintBuffer, 1);
  ++row;
  pair("lblFFBehavior", "FF Behavior:", list("comboFFBehavior"), 0);
  pair("lblStartScrnSize", "Startup Scrn. Size:", list("comboStartScrnSize"), 1);
  ++row;
  pair("lblQTRScrn", "QTR Scrn.Quandrant:", list("comboQTRScrn"), 0);
  pair("lblEchoPrint", "Echo Print:", list("comboEchoPrint"), 1);
  ++row;
  pair("lblLocalPrinter", "Associated Printer ID:", list("comboLocalPrinter"), 0);
  pair("lblFileCapture", "File Capture:", list("comboFileCapture"), 1);
  ++row;
  auto* txtFilePath = make<QLineEdit>(this, "txtFilePath");
  ui::takeDroppedPaths(*txtFilePath);
  auto* cmdBrowse = make<QPushButton>(this, "cmdBrowse");
  cmdBrowse->setText(QStringLiteral("File Path Browse...."));
  cmdBrowse->setToolTip(QStringLiteral("Select any File in Path To Capture Path Statement"));
  pair("lblFilePath", "File Path:", txtFilePath, 0);
  grid->addWidget(cmdBrowse, row, 3);
  ++row;
  pair("lblAutoStart", "Auto Start:", list("combAutoStart"), 0);
  pair("lblUserClose", "User Close:", list("comboUserClose"), 1);
  ++row;
  auto* comboHideMenu = list("comboHideMenu");
  // Filled once here. The step for this box in SetAddEditValues has no entries of its own and so
  // leaves these in place.
  comboHideMenu->addItems({QStringLiteral("Enabled"), QStringLiteral("Disabled")});
  pair("lblHideMenu", "Menu/Toolbars:", comboHideMenu, 0);
  pair("lblKeyUse", "Keyboard Use:", list("comboKeyUse", true), 1);
  ++row;
  pair("lblTyperBeep", "Typer Beep Behavior:", list("comboTyperBeep"), 0);
  auto* comboKeyType = list("comboKeyType", true);
  auto* lblKeyType = label(this, "lblKeyType", "Keyboard Type:");
  comboKeyType->hide();
  lblKeyType->hide();
  auto* chkAlwaysOnTop = make<QCheckBox>(this, "chkAlwaysOnTop");
  chkAlwaysOnTop->setText(QStringLiteral("Emulator Always On Top"));
  grid->addWidget(chkAlwaysOnTop, row, 3);
  auto* chkTessly = make<QCheckBox>(this, "chkTessly");
  chkTessly->setText(QStringLiteral("Tessly Managed Emulator"));
  // Not shown, but it carries the row's Tessly value through an edit: SetAddEditValues ticks it
  // and Apply writes it back.
  chkTessly->hide();
  // NemidList and NemIPAddress run parallel: entry i of one belongs to entry i of the other.
  // TransferBox receives the workstation IDs as Apply saves them.
  for (const char* hidden : {"NemidList", "NemIPAddress", "TransferBox"}) make<QListWidget>(this, hidden)->hide();

  auto* titleFrame = new QGroupBox(QStringLiteral("Emulator Window Title Displayed When Running:"), this);
  auto* txtWindowTitle = make<QLineEdit>(titleFrame, "txtWindowTitle");
  (new QVBoxLayout(titleFrame))->addWidget(txtWindowTitle);

  auto* cmdAdvanced = make<QPushButton>(this, "cmdAdvanced");
  cmdAdvanced->setText(QStringLiteral("Advanced"));
  auto* cmdOK = make<QPushButton>(this, "cmdOK");
  cmdOK->setText(QStringLiteral("OK"));
  auto* cmdCancel = make<QPushButton>(this, "cmdCancel");
  cmdCancel->setText(QStringLiteral("Cancel"));
  status_ = make<QStatusBar>(this, "ADDEditStatusBar");
  status_->setSizeGripEnabled(false);
  // A label of its own instead of a temporary status bar message, so the text stays until it is
  // replaced and StatusText() can read it back.
  statusText_ = new QLabel(status_);
  status_->addWidget(statusText_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(titleFrame);
  layout->addLayout(ButtonRow({cmdAdvanced, cmdOK, cmdCancel}));
  layout->addWidget(status_);
  return this;
}

void frmAddEdit::connectHandlers() {
  auto* type = child<QComboBox>(this, "combDeviceType");
  // Passes the selected entry, so no selection arrives as an empty type, for which the set-up
  // enables the common fields and fills no port list.
  ui::onClick(type, [this, type] { SetupDeviceTypeForm(s(selectedText(type))); });
  auto compose = [this] { ComposeWindowTitle(); };
  ui::onChange(child<QLineEdit>(this, "txtDeviceTitle"), compose);
  // The title box runs the same handler as its sources, so text typed into it is replaced by the
  // composed title at once. ComposeWindowTitle writes only a differing text, which ends the
  // recursion.
  ui::onChange(child<QLineEdit>(this, "txtWindowTitle"), compose);
  auto* ws = child<QComboBox>(this, "txtWS_ID");
  ui::onChange(ws, compose);
  ui::onClick(ws, compose);
  ui::onClick(child<QComboBox>(this, "txtPortNumber"), [this] {
    ComposeWindowTitle();
    SyncLyr2ChannelToPort();
  });
  auto* node = child<QComboBox>(this, "txtNem_ID_Name");
  // The address is looked up first because the composed title can contain it.
  auto nodeChanged = [this] {
    LookupNodeAddress();
    ComposeWindowTitle();
  };
  ui::onChange(node, nodeChanged);
  ui::onClick(node, nodeChanged);
  // Entering the path box shows its text in the status bar and as its tip;
  // leaving it empties the status bar.
  auto* path = child<QLineEdit>(this, "txtFilePath");
  ui::watchBoxFocus(
      path,
      [this, path] {
        statusText_->setText(path->text());
        path->setToolTip(path->text());
      },
      [this] { statusText_->clear(); });
  connect(child<QPushButton>(this, "cmdBrowse"), &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
  connect(child<QPushButton>(this, "cmdAdvanced"), &QPushButton::clicked, this, [this] { cmdAdvanced_Click(); });
  connect(child<QPushButton>(this, "cmdEditNem"), &QPushButton::clicked, this, [this] { cmdEditNem_Click(); });
  connect(child<QPushButton>(this, "cmdOK"), &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(child<QPushButton>(this, "cmdCancel"), &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

std::string frmAddEdit::StatusText() const { return s(statusText_->text()); }

void frmAddEdit::appendMessage(const std::string& text) {
  // The editor can outlive the main window, so messages are dropped once there is none to show
  // them.
  if (m_.main) m_.main->AppendMessageText(text);
}

std::string frmAddEdit::computerName() { return ostrankit::VorAPICustom().ComputerName(); }

// ---- DeviceEditor ------------------------------------------------------------------------

void frmAddEdit::SetCaption(const std::string& caption) { setWindowTitle(q(caption)); }
std::string frmAddEdit::Caption() const { return s(windowTitle()); }
void frmAddEdit::Move(int left, int top) { move(left, top); }
void frmAddEdit::ShowModal() { exec(); }
void frmAddEdit::Hide() {
  // done() ends the exec() that ShowModal is waiting in. The result code means nothing, since
  // ShowModal discards it.
  if (isVisible()) done(QDialog::Rejected);
  hide();
}
void frmAddEdit::Unload() {
  UnloadAdvColorSelect();
  Hide();
}
void frmAddEdit::UnloadAdvColorSelect() {
  if (color_) {
    // The colour window was built for one device type and one row's colours, so it is destroyed
    // instead of being kept for the next device.
    color_->hide();
    delete color_.data();
  }
}
void frmAddEdit::SetWindowTitleText(const std::string& text) { child<QLineEdit>(this, "txtWindowTitle")->setText(q(text)); }
void frmAddEdit::SetDeviceTypeEnabled(bool enabled) { child<QComboBox>(this, "combDeviceType")->setEnabled(enabled); }
void frmAddEdit::SetOKEnabled(bool enabled) { child<QPushButton>(this, "cmdOK")->setEnabled(enabled); }
void frmAddEdit::SetAdvancedEnabled(bool enabled) { child<QPushButton>(this, "cmdAdvanced")->setEnabled(enabled); }
bool frmAddEdit::AdvancedEnabled() const { return child<QPushButton>(this, "cmdAdvanced")->isEnabled(); }
std::string frmAddEdit::NodeName() const { return s(child<QComboBox>(this, "txtNem_ID_Name")->currentText()); }
std::string frmAddEdit::NodeAddress() const { return s(child<ui::MaskedEdit>(this, "txtNem_IP_Addr")->text()); }
std::string frmAddEdit::PortNumber() const { return s(selectedText(child<QComboBox>(this, "txtPortNumber"))); }

void frmAddEdit::ShowNodeAddressBook() {
  frmNem_DB book(m_, this);
  book.exec();
}

// ---- the set-up of a device type ---------------------------------------------------------

void frmAddEdit::EnableAllDeviceFields() {
  // The starting point of the type set-up, so SetupDeviceTypeForm mostly has to name what a type
  // does not use. chkAlwaysOnTop, cmdAdvanced and comboLyr2Chan are not in the list: the first two
  // are set per type, the last stays as build() left it.
  for (const char* name : {"comboTyperBeep", "lblTyperBeep", "txtScrnbuffer", "lblScrnBuffer", "comboFFBehavior",
                           "lblFFBehavior", "txtPrintBuffer", "lblPrintBuffer", "comboEchoPrint", "lblEchoPrint",
                           "comboLocalPrinter", "lblLocalPrinter", "comboFileCapture", "lblFileCapture", "txtFilePath",
                           "lblFilePath", "cmdBrowse", "txtWS_ID", "lblWS_ID", "txtDeviceTitle", "lblDeviceTitle",
                           "txtNem_IP_Addr", "lblNem_IP_Addr", "lblLyr2Chan", "txtPortNumber", "lblPortNumber",
                           "combAutoStart", "lblAutoStart", "comboUserClose", "lblUserClose", "comboHideMenu",
                           "lblHideMenu", "comboStartScrnSize", "lblStartScrnSize", "comboQTRScrn", "lblQTRScrn",
                           "comboKeyType", "lblKeyType", "comboKeyUse", "lblKeyUse", "cmdOK"})
    child<QWidget>(this, name)->setEnabled(true);
}

// Everything is enabled first and the blocks below then take away what the type lacks, so their
// order matters. A type can pass through several blocks: "FILE TRANSFER" first gets the Lyr-2
// ports and channels, then its single port 50530, then loses the start-up fields. Types are
// compared exactly; the click handler passes the text of a list entry.
void frmAddEdit::SetupDeviceTypeForm(const std::string& type) {
  auto on = [this](std::initializer_list<const char*> names, bool enabled) {
    for (const char* n : names) child<QWidget>(this, n)->setEnabled(enabled);
  };
  auto text = [this](const char* name, const char* value) { child<QLineEdit>(this, name)->setText(QString::fromUtf8(value)); };
  auto* startSize = child<QComboBox>(this, "comboStartScrnSize");
  startSize->setToolTip(QStringLiteral("Select Desired Startup Screen Size"));
  fill(startSize, {"FULL Size", "QTR Size", "MINimized", "MID SIZE"});
  startSize->setCurrentIndex(0);
  EnableAllDeviceFields();
  child<QWidget>(this, "chkAlwaysOnTop")->setEnabled(false);

  auto* printers = child<QComboBox>(this, "comboLocalPrinter");
  printers->clear();
  printers->setStyleSheet(QString());
  if (type == "Lyr-2") {
    on({"chkAlwaysOnTop"}, true);
    // Nothing lies behind the button for this type: cmdAdvanced_Click returns without opening a
    // window.
    on({"cmdAdvanced"}, false);
    printers->addItem(QStringLiteral("User Selectable"));
    for (const auto& p : print::printerNames())
      if (!p.empty()) printers->addItem(q(p));
  } else {
    on({"cmdAdvanced"}, true);
    for (const auto& p : print::printerNames())
      if (!p.empty()) printers->addItem(q(p));
    // Inserted at the front after the names, so that index 0 below selects this entry even when
    // printers were found.
    printers->insertItem(0, QStringLiteral("NO PRINTERS SETUP"));
  }
  printers->setCurrentIndex(0);

  auto* ports = child<QComboBox>(this, "txtPortNumber");
  auto* channels = child<QComboBox>(this, "comboLyr2Chan");
  auto* printLabel = child<QLabel>(this, "lblPrintBuffer");
  if (type == "FILE TRANSFER" || type == "Lyr-2") {
    printLabel->setText(QStringLiteral("Print Buffer(Lines):"));
    // These types have no buffers; PrintBufferRule and ScreenBufferRule store an empty text for
    // them whatever the boxes hold.
    text("txtScrnbuffer", "");
    text("txtPrintBuffer", "");
    on({"txtScrnbuffer", "lblScrnBuffer", "txtPrintBuffer", "lblPrintBuffer", "comboFFBehavior", "lblFFBehavior",
        "comboEchoPrint", "lblEchoPrint", "comboTyperBeep", "lblTyperBeep"},
       false);
    const bool lyr2 = type == "Lyr-2";
    // Only a Lyr-2 device loses its path text here; for a transfer device the path boxes are
    // merely disabled. Apply stores an empty path for Lyr-2 in any case.
    if (lyr2) text("txtFilePath", "");
    on({"comboLocalPrinter", "lblLocalPrinter", "comboFileCapture", "lblFileCapture", "txtFilePath", "lblFilePath",
        "cmdBrowse"},
       lyr2);
    fill(ports, Lyr2Ports());
    ports->setCurrentIndex(-1);
    fill(channels, ChannelEntries());
    channels->setCurrentIndex(-1);
  }
  if (type == "LINE PRINTER" || type == "FILE TRANSFER") {
    on({"lblLyr2Chan", "comboKeyType", "lblKeyType", "comboKeyUse", "lblKeyUse", "comboHideMenu", "lblHideMenu"},
       false);
    if (type == "LINE PRINTER") {
      printLabel->setText(QStringLiteral("Print Buffer(Lines):"));
      text("txtScrnbuffer", "32000");
      on({"txtScrnbuffer"}, true);
      text("txtPrintBuffer", "10");
      fill(ports, {"50000", "50010"});
      ports->setCurrentIndex(-1);
    } else {
      fill(ports, {"50530"});
      ports->setCurrentIndex(0);
    }
  }
  if (type == "RO TYPER" || type == "Lyr-1" || type == "I/O TYPER" || type == "SIO TYPER") {
    text("txtScrnbuffer", "100");
    text("txtPrintBuffer", "60");
    // SetAddEditValues sets the title from the row after it has selected the type, so a stored
    // title is not lost to this.
    text("txtDeviceTitle", "");
    if (type == "Lyr-1") {
      on({"txtScrnbuffer", "lblScrnBuffer"}, true);
      on({"comboTyperBeep", "lblTyperBeep"}, false);
    }
    if (type == "SIO TYPER") {
      // Disabling the address box also takes the device out of Apply's address check, which looks
      // at the enabled state and not at the type.
      on({"txtNem_IP_Addr", "lblNem_IP_Addr", "txtPortNumber", "lblPortNumber"}, false);
      text("txtDeviceTitle", "Direct Connect IO Typer");
    }
    on({"lblLyr2Chan", "comboKeyType", "lblKeyType", "comboKeyUse", "lblKeyUse", "comboHideMenu", "lblHideMenu"},
       false);
    printLabel->setText(QStringLiteral("Print Buffer(Lines):"));
    fill(ports, TyperPorts());
    ports->setCurrentIndex(-1);
    channels->setCurrentIndex(-1);
  }
  if (type == "FILE TRANSFER") {
    on({"lblLyr2Chan", "combAutoStart", "lblAutoStart", "comboUserClose", "lblUserClose", "comboHideMenu",
        "lblHideMenu", "comboStartScrnSize", "lblStartScrnSize", "comboQTRScrn", "lblQTRScrn", "comboKeyType",
        "lblKeyType", "comboKeyUse", "lblKeyUse"},
       false);
    on({"cmdOK"}, true);
  }
}

void frmAddEdit::ComposeWindowTitle() {
  auto* title = child<QLineEdit>(this, "txtWindowTitle");
  // The namespace is written out because the member of the same name hides the free function. The
  // device type comes from Malvor's current device and not from the type box.
  const std::string composed = malvor::ComposeWindowTitle(
      m_.CurrentDeviceType, NodeName(), s(child<QComboBox>(this, "txtWS_ID")->currentText()),
      s(child<QLineEdit>(this, "txtDeviceTitle")->text()), PortNumber(), NodeAddress());
  if (s(title->text()) != composed) title->setText(q(composed));
}

void frmAddEdit::LookupNodeAddress() {
  const std::string name = NodeName();
  // loadNodeBook lists a row without a name under this placeholder; it stands for no particular
  // node and must not fetch an address.
  if (SameText(name, "NULLDescriptor")) return;
  auto* names = child<QListWidget>(this, "NemidList");
  auto* addresses = child<QListWidget>(this, "NemIPAddress");
  for (int i = 0; i < names->count(); ++i) {
    if (!SameText(s(names->item(i)->text()), name)) continue;
    if (i < addresses->count()) {
      try {
        child<ui::MaskedEdit>(this, "txtNem_IP_Addr")->setText(addresses->item(i)->text());
      } catch (const std::exception&) {
        // An address the box cannot hold leaves the box as it was.
      }
    }
    // The first entry with the name wins, and its address is used even if a later one repeats the
    // name. An unknown name leaves the address box alone.
    return;
  }
}

void frmAddEdit::SyncLyr2ChannelToPort() {
  const auto index = configdb::Lyr2ChannelIndexForPort(m_.DeviceAdded, s(selectedText(child<QComboBox>(this, "combDeviceType"))),
                                                       m_.CurrentDeviceType,
                                                       child<QComboBox>(this, "txtPortNumber")->currentIndex());
  if (!index) return;
  auto* channels = child<QComboBox>(this, "comboLyr2Chan");
  // Entries pair by position: port entry 5 is 50451 and channel entry 5 is "1". The bound covers a
  // channel list that has not been filled.
  if (*index < channels->count()) channels->setCurrentIndex(*index);
  SetAdvancedEnabled(false);
}

// ---- the node address book ----------------------------------------------------------------

void frmAddEdit::loadNodeBook() {
  configdb::OpenedTable t = configdb::OpenTable(m_.binFolder() + "VorNemidAddrs.mdb", "NemData");
  try {
    // An empty book leaves the previously loaded lists in place, since the clearing happens inside
    // this branch.
    if (t.recordset.RecordCount() > 0) {
      auto* names = child<QListWidget>(this, "NemidList");
      auto* addresses = child<QListWidget>(this, "NemIPAddress");
      auto* box = child<QComboBox>(this, "txtNem_ID_Name");
      names->clear();
      addresses->clear();
      // Filling the box's list must not change its text (nor run its handlers).
      const QString kept = box->currentText();
      {
        QSignalBlocker quiet(box);
        box->clear();
      }
      t.recordset.MoveFirst();
      while (!t.recordset.Eof()) {
        const auto name = optionalText(t.recordset, "NemidDescription");
        const auto address = optionalText(t.recordset, "Nem_IP_Address");
        // A placeholder goes in for each Null, so both lists grow by one entry per row and their
        // positions keep matching.
        names->addItem(q(name ? *name : "NULLDescriptor"));
        addresses->addItem(q(address ? *address : "111.111.111.111"));
        t.recordset.MoveNext();
      }
      QSignalBlocker quiet(box);
      for (int i = 0; i < names->count(); ++i) box->addItem(names->item(i)->text());
      // Adding the first entry to the empty box selects it and overwrites the edit text, so the
      // selection is taken back before the kept text is restored.
      box->setCurrentIndex(-1);
      box->setEditText(kept);
    }
  } catch (...) {
    // Closes the table on the failure path too, then leaves reporting to the callers, which both
    // catch.
    t.Close();
    throw;
  }
  t.Close();
}

void frmAddEdit::cmdEditNem_Click() {
  ShowNodeAddressBook();
  try {
    // ShowNodeAddressBook returns nothing to say whether the book changed, so it is read again
    // each time.
    loadNodeBook();
  } catch (const std::exception& e) {
    ShowApplyError("Nem ID Address Reload Error=", configdb::FaultDescription(e));
  }
}

// ---- the echo folder --------------------------------------------------------------------

void frmAddEdit::cmdBrowse_Click() {
  // InstallPath has to end in a slash, as the folder name is appended to it directly.
  const std::string start = m_.InstallPath + "EchoPrint/";
  ui::FileDialogRequest r;
  r.initDir = start;
  r.filter = "Text Files(*.txt)|*.txt";
  r.filterIndex = 1;
  // Only the folder of the chosen file is used, so the name serves as a placeholder.
  r.fileName = "FileReferenceOnly";
  r.cancelError = true;
  auto* box = child<QLineEdit>(this, "txtFilePath");
  try {
    const ui::FileDialogResult chosen = ui::showOpen(r);
    if (chosen.cancelled) {
      box->setText(q(start));
      return;
    }
    // "/data/echo/a.txt" gives "/data/echo/"; a file in the root gives "/" without a second slash.
    std::string folder = std::filesystem::path(chosen.fileName).parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    box->setText(q(folder));
  } catch (const values::RuntimeError& e) {
    // A cancel that arrives as this error is handled like the cancelled result above; other errors
    // leave the box unchanged.
    if (e.number() == 32755) box->setText(q(start));
  } catch (const std::exception&) {
  }
}

// ---- Advanced, OK, Cancel ---------------------------------------------------------------

frmAdvColorSelect& frmAddEdit::AdvColorSelect() {
  // Built on first use and kept, so choices made there are still available when Apply reads them.
  if (!color_) {
    std::optional<frmAdvColorSelect::StoredColors> row;
    if (m_.DeviceEditMode == 1) {
      frmAdvColorSelect::StoredColors stored;
      try {
        const db::Recordset& rs = m_.connection.recordset();
        stored.input = optionalText(rs, "Input_Text_Color");
        stored.output = optionalText(rs, "Output_Text_Color");
        stored.background = optionalText(rs, "Background_Color");
      } catch (const std::exception& e) {
        appendMessage(dateTimeNow() + "..Message=" + configdb::FaultDescription(e) + std::string(kCrLf));
      }
      // Also set after a failed read: the fields reached before the error hold their values, the
      // others stay Null.
      row = stored;
    }
    color_ = new frmAdvColorSelect(m_, this, s(selectedText(child<QComboBox>(this, "combDeviceType"))), row);
  }
  return *color_;
}

void frmAddEdit::cmdAdvanced_Click() {
  // A transfer device opens for editing with OK disabled; pressing Advanced is what releases it.
  SetOKEnabled(true);
  const std::string type = values::toUpperCase(s(selectedText(child<QComboBox>(this, "combDeviceType"))));
  if (type == "LYR-2") return;
  if (type == "LINE PRINTER" || type == "SIO TYPER" || type == "I/O TYPER" || type == "RO TYPER" || type == "LYR1EX" ||
      type == "LYR-1") {
    frmAdvColorSelect& colors = AdvColorSelect();
    // An existing colour window may still show earlier choices, so in edit mode the row's stored
    // colours are put back at each opening.
    if (m_.DeviceEditMode == 1) {
      try {
        const db::Recordset& rs = m_.connection.recordset();
        colors.preset(ColorSelector::Input, optionalText(rs, "Input_Text_Color"));
        colors.preset(ColorSelector::Output, optionalText(rs, "Output_Text_Color"));
        colors.preset(ColorSelector::Background, optionalText(rs, "Background_Color"));
      } catch (const std::exception& e) {
        appendMessage(dateTimeNow() + "..Message=" + configdb::FaultDescription(e) + std::string(kCrLf));
      }
    }
    if (m_.main) colors.move(m_.main->frameGeometry().topLeft());
    colors.setModal(true);
    colors.exec();
    return;
  }
  if (type == "FILE TRANSFER") {
    try {
      OpenScheduleEditorFromDeviceEditor(m_);
    } catch (const std::exception& e) {
      ShowApplyError("Schedule Editor Error=", configdb::FaultDescription(e));
    }
  }
}

void frmAddEdit::ShowApplyError(const std::string& text, const std::string& description) {
  statusText_->setText(q(text + description));
  appendMessage(dateTimeNow() + "..Message=" + text + description + std::string(kCrLf));
}

void frmAddEdit::cmdOK_Click() {
  bool applied = false;
  try {
    applied = Apply();
  } catch (const std::exception&) {
  }
  SetAdvancedEnabled(true);
  // An Apply that failed has said why; the form stays with the operator's
  // edit, for another OK once the cause is mended, or Cancel.
  if (!applied) return;
  Hide();
  // Has to wait until after Apply, which reads a new device's colours out of that window.
  UnloadAdvColorSelect();
  if (m_.main) m_.main->ResortDeviceList();
}

// There is no pending record to cancel: Apply is the only method here that starts AddNew or Edit,
// and it ends them itself. The colour window stays loaded.
void frmAddEdit::cmdCancel_Click() { Hide(); }

// ---- filling the form ---------------------------------------------------------------------

bool frmAddEdit::SetAddEditValues() {
  // Goes through the form in numbered sections and keeps going after failures, so one bad field
  // does not leave the rest of the form empty. The order counts: the seek comes before the first
  // field read, and the type is selected before the port section, which uses deviceType.
  bool result = true;
  std::string marker;
  const bool edit = m_.DeviceEditMode == 1;
  db::Recordset& rs = m_.connection.recordset();
  // One statement: a failure is reported with the step's marker and the
  // run goes on with the next statement.
  auto run = [&](auto&& statement) {
    try {
      statement();
    } catch (const std::exception& e) {
      // marker is read at the moment of failure, so each section has to set it before its
      // statements run.
      appendMessage(dateTimeNow() + "..Fatal Error In SetAddEditValues=" + configdb::FaultDescription(e) + marker +
                    std::string(kCrLf));
      if (m_.main) m_.main->SetStatusPanel1("Received a fatal error. See message list for details");
      result = false;
    }
  };
  auto combo = [this](const char* name) { return child<QComboBox>(this, name); };
  auto stored = [&](const char* field) { return optionalText(rs, field); };
  // Gives nothing in add mode, so comparisons with a type name are then false without a separate
  // test.
  auto rowType = [&]() -> std::optional<std::string> { return edit ? stored("Device_Type") : std::nullopt; };

  marker = "-Section 1";
  if (edit) run([&] { m_.connection.SeekEmulatorRecord(m_.CurrentEmulatorID); });

  marker = "-Section 1A Typer Beep Behavior";
  auto* beep = combo("comboTyperBeep");
  run([&] {
    beep->clear();
    beep->setToolTip(QStringLiteral("Select Typer beep behavior from menu"));
    fill(beep, {"Never Beep", "Always Beep", "Beep when not minimized"});
    beep->setCurrentIndex(0);
  });
  if (edit) run([&] {
      const auto t = rowType();
      // The WindowHandle field holds the beep choice as list index 0 to 2, as Apply writes it. A
      // Null or another number leaves "Never Beep" selected.
      if (t && (*t == "I/O TYPER" || *t == "RO TYPER" || *t == "LINE PRINTER")) {
        const values::Variant v = rs.Fields("WindowHandle").Value();
        for (int n = 0; n < 3; ++n)
          if (!v.isNull() && values::toDouble(v) == n) {
            beep->setCurrentIndex(n);
            break;
          }
      }
    });

  marker = "-Section 2A Missing Resource String";
  run([&] { combo("comboKeyType")->setToolTip(QStringLiteral("Select Keyboard type from menu")); });
  marker = "-Section 2B ";
  run([&] {
    fill(combo("comboKeyType"), {"Zep", "Dax", "Vunt"});
    combo("comboKeyType")->setCurrentIndex(0);
  });
  if (edit) run([&] {
      if (rowType() == std::optional<std::string>("Lyr-2")) {
        // A Null selects the first entry; another text is shown even if the list lacks it, as the
        // box is editable.
        const auto kind = stored("Lyr2KBD_Type");
        if (!kind) combo("comboKeyType")->setCurrentIndex(0);
        else combo("comboKeyType")->setEditText(q(*kind));
      }
    });
  marker = "-Section 3";
  run([&] {
    combo("comboKeyUse")->setToolTip(QStringLiteral("Select Keyboard Use from menu"));
    fill(combo("comboKeyUse"), {"Standard Orq", "Zep Orq", "Zep/Olm Orq", "Standard NT", "Gaf"});
    combo("comboKeyUse")->setCurrentIndex(0);
  });
  if (edit) run([&] {
      if (rowType() == std::optional<std::string>("Lyr-2")) {
        const auto use = stored("Lyr2KBD_Function");
        if (!use) combo("comboKeyUse")->setCurrentIndex(0);
        else combo("comboKeyUse")->setEditText(q(*use));
      }
    });

  marker = "-Section 4";
  std::string deviceType;
  auto* types = combo("combDeviceType");
  run([&] {
    fill(types, kDeviceTypes);
    types->setCurrentIndex(-1);
  });
  if (edit) {
    run([&] {
      // A type the list does not hold leaves deviceType empty, and then none of the port steps
      // further down runs.
      const int i = indexOf(types, rowType());
      if (i >= 0) {
        deviceType = s(types->itemText(i));
        types->setCurrentIndex(i);
      } else {
        // No selection: the form keeps its last set-up.
        types->setCurrentIndex(-1);
      }
    });
  } else {
    run([&] {
      // Must name the same type as index 0 of kDeviceTypes, because the port step goes by this
      // text and not by the box.
      deviceType = "Lyr-2";
      types->setCurrentIndex(0);
      types->setEnabled(true);
    });
  }

  marker = "-Section 5";
  std::string cn;
  auto* ws = combo("txtWS_ID");
  run([&] { cn = computerName(); });
  run([&] {
    QSignalBlocker quiet(ws);
    ws->clear();
  });
  run([&] {
    if (edit) {
      const auto id = stored("Workstation_ID");
      ws->setEditText(q(id ? *id : cn));
    } else {
      ws->setEditText(q(m_.CurrentWorkStationID));
    }
  });
  run([&] {
    std::vector<std::string> remembered;
    for (auto& [key, value] : settings::listUserSettings(kProgramName, kSettingsSection)) remembered.push_back(value);
    const QString kept = ws->currentText();
    QSignalBlocker quiet(ws);
    for (const auto& e : WorkstationEntries(m_.CurrentWorkStationID, cn, remembered)) ws->addItem(q(e));
    ws->setCurrentIndex(-1);
    ws->setEditText(kept);
  });

  auto* address = child<ui::MaskedEdit>(this, "txtNem_IP_Addr");
  if (edit) {
    marker = "-Section 6 Missing VorNemidAddrs.mdb";
    run([&] { SetAdvancedEnabled(true); });
    run([&] { SetOKEnabled(deviceType != "FILE TRANSFER"); });
    run([&] {
      const auto a = stored("Kestra_Nem_IP_Address");
      address->setText(q(a ? *a : ""));
    });
    run([&] { loadNodeBook(); });
    marker = "-Section 7";
    // Comes after the book is loaded, because the name box's change handler searches the lists
    // filled from it.
    run([&] {
      const auto n = stored("Kestra_Nem_ID");
      combo("txtNem_ID_Name")->setEditText(q(n ? *n : ""));
    });
    for (auto [control, field] : {std::pair{"txtDeviceTitle", "Device_Title"}, {"txtScrnbuffer", "Screen_Buffer_Size"},
                                  {"txtPrintBuffer", "Print_Buffer_Size"}, {"txtFilePath", "FileCapture_Path"}})
      run([&, control = control, field = field] {
        const auto v = stored(field);
        child<QLineEdit>(this, control)->setText(q(v ? *v : ""));
      });
    run([&] {
      const values::Variant v = rs.Fields("DirectiveIDReference").Value();
      // 0 stands for no directive number. Apply writes this value back for a transfer device, so
      // it has to come from the row before a save.
      m_.CurrentDirectiveID = v.isNull() ? 0 : values::toLong(v);
    });
    for (auto [control, field] : {std::pair{"chkTessly", "Tessly"}, {"chkAlwaysOnTop", "AlWaysOnTop"}})
      run([&, control = control, field = field] {
        const values::Variant v = rs.Fields(field).Value();
        child<QCheckBox>(this, control)->setChecked(!v.isNull() && values::toBool(v));
      });
  } else {
    marker = "-Missing VorNemidAddrs.mdb";
    run([&] { SetAdvancedEnabled(true); });
    run([&] {
      const std::string book = m_.binFolder() + "VorNemidAddrs.mdb";
      // Checked on its own so that a missing book is reported as a file not found before
      // loadNodeBook tries to open it.
      if (!std::filesystem::exists(book)) throw values::RuntimeError(values::err::FileNotFound);
    });
    run([&] { loadNodeBook(); });
    marker = "-Section 8";
    run([&] { SetOKEnabled(true); });
    run([&] { address->setText(q(kEmptyNodeAddress)); });
    run([&] { combo("txtNem_ID_Name")->setEditText(QString()); });
    run([&] { child<QLineEdit>(this, "txtDeviceTitle")->setText(QString()); });
    run([&] { child<QLineEdit>(this, "txtFilePath")->setText(QString()); });
    // Replaces the workstation ID set above; Apply stores the computer's name when the box is left
    // empty.
    run([&] { ws->setEditText(QString()); });
  }

  // One list box to fill: addIndex is the entry a new device gets, and field the column an edit
  // takes its value from. onlyEnabled is heeded by the first loop only and orFirst by the second
  // only; in an edit the first loop falls back to the first entry.
  struct OptionStep {
    const char* marker;
    const char* control;
    const char* tip;
    std::vector<std::string> entries;
    const char* field;
    bool orFirst;
    int addIndex;
    bool onlyEnabled;
  };
  const OptionStep options[] = {
      {"-Section 9", "comboFFBehavior", "Select Desired Form Feed Options", {"Ignore All", "Ignore for Screen (Send to Printer)"}, "FormFeed", true, 0, false},
      {"-Section 10", "comboStartScrnSize", "Select Desired Startup Screen Size", {"FULL Size", "QTR Size", "MINimized", "MID SIZE"}, "Startup_Screen_Size", true, 0, true},
      {"-Section 11", "comboQTRScrn", "Select Desired Screen Quandrant", {"1-Upper Left", "2-Upper Right", "3-Lower Left", "4-Lower Right"}, "QRT_Size_Quadrant", true, 0, true},
      {"-Section 12", "comboEchoPrint", "Select Desired Echo Print Options", {"OFF", "ON", "LOCKED ON"}, "Echo_Print", true, 0, false},
  };
  for (const OptionStep& o : options) {
    marker = o.marker;
    auto* c = combo(o.control);
    // A box disabled by the type set-up keeps what that set-up put into it.
    if (o.onlyEnabled && !c->isEnabled()) continue;
    run([&] {
      c->setToolTip(QString::fromUtf8(o.tip));
      fill(c, o.entries);
      c->setCurrentIndex(-1);
    });
    if (!edit) {
      run([&] { c->setCurrentIndex(o.addIndex); });
      continue;
    }
    if (std::string_view(o.control) == "comboStartScrnSize")
      run([&] {
        const auto v = stored(o.field);
        // Thrown only to have run() report the unknown size; the next statement then selects the
        // first entry, "FULL Size".
        if (indexOf(c, v) < 0) throw values::RuntimeError(383, "'Text' property is read-only");
      });
    run([&] { matchOrFirst(c, stored(o.field)); });
  }

  marker = "-Section 13";
  appendMessage(dateTimeNow() + " -Processing Printers" + std::string(kCrLf));
  auto* printers = combo("comboLocalPrinter");
  // Errors in this section are swallowed: they neither reach the message list nor turn the result
  // false.
  try {
    if (printers->isEnabled()) {
      printers->setToolTip(QStringLiteral("Select Desired Local Printer"));
      printers->clear();
      const bool lyr2 = m_.CurrentDeviceType == "Lyr-2";
      if (lyr2) printers->addItem(QStringLiteral("User Selectable"));
      else printers->setStyleSheet(QString());
      for (const auto& p : print::printerNames()) printers->addItem(q(p));
      printers->setCurrentIndex(-1);
      if (!edit) {
        printers->setCurrentIndex(0);
      } else {
        std::optional<std::string> v;
        try {
          v = stored("Local_Printer");
        } catch (const std::exception&) {
        }
        matchOnly(printers, v);
        // The stored printer is not among those installed here. Yellow marks it, and adding its
        // name keeps the value selected, so a save does not silently swap the printer. A Null
        // leaves the box yellow with nothing selected.
        if (printers->currentIndex() < 0) {
          printers->setStyleSheet(QStringLiteral("QComboBox { background-color: yellow; }"));
          if (v) {
            printers->addItem(q(*v));
            printers->setCurrentIndex(printers->count() - 1);
          }
        }
      }
    }
  } catch (const std::exception&) {
  }

  // A new device starts with "NO" for auto start (index 1) and "YES" for user close (index 0).
  const OptionStep later[] = {
      {"-Section 14", "combAutoStart", "Select if Auto Start is Desired", {"YES", "NO"}, "Auto_Start", true, 1, false},
      {"-Section 15", "comboUserClose", "Select if Desired User Close", {"YES", "NO"}, "User_Close", false, 0, false},
      {"-Section 16", "comboHideMenu", "Disable / Enable Menu and Toolbars", {}, "Hide_Menu_Bar", false, 0, false},
      {"-Section 17", "comboFileCapture", nullptr, {"OFF", "ON", "LOCKED ON"}, "File_Capture", false, 0, false},
  };
  for (const OptionStep& o : later) {
    marker = o.marker;
    auto* c = combo(o.control);
    run([&] {
      if (o.tip) c->setToolTip(QString::fromUtf8(o.tip));
      if (!o.entries.empty()) {
        fill(c, o.entries);
        c->setCurrentIndex(-1);
      }
    });
    if (!edit) run([&] { c->setCurrentIndex(o.addIndex); });
    else if (o.orFirst) run([&] { matchOrFirst(c, stored(o.field)); });
    else run([&] { matchOnly(c, stored(o.field)); });
  }

  auto* ports = combo("txtPortNumber");
  int portIndex = 0;
  auto portStep = [&](const char* stepMarker, const std::vector<std::string>& entries) {
    marker = stepMarker;
    run([&] {
      fill(ports, entries);
      ports->setCurrentIndex(-1);
    });
    if (!edit) {
      run([&] { ports->setCurrentIndex(0); });
    } else {
      run([&] {
        const int i = indexOf(ports, stored("Port_Numbers"));
        if (i >= 0) {
          ports->setCurrentIndex(i);
          portIndex = i;
        }
      });
    }
  };
  if (deviceType == "LINE PRINTER") portStep("-Section 18", {"50000", "50010"});
  if (deviceType == "FILE TRANSFER") portStep("-Section 19", {"50530"});
  if (deviceType == "SIO TYPER" || deviceType == "I/O TYPER" || deviceType == "RO TYPER" || deviceType == "Lyr-1")
    portStep("-Section 20", TyperPorts());
  if (deviceType == "Lyr-2") {
    portStep("-Section 21", Lyr2Ports());
    auto* channels = combo("comboLyr2Chan");
    run([&] {
      channels->setToolTip(QStringLiteral("Select Desired Lyr-2 Channel Number"));
      fill(channels, ChannelEntries());
      // Port and channel entries share their position: stored port 50462 is entry 10, and channel
      // entry 10 is "2". The row's own Lyr2_Channel is not consulted.
      channels->setCurrentIndex(edit ? portIndex : 0);
    });
  }

  if (edit && rowType() == std::optional<std::string>("Lyr-2")) {
    // Runs last because the sections above have put the row's buffer sizes and path into the
    // boxes; for this type they are cleared again.
    marker = "-Section 22";
    run([&] {
      auto on = [this](std::initializer_list<const char*> names, bool enabled) {
        for (const char* n : names) child<QWidget>(this, n)->setEnabled(enabled);
      };
      child<QLineEdit>(this, "txtScrnbuffer")->setText(QString());
      on({"txtScrnbuffer", "lblScrnBuffer", "comboFFBehavior", "lblFFBehavior", "txtPrintBuffer"}, false);
      on({"lblHideMenu", "comboHideMenu"}, true);
      child<QLineEdit>(this, "txtPrintBuffer")->setText(QString());
      child<QLabel>(this, "lblPrintBuffer")->setText(QStringLiteral("Print Buffer(Lines):"));
      on({"lblPrintBuffer"}, false);
      on({"comboEchoPrint", "lblEchoPrint", "comboLocalPrinter", "lblLocalPrinter", "comboFileCapture",
          "lblFileCapture"},
         true);
      child<QLineEdit>(this, "txtFilePath")->setText(QString());
      on({"txtFilePath", "lblFilePath", "cmdBrowse"}, true);
    });
  }
  if (edit && rowType() == std::optional<std::string>("Lyr-1")) {
    marker = "-Section 23";
    run([&] {
      // ScreenBufferRule writes nothing for Lyr-1, so emptying the box does not erase the size in
      // the row.
      child<QLineEdit>(this, "txtScrnbuffer")->setText(QString());
      child<QWidget>(this, "txtScrnbuffer")->setEnabled(false);
      child<QWidget>(this, "lblScrnBuffer")->setEnabled(false);
    });
  }
  return result;
}

// ---- storing the row ----------------------------------------------------------------------

bool frmAddEdit::Apply() {
  const bool edit = m_.DeviceEditMode == 1;
  // Edit works on the row the recordset stands on, which SetAddEditValues has sought; a completed
  // edit seeks it again at the end.
  db::Recordset& rs = m_.connection.recordset();
  auto status = [this](const std::string& text) {
    statusText_->setText(q(text));
    appendMessage(dateTimeNow() + "..Message=" + text + std::string(kCrLf));
  };
  bool failed = false;
  // A failed step is shown and the following ones still run, Update among them, so the other
  // fields can be stored. failed is not reset, and that is what makes Apply return false at the
  // end.
  auto step = [&](auto&& statement) {
    try {
      statement();
    } catch (const std::exception& e) {
      failed = true;
      const std::string description = configdb::FaultDescription(e);
      ShowApplyError("Err On Data Apply Function=", description);
      ui::showMessageBox("Error On Apply=" + description, ui::kOkOnly | ui::kIconCritical | ui::kSetForeground,
                 "Add Edit Apply Error");
    }
  };
  auto combo = [this](const char* name) { return child<QComboBox>(this, name); };
  auto line = [this](const char* name) { return child<QLineEdit>(this, name); };

  if (!edit) {
    SetAdvancedEnabled(true);
    // A second OK after a successful add must not insert the device again.
    if (m_.DeviceAdded) {
      status("Already Added this to DataBase Select Edit to Change");
      return true;
    }
    m_.DeviceAdded = true;
    // step() swallows the exception, so the flag is the only sign that AddNew worked.
    bool started = false;
    step([&] {
      rs.AddNew();
      started = true;
    });
    if (!started) {
      m_.DeviceAdded = false;
      return false;
    }
  } else {
    bool started = false;
    step([&] {
      rs.Edit();
      started = true;
    });
    if (!started) return false;
  }
  auto drop = [&] {
    // Ends the pending AddNew or Edit. A failure here is ignored, since it is called while another
    // problem is being reported.
    try {
      rs.CancelUpdate();
    } catch (const std::exception&) {
    }
  };

  const std::string typeText = s(selectedText(combo("combDeviceType")));
  if (typeText.empty()) {
    drop();
    status("****No Device Type Selected****");
    return true;
  }
  // A refused save leaves the record as it was and returns what the device
  // keeps of `field`: "The Device Is Not Added" when adding, else the
  // record's value ("The Device Keeps 60"), or `itsOwn` where the record
  // names none (`emptyNamesNone`: an empty value names none either).
  const auto refuseSave = [&](const char* field, const char* itsOwn, bool emptyNamesNone) {
    std::string kept = "The Device Is Not Added";
    if (edit) {
      kept = std::string("The Device Keeps ") + itsOwn;
      try {
        // Read while no field has been written yet, so it is the stored value that is named and
        // not the form's.
        if (const auto stored = optionalText(rs, field); stored && !(emptyNamesNone && stored->empty()))
          kept = "The Device Keeps " + *stored;
      } catch (const std::exception&) {
      }
    }
    drop();
    if (!edit) m_.DeviceAdded = false;
    return kept;
  };
  // A text the address check refuses (left so by Cancel on the check's
  // message) is not stored as the device's address: the save is refused, the
  // record keeps what it has and the form the operator's edit. A box the
  // device type does not use stores its text as it stands.
  std::string address = NodeAddress();
  if (child<QWidget>(this, "txtNem_IP_Addr")->isEnabled()) {
    const AddressCheck checked = NodeAddressToStore(address);
    if (!checked.ok) {
      const std::string kept = refuseSave("Kestra_Nem_IP_Address", "Its Address", false);
      status("****Nem IP Address Not Stored: " + checked.message + ". " + kept + "****");
      return false;
    }
    address = checked.text;
  }
  // A print buffer the typers could not read is refused the same way: the
  // record keeps what it has, the form the operator's edit. The same
  // decision's corrections are stored below.
  const BufferDecision print = PrintBufferRule(typeText, s(line("txtPrintBuffer")->text()));
  if (!print.refusal.empty()) {
    status(BufferNotStoredText(print.refusal, refuseSave("Print_Buffer_Size", "Its Print Buffer", true)));
    return false;
  }
  auto T = [&] { return s(selectedText(combo("combDeviceType"))); };
  step([&] { rs.Fields("Device_Type") = T(); });
  step([&] { rs.Fields("Kestra_Nem_IP_Address") = address; });
  step([&] { rs.Fields("Kestra_Nem_ID") = NodeName(); });
  step([&] { rs.Fields("Device_Title") = s(line("txtDeviceTitle")->text()); });
  step([&] { rs.Fields("Port_Numbers") = PortNumber(); });

  auto buffer = [&](const char* field, const char* box, BufferDecision d) {
    // Warn, correct the box, then store: a screen buffer of "40000" brings the warning, after
    // which box and field both hold 32000.
    step([&] {
      if (!d.warning.empty()) ui::showMessageBox(d.warning, kWarning, "Message from Configurator");
      if (d.boxText) line(box)->setText(q(*d.boxText));
      if (d.write) rs.Fields(field) = d.value;
    });
  };
  buffer("Screen_Buffer_Size", "txtScrnbuffer", ScreenBufferRule(T(), s(line("txtScrnbuffer")->text())));
  buffer("Print_Buffer_Size", "txtPrintBuffer", print);

  step([&] {
    if (SameText(T(), "Lyr-2")) {
      rs.Fields("FileCapture_Path") = std::string();
      return;
    }
    // Only a new device gets the default folder; an edit may store an empty path.
    if (!edit && line("txtFilePath")->text().isEmpty()) line("txtFilePath")->setText(q(m_.InstallPath + "EchoPrint/"));
    rs.Fields("FileCapture_Path") = s(line("txtFilePath")->text());
  });

  auto* ws = combo("txtWS_ID");
  std::string cn;
  step([&] { cn = computerName(); });
  step([&] {
    const std::string x = s(ws->currentText());
    rs.Fields("Workstation_ID") = x.empty() ? cn : x;
  });
  step([&] {
    const std::string x = s(ws->currentText());
    std::vector<std::string> entries;
    for (int i = 0; i < ws->count(); ++i) entries.push_back(s(ws->itemText(i)));
    auto* work = child<QListWidget>(this, "TransferBox");
    work->clear();
    if (entries.empty()) {
      if (edit) settings::deleteUserSettings(kProgramName, kSettingsSection);
    } else {
      bool listed = false;
      // A newly typed ID is added to the list so that it is remembered. It comes last, and
      // RecentWorkstationIds stops at ten entries, so it is kept only while there is room.
      for (const auto& e : entries) listed = listed || SameText(e, x);
      if (!listed) {
        QSignalBlocker quiet(ws);
        ws->addItem(q(x));
        ws->setEditText(q(x));
        entries.push_back(x);
      }
    }
    const std::vector<std::string> w = RecentWorkstationIds(m_.CurrentWorkStationID, cn, entries);
    for (std::size_t i = 0; i < w.size(); ++i) {
      work->addItem(q(w[i]));
      settings::writeUserSetting(kProgramName, kSettingsSection, "ItemIndex" + std::to_string(i), w[i]);
    }
  });

  const std::pair<const char*, const char*> options[] = {
      {"Lyr2_Channel", "comboLyr2Chan"},   {"FormFeed", "comboFFBehavior"},    {"Startup_Screen_Size", "comboStartScrnSize"},
      {"QRT_Size_Quadrant", "comboQTRScrn"}, {"Echo_Print", "comboEchoPrint"},  {"Local_Printer", "comboLocalPrinter"},
      {"Auto_Start", "combAutoStart"},     {"User_Close", "comboUserClose"},  {"Hide_Menu_Bar", "comboHideMenu"},
      {"File_Capture", "comboFileCapture"}};
  for (auto [field, control] : options) step([&] { rs.Fields(field) = s(selectedText(combo(control))); });
  auto checkState = [this](const char* name) {
    const Qt::CheckState st = child<QCheckBox>(this, name)->checkState();
    return std::int16_t(st == Qt::Checked ? 1 : st == Qt::PartiallyChecked ? 2 : 0);
  };
  step([&] { rs.Fields("Tessly") = checkState("chkTessly") != 0; });
  step([&] { rs.Fields("AlWaysOnTop") = checkState("chkAlwaysOnTop") != 0; });
  step([&] { rs.Fields("ConfiguredWindowTitle") = s(line("txtWindowTitle")->text()); });
  // The keyboard fields are reset first, and a Lyr-2 device then writes its use and type over
  // them. A device changed from Lyr-2 to another type thus keeps no keyboard values from before.
  if (edit)
    for (const char* field : {"Lyr2KBD_Function", "Lyr2KBD_Type", "Engineer_KBD_Map_File"})
      step([&] { rs.Fields(field) = std::string("NULL Data"); });
  step([&] { rs.Fields("WindowHandle") = std::int16_t(combo("comboTyperBeep")->currentIndex()); });
  if (SameText(T(), "Lyr-2")) {
    for (auto [field, control] : {std::pair{"Lyr2KBD_Function", "comboKeyUse"}, {"Lyr2KBD_Type", "comboKeyType"}})
      step([&] {
        const std::string v = s(combo(control)->currentText());
        rs.Fields(field) = v.empty() ? std::string("NULL Data") : v;
      });
  }
  if (SameText(T(), "FILE TRANSFER")) {
    // A new transfer device without an edited schedule gets no directive number stored. Resetting
    // ScheduleEdited keeps a later save from unloading the scheduler again.
    if (edit || m_.ScheduleEdited) {
      step([&] { rs.Fields("DirectiveIDReference") = m_.CurrentDirectiveID; });
      if (m_.ScheduleEdited) step([&] { m_.UnloadScheduler(); });
      m_.ScheduleEdited = false;
    }
  }
  // The colours are written here only for a new device; an edit does not touch them.
  // AdvColorSelect() builds the window if it was never opened, so the colours it starts with are
  // stored then.
  if (!edit) {
    frmAdvColorSelect* colors = nullptr;
    step([&] { colors = &AdvColorSelect(); });
    if (colors) {
      const std::pair<const char*, ColorSelector> fields[] = {{"Input_Text_Color", ColorSelector::Input},
                                                              {"Output_Text_Color", ColorSelector::Output},
                                                              {"Background_Color", ColorSelector::Background}};
      for (auto [field, which] : fields)
        step([&] {
          rs.Fields(field) = ColorTextToStore(s(colors->selector(which)->currentText()), colors->swatch(which));
        });
    }
  }

  // Kept apart from failed: an earlier field may have failed while Update still stores the row.
  bool saved = false;
  step([&] {
    rs.Update();
    saved = true;
  });
  if (!saved) {
    drop();
    // Nothing was added: another OK adds the row.
    if (!edit) m_.DeviceAdded = false;
  }
  if (!edit) {
    // Runs after a failed save as well, and leaves the recordset on its last row instead of where
    // AddNew found it.
    step([&] { rs.MoveLast(); });
  } else {
    step([&] { m_.connection.SeekEmulatorRecord(m_.CurrentEmulatorID); });
  }
  // False if a single step failed, even when the row itself was stored.
  return !failed;
}

// ---- linking -------------------------------------------------------------------------------

void UseDeviceEditorWindows() {
  // Has to run before the editor is first asked for, because the factory is called once, at that
  // first reference.
  SetDeviceEditorFactory([](Malvor& m) { return std::unique_ptr<DeviceEditor>(new frmAddEdit(m)); });
}

}  // namespace vor::malvor

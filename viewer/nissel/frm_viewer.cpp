/*
 * Runs the viewer's main window, which shows documents and logs either straight from the file or
 * through a conversion. Requests set CurrentViewKind and file names and arm Timer1, whose tick
 * picks the loader. CheckDocumentType decides by the file's name whether to convert, and
 * startConversion keeps one job_ at a time; events of a replaced job are ignored. While a listing
 * is written, pollOutput lets the view grow, and the finished event brings in the rest or restores
 * the earlier view. Placement, font and recent documents are kept in the user's settings.
 */
#include "viewer/nissel/frm_viewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QStatusBar>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "configurator/about/about.h"
#include "platform/paths/paths.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/geometry.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/path_drops.h"
#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"
#include "viewer/common/files.h"
#include "viewer/nissel/find_form.h"
#include "viewer/nissel/text_view.h"
#include "viewer/nissel/viewer_process.h"

namespace vor::nissel {

namespace {

using namespace std::chrono_literals;

constexpr int kErrorStyle = ui::kIconExclamation | ui::kSetForeground;
constexpr std::uint64_t kHexCap = 8'000'000;
constexpr std::string_view kConversionOutput = "FERRULEData\\FTSpecial.txt";
constexpr std::string_view kRingFile = "Bin\\FTDirectiveLog.dat";
constexpr std::string_view kRingText = "Bin\\FTDirectiveLogRead.txt";
// How often the window looks at a listing that is being written.
constexpr int kOutputPollMs = 20;

int px(double twips) { return values::pixelsFromTwips(twips); }

// A RuntimeError has its message in description(); other exceptions offer only what().
std::string descriptionOf(const std::exception& e) {
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) return r->description();
  return e.what();
}

// The length is passed along because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Only a to z change, so the bytes of UTF-8 characters in a path stay intact.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A stored number; anything that is not one takes the default.
double numberSetting(std::string_view section, std::string_view key, double defaultValue) {
  const std::string text = settings::readUserSetting(kSettingsApp, section, key);
  if (text.empty() || !values::isNumber(values::Variant(text))) return defaultValue;
  return values::toDouble(values::Variant(text));
}

// Both a missing setting and a text that toBool refuses give the default.
bool booleanSetting(std::string_view section, std::string_view key, bool defaultValue) {
  const std::string text = settings::readUserSetting(kSettingsApp, section, key);
  try {
    return text.empty() ? defaultValue : values::toBool(values::Variant(text));
  } catch (const values::RuntimeError&) {
    return defaultValue;
  }
}

// fmt writes the shortest digits that read back as the same double, whatever the locale, so
// numberSetting gets the saved placement back exactly.
std::string numberText(double v) { return fmt::format("{}", v); }

// The Windows virtual key codes the viewer asks about, as Qt keys.
int qtKeyOf(std::int32_t virtualKey) {
  if (virtualKey == 27) return Qt::Key_Escape;
  // Digits and capital letters have their ASCII codes both as virtual keys and as Qt keys, so the
  // number passes unchanged: 65 is A in both.
  if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) return virtualKey;
  return 0;
}

// Enter in the Document Selection box.
class AddressEnter : public QObject {
 public:
  AddressEnter(QObject* parent, std::function<void()> enter) : QObject(parent), enter_(std::move(enter)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        enter_();
        // Returning true ends the event here, so the combo box does not handle the same Enter a
        // second time.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> enter_;
};

// The status bar's seven panels: panels 2 to 7 as wide as their texts,
// panel 1 the rest. A window too narrow for them all cuts the last panels
// off rather than growing.
class PanelRow : public QWidget {
 public:
  explicit PanelRow(QWidget* parent) : QWidget(parent) { setMinimumSize(0, 0); }
  void setPanels(const std::array<QLabel*, 7>& panels) {
    panels_ = panels;
    relayout();
  }
  void relayout() {
    const int h = height();
    int right = width();
    std::array<int, 7> widths{};
    int others = 0;
    for (std::size_t i = 1; i < panels_.size(); ++i) {
      const QLabel* l = panels_[i];
      // At least 24 pixels, so that a panel without text can still be seen.
      widths[i] = std::max(24, l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->frameWidth() + 8);
      others += widths[i];
    }
    // With six panels of 80 pixels, a row of 700 leaves 700 - 480 = 220 for panel 1. A row of 400
    // would leave -80, so panel 1 takes 60 and the panels reach to 540, past the right edge.
    widths[0] = std::max(60, right - others);
    int x = 0;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
      panels_[i]->setGeometry(x, 0, widths[i], h);
      x += widths[i];
    }
  }
  // A width of 0 keeps long texts, such as a path in panel 1, from setting a minimum width for the
  // window.
  QSize sizeHint() const override { return {0, panels_[0] ? panels_[0]->sizeHint().height() : 20}; }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  std::array<QLabel*, 7> panels_{};
};

}  // namespace

// The conversion whose output the window shows or waits for.
struct frmViewer::Job {
  std::shared_ptr<ConversionTicket> ticket;
  // Set for listings that appear while they are written; without it the view is left alone and
  // done loads the result.
  bool stream = false;
  std::shared_ptr<TextModel> output;  // the output as it is being written
  bool shown = false;                 // the view shows `output`
  TextView::State before;             // what the view showed before
  // Called after success and failure alike, but not for an abandoned job.
  std::function<void(const ConversionResult&, SharedFd)> done;
};

// Timer1 takes a weak pointer to alive_, so alive_ has to be declared before it in the class. The
// controls and menus must exist before load(), which writes panels, check marks and fonts.
frmViewer::frmViewer(ViewerProcess& process)
    : process_(process),
      Timer1([alive = std::weak_ptr<int>(alive_)](std::function<void()> job) {
        // The timer's job is queued to the application's thread. The weak pointer turns a call
        // that arrives after the window is gone into nothing.
        QMetaObject::invokeMethod(
            qApp, [alive, job = std::move(job)] { if (alive.lock()) job(); }, Qt::QueuedConnection);
      },
             [this] { Timer1_Timer(); }) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("frmViewer");
  setWindowTitle(q(kCaption));
  InstallPath = process_.installPath();
  buildControls();
  buildMenus();
  connectTools();
  outputPoll_.setInterval(kOutputPollMs);
  QObject::connect(&outputPoll_, &QTimer::timeout, this, [this] { pollOutput(); });
  // The handle also names the file that handleMessage writes.
  handle_ = windows::bindWidget(this, [this](std::uint32_t msg, std::int64_t w, std::int64_t l) {
    return handleMessage(msg, w, l);
  });
  load();
}

frmViewer::~frmViewer() {
  // The find box has no owner window and holds a reference to this viewer, so it has to go first.
  // unload() has already done this for a window that was closed, so the call must bear repeating.
  unloadFindForm();
  abandonJob();
  Timer1.disarm();
  process_.windowGone(this);
}

// ---------------------------------------------------------------------------
// Controls and menus

void frmViewer::buildControls() {
  // The positions given here last: layoutControls reads most of them back and changes mainly the
  // sizes.
  auto* central = new QWidget(this);
  central->setObjectName("central");
  setCentralWidget(central);
  const QFont arial("Arial");

  MenuSP = new QFrame(central);
  MenuSP->setObjectName("MenuSP");
  MenuSP->setFrameShape(QFrame::HLine);
  MenuSP->setGeometry(0, px(30), px(12360), 2);

  lblFileHistory = new QLabel("Document Selection:", central);
  lblFileHistory->setObjectName("lblFileHistory");
  lblFileHistory->setFont(arial);
  lblFileHistory->setGeometry(px(105), px(165), px(1980), px(240));

  cmbAddress = new QComboBox(central);
  cmbAddress->setObjectName("cmbAddress");
  ui::makeEditable(*cmbAddress);
  // The box does not add typed text to its list by itself; UpdateRecentList decides what enters
  // it.
  cmbAddress->setInsertPolicy(QComboBox::NoInsert);
  cmbAddress->setFont(arial);
  cmbAddress->setGeometry(px(2145), px(120), px(5415), cmbAddress->sizeHint().height());
  // activated comes only from a choice by the user, so refilling the list or setting the text from
  // code starts no load.
  QObject::connect(cmbAddress, &QComboBox::activated, this, [this](int) { cmbAddress_Click(); });
  // The filter is a child of the combo box and is deleted with it.
  ui::focusTaker(cmbAddress)->installEventFilter(new AddressEnter(cmbAddress, [this] { cmbAddress_Enter(); }));
  ui::watchBoxFocus(cmbAddress, {}, [this] { cmbAddress_LostFocus(); });
  ui::takeDroppedPaths(*cmbAddress->lineEdit());

  QFont courier("Courier New");
  courier.setStyleHint(QFont::TypeWriter);
  Viewer = new TextView(central);
  Viewer->setObjectName("Viewer");
  Viewer->setFont(courier);
  Viewer->setGeometry(px(75), px(540), px(7500), px(6825));

  // Stays hidden, but load() and layoutControls give it the viewer's indent, font and size.
  RTFPastePrinter = new TextView(central);
  RTFPastePrinter->setObjectName("RTFPastePrinter");
  RTFPastePrinter->setFont(courier);
  RTFPastePrinter->setGeometry(px(630), px(7605), px(3795), px(270));
  RTFPastePrinter->hide();

  ProgressBar1 = new QProgressBar(central);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setGeometry(px(60), px(8190), px(7545), px(255));

  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  bar->setFont(arial);
  bar->setSizeGripEnabled(false);
  auto* row = new PanelRow(bar);
  for (int i = 0; i < 7; ++i) {
    auto* label = new QLabel(row);
    label->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    panels_[static_cast<std::size_t>(i)] = label;
  }
  row->setPanels(panels_);
  bar->addWidget(row, 1);
  setStatusBar(bar);
}

void frmViewer::buildMenus() {
  struct Entry {
    const char* name;
    const char* caption;  // nullptr: a separator
    const char* shortcut = nullptr;
    bool hidden = false;
    bool checkable = false;
  };
  auto menu = [this](const char* name, const char* caption, std::initializer_list<Entry> entries) {
    QMenu* m = menuBar()->addMenu(QString::fromLatin1(caption));
    m->setObjectName(name);
    // action() finds commands by object name, so the names in the tables below must match the ones
    // used elsewhere; a name that matches nothing gives a null pointer there.
    m->menuAction()->setObjectName(name);
    for (const Entry& e : entries) {
      QAction* a = e.caption ? m->addAction(QString::fromLatin1(e.caption)) : m->addSeparator();
      a->setObjectName(e.name);
      if (e.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut)));
      // A hidden entry still exists, so markFormat can set the mark of a DMPSAVE entry that the
      // menu does not show.
      a->setVisible(!e.hidden);
      a->setCheckable(e.checkable);
    }
    return m;
  };
  menu("mnufile", "&File",
       {{"mnuNew", "&New", nullptr, true},
        {"mnuOpen", "&Open"},
        {"mnuSave", "&Save", nullptr, true},
        {"mnuSaveAs", "Save &As"},
        {"sp3", nullptr},
        {"mnuPrint", "&Print"},
        {"sp1", nullptr},
        {"mnuExit", "&Exit"}});
  mnuEdit_ = menu("mnuEdit", "&Edit",
       {{"mnucut", "C&ut", "Ctrl+X"},
        {"mnuCopy", "&Copy To Clipboard", "Ctrl+C"},
        {"mnuPaste", "&Paste From Clipboard", "Ctrl+V"},
        {"mnuSelectall", "SelectA&ll", "Ctrl+A"}});
  mnuformat = menu("mnuformat", "For&mat",
                   {{"mnuOctal", "&Octal", nullptr, false, true},
                    {"mnuHex", "&Hex", nullptr, false, true},
                    {"mnuRawHex", "&Raw Hex", nullptr, false, true},
                    {"mnuAll", "&ASCII", nullptr, false, true},
                    {"sp5", nullptr, nullptr, true},
                    {"mnQFormat", "Convert DMPSAVE(Select File)", nullptr, true, true},
                    {"mnuQFormatDocSelect", "Convert DMPSAVE(Use Document Selection)", nullptr, true, true}});
  menu("mnuOpt", "&Options",
       {{"mnuWordPad", "Open Document Selection w/Default Editor.."},
        {"mnuNotepad", "Open Text Editor", nullptr, true},
        {"sp2", nullptr},
        {"mnuFont", "&Font Selection"},
        {"mnusearch", "&Search Text (  F5  )"},
        {"sp100", nullptr},
        {"mnuMenBias", "Memory Bias"}});
  menu("mnuHelp", "&Help", {{"mnuUsingNissel", "Using File Viewer"}, {"mnuAbout", "&About File Viewer"}});

  // The check marks of the format entries are the commands' to set.
  for (const char* name : {"mnuOctal", "mnuHex", "mnuRawHex", "mnuAll"})
    QObject::connect(action(name), &QAction::triggered, this, [this, name](bool) {
      // Qt has already switched a checkable action when triggered arrives, and this second switch
      // takes that back. It is connected before the command handlers below, and slots run in the
      // order of connection, so a mark set by a command is not undone.
      action(name)->setChecked(!action(name)->isChecked());
    });
  auto on = [this](const char* name, void (frmViewer::*handler)()) {
    QObject::connect(action(name), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  on("mnuOpen", &frmViewer::mnuOpen_Click);
  on("mnuOctal", &frmViewer::mnuOctal_Click);
  on("mnuHex", &frmViewer::mnuHex_Click);
  on("mnuRawHex", &frmViewer::mnuRawHex_Click);
  on("mnuAll", &frmViewer::mnuAll_Click);
  on("mnuAbout", &frmViewer::mnuAbout_Click);
}

QAction* frmViewer::action(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

std::string frmViewer::panel(int number) const {
  // Panels are numbered 1 to 7. A number outside that range makes at() throw, and 0 does too,
  // since it turns into a huge index.
  return panels_.at(static_cast<std::size_t>(number - 1))->text().toStdString();
}

void frmViewer::setPanel(int number, std::string_view text) {
  QLabel* label = panels_.at(static_cast<std::size_t>(number - 1));
  label->setText(q(text));
  // The panel widths follow their texts, so a new text moves the neighbours. The cast relies on
  // buildControls having created the labels as children of a PanelRow.
  static_cast<PanelRow*>(label->parentWidget())->relayout();
}

// Keeps one mark at most among the six format entries.
void frmViewer::markFormat(QAction* checked) {
  for (const char* name : {"mnuOctal", "mnuHex", "mnuRawHex", "mnuAll", "mnQFormat", "mnuQFormatDocSelect"})
    action(name)->setChecked(action(name) == checked);
}

void frmViewer::markQfile() {
  // Callers set CurrentViewKind to kDocument beforehand; with kQfile the next tick goes to
  // ProcessQFILEToView instead.
  CurrentViewKind = kQfile;
  setPanel(7, kDmpsaveLabel);
  action("mnuMenBias")->setEnabled(true);
  markFormat(action("mnuQFormatDocSelect"));
}

// ---------------------------------------------------------------------------
// Load, resize, unload

void frmViewer::load() {
  // Each step reports its own failure, so one bad setting does not keep the later steps from
  // running.
  auto step = [](auto&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      ui::showMessageBox(descriptionOf(e), kErrorStyle, "Error on FTLoad");
    }
  };
  step([&] {
    setPanel(7, kOctalLabel);
    action("mnuOctal")->setChecked(true);
    CurrentViewFormat = kOctal;
  });
  step([&] {
    // The view's paragraph: a quarter of 1525 twips of indent; the text box's
    // right margin of 25000 twips is wider than any listing, so lines do not
    // wrap (the view scrolls sideways instead).
    Viewer->setLeftIndent(px(0.25 * 1525));
    RTFPastePrinter->setLeftIndent(px(0.25 * 1525));
  });
  step([&] {
    // The recent documents join the list; the box's text stays as it is
    // (the toolkit's box would show the first entry added to an empty list).
    const QString text = cmbAddress->currentText();
    for (const auto& [key, value] : settings::listUserSettings(kSettingsApp, "cmbAddress")) cmbAddress->addItem(q(value));
    cmbAddress->setEditText(text);
  });
  step([&] {
    setPanel(1, clipboardText(clipboardFormats()));
  });
  step([&] {
    QFont font(q(settings::readUserSetting(kSettingsApp, "FontOpenClick", "Fonts", "Courier New")));
    // If the stored font family is not installed, the hint makes Qt look for a fixed-width one,
    // which keeps the listing's columns aligned.
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(numberSetting("FontOpenClick", "Fontsize", 10));
    font.setBold(booleanSetting("FontOpenClick", "FontStyle", true));
    Viewer->setFont(font);
    RTFPastePrinter->setFont(font);
  });
  step([&] { PlaceViewerWindow(); });
}

void frmViewer::PlaceViewerWindow() {
  ViewerPlacement p;
  p.top = numberSetting("FTView", "Top", 10);
  p.left = numberSetting("FTView", "Left", 10);
  p.width = numberSetting("FTView", "Width", 5000);
  p.height = numberSetting("FTView", "Height", 10000);
  // The stored placement may come from a larger screen. It is applied as a normal window, so a
  // minimised or maximised state is not carried over.
  p = fitToScreen(p, ui::screenWidthTwips(), ui::screenHeightTwips());
  ui::applyPlacement(*this, {p.left, p.top, p.width, p.height, ui::kWindowNormal});
}

void frmViewer::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The size of a minimised window is no guide for the layout, so the controls stay as they were.
  if (isMinimized()) return;
  layoutControls();
}

void frmViewer::layoutControls() {
  // The sizes are reckoned in twips from the outer window. An outer width of 7860 gives the view
  // and the progress bar 7860 - 315 = 7545, the width the bar is built with.
  const ui::Placement outer = ui::placementOf(*this);
  const double w = outer.width, h = outer.height;
  // A small window makes these differences negative: a height of 1000 gives 1000 - 1710 = -710,
  // which becomes 0.
  auto size = [](double twips) { return std::max(0, px(twips)); };
  Viewer->setGeometry(Viewer->x(), Viewer->y(), size(w - 315), size(h - 1710));
  MenuSP->setGeometry(MenuSP->x(), MenuSP->y(), size(w), MenuSP->height());
  cmbAddress->setGeometry(cmbAddress->x(), cmbAddress->y(), size(w - 2400), cmbAddress->height());
  RTFPastePrinter->resize(Viewer->size());
  setWindowTitle(q(kCaption));
  ProgressBar1->setGeometry(ProgressBar1->x(), px(h - 1050), size(w - 315), ProgressBar1->height());
}

void frmViewer::closeEvent(QCloseEvent* event) {
  // The settings have to be saved now, because the window is deleted once the close is accepted.
  unload();
  event->accept();
}

void frmViewer::unload() {
  unloadFindForm();
  // The list and the placement are saved in separate blocks that swallow their errors, so a failed
  // write neither stops the close nor keeps the other part from being saved.
  try {
    if (cmbAddress->count() > 0) {
      // The old entries go first. If five were stored and three remain, ItemIndex3 and ItemIndex4
      // would otherwise come back at the next start. An empty box leaves the stored list as it is.
      settings::deleteUserSettings(kSettingsApp, "cmbAddress");
      const int n = std::min<int>(cmbAddress->count(), static_cast<int>(kRecentEntriesKept));
      for (int i = 0; i < n; ++i)
        settings::writeUserSetting(kSettingsApp, "cmbAddress", "ItemIndex" + std::to_string(i),
                              cmbAddress->itemText(i).toStdString());
    }
  } catch (const std::exception&) {
  }
  try {
    const ui::Placement p = ui::placementOf(*this);
    settings::writeUserSetting(kSettingsApp, "FTView", "Top", numberText(p.top));
    settings::writeUserSetting(kSettingsApp, "FTView", "Left", numberText(p.left));
    settings::writeUserSetting(kSettingsApp, "FTView", "Width", numberText(p.width));
    settings::writeUserSetting(kSettingsApp, "FTView", "Height", numberText(p.height));
  } catch (const std::exception&) {
  }
}

void frmViewer::mnuAbout_Click() {
  about::frmAbout box(about::AboutProgram::FileViewer, this);
  box.exec();
}

bool frmViewer::IsKeyStateUnchanged(std::int32_t virtualKey) const {
  const int key = qtKeyOf(virtualKey);
  // A key that qtKeyOf does not know counts as state 0.
  const std::int32_t state = key ? ui::keyState(key) : 0;
  return state == SavedEscState;
}

// ---------------------------------------------------------------------------
// Requests and the deferred load

void frmViewer::bringToFront() {
  show();
  // Clearing both flags also takes a maximised window back to its normal size.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowActive);
  raise();
  activateWindow();
}

void frmViewer::armDeferredLoad(int milliseconds) { Timer1.arm(std::chrono::milliseconds(milliseconds)); }

void frmViewer::OpenFromCommandLine(const std::string& document) {
  std::error_code ec;
  const auto path = viewer::linuxPath(document);
  // A name that is not an existing file only brings the window forward, without a message.
  if (path && std::filesystem::is_regular_file(*path, ec)) {
    show();
    CurrentViewKind = kDocument;
    // -1 is the answer for a QFILE. The kind has to be set to kDocument before this, since
    // markQfile replaces it.
    if (Nissel1.CheckIfBinIsQFILE(document) == -1) markQfile();
    cmbAddress->setEditText(q(document));
    bringToFront();
    // The load waits for the timer, so this call returns first and the window can be drawn before
    // a long load begins.
    armDeferredLoad(100);
    return;
  }
  bringToFront();
}

void frmViewer::ViewSelectedDocument(const std::string& path) {
  // Unlike OpenFromCommandLine, this does not check that the file exists.
  CurrentViewKind = kDocument;
  if (Nissel1.CheckIfBinIsQFILE(path) == -1) markQfile();
  cmbAddress->setEditText(q(path));
  bringToFront();
  armDeferredLoad(500);
}

void frmViewer::ViewSelectedMessageList(const std::string& list) {
  // Abandoning comes before setText because it may restore an earlier text, which would wipe out
  // the list. The job's done is not called, so the busy cursor has to be cleared here as well.
  abandonJob();
  showBusy(false);
  Viewer->setText(values::toWindows1252(list));
  bringToFront();
  PlaceViewerWindow();
}

void frmViewer::SetFormatASCII() {
  action("mnuAll")->setChecked(true);
  // The marks of the two DMPSAVE entries and the converter's output format are left alone here.
  for (const char* name : {"mnuHex", "mnuOctal", "mnuRawHex"}) action(name)->setChecked(false);
  setPanel(7, kAsciiLabel);
  CurrentViewFormat = kAscii;
}

void frmViewer::UpdateMessageList(const std::string& list) { Viewer->appendText(values::toWindows1252(list)); }

void frmViewer::ViewLogFile(ViewKind kind, const std::string& logFileToRead, const std::string& logFileDat) {
  CurrentViewKind = kind;
  // The names wait in fields until the tick, so a second request made before it replaces the
  // first.
  RequestedLogReadFile = logFileToRead;
  RequestedLogDatFile = logFileDat;
  cmbAddress->setEditText(q(logFileToRead));
  bringToFront();
  PlaceViewerWindow();
  armDeferredLoad(500);
}

void frmViewer::Timer1_Timer() {
  // Disarmed first, so that a request made while this load runs is loaded
  // at its own tick.
  Timer1.disarm();
  switch (CurrentViewKind) {
    case kDocument:
      ProcessFileToView();
      break;
    case kLogFile:
      ProcessLogFile(RequestedLogReadFile, RequestedLogDatFile);
      break;
    case kDiskServerLogFile:
      ProcessDiskServerLogFile(RequestedLogReadFile, RequestedLogDatFile);
      break;
    case kQfile:
      ProcessQFILEToView();
      break;
    case kGlobalLog:
      ProcessGlobalLogFile();
      break;
    case kDiskServerLocal:
      ProcessDSLogFileLocalOpen();
      break;
    case kTuvexLocal:
      ProcessTuvexLogFileLocalOpen();
      break;
    default:
      break;
  }
  // The keys then scroll the text at once. If the address box had the focus, leaving it also runs
  // cmbAddress_LostFocus, which updates the recent documents.
  Viewer->setFocus();
}

// ---------------------------------------------------------------------------
// Conversions

std::string frmViewer::installFile(std::string_view relative) const {
  const std::string joined = paths::join(InstallPath, relative);
  const auto path = paths::toLinux(joined);
  // Without a Linux counterpart the joined name itself is returned, so callers have a name in
  // either case.
  return path ? path->string() : joined;
}

std::string frmViewer::conversionOutputFile() const { return installFile(kConversionOutput); }

void frmViewer::showBusy(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
    // The viewport has a cursor of its own, which hides the window's, so both have to change
    // together.
    Viewer->viewport()->setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
    Viewer->viewport()->setCursor(Qt::IBeamCursor);
  }
}

void frmViewer::abandonJob() {
  if (!job_) return;
  // The job's done is not called, so whoever drops a job must clear the busy cursor. Events
  // already queued find another job_ or none and do nothing.
  job_->ticket->abandon();
  outputPoll_.stop();
  // A listing only partly shown gives way to what the view showed before.
  if (job_->shown) Viewer->restore(job_->before);
  job_.reset();
}

void frmViewer::startConversion(ConversionRequest request,
                                std::function<void(const ConversionResult&, SharedFd)> done, bool stream) {
  // Has to come before the view's state is copied below. Otherwise a half-written listing of the
  // previous job would be what a failure restores.
  abandonJob();
  // A bias for the initial load goes to the next octal listing alone.
  if (request.kind == ConversionRequest::Kind::Listing && request.outPutFormat == kOctal && nextStartAddress_ != -1) {
    request.memoryStartAddress = nextStartAddress_;
    nextStartAddress_ = -1;
  }
  auto job = std::make_unique<Job>();
  job->stream = stream;
  job->before = Viewer->state();
  job->done = std::move(done);
  Job* self = job.get();
  job_ = std::move(job);
  // self is only compared, since the job may be deleted by the time a queued event arrives.
  auto current = [this, self] { return job_.get() == self; };

  ConversionEvents events;
  // Brings the events into the application's thread, the only one that may touch widgets.
  events.post = [alive = std::weak_ptr<int>(alive_)](std::function<void()> f) {
    QMetaObject::invokeMethod(
        qApp, [alive, f = std::move(f)] { if (alive.lock()) f(); }, Qt::QueuedConnection);
  };
  events.outputOpened = [this, current](SharedFd reader) {
    if (!current() || !job_->stream) return;
    // The model gets its own descriptor through dup and starts with 0 bytes; pollOutput moves the
    // end on as the file grows.
    job_->output = std::make_shared<TextModel>(::dup(*reader), 0);
    outputPoll_.start();
  };
  events.error = [this, current](std::string text) {
    if (current()) GetErrorDescription(text);
  };
  events.finished = [this, current](ConversionResult result, SharedFd reader) {
    if (!current()) return;
    outputPoll_.stop();
    // The job leaves job_ before done runs. If done starts another load, abandonJob then finds
    // nothing and does not put the old view back over this result.
    std::unique_ptr<Job> job = std::move(job_);
    if (job->stream) {
      if (result.ok) {
        // If no model was made when the output was opened, the finished file supplies one.
        if (!job->output && reader) job->output = std::make_shared<TextModel>(::dup(*reader), 0);
        if (job->output) {
          // Takes in what was written since the last poll. If that poll saw 40,000 bytes and the
          // file ends at 52,000, the view grows by the last 12,000 here.
          job->output->setFileEnd(job->output->fileSize());
          // A conversion that ends before a poll has seen any bytes has not been shown yet, so its
          // model goes into the view only now.
          if (!job->shown) {
            setPanel(2, kLoading);
            Viewer->setModel(job->output);
          } else {
            Viewer->fileGrew(job->output->fileEnd());
          }
        }
      } else if (job->shown) {
        Viewer->restore(job->before);
      }
    }
    // Runs after the view has its final text, so the state that done writes to panel 2 replaces
    // kLoading.
    job->done(result, reader);
  };
  // job_ is already in place here, as the events compare against it. What comes through post is
  // queued and cannot run before the ticket is stored.
  job_->ticket = process_.conversions().start(std::move(request), std::move(events));
}

void frmViewer::pollOutput() {
  // There is no output until outputOpened has come. While the file is empty, the view keeps its
  // earlier text.
  if (!job_ || !job_->output) return;
  const std::uint64_t size = job_->output->fileSize();
  if (job_->shown) {
    Viewer->fileGrew(size);
  } else if (size > 0) {
    // The first page is written: show it while the rest follows.
    job_->output->setFileEnd(size);
    // From here on the view holds unfinished output, so abandonJob and a failed conversion put
    // `before` back.
    job_->shown = true;
    setPanel(2, kLoading);
    Viewer->setModel(job_->output);
  }
}

void frmViewer::loadFileIntoView(const std::string& path) {
  // Whatever this window was still converting would take the view back.
  abandonJob();
  showBusy(false);
  // Cleared because openForReading may fail without setting errno; 0 is then reported as a file
  // not found rather than as an access error.
  errno = 0;
  const int fd = viewer::openForReading(path);
  if (fd < 0) throw values::RuntimeError(errno == ENOENT || errno == 0 ? values::err::FileNotFound : values::err::PathFileAccess);
  struct stat st {};
  ::fstat(fd, &st);
  // The size is taken from the open descriptor, not from the path, so it belongs to the file that
  // is loaded.
  Viewer->loadFile(fd, static_cast<std::uint64_t>(st.st_size));
}

// ---------------------------------------------------------------------------
// Documents

void frmViewer::CheckDocumentType(const std::string& path, std::function<void(bool)> then) {
  // The callback may be empty. It hears at once about a refused name or a file shown as it is, and
  // about a conversion only when that ends; if another job replaces the conversion, it hears
  // nothing.
  auto finish = [then](bool ok) {
    if (then) then(ok);
  };
  try {
    if (!IsValidFileExtension(path)) {
      ui::showMessageBox("Invalid file extension", kErrorStyle, "Nissel Error");
      return finish(false);
    }
    action("mnuMenBias")->setEnabled(true);
    // The name alone decides. The view and output formats set by the callers beforehand are
    // replaced here, which is why the menu commands look at CurrentViewFormat again in their
    // callbacks.
    const DocumentFormat f = formatByName(path);
    markFormat(action(f.octalMark ? "mnuOctal" : "mnuAll"));
    setPanel(7, f.label);
    CurrentViewFormat = f.viewFormat;
    Nissel1.OutPutFormat(f.outPutFormat);
    if (!f.convert) {
      // A file shown as it is brings no header data, so the fields of the previous document are
      // cleared.
      for (int i = 3; i <= 6; ++i) setPanel(i, "");
      setPanel(1, path);
      setPanel(2, kProcessing);
      loadFileIntoView(path);
      setPanel(2, kDone);
      return finish(true);
    }
    setPanel(1, path);
    setPanel(2, kProcessing);
    showBusy(true);
    startConversion(
        {ConversionRequest::Kind::Listing, path, conversionOutputFile(), f.outPutFormat},
        [this, finish](const ConversionResult& r, SharedFd) {
          showBusy(false);
          if (!r.ok) {
            setPanel(2, kFailed);
            return finish(false);
          }
          setPanel(2, kDone);
          // Stored first, because ShowDocumentInfo reads the header from lastHeader_.
          lastHeader_ = r;
          if (CurrentViewFormat == kBinaryOctal) {
            ShowDocumentInfo(3);
            // kBinaryOctal only tells this step to blank the header panels. It then becomes
            // kOctal, before finish, so that mnuOctal_Click's callback recognises an octal
            // listing.
            CurrentViewFormat = kOctal;
          } else {
            ShowDocumentInfo(1);
          }
          finish(true);
        },
        true);
  } catch (const std::exception& e) {
    showBusy(false);
    ui::showMessageBox(descriptionOf(e), kErrorStyle, "Error on CheckDocumentType");
    finish(false);
  }
}

void frmViewer::ShowDocumentInfo(std::int16_t mode) {
  // Modes 1 and 2 fill panels 3 to 6 from the last converted listing, mode 3 blanks them, and
  // other values leave them alone.
  if (mode == 1 || mode == 2) {
    const DocumentInfo info =
        documentInfo(lastHeader_.logicalDevice, lastHeader_.startAddress, lastHeader_.dataLength, lastHeader_.sourceDataFormat);
    setPanel(3, info.device);
    setPanel(4, info.start);
    setPanel(5, info.length);
    setPanel(6, info.format);
  } else if (mode == 3) {
    for (int i = 3; i <= 6; ++i) setPanel(i, "");
  }
}

void frmViewer::ProcessFileToView() {
  try {
    CurrentViewFormat = kOctal;
    Nissel1.OutPutFormat(CurrentViewFormat);
    CheckDocumentType(cmbAddress->currentText().toStdString());
  } catch (const std::exception& e) {
    setPanel(1, descriptionOf(e));
  }
}

void frmViewer::ProcessQFILEToView() {
  try {
    const std::string path = cmbAddress->currentText().toStdString();
    setPanel(1, path);
    setPanel(2, kProcessing);
    showBusy(true);
    // conversionOutputFile builds its path from InstallPath, so the path is refreshed before the
    // conversion is set up.
    InstallPath = process_.installPath();
    startQfileConversion(path);
  } catch (const std::exception& e) {
    showBusy(false);
    setPanel(1, descriptionOf(e));
  }
}

void frmViewer::startQfileConversion(const std::string& path) {
  // Unlike a listing, this leaves lastHeader_ and panels 3 to 6 untouched and reports only through
  // panel 2.
  startConversion(
      {ConversionRequest::Kind::Dmpsave, path, conversionOutputFile(), Nissel1.OutPutFormat()},
      [this](const ConversionResult& r, SharedFd) {
        showBusy(false);
        setPanel(2, r.ok ? kDone : kFailed);
      },
      true);
}

std::string frmViewer::UpdateRecentList() {
  // clear() and the first added entry change the text of an editable box, so the text is taken
  // here and put back at the end.
  const QString t = cmbAddress->currentText();
  std::vector<std::string> list;
  for (int i = 0; i < cmbAddress->count(); ++i) list.push_back(cmbAddress->itemText(i).toStdString());
  list = updateRecentList(std::move(list), t.toStdString());
  cmbAddress->clear();
  for (const auto& entry : list) cmbAddress->addItem(q(entry));
  cmbAddress->setEditText(t);
  return t.toStdString();
}

void frmViewer::cmbAddress_Click() {
  try {
    const std::string text = cmbAddress->currentText().toStdString();
    // The whole path is searched in any case, folders included: C:\Memos\a.txt matches too.
    // CheckDocumentType then settles the format by its own rule.
    if (upper(text).find("MEM") != std::string::npos) {
      Nissel1.OutPutFormat(kOctal);
      CurrentViewFormat = kOctal;
    }
    CheckDocumentType(text, [this](bool ok) {
      if (ok) action("mnuWordPad")->setEnabled(true);
    });
  } catch (const std::exception& e) {
    ui::showMessageBox(descriptionOf(e), kErrorStyle, "Error on cmbAddress_Click");
  }
}

void frmViewer::cmbAddress_Enter() {
  try {
    Nissel1.OutPutFormat(CurrentViewFormat);
    CheckDocumentType(cmbAddress->currentText().toStdString());
  } catch (const std::exception& e) {
    ui::showMessageBox(descriptionOf(e), kErrorStyle, "Error on FTLoad");
  }
}

void frmViewer::cmbAddress_LostFocus() { UpdateRecentList(); }

void frmViewer::mnuOpen_Click() {
  try {
    const std::string folder = settings::readUserSetting(kSettingsApp, "FileOpenClick", "Folder", kDefaultOpenFolder);
    const std::string fileName = settings::readUserSetting(kSettingsApp, "FileOpenClick", "FileName", kDefaultOpenFileName);
    ui::FileDialogRequest request;
    request.title = "Open";
    request.filter = kOpenFilter;
    request.filterIndex = 1;
    request.initDir = initialFolder(cmbAddress->currentText().toStdString(), folder);
    request.fileName = fileName;
    // Cancel then arrives as a RuntimeError with the number DialogCancelled, which is caught
    // below.
    request.cancelError = true;
    const ui::FileDialogResult chosen = ui::showOpen(request);
    const std::string& path = chosen.fileName;
    const std::string& title = chosen.fileTitle;

    const OpenChoice choice = openChoice(title, path);
    if (choice.kind != kDocument) {
      // The global log is found through the install path, so only the other log kinds bring their
      // own file names.
      if (choice.kind != kGlobalLog) {
        LocalLogReadFile = choice.localLogReadFile;
        LocalLogDatFile = choice.localLogDatFile;
      }
      CurrentViewKind = choice.kind;
      armDeferredLoad(500);
      return;
    }
    if (!IsValidFileExtension(path)) {
      ui::showMessageBox("Invalid file extension", kErrorStyle, "Nissel Error");
      return;
    }
    // Cutting the title off the path leaves the folder: for C:\Data\a.mem and a.mem, the title is
    // found at 8 and the first 8 characters, C:\Data\, are stored. If the title is not in the
    // path, the folder is stored empty.
    const std::size_t at = findNoCase(path, title);
    settings::writeUserSetting(kSettingsApp, "FileOpenClick", "Folder", path.substr(0, at == std::string::npos ? 0 : at));
    settings::writeUserSetting(kSettingsApp, "FileOpenClick", "FileName", path);
    cmbAddress->setEditText(q(path));
    const std::string up = upper(path);
    if (up.find("MEM") != std::string::npos) {
      Nissel1.OutPutFormat(kOctal);
      CurrentViewFormat = kOctal;
    }
    if (up.find("BIN") != std::string::npos) {
      Nissel1.OutPutFormat(kOctal);
      CurrentViewFormat = kOctal;
      // The name cannot tell a QFILE from another BIN file, so the file is asked. A QFILE is
      // converted at once, without the timer, and the recent documents are not updated on this way
      // out.
      if (Nissel1.CheckIfBinIsQFILE(path) == -1) {
        markQfile();
        setPanel(1, "QFILE - " + path);
        setPanel(2, kProcessing);
        showBusy(true);
        startQfileConversion(path);
        return;
      }
    }
    CheckDocumentType(path);
    // CheckDocumentType may return while the conversion still runs, so the path is recorded
    // whatever becomes of it.
    UpdateRecentList();
  } catch (const values::RuntimeError& e) {
    // A cancelled dialog changes nothing, and a conversion still running keeps its busy cursor.
    if (e.number() == values::err::DialogCancelled) return;
    showBusy(false);
    ui::showMessageBox(e.description(), ui::kOkOnly, "File Open error");
  } catch (const std::exception& e) {
    showBusy(false);
    ui::showMessageBox(e.what(), ui::kOkOnly, "File Open error");
  }
}

// ---------------------------------------------------------------------------
// Formats

void frmViewer::mnuOctal_Click() {
  try {
    action("mnuMenBias")->setEnabled(true);
    markFormat(action("mnuOctal"));
    setPanel(7, kOctalLabel);
    CurrentViewFormat = kOctal;
    Nissel1.OutPutFormat(kOctal);
    const std::string text = cmbAddress->currentText().toStdString();
    // Without a document only the marks and formats change, ready for the next one.
    if (text.empty()) return;
    CheckDocumentType(text, [this](bool ok) {
      // CheckDocumentType has meanwhile set mark and label by the file's name. They are set to
      // octal again only if the format is still octal; a document shown in another format keeps
      // its own, and a failure falls back to the ASCII mark.
      if (ok && CurrentViewFormat == kOctal) {
        markFormat(action("mnuOctal"));
        setPanel(7, kOctalLabel);
      } else if (!ok) {
        markFormat(action("mnuAll"));
        setPanel(7, kAsciiLabel);
        setPanel(2, "Document conversion or loading failed");
      }
    });
  } catch (const std::exception& e) {
    ui::showMessageBox(descriptionOf(e), kErrorStyle, "Nissel Error");
  }
}

void frmViewer::mnuAll_Click() {
  markFormat(action("mnuAll"));
  setPanel(7, kAsciiLabel);
  CurrentViewFormat = kAscii;
  Nissel1.OutPutFormat(kAscii);
  // Has to run after the conversion, because ShowDocumentInfo fills these panels when a listing is
  // done. Panel 3 keeps its text.
  auto blankHeader = [this] {
    for (int i = 4; i <= 6; ++i) setPanel(i, "");
  };
  const std::string text = cmbAddress->currentText().toStdString();
  if (text.empty()) return blankHeader();
  CheckDocumentType(text, [this, blankHeader](bool ok) {
    if (!ok) {
      markFormat(action("mnuAll"));
      setPanel(7, kAsciiLabel);
      setPanel(2, "Document conversion or loading failed");
    } else if (CurrentViewFormat == kAscii) {
      markFormat(action("mnuAll"));
      setPanel(7, kAsciiLabel);
    }
    blankHeader();
  });
}

void frmViewer::hexCommand(ViewFormat code) {
  showBusy(true);
  const std::string text = cmbAddress->currentText().toStdString();
  // Only documents with mem somewhere in the path have hex listings; for others the command ends
  // before mark, label or format change.
  if (!containsNoCase(text, "mem")) {
    showBusy(false);
    return;
  }
  markFormat(action(code == kHex ? "mnuHex" : "mnuRawHex"));
  setPanel(7, code == kHex ? kHexLabel : kRawHexLabel);
  CurrentViewFormat = code;
  Nissel1.OutPutFormat(code);
  try {
    const auto path = viewer::linuxPath(text);
    if (!path) throw values::RuntimeError(values::err::FileNotFound);
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (ec) throw values::RuntimeError(values::err::FileNotFound);
    // Exactly 8,000,000 bytes still pass and 8,000,001 are refused. The mark, label and formats
    // have been switched by then and stay so.
    if (size > kHexCap) {
      ui::showMessageBox("File too large to view.", kErrorStyle, "File view error");
      showBusy(false);
      return;
    }
  } catch (const std::exception& e) {
    // The command goes on with the conversion, which reports the document.
    ui::showMessageBox(descriptionOf(e), kErrorStyle, "Nissel Error");
  }
  setPanel(1, text);
  setPanel(2, kProcessing);
  startConversion(
      {ConversionRequest::Kind::Listing, text, conversionOutputFile(), code},
      [this](const ConversionResult& r, SharedFd) {
        showBusy(false);
        setPanel(2, r.ok ? kDone : kFailed);
      },
      true);
}

// ---------------------------------------------------------------------------
// Logs

void frmViewer::logView(const std::function<void()>& loadText, const std::string& panelOne, bool hideFormat,
                        std::int16_t format) {
  // loadText runs between the two states of panel 2. An exception from it ends here, and its text
  // goes to panel 1 instead of a message box.
  try {
    if (hideFormat) {
      mnuformat->menuAction()->setVisible(false);
    } else {
      action("mnuAll")->setChecked(true);
      for (const char* name : {"mnuHex", "mnuOctal", "mnuRawHex"}) action(name)->setChecked(false);
    }
    setPanel(7, kAsciiLabel);
    // The format code is independent of the label: convertedLogView passes kOctal, yet panel 7
    // shows the ASCII label.
    CurrentViewFormat = format;
    setPanel(1, panelOne);
    setPanel(2, kProcessing);
    loadText();
    setPanel(2, kDone);
    // Starts at the end of the log rather than at its top.
    Viewer->moveCaretToEnd();
  } catch (const std::exception& e) {
    setPanel(1, descriptionOf(e));
  }
}

void frmViewer::ProcessLogFile(const std::string& logFileToRead, const std::string& logFileDat) {
  // The text comes from the first file, while panel 1 names the second.
  logView([&] { loadFileIntoView(logFileToRead); }, logFileDat, false, kAscii);
}

void frmViewer::ProcessDiskServerLogFile(const std::string& logFileToRead, const std::string& logFileDat) {
  logView([&] { loadFileIntoView(logFileToRead); }, logFileDat, true, kAscii);
}

void frmViewer::convertedLogView(const std::string& ringFile, const std::string& textFile) {
  const auto target = viewer::linuxPath(textFile);
  // Started without streaming, so the view keeps its text until the whole log is converted.
  startConversion(
      {ConversionRequest::Kind::RingLog, ringFile, target ? *target : textFile, 0},
      [this, ringFile](const ConversionResult&, SharedFd reader) {
        logView(
            [&] {
              // The conversion's result is not looked at: a reader means there is a log to show.
              // Without one, the exception lands in logView, which writes its text to panel 1.
              if (!reader) throw values::RuntimeError(values::err::FileNotFound);
              struct stat st {};
              ::fstat(*reader, &st);
              // The view gets a duplicate because the original descriptor still belongs to the
              // shared reader.
              Viewer->loadFile(::dup(*reader), static_cast<std::uint64_t>(st.st_size));
            },
            ringFile, true, kOctal);
      },
      false);
}

void frmViewer::ProcessGlobalLogFile() {
  // Refreshed first, as both names below are built from it.
  InstallPath = process_.installPath();
  convertedLogView(installFile(kRingFile), installFile(kRingText));
}

// mnuOpen_Click stores both names before it arms the timer that leads here or to the next method.
void frmViewer::ProcessDSLogFileLocalOpen() { convertedLogView(LocalLogDatFile, LocalLogReadFile); }

void frmViewer::ProcessTuvexLogFileLocalOpen() { convertedLogView(LocalLogDatFile, LocalLogReadFile); }

// ---------------------------------------------------------------------------
// The test snapshot

std::string frmViewer::snapshot() const {
  std::string s;
  auto line = [&](std::string_view key, std::string_view value) { s += fmt::format("{}={}\n", key, value); };
  line("caption", windowTitle().toStdString());
  line("visible", isVisible() ? "1" : "0");
  line("cmbAddress", cmbAddress->currentText().toStdString());
  for (int i = 1; i <= 7; ++i) line(fmt::format("panel{}", i), panel(i));
  line("kind", std::to_string(CurrentViewKind));
  line("format", std::to_string(CurrentViewFormat));
  line("busy", busy() ? "1" : "0");
  line("formatMenu", mnuformat->menuAction()->isVisible() ? "1" : "0");
  line("caret", std::to_string(Viewer->caret()));
  line("length", std::to_string(Viewer->length()));
  // The text last, to the end.
  s += "text=" + Viewer->text();
  return s;
}

bool frmViewer::handleMessage(std::uint32_t msg, std::int64_t, std::int64_t) {
  // false leaves the message to others; this window answers only the snapshot request.
  if (msg != kSnapshotMessage) return false;
  const char* folder = std::getenv("VOR_NISSEL_SNAPSHOTS");
  // Without a folder the request counts as handled, but nothing is written.
  if (!folder || !*folder) return true;
  const std::string path = fmt::format("{}/{}.txt", folder, handle_);
  // Written under a second name in the same folder and renamed when complete, so whoever waits for
  // the .txt file does not find it half written. The inner block closes the stream, and so flushes
  // it, before the rename.
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << snapshot();
  }
  std::rename(temporary.c_str(), path.c_str());
  return true;
}

}  // namespace vor::nissel

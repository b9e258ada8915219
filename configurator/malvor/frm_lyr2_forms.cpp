/*
 * Runs two modal editors that read a table into an array of colours, let the user change the array
 * through buttons, and write the table back on the save command. The colour array is the working
 * state: painting a button follows it, and saving reads it rather than the widgets. Both forms
 * share the same helpers for opening a table and for writing it inside a transaction. The table is
 * open only while it is being read or written, so each save opens it again first. A form closes as
 * accepted only after the rows are stored; after a failed save it stays open with the user's
 * changes still in it.
 */
#include "configurator/malvor/frm_lyr2_forms.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "configurator/common/config_access.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"

namespace vor::malvor {

namespace {

// Colours here are numbers with red in the lowest byte, so 255 is pure red. The number is also the
// hidden mark itself: the toggle and the save both compare against it exactly.
constexpr std::int32_t kHiddenRed = 255;
constexpr int kInfoFg = ui::kIconInformation | ui::kSetForeground;
constexpr std::string_view kSaveFailed = "Error Saving Data - Check Database, use CANCEL to exit";

// Changes a copy of the button's palette, so its other colour roles stay as they were. Only the
// look changes here; the callers record the colour themselves.
void paintButton(QPushButton* b, std::int32_t bgr) {
  QPalette p = b->palette();
  p.setColor(QPalette::Button, ui::fromBgr(bgr));
  b->setPalette(p);
  b->setAutoFillBackground(true);
}

QPushButton* commandButton(QWidget* parent, const char* name, const char* caption, const char* tip = nullptr) {
  auto* b = new QPushButton(QLatin1String(caption), parent);
  b->setObjectName(QLatin1String(name));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
  // one of them, for example a save or a disable-all.
  b->setAutoDefault(false);
  if (tip) b->setToolTip(QLatin1String(tip));
  return b;
}

// Opens `table` of the configurator's open database into `into`; on a
// failure the open error's message, and false. `path` only says whether the
// file is one the user may not write.
bool openFormTable(Malvor& m, std::string_view table, const std::string& path, db::Recordset& into) {
  // An exception from the open ends here as a message box, so callers only have to test the
  // result. On failure the assignment never happens and `into` keeps what it held.
  try {
    into = m.connection.database().OpenRecordset(table, db::RecordsetType::Table);
    return true;
  } catch (const std::exception& e) {
    const std::string text = configdb::IsReadOnlyDatabaseFile(path)
                                 ? "Malvordata Data Base Set as Read Only\r\n" + std::string(configdb::kReadOnlyAdvice)
                                 : "Error Opening DataBase= " + configdb::FaultDescription(e);
    ui::showMessageBox(text, kInfoFg, configdb::kOpenDataBaseErrorTitle);
    return false;
  }
}

// Used where the outcome is already settled, so an error while closing is dropped instead of
// replacing that outcome. The variable is reset to a fresh recordset whether or not the close
// worked.
void closeQuietly(db::Recordset& rs) {
  try {
    rs.Close();
  } catch (const std::exception&) {
  }
  rs = db::Recordset();
}

// The save command of both forms, on the table `opened` says was opened:
// every row written in one transaction (all or none), the table closed.
// True when stored; otherwise the form stays, after its message.
bool saveRows(Malvor& m, bool opened, db::Recordset& table, const std::function<bool()>& write,
              std::string_view tooFewRows) {
  // The open has already shown its own reason by now; this second message tells the user that
  // nothing was saved and that CANCEL is the way out.
  if (!opened) {
    ui::showMessageBox(kSaveFailed);
    return false;
  }
  db::Database& database = m.connection.database();
  bool written = false;
  try {
    database.BeginTrans();
    try {
      // `write` has two ways to fail: returning false, which rolls back and leads to the
      // `tooFewRows` message, or throwing, which rolls back and shows the fault's description.
      // Only true commits.
      written = write();
      if (written)
        database.CommitTrans();
      else
        database.Rollback();
    } catch (...) {
      // A rollback that fails as well is ignored, so the exception passed on is the first one,
      // which names the real cause in the message.
      try {
        database.Rollback();
      } catch (const std::exception&) {
      }
      throw;
    }
  } catch (const std::exception& e) {
    closeQuietly(table);
    ui::showMessageBox(std::string(kSaveFailed) + "\r\n" + configdb::FaultDescription(e));
    return false;
  }
  closeQuietly(table);
  if (!written) ui::showMessageBox(tooFewRows);
  return written;
}

}  // namespace

// ---- operator toolbar ------------------------------------------------------------------

frmOprToolBarConfig::frmOprToolBarConfig(Malvor& m, QWidget* parent) : QDialog(parent), m_(m) {
  setObjectName(QStringLiteral("frmOprToolBarConfig"));
  setWindowTitle(QStringLiteral("Lyr-2 Operator Toolbar Edit Button Visibility Form"));
  setWindowIcon(DeviceIcon(9));
  // The normal face is taken from the form's palette before any button is painted. It is the
  // colour that means visible when a mark is removed.
  face_ = ui::toBgr(palette().color(QPalette::Button));

  auto* frame = new QGroupBox(this);
  frame->setObjectName(QStringLiteral("OperatorBTNFrame"));
  auto* grid = new QGridLayout(frame);
  grid->setSpacing(2);
  for (int n = 0; n < kToolbarButtonCount; ++n) {
    const ToolbarButtonLook& look = kToolbarButtons[static_cast<std::size_t>(n)];
    auto* b = new QPushButton(QString::fromUtf8(look.caption.data(), static_cast<int>(look.caption.size())), frame);
    b->setObjectName(QStringLiteral("UserBtn_%1").arg(n));
    b->setToolTip(QString::fromUtf8(look.toolTip.data(), static_cast<int>(look.toolTip.size())));
    b->setAutoDefault(false);
    if (look.arrow) {
      // The arrows come from the suite's own fonts.
      QFont arrows(QStringLiteral("DejaVu Sans"));
      arrows.setPointSize(12);
      b->setFont(arrows);
    }
    // The index is captured by value, so each button keeps its own number after the loop has moved
    // on.
    connect(b, &QPushButton::clicked, this, [this, n] { UserBtn_Click(n); });
    buttons_[static_cast<std::size_t>(n)] = b;
    colors_[static_cast<std::size_t>(n)] = face_;
    // Eleven buttons to a row: button 13 goes to row 13 / 11 = 1, column 13 % 11 = 2.
    grid->addWidget(b, n / 11, n % 11);
  }
  // The buttons are as wide as the widest caption needs, and never narrower
  // than the station's own.
  int width = 76;
  // The first pass finds the common width and the second applies it, since the widest caption is
  // known only after all the buttons have been looked at.
  for (QPushButton* b : buttons_) width = std::max(width, b->sizeHint().width());
  for (QPushButton* b : buttons_) b->setFixedSize(width, 30);

  auto* disable = commandButton(this, "Disable", "DISABLE ALL BUTTONS", "Make ALL Buttons NOT Visible");
  auto* enable = commandButton(this, "Enable", "ENABLE ALL BUTTONS", "Make ALL Buttons Visible");
  auto* cancel = commandButton(this, "Cancel", "CANCEL", "Exit Without Saving");
  auto* save = commandButton(this, "SaveChanges", "SAVE", "Save Changes and Exit");
  // Disable all and enable all change only the marks on the form. The table is untouched until
  // SAVE, so CANCEL still drops them.
  connect(disable, &QPushButton::clicked, this, [this] {
    for (int n = 0; n < kToolbarButtonCount; ++n) setColor(n, kHiddenRed);
  });
  connect(enable, &QPushButton::clicked, this, [this] {
    for (int n = 0; n < kToolbarButtonCount; ++n) setColor(n, face_);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, [this] { SaveChanges_Click(); });

  auto* hints = new QVBoxLayout;
  hints->addWidget(new QLabel(QStringLiteral("Click Button to Disable"), this));
  hints->addWidget(new QLabel(QStringLiteral("or Enable"), this));
  auto* commands = new QHBoxLayout;
  commands->addLayout(hints);
  commands->addStretch();
  for (QPushButton* b : {disable, enable, cancel, save}) commands->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(new QLabel(QStringLiteral("** Disabled buttons will not be visible from an Lyr-2 in the Operator mode."), this));
  layout->addLayout(commands);
}

// Keeps the recorded colour and the painted one in step. Changes made after construction should go
// through here, because the save looks only at the recorded colour.
void frmOprToolBarConfig::setColor(int n, std::int32_t color) {
  colors_[static_cast<std::size_t>(n)] = color;
  paintButton(buttons_[static_cast<std::size_t>(n)], color);
}

bool frmOprToolBarConfig::OpenOprTBDataBase(const std::string& DataBasePath) {
  return openFormTable(m_, kToolbarTable, DataBasePath, table_);
}

bool frmOprToolBarConfig::activate() {
  // False is returned only when the table cannot be opened. Too few rows or a failing read give a
  // message, but the form still comes up with the buttons as they stand.
  if (!OpenOprTBDataBase(m_.connection.ConfigDatabasePath)) return false;
  try {
    const auto visible = ReadToolbarVisibility(table_);
    if (!visible) {
      ui::showMessageBox("Database Error:  Too few buttons records", ui::kOkOnly);
    } else {
      // Only hidden rows change a button; visible and empty ones stay as shown.
      for (int n = 0; n < kToolbarButtonCount; ++n)
        if ((*visible)[static_cast<std::size_t>(n)] == false) setColor(n, kHiddenRed);
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e), kInfoFg, "Error Load Optool bar");
  }
  closeQuietly(table_);
  return true;
}

void frmOprToolBarConfig::ShowModal() {
  // Read once, when the form comes up: a later return to it keeps the marks
  // the engineer has made.
  if (!activate()) return;
  exec();
}

void frmOprToolBarConfig::UserBtn_Click(int n) {
  // A plain toggle: red goes back to the normal face, and any other colour becomes red.
  setColor(n, BackColor(n) == kHiddenRed ? face_ : kHiddenRed);
}

void frmOprToolBarConfig::SaveChanges_Click() {
  // Builds the flags from the marks: button 4 in red gives visible[4] = false, and one in the
  // normal face gives true. A row that was empty when read is therefore stored as visible unless
  // the user marked its button.
  std::array<bool, kToolbarButtonCount> visible{};
  for (int n = 0; n < kToolbarButtonCount; ++n) visible[static_cast<std::size_t>(n)] = BackColor(n) != kHiddenRed;
  // The table is opened while the arguments are evaluated, before saveRows starts. The lambda runs
  // later, inside the transaction, and uses the table opened here.
  if (saveRows(m_, OpenOprTBDataBase(m_.connection.ConfigDatabasePath), table_,
               [&] { return WriteToolbarVisibility(table_, visible); }, "Database Error:  Too few buttons records"))
    accept();
}

// ---- print colour map --------------------------------------------------------------------

frmLyr2colorMap::frmLyr2colorMap(Malvor& m, QWidget* parent) : QDialog(parent), m_(m) {
  setObjectName(QStringLiteral("frmLyr2colorMap"));
  setWindowTitle(QStringLiteral("Lyr-2 Printing Color Map"));
  setWindowIcon(DeviceIcon(9));

  auto* print = new QGroupBox(QStringLiteral("Print Colors - Select to change"), this);
  auto* printGrid = new QGridLayout(print);
  printGrid->addWidget(new QLabel(QStringLiteral("Normal Intensity"), print), 0, 0, 1, 8);
  printGrid->addWidget(new QLabel(QStringLiteral("Low Intensity"), print), 2, 0, 1, 8);
  auto* display = new QGroupBox(QStringLiteral("Display Colors"), this);
  auto* displayGrid = new QGridLayout(display);
  for (int i = 0; i < kPrintColorCount; ++i) {
    auto* b = new QPushButton(print);
    b->setObjectName(QStringLiteral("pcBtn_%1").arg(i));
    b->setAutoDefault(false);
    b->setFixedSize(32, 24);
    connect(b, &QPushButton::clicked, this, [this, i] { pcBtn_Click(i); });
    buttons_[static_cast<std::size_t>(i)] = b;
    // Colours 0 to 7 sit in grid row 1 under the first label and 8 to 15 in row 3 under the
    // second: colour 10 lands in row 3, column 2.
    printGrid->addWidget(b, i < 8 ? 1 : 3, i % 8);
    // The station's display colours, for comparison.
    auto* shape = new QFrame(display);
    shape->setFixedSize(32, 24);
    shape->setFrameShape(QFrame::Box);
    shape->setAutoFillBackground(true);
    QPalette p = shape->palette();
    // These samples always show the default colours; neither loading nor picking a colour repaints
    // them.
    p.setColor(QPalette::Window, ui::fromBgr(kDefaultPrintColors[static_cast<std::size_t>(i)]));
    shape->setPalette(p);
    displayGrid->addWidget(shape, i < 8 ? 0 : 1, i % 8);
  }
  auto* restore = commandButton(this, "Command1", "Restore Default Print Colors");
  auto* save = commandButton(this, "SaveChanges", "Save Changes");
  auto* cancel = commandButton(this, "Cancel", "Cancel");
  connect(restore, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveChanges_Click(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(print);
  layout->addWidget(display);
  layout->addLayout(ButtonRow({restore, save, cancel}));

  // The load: the table's colours, or the defaults when they cannot be read.
  if (!GetCurrentColorMap()) {
    // The array already starts with the defaults, but the buttons have not been painted yet, so
    // the colours must still go through setColor.
    for (int i = 0; i < kPrintColorCount; ++i) setColor(i, kDefaultPrintColors[static_cast<std::size_t>(i)]);
  }
}

void frmLyr2colorMap::setColor(int i, std::int32_t color) {
  colors_[static_cast<std::size_t>(i)] = color;
  paintButton(buttons_[static_cast<std::size_t>(i)], color);
}

bool frmLyr2colorMap::OpenColorMapDataBase(const std::string& DataBasePath) {
  return openFormTable(m_, kColorMapTable, DataBasePath, table_);
}

bool frmLyr2colorMap::GetCurrentColorMap() {
  if (!OpenColorMapDataBase(m_.connection.ConfigDatabasePath)) return false;
  // Reads into a copy, so a read that stops halfway leaves the form's colours as they were instead
  // of mixing old and new.
  PrintColors read = colors_;
  // Starting from BadValue makes an exception during the read count as a failed load.
  ColorMapRead outcome = ColorMapRead::BadValue;
  try {
    outcome = ReadColorMap(table_, read);
  } catch (const std::exception&) {
  }
  closeQuietly(table_);
  // Only too few rows are reported here. A bad value or an exception leads to false without a
  // message.
  if (outcome == ColorMapRead::TooFewRows) ui::showMessageBox("Color Map Database Error", ui::kOkOnly);
  if (outcome != ColorMapRead::Loaded) return false;
  for (int i = 0; i < kPrintColorCount; ++i) setColor(i, read[static_cast<std::size_t>(i)]);
  return true;
}

void frmLyr2colorMap::pcBtn_Click(int i) {
  ui::ColorDialogRequest request;
  request.color = BackColor(i);
  // This flag makes the dialog start with the button's present colour selected.
  request.flags = ui::cdl::CCRGBInit;
  try {
    const ui::ColorDialogResult picked = ui::showColor(request);
    if (!picked.cancelled) setColor(i, picked.color);
  } catch (const std::exception&) {
    // A dialog that fails changes nothing and says nothing.
  }
}

void frmLyr2colorMap::Command1_Click() {
  // Changes the form only; the defaults reach the table when the user saves.
  for (int i = 0; i < kPrintColorCount; ++i) setColor(i, kDefaultPrintColors[static_cast<std::size_t>(i)]);
}

void frmLyr2colorMap::SaveChanges_Click() {
  // Writes all the colours as they stand on the form, including those the user did not touch. The
  // form closes only when saveRows reports them stored.
  if (saveRows(m_, OpenColorMapDataBase(m_.connection.ConfigDatabasePath), table_,
               [&] { return WriteColorMap(table_, colors_); }, "Database Error:  Too few records"))
    accept();
}

}  // namespace vor::malvor

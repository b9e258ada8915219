/*
 * Shows two log panes with a movable bar between them and starts the tool's commands from menus.
 * The pane positions live in panes_, in twips; resizing and dragging compute a new layout from the
 * present one, and applyPanes() moves the widgets to match. Load() has to run after construction:
 * it makes the first layout and decides whether the user may go on. Menu commands run inside
 * guarded(), so their exceptions end in a message box.
 */
#include "tools/harrox/frm_harrox.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>

#include "configurator/about/about.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/clock/clock.h"
#include "platform/ui/message_box.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"
#include "tools/harrox/commands.h"
#include "tools/harrox/frm_database_selection.h"
#include "tools/harrox/frm_edit_reg.h"

namespace vor::harrox {

using values::pixelsFromTwips;

// The bar between the panes: a single-line border while the left button
// holds it; dragging it moves the boundary between the panes.
class SplitterBar : public QFrame {
 public:
  // owner is kept as a reference; the bar is a descendant of that window and so does not outlive
  // it.
  SplitterBar(frmHarrox& owner, QWidget* parent) : QFrame(parent), owner_(owner) {
    setObjectName(QStringLiteral("SplitterBar"));
    setCursor(Qt::SizeVerCursor);
    setFrameShape(QFrame::NoFrame);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    setFrameShape(QFrame::Box);
    setLineWidth(1);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // The position is measured from the bar's own top and is negative once the mouse is above it.
    // It is converted to twips because the pane layout is kept in them.
    if (e->buttons() & Qt::LeftButton) owner_.barDragged(values::twipsFromPixels(qRound(e->position().y())));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    setFrameShape(QFrame::NoFrame);
  }

 private:
  frmHarrox& owner_;
};

namespace {

QFont arial() {
  QFont font(QStringLiteral("Arial"));
  // Where Arial is not installed, the hint makes Qt choose another sans serif font.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  return font;
}

void place(QWidget* w, const TwipsRect& r) {
  w->setGeometry(pixelsFromTwips(r.left), pixelsFromTwips(r.top), pixelsFromTwips(r.width), pixelsFromTwips(r.height));
}

}  // namespace

frmHarrox::frmHarrox(Harrox& h) : h_(h) {
  setObjectName(QStringLiteral("frmHarrox"));
  setWindowTitle(QStringLiteral("Vor Database Migration"));

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("frmHarroxClient"));
  setCentralWidget(client);
  txtMessage_ = new LogBox(client);
  txtMessage_->setObjectName(QStringLiteral("txtMessage"));
  txtMessage_->setFont(arial());
  bar_ = new SplitterBar(*this, client);
  txtErrorMsgs_ = new LogBox(client);
  txtErrorMsgs_->setObjectName(QStringLiteral("txtErrorMsgs"));
  txtErrorMsgs_->setFont(arial());
  QPalette blue = txtErrorMsgs_->palette();
  // The constant in the trailing comment has its bytes in the order blue, green, red, so FF0000
  // there is the same pure blue as 0, 0, 255 here.
  blue.setColor(QPalette::Text, QColor(0, 0, 255));  // &H00FF0000
  txtErrorMsgs_->setPalette(blue);

  buildMenus();
  // The menu bar takes its height from the window, so it is added on top to leave the panes the
  // full client height.
  resize(pixelsFromTwips(kMainClientWidth), pixelsFromTwips(kMainClientHeight) + menuBar()->sizeHint().height());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  windows::bindWidget(this);
}

void frmHarrox::buildMenus() {
  auto item = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> command) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QLatin1String(name));
    // The command is moved into the connection and lives as long as the action. Going through
    // guarded() matters here, because an exception must not leave a slot and pass through Qt's
    // event loop.
    connect(a, &QAction::triggered, this, [this, command = std::move(command)] { guarded(command); });
    return a;
  };
  auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QLatin1String(name)); };

  mnuFile_ = menuBar()->addMenu(QStringLiteral("&File"));
  mnuFile_->setObjectName(QStringLiteral("mnuFile"));
  // Hidden through its action, which is what the menu bar displays; it stays so until
  // ShowFileMenu(), and an automatic run does not offer these commands.
  mnuFile_->menuAction()->setVisible(false);
  item(mnuFile_, "mnuUSERidDB", "Browse to Create New USERid Database", [this] {
    frmDataBaseSelection selection(h_, this);
    selection.exec();
  });
  item(mnuFile_, "mnuBrowse", "Browse to Migrate Existing Database", [this] { BrowseAndUpgrade(h_); });
  item(mnuFile_, "mnuWKSID", "Browse to Replace WorkStation ID", [this] { mnuWKSID_Click(); });
  separator(mnuFile_, "sp2");
  item(mnuFile_, "mnuFTDB", "Move File Transfer Data Base", [this] { CreateCatalogDatabases(h_); });
  separator(mnuFile_, "sp1");
  item(mnuFile_, "mnuReRun", "Run migration for all databases", [this] {
    // Cleared before the call, so that the batch started by hand does not get h_ still marked as
    // an automatic run.
    h_.AutomaticRun = false;
    UpgradeAllDatabases(h_);
  });
  separator(mnuFile_, "sp3");
  item(mnuFile_, "mnuExit", "&Exit", [this] { close(); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  item(help, "mnuDBMig", "Using Database Migration Tool", [this] { ShowHelpDocument(h_); });
  item(help, "mnuUPGrade", "About Vor Database Upgrade", [this] {
    about::frmAbout box(about::AboutProgram::UpgradeTool, this);
    box.exec();
  });
}

void frmHarrox::ShowFileMenu() { mnuFile_->menuAction()->setVisible(true); }

// Both sizes include the title bar and borders; the layout functions are given the size of the
// whole window, not of the client area.
double frmHarrox::windowWidthTwips() const { return values::twipsFromPixels(frameGeometry().width()); }
double frmHarrox::windowHeightTwips() const { return values::twipsFromPixels(frameGeometry().height()); }

// Moves the widgets to where panes_ says, so a caller must update panes_ first.
void frmHarrox::applyPanes() {
  place(txtMessage_, panes_.message);
  place(bar_, panes_.bar);
  place(txtErrorMsgs_, panes_.errors);
}

bool frmHarrox::Load() {
  panes_ = LoadPanes(windowWidthTwips(), windowHeightTwips());
  applyPanes();
  // From here on resizeEvent() may work, since there is now a layout to start from.
  loaded_ = true;

  // Only members of the suite's administrator group may upgrade; a check
  // that cannot be made refuses as well.
  const malvor::AdministratorCheck check = malvor::IsVorAdministrator();
  // Tested before the administrator flag, which says nothing when the check itself did not
  // succeed.
  if (!check.failure.empty()) {
    ui::showMessageBox("The security check could not be made: " + check.failure + std::string(kCrLf) +
                   "Program will terminate.. Good bye..",
               ui::kOkOnly, kProgramName);
    return false;
  }
  if (!check.administrator) {
    ui::showMessageBox(NotAdministratorText(malvor::GeneralDate(clock::Clock::current().wallNow()), check.group), ui::kOkOnly,
               kProgramName);
    return false;
  }
  return true;
}

void frmHarrox::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Before Load() there is no layout to adapt. A minimized window is skipped because the new
  // layout is derived from the present one, and its tiny size would otherwise carry over into the
  // panes after restoring.
  if (!loaded_ || isMinimized()) return;
  panes_ = ResizePanes(panes_, windowWidthTwips(), windowHeightTwips());
  applyPanes();
}

void frmHarrox::barDragged(double y) {
  // The mouse offset refers to the bar's present place. Once the bar has moved, the next mouse
  // event is measured from the new place, so the offsets do not add up.
  panes_ = DragBar(panes_, windowHeightTwips(), y);
  applyPanes();
}

// Shows cancellations like other errors, so a command in which the user can cancel has to filter
// that out itself, as mnuWKSID_Click() does.
void frmHarrox::guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ui::showMessageBox(ErrorBoxText(ErrorOf(e), true), ui::kIconInformation | ui::kSetForeground, kProgramName);
  }
}

void frmHarrox::mnuWKSID_Click() {
  try {
    h_.InstallPath = GetInstallPath();
    h_.WorkStationDatabasePath = ChooseDatabaseFile(h_, kWorkstationChoice);
    frmEditREG editor(h_, this);
    editor.exec();
    // Reached after Cancel as well, then with an empty NewWorkStationID. A cancelled file choice,
    // on the other hand, throws and skips both the dialog and this call.
    ChangeDatabaseWorkstationID(h_, h_.WorkStationDatabasePath);
  } catch (const std::exception& e) {
    if (!IsCancel(e)) ShowCatalogBrowseError(e);
  }
}

}  // namespace vor::harrox

/*
 * Builds the executive's main window and carries it from load to unload. Load applies the saved
 * settings, opens the emulation list and installs the notice hook; showLoaded then shows the
 * window and binds the handle through which posted messages reach procedure_. Closing takes one of
 * two ways: while the transfer server still answers, the close is refused and a staged shut-down
 * is armed on the scheduler; otherwise the frame saves its placement, lets go of the server,
 * closes the other windows and tells the executive that it has unloaded.
 */
#include "executive/ostran/mdi_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QListWidget>
#include <QMenuBar>
#include <QStyle>

#include <fmt/format.h>
#include <sys/utsname.h>

#include <exception>
#include <filesystem>

#include "configurator/about/about.h"
#include "executive/ostran/executive.h"
#include "executive/ostran/failures.h"
#include "executive/ostran/message_zone.h"
#include "executive/ostran/vor_main.h"
#include "executive_services/common/ring_log.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/in_process.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/values/convert.h"
#include "platform/values/twips.h"
#include "platform/windows/widget_window.h"

namespace vor::ostran {

namespace {

// The emulation list's window: the operator's close only hides it; it goes
// when the frame closes.
class VorMainWindow : public QMdiSubWindow {
 public:
  using QMdiSubWindow::QMdiSubWindow;
  // Set by exitPath just before it closes this window. Until then the window is only hidden, so
  // the frame's pointers to it and to the list stay valid.
  bool frameClosing = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (frameClosing) {
      QMdiSubWindow::closeEvent(event);
      return;
    }
    // The list hears of the close even though it is only hidden. Ignoring the event afterwards
    // keeps WA_DeleteOnClose from deleting the window.
    if (auto* list = dynamic_cast<frmVorMain*>(widget())) list->QueryUnload();
    hide();
    event->ignore();
  }
};

// The operating system's major version (the kernel's, here).
std::int16_t osMajorVersion() {
  utsname u{};
  if (::uname(&u) != 0) return 0;
  // atoi stops at the first character that is no digit, so a release of "6.8.0" gives 6.
  return static_cast<std::int16_t>(std::atoi(u.release));
}

// The order is that of kRefreshPeriods and of RefreshChoice::checkedItem; one index serves all
// three, so they must change together.
constexpr const char* kRefreshItems[] = {"mnuNoAutoRefresh", "mnu1Min", "mnu5Min", "mnu10Min", "mnu30Min"};

}  // namespace

MDIMain::MDIMain(Executive& executive) : exec_(executive) {
  setObjectName(QStringLiteral("MDIMain"));
  setWindowTitle(QString::fromUtf8(kFrameCaption.data(), static_cast<int>(kFrameCaption.size())));
  area_ = new QMdiArea(this);
  area_->setObjectName(QStringLiteral("MDIArea"));
  setCentralWidget(area_);
  zone_ = new MessageZone(this);
  setStatusBar(zone_);
  zone_->onPanelClick = [this](int panel) { panelClicked(panel); };
  buildMenus();
  // The design placement, which the saved one replaces at load.
  move(100, 80);
  resize(700, 520);
  // The frame's own window procedure leaves every message to the default
  // handling (a close message closes the frame).
  procedure_ = [](std::uint32_t, std::int64_t, std::int64_t) { return false; };
}

MDIMain::~MDIMain() = default;

// Looks the action up by its object name and gives null for an unknown one. The callers here use
// the result unchecked, so the names they pass must match those set in buildMenus.
QAction* MDIMain::menuItem(const char* name) const { return findChild<QAction*>(QLatin1String(name)); }

void MDIMain::buildMenus() {
  auto menu = [this](QWidget* parent, const char* name, const char* caption) {
    QMenu* m = parent == menuBar() ? menuBar()->addMenu(QString::fromUtf8(caption))
                                   : static_cast<QMenu*>(parent)->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QLatin1String(name));
    // A menu's own action carries the menu's name as well, so menuItem finds whole menus as it
    // finds single items.
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
  };
  auto item = [this](QMenu* m, const char* name, const char* caption, std::function<void()> run) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QLatin1String(name));
    // The frame is the connection's context object, so the captured closures are not run once the
    // frame is gone.
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
  };
  auto separator = [](QMenu* m, const char* name) { m->addSeparator()->setObjectName(QLatin1String(name)); };

  QMenu* file = menu(menuBar(), "mnuFile", "&File");
  item(file, "mnuExit", "&Exit                      Alt-F4", [this] { close(); });

  QMenu* devices = menu(menuBar(), "mnuDevices", "&Devices");
  // GetProfileDialog may throw, and an exception must not travel out of a slot into Qt's event
  // loop.
  item(devices, "mnuProfile", "&Profile", [this] { IgnoringFailure([this] { GetProfileDialog(); }); });

  QMenu* options = menu(menuBar(), "mnuOptions", "&Options");
  QMenu* messages = menu(options, "mnuMessage", "View Messages");
  item(messages, "mnuALL", "All Messages", [this] { viewLog(std::nullopt); });
  item(messages, "mnuVorExec", "Vor Execuitve Messages", [this] { viewLog(std::string("VorExec")); });
  item(messages, "mnuFTM", "File Transfer Messages", [this] { viewLog(std::string("Hoxley")); });
  item(messages, "mnuZepStat", "Zep Status Messages", [this] { viewLog(std::string("ZepStatus")); });
  separator(options, "sp13");
  QMenu* size = menu(options, "mnuEMSize", "Emulator View Font Size");
  item(size, "mnuINC", "Increase Font Size", [this] { changeFontSize(true); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  item(size, "mnuDEC", "Decrease Font Size", [this] { changeFontSize(false); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  separator(options, "sp10");
  QMenu* refresh = menu(options, "mnuCRT", "Connection Refresh Time");
  const char* refreshCaptions[] = {"No Auto Refresh", "1 Minute Refresh", "5 Minute Refresh", "10 Minute Refresh",
                                   "30 Minute Refresh"};
  for (int i = 0; i < 5; ++i)
    item(refresh, kRefreshItems[i], refreshCaptions[i], [this, i] { chooseRefreshPeriod(i); })->setCheckable(true);
  separator(options, "sp12");
  QMenu* startUp = menu(options, "mnuExectiveStart", "Executive Start-up");
  item(startUp, "mnuMin", "Start Minimized", [this] { chooseStartUpState(true); })->setCheckable(true);
  item(startUp, "mnuFULL", "Start Normal Screen", [this] { chooseStartUpState(false); })->setCheckable(true);

  QMenu* window = menu(menuBar(), "mnuwindow", "&Window");
  item(window, "mnuArrange", "&Cascade Windows", [this] { area_->cascadeSubWindows(); });
  item(window, "mnuTH", "Tile &Horizontal", [this] { tile(true); });
  item(window, "mnuTV", "Tile &Vertical", [this] { tile(false); });

  QMenu* help = menu(menuBar(), "mnuHelp", "&Help");
  item(help, "mnutopics", "&Using Vor Executive", [this] { openHelp(); });
  separator(help, "Space4");
  item(help, "mnuAbout", "&About Vor Executive", [this] { showAbout(); });
}

// ---- Load ---------------------------------------------------------------------------

void MDIMain::Load() {
  // The steps that may fail stand in wrappers of their own, so that one failure does not keep the
  // following steps from running.
  IgnoringFailure([this] {
    exec_.openMessageHandler();
    exec_.state.AutoStartDone = false;
    exec_.state.OSMajorVersion = osMajorVersion();
  });
  IgnoringFailure([this] { applySavedPlacement(); });
  // Must come before decideRole, which takes the engineer groups from the rows of this list.
  IgnoringFailure([this] { GetProfileDialog(); });
  ui::pumpEvents();
  zone_->setPanelText(1, QString::fromStdString(std::string(kDatabasePrefix) + exec_.state.ConfigDatabasePath));
  IgnoringFailure([this] { decideRole(); });
  HookMDIMain();
  IgnoringFailure([this] { applyStartUpState(); });
  // The Schedulertimer ticks from the start; nothing is armed until the
  // start-up initialises the slots.
  exec_.startSchedulerTimer();
}

void MDIMain::showLoaded() {
  if (startMinimized_)
    showMinimized();
  else
    showNormal();
  // Once shown the window system's frame is known, which the placement
  // (the outer size) includes.
  placement_.windowState = startMinimized_ ? ui::kWindowMinimized : ui::kWindowNormal;
  ui::applyPlacement(*this, placement_);
  // Others find the frame (and may post to it) once it is up.
  if (handle_ == 0)
    handle_ = windows::bindWidget(this, [this](std::uint32_t m, std::int64_t w, std::int64_t l) {
      // procedure_ is read anew for each message, so hooking and unhooking take effect without
      // binding the window again.
      return procedure_ ? procedure_(m, w, l) : false;
    });
}

void MDIMain::applySavedPlacement() {
  const std::string app = exec_.settingsApp();
  const ui::Placement now = ui::placementOf(*this);
  // The current value is the default, so a key that was never saved leaves that side of the frame
  // where the design put it, as long as it is within PlaceFrame's limits.
  auto saved = [&](const char* key, double current) {
    return settings::readUserSetting(app, "MDIMain", key, PlacementText(current));
  };
  const FramePlacement p = PlaceFrame(saved("Top", now.top), saved("Left", now.left), saved("Width", now.width),
                                      saved("Height", now.height), ui::screenWidthTwips(), ui::screenHeightTwips());
  // Left comes before top here, the reverse of the order in PlaceFrame's arguments and in
  // FramePlacement.
  placement_ = ui::Placement{p.left, p.top, p.width, p.height, ui::kWindowNormal};
  ui::applyPlacement(*this, placement_);
}

void MDIMain::decideRole() {
  std::shared_ptr<gatewick::GatewickUserGroups> pf;
  // If the library cannot be created, pf stays null, both questions stay empty and DecideRole
  // settles on operator.
  IgnoringFailure([&] { pf = bus::createInProcess<gatewick::GatewickUserGroups>(gatewick::kVersionIndependentProgId); });
  RoleQuestions ask;
  if (pf) {
    pf->OnGroupNamesEnum([](std::int32_t, const std::string&) {});
    pf->OnNamesSearched([](std::int32_t, const std::string&, const std::string&) {});
    // The questions capture locals by reference. That holds because DecideRole asks them before
    // this method returns; they must not be stored for later.
    ask.isUserAdministrator = [&] {
      std::int32_t isAdmin = 0;
      pf->IsUserAdministrator(isAdmin);
      return isAdmin != 0;
    };
    ask.isUserInGroup = [&](const std::string& group) {
      std::string name = group;
      std::int32_t count = 0;
      pf->IsUserInGroup(name, count);
      return count != 0;
    };
  }
  std::vector<std::string> groups;
  // Each row text of List1 is offered as a group name; without the list there are no groups, and
  // only an administrator can become an engineer.
  if (vorMain_)
    for (int i = 0; i < vorMain_->List1->count(); ++i) groups.push_back(vorMain_->List1->item(i)->text().toStdString());
  const Role role = DecideRole(ask, groups);
  // The flag is only raised here. An operator's result changes the panel text but does not take
  // back a flag set earlier.
  if (role.engineer) exec_.state.UserIsEngineer = true;
  zone_->setPanelText(3, QString::fromStdString(role.text));
}

void MDIMain::applyStartUpState() {
  startMinimized_ = StartsMinimized(settings::readUserSetting(exec_.settingsApp(), "StartUpPos", "State"));
  // The two items work as a pair, one checked and the other not; chooseStartUpState keeps the same
  // rule.
  menuItem("mnuMin")->setChecked(startMinimized_);
  menuItem("mnuFULL")->setChecked(!startMinimized_);
}

// ---- Public methods ------------------------------------------------------------------

void MDIMain::RefreshDataBaseAfterConfigurationRequest() {
  exec_.api.CloseConfigurationDatabase();
  if (vorMain_) vorMain_->SetViewData(exec_.state.ConfigDatabasePath);
  exec_.startSchedulerTimer();
  exec_.state.ResyncSchedules = true;
}

// Creates the list and its window on the first call only. Later calls, from the Profile menu item
// for instance, bring back the same list after the operator has closed, and so hidden, it.
void MDIMain::GetProfileDialog() {
  exec_.api.ClearDetailSource();
  if (!vorMain_) {
    vorMain_ = new frmVorMain(exec_);
    auto* sub = new VorMainWindow;
    sub->setObjectName(QStringLiteral("frmVorMainWindow"));
    // The sub-window takes ownership of the list, so deleting the window on its real close deletes
    // the list with it.
    sub->setWidget(vorMain_);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    area_->addSubWindow(sub);
    vorMainWindow_ = sub;
    // Runs after both pointers are set, so anything that Load calls back in the frame already
    // finds the list and its window.
    vorMain_->Load();
  }
  if (!vorMainWindow_->isMinimized()) vorMainWindow_->show();
  vorMainWindow_->showMaximized();
}

void MDIMain::checkRefreshItem(std::optional<int> item) {
  // An empty item unchecks all five. setChecked does not emit triggered, so this does not run
  // chooseRefreshPeriod again.
  for (int i = 0; i < 5; ++i) menuItem(kRefreshItems[i])->setChecked(item && *item == i);
}

// ---- The notice hook ---------------------------------------------------------------

void MDIMain::HookMDIMain() {
  // Without this guard a second call would save the hook as its own predecessor, and
  // NoticeWindowProc would then call itself without end.
  if (hooked_) return;
  previousProcedure_ = procedure_;
  procedure_ = [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return NoticeWindowProc(m, w, l); };
  hooked_ = true;
}

void MDIMain::UnhookMDIMain() {
  // Without a hook in place previousProcedure_ is empty, and restoring it would wipe out the
  // working procedure.
  if (!hooked_) return;
  procedure_ = previousProcedure_;
  previousProcedure_ = nullptr;
  hooked_ = false;
}

bool MDIMain::NoticeWindowProc(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (msg == WM_FT_STATUS || msg == WM_FT_ERROR) {
    // Each fetch empties the server's text: of several queued notices the
    // first takes everything gathered, the others find nothing. The server
    // has logged every status line itself when it made it, so the status
    // text is only taken, not logged a second time; an error text is the
    // server's only word on it and is logged.
    IgnoringFailure([&] {
      const bool status = msg == WM_FT_STATUS;
      const bus::Value text = exec_.TransferServer.call(status ? "GetServerStatus" : "GetErrorStatus");
      const std::string line = values::toText(text.variant());
      if (!status && !line.empty()) exec_.LogToMessageHandler(fmt::format("{}-RefNumber= {}", line, kNoticeRefNumber));
    });
  }
  // Notices are passed on like any other message, and also when the fetch failed; false leaves the
  // message to the default handling.
  return previousProcedure_ ? previousProcedure_(msg, wParam, lParam) : false;
}

// ---- Closing ----------------------------------------------------------------------------

void MDIMain::closeEvent(QCloseEvent* event) {
  // Once exitPath has run, a further close event is simply accepted, so the placement is not saved
  // twice and the unload is not reported twice.
  if (unloaded_) {
    event->accept();
    return;
  }
  exec_.releaseMessageHandler();
  // exitPath saves the placement later, and it should be that of the normal window, not of a
  // minimized or maximized one.
  if (isMinimized() || isMaximized()) showNormal();
  bool serverAlive = false;
  try {
    // Only whether the call comes back matters; its answer is dropped. With no server object held,
    // or with a server that has gone, the call fails and the close goes ahead.
    exec_.TransferServer.call("GetRunningStatus");
    serverAlive = true;
  } catch (const bus::Error& e) {
    // This error says that the call could not go out at this moment, not that the server is gone,
    // so the server counts as running.
    serverAlive = e.number() == kCantCallOutInInputSyncCall;
  } catch (const std::exception&) {
  }
  if (serverAlive) {
    event->ignore();
    abortPath();
    return;
  }
  exitPath();
  event->accept();
  // Unload.
  exec_.releaseMessageHandler();
  // Comes last because the default action behind it quits the application.
  exec_.frameUnloaded();
}

void MDIMain::abortPath() {
  // The schedule evaluation can create the transfer server, so it must not run while the server is
  // being shut down.
  exec_.scheduler.disarm(kSlotEvaluation);
  zone_->setPanel1Picture(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  zone_->panel(1)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont bold = zone_->font();
  bold.setWeight(QFont::Bold);
  zone_->setFont(bold);
  zone_->setPanelText(3, QString::fromUtf8(kLoggingOff.data(), static_cast<int>(kLoggingOff.size())));
  zone_->setPanelText(1, QString::fromUtf8(kAbortingText.data(), static_cast<int>(kAbortingText.size())));
  IgnoringFailure([this] { exec_.TransferServer.call("AbortServerApp"); });
  // Armed whether or not the abort call succeeded, so the shut-down goes on through the scheduler
  // even if the server did not take the request.
  exec_.scheduler.arm(kSlotShutdown1, 3);
}

void MDIMain::exitPath() {
  const std::string app = exec_.settingsApp();
  // The texts are in twips, in the form applySavedPlacement reads back at the next load. A failed
  // write skips the remaining ones but not the rest of the closing.
  IgnoringFailure([&] {
    const ui::Placement p = ui::placementOf(*this);
    settings::writeUserSetting(app, "MDIMain", "Top", PlacementText(p.top));
    settings::writeUserSetting(app, "MDIMain", "Left", PlacementText(p.left));
    settings::writeUserSetting(app, "MDIMain", "Width", PlacementText(p.width));
    settings::writeUserSetting(app, "MDIMain", "Height", PlacementText(p.height));
  });
  IgnoringFailure([this] { exec_.TransferServer.call("CloseServerApp"); });
  // Let go only after the close request, which needs the object; the notice hook, which also calls
  // through it, is taken off next.
  exec_.TransferServer.release();
  UnhookMDIMain();
  // The other forms of the executive.
  if (vorMain_) {
    vorMain_->Unload();
    if (auto* sub = dynamic_cast<VorMainWindow*>(vorMainWindow_)) {
      // Without this flag the close below would only hide the window, and the list would outlive
      // the frame's unload.
      sub->frameClosing = true;
      sub->close();
    }
    // The window deletes itself and the list after its close, so both pointers are dropped here;
    // methods that test vorMain_ then do nothing.
    vorMain_ = nullptr;
    vorMainWindow_ = nullptr;
  }
  // The frame itself is left out because unloaded_ is not yet set, and closing it here would start
  // closeEvent over again. The widget list is a copy, so windows may go away during the walk.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible()) w->close();
  unloaded_ = true;
}

void MDIMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized()) return;
  // Keeps the status bar 250 twips narrower than the frame. At 15 twips to the pixel, 700 pixels
  // are 10500 twips, less 250 is 10250, or 683 pixels. A frame too narrow for this leaves the old
  // limit.
  const int width = values::pixelsFromTwips(values::twipsFromPixels(this->width()) - 250);
  if (width > 0) zone_->setMaximumWidth(width);
}

// ---- Status bar and menus ------------------------------------------------------------------

void MDIMain::panelClicked(int panel) {
  const auto panel1 = zone_->clicks.panelClick(panel);
  // Empty for panels 2 and 3, whose clicks change no text.
  if (!panel1) return;
  zone_->setPanelText(1, *panel1 == StatusBarClicks::Panel1::Clear
                             ? QString()
                             : QString::fromStdString(std::string(kDatabasePrefix) + exec_.state.ConfigDatabasePath));
}

void MDIMain::viewLog(std::optional<std::string> filter) {
  const std::string ring = ringlog::ringFilePath(exec_.state.InstallPath);
  const std::string extract = ringlog::extractFilePath(exec_.state.InstallPath);
  // An earlier extract must never be shown for this one.
  std::error_code ec;
  // The error code form does not throw, so a missing extract, the usual case on a first view, does
  // no harm.
  std::filesystem::remove(extract, ec);
  bool extracted = false;
  IgnoringFailure([&] {
    // With a filter only the messages of that name are extracted, without one the whole log. Zero
    // and a thrown failure both leave extracted false, which puts the reason in panel 1 and opens
    // no viewer.
    extracted = (filter ? Nissel1.ThisEmulatorLogFileMessagesOnly(ring, extract, *filter)
                        : Nissel1.GetDirectiveLogFileInfo(ring, extract)) != 0;
  });
  if (!extracted) {
    exec_.setPanel1(fmt::format("The message log {} could not be read into {}; no log view.", ring, extract));
    return;
  }
  IgnoringFailure([&] {
    bus::Object viewer = bus::Object::create("Nissel.C_FTConnection");
    viewer.call("ViewLogFile", {extract, ring});
    viewer.release();
  });
}

void MDIMain::changeFontSize(bool increase) {
  if (!vorMain_) return;
  const double size = vorMain_->listFontSize();
  vorMain_->setListFontSize(increase ? IncreasedFontSize(size) : DecreasedFontSize(size));
}

void MDIMain::chooseRefreshPeriod(int item) {
  // The menu follows the choice even when there is no list to apply it to.
  checkRefreshItem(item);
  if (!vorMain_) return;
  vorMain_->RefreshPeriod = std::string(kRefreshPeriods[item]);
  // The count starts again, so time gathered under the old period does not shorten the first new
  // one. Item 2, for example, sets "300" and turns the timer on, while item 0 turns it off.
  vorMain_->RefreshCounter = 0;
  vorMain_->tmrAutoRefresh.setEnabled(item != 0);
}

void MDIMain::chooseStartUpState(bool minimized) {
  menuItem("mnuMin")->setChecked(minimized);
  menuItem("mnuFULL")->setChecked(!minimized);
  // StartsMinimized reads this at the next load; the window's present state is left alone.
  settings::writeUserSetting(exec_.settingsApp(), "StartUpPos", "State", minimized ? "0" : "1");
}

void MDIMain::tile(bool horizontal) {
  QList<QMdiSubWindow*> shown;
  for (QMdiSubWindow* w : area_->subWindowList())
    if (w->isVisible() && !w->isMinimized()) shown.push_back(w);
  if (shown.isEmpty()) return;
  const QRect room = area_->viewport()->rect();
  const int n = static_cast<int>(shown.size());
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = shown[i];
    // A maximized window has to return to its normal state before it can take its share of the
    // area.
    w->showNormal();
    // Multiplying before dividing keeps rounding from adding up: three windows in a height of 500
    // start at 0, 166 and 333, each 166 high.
    if (horizontal)
      w->setGeometry(0, room.height() * i / n, room.width(), room.height() / n);
    else
      w->setGeometry(room.width() * i / n, 0, room.width() / n, room.height());
  }
}

void MDIMain::openHelp() {
  std::string document = paths::join(exec_.state.InstallPath, kHelpDocument);
  // The joined path stands only when toLinux gives no result; the failure box names whichever path
  // was tried.
  if (auto p = paths::toLinux(kHelpDocument, exec_.state.InstallPath)) document = p->string();
  const int result = launch::openDocument(document);
  if (launch::shellOpenFailed(result))
    ui::showMessageBox(HelpFailureText(document), ui::kOkOnly | ui::kIconInformation | ui::kSetForeground,
               HelpFailureTitle(result));
}

void MDIMain::showAbout() {
  auto* box = new about::frmAbout(about::AboutProgram::Executive, this);
  // Each call makes a new box, which frees itself when closed; the frame as parent deletes one
  // that is still open.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

}  // namespace vor::ostran

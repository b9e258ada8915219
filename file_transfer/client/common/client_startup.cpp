// The start-up Main, the install folder and the configuration database
// access of the client, and the media status copy its main window makes.
#include "configurator/common/install_settings.h"
#include "configurator/common/schedule_record.h"
#include "file_transfer/client/common/client_state.h"
#include "platform/settings/settings.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

constexpr int kScheduledTab = 1;

// An empty folder stays empty, so that a missing path does not turn into the root folder.
std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// Only the part before the first colon counts: "12:abc" gives 12, while "abc:12", ":12" and a line
// without a colon give 0.
std::int32_t ClientState::EmulatorIdOf(const std::string& commandLine) {
  const auto colon = commandLine.find(':');
  if (colon == std::string::npos || colon == 0) return 0;
  const values::Variant before(commandLine.substr(0, colon));
  return values::isNumber(before) ? values::toLong(before) : 0;
}

// Works in order of need: the install path feeds the database path, the emulator ID finds the
// record, and the record fills the window. A step run by mainStep shows its own box on failure and
// the next one still runs, so what it should have set must hold a usable value beforehand.
void ClientState::Main(const std::string& commandLine) {
  CommandLineText = commandLine;
  mainStep([&] { InstallPath = GetInstallPath(); });
  MultipleSendActive = false;
  CommandLineEmulatorID = 0;
  EmulatorDirectiveID = 0;
  SendListFirstFile = true;
  listLoading_ = false;
  mainStep([&] { CommandLineEmulatorID = EmulatorIdOf(CommandLineText); });
  InitServerEventSlots();

  std::string userName;
  mainStep([&] { userName = install::LoggedOnUserName(); });
  std::string databasePath;
  mainStep([&] {
    databasePath = IsDefaultDatabase() ? install::SharedDatabasePath(InstallPath)
                                       : install::UserDatabasePath(InstallPath, userName);
  });
  OpenConfigurationDatabase(databasePath);
  // This title stands until the record is found and the window's caption replaces it, so it stays
  // on show when there is no record.
  ui::setAppTitle(std::string(kInvalidDatabaseTitle));

  if (FindEmulatorRecord()) {
    mainStep([&] { EmulatorDirectiveID = values::toLong(ConfigRecordset.Fields("DirectiveIDReference").Value()); });
    mainStep([&] {
      const values::Variant title = ConfigRecordset.Fields("ConfiguredWindowTitle").Value();
      // A null title ends this step before BaseWindowCaption or the caption is changed, and a box
      // shows the error; a null ID or address below gets a substitute text instead.
      if (title.isNull()) throw values::RuntimeError(values::err::InvalidUseOfNull);
      BaseWindowCaption = values::toText(title);
      frmFileTransfer().SetCaption(BaseWindowCaption);
    });
    mainStep([&] { ui::setAppTitle(frmFileTransfer().Caption()); });
    mainStep([&] {
      const values::Variant id = ConfigRecordset.Fields("Kestra_Nem_ID").Value();
      frmFileTransfer().SetText("txtNemID", id.isNull() ? std::string() : values::toText(id));
    });
    mainStep([&] {
      const values::Variant address = ConfigRecordset.Fields("Kestra_Nem_IP_Address").Value();
      frmFileTransfer().SetText("txtNem_IP_Addr", address.isNull() ? std::string("XXXXXXXXXXXX") : values::toText(address));
    });
  }

  scheduleCheck();

  mainStep([&] {
    const bool explorerPreferred =
        values::toBool(values::Variant(settings::readUserSetting(kProgramName, "DefaultView", "View", "0")));
    frmFileTransfer().SetChecked("mnuZepExplorer", explorerPreferred);
  });
  mainStep([&] { frmFileTransfer().SetChecked("mnuZepFTView", false); });
  mainStep([&] { frmFileTransfer().SetEnabled("mnuVDetail", true); });
  mainStep([&] {
    // scheduleCheck selects another tab only for an active schedule, so the explorer is not asked
    // for then. The posted message is handled in MainWindowProc, where ShowExplorerView hides this
    // window.
    if (frmFileTransfer().SelectedTab() == 0) frmFileTransfer().PostToSelf(WM_FTSHOWEXPLORER, 0, 0);
  });
  mainStep([&] { frmFileTransfer().Show(); });
}

// The emulation's first schedule slot decides the start view. A step that
// fails shows its box; the steps that need what it should have given are
// left out.
void ClientState::scheduleCheck() {
  db::Recordset schedules;
  try {
    schedules = ConfigDatabase.OpenRecordset("FileTransferSchedule", db::dbOpenTable);
  } catch (const std::exception& e) {
    ShowMainError(e);
    mainStep([&] { frmFileTransfer().SelectTab(0); });
    return;
  }
  mainStep([&] { frmFileTransfer().SelectTab(0); });
  // looked tells an empty table, which gives no message, from a table searched without a match,
  // which does. A seek that throws also leaves found at No, so the no-schedule message follows its
  // box.
  enum class Found { No, Inactive, Active } found = Found::No;
  bool looked = false;
  mainStep([&] {
    if (schedules.RecordCount() <= 0) return;
    looked = true;
    schedules.MoveFirst();
    schedules.Index("AssociatedIDDirective");
    // Without the emulation's record there is no key to seek: that counts as
    // no match, never as whichever row the index put first.
    const std::string key =
        values::trimBlanks(values::signedNumberText(ConfigRecordset.Fields("DirectiveIDReference").Value())) + ":1";
    // A directive reference of 7 gives the key "7:1"; the index has to be chosen before the seek.
    schedules.Seek("=", key);
    if (schedules.NoMatch()) return;
    found = configdb::ScheduleStillActive(schedules) ? Found::Active : Found::Inactive;
  });
  if (looked && found == Found::No) {
    AppendTransferMessage(std::string(kNoScheduleMessage));
    mainStep([&] { frmFileTransfer().SelectTab(0); });
  } else if (found == Found::Active) {
    auto& main = frmFileTransfer();
    mainStep([&] { main.SelectTab(kScheduledTab); });
    // Each control gets its own step, so one that fails does not leave the rest enabled.
    for (int tab : {0, 2, 3}) mainStep([&] { main.SetTabEnabled(tab, false); });
    for (const char* control : {"cmdMediaStatus", "cmdCatalog", "cmdBrowseFile4", "mnuviewer", "mnuOpt", "mnuView",
                                "mnuCommands"})
      mainStep([&] { main.SetEnabled(control, false); });
  } else if (found == Found::Inactive) {
    mainStep([&] { frmFileTransfer().SelectTab(0); });
  }
  mainStep([&] { schedules.Close(); });
}

void ClientState::RestoreExplorerGeometry() {
  // Works only on an explorer that exists already: it throws rather than create one as frmAdvanced
  // does.
  if (!explorer_) throw values::RuntimeError(values::err::ObjectNotSet);
  const auto saved = [](const char* key, const char* fallback) {
    return values::toDouble(values::Variant(settings::readUserSetting(kProgramName, "FTAdvanced", key, fallback)));
  };
  // The whole geometry is read before the move, so a failing read leaves the window where it was.
  ExplorerView::Geometry g;
  g.top = saved("Top", "10");
  g.left = saved("Left", "10");
  g.width = saved("Width", "5000");
  g.height = saved("Height", "10000");
  explorer_->Move(g);
}

// ---- install folder and database choice ------------------------------------------

std::string ClientState::GetInstallPath() { return GetInstallPath(install::ProgramFolder()); }

std::string ClientState::GetInstallPath(std::string_view programFolder) {
  settings::Key key;
  if (settings::Key::open(settings::HKLM, install::kInstallPathKey, settings::KEY_READ, key) == settings::kSuccess) {
    settings::Value value;
    if (key.getValue(install::kInstallPathValue, value) == settings::kSuccess) {
      // A value that is present but empty falls through to the program folder as well.
      std::string text = settings::textOf(value.data);
      if (!text.empty()) return withSlash(std::move(text));
    }
  }
  // Without the key or the value, the folder above the program's own.
  bool fromRegistry = false;
  return withSlash(install::GetInstallPath(fromRegistry, programFolder));
}

bool ClientState::IsDefaultDatabase() {
  install::Fault fault;
  // A fault is shown but does not stop the choice: the value returned with it still decides
  // between the shared and the user's database.
  const bool shared = install::UseDefaultDatabase(&fault);
  if (fault.number != 0)
    ui::showMessageBox(fault.description, ui::kIconInformation | ui::kSetForeground, install::kConfigurationMessageTitle);
  return shared;
}

// ---- the configuration database ----------------------------------------------------

bool ClientState::OpenConfigurationDatabase(const std::string& path) {
  const auto report = [](const std::exception& e) {
    ui::showMessageBox("Error Opening DataBase=" + FaultDescription(e), ui::kOkOnly);
  };
  // Each step has its own try, so a failed one can be followed by further boxes from the steps
  // that build on it. The result is true in every case, so Main goes by FindEmulatorRecord
  // instead.
  try {
    ConfigWorkspace = db::CreateWorkspace("", "admin", "", db::dbUseJet);
  } catch (const std::exception& e) {
    report(e);
  }
  try {
    ConfigDatabase = ConfigWorkspace.OpenDatabase(path, false, false);
  } catch (const std::exception& e) {
    report(e);
  }
  try {
    ConfigRecordset = ConfigDatabase.OpenRecordset("ConfigurationData", db::dbOpenTable);
  } catch (const std::exception& e) {
    report(e);
  }
  return true;
}

bool ClientState::FindEmulatorRecord() {
  try {
    ConfigRecordset.MoveFirst();
    ConfigRecordset.Index("PrimaryKey");
    // A match leaves ConfigRecordset on the row from which Main and scheduleCheck then read;
    // moving it in between would give them another emulation's fields.
    ConfigRecordset.Seek("=", CommandLineEmulatorID);
    return !ConfigRecordset.NoMatch();
  } catch (const std::exception& e) {
    ui::showMessageBox("Error Finding Record=" + FaultDescription(e), ui::kOkOnly);
    return false;
  }
}

bool ClientState::IsFileTransferEmulator(std::int32_t emulatorId) {
  try {
    // A recordset of its own: the emulation's row stays current.
    db::Recordset rows = ConfigDatabase.OpenRecordset("ConfigurationData", db::dbOpenTable);
    rows.Index("PrimaryKey");
    rows.Seek("=", emulatorId);
    // Blanks and case are ignored, so " File Transfer " matches. An exception in this method
    // counts as no and shows no box.
    const bool found = !rows.NoMatch() && values::toUpperCase(values::trimBlanks(values::toText(rows.Fields("Device_Type").Value()))) == "FILE TRANSFER";
    rows.Close();
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

bool ClientState::CloseConfigurationDatabase() {
  bool all = true;
  const auto attempt = [&](auto& object) {
    try {
      object.Close();
    } catch (const std::exception&) {
      all = false;
    }
    object = {};
  };
  // Closed from the inside out: the recordset belongs to the database and the database to the
  // workspace. A failing close still empties its object and goes on to the next; only the false
  // result tells of it.
  attempt(ConfigRecordset);
  attempt(ConfigDatabase);
  attempt(ConfigWorkspace);
  return all;
}

bool ClientState::CopyNewMediaDatabase() {
  try {
    // The window handle keeps the copies of several windows apart: handle 4711 gives
    // KestraCatalog_4711.mdb.
    const std::string source = InstallPath + "ZepCatalogs/KestraCatalog.mdb";
    const std::string target =
        InstallPath + "ZepCatalogs/KestraCatalog_" + std::to_string(frmFileTransfer().hWnd()) + ".mdb";
    // Copied as one consistent database, never leaving half a file. The
    // copy is this window's own and is deleted when it closes.
    db::CopyDatabase(source, target, db::CopyKind::Scratch);
    AppendTransferMessage("Copied a New ZepMedia DataBase. Path=" + target + "\r\n");
    // Set only after the copy succeeded, so a failure keeps the earlier path.
    MediaDBCopyPath = target;
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e) + "-" + std::to_string(FaultNumber(e)),
               ui::kIconInformation | ui::kSetForeground, "Error Processing data base copy");
    return false;
  }
}

}  // namespace vor::pemblow

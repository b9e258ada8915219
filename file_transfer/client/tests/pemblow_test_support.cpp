/*
 * Gives the file transfer tests one install per run and a clean state per case. The install is
 * made once and copied; PemblowTest::SetUp puts that copy back before each later case and points
 * XDG_CONFIG_HOME at a folder of the case's own. A Client then runs on the install, with
 * automation objects that log their calls and replay queued results. Install, emulator id and
 * simulated node share the single address from NodeAddress, so a node started by ServeNode answers
 * where the install was set up to find it.
 */
#include "file_transfer/client/tests/pemblow_test_support.h"

#include "file_transfer/client/pemblow/frm_advanced.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "configurator/common/config_access.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/file_lists.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"

namespace vor::pemblow::test {

namespace fs = std::filesystem;

namespace {

fs::path RunScratch() {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return fs::path(base ? base : "/tmp");
}

// The running case's folder below the run's scratch folder, or the run's
// scratch folder outside a case.
fs::path CaseScratch() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return RunScratch();
  // A parameterised case such as "Inst/Suite.Test/0" becomes the folder "Inst_Suite.Test_0"; left
  // alone, the slashes would nest folders.
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterised cases
  return RunScratch() / "cases" / name;
}

// What a case may change in the install, as the setup script left it: every
// folder and file at its top but the programs' folder, and the databases in
// that folder (the machine hive is the install's "registry" file).
const fs::path& PristineCopy() {
  static const fs::path copy = RunScratch() / "install-as-set-up";
  return copy;
}

// The comparison is case-sensitive, so the extension must be lower-case.
bool IsDatabase(const fs::path& p) { return p.extension() == ".mdb"; }

void KeepPristineCopy(const fs::path& install) {
  const fs::path& copy = PristineCopy();
  // A copy left in the same scratch folder by an earlier run would make the copying below fail on
  // files that already exist.
  fs::remove_all(copy);
  // Bin has to exist beforehand, because copy_file does not create parent folders.
  fs::create_directories(copy / "Bin");
  for (const auto& entry : fs::directory_iterator(install)) {
    if (entry.path().filename() == "Bin") continue;
    fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
  }
  for (const auto& entry : fs::directory_iterator(install / "Bin"))
    if (entry.is_regular_file() && IsDatabase(entry.path()))
      fs::copy_file(entry.path(), copy / "Bin" / entry.path().filename());
}

// Puts back what an earlier case of the run changed in the install: its
// databases (the configuration, the catalog template and the copies made
// from it), its folders and its machine hive.
void RestoreInstall(const fs::path& install) {
  const fs::path& copy = PristineCopy();
  // Paths are collected first and removed afterwards: whether a directory iterator notices changes
  // made during its walk is unspecified.
  std::vector<fs::path> gone;
  for (const auto& entry : fs::directory_iterator(install))
    if (entry.path().filename() != "Bin") gone.push_back(entry.path());
  // Only databases are taken from Bin; its other files stay as they are, since the copy holds no
  // replacement for them.
  for (const auto& entry : fs::directory_iterator(install / "Bin"))
    if (entry.is_regular_file() && IsDatabase(entry.path())) gone.push_back(entry.path());
  for (const auto& p : gone) fs::remove_all(p);
  // By now the targets are gone, which matters because neither copy call is told to overwrite an
  // existing file.
  for (const auto& entry : fs::directory_iterator(copy)) {
    if (entry.path().filename() == "Bin") continue;
    fs::copy(entry.path(), install / entry.path().filename(), fs::copy_options::recursive);
  }
  for (const auto& entry : fs::directory_iterator(copy / "Bin"))
    fs::copy_file(entry.path(), install / "Bin" / entry.path().filename());
}

}  // namespace

// Creates the folder but not the file, so a caller can write to the returned path at once.
std::string Scratch(const std::string& name) {
  const fs::path folder = CaseScratch();
  fs::create_directories(folder);
  return (folder / name).string();
}

std::string StandInFile(const std::string& name) { return (RunScratch() / name).string(); }

nemsim::ZepFile TextZepFile(std::string name, std::vector<std::string> lines, std::string password) {
  nemsim::ZepFile f{std::move(name), std::move(password), 130, "20040827", {}, 0, 0, {}};
  for (auto& l : lines) {
    // Pads with zero bytes to a multiple of three: a line of 4 characters becomes 6 bytes, one of
    // 6 stays 6, and an empty line gives an empty record.
    l.resize((l.size() + 2) / 3 * 3, '\0');
    f.records.emplace_back(l.begin(), l.end());
  }
  return f;
}

// Drawn once per process, so every caller gets the same address.
const std::string& NodeAddress() {
  static const std::string address = nemsim::uniqueLoopbackAddress();
  return address;
}

const std::string& Install() {
  static const std::string install = [] {
    std::string made = testsupport::SetupDemoInstall((RunScratch() / "install").string(), NodeAddress());
    // The copy is taken before the path is handed to anyone, so no case can have changed the
    // install yet.
    KeepPristineCopy(made);
    return made;
  }();
  return install;
}

// The install path already ends in "/", hence no separator here.
std::string ConfigDatabase() { return Install() + "Bin/MalvorDB.mdb"; }

// Scans the whole table without stopping at a match: the last matching row would win, and 0 means
// there is none.
std::int32_t FileTransferEmulator() {
  auto table = configdb::OpenTable(ConfigDatabase(), configdb::kConfigurationTable, true);
  std::int32_t id = 0;
  for (table.recordset.MoveFirst(); !table.recordset.Eof(); table.recordset.MoveNext())
    if (values::toText(table.recordset.Fields("Device_Title").Value()) == "File Transfer 1")
      id = values::toLong(table.recordset.Fields("EmulatorID").Value());
  table.Close();
  return id;
}

std::string ConfiguredTitle(std::int32_t emulatorId) {
  auto table = configdb::OpenTable(ConfigDatabase(), configdb::kConfigurationTable, true);
  table.recordset.Index("PrimaryKey");
  // Seek looks the id up in the index chosen just before; an id without a row gives an empty
  // title.
  table.recordset.Seek("=", emulatorId);
  std::string title = table.recordset.NoMatch() ? std::string() : values::toText(table.recordset.Fields("ConfiguredWindowTitle").Value());
  table.Close();
  return title;
}

// ---- recording stand-ins ----------------------------------------------------------

values::Variant RecordingObject::Call(std::string_view member, std::vector<values::Variant> args) {
  std::string call = std::string(member) + "(";
  for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + values::toText(args[i]);
  // Logged before any failure is thrown, so calls that fail appear in the list too. Member "Open"
  // with arguments "a" and 2 is kept as "Open(a,2)".
  calls.push_back(call + ")");
  // Takes precedence over the per-member failures; neither kind of failure uses up a queued
  // result.
  if (failEverything) throw values::RuntimeError(failEverything);
  if (auto f = failures.find(std::string(member)); f != failures.end()) throw values::RuntimeError(f->second);
  auto& queue = results[std::string(member)];
  if (queue.empty()) return {};
  values::Variant v = std::move(queue.front());
  queue.pop_front();
  return v;
}

// The bracket is part of the prefix, so asking for "Open" does not match a call of "OpenFile".
bool RecordingObject::called(const std::string& member) const {
  for (const auto& c : calls)
    if (c.rfind(member + "(", 0) == 0) return true;
  return false;
}

ObjectFactory RecordingObjects::factory() {
  // The factory holds a pointer to this RecordingObjects, which must therefore outlive every use
  // of it.
  return [this](std::string_view progId) -> std::shared_ptr<AutomationObject> {
    // A refused ProgID throws before anything is made, so it leaves no entry in `created`.
    if (auto r = refused.find(std::string(progId)); r != refused.end()) throw values::RuntimeError(r->second);
    auto object = std::make_shared<RecordingObject>(std::string(progId), ::getpid());
    // Runs before the object is listed, so last() called from inside `prepare` still gives the
    // previous object.
    if (prepare) prepare(*object);
    created.push_back(object);
    return object;
  };
}

bool RecordingExplorer::saw(const std::string& call) const {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// ---- the client -----------------------------------------------------------------

Client::Client(ObjectFactory objects, bool runTimer, bool withExplorer)
    : state({.clock = &clock.clock(),
             .createObject = std::move(objects),
             .createMainWindow = [](ClientState& s) -> std::unique_ptr<ClassicView> {
               return std::make_unique<frmFileTransfer>(s);
             },
             .runTimer = runTimer,
             .createExplorer = withExplorer ? std::function<std::unique_ptr<ExplorerView>(ClientState&)>(
                                                  [](ClientState& s) -> std::unique_ptr<ExplorerView> {
                                                    return std::make_unique<frmAdvanced>(s);
                                                  })
                                            : nullptr}) {
  state.InstallPath = Install();
}

Client::~Client() {
  // The destructor body runs before `state` is destroyed, so a loaded window still exists here;
  // with none loaded there is nothing to hide.
  if (auto* w = state.loadedMainWindow()) dynamic_cast<frmFileTransfer*>(w)->hide();
}

frmFileTransfer& Client::window() { return dynamic_cast<frmFileTransfer&>(state.frmFileTransfer()); }

std::string Client::text(const char* control) { return window().Text(control); }

// The steps build on each other: the page is chosen, the window shown and made active, and only
// then is focus asked for, since a widget in an inactive window does not get it. The first step
// that fails supplies the returned text.
std::string GoInto(QWidget& window, QWidget* control) {
  if (auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("FTTab")))
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->isAncestorOf(control)) tabs->setCurrentIndex(i);
  window.show();
  window.activateWindow();
  if (std::string active = testsupport::pumpUntilActive(window); !active.empty()) return active;
  // Qt reports a control as visible only if its ancestors are too, so this also catches a control
  // on a page that is not current.
  if (!control->isVisible()) return "the control " + control->objectName().toStdString() + " is not shown";
  control->setFocus(Qt::MouseFocusReason);
  if (!control->hasFocus()) return "the control " + control->objectName().toStdString() + " took no focus";
  return {};
}

std::string Client::messages() { return Named<QPlainTextEdit>(&window(), "TransMsg")->toPlainText().toStdString(); }

void PemblowTest::SetUp() {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  ui::setAppTitle(std::string(kProgramName));
  // The first case makes the install; each later one finds it as made.
  static bool made = false;
  // Skipped for the first case, whose install is fresh from the setup script.
  if (made) RestoreInstall(Install());
  Install();
  made = true;
  // A user hive of the case's own, empty: no settings a window of an earlier
  // case saved.
  if (const char* home = std::getenv("XDG_CONFIG_HOME")) hive_.runsConfigHome = home;
  const fs::path config = CaseScratch() / "config";
  fs::remove_all(config);
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // Set once the variable has been replaced, so a set-up that ends early leaves the environment
  // alone.
  hive_.changed = true;
}

// As a base-class member this goes after the members of a derived fixture. A variable that was not
// set before is unset again, not left empty.
PemblowTest::UserHive::~UserHive() {
  if (!changed) return;
  if (runsConfigHome) ::setenv("XDG_CONFIG_HOME", runsConfigHome->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

std::vector<std::string> PemblowTest::boxTitles() const {
  std::vector<std::string> titles;
  for (const auto& b : ui.messageBoxes()) titles.push_back(b.title);
  return titles;
}

// ---- the explorer as the first view ------------------------------------------------

void ExplorerTest::SetUp() {
  // Must come first: it switches to the case's own user hive, into which the view setting below is
  // written.
  PemblowTest::SetUp();
  // Otherwise Qt may quit the application when a case closes its last window, while later cases
  // still need it.
  QApplication::setQuitOnLastWindowClosed(false);
  settings::writeUserSetting(kProgramName, "DefaultView", "View", "True");
}

frmAdvanced& ExplorerTest::start(ObjectFactory factory, bool runTimer) {
  client = std::make_unique<Client>(std::move(factory), runTimer, true);
  // The start argument joins the emulator id and a name: id 3 would give "3:FILE TRANSFER".
  client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return explorer() && explorer()->isVisible(); }));
  return *explorer();
}

// Null both before `start` and while the client has no explorer, which lets `start` poll it.
frmAdvanced* ExplorerTest::explorer() const {
  return client ? dynamic_cast<frmAdvanced*>(client->state.Explorer()) : nullptr;
}

QAction* ExplorerTest::item(const char* name) {
  for (auto* a : e().findChildren<QAction*>(QLatin1String(name))) return a;
  ADD_FAILURE() << "no menu item " << name;
  return nullptr;
}

// Tabs count from 1 here and from 0 in Qt, so tab 1 is index 0.
void ExplorerTest::tab(int number) { Named<QTabBar>(&e(), "ViewSelect")->setCurrentIndex(number - 1); }

void ExplorerTest::go(const std::string& folder) { Named<ui::DirListBox>(&e(), "Dir1")->SetPath(folder); }

std::string ExplorerTest::folderOf(const std::string& name) {
  const std::string f = Scratch(name);
  fs::remove_all(f);
  fs::create_directories(f);
  // canonical resolves symbolic links and needs an existing path, so the folder is created first.
  return fs::canonical(f).string();
}

// The answerer keeps a pointer to `node`, so the node must outlive the returned ports.
std::unique_ptr<nemsim::DevicePorts> ServeNode(nemsim::FileTransferNode& node, std::string& error) {
  auto ports = std::make_unique<nemsim::DevicePorts>(NodeAddress(), "DEMO-NEM");
  ports->setPacketAnswerer(nemsim::kFileTransferPort,
                           [n = &node](const std::vector<std::uint8_t>& p) { return n->answer(p); });
  if (!ports->start({nemsim::kFileTransferPort}, &error)) return nullptr;
  return ports;
}

// Blanks around both parts are trimmed, so "ABC   " with password "PW" gives "ABC.PW". An unknown
// volume gives the same empty list as one without files.
std::vector<std::string> FileNamesOn(const nemsim::FileTransferNode& node, const std::string& volume) {
  for (const auto& v : node.volumes())
    if (v.id == volume) {
      std::vector<std::string> names;
      for (const auto& f : v.files) names.push_back(values::trimBlanks(f.name) + "." + values::trimBlanks(f.password));
      return names;
    }
  return {};
}

std::string MemoryImageWords(const std::string& image) {
  auto words = testsupport::runProgram("xxd", {"-p", "-s", "48", image});
  EXPECT_EQ(words.exitCode, 0) << words.err;
  // xxd breaks its plain output into lines; removing the breaks makes it comparable with
  // DeviceWords.
  std::erase(words.out, '\n');
  return words.out;
}

std::string DeviceWords(const nemsim::MemoryDevice& device, std::uint32_t from, std::uint32_t to) {
  std::string words;
  char hex[8];
  for (std::uint32_t a = from; a < to; ++a) {
    // Each word takes six hex digits with leading zeros, so 0x12ab is written "0012ab".
    std::snprintf(hex, sizeof hex, "%06x", device.word(a));
    words += hex;
  }
  return words;
}

}  // namespace vor::pemblow::test

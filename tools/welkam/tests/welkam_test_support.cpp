#include "tools/welkam/tests/welkam_test_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "testing/support/app_support.h"
#include "testing/support/case_name.h"
#include "testing/support/run_program.h"

namespace vor::welkam::test {

namespace st = vor::settings;

const std::vector<std::string> kBinFiles = {
    "ZepServer",     "ZepCP",          "ZepDSCom.dll",       "ZepDSUtil.dll", "ZepDSIo.dll",
    "Nisselkit.dll", "Ostrankit.dll", "KestraGatewick.dll", "Pinwick.dll",   "Nissel",
    "readme.txt "};

fs::path Scratch(const std::string& name) { return fs::path(std::getenv("VOR_TEST_SCRATCH")) / name; }

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

int CountContaining(const std::string& text, const std::string& part) {
  int n = 0;
  for (const auto& line : Lines(text)) n += line.find(part) != std::string::npos;
  return n;
}

std::vector<std::string> DiskServerKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i <= 10; ++i) keys.push_back("SOFTWARE\\BRAKMOOR\\DiskServer\\PD" + std::to_string(i));
  keys.push_back("SOFTWARE\\BRAKMOOR\\DiskServer");
  keys.push_back("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zep Disk Server");
  return keys;
}

namespace {

std::string testsFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

void copyProgram(const std::string& fake, const fs::path& to) {
  if (fs::exists(to)) return;  // a copy that may be running already
  fs::create_directories(to.parent_path());
  fs::copy_file(fs::path(testsFolder()) / fake, to, fs::copy_options::overwrite_existing);
}

void run(const fs::path& program, const std::vector<std::string>& args) {
  const auto r = testsupport::runProgram(program.string(), args);
  ASSERT_EQ(r.exitCode, 0) << program << ": " << r.err;
}

// A python3 on PATH that has dbusmock (a Python of its own may come first).
std::string dbusmockPython() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const QString candidate = QString::fromStdString(dir + "/python3");
    if (!QFileInfo(candidate).isExecutable()) continue;
    QProcess probe;
    probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
      return candidate.toStdString();
  }
  return {};
}

}  // namespace

namespace {

// The private bus this process and its children take for the system bus.
// The product's system bus connection is made once per process and kept,
// so the bus is started before any case may reach for it and lives as long
// as the process; each case's logind stand-in comes and goes on it.
QProcess* g_systemBus = nullptr;

void endSystemBus() {
  if (!g_systemBus) return;
  const auto pid = static_cast<pid_t>(g_systemBus->processId());
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

QByteArray systemBusAddress() {
  static const QByteArray address = [] {
    g_systemBus = new QProcess;  // ended by its pid at exit, never destroyed
    g_systemBus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address=1")});
    if (!g_systemBus->waitForStarted(10000) || !g_systemBus->waitForReadyRead(10000)) return QByteArray();
    std::atexit(endSystemBus);
    return g_systemBus->readLine().trimmed();
  }();
  return address;
}

}  // namespace

LogindMock::LogindMock() : log_(Scratch("logind.log")) {
  const QByteArray address = systemBusAddress();
  if (address.isEmpty()) {
    ADD_FAILURE() << "no private bus for logind";
    return;
  }
  const std::string python = dbusmockPython();
  if (python.empty()) {
    ADD_FAILURE() << "no python3 with dbusmock on PATH (./vor deps installs python3-dbusmock)";
    return;
  }
  mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  mock_.start(QString::fromStdString(python),
              {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("logind"),
               QStringLiteral("-l"), QString::fromStdString(log_.string())});
  auto probe = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("welkam-logind-probe"));
  bool up = false;
  for (int i = 0; i < 2000 && !up; ++i) {
    up = probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("welkam-logind-probe"));
  if (!up) ADD_FAILURE() << "logind stand-in did not come up";
}

LogindMock::~LogindMock() {
  for (QProcess* p : {&mock_}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(5000)) {
      p->kill();
      p->waitForFinished();
    }
  }
}

int LogindMock::rebootCalls() const { return CountContaining(ReadFile(log_), " Reboot "); }

void CaseFolder::enter() {
  // A scratch folder and machine hive of the case's own, also for the fake
  // programs it starts: cases run one after the other in one process never
  // find another's files, keys, classes or records.
  static const std::string outerScratch = std::getenv("VOR_TEST_SCRATCH");
  static const std::string outerRegistry = std::getenv("VOR_REGISTRY") ? std::getenv("VOR_REGISTRY") : "";
  outerScratch_ = outerScratch;
  outerRegistry_ = outerRegistry;
  const std::string caseName = vor::testsupport::caseName("case");
  const fs::path own = fs::path(outerScratch) / "cases" / caseName;
  fs::create_directories(own);
  ::setenv("VOR_TEST_SCRATCH", own.c_str(), 1);
  ::setenv("VOR_REGISTRY", (own / "registry").c_str(), 1);
  // The home folder moves along: the uninstaller refuses to touch it.
  static const std::string outerHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  outerHome_ = outerHome;
  fs::create_directories(own / "home");
  ::setenv("HOME", (own / "home").c_str(), 1);
  // So does the user hive, where the uninstaller keeps its phase.
  static const std::string outerConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  outerConfig_ = outerConfig;
  fs::create_directories(own / "config");
  ::setenv("XDG_CONFIG_HOME", (own / "config").c_str(), 1);
}

void CaseFolder::leave() {
  if (outerConfig_.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", outerConfig_.c_str(), 1);
  ::setenv("HOME", outerHome_.c_str(), 1);
  ::setenv("VOR_TEST_SCRATCH", outerScratch_.c_str(), 1);
  if (outerRegistry_.empty())
    ::unsetenv("VOR_REGISTRY");
  else
    ::setenv("VOR_REGISTRY", outerRegistry_.c_str(), 1);
}

void WelkamTest::SetUp() {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBusAddress());
  caseFolder_.enter();
  ::setenv("XDG_CONFIG_DIRS", Scratch("xdg-config").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", Scratch("xdg-data").c_str(), 1);
  fs::create_directories(Scratch("xdg-config"));
  fs::create_directories(Scratch("xdg-data"));
  ASSERT_EQ(st::setString(st::HKLM, paths::kDriveMapKey, "D", drive().string(), st::CreateKey::Yes), st::kSuccess);

  // The suite: its install, the file viewer's class and the in-process
  // libraries registered as setup registers them.
  const fs::path suite = Scratch("install");
  ASSERT_EQ(st::setString(st::HKLM, "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", "PATH", suite.string() + "/",
                          st::CreateKey::Yes),
            st::kSuccess);
  copyProgram("fake_nissel", suite / "Bin/Nissel");
  run(suite / "Bin/Nissel", {"-RegServer"});
  run(testsupport::installedProgram("vorregsvr"), {"Nisselkit", "Ostrankit", "Gatewick", "Pinwick"});

  // The disk server: its programs and libraries, with copies of the
  // suite's, its data, its keys, its classes.
  for (const auto& name : kBinFiles) {
    if (name == "ZepServer" || name == "ZepCP")
      copyProgram("fake_disk_server", bin() / name);
    else if (name == "Nissel")
      copyProgram("fake_nissel", bin() / name);
    else
      std::ofstream(bin() / name) << "library";
  }
  run(bin() / "ZepServer", {"/RegServer"});
  run(bin() / "ZepCP", {"/RegServer"});
  fs::create_directories(online());
  for (const char* name : {"disk1.zvd", "disk2.zvd", "disk3.zvd", ".keep"}) std::ofstream(online() / name) << name;
  const std::string key = "SOFTWARE\\BRAKMOOR\\DiskServer";
  ASSERT_EQ(st::setString(st::HKLM, key, "DSInstallPath", "D:\\Program Files\\Tarrow\\Kestra Disk Server",
                          st::CreateKey::Yes),
            st::kSuccess);
  ASSERT_EQ(st::setString(st::HKLM, key, "FilePath", "D:\\DSOnline"), st::kSuccess);
  for (const auto& k : DiskServerKeys()) ASSERT_EQ(st::createKey(st::HKLM, k), st::kSuccess);
}

std::unique_ptr<frmMainUnInstall> WelkamTest::Open(const std::string& commandLine) {
  WindowSetup setup;
  setup.commandLine = commandLine;
  setup.removal.programPath = testsupport::installedProgram("Welkam");
  setup.removal.registrationTool = testsupport::installedProgram("vorregsvr");
  // The removal waits for each program it runs on the clock, which moves on
  // while the test's thread waits there; on a busy machine a program's start
  // alone can take longer than the product's bound of simulated time. No case
  // is about that bound: each gets an hour, so a program's verdict is its own.
  setup.removal.unregisterWait = std::chrono::hours(1);
  setup.endProgram = [this] { ++ends; };
  return std::make_unique<frmMainUnInstall>(std::move(setup));
}

void WelkamTest::Show(frmMainUnInstall& w) {
  w.show();
  testsupport::pumpUntil([&] { return w.isVisible(); });
  QCoreApplication::processEvents();
}

std::string WelkamTest::DiskServerLog() const { return ReadFile(Scratch("disk_server.log")); }

namespace {

// Ends the stand-in programs a case's bus calls started (they record
// "p<pid> started" in their log) and waits until they are gone, so the next
// case's calls reach copies of its own, reading its own scratch folder.
void endStandIns(const fs::path& log) {
  std::vector<pid_t> pids;
  for (const auto& line : Lines(ReadFile(log))) {
    if (line.size() < 2 || line[0] != 'p' || line.find(" started") == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(line.c_str() + 1));
    if (pid <= 0) continue;
    // Only a program of this case's folders (a pid may have been reused).
    const std::string cmdline = ReadFile(fs::path("/proc") / std::to_string(pid) / "cmdline");
    if (cmdline.rfind(Scratch("").string(), 0) != 0) continue;
    ::kill(pid, SIGTERM);
    pids.push_back(pid);
  }
  auto gone = [](pid_t pid) {
    const std::string stat = ReadFile(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
  };
  for (const pid_t pid : pids) {
    for (int i = 0; i < 1000 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!gone(pid)) ::kill(pid, SIGKILL);
  }
}

}  // namespace

void WelkamTest::TearDown() {
  endStandIns(Scratch("disk_server.log"));
  endStandIns(Scratch("nissel.log"));
  caseFolder_.leave();
}

}  // namespace vor::welkam::test

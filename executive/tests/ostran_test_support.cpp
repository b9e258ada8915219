#include "executive/tests/ostran_test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "configurator/common/install_databases.h"
#include "executive_services/common/ring_log.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/bus.h"
#include "platform/bus/wire.h"
#include "platform/settings/settings.h"
#include "platform/values/codepage.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"

namespace vor::ostran::testing {

namespace fs = std::filesystem;

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : fs::temp_directory_path().string();
}

std::string testProgram(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string Install::ring() const { return ringlog::ringFilePath(folder); }

namespace {

// Each case runs in a world of its own, as it does alone under the test
// runner: a scratch folder of its own (where the stand-ins write too), its
// own machine hive, user settings and runtime folder, and no server left on the bus by an
// earlier case. The runner's folders are below the first case's.
class CaseWorld : public ::testing::EmptyTestEventListener {
 public:
  CaseWorld() {
    for (const char* name : {"VOR_TEST_SCRATCH", "VOR_REGISTRY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised cases
    const char* root = std::getenv("VOR_TEST_SCRATCH");
    folder_ = fs::path(root ? root : fs::temp_directory_path().string()) / "cases" / name;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(folder_ / "config");
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("VOR_TEST_SCRATCH", folder_.c_str(), 1);
    ::setenv("VOR_REGISTRY", (folder_ / "registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    // The programs a case starts take their single-instance guards here: an
    // executive an earlier case ran in this process keeps its guard for the
    // life of the process.
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    endServers();
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    if (info.result() && info.result()->Passed()) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
  }

 private:
  // Ends every server of this suite still on the session bus that is not
  // this process: the case started them and they would go on writing its
  // install's ring log and answering the next case's calls.
  static void endServers() {
    if (!QCoreApplication::instance() || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    if (!daemon) return;
    const QStringList names = daemon->registeredServiceNames().value();
    std::vector<pid_t> servers;
    for (const QString& name : names) {
      if (!name.startsWith(bus::wire::kNamePrefix)) continue;
      const pid_t pid = static_cast<pid_t>(daemon->servicePid(name).value());
      if (pid > 0 && pid != ::getpid() && std::find(servers.begin(), servers.end(), pid) == servers.end())
        servers.push_back(pid);
    }
    for (pid_t pid : servers) ::kill(pid, SIGTERM);
    for (pid_t pid : servers) {
      if (!testsupport::pumpUntil([&] { return !testsupport::processRunning(pid); })) ::kill(pid, SIGKILL);
    }
  }

  fs::path folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

[[maybe_unused]] const bool caseWorldListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWorld);
  return true;
}();

void setMachineValue(std::string_view key, std::string_view value, std::string_view data) {
  settings::Key k;
  ASSERT_EQ(settings::Key::create(settings::HKLM, key, settings::KEY_ALL_ACCESS, k), settings::kSuccess) << key;
  ASSERT_EQ(k.setString(value, data), settings::kSuccess) << key;
}

void run(const std::string& program, const std::vector<std::string>& args) {
  const auto r = vor::testsupport::runProgram(program, args);
  ASSERT_EQ(r.exitCode, 0) << program << ": " << r.out << r.err;
}

}  // namespace

Install makeInstall() {
  Install install{scratch() + "/install/"};
  fs::create_directories(install.folder + "Bin");
  fs::create_directories(install.folder + "MessageLogFile");
  configdb::CreateInstallDatabases(install.folder, std::chrono::system_clock::now());
  configdb::AddDemoConfiguration(install.folder, "127.0.77.1", "WS1");
  if (!fs::exists(install.ring())) {
    EXPECT_TRUE(ringlog::create(install.ring()));
  }
  setMachineValue("SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH", "PATH", install.folder);
  setMachineValue("SOFTWARE\\BRAKMOOR\\Vor\\DEFAULTDB", "DEFAULT", "TRUE");
  setMachineValue("SOFTWARE\\BRAKMOOR\\Kestra\\Release Numbers\\Ostran", "Ostran", "1.0.0");
  gatewick::registerServer();
  run(vor::testsupport::installedProgram("Mossel"), {"-RegServer"});
  return install;
}

Install setupInstall() {
  return Install{vor::testsupport::SetupDemoInstall(scratch() + "/setup", "127.0.77.1")};
}

void registerFake(const std::string& name) { run(testProgram(name), {"-RegServer"}); }

std::string readScratchFile(const std::string& name) {
  std::ifstream in(scratch() + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeScratchFile(const std::string& name, const std::string& text) {
  std::ofstream(scratch() + "/" + name, std::ios::binary) << text;
}

std::vector<std::string> ringRecords(const Install& install) {
  std::vector<std::string> out;
  ringlog::forEachRecord(install.ring(), [&](std::string_view r) { out.push_back(values::fromWindows1252(r)); });
  return out;
}

bool isExecutiveRecord(const std::string& record, const std::string& message,
                       std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
  for (auto t = std::chrono::floor<std::chrono::seconds>(from); t <= to; t += std::chrono::seconds(1))
    if (record == ringlog::messageLogRecord(message, ringlog::kTypeExecutive, ringlog::messageLogStamp(t))) return true;
  return false;
}

}  // namespace vor::ostran::testing

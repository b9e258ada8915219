#include "executive/tests/ostran_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "configurator/common/install_databases.h"
#include "executive_services/common/ring_log.h"
#include "outside/gatewick/gatewick.h"
#include "platform/settings/settings.h"
#include "platform/vbrt/codepage.h"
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
  if (!fs::exists(install.ring())) EXPECT_TRUE(ringlog::create(install.ring()));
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
  ringlog::forEachRecord(install.ring(), [&](std::string_view r) { out.push_back(vbrt::fromWindows1252(r)); });
  return out;
}

bool isExecutiveRecord(const std::string& record, const std::string& message,
                       std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
  for (auto t = std::chrono::floor<std::chrono::seconds>(from); t <= to; t += std::chrono::seconds(1))
    if (record == ringlog::messageLogRecord(message, ringlog::kTypeExecutive, ringlog::messageLogStamp(t))) return true;
  return false;
}

}  // namespace vor::ostran::testing

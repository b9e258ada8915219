// What the tests of the file transfer server against a simulated node on
// loopback share: a scratch install whose demo configuration points at the
// node, the node's file transfer, and the server as the program driven by
// ftctl. Each test runs on a bus of its own.
#pragma once

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "platform/bus/bus.h"
#include "platform/settings/settings.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/case_name.h"

namespace vor::hoxley::programtests {

namespace fs = std::filesystem;
using nemsim::TransferFault;
using nemsim::ZepFile;
using nemsim::ZepVolume;
using Bytes = std::vector<std::uint8_t>;

// The demo configuration's FILE TRANSFER row.
inline constexpr std::int32_t kTransferEmulator = 11;
inline constexpr int kPort = nemsim::kFileTransferPort;
inline constexpr const char* kVolume = "D00001";

inline fs::path scratch() { return fs::path(std::getenv("VOR_TEST_SCRATCH")); }

// A folder of the running case's own below the scratch folder, made empty:
// cases run one after the other in one process never find another's
// install, received files or databases.
inline fs::path caseFolder() {
  const std::string name = vor::testsupport::caseName("case");
  const fs::path folder = scratch() / "cases" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline ZepFile zepFile(std::string name, std::uint32_t type, std::vector<std::string> records) {
  ZepFile f{std::move(name), "PW", type, "20040827", {}, 0, 0, {}};
  for (auto& r : records) {
    r.resize((r.size() + 2) / 3 * 3, '\0');
    f.records.push_back(bytesOf(r));
  }
  return f;
}

inline void setRegistry(std::string_view key, std::string_view value, const std::string& data) {
  settings::Key k;
  ASSERT_EQ(settings::Key::create(settings::HKLM, key, settings::KEY_ALL_ACCESS, k), settings::kSuccess);
  ASSERT_EQ(k.setString(value, data), settings::kSuccess);
}

inline std::vector<std::string> hoxleyServersOnTheBus() {
  std::vector<std::string> out;
  for (const QString& name : bus::Bus::session().connection().interface()->registeredServiceNames().value())
    if (name.startsWith(QLatin1String("com.brakmoor.vor.Hoxley"))) out.push_back(name.toStdString());
  return out;
}

// A scratch install whose demo configuration points at `address`, a
// simulated node there, and the folder "in" for received files.
class HoxleyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ensureApp();
    address = nemsim::uniqueLoopbackAddress();
    caseDir = caseFolder();
    install = caseDir / "install";
    fs::create_directories(install);
    configdb::CreateInstallDatabases(install, std::chrono::system_clock::now());
    configdb::AddDemoConfiguration(install, address, "WS-TEST");
    setRegistry(install::kInstallPathKey, install::kInstallPathValue, install.string() + "/");
    setRegistry(install::kDefaultDbKey, install::kDefaultDbValue, "TRUE");
    in = caseDir / "in";
    fs::create_directories(in);
  }
  void TearDown() override {
    if (ports) ports->stop();
  }

  void serveNode(std::vector<ZepFile> files, std::vector<nemsim::HelloRefusal> refusals = {},
                 std::string nemid = "DEMO-NEM") {
    serve(std::make_unique<nemsim::FileTransferNode>(std::vector<ZepVolume>{{kVolume, std::move(files), {}}}),
          std::move(refusals), std::move(nemid));
  }
  void serve(std::unique_ptr<nemsim::FileTransferNode> fileTransfer, std::vector<nemsim::HelloRefusal> refusals = {},
             std::string nemid = "DEMO-NEM") {
    node = std::move(fileTransfer);
    ports = std::make_unique<nemsim::DevicePorts>(address, nemid);
    ports->setHelloRefusals(kPort, std::move(refusals));
    ports->setPacketAnswerer(kPort, [n = node.get()](const std::vector<std::uint8_t>& p) { return n->answer(p); });
    std::string error;
    ASSERT_TRUE(ports->start({kPort}, &error)) << error;
  }

  std::string address;
  fs::path caseDir, install, in;
  std::unique_ptr<nemsim::FileTransferNode> node;
  std::unique_ptr<nemsim::DevicePorts> ports;
};

class HoxleyProgram : public HoxleyTest {
 protected:
  void SetUp() override {
    HoxleyTest::SetUp();
    const auto reg = testsupport::runProgram(testsupport::installedProgram("Hoxley"), {"-RegServer"});
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
  }
  // ftctl with the transfer emulation and a minute's limit, then `members`.
  testsupport::ProgramRun ftctl(const std::vector<std::string>& members) const {
    std::vector<std::string> args = {"--timeout", "60", std::to_string(kTransferEmulator)};
    args.insert(args.end(), members.begin(), members.end());
    return testsupport::runProgram(testsupport::installedProgram("ftctl"), args);
  }
  // The members of a receive of NAME.PW into the folder "in".
  std::vector<std::string> receiveMembers(const std::string& name) const {
    return {"SetTransferType=,1", "SetVolume=D00001", "SetFileName=" + name, "SetPassword=PW",
            "SetNTPath=" + in.string() + "/", "SetNTFile=" + name};
  }
  std::vector<std::string> ftctlArgs(const std::string& name) const {
    std::vector<std::string> args = {"--timeout", "60", std::to_string(kTransferEmulator)};
    for (auto& m : receiveMembers(name)) args.push_back(std::move(m));
    return args;
  }
  // Starts ftctl on a receive of `name`, in the background.
  void startFtctl(QProcess& ftctl, const std::string& name) const {
    QStringList a;
    for (const auto& s : ftctlArgs(name)) a << QString::fromStdString(s);
    ftctl.start(QString::fromStdString(vor::testsupport::installedProgram("ftctl")), a);
  }
};

}  // namespace vor::hoxley::programtests

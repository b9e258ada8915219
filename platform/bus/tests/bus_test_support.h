// Shared pieces of the bus tests: the application object, waiting with the
// event loop running, the test servers under their three names, and a
// server inside the test process on a connection of its own.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/bus/bus.h"
#include "platform/bus/object.h"
#include "platform/bus/server.h"
#include "testing/support/app_support.h"

namespace vor::bus::testing {

using vor::testsupport::pumpUntil;
inline void ensureApp() { vor::testsupport::ensureApp(); }

// The test servers as bus_test_multi, bus_test_single and bus_test_window in
// $VOR_TEST_SCRATCH/bin, registered through their "-RegServer" switch.
std::string testServerDir();
std::string testServerPath(const char* name);  // "bus_test_multi"
void registerTestServers();
// Runs a test server program with arguments; its exit code.
int runTestServer(const char* name, const QStringList& args);
// Lines of $VOR_TEST_SCRATCH/started.log naming this server.
int startsOf(const char* name);

using vor::testsupport::processRunning;

// A Thing server in this process, on its own connection; the test process
// is the client on the session connection.
class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Object create();

  std::unique_ptr<Bus> serverBus;
  std::unique_ptr<Server> server;
};

// The test servers registered; the test process is their client.
class BusActivationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  static std::int32_t pidOf(const Object& o);
  static bool nameOwned(const QString& name);
};

}  // namespace vor::bus::testing

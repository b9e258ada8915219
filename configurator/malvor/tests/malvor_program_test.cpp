// The built configurator as a program.
#include <gmock/gmock.h>

#include "configurator/malvor/tests/malvor_test_support.h"
#include "platform/launch/instance_guard.h"
#include "testing/support/run_program.h"

namespace vor::malvor {
namespace {

using namespace test;

TEST(MalvorProgram, SecondCopyExitsAfterSayingSo) {
  const std::string install = Install();
  // This test process holds the guard a running configurator of this user holds.
  ASSERT_FALSE(launch::anotherCopyRuns("Malvor"));
  const auto run = testsupport::runProgram(install + "Bin/Malvor", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.err, ::testing::HasSubstr("Configuration Message: Malvor Already Running"));
}

}  // namespace
}  // namespace vor::malvor

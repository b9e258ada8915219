/*
 * Builds the surroundings of a viewer test and the sample documents with their expected listings.
 * Set-up gives the case its own install folder, settings folder, manual clock and scripted message
 * boxes before it creates the viewer process, and tear-down takes them away in reverse. The
 * helpers in between advance the clock, pump events and write documents.
 */
#include "viewer/nissel/tests/nissel_support.h"

#include <algorithm>
#include <filesystem>

#include <QCoreApplication>

#include "platform/bus/server.h"
#include "platform/settings/settings.h"
#include "testing/support/app_support.h"
#include "viewer/nissel/text_view.h"
#include "viewer/tests/test_support.h"

namespace vor::nissel::testing {

namespace fs = std::filesystem;
using namespace viewertest;

std::string makeInstall() {
  // A folder of the running case's own, so that no case finds the files
  // another left.
  std::string install = scratch() + "/install/";
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterized test names contain slashes, which would otherwise nest folders.
    for (char& c : name)
      if (c == '/') c = '_';
    install = scratch() + "/cases/" + name + "/install/";
    fs::remove_all(install);
  }
  for (const char* sub : {"Bin", "FERRULEData"}) fs::create_directories(install + sub);
  setInstallPath(install);
  return install;
}

void setInstallPath(const std::string& path) {
  constexpr std::string_view key = "SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH";
  if (path.empty()) {
    // A key that cannot be opened is passed over quietly, so removing the path twice does no harm.
    settings::Key root;
    if (settings::Key::open(settings::HKLM, "SOFTWARE\\BRAKMOOR\\Vor", settings::KEY_ALL_ACCESS, root) == 0)
      root.deleteSubKey("INSTALLPATH");
    return;
  }
  settings::Key k;
  // A failed ASSERT leaves only this function; makeInstall still returns its path.
  ASSERT_EQ(settings::Key::create(settings::HKLM, key, settings::KEY_ALL_ACCESS, k), 0);
  ASSERT_EQ(k.setString("PATH", path), 0);
}

// The address is a C++ octal literal, 0100, matching the 000000100 that opens the listing line.
std::string exampleMem() { return memHeader(0, 0100, 2, 24) + words24({0x000001, 0x414243}); }

// 0x414243 is 20241103 in octal and "ABC" as characters. The 54 blanks fill six unused word
// columns of 9 characters, eight columns in all.
std::string exampleOctalLine() { return "000000100  00000001 20241103 " + std::string(54, ' ') + "...ABC"; }

std::string exampleQfile() {
  return binHeader(513) + binRecord({0, 0, literal(3), 0x414243, 1, 2});
}

// Three words are shown here, so five columns of 9 stay blank, 45 characters.
std::string exampleQfileListing() { return "000000000  20241103 00000001 00000002 " + std::string(45, ' ') + "ABC......"; }

::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(std::min(actual.size(), expected.size())),
                    expected.begin())
          .first -
      actual.begin());
  // Shows up to 20 characters before the difference, 60 in total. The position never exceeds the
  // shorter text's length, so substr stays in range.
  auto around = [at](const std::string& s) { return "\"" + s.substr(at > 20 ? at - 20 : 0, 60) + "\""; };
  return ::testing::AssertionFailure() << actual.size() << " characters where " << expected.size()
                                       << " were expected, first different at " << at << ": " << around(actual)
                                       << " against " << around(expected);
}

void ViewerTest::SetUp() {
  testsupport::ensureApp(testsupport::AppKind::Widgets);
  // A user hive of the case's own: the address list and the other settings
  // an earlier case saved are not this one's.
  if (const char* c = std::getenv("XDG_CONFIG_HOME")) savedConfigHome_ = c;
  // Dropping the trailing slash and then "install" puts the config folder beside the install
  // folder, so makeInstall's clearing does not touch it.
  const fs::path config = fs::path(makeInstall()).parent_path().parent_path() / "config";
  fs::remove_all(config);
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // Installed before the process exists, because a one-shot timer takes whichever clock is current
  // when it is armed.
  clock::Clock::install(&clock);
  ui = std::make_unique<ui::ScriptedUi>();
  install = makeInstall();
  folder = freshFolder("documents");
  process = std::make_unique<ViewerProcess>(GetInstallPath());
}

void ViewerTest::TearDown() {
  // The process goes first, while the message boxes and the clock its timers were started on still
  // exist.
  process.reset();
  ui.reset();
  clock::Clock::install(nullptr);
  if (savedConfigHome_) ::setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

void ViewerTest::tick(std::chrono::milliseconds d) {
  // Ticks may only post their work to this thread, so events are run after the clock has moved.
  clock.advance(d);
  QCoreApplication::processEvents();
}

bool ViewerTest::settle(frmViewer* w) {
  // Becomes null if the window is destroyed while events run; a window that is gone counts as
  // settled.
  QPointer<frmViewer> p(w);
  return testsupport::pumpUntil(
      [&] { return !p || (!p->busy() && !p->timer().armed() && p->view()->model()->fullyIndexed()); });
}

void ViewerTest::call(C_FTConnection& object, std::string_view member, std::vector<bus::Value> args) {
  bus::CallArgs a(args);
  object.invoke(member, a);
}

std::string ViewerTest::document(const std::string& name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  writeFile(path, bytes);
  return path;
}

}  // namespace vor::nissel::testing

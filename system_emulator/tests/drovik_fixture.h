// The world a console window test runs in: a scratch install of the case's
// own whose Bin holds the built Drovik (for its version record), empty
// hives with the release key, the serial driver registered and linked, COM3
// mapped to one end of a socat pty pair whose other end the test holds, a
// test clock that moves only while the test waits (in its event loop or on
// the clock), and boxes answered by a script.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/serial/port_table.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "serial_driver/pinwick/registration.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "serial_driver/tests/driver_test_support.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "system_emulator/drovik/port_settings.h"
#include "system_emulator/drovik/vor_rich_edit.h"
#include "testing/support/app_support.h"
#include "testing/support/loop_clock.h"
#include "testing/support/case_name.h"

namespace vor::drovik::test {

namespace fs = std::filesystem;
namespace ts = vor::serialdriver::testsupport;

// A stamp as the console writes it.
inline const std::string kStampPattern = R"( \d\d/\d\d/\d{4}  \d\d:\d\d:\d\d:(AM|PM) )";

// A folder of the running case's own below the scratch folder, made empty:
// cases run one after the other in one process never find another's files.
inline std::string caseFolder() {
  const std::string name = vor::testsupport::caseName("case");
  const std::string folder = ts::scratch() + "/cases/" + name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Empty machine and user hives, the machine hive where the test runner put
// it: a demo install made by an earlier case points VOR_REGISTRY at its own.
inline void freshHives() {
  static const std::string runnersHive = [] {
    const char* r = std::getenv("VOR_REGISTRY");
    return std::string(r ? r : "");
  }();
  if (runnersHive.empty())
    ::unsetenv("VOR_REGISTRY");
  else
    ::setenv("VOR_REGISTRY", runnersHive.c_str(), 1);
  ::unlink(settings::hivePath(settings::Root::LocalMachine).c_str());
  ::unlink(settings::hivePath(settings::Root::CurrentUser).c_str());
}

struct AppFirst {
  AppFirst() {
    testsupport::ensureApp(testsupport::AppKind::Widgets);
    // Before a subclass's SetUp makes an install with hives of its own.
    freshHives();
  }
};

class ConsoleTest : private AppFirst, public ::testing::Test {
 protected:
  void SetUp() override {
    install = folder + "/install/";
    fs::create_directories(install + "Bin");
    const char* bin = std::getenv("VOR_BIN_DIR");
    ASSERT_TRUE(bin);
    // A link's relative target would be taken from the link's own folder.
    fs::create_symlink(fs::absolute(bin) / "Drovik", install + "Bin/Drovik");
    setString(std::string(kInstallPathKey), std::string(kInstallPathValue), install);
    setString("SOFTWARE\\Brakmoor\\Kestra\\Release Numbers\\Tolvane", "TOLVANE", "2.7");
    pinwick::registerServer();
    pinwick::linkVekComm();
    ASSERT_TRUE(pair.start("com3"));
    ASSERT_EQ(serial::setDevicePath("COM3", pair.a()), settings::kSuccess);
    peer = ts::openPty(pair.b());
    ASSERT_GE(peer, 0);
  }

  void TearDown() override {
    if (dlg) delete dlg.data();
    if (peer >= 0) ::close(peer);
  }

  static void setString(const std::string& key, const std::string& value, const std::string& text) {
    ASSERT_EQ(settings::setString(settings::HKLM, key, value, text, settings::CreateKey::Yes), settings::kSuccess);
  }
  static std::string stored(const std::string& port, std::string_view name) {
    return PeekPortSetting(port, name).value_or("<missing>");
  }

  // Starts the console window as the program does.
  void start(const std::string& commandLine = "COM3") {
    dlg = new CDrovikDlg();
    dlg->quit = [this] { ++quits; };
    dlg->OnInitDialog(commandLine);
    dlg->show();
  }

  std::vector<std::string> viewLines() const {
    std::vector<std::string> lines;
    for (QTextBlock b = dlg->view()->document()->begin(); b.isValid(); b = b.next()) lines.push_back(b.text().toStdString());
    return lines;
  }
  bool hasLine(const std::string& pattern) const {
    const std::regex re(pattern);
    for (const auto& line : viewLines())
      if (std::regex_match(line, re)) return true;
    return false;
  }
  ::testing::AssertionResult waitForLine(const std::string& pattern) {
    if (testsupport::pumpUntil([&] { return hasLine(pattern); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no line " << pattern << " in " << ::testing::PrintToString(viewLines());
  }
  // Lets the console's clock run until the display list is empty.
  bool drained() {
    return testsupport::pumpUntil([&] { return dlg->displayList().empty(); });
  }

  // Pixels of the view in the serial text's colour (yellow).
  int serialColourPixels() const {
    const QImage view = dlg->view()->viewport()->grab().toImage();
    int yellow = 0;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x) {
        const QColor c = view.pixelColor(x, y);
        yellow += c.red() > 200 && c.green() > 200 && c.blue() < 80;
      }
    return yellow;
  }

  // What the far end of COM3 reads, up to `n` bytes within 60 s. The test's
  // loop runs meanwhile, so the clock moves for a sender that paces its
  // bytes on it.
  std::string peerReads(std::size_t n) {
    std::string got;
    testsupport::pumpUntil(
        [&] {
          while (got.size() < n) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return false;
            char buf[512];
            const ssize_t r = ::read(peer, buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0) return true;  // the line is gone: what came is all
            got.append(buf, static_cast<std::size_t>(r));
          }
          return true;
        },
        60);
    return got;
  }

  const std::string folder = caseFolder();
  std::string install;
  ts::PtyPair pair;
  int peer = -1;
  testsupport::LoopClock clock{std::chrono::milliseconds(10)};
  ui::ScriptedUi ui;
  QPointer<CDrovikDlg> dlg;
  int quits = 0;
};

}  // namespace vor::drovik::test

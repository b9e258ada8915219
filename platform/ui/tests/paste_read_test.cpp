// A paste whose source goes while the clipboard is read, on the window
// system's real clipboard: another program owns it and ends when asked for
// its text, or the display goes while the text is waited for. The paste
// ends and nothing crashes: the program goes on (the owner's end) or ends
// with the display's status (the display's loss).
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <thread>

#include "platform/launch/launch.h"
#include "platform/ui/display_loss.h"
#include "platform/ui/text_pane.h"
#include "testing/support/app_support.h"
#include "testing/support/case_name.h"
#include "testing/support/run_program.h"

// The display library's own: the socket of a connection.
extern "C" int XConnectionNumber(Display* display);

namespace fs = std::filesystem;
using namespace vor::ui;

namespace {

// Set in the children: the owner's way to go ("ends": it ends when asked
// for its text; "stalls": it never answers), and the file it notes "asked"
// in when the text is asked for.
constexpr char kOwnerVariable[] = "VOR_PASTE_OWNER";
constexpr char kAskedVariable[] = "VOR_PASTE_ASKED";
// Set in the reading child: "owner" or "display", what goes mid-read.
constexpr char kReaderVariable[] = "VOR_PASTE_READER";

// Offers text and hands it over in the owner's chosen way.
class GoingOwnerData : public QMimeData {
 public:
  explicit GoingOwnerData(bool ends) : ends_(ends) {}
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (type != QLatin1String("text/plain")) return {};
    std::ofstream(std::getenv(kAskedVariable)) << "asked\n";
    // Never answers: the reader ends it, or it ends itself after a while
    // (a reader that died first leaves it nobody to end it).
    if (!ends_) std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(0);
  }

 private:
  bool ends_;
};

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

fs::path caseFolder() {
  const char* scratch = std::getenv("VOR_TEST_SCRATCH");
  const fs::path folder = fs::path(scratch ? scratch : fs::temp_directory_path().string()) / "cases" / vor::testsupport::caseName();
  fs::create_directories(folder);
  return folder;
}

// Starts the owner, which takes the clipboard, and waits until this process
// sees its text offered. Its pid, or 0.
int startOwner(const std::string& how, const std::string& asked) {
  fs::remove(asked);
  ::setenv(kOwnerVariable, how.c_str(), 1);
  ::setenv(kAskedVariable, asked.c_str(), 1);
  const auto started = vor::launch::start(selfPath(), {"--gtest_filter=PasteRead.ChildHalfUnderXvfbTheClipboardsOwner"});
  ::unsetenv(kOwnerVariable);
  EXPECT_TRUE(started) << started.message;
  if (!started) return 0;
  const bool offered = vor::testsupport::pumpUntil(
      [] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasText();
      },
      60);
  EXPECT_TRUE(offered) << "the owner had not offered its text 60 s after its start";
  return offered ? started.pid : 0;
}

}  // namespace

// The other program: owns the clipboard until it ends.
TEST(PasteRead, ChildHalfUnderXvfbTheClipboardsOwner) {
  const char* how = std::getenv(kOwnerVariable);
  if (!how) GTEST_SKIP() << "started by the paste cases beside it";
  QGuiApplication::clipboard()->setMimeData(new GoingOwnerData(std::string(how) == "ends"));
  QApplication::exec();
}

// The reading program: a pane pastes while the owner ends or its display
// goes. The owner's end leaves the pane as it was, round after round; the
// display's loss ends the program by the display's rule.
TEST(PasteRead, ChildHalfUnderXvfbAPasteWhoseSourceGoes) {
  const char* what = std::getenv(kReaderVariable);
  if (!what) GTEST_SKIP() << "started under a virtual display by the cases beside it";
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  const bool displayGoes = std::string(what) == "display";
  const std::string asked = (caseFolder() / "asked").string();
  if (displayGoes) watchDisplayLoss();
  PlainTextPane pane;
  pane.show();
  pane.setFocus();
  const QString text = QStringLiteral("names\n");
  for (int round = 0; round < (displayGoes ? 1 : 3); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pane.setPlainText(text);
    pane.moveCursor(QTextCursor::End);
    const int owner = startOwner(displayGoes ? "stalls" : "ends", asked);
    ASSERT_NE(owner, 0);
    std::thread cutter;
    if (displayGoes) {
      // The connection's socket is shut from under the toolkit once the
      // owner is asked for the text, as a killed X server leaves it.
      auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
      ASSERT_NE(x11, nullptr);
      const int socket = XConnectionNumber(x11->display());
      cutter = std::thread([socket, asked] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(asked) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::shutdown(socket, SHUT_RDWR);
      });
    }
    pane.paste();
    if (cutter.joinable()) cutter.join();
    EXPECT_TRUE(fs::exists(asked)) << "the owner was not asked for its text within 60 s of the paste";
    EXPECT_EQ(pane.toPlainText().toStdString(), text.toStdString()) << "the paste ended with nothing";
    if (displayGoes) {
      ::kill(owner, SIGKILL);
      vor::launch::waitForExit(owner);
      // The event loop finds the display gone and ends the program.
      QApplication::exec();
      ADD_FAILURE() << "the program ran on without its display";
      return;
    }
    EXPECT_EQ(vor::launch::waitForExit(owner, std::chrono::seconds(60)), 0)
        << "the owner, asked for its text, had not ended with 0 within 60 s";
  }
}

namespace {

vor::testsupport::ProgramRun readUnderXvfb(const std::string& what) {
  return vor::testsupport::runProgram(
      "xvfb-run", {"-a", "-s", "-nolisten tcp", "env", "QT_QPA_PLATFORM=xcb", std::string(kReaderVariable) + "=" + what,
                   selfPath(), "--gtest_filter=PasteRead.ChildHalfUnderXvfbAPasteWhoseSourceGoes"});
}

}  // namespace

TEST(PasteRead, AClipboardOwnerEndingMidReadEndsThePasteAndNothingElse) {
  const auto run = readUnderXvfb("owner");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

TEST(PasteRead, TheDisplayGoingMidReadEndsTheProgramWithTheDisplaysStatus) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto run = readUnderXvfb("display");
    EXPECT_EQ(run.exitCode, kDisplayLostStatus) << "-1: ended by a signal\n" << run.out << run.err;
    EXPECT_EQ(run.out.find("Failure"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("The X11 connection broke"), std::string::npos) << run.err;
  }
}

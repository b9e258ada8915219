// The display going away under a program that asked for its session's end:
// its session end runs at once, a box open at that moment does not hold the
// window's close, the window closed is deleted, and the process ends with
// the display's status; nothing after the spot the toolkit found the loss at
// runs.
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/display_loss.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"
#include "testing/support/app_support.h"
#include "testing/support/case_name.h"
#include "testing/support/run_program.h"

// The display library's own: the socket of a connection.
extern "C" int XConnectionNumber(Display* display);

using namespace vor::ui;

namespace {

constexpr char kMarkerVariable[] = "VOR_DISPLAY_LOSS_CHILD";

void note(const std::string& line) {
  std::ofstream out(std::getenv(kMarkerVariable), std::ios::app);
  out << line << "\n";
}

class NotingWindow : public QWidget {
 public:
  NotingWindow() { setAttribute(Qt::WA_DeleteOnClose); }
  ~NotingWindow() override { note("window gone"); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    note("closed");
    e->accept();
  }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Runs under Xvfb, started by the case below. The display goes while a
// question is open: the connection's socket is shut from under the toolkit,
// as a killed X server leaves it.
TEST(DisplayLoss, ChildHalfUnderXvfbTheSessionEndRunsPastAnOpenBox) {
  if (!std::getenv(kMarkerVariable)) GTEST_SKIP() << "started under a virtual display by the case beside it";
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  ASSERT_NE(x11->display(), nullptr);
  setHeadlessOverride(false);
  auto* window = new NotingWindow;
  onSessionEnd(window, [window] {
    note("session end");
    closeFromOutside(window, {}, [] { return false; });
  });
  window->show();
  // Active, so that the box below is the window's child.
  window->activateWindow();
  ASSERT_TRUE(vor::testsupport::pumpUntil([window] { return window->isActiveWindow(); }, 60))
      << "the window was not active 60 s after it was shown";
  QTimer::singleShot(0, window, [x11] {
    QTimer::singleShot(200, [x11] {
      // A warning of the program's own, printed as the logging rules say.
      qWarning("the child's own warning");
      note("display gone");
      ::shutdown(XConnectionNumber(x11->display()), SHUT_RDWR);
    });
    showMessageBox("Send the line?", kYesNo, "Typer");
    note("box returned");
  });
  QApplication::exec();
  note("loop returned");
}

// The loss is found whatever the user's logging rules say, and what they
// turned off stays unprinted.
TEST(DisplayLoss, TheSessionEndRunsPastAnOpenBoxAndTheProgramEndsWithTheDisplaysStatus) {
  const char* scratch = std::getenv("VOR_TEST_SCRATCH");
  ASSERT_NE(scratch, nullptr) << "runs inside testing/vor-test-env";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const struct {
    const char* rules;  // QT_LOGGING_RULES; null: not set
    bool warningsShown;
  } cases[] = {
      {nullptr, true},
      {"*.warning=false", false},
      {"default.warning=false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules ? c.rules : "no logging rules");
    const std::filesystem::path folder = std::filesystem::path(scratch) / "cases" / vor::testsupport::caseName() /
                                         (c.rules ? std::string(c.rules, std::strcspn(c.rules, "=")) : "none");
    std::filesystem::create_directories(folder);
    const std::string marker = (folder / "notes.txt").string();
    std::filesystem::remove(marker);
    std::vector<std::string> args{"env", "-u", "QT_LOGGING_RULES", "QT_QPA_PLATFORM=xcb",
                                  std::string(kMarkerVariable) + "=" + marker};
    if (c.rules) args.push_back(std::string("QT_LOGGING_RULES=") + c.rules);
    args.insert(args.end(), {self, "--gtest_filter=DisplayLoss.ChildHalfUnderXvfbTheSessionEndRunsPastAnOpenBox"});
    const auto run = vor::testsupport::runOnOwnXServer(args);
    EXPECT_EQ(run.exitCode, kDisplayLostStatus) << run.out << run.err;
    EXPECT_EQ(readFile(marker), "display gone\nsession end\nclosed\nwindow gone\n") << run.out << run.err;
    EXPECT_EQ(run.err.find("The X11 connection broke") != std::string::npos, c.warningsShown) << run.err;
    EXPECT_EQ(run.err.find("the child's own warning") != std::string::npos, c.warningsShown) << run.err;
  }
}

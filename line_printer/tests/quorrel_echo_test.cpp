// The line printer window's own lines and its server: every line the client
// shows itself reaches the echo file while Echo To File is on; a server that
// has gone costs the echo, never a command or the program; the notices'
// reactions go on past a failed call; the caption is the application's
// title; the lamps' icons.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "line_printer/quorrel/lp_form.h"
#include "line_printer/tests/quorrel_fixture.h"
#include "outside/brellan/brellan_app.h"
#include "platform/ui/hook.h"
#include "testing/support/app_support.h"
#include "testing/support/variable_for_a_while.h"
#include "typer/common/status_bar.h"

namespace vor::quorrel {
namespace {

using QuorrelEchoLines = QuorrelFixture;
using QuorrelServerGone = QuorrelFixture;
using QuorrelPendingIcon = QuorrelFixture;
using QuorrelEchoAtTheSessionsEnd = QuorrelFixture;

// Everything the process warns about while it lives.
class Warnings {
 public:
  Warnings() {
    std::lock_guard lock(mutex());
    seen().clear();
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtWarningMsg) return;
      std::lock_guard lock(mutex());
      seen().push_back(text.toStdString());
    });
  }
  ~Warnings() { qInstallMessageHandler(previous_); }
  int containing(const std::string& part) const {
    std::lock_guard lock(mutex());
    return static_cast<int>(std::count_if(seen().begin(), seen().end(),
                                          [&](const std::string& w) { return w.find(part) != std::string::npos; }));
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& seen() {
    static std::vector<std::string> s;
    return s;
  }
  QtMessageHandler previous_ = nullptr;
};

constexpr const char* kEchoWarning = "not reaching the echo file";

// What the echo files of the emulation's folder hold, all of them.
std::string echoFiles(const std::string& install) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(install + "EchoPrint", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// A display line as the echo file holds it: the row's closing no-break
// space in the file's code page, CR LF.
std::string echoed(const std::string& line) { return line + "\xA0\r\n"; }

// A command chosen from its menu: delivered by the event loop, as a click is.
void choose(LPForm& form, const char* name) {
  QAction* action = form.findChild<QAction*>(name);
  ASSERT_TRUE(action) << name;
  ASSERT_TRUE(action->isEnabled()) << name;
  QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

TEST_F(QuorrelEchoLines, TheFindsAndTheWatchdogsLinesReachTheEchoFile) {
  setRow("File_Capture", std::string("ON"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(form->findChild<QAction*>("mnuEchoToFile")->isChecked());

  // A search that finds nothing.
  QTimer::singleShot(0, [&] {
    QWidget* box = form->findForm();
    ASSERT_TRUE(box);
    box->findChild<QLineEdit*>("FindText")->setText("nowhere in the list");
    box->findChild<QPushButton*>("SearchDirection")->click();
    box->findChild<QPushButton*>("CancelFind")->click();
  });
  form->mnuFind_Click();
  ASSERT_TRUE(hasLine("End of file"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return echoFiles(install).find(echoed("End of file")) != std::string::npos; }))
      << echoFiles(install);

  // The server dies; the watchdog makes a new one and says so.
  const pid_t first = form->serverProcess();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine("Created Brellan sucessfully..."); }, 60));
  ASSERT_NE(form->serverProcess(), first);

  for (const char* line : {"WARNING Brellan not responding", "Re-Creating Brellan please standby...",
                           "Created Brellan sucessfully..."}) {
    EXPECT_TRUE(testsupport::pumpUntil([&] { return echoFiles(install).find(echoed(line)) != std::string::npos; }, 60))
        << line << "\n" << echoFiles(install);
  }
}

TEST_F(QuorrelServerGone, WithTheServerGoneTheCommandsRunAndTheEchoFailureIsLoggedOnce) {
  setRow("File_Capture", std::string("ON"));
  setRow("AlWaysOnTop", values::Variant(true));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->windowTitle().startsWith("NEM01-WS01-"); }));
  // Nothing replaces the server while the commands run.
  form->softTimers().disarm(kFetchSlot);
  form->softTimers().disarm(kWatchdogSlot);
  Warnings warnings;
  const pid_t server = form->serverProcess();
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(server); }));

  ui::ScriptedUi answers;
  answers.answerPrinter("Vor PDF Printer");
  ASSERT_EQ(form->echoPrinter().listSize(), 0u);
  for (const char* command : {"mnuAbout", "mnuPrtSetup", "mnuFind", "mnuPrintBuffer"}) choose(*form, command);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return hasLine(" Echo print list empty."); }));
  EXPECT_TRUE(hasLine("Line Printer Emulation"));
  EXPECT_TRUE(hasLine("Current printer is Vor PDF Printer."));
  EXPECT_TRUE(hasLine("Can not use Find with always on top set."));
  EXPECT_EQ(answers.printerDialogs().size(), 1u);

  // The window still answers its commands, and the failing echo was said once.
  choose(*form, "mnuAbout");
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    const auto lines = form->displayLines();
    return std::count(lines.begin(), lines.end(), "Line Printer Emulation" + kEnd) == 2;
  }));
  EXPECT_EQ(warnings.containing(kEchoWarning), 1);

  // A new server takes the lines again; its loss later is a new run of
  // failures and is said again.
  form->softTimers().arm(kWatchdogSlot, 1);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine("Created Brellan sucessfully..."); }, 60));
  form->softTimers().disarm(kWatchdogSlot);
  const pid_t second = form->serverProcess();
  ASSERT_NE(second, 0);
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(second); }));
  choose(*form, "mnuAbout");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return warnings.containing(kEchoWarning) == 2; }));
}

// The server's notices with the server gone: each reaction goes on past its
// failed call.
TEST_F(QuorrelServerGone, ANoticesReactionGoesOnPastAFailedCall) {
  setRow("File_Capture", std::string("ON"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->windowTitle().startsWith("NEM01-WS01-"); }));
  // The caption is the application's title as well.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), form->windowTitle());
  const QString caption = form->windowTitle();

  form->softTimers().disarm(kFetchSlot);
  form->softTimers().disarm(kWatchdogSlot);
  const pid_t server = form->serverProcess();
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(server); }));

  // Echo to file off: the server cannot be told, the window still shows it.
  auto* echoToFile = form->findChild<QAction*>("mnuEchoToFile");
  ASSERT_TRUE(echoToFile->isChecked());
  form->ServerNotice(brellan::WM_LP_ECHO_FILE_OFF, 0, 0);
  EXPECT_FALSE(echoToFile->isChecked());

  // Connected: the line is shown, the caption and title stay as they were.
  QGuiApplication::setApplicationDisplayName(QString());
  const auto rows = form->displayLines().size();
  form->ServerNotice(brellan::WM_LP_CONNECTED, 0, 0);
  EXPECT_EQ(form->displayLines().size(), rows + 1);
  EXPECT_TRUE(form->displayLines().back().ends_with(" Connection Complete.." + kEnd));
  EXPECT_EQ(form->windowTitle(), caption);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), caption);
  QGuiApplication::setApplicationDisplayName(QString());
}

// The server's echo file failures as the window says them: a capture that
// cannot be opened (its folder is a file) with the box of a failed Echo To
// File, echo then off; one that cannot be written (a full disk) on panel 1
// with the path and the cause, echo still on.
TEST_F(QuorrelEchoLines, TheServersEchoFileFailuresAreSaid) {
  setRow("File_Capture", std::string("ON"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  // The server's own notices of the start are all in: none of them comes
  // after the ones below.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->windowTitle().startsWith("NEM01-WS01-"); }));
  auto* echoToFile = form->findChild<QAction*>("mnuEchoToFile");
  auto* status = form->findChild<typer::VorCStatusBar*>("LPStatus");
  ASSERT_TRUE(echoToFile->isChecked());
  ui::ScriptedUi answers;
  struct Case {
    const char* name;
    std::uint32_t notice;
    std::int64_t error;
    std::size_t boxes;
    std::string panel1;
    bool echoOn;
  };
  const Case cases[] = {
      {"written", brellan::WM_LP_ECHO_FILE_ERROR, ENOSPC, 0, " Echo file not written (No space left on device): ", true},
      {"opened", brellan::WM_LP_ECHO_FILE_OFF, 0, 1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form->ServerNotice(c.notice, c.error, 0);
    testsupport::pumpUntil([&] { return answers.messageBoxes().size() >= c.boxes + 1; }, 1);
    const auto boxes = answers.messageBoxes();
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_EQ(boxes[0].title, "File Echo Error");
      EXPECT_EQ(boxes[0].text.rfind("Failed To Create Echo File -- Check Configuration\r\n", 0), 0u) << boxes[0].text;
      EXPECT_NE(boxes[0].text.find("EchoPrint"), std::string::npos) << boxes[0].text;
    }
    const std::string panel = status->text(1);
    EXPECT_TRUE(c.panel1.empty() ? panel.empty() : panel.find(c.panel1) != std::string::npos) << panel;
    if (!c.panel1.empty()) {
      EXPECT_NE(panel.find("EchoPrint"), std::string::npos) << panel;
    }
    EXPECT_EQ(echoToFile->isChecked(), c.echoOn);
  }
}

// A desktop log-out ends the window and its server together: HUP, then
// TERM, to each program. Here the server hears them first, as its end
// races the window's: it says it is terminating, and the window shows that
// and lists it for the echo file. Every line the window showed, the node's
// numbered lines and its own, is in the echo file once and in order.
TEST_F(QuorrelEchoAtTheSessionsEnd, EveryLineTheWindowShowedIsInTheEchoFileOnceAndInOrder) {
  // The stopped server's bound on serving its client outlasts every wait
  // here: it ends because its client has let go, or not at all.
  testsupport::VariableForAWhile drain("VOR_BRELLAN_DRAIN_MS", "600000");
  setRow("File_Capture", std::string("ON"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return form->lampState() == 1; }));
  ASSERT_TRUE(form->findChild<QAction*>("mnuEchoToFile")->isChecked());
  // The server writes the node's lines as they come, the window lists its
  // own as it shows them: the node prints once the window has said the link
  // is up, so that the file's order is the window's.
  const auto shownAt = [&](std::string_view part) {
    const auto rows = form->displayLines();
    return std::find_if(rows.begin(), rows.end(),
                        [&](const std::string& r) { return r.find(part) != std::string::npos; }) -
           rows.begin();
  };
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    return shownAt("Connection Complete..") != static_cast<std::ptrdiff_t>(form->displayLines().size());
  })) << "the window never said the link was up";
  constexpr int kLines = 400;
  std::string data;
  for (int i = 1; i <= kLines; ++i) data += fmt::format("LINE {:04}\n", i);
  ASSERT_TRUE(node.send(kPort, Bytes(data.begin(), data.end())));
  const std::string last = fmt::format("LINE {:04}", kLines);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine(last); }, 60)) << "the window never showed " << last;

  const pid_t server = form->serverProcess();
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGHUP), 0);
  ASSERT_EQ(::kill(server, SIGTERM), 0);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine("Brellan Terminating"); }, 60))
      << "the window never showed the server's end";
  // The window's own HUP and TERM: its session's end.
  form->endSession();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !form->isVisible(); })) << "the window stayed after its session's end";
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !testsupport::processRunning(server); }, 60))
      << "the stopped server stayed after its client let go";

  // The rows from the first the server took on (the window's banner before
  // it has a server is only shown), without their closing no-break space;
  // the file's lines without theirs (the window's own lines carry it, the
  // node's do not) and CR LF.
  const auto rows = form->displayLines();
  const auto fromServer = shownAt("File capture path");
  ASSERT_LT(fromServer, static_cast<std::ptrdiff_t>(rows.size()));
  std::vector<std::string> shown;
  for (std::string row : std::vector(rows.begin() + fromServer, rows.end())) {
    if (row.ends_with(kEnd)) row.resize(row.size() - kEnd.size());
    shown.push_back(row);
  }
  std::vector<std::string> inFile;
  std::istringstream file(echoFiles(install));
  for (std::string line; std::getline(file, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.ends_with('\xA0')) line.pop_back();
    inFile.push_back(line);
  }
  ASSERT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& r) { return r.starts_with("LINE "); }),
            kLines);
  const auto [fileDiffers, shownDiffer] = std::mismatch(inFile.begin(), inFile.end(), shown.begin(), shown.end());
  EXPECT_EQ(inFile, shown) << "first difference at line " << (fileDiffers - inFile.begin()) + 1 << ": the file has \""
                           << (fileDiffers == inFile.end() ? std::string("(its end)") : *fileDiffers) << "\", the window showed \""
                           << (shownDiffer == shown.end() ? std::string("(its end)") : *shownDiffer) << "\"";
}

TEST_F(QuorrelPendingIcon, PendingHasAnIconOfItsOwn) {
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  auto iconOf = [&](int state) {
    form->SetTrafficLights(state);
    return form->windowIcon().pixmap(32, 32).toImage();
  };
  const QImage connected = iconOf(1);
  const QImage down = iconOf(2);
  const QImage pending = iconOf(3);
  EXPECT_EQ(form->lampState(), 3);
  EXPECT_NE(pending, down);
  EXPECT_NE(pending, connected);
  EXPECT_NE(down, connected);
  // State 4 is not one of this window's: lamps and icon stay.
  EXPECT_EQ(iconOf(4), pending);
  EXPECT_EQ(form->lampState(), 3);
}

}  // namespace
}  // namespace vor::quorrel

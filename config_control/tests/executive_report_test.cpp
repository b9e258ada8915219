// The control's reports to the executive over the test's own bus: a stand-in
// executive (fake_ostran, linked as "Ostran") serves C_OstranConnect as a
// window program and writes down what it receives.
#include "config_control/malvordata/bus_executive.h"
#include "config_control/tests/kestra_test_support.h"
#include "platform/bus/bus.h"
#include "platform/bus/object.h"
#include "platform/ui/hook.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gmock/gmock.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace vor::kestra {
namespace {

using namespace test;
using namespace ::testing;

void ensureApp() {
  static int argc = 1;
  static char name[] = "config_control_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

const QString kExecutiveBusName = QStringLiteral("com.brakmoor.vor.Ostran");

class ExecutiveReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    fs::create_directories(scratch() / "bin");
    QFile::remove(program());  // the link an earlier case of this program made
    fs::remove(scratch() / "executive.log");  // and what its executive received
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_ostran"), program()));
    ASSERT_EQ(QProcess::execute(program(), {QStringLiteral("-RegServer")}), 0);
  }

  // The stand-in executive the bus started lives as long as its bus: ended
  // here, so that the next case finds none running.
  void TearDown() override {
    auto& bus = bus::Bus::session();
    const pid_t pid = bus.processOf(kExecutiveBusName, std::chrono::seconds(2));
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // The next case must not meet this one's executive: its end is waited
    // for as long as a busy machine needs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bus.nameOwner(kExecutiveBusName).isEmpty() && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bus.nameOwner(kExecutiveBusName).isEmpty()) << "the stand-in executive kept its bus name after TERM";
  }

  static QString program() { return QString::fromStdString((scratch() / "bin" / "Ostran").string()); }

  // What the stand-in executive received, one line per start or call.
  static std::vector<std::string> received() {
    std::vector<std::string> lines;
    std::ifstream log(scratch() / "executive.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  static bool executiveRunning() { return !bus::Bus::session().nameOwner(kExecutiveBusName).isEmpty(); }

  // Starts the stand-in executive as a client of its own would (its object
  // 1), and lets go: the executive runs on.
  static void startExecutive() {
    auto object = bus::Object::create(kExecutiveProgId);
    object.release();
    ASSERT_TRUE(executiveRunning());
  }

  ui::ScriptedUi ui;
};

// The report of a closing file transfer server reaches the executive that
// runs, and never starts one: it may come as the session ends, the
// executive ending with it.
TEST_F(ExecutiveReport, ServerClosingReachesTheRunningExecutiveAndStartsNone) {
  ASSERT_FALSE(executiveRunning());
  Recorded rec(busExecutive());
  rec.control.ReportFTDirectiveServerIsTerminating();
  EXPECT_FALSE(executiveRunning());
  EXPECT_THAT(received(), IsEmpty());

  startExecutive();
  rec.control.ReportFTDirectiveServerIsTerminating();
  // Each call returns once the executive has taken it, so all is written now.
  const auto lines = received();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "started -Embedding");
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(2 LogMessageToExecutive \[FTDirective Server Closing-\d{1,2}/\d{1,2}/\d{4} )"
                           R"(\d{1,2}:\d\d:\d\d (AM|PM)\] \[321\])")))
      << lines[1];
  EXPECT_EQ(lines[2], "2 SetAutoModecleared");  // on the same object, after the line
  EXPECT_THAT(rec.reports, IsEmpty());
  EXPECT_THAT(ui.messageBoxes(), IsEmpty());
}

TEST_F(ExecutiveReport, EachMessageTakesAFreshObjectOfTheRunningExecutive) {
  startExecutive();
  Recorded rec(busExecutive());
  EXPECT_TRUE(rec.control.SendMessageToExecutive("Emulation 12 started", 7));
  EXPECT_TRUE(rec.control.SendMessageToExecutive("Emulation 12 ended", -5));
  EXPECT_THAT(received(), ElementsAre("started -Embedding", "2 LogMessageToExecutive [Emulation 12 started] [7]",
                                      "3 LogMessageToExecutive [Emulation 12 ended] [-5]"));
  EXPECT_THAT(rec.reports, IsEmpty());
}

TEST_F(ExecutiveReport, WithoutAnExecutiveNothingShows) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"program gone", [] { QFile::remove(program()); }},
      {"class not registered",
       [] {
         QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_ostran"), program());
         ASSERT_EQ(QProcess::execute(program(), {QStringLiteral("-UnregServer")}), 0);
       }},
  };
  for (const auto& c : cases) {
    c.arrange();
    Recorded rec(busExecutive());
    rec.control.ReportFTDirectiveServerIsTerminating();
    EXPECT_TRUE(rec.control.SendMessageToExecutive("nobody hears this", 1)) << c.name;
    EXPECT_THAT(rec.reports, IsEmpty()) << c.name;
  }
  // A control made without the executive's class behaves the same.
  Recorded none;
  none.control.ReportFTDirectiveServerIsTerminating();
  EXPECT_TRUE(none.control.SendMessageToExecutive("x", 1));
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_FALSE(executiveRunning());
  EXPECT_THAT(ui.messageBoxes(), IsEmpty());
}

}  // namespace
}  // namespace vor::kestra

// The Lyr2 station on the wire: start-up, link-up, host commands cut into
// blocks anywhere, replies byte for byte against the node's reference
// encoder, link faults and the window messages, in process and as the
// built program.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "display_station/lyr2/frm_main.h"
#include "executive_services/common/ring_log.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/vbrt/convert.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/lyr2_reference.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/install_support.h"
#include "testing/support/run_program.h"
#include "testing/support/running_clock.h"
#include "testing/support/screenshot.h"

namespace vor::lyr2 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPort = 50440;
constexpr const char* kNodeId = "NEM01";

// Status texts are written in capitals.
constexpr const char* kConnectingShown = "CONNECTING TO ZEP....";

const Bytes kClr{0, 0, 0, 0x80, 1, 0, 0x79, 0xE0, 0, 0x1B, 0x18, 0x19, 2, 0x43, 0x4C, 0x52, 3};

struct AppFirst {
  AppFirst() { testsupport::ensureApp(testsupport::AppKind::Widgets); }
};

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : fs::temp_directory_path().string();
}

Bytes encode(const std::string& script) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(ly2command::encodeScript(script, out, &error)) << script << ": " << error;
  return out;
}

class Lyr2Wire : private AppFirst, public ::testing::Test {
 protected:
  static void SetUpTestSuite() { frmMain::offerClasses(); }

  void SetUp() override {
    install = testsupport::SetupDemoInstall(scratch() + "/install", address);
    // The stand-in executive and file viewer serve their classes here.
    for (const auto& [fake, as] : {std::pair{"fake_ostran", "Ostran"}, std::pair{"fake_nissel", "Nissel"}}) {
      const std::string link = scratch() + "/exe/" + as;
      fs::create_directories(scratch() + "/exe");
      fs::remove(link);
      fs::create_symlink(QCoreApplication::applicationDirPath().toStdString() + "/" + fake, link);
      ASSERT_EQ(testsupport::runProgram(link, {"-RegServer"}).exitCode, 0);
    }
    emulatorId = rowOf("Lyr2 Station 1");
    ASSERT_GT(emulatorId, 0);
    std::string error;
    ASSERT_TRUE(node.start({kPort}, &error)) << error;
  }

  void TearDown() override {
    if (win) {
      win->setAttribute(Qt::WA_DeleteOnClose, false);
      delete win.data();
    }
    node.stop();
  }

  int rowOf(const std::string& title) {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    db::Database database = ws.OpenDatabase(install + "Bin/MalvorDB.mdb");
    db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    int id = -1;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
      if (vbrt::CStr(rs.Fields("Device_Title").Value()) == title) id = vbrt::CLng(rs.Fields("EmulatorID").Value());
    rs.Close();
    database.Close();
    ws.Close();
    return id;
  }

  // Sets one field of the station's configuration row.
  template <typename T>
  void editRow(const char* field, const T& value) {
    db::Workspace ws = db::CreateWorkspace("", "admin", "", db::dbUseJet);
    {
      db::Database database = ws.OpenDatabase(install + "Bin/MalvorDB.mdb");
      db::Recordset rs = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
      for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        if (vbrt::CLng(rs.Fields("EmulatorID").Value()) != emulatorId) continue;
        rs.Edit();
        rs.Fields(field) = value;
        rs.Update();
      }
      rs.Close();
      database.Close();
    }
    ws.Close();
  }

  std::string commandLine() const { return std::to_string(emulatorId) + ":Lyr-2"; }

  void start() {
    win = new frmMain();
    win->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(win->Main(commandLine()));
  }

  // Started, linked and past the link start: the node has the CLR request
  // and the first function-code line.
  ::testing::AssertionResult startLinked() {
    start();
    // The CLR request (17 bytes) and the link start (9 + 2 + 2 + 80 + 1).
    if (!testsupport::pumpUntil([&] { return node.received(kPort).size() >= kClr.size() + 94; }))
      return ::testing::AssertionFailure() << "no link-up; received " << node.received(kPort).size();
    return ::testing::AssertionSuccess();
  }

  // What the node got after `from` bytes, once `n` bytes have come.
  Bytes receivedAfter(std::size_t from, std::size_t n) {
    testsupport::pumpUntil([&] { return node.received(kPort).size() >= from + n; }, 10);
    const Bytes all = node.received(kPort);
    if (all.size() <= from) return {};
    return Bytes(all.begin() + static_cast<long>(from), all.end());
  }

  std::vector<std::string> ring() const {
    std::vector<std::string> out;
    ringlog::forEachRecord(ringlog::ringFilePath(install), [&](std::string_view r) { out.emplace_back(r); });
    return out;
  }
  int ringCount(const std::string& text) const {
    int n = 0;
    for (const auto& r : ring()) n += r.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  std::string cells() const {
    std::string s;
    for (int line = 0; line < 48; ++line)
      for (int col = 0; col < 80; ++col) {
        const auto& c = win->Display()->cell(col, line);
        s.push_back(static_cast<char>(c.Char));
        s.push_back(static_cast<char>(c.Color));
        s.push_back(static_cast<char>(c.Font));
        s.push_back(c.Protect ? 'P' : '-');
      }
    return s;
  }

  std::string lineText(int line) const {
    std::string s;
    for (int col = 0; col < 80; ++col) s.push_back(static_cast<char>(win->Display()->cell(col, line).Char));
    return s;
  }

  void parse(const Bytes& bytes) {
    std::int32_t n = static_cast<std::int32_t>(bytes.size());
    win->Command().ParseHostData(bytes, n);
  }

  std::string install;
  std::string address = nemsim::uniqueLoopbackAddress();
  nemsim::DevicePorts node{address, kNodeId};
  testsupport::RunningClock clock{std::chrono::milliseconds(20)};
  QPointer<frmMain> win;
  int emulatorId = -1;
};

TEST_F(Lyr2Wire, LinksUpAndSendsClearThenTheLinkStart) {
  start();
  // Before the link: red, the connecting text on line 1.
  EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  EXPECT_EQ(win->property("trafficIcon").toInt(), 2);
  EXPECT_EQ(lineText(1).substr(1, 21), kConnectingShown);
  const std::string title = win->WindowTitle();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= kClr.size() + 9; }));
  const Bytes got = node.received(kPort);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(kClr.size())), kClr);
  // The link start: CHI 128, FC 9 and line 0 of the cleared screen.
  nemsim::Lyr2Reference reference;
  std::uint8_t red = 1;  // the attribute of the status texts
  reference.screen().SetCmdProperties(red);
  reference.screen().ClearScreen();
  const Bytes linkStart = reference.fcLine(128, 9, 0, 0, 0);
  EXPECT_EQ(receivedAfter(kClr.size(), linkStart.size()), linkStart);
  EXPECT_EQ(win->Lights()->YellowLite()->fillColor(), QColor(255, 255, 0));  // pending until the host answers
  EXPECT_EQ(win->windowTitle().toStdString(), kNodeId + title);
  EXPECT_EQ(win->property("trafficIcon").toInt(), 1);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(kNodeId + title + " Connected to Nem") == 1; }));
  // A block from the host turns the lamps green. The scheduler's next
  // connect would be answered "already connected" (yellow) at any moment,
  // so it is stopped first.
  win->TimeScheduler().stop();
  node.send(kPort, encode("At 0 3; Text \"READY\""));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Lights()->GreenLite()->fillColor() == QColor(0, 255, 0); }));
  EXPECT_EQ(lineText(3).substr(0, 5), "READY");

  // The screenshot after link-up.
  const QImage shot = win->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "lyr2-wire.png"));
  const QWidget* display = win->Display();
  const QRect area(display->mapTo(win, QPoint(0, 0)), display->size());
  EXPECT_GT(testsupport::distinctColours(shot, area, 2), 1);
}

TEST_F(Lyr2Wire, ScreenCutAtEveryBytePaintsAsUncut) {
  start();
  const Bytes script = encode(
      "Attributes 0x02; ClearScreen; Attributes 0x42; At 0 0; Text \"PROTECTED\"; Attributes 0x03; At 10 1; Text \"FIELD\"; "
      "Repeat = 0 2 79 2; Attributes 0x0C; At 75 3; Text \"WRAPS AROUND\"; InsertLines 0 5 9; "
      "At 2 6; Text \"\\xBFTAB\"; At 0 6; TabForward; Text \"X\"; DeleteChar 0 0; EraseWord 10 1; End");
  parse(script);
  const std::string whole = cells();
  for (std::size_t cut = 1; cut < script.size(); ++cut) {
    SCOPED_TRACE(cut);
    parse(encode("ClearScreen; Attributes 0x02"));
    parse(Bytes(script.begin(), script.begin() + static_cast<long>(cut)));
    parse(Bytes(script.begin() + static_cast<long>(cut), script.end()));
    ASSERT_EQ(cells(), whole);
  }
}

TEST_F(Lyr2Wire, RepliesEqualTheReferenceEncoders) {
  ASSERT_TRUE(startLinked());
  // One block: the screen, then each request; the node's model follows
  // the same bytes and encodes the replies it expects.
  const std::string screen =
      "Attributes 0x02; ClearScreen; Attributes 0x42; At 0 0; Text \"HEADER LINE\"; Attributes 0x05; At 3 2; Text \"\\xA3FIELD\\xBD\"; "
      "Attributes 0x01; At 0 4; Text \"UNPROTECTED\"; Repeat * 0 6 79 7; SetCursor 7 9; Attributes 0x42; "
      "At 40 2; Text \"\\xA3TWO\\xBD\\xBD\"";
  const char* requests[] = {"RequestPage", "RequestCompressedPage", "RequestPartialPage", "RequestUnprotected",
                            "RequestCursor", "SetFunctionCode 33; RequestFCI", "RequestLine 0 4",
                            "RequestFCLine 0 6", "RequestCursorLine", "RequestCursorFCLine"};
  nemsim::Lyr2Reference reference;
  reference.feed(encode(screen));
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    const std::size_t before = node.received(kPort).size();
    const Bytes block = encode(std::string(screen) + "; " + request);
    const auto expected = reference.replyTo(encode(request));
    ASSERT_EQ(expected.size(), 1u);
    node.send(kPort, block);
    EXPECT_EQ(receivedAfter(before, expected[0].size()), expected[0]);
  }
}

TEST_F(Lyr2Wire, ClearWritePageInOneBlockRepliesWithTheText) {
  ASSERT_TRUE(startLinked());
  const std::size_t before = node.received(kPort).size();
  node.send(kPort, encode("ClearScreen; At 0 0; Text \"IN ONE BLOCK\"; RequestPage"));
  const Bytes reply = receivedAfter(before, 3852);
  ASSERT_GE(reply.size(), 23u);
  EXPECT_EQ(std::string(reply.begin() + 11, reply.begin() + 23), "IN ONE BLOCK");
  EXPECT_EQ(reply.back(), 0x03);
}

TEST_F(Lyr2Wire, NodeResetShowsTheErrorLogsOnceAndReconnects) {
  ASSERT_TRUE(startLinked());
  const std::string caption = win->windowTitle().toStdString();
  for (int reset = 0; reset < 2; ++reset) {
    const int links = node.links(kPort);
    // No connect until the error has been seen: under load a reconnect (or
    // a refused one) could repaint the screen before the test looked.
    win->TimeScheduler().stop();
    ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
      const int line = win->StatusLine();
      return line > 0 && lineText(line - 1).substr(1, 21) == kConnectingShown &&
             lineText(line).find(" - ") != std::string::npos;
    }));
    if (reset == 0) {
      EXPECT_EQ(lineText(1).substr(1, 21), kConnectingShown);
      EXPECT_NE(lineText(2).find(" - "), std::string::npos) << lineText(2);
    }
    win->TimeScheduler().start(clock.clock(), [w = win.data()](std::function<void()> job) {
      QMetaObject::invokeMethod(w, std::move(job), Qt::QueuedConnection);
    });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return node.links(kPort) > links; })) << "no reconnect";
    // The station has taken the link-up when it has cleared the screen.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
      return win->Lights()->RedLite()->fillColor() == QColor(85, 0, 0) &&
             lineText(1).substr(1, 21) != kConnectingShown;
    }));
  }
  // Each reset was the first error after a link-up: one line each.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(caption + "-") >= 2; }));
}

TEST_F(Lyr2Wire, TwoErrorsWithoutLinkUpLogOneLine) {
  node.setPlan(kPort, {nemsim::HelloPolicy::Silent, 0, {}});
  start();
  win->TimeScheduler().stop();
  const std::string caption = win->windowTitle().toStdString();
  for (int i = 0; i < 2; ++i) {
    win->TimeScheduler().setCounter(kSlotConnect, 5);
    win->CommHndlr_LinkError(1, -10054);
    // Each error re-arms the connect and shows itself below the connecting text.
    EXPECT_TRUE(win->TimeScheduler().armed(kSlotConnect));
    EXPECT_EQ(win->TimeScheduler().counter(kSlotConnect), -1);
    EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  }
  const int line = win->StatusLine();
  EXPECT_EQ(lineText(line - 1).substr(1, 21), kConnectingShown);
  EXPECT_NE(lineText(line).find("-10054"), std::string::npos) << lineText(line);
  testsupport::pumpUntil([&] { return ringCount(caption + "-") > 1; }, 2);
  EXPECT_EQ(ringCount(caption + "-"), 1);
}

TEST_F(Lyr2Wire, AcceptedConnectsRunEveryThirdTick) {
  start();
  auto& s = win->TimeScheduler();
  s.stop();
  // Accepted connects (the link is up or pending): the third tick after
  // arming, then every third tick.
  win->ArmConnect();
  std::vector<int> counts;
  for (int i = 0; i < 7; ++i) {
    counts.push_back(s.counter(kSlotConnect));
    win->SchedulerTick();
  }
  EXPECT_EQ(counts, (std::vector<int>{-1, 0, 1, -1, 0, 1, -1}));
  EXPECT_TRUE(s.armed(kSlotConnect));
}

TEST_F(Lyr2Wire, RefusedConnectsBackOffAndLogTheCauseOnce) {
  // Port 0: every connect is refused, the one at load too.
  editRow("Port_Numbers", 0);
  start();
  win->TimeScheduler().stop();
  const std::string caption = win->windowTitle().toStdString();
  // Each refused connect from the scheduler writes the retrying text on
  // the next status line.
  std::vector<int> gaps;
  int line = win->StatusLine(), since = 0;
  for (int tick = 0; tick < 120 && gaps.size() < 6; ++tick) {
    win->SchedulerTick();
    ++since;
    if (win->StatusLine() != line) {
      line = win->StatusLine();
      gaps.push_back(since);
      since = 0;
    }
  }
  EXPECT_EQ(gaps, (std::vector<int>{3, 6, 12, 24, 30, 30}));
  EXPECT_EQ(lineText(line).substr(1, 29), "RE-TRYING ZEP CONNECTION ....");
  EXPECT_EQ(win->Lights()->RedLite()->fillColor(), QColor(255, 0, 0));
  testsupport::pumpUntil([&] { return ringCount(caption + "-Connect refused") > 1; }, 2);
  EXPECT_EQ(ringCount(caption + "-Connect refused"), 1);
}

TEST_F(Lyr2Wire, StatusTextsWrapAfterLine47) {
  start();
  win->TimeScheduler().stop();
  for (int i = 0; i < 46; ++i) win->ShowStatusText("line");
  EXPECT_EQ(win->StatusLine(), 47);
  EXPECT_EQ(lineText(47).substr(1, 4), "LINE");
  win->ShowStatusText("again");
  EXPECT_EQ(win->StatusLine(), 1);
  EXPECT_EQ(lineText(1).substr(1, 5), "AGAIN");
  EXPECT_EQ(lineText(47).substr(1, 4), "    ");
}

TEST_F(Lyr2Wire, WindowMessages) {
  start();
  win->TimeScheduler().stop();
  auto& s = win->TimeScheduler();
  struct Case {
    std::int64_t lParam;
    bool reload;
  };
  for (const Case c : {Case{358, false}, Case{357, true}}) {
    // The button editor had them off while it was open.
    for (const char* item : {"mnuFunctionKeys", "mnuUserButtons", "mnuHelpAbout"}) win->menuItem(item)->setEnabled(false);
    s.disarm(kSlotButtons);
    ASSERT_TRUE(windows::post(win->handle(), WM_BUTTON_CONFIG_DONE, 68, c.lParam));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return win->menuItem("mnuHelpAbout")->isEnabled(); }));
    EXPECT_EQ(s.armed(kSlotButtons), c.reload) << c.lParam;
    if (c.reload) {
      EXPECT_EQ(s.threshold(kSlotButtons), 2);
      EXPECT_EQ(s.counter(kSlotButtons), -1);
    }
  }
  // The link notices count only from this process.
  const QString gdbus = QStringLiteral("gdbus");
  QProcess post;
  post.start(gdbus, {"call", "--session", "--dest", QStringLiteral("com.brakmoor.vor.proc.p%1").arg(QCoreApplication::applicationPid()),
                     "--object-path", "/windows", "--method", "com.brakmoor.vor.Windows.Post",
                     QStringLiteral("uint32 %1").arg(win->handle()), QStringLiteral("uint32 %1").arg(WM_LINK_ALREADY_CONNECTED),
                     "int64 0", "int64 0"});
  ASSERT_TRUE(post.waitForFinished(10000));
  testsupport::pumpUntil([] { return false; }, 1);
  EXPECT_NE(win->Lights()->YellowLite()->fillColor(), QColor(255, 255, 0)) << post.readAllStandardError().toStdString();
  ASSERT_TRUE(windows::post(win->handle(), WM_LINK_ALREADY_CONNECTED));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Lights()->YellowLite()->fillColor() == QColor(255, 255, 0); }));
}

TEST_F(Lyr2Wire, MinimizeIsDroppedWhenTheOperatorMayNotClose) {
  editRow("User_Close", std::string("NO"));
  start();
  EXPECT_TRUE(win->Lyr2WindowProc(WM_SYSCOMMAND, SC_MINIMIZE, 0));
  EXPECT_FALSE(win->isMinimized());
  EXPECT_FALSE(win->menuItem("mnuExit")->isEnabled());
  EXPECT_FALSE(win->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(win->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(win->close());  // refused
  EXPECT_TRUE(win->isVisible());
}

TEST_F(Lyr2Wire, DetailAndLogViewsReachTheExecutiveAndTheViewer) {
  ::setenv("VOR_TEST_ENGINEER", "1", 1);
  start();
  ::unsetenv("VOR_TEST_ENGINEER");
  EXPECT_TRUE(win->IsEngineer());
  ASSERT_TRUE(win->menuItem("mnuDetail")->isEnabled());
  win->menuItem("mnuDetail")->trigger();
  win->menuItem("idAllEmulatorMsgs")->trigger();
  auto read = [](const std::string& name) {
    std::ifstream in(scratch() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    return read("executive.log").find("GetDetailForThisEmulator [Long " + std::to_string(emulatorId) + "]") != std::string::npos;
  })) << read("executive.log");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return read("nissel.log").find("ViewLogFile") != std::string::npos; }))
      << read("nissel.log");
}

TEST_F(Lyr2Wire, MutatedBlocksNeverCrashTheStation) {
  start();
  win->TimeScheduler().stop();
  const Bytes seed = encode(
      "ClearScreen; Attributes 0x42; At 0 0; Text \"ABC\"; Repeat x 0 1 79 1; InsertChar 5 5; DeleteLines 0 1 40; "
      "InsertLines 0 2 47; InsertColumn 3 3; DeleteColumn 3 3; EraseWord 2 2; KBClearScreen; TabBack; TabForward; "
      "RequestFCI; RequestPage; RequestPartialPage; RequestCursor; RequestUnprotected; AskCursor; "
      "RequestCompressedPage; RequestCursorLine; RequestCursorFCLine; SetFunctionCode 4; RequestFCLine 0 1; "
      "RequestLine 1 2; SetRelays 1; SetCursor 79 47; End");
  std::mt19937 rng(4417);
  for (int round = 0; round < 300; ++round) {
    Bytes b = seed;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    const std::size_t cut = 1 + rng() % b.size();
    parse(Bytes(b.begin(), b.begin() + static_cast<long>(cut)));
    parse(Bytes(b.begin() + static_cast<long>(cut), b.end()));
  }
  EXPECT_LE(win->Command().pending(), ly2command::Ly2Command::kMaxPartial);
}

TEST_F(Lyr2Wire, TheProgramLinksUpAndLogsIt) {
  QProcess lyr2;
  lyr2.start(QString::fromStdString(testsupport::installedProgram("Lyr2")), {QString::fromStdString(commandLine())});
  ASSERT_TRUE(lyr2.waitForStarted());
  ASSERT_TRUE(testsupport::pumpUntil([&] { return node.received(kPort).size() >= kClr.size(); }));
  const Bytes got = node.received(kPort);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(kClr.size())), kClr);
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& r : ring())
      if (r.find(std::string(kNodeId)) != std::string::npos && r.find(" Connected to Nem") != std::string::npos) return true;
    return false;
  }));
  lyr2.terminate();  // the "task manager": closes even when the operator may not
  EXPECT_TRUE(lyr2.waitForFinished(10000));
  EXPECT_TRUE(testsupport::pumpUntil([&] {
    for (const auto& r : ring()) if (r.find(" Shut Down") != std::string::npos) return true;
    return false;
  }));
}

// The station keyboard's keys through the control's translation table.
class Lyr2WireKeys : public Lyr2Wire {};

TEST_F(Lyr2WireKeys, AZepOlmKeyFromTheTranslationTableReachesTheNode) {
  editRow("Lyr2KBD_Function", std::string("Zep/Olm Orq"));
  settings::Key key;
  ASSERT_EQ(settings::Key::create(settings::Root::LocalMachine,
                                  std::string(zandorview::StationKeyTable::kKeyPath) + "\\3", settings::KEY_ALL_ACCESS,
                                  key),
            settings::kSuccess);
  ASSERT_EQ(key.setString("191", "158,1"), settings::kSuccess);
  ASSERT_TRUE(startLinked());
  EXPECT_EQ(win->Display()->OrqType(), 3);
  EXPECT_EQ(win->Display()->keyTable().size(), 1u);
  const std::size_t from = node.received(kPort).size();
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, 191, 0, 0);
    QApplication::sendEvent(win->Display(), &e);
  }
  const Bytes expected{0, 0, 0, 0x80, 1, 0, 0x79, 0xE0, 0, 0x1B, 0x18, 0x19, 2, 0x48, 0x50, 0x44, 3};
  EXPECT_EQ(receivedAfter(from, expected.size()), expected);
}

}  // namespace
}  // namespace vor::lyr2

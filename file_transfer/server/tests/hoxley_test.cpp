// The file transfer server against a simulated node on loopback
// (hoxley_fixture.h): in this process on a running clock (connect steps,
// retries, the watchdog, the ring log without a message log server), and as
// the built server program driven by ftctl receiving files.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "executive_services/common/message_log_client.h"
#include "executive_services/common/ring_log.h"
#include "file_transfer/server/common/server_messages.h"
#include "file_transfer/server/hoxley/hoxley_window.h"
#include "file_transfer/server/tests/hoxley_fixture.h"
#include "outside/link_control/link_errors.h"
#include "platform/bus/bus.h"
#include "platform/bus/class_table.h"
#include "platform/bus/object.h"
#include "platform/settings/settings.h"
#include "platform/ui/hook.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/nemsim/query_service.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/running_clock.h"

using namespace vor::hoxley;
using namespace vor::hoxley::programtests;
using vor::testsupport::pumpUntil;

namespace {

// ---- the server in this process ------------------------------------------------

struct Line {
  // One status line without its CR LF, which readLines cuts away.
  std::string text;
  // The server's ticks when the client read the line: the tick the line was
  // written in, or the next one.
  std::uint64_t tick;
};

// Signed, because the ticks are unsigned: were b read before a, the result is a small negative
// number that EXPECT_NEAR can report, and not a wrapped huge one.
std::int64_t ticksBetween(const Line& a, const Line& b) {
  return static_cast<std::int64_t>(b.tick) - static_cast<std::int64_t>(a.tick);
}

// Server and client are two windows of one process. request() fills in the server's request and
// posts messages to it, the client's callback collects the notices that come back, and a test
// pumps events until what it waits for has been collected. Nothing moves while a test does not
// pump.
class HoxleyInProcess : public HoxleyTest {
 protected:
  // Each call puts a new server and a new client in the place of the old ones. The ASSERT leaves
  // only this helper and not the test that called it. The collected notices and lines stay, so a
  // second start in one test has to clear them first.
  void startServer(const std::string& commandLine = "") {
    server = std::make_unique<HoxleyWindow>(vor::kestra::ExecutiveFactory{}, clock.clock());
    ASSERT_TRUE(server->create(commandLine));
    client = vor::windows::Window("test client", [this](std::uint32_t msg, std::int64_t wParam, std::int64_t) {
      notices.push_back(msg);
      noticed.push_back({msg, wParam});
      // As a client does: the status lines at each status notice.
      if (msg == WM_FT_STATUS) readLines();
      return true;
    }, vor::windows::WindowOptions{0, true});
  }
  // Takes the text out of the server's request, so that each line is collected once however many
  // status notices come. The lines of one reading share the tick of that reading.
  void readLines() {
    auto* dlg = server->dlg();
    // Without a dialog there is neither a text to take nor a tick to note.
    if (!dlg) return;
    std::string text = std::move(dlg->request().ServerStatusText);
    // A string that was moved from has no promised content; without the clear, old text could be
    // read a second time.
    dlg->request().ServerStatusText.clear();
    std::size_t at = 0;
    while (at < text.size()) {
      auto end = text.find("\r\n", at);
      // A last piece without a line end counts as a line too. With "A\r\nB" the second round finds
      // no CR LF, takes "B" up to the end at 4 and sets the next start to 6, which ends the loop.
      if (end == std::string::npos) end = text.size();
      lines.push_back({text.substr(at, end - at), dlg->TimerSlots().ticks()});
      at = end + 2;
    }
  }
  // StartFileTransfer with the transfer emulation, the setters, then
  // SetValidateandConnect.
  void request(const std::function<void(ServerRequest&)>& set) {
    // The client's handle and the notice switch go in before the first message is posted, and the
    // setter has run before the start message is posted, so the start finds a request that is
    // filled in.
    ServerRequest& r = server->dlg()->request();
    r.ClientWindow = client.handle();
    r.NoticesEnabled = true;
    r.LoadEmulatorID = kTransferEmulator;
    server->postSelf(WM_FT_LOAD_EMULATOR, 0, 0);
    set(r);
    server->postSelf(WM_FT_START_REQUEST, 0, 0);
  }
  // Gives back a setter for request(). The name is captured by copy because the setter runs after
  // this call has returned. NTPath carries its closing slash, and the name has no extension: the
  // tests find ABC of type 130 saved as ABC.TXT.
  std::function<void(ServerRequest&)> receive(const std::string& name) {
    return [this, name](ServerRequest& r) {
      r.TransferType = kReceive;
      r.ZepVolume = kVolume;
      r.ZepFileName = name;
      r.ZepPassword = "PW";
      r.NTPath = in.string() + "/";
      r.NTFile = name;
    };
  }
  // Looks through all notices since the last clear, so the end of an earlier request would still
  // count for a later one.
  bool ended() const { return std::find(notices.begin(), notices.end(), WM_FT_REQUEST_ENDED) != notices.end(); }
  // The limit is the pump's and not the server's time. Tests that sit through the six-minute
  // watchdog or through several retry pauses ask for 90.
  bool waitForEnd(int seconds = 60) { return pumpUntil([&] { return ended(); }, seconds); }
  // Copies the matches in the order they were read, so neighbours in the result can be compared by
  // their ticks.
  std::vector<Line> linesStartingWith(const std::string& prefix) const {
    std::vector<Line> out;
    for (const auto& l : lines)
      if (l.text.starts_with(prefix)) out.push_back(l);
    return out;
  }
  bool saw(const std::string& text) const { return !linesStartingWith(text).empty(); }

  // Declared first: it outlives the server that ticks on it.
  vor::testsupport::RunningClock clock{std::chrono::milliseconds(100), false};
  std::unique_ptr<HoxleyWindow> server;
  vor::windows::Window client;
  std::vector<std::uint32_t> notices;
  std::vector<std::pair<std::uint32_t, std::int64_t>> noticed;  // with their wParam
  std::vector<Line> lines;
};

// No node is served, so each connect fails. The server counts ten ticks a second: fifteen seconds
// are 150 ticks, and the margin of 1 allows for a line that was read one tick after it was
// written.
TEST_F(HoxleyInProcess, ConnectLadderGivesUpAfterFourRetriesFifteenSecondsApart) {
  startServer();  // nothing listens at the node's address
  request(receive("ABC"));
  ASSERT_TRUE(waitForEnd());
  const auto retries = linesStartingWith("Retry attempt: ");
  ASSERT_EQ(retries.size(), 4u);
  for (std::size_t i = 0; i < retries.size(); ++i) {
    EXPECT_EQ(retries[i].text, "Retry attempt: " + std::to_string(i + 1) + " in 15 seconds");
    if (i > 0) {
      EXPECT_NEAR(ticksBetween(retries[i - 1], retries[i]), 150, 1);
    }
  }
  // Four failures stand against four retry lines: the wait after the fourth ends in giving up and
  // not in a fifth failure.
  EXPECT_EQ(linesStartingWith("Vor failed to connect! Error = ").size(), 4u);
  EXPECT_EQ(lines.back().text, "Retry limit exceeded. File Transfer Server has closed!");
  EXPECT_NEAR(ticksBetween(retries.back(), lines.back()), 150, 1);
  EXPECT_EQ(notices.back(), WM_FT_REQUEST_ENDED);
}

// The node's open step reports the device in use five times and then works. Five is one more than
// the four retries of the connect ladder, so a server that counted these waits would give up
// before the file came. Thirty seconds are 300 ticks.
TEST_F(HoxleyInProcess, NodeInUseIsRetriedEveryThirtySecondsWithoutCounting) {
  serveNode({zepFile("ABC", 130, {"LINE1"})}, {{vor::linkcontrol::HelloStep::Open, vor::linkcontrol::ERR_DEV_INUSE, 5}});
  startServer();
  request(receive("ABC"));
  ASSERT_TRUE(waitForEnd());
  const auto inUse = linesStartingWith("File transfer is already in use. Retrying in 30 seconds.");
  ASSERT_EQ(inUse.size(), 5u);
  for (std::size_t i = 1; i < inUse.size(); ++i) EXPECT_NEAR(ticksBetween(inUse[i - 1], inUse[i]), 300, 1);
  EXPECT_FALSE(saw("Retry attempt"));
  EXPECT_TRUE(saw("Receive successful!"));
  // The simulated node uses its default name here, which agrees with the configuration;
  // ALinkErrorEndsTheOperatorsRequest covers the name that differs.
  EXPECT_FALSE(saw("Warning: the node names itself"));
  EXPECT_EQ(fileBytes(in / "ABC.TXT"), bytesOf("LINE1\r\n"));
}

TEST_F(HoxleyInProcess, MultipleReceiveAsksForABusyEntryTwiceAndGoesOn) {
  ZepFile busy = zepFile("E2", 130, {"TWO"});
  // The node answers both requests for E2 with status F05, so the retry fails as well and the
  // server has to leave the entry out.
  busy.faults.push_back({TransferFault::Kind::Status, 1, 0xF05, 2});
  serveNode({zepFile("E1", 130, {"ONE"}), busy, zepFile("E3", 512, {"THR"})});
  startServer();
  request([this](ServerRequest& r) {
    r.TransferType = kMultipleReceive;
    r.NTPath = in.string() + "/";
    // An entry holds name, password and volume in columns of six characters with a blank between
    // them, then a colon and the file type. The type decides the extension: 130 is saved as .TXT,
    // 512 as .BIN.
    for (const char* e : {"E1     PW     D00001:130", "E2     PW     D00001:130", "E3     PW     D00001:512"})
      r.ReceiveList.push_back(e);
  });
  ASSERT_TRUE(waitForEnd(90));
  std::vector<std::string> asked;
  for (const auto& r : node->receiveRequests()) asked.push_back(r.name);
  // The node sees the names filled up to six characters. E2 stands there twice and E3 follows, so
  // one busy entry does not stop the list.
  EXPECT_EQ(asked, (std::vector<std::string>{"E1    ", "E2    ", "E2    ", "E3    "}));
  EXPECT_EQ(fileBytes(in / "E1_PW_D00001.TXT"), bytesOf("ONE\r\n"));
  EXPECT_FALSE(fs::exists(in / "E2_PW_D00001.TXT"));
  EXPECT_TRUE(fs::exists(in / "E3_PW_D00001.BIN"));
  EXPECT_EQ(linesStartingWith("Zep busy -- Will retry in 15 seconds.. f05").size(), 2u);
  EXPECT_EQ(linesStartingWith("Receive of " + (in / "E2_PW_D00001").string() + " failed! Will retry in 15 seconds..")
                .size(),
            2u);
  EXPECT_EQ(lines.back().text, "******* DONE PROCESSING MULTIPLE RECEIVE FILE ******");
}

// The node sends its first block and then no more packets, while the link itself stays up. Only
// the server's watchdog can end such a request.
TEST_F(HoxleyInProcess, APacketSilentNodeEndsTheRequestAfterSixMinutes) {
  serveNode({ZepFile::generated("BIG", 512, 40, 765, {{TransferFault::Kind::Quiet, 2, 0, 0}})});
  startServer();
  request(receive("BIG"));
  ASSERT_TRUE(waitForEnd(90));
  const auto saving = linesStartingWith("Saving file: from-");
  const auto watchdog = linesStartingWith("Watchdog was triggered - attempting recovery...");
  ASSERT_EQ(saving.size(), 1u);
  ASSERT_EQ(watchdog.size(), 1u);
  // Six minutes at ten ticks a second are 3600 ticks, counted from the line that names the saved
  // file.
  EXPECT_NEAR(ticksBetween(saving[0], watchdog[0]), 3600, 1);
  // The link was alive all along: the node answered every poll.
  EXPECT_GT(ports->polls(kPort), 0);
  EXPECT_EQ(std::vector<std::uint32_t>(notices.end() - 2, notices.end()),
            (std::vector<std::uint32_t>{WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}));
}

TEST_F(HoxleyInProcess, EveryProgressNoticeReachesTheClientInItsPlace) {
  // 200 records of 765 bytes in blocks of 15; a second file whose node
  // falls silent after its first block.
  serveNode({ZepFile::generated("BIG", 512, 200, 765),
             ZepFile::generated("HALF", 512, 40, 765, {{TransferFault::Kind::Quiet, 2, 0, 0}})});
  startServer();
  request(receive("BIG"));
  ASSERT_TRUE(waitForEnd());
  ASSERT_TRUE(saw("Receive successful!"));
  // The expected list begins with the 0 that is sent before any record has arrived.
  std::vector<std::int64_t> progress, expected{0};
  std::vector<std::uint32_t> others;
  for (const auto& [msg, wParam] : noticed) {
    if (msg == WM_FT_PROGRESS) progress.push_back(wParam);
    else if (msg != WM_FT_STATUS) others.push_back(msg);
    // Progress only between the total and the end of the file.
    if (msg == WM_FT_PROGRESS) {
      // The last notice that is neither status nor progress must be the total. That rules out
      // progress before the total is known and progress after a phase has been reported done.
      ASSERT_FALSE(others.empty());
      EXPECT_EQ(others.back(), WM_FT_TOTAL);
    }
  }
  // One at the tenth record of each block: blocks of 15, the last of 5.
  for (int before = 0; before + 10 <= 200; before += 15) expected.push_back((before + 10) * 765);
  // The starts 0, 15 up to 180 give 10, 25 up to 190 records, so 13 values from 7650 to 145350
  // bytes follow the 0. The block that starts at 195 holds five records, has no tenth and adds
  // none.
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(others, (std::vector<std::uint32_t>{WM_FT_FILE_NAMED, WM_FT_TOTAL, WM_FT_PHASE_DONE, WM_FT_PHASE_DONE,
                                                WM_FT_REQUEST_ENDED}));

  // No notice follows the first block's progress for minutes: it still
  // comes, soon.
  server.reset();
  // Without clearing, ended() would answer at once from the first request, and old progress could
  // pass for new.
  notices.clear();
  noticed.clear();
  lines.clear();
  startServer();
  request(receive("HALF"));
  // The tenth record of the first block means 7650 bytes. No later packet follows that could push
  // a held-back notice out.
  ASSERT_TRUE(pumpUntil([&] {
    return std::find(noticed.begin(), noticed.end(), std::pair<std::uint32_t, std::int64_t>{WM_FT_PROGRESS, 10 * 765}) !=
           noticed.end();
  }));
  // The watchdog has not spoken yet, which shows that the progress came by itself and not along
  // with the end of the request.
  EXPECT_FALSE(saw("Watchdog was triggered"));
  ASSERT_TRUE(waitForEnd(90));
}

// The link is reset in the middle of the transfer. The node also names itself differently, which
// brings a warning but does not stop the receive from starting.
TEST_F(HoxleyInProcess, ALinkErrorEndsTheOperatorsRequest) {
  serveNode({ZepFile::generated("BIG", 512, 40, 765, {{TransferFault::Kind::Reset, 2, 0, 0}})}, {}, "NEM-OTHER");
  startServer();
  request(receive("BIG"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(saw("Warning: the node names itself \"NEM-OTHER\", not \"DEMO-NEM\" as the emulation's configuration says."));
  const auto error = linesStartingWith("Hoxley VorComm error: ");
  ASSERT_EQ(error.size(), 1u);
  // The message in the middle is left open; the pattern fixes the two blanks before ErrNum and
  // that the number is negative.
  EXPECT_TRUE(std::regex_match(error[0].text, std::regex("Hoxley VorComm error: .*  ErrNum = -[0-9]+")))
      << error[0].text;
  EXPECT_EQ(std::vector<std::uint32_t>(notices.end() - 2, notices.end()),
            (std::vector<std::uint32_t>{WM_FT_PHASE_DONE, WM_FT_REQUEST_ENDED}));
  // Nothing connects again for the ended request.
  const auto ticks = server->dlg()->TimerSlots().ticks();
  // 400 ticks are 40 seconds, longer than the 15 and the 30 second retry pauses, so a reconnect
  // still pending would show up as a second link.
  ASSERT_TRUE(pumpUntil([&] { return server->dlg()->TimerSlots().ticks() > ticks + 400; }));
  EXPECT_EQ(ports->links(kPort), 1);
}

TEST_F(HoxleyInProcess, WithoutTheMessageLogServerLinesGoToANewRingLog) {
  const std::string ring = vor::ringlog::ringFilePath(install.string() + "/");
  // The server has to make the ring file itself; an old one would bring its own records along.
  fs::remove(ring);
  // Fails to open the same log the server will fail to open, and so supplies the error text that
  // the ring log is expected to hold.
  vor::msglog::MessageLog probe(vor::msglog::kFileTransferServer);
  ASSERT_FALSE(probe.open());  // no message log server is registered here
  // The expected record holds at most the first 131 characters of the error.
  const std::string expected = probe.lastError().substr(0, 131);

  // Has to exist before the server starts, since the box about the missing message server comes up
  // from the start itself.
  vor::ui::ScriptedUi ui;
  startServer();
  ASSERT_TRUE(pumpUntil([&] { return !ui.messageBoxes().empty(); }));
  EXPECT_EQ(ui.messageBoxes()[0].title, "COM Error");
  EXPECT_EQ(ui.messageBoxes()[0].text, "Failed to create Vor Message Server");
  request([](ServerRequest& r) { r.TransferType = 0; });  // logs " " and runs nothing
  ASSERT_TRUE(pumpUntil([&] { return !lines.empty(); }));
  EXPECT_EQ(lines[0].text, " ");

  // The ring has its full size from the first record on.
  ASSERT_EQ(fs::file_size(ring), vor::ringlog::kFileSize);
  const auto dump = vor::testsupport::runProgram("xxd", {"-p", "-l", "260", ring});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  std::string hex;
  // xxd breaks its plain output into lines; only the hex digits are kept.
  for (char c : dump.out)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  std::string want = "01000000";
  for (unsigned char c : expected) want += fmt::format("{:02x}", c);
  // The record is four bytes followed by a text field of 256, which makes the 260 bytes dumped. In
  // hex that is 8 + 512 digits, and the rest of the text field is zero bytes.
  want.resize(8 + 2 * 256, '0');
  EXPECT_EQ(hex, want);
}

TEST_F(HoxleyInProcess, ACommandLineNamingNoRowSaysSo) {
  startServer("99:FILE TRANSFER");
  // No request has named a client window, so the text is still in the server's request and not in
  // the collected lines.
  EXPECT_EQ(server->dlg()->request().ServerStatusText, "Failed to load File Transfer data.\r\n");
  // A second server on the same clock: the number before the colon picks the row, and 11 is the
  // one that describes DEMO-NEM.
  HoxleyWindow named(vor::kestra::ExecutiveFactory{}, clock.clock());
  ASSERT_TRUE(named.create("11:FILE TRANSFER"));
  EXPECT_EQ(named.dlg()->request().ServerStatusText, "");
  EXPECT_EQ(named.dlg()->request().NemidDescription, "DEMO-NEM");
}

// ---- the program, driven by ftctl -----------------------------------------------

TEST_F(HoxleyProgram, FtctlHasANewServerReceiveFiles) {
  serveNode({zepFile("ABC", 130, {"LINE1", ""}), zepFile("DAT", 512, {"ABCDEF", "XYZ"})});
  struct Case {
    std::string name, savedAs;
    Bytes content;
  };
  // A type 512 file is saved as its header text followed by the records, each behind a two-byte
  // length with the low byte first. The braces make Bytes{6, 0} the two bytes 6 and 0, not six
  // zeros.
  Bytes dat = bytesOf("QX710 binary file type:00512");
  for (const Bytes& part : {Bytes{6, 0}, bytesOf("ABCDEF"), Bytes{3, 0}, bytesOf("XYZ")})
    dat.insert(dat.end(), part.begin(), part.end());
  // In a text file the empty second record still leaves its line end.
  const Case cases[] = {{"ABC", "ABC.TXT", bytesOf("LINE1\r\n\r\n")}, {"DAT", "DAT.BIN", dat}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = vor::testsupport::runProgram(vor::testsupport::installedProgram("ftctl"), ftctlArgs(c.name));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(fileBytes(in / c.savedAs), c.content);
    struct stat st {};
    ASSERT_EQ(::stat((in / c.savedAs).c_str(), &st), 0);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    // The saved file carries the date 27 August 2004 as its modification time, read here in local
    // time. tm counts years from 1900 and months from 0.
    EXPECT_EQ(std::vector<int>({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}), std::vector<int>({2004, 8, 27}));
    // The notices, in their order.
    const std::string& out = run.out;
    // The searches give positions in ftctl's output, so comparing them compares the order in which
    // the notices were printed.
    const auto named = out.find("notice 0x508 WM_FT_FILE_NAMED 0\nfile: " + (in / c.savedAs).string());
    const auto total = out.find("notice 0x514 WM_FT_TOTAL ");
    const auto done = out.find("notice 0x516 WM_FT_PHASE_DONE 0");
    const auto ended = out.find("notice 0x512 WM_FT_REQUEST_ENDED 0");
    ASSERT_NE(named, std::string::npos) << out;
    EXPECT_LT(named, total);
    EXPECT_LT(total, done);
    EXPECT_LT(done, ended);
    EXPECT_NE(out.find("status: Receive successful!"), std::string::npos) << out;
    // CloseServerApp: the server goes.
    EXPECT_TRUE(pumpUntil([] { return hoxleyServersOnTheBus().empty(); }));
  }
}

TEST_F(HoxleyProgram, AServerLeftWithoutItsClientEnds) {
  serveNode({ZepFile::generated("BIG", 512, 40, 765, {{TransferFault::Kind::Quiet, 2, 0, 0}})});
  // Process id of the first server found on the bus, or 0 if there is none. Both zeros are written
  // as qint64 because a lambda's returns must agree in type.
  const auto serverPid = [] {
    const auto names = hoxleyServersOnTheBus();
    if (names.empty()) return qint64(0);
    const auto r = vor::bus::Bus::session().connection().interface()->servicePid(QString::fromStdString(names[0]));
    return r.isValid() ? qint64(r.value()) : qint64(0);
  };

  // The client lets go of the object.
  {
    auto object = vor::bus::Object::create("Hoxley.Application");
    const qint64 pid = serverPid();
    ASSERT_GT(pid, 0);
    object.release();
    EXPECT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); }));
  }
  // The client leaves the bus in the middle of a transfer.
  QProcess ftctl;
  startFtctl(ftctl, "BIG");
  ASSERT_TRUE(ftctl.waitForStarted());
  // Two packets at the node's port show that the transfer is under way, so the kill falls into the
  // middle of it.
  ASSERT_TRUE(pumpUntil([&] { return ports->packets(kPort).size() >= 2; })) << "no transfer began";
  const qint64 pid = serverPid();
  ASSERT_GT(pid, 0);
  // A killed client cannot release its object; the server can only notice that it has left the
  // bus.
  ftctl.kill();
  ftctl.waitForFinished();
  EXPECT_TRUE(pumpUntil([&] { return !vor::testsupport::processRunning(pid); }));
  // The server must let go of the node's link as well, not just end its process.
  EXPECT_TRUE(pumpUntil([&] { return !ports->linked(kPort); }));
}

// TERM, INT and HUP to the server in the middle of a receive end the request
// as an abort ends it: the node gets the abort, ftctl hears the end with the
// abort's line (its failure, long before its own time limit), no part file
// stays, and the server exits with 0. The node goes quiet after its second
// block, so the receive waits with its part file for as long as it takes.
TEST_F(HoxleyProgram, ASignalMidReceiveAbortsTheRequestTellsTheClientAndEndsWithZero) {
  serveNode({ZepFile::generated("BIG", 512, 40, 765, {{TransferFault::Kind::Quiet, 3, 0, 0}})});
  // A receive in progress writes into a file whose name starts with ".hoxley-"; the final name
  // only appears when the file is complete.
  const auto partFiles = [this] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(in))
      if (e.path().filename().string().starts_with(".hoxley-")) out.push_back(e.path());
    return out;
  };
  // ftctl's creation starts the server detached: this process takes it in,
  // so that it learns how the server ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Gives the adoption back however the test is left, a failed ASSERT included; otherwise orphans
  // of later tests would still come to this process.
  struct Reaper {
    ~Reaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } reaper;
  const std::pair<int, const char*> endings[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
  for (const auto& [sig, name] : endings) {
    SCOPED_TRACE(name);
    // The node counts on through all three rounds, so each round compares with its own starting
    // values.
    const int acksBefore = node->acknowledgements(), abortsBefore = node->aborts();
    QProcess ftctl;
    startFtctl(ftctl, "BIG");
    ASSERT_TRUE(ftctl.waitForStarted());
    // Two acknowledgements mean that both blocks before the silence have arrived, and the part
    // file is the thing the abort must clear away.
    ASSERT_TRUE(pumpUntil([&] { return node->acknowledgements() - acksBefore >= 2 && !partFiles().empty(); }))
        << "the receive never got under way";
    const auto names = hoxleyServersOnTheBus();
    ASSERT_EQ(names.size(), 1u);
    const auto owner = vor::bus::Bus::session().connection().interface()->servicePid(QString::fromStdString(names[0]));
    ASSERT_TRUE(owner.isValid());
    const pid_t pid = static_cast<pid_t>(owner.value());
    ASSERT_EQ(::kill(pid, sig), 0);

    // The result is kept and asserted only further down, so that even after a failure ftctl is
    // stopped and the server's exit is collected before the test returns.
    const bool clientEnded = pumpUntil([&] { return ftctl.state() == QProcess::NotRunning; });
    if (!clientEnded) {
      ftctl.kill();
      ftctl.waitForFinished();
    }
    int status = -1;
    // WNOHANG lets the pump go on while the server still runs: waitpid answers 0 until then and
    // the pid once it has ended.
    const bool serverEnded = pumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    ASSERT_TRUE(clientEnded) << "the client never heard the end";
    const std::string out = ftctl.readAllStandardOutput().toStdString();
    const std::string err = ftctl.readAllStandardError().toStdString();
    // Exit code 1 is ftctl's report of a failed request; running into its own time limit would
    // give 3.
    EXPECT_EQ(ftctl.exitCode(), 1) << out << err;
    EXPECT_NE(err.find("the request failed: File Transfer Function was aborted"), std::string::npos) << err;
    EXPECT_NE(out.find("WM_FT_REQUEST_ENDED"), std::string::npos) << out;
    ASSERT_TRUE(serverEnded) << "the server is still running";
    // WEXITSTATUS means something only after a normal exit, so a death by the signal itself is
    // ruled out first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
    EXPECT_EQ(partFiles(), std::vector<fs::path>{});
    EXPECT_GT(node->aborts(), abortsBefore) << "the node was never told";
    EXPECT_FALSE(fs::exists(in / "BIG.BIN"));
  }
}

TEST_F(HoxleyProgram, RegistrationRunsAndFtctlsOwnErrors) {
  using vor::bus::ClassTable;
  const std::string hoxley = vor::testsupport::installedProgram("Hoxley");
  const std::string ftctl = vor::testsupport::installedProgram("ftctl");
  // Registration in any spelling, and its removal.
  for (const char* word : {"/UnregServer", "rEgSeRvEr", "-unregserver", "/REGSERVER"}) {
    const auto run = vor::testsupport::runProgram(hoxley, {word});
    EXPECT_EQ(run.exitCode, 0) << word << run.err;
    // The search for "nreg" respects case and finds only the two unregister words. The last word
    // registers, so the ftctl runs below find the class.
    EXPECT_EQ(ClassTable::find("Hoxley.Application").has_value(), std::string(word).find("nreg") == std::string::npos)
        << word;
  }
  EXPECT_TRUE(hoxleyServersOnTheBus().empty()) << "a registration run serves nothing";

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  };
  // Exit code 2 stands for arguments that ftctl refuses, 3 for a request that outlasted its limit.
  // The comma in "SetTransferType=,1" makes an empty first argument, so the call has the two it
  // needs, while "=1" has only one.
  const Case cases[] = {
      {{}, 2, "ftctl: EMULATORID must be a whole number"},
      {{"11", "NoSuchMember"}, 2, "ftctl: no member NoSuchMember"},
      {{"11", "SetTransferType=1"}, 2, "ftctl: SetTransferType takes 2 arguments, not 1"},
      {{"11", "SetOverWriteFlag=yes"}, 2, "ftctl: SetOverWriteFlag argument 1 must be 0 or 1"},
      {{"--timeout", "0", "11"}, 2, "ftctl: bad --timeout"},
      // Nothing answers at the node's address: the request outlasts the limit.
      {{"--timeout", "2", "11", "SetTransferType=,1"}, 3, "ftctl: no end of the request within 2 seconds"},
  };
  for (const auto& c : cases) {
    const auto run = vor::testsupport::runProgram(ftctl, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
  }
  // The client that gave up took its server with it.
  EXPECT_TRUE(pumpUntil([] { return hoxleyServersOnTheBus().empty(); }));

  // With the class gone, ftctl fails when it creates the object, before any member is called.
  ASSERT_EQ(vor::testsupport::runProgram(hoxley, {"-UnregServer"}).exitCode, 0);
  const auto unregistered = vor::testsupport::runProgram(ftctl, {"11", "SetTransferType=,1"});
  EXPECT_EQ(unregistered.exitCode, 1);
  EXPECT_TRUE(unregistered.err.starts_with("ftctl: cannot create Hoxley.Application: ")) << unregistered.err;
}

}  // namespace

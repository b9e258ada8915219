// The console's node queries: the reply texts without a window, then the
// console window in the test process over an install made by the setup
// script and `vordb demo`, against a simulated node on the test's own
// loopback address, a Telnet peer of the test's own and the test clock,
// which moves while the test waits.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "executive_services/common/node_query.h"
#include "platform/db/db.h"
#include "platform/net/net.h"
#include "platform/paths/paths.h"
#include "system_emulator/drovik/nem_ping.h"
#include "system_emulator/drovik/nem_query.h"
#include "system_emulator/drovik/query_dialogs.h"
#include "serial_driver/dialogs/ip_address_edit.h"
#include "system_emulator/tests/drovik_fixture.h"
#include "testing/support/box_paste.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/install_support.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "testing/support/silent_namespace.h"

namespace vor::drovik::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::Named;

// Builds a reply whose header tells the truth about its length: header and body together. With an
// empty body the announced length is 12, which stands as 00 0C in bytes 6 and 7 of the reply; with
// 20 bytes it is 32, or 00 20. The cast to 16 bits bounds the body a caller may pass, as a longer
// one would wrap the length.
std::vector<std::uint8_t> replyWith(const std::vector<std::uint8_t>& body) {
  const auto header = nodequery::makeReplyHeader(static_cast<std::uint16_t>(nodequery::kHeaderSize + body.size()));
  std::vector<std::uint8_t> reply(header.begin(), header.end());
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// A sink that keeps what it is given.
struct RecordingSink : QuerySink {
  // Guards `lines` in queue(). The tests read `lines` without it, which holds only because they do
  // so after the producing call has returned or its thread has been joined.
  std::mutex mutex;
  std::vector<std::pair<std::string, Ink>> lines;
  void queue(std::string text, Ink ink) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(std::move(text), ink);
  }
  void refresh() override {}
};

// ---- texts without a window -------------------------------------------------------

TEST(NemQueryTexts, AddressesAndRevisions) {
  // Only the last part of an address is changed for display: from 240 up it loses 240. So 0xF5,
  // which is 245, is shown as 005 and 0xFF as 015, while 0xEF, which is 239, stays. The first
  // three parts of 0xFFFFFFFF remain 255. The value zero stands for no address and gives dashes.
  struct {
    std::uint32_t value;
    const char* address;
  } addresses[] = {{0, "---.---.---.---"},
                   {0x0A010203, "010.001.002.003"},
                   {0x0A0102F5, "010.001.002.005"},
                   {0x0A0102EF, "010.001.002.239"},
                   {0xFFFFFFFF, "255.255.255.015"}};
  for (const auto& a : addresses) EXPECT_EQ(FormatNemAddress(a.value), a.address) << a.value;
  // The part above the low byte and the low byte are printed as decimal numbers of at least two or
  // three digits: 0x1E00 gives 030.00. Zero gives an empty text. The last row pins the signed
  // reading of a word with its top bit set: 0xFFFFFEFF is -257, and -257 - 256 is the -513 shown.
  struct {
    std::uint32_t value;
    const char* revision;
  } revisions[] = {{0, ""}, {0x0102, "001.02"}, {0x00FF, "000.255"}, {0x1E00, "030.00"}, {0xFFFFFEFF, "001.-513"}};
  for (const auto& r : revisions) EXPECT_EQ(FormatRevision(r.value), r.revision) << r.value;
}

TEST(NemQueryTexts, CommandTable) {
  // The rows sit on the edges of the ranges, so that a limit moved by one is noticed: 30 and 149
  // are text, 150 and 243 are dumps, and 244 and 245 right after them have uses of their own.
  struct {
    int command;
    ReplyUse use;
  } cases[] = {{0, ReplyUse::CommandLine}, {1, ReplyUse::Status},    {2, ReplyUse::Closed},  {3, ReplyUse::Closed},
               {28, ReplyUse::Closed},     {29, ReplyUse::Closed},   {4, ReplyUse::HexDump}, {5, ReplyUse::Hidden},
               {27, ReplyUse::Hidden},     {30, ReplyUse::Text},     {149, ReplyUse::Text},  {150, ReplyUse::HexDump},
               {243, ReplyUse::HexDump},   {244, ReplyUse::Telnet},  {245, ReplyUse::Ping},  {255, ReplyUse::HexDump}};
  for (const auto& c : cases) EXPECT_EQ(ReplyUseOf(c.command), c.use) << c.command;
}

TEST(NemQueryTexts, TextRepliesDropNulsAndKeepEverythingElse) {
  // NULs stand both inside the body and at its end, so dropping them only at the end would not
  // pass. The tab and the bell, 0x07, must survive, since text replies are not filtered the way
  // node names are.
  const auto reply = replyWith({'A', 0, 'B', '\t', 0xE9, 0x07, 0});
  EXPECT_EQ(TextReply(reply, 31, false), "AB\t\xC3\xA9\x07\r\n");  // 0xE9 is é in the ANSI code page
  // With the last argument true, command 149 gives a fixed line and nothing of the body; with it
  // false the same reply is shown as ordinary text.
  EXPECT_EQ(TextReply(reply, 149, true), " TCP/IP connection OK\r\n");
  EXPECT_EQ(TextReply(reply, 149, false), "AB\t\xC3\xA9\x07\r\n");
  EXPECT_EQ(TextReply(replyWith({}), 31, false), "\r\n");
}

TEST(NemQueryTexts, HexDumpAgreesWithXxd) {
  // These are sizes of the whole reply, header included: 12 is a bare header, 32 fills two lines
  // exactly and 45 leaves a last line of 13 bytes, where the lack of padding shows.
  for (const std::size_t size : {12u, 32u, 45u}) {
    std::vector<std::uint8_t> body;
    // Adding 12 on the left avoids subtracting from an unsigned size. Size 12 gives no body byte
    // and 45 gives 33. The factor 37 spreads the values over printable and unprintable bytes.
    for (std::size_t i = 0; i + 12 < size; ++i) body.push_back(static_cast<std::uint8_t>(i * 37 + 0x1B));
    const auto reply = replyWith(body);
    const auto lines = HexDumpLines(reply);
    // The division rounds up: 45 bytes give 60 / 16 = 3 lines.
    ASSERT_EQ(lines.size(), (size + 15) / 16);
    const std::string path = serialdriver::testsupport::scratch() + "/reply.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(reply.data()),
                                                static_cast<std::streamsize>(reply.size()));
    const auto xxd = testsupport::runProgram("xxd", {"-g1", "-u", "-c16", path});
    ASSERT_EQ(xxd.exitCode, 0) << xxd.err;
    std::istringstream theirs(xxd.out);
    std::string t;
    for (const std::string& ours : lines) {
      // A dump with more lines than xxd prints stops here; the reverse is excluded by the line
      // count checked before.
      ASSERT_TRUE(std::getline(theirs, t));
      // xxd: "OOOOOOOO: XX XX .. (padded)  chars"; ours: the offset, two
      // blanks, the bytes each followed by a blank, the characters right
      // after, no padding.
      const std::size_t n = t.size() - 59;  // bytes on the line
      // In an xxd line the bytes start at column 10 and the characters at 59: 8 digits, a colon
      // and a blank, 16 bytes in 47 columns, two blanks. The characters begin at 59 even on a
      // short line, so the length beyond 59 is the number of bytes.
      std::string offset = t.substr(0, 8);
      for (char& c : offset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The bytes take 3 * n - 1 columns, as the last has no blank after it; for 12 bytes that is
      // 35. The blank is added by hand, because our line has one after its last byte too.
      EXPECT_EQ(ours, offset + "  " + t.substr(10, 3 * n - 1) + " " + t.substr(59) + "\r\n") << size;
    }
  }
  EXPECT_EQ(HexDumpLines(replyWith({}))[0], "00000000  50 00 51 40 06 00 00 0C 00 00 00 00 P.Q@........\r\n");
}

TEST(NemQueryTexts, TelnetShowsPrintablesCrAndLfOnly) {
  // The bytes sit around the limits of what is shown: 0x7E is the last printable one, 0x7F is
  // already left out. Negotiation bytes, the tab and bytes from 0x80 up vanish without a mark in
  // their place.
  const std::vector<std::uint8_t> bytes{0xFF, 0xFB, 0x01, 'O', '\t', 'K', 0x07, 0x80, 0xC3, '\r', '\n', 0x7E, 0x7F, 0};
  EXPECT_EQ(TelnetShown(bytes), "OK\r\n~");
}

// The connection listing of a node whose name, slot 3 workstation and Lyr2
// channel all carry `raw`: each row shows `shown` where the text stands.
std::vector<std::string> expectListedAs(const std::string& raw, const std::string& shown) {
  // The three texts come from different parts of the status body, so a filter applied to just one
  // of them would be noticed. Slot 3 has a revision and the channel has 0, which gives a row
  // without a revision column.
  nodequery::StatusBodyBuilder b;
  b.node(0x7F000001, raw);
  b.slot(3, {true, 0x0A010203, raw, 0x0102});
  b.lyr2(1, 2, {true, 0x0A010204, raw, 0});
  const auto items = ConnectionStatusItems(nodequery::StatusBody(b.body()));
  // The heading, slot 3, the station channel, and the node's own port.
  EXPECT_EQ(items.size(), 4u) << shown;
  // The rows are indexed below, so a short listing must leave here. EXPECT and a plain return are
  // used because the ASSERT macros cannot stand in a function that returns a value.
  if (items.size() != 4u) return items;
  EXPECT_NE(items[0].find("Nem BOARD ID = " + shown + "         IPAddress = 127.000.000.001\r\n"), std::string::npos)
      << items[0];
  EXPECT_EQ(items[1], "   010.001.002.003   001.02    " + shown + "\r\n");
  EXPECT_EQ(items[2], "   010.001.002.004       " + shown + "\r\n");
  EXPECT_EQ(items[3], "   127.000.000.001       " + shown + "\r\n");
  // The rows go back to the caller so that it can look at every character of them, not only at the
  // names.
  return items;
}

// A node's name and the workstations' descriptions come from the node: the
// listing shows them without control characters, so that a control byte
// can neither break a row nor reach the display raw.
TEST(ConsoleListingTexts, ControlBytesOfNamesAndDescriptionsAreNotShown) {
  struct Case {
    std::string raw, shown;
  };
  const std::vector<Case> cases{
      {"NEM01", "NEM01"},
      {"NE\x1B[2JM", "NE[2JM"},          // an escape sequence loses its ESC
      {"A\rB\nC\tD", "ABCD"},            // no line break inside a row
      {"\x07\x08\x7F\x81\x9DX", "X"},  // bell, backspace, DEL, C1
      {std::string("Z\0Y", 3), "Z"},     // the field ends at its first NUL
  };
  for (const Case& c : cases) {
    // A control byte is looked for in the whole row, including the text around the name. CR and LF
    // are allowed since each row ends with them; that none stands inside a row follows from the
    // exact comparisons in expectListedAs.
    for (const auto& item : expectListedAs(c.raw, c.shown))
      for (char ch : item) {
        // Plain char may be signed, and then a UTF-8 byte such as 0xC3 would be negative and count
        // as a control character.
        const auto u = static_cast<unsigned char>(ch);
        EXPECT_TRUE(u >= 0x20 || ch == '\r' || ch == '\n') << int(u);
        EXPECT_NE(u, 0x7F);
      }
  }
  // Only the control bytes themselves go. The printable rest of an escape sequence stays as
  // harmless text, which keeps the filter free of any parsing of sequences.
  EXPECT_EQ(NodeTextShown("\x1B]0;x\x07ok"), "]0;xok");
}

// Names and descriptions with letters of the ANSI code page, as the node
// sends them, and control bytes among them: each as the console shows it.
struct NodeTextCase {
  std::string raw, shown;
};
const std::vector<NodeTextCase>& nodeTextCases() {
  // Built once at the first call and shared by reference between the listing test and the window
  // test. The raw side is in ANSI bytes, the shown side in UTF-8. One literal is split before its
  // B because B is a hex digit and would otherwise be read as part of the \x9D escape.
  static const std::vector<NodeTextCase> cases{
      {"Z\xFCrich-Ost", "Z\u00FCrich-Ost"},
      {"\xC6\xD8\xC5 \xE9t\xE9 \xBD\xB0", "\u00C6\u00D8\u00C5 \u00E9t\u00E9 \u00BD\u00B0"},
      {"\x80 Ma\xDF\x96Stab\x85\x9F", "\u20AC Ma\u00DF\u2013Stab\u2026\u0178"},
      {"A\x81\x8D\x8F\x90\x9D" "B", "AB"},            // undefined bytes are C1 controls
      {"K\xF6ln\x1B[2J\x7F", "K\u00F6ln[2J"},          // ESC and DEL
      {"S\xE3o\rPaulo\n\t\x07", "S\u00E3oPaulo"},     // no line break inside a row
      {"NEM\xC3\xA9", "NEM\u00C3\u00A9"},                // ANSI, though it would read as UTF-8 "NEMé"
  };
  return cases;
}

TEST(ConsoleNodeTexts, AnsiLettersAreShownAndControlsDropped) {
  for (const NodeTextCase& c : nodeTextCases()) expectListedAs(c.raw, c.shown);
}

TEST(NemQueryTexts, EchoRepliesDecodeByTypeAndIdentifier) {
  // The packet is set up as an echo reply, which is ICMP type 0. The time shown is the current
  // tick less the one the packet carries: 1003 - 1000 = 3 ms.
  net::IcmpPacket p;
  p.from = 0x7F000001;
  p.type = 0;
  p.identifier = 77;
  p.sequence = 2;
  p.tick = 1000;
  EXPECT_EQ(DecodeEchoReply(p, 64, 77, 1003), " 64 bytes from 127.0.0.1 icmp_seq = 2.time: 3 ms \r\n");
  // The identifier tells this program's echoes from those of others on the same host, as a raw
  // ICMP socket can receive both.
  EXPECT_EQ(DecodeEchoReply(p, 64, 78, 1003), " reveived someone else's packet!\r\n");
  // The identifier matches here, so it is the type alone that makes the packet a non-echo.
  p.type = 3;
  EXPECT_EQ(DecodeEchoReply(p, 64, 77, 1003), " non-echo type 3 recvd\r\n");
}

TEST(NemQueryTexts, BadRepliesAreOneLineEachAndNothingIsReadPastTheReply) {
  // A fuzz of the reply path: mutated replies from a node never show more
  // than was received, and every failure is a single line.
  nemsim::QueryService node(nemsim::uniqueLoopbackAddress());
  ASSERT_TRUE(node.start());
  // The fixed seed gives the same series of replies in each run, so the round number in a failure
  // message is enough to find the reply again.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::uint8_t> reply = replyWith(std::vector<std::uint8_t>(rng() % 64, 'x'));
    // The three changed bytes can fall in the header as well as in the body, so some replies
    // announce a length other than the one they have.
    for (int m = 0; m < 3; ++m) reply[rng() % reply.size()] = static_cast<std::uint8_t>(rng());
    // One reply in four, on average, is cut to a random shorter length, which can be less than the
    // header or even zero.
    if (rng() % 4 == 0) reply.resize(rng() % reply.size());
    node.setReply(31, reply);
    // The announced length can only be read from a reply with a full 12-byte header. A reply is
    // lying when the length accepted from its header differs from the number of bytes the node
    // holds.
    const bool lying = reply.size() >= 12 && nodequery::checkAnnouncedLength(nodequery::announcedLength(reply)).total != reply.size();
    // About half of the lying replies are followed by a close, so that both a short reply on an
    // open connection and one on a closed connection are met.
    node.setFault(lying && rng() % 2 ? nemsim::QueryFault::CloseMidReply : nemsim::QueryFault::None);
    RecordingSink sink;
    QueryRequest q;
    q.address = node.address();
    q.command = 31;
    const QueryOutcome out = RunNemQuery(q, sink);
    ASSERT_EQ(sink.lines.size(), 1u) << round;
    if (out.ok) {
      // One received byte becomes at most three bytes of UTF-8, as 0x80 does for the euro sign,
      // and CR LF adds two. A longer line would therefore hold something the node did not send.
      EXPECT_LE(sink.lines[0].first.size(), reply.size() * 3 + 2) << round;
    }
  }
}

// ---- the console window -------------------------------------------------------------

// A Telnet peer: negotiates, sends control and high bytes and a line, then
// echoes what it gets until told to hang up.
class TelnetPeer {
 public:
  explicit TelnetPeer(const std::string& address) : address_(address) {
    // Close-on-exec keeps the listening socket out of programs the test process starts, which
    // would otherwise hold the port open.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    // A failed bind or listen leaves ok_ false and no thread running; the test has to ask ok()
    // before it uses the peer.
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listen_, 1) == 0;
    // Started last, when the listening socket is ready and the members that serve() uses are
    // initialised.
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~TelnetPeer() {
    // The order matters: the flag lets serve() leave its loop within one 20 ms poll, the join
    // waits for that, and only then is the listening socket closed. Closed earlier, its number
    // could be reused while the thread still polls it.
    hangUp_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  static constexpr std::uint16_t kPort = 2323;
  bool ok() const { return ok_; }
  std::string received() {
    // The serving thread appends to the text while the test polls it, so a copy is returned from
    // under the lock.
    std::lock_guard lock(mutex_);
    return received_;
  }
  void hangUp() { hangUp_ = true; }

 private:
  void serve() {
    pollfd p{listen_, POLLIN, 0};
    // Waits in steps of 20 ms so that a hang-up is noticed even if nobody connects. A connection
    // or a poll error ends the loop too. Only one connection is accepted in the life of a peer.
    while (!hangUp_ && ::poll(&p, 1, 20) == 0) {
    }
    if (hangUp_) return;
    const int fd = ::accept(listen_, nullptr, nullptr);
    // Two Telnet negotiations, IAC WILL 1 and IAC DO 3, then a text with a tab, a bell and two
    // high bytes in it. Once the console has left those out, "User name" remains, which is what
    // the Telnet test waits for.
    const std::string hello = std::string("\xFF\xFB\x01\xFF\xFD\x03", 6) + "Us\ter\x07 \x80\xFEname\r\n";
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    while (!hangUp_) {
      pollfd c{fd, POLLIN, 0};
      if (::poll(&c, 1, 20) <= 0) continue;
      char buf[64];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Zero means that the console closed the connection, a negative value that receiving failed;
      // both end the session.
      if (n <= 0) break;
      {
        // The bytes are recorded before they are echoed, so a test that sees the echo in the
        // window finds them in received() as well. The lock ends before the send, which therefore
        // cannot hold up a reader.
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
      }
      ::send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  std::string address_;
  int listen_ = -1;
  bool ok_ = false;
  std::atomic<bool> hangUp_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// A raw string, so the \x escapes of the last reply reach the scenario parser as written. Its NUL
// must vanish to give PERFDATA, and its bytes E9 and 80 must appear as é and €. KSR-TEST2 is the
// last row of the listing, which is why tests wait for that name.
constexpr const char* kScenario = R"(
node NEMBOARD-ABCDEFGHIJKLMNO 10.1.2.245
port 50020 10.1.2.3 DESK-ONE
revision 50020 0x0102
port 50030 10.1.2.4 DESK-TWO
port 50320 10.0.0.9 OKVA-A
state 50320 0
port 50330 10.0.0.10 OKVA-B
lyr2 50441 10.0.0.6 CONSOLE-L2
revision 50441 0x0203
port 50560 10.0.0.11 KSR-TEST
port 50570 10.0.0.12 KSR-TEST2
state 50570 0xFFFFFFFF
reply 31 PERF\x00DATA \xE9\x80 OK
)";

// Gives each test an install whose address book knows one simulated node, and that node running at
// a loopback address of its own. A test normally calls startAt(), waits with queryDone() for the
// name request made at start, and then compares what the view gained through since() or runLast().
class NemQueryConsole : public ConsoleTest {
 protected:
  void SetUp() override {
    // The address comes first, because the install is made for it and the service listens on it.
    node = nemsim::uniqueLoopbackAddress();
    demo = testsupport::SetupDemoInstall(folder + "/demo", node);
    ConsoleTest::SetUp();
    // Points the console at the demo install. This has to be in the settings before start()
    // creates the window.
    setString(std::string(kInstallPathKey), std::string(kInstallPathValue), demo);
    const auto parsed = nemsim::parseScenario(kScenario);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    service = std::make_unique<nemsim::QueryService>(node);
    // The status body and the replies are in place before the service starts, so the first request
    // already gets the scenario's answer.
    service->setStatusBody(parsed.scenario.statusBody());
    for (const auto& [command, reply] : parsed.scenario.replies)
      service->setReply(static_cast<std::uint8_t>(command), reply);
    ASSERT_TRUE(service->start());
  }
  void TearDown() override {
    // The query workers end first, then the window goes, and the node last, so no worker is still
    // talking to a service that has been destroyed.
    if (dlg) dlg->joinWorkers();
    ConsoleTest::TearDown();
    service.reset();
  }

  // A console whose start-up name request asks `address`.
  void startAt(const std::string& address) {
    // The console takes its first address from the last one used on COM3, so it must be stored
    // before the start. An empty address is allowed and used by the address book test.
    setString(PortKeyPath("COM3"), std::string(kLastIpAddrUsed), address);
    start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->statusQueriesStarted() > 0; }));
  }
  bool queryDone() {
    // The limit leaves room for the 30 seconds after which a query to a silent node gives up.
    if (!testsupport::pumpUntil([&] { return !dlg->queryRunning(); }, 40)) return false;
    // The query's end reached the window before it was marked done.
    QCoreApplication::processEvents();
    return drained();
  }
  std::string viewText() const { return dlg->view()->toPlainText().toStdString(); }
  // What the view gained since `from`.
  std::string since(const std::string& from) const { return viewText().substr(from.size()); }
  std::string runLast() {
    // The text is taken before the click, so the result holds the start lines of the query as well
    // as its reply.
    const std::string before = viewText();
    Named<QPushButton>(dlg, "ctl1032")->click();
    EXPECT_TRUE(queryDone());
    return since(before);
  }
  std::string caption() const { return dlg->windowTitle().toStdString(); }
  std::string stored(std::string_view name) const { return PeekPortSetting("COM3", name).value_or("<missing>"); }
  template <class Dialog>
  // Opens a dialog by its button, or New query by its command (no button).
  Dialog* openDialog(const char* button, const char* name) {
    if (button)
      Named<QPushButton>(dlg, button)->click();
    else
      dlg->command(ID_NEW_QUERY);
    // The dialog opens from the event loop, so it is looked for while events are pumped. The cast
    // to Dialog is not checked: the caller has to give the object name that belongs to the type.
    // If no such dialog appears the result is null, which callers assert against.
    Dialog* d = nullptr;
    testsupport::pumpUntil(
        [&] {
          auto* w = dlg->findChild<QDialog*>(QLatin1String(name));
          d = static_cast<Dialog*>(w);
          return w && w->isVisible();
        });
    return d;
  }

  // `node` is the address of the simulated node in its plain spelling. `demo` is the install's
  // path in Windows form with its separator at the end, so that "Bin\\..." can be appended
  // directly.
  std::string node, demo;
  std::unique_ptr<nemsim::QueryService> service;
};

TEST_F(NemQueryConsole, NameRequestThenConnectionStatusListing) {
  startAt(node);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return caption().find("NEMBOARD") != std::string::npos; }));
  EXPECT_EQ(caption(), "COM3 = Nem Status Monitor [disconnected]              IP = " + node +
                           " Nem = NEMBOARD-ABCDEFGHIJKLMNO");
  EXPECT_EQ(dlg->nodeName(), "NEMBOARD-ABCDEFGHIJKLMNO");
  ASSERT_TRUE(queryDone());
  EXPECT_EQ(dlg->request().command, 0);  // Last command now sends command 0
  EXPECT_FALSE(dlg->progressRunning());

  const std::string before = viewText();
  auto* nodes = openDialog<NemConnectionDlg>("ctl1031", "NemConnectionDlg");
  ASSERT_TRUE(nodes);
  EXPECT_EQ(Named<QLineEdit>(nodes, "ctl1013")->text().toStdString(), node);
  Named<QPushButton>(nodes, "ctl1")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("KSR-TEST2") != std::string::npos; }));
  ASSERT_TRUE(queryDone());
  std::ifstream golden(VOR_DROVIK_GOLDEN);
  ASSERT_TRUE(golden);
  std::stringstream expected;
  expected << golden.rdbuf();
  const std::string shown = since(before);
  // The start lines carry the node's address, which is picked at run time, so they are compared
  // apart. From the line of dashes on, the listing has to equal the golden file exactly.
  const std::size_t heading = shown.find("-------------------------");
  ASSERT_NE(heading, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(0, heading), "\n Starting connection request to Nem.\n\n Connecting to [" + node + "]\n");
  EXPECT_EQ(shown.substr(heading), expected.str());
  EXPECT_EQ(service->requests().back(), nodequery::makeRequest(1));

  // Last command repeats the listing.
  EXPECT_THAT(runLast(), HasSubstr("   010.001.002.003   001.02    DESK-ONE\n"));

  QImage shot = dlg->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "drovik_query.png"));
  EXPECT_GE(shot.width(), 400);
  EXPECT_GE(shot.height(), 300);
  // The picture shows the whole window, so the view's rectangle is mapped into window coordinates
  // before the colours in it are counted.
  const QRect view(dlg->view()->viewport()->mapTo(dlg, QPoint(0, 0)), dlg->view()->viewport()->size());
  const auto count = testsupport::countColours(shot, view, Qt::black, QColor(0, 255, 0));
  EXPECT_GT(count.text, 1000);
}

TEST_F(NemQueryConsole, RepliesAreShownByTheirCommand) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  std::vector<std::uint8_t> dump(20);
  // The bytes run from 0x30 to 0x30 + 19 * 9 = 0xDB without wrapping. With the 12 header bytes the
  // reply has 32, so the dump fills exactly two lines.
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(0x30 + i * 9);
  service->setReply(150, replyWith(dump));
  // The rows with the hex display on come last, so the display is switched just once. With it on,
  // commands 31 and 150 add only the start lines to the view, while command 0 still reports its
  // receipt.
  struct Case {
    int command;
    bool hex;
    std::string shown;  // after the start lines
  } cases[] = {
      {31, false, "PERFDATA \xC3\xA9\xE2\x82\xAC OK\n"},
      {150, false, "00000000  50 00 51 40 06 00 00 20 00 00 00 00 30 39 42 4B P.Q@... ....09BK\n"
                   "00000010  54 5D 66 6F 78 81 8A 93 9C A5 AE B7 C0 C9 D2 DB T]fox...........\n"},
      {0, false, " Nem CM query request command = 0 received.\n"},
      {7, false, ""},
      {2, false, ""},
      {3, false, ""},
      {28, false, ""},
      {29, false, ""},
      {31, true, ""},
      {150, true, ""},
      {0, true, " Nem CM query request command = 0 received.\n"},
  };
  for (const auto& c : cases) {
    // The command toggles the display, so it is sent only when the state differs from the one
    // wanted.
    if (dlg->hexDisplay() != c.hex) dlg->command(ID_HEX_DISPLAY);
    dlg->request().command = c.command;
    dlg->request().data1 = 0x01020304;
    dlg->request().data2 = 0x0A0B;
    const std::size_t asked = service->requests().size();
    const std::string shown = runLast();
    const std::string start = "\n Starting connection request to Nem\n Connecting to = [" + node + "] \n";
    EXPECT_EQ(shown, start + c.shown) << c.command << (c.hex ? " hex" : "");
    // The query may be over in the window before the node has recorded the request, above all for
    // commands that show no reply, so the count is waited for rather than compared at once.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return service->requests().size() == asked + 1; })) << c.command;
    EXPECT_EQ(service->requests().back(), nodequery::makeRequest(static_cast<std::uint8_t>(c.command), 0x01020304, 0x0A0B));
  }
}

TEST_F(NemQueryConsole, FailuresAreOneLineAndTheNextQueryRunsAtOnce) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  dlg->request().command = 31;
  service->setFault(nemsim::QueryFault::CloseMidReply);
  std::string shown = runLast();
  EXPECT_THAT(shown, HasSubstr(" Read (recv) data failed err = WSAEDISCON - graceful shutdown in progress\n"));
  // Bytes received before the connection broke are not shown, as a part of a reply could be taken
  // for the whole.
  EXPECT_THAT(shown, ::testing::Not(HasSubstr("PERF")));
  // The node announces 60000 bytes. The reply is refused for its size, and the next query must not
  // be affected by it.
  service->setFault(nemsim::QueryFault::LyingLength, 60000);
  EXPECT_THAT(runLast(), HasSubstr(" Read (recv) data failed err = WSAEMSGSIZE _Message too long\n"));
  service->setFault(nemsim::QueryFault::None);
  EXPECT_THAT(runLast(), HasSubstr("PERFDATA"));

  service->setFault(nemsim::QueryFault::Silence);
  // The time-out is measured on the test clock, the one the query itself waits by, so the 30
  // seconds need not pass in real time.
  const auto began = clock.clock().steadyNow();
  shown = runLast();
  EXPECT_THAT(shown, HasSubstr(" Read (recv) data timed out.. Aborting\n"));
  EXPECT_GE(clock.clock().steadyNow() - began, std::chrono::seconds(30));
  EXPECT_FALSE(dlg->progressRunning());
  service->setFault(nemsim::QueryFault::None);
  EXPECT_THAT(runLast(), HasSubstr("PERFDATA"));
}

TEST_F(NemQueryConsole, ARefusedConnectIsTwoRedLinesAndTheCaptionKeepsTheKnownName) {
  // An address of its own on which nothing listens, so the system refuses the connection at once.
  const std::string refused = nemsim::uniqueLoopbackAddress();
  // A name request that fails leaves no mode behind: the listing asked for
  // next is shown.
  startAt(refused);
  ASSERT_TRUE(queryDone());
  EXPECT_THAT(viewText(), HasSubstr(" " + refused + " failed to connect err = WSAECONNREFUSED - connection refused\n"));
  EXPECT_EQ(caption(), "COM3 = Nem Status Monitor               IP = " + refused + " Nem = FAILED CONNECTION");
  dlg->request().address = node;
  dlg->request().command = 1;
  dlg->request().statusListing = true;
  EXPECT_THAT(runLast(), HasSubstr("Nem BOARD ID = NEMBOARD-ABCDEFGHIJKLMNO"));
  // A listing that is not a name request leaves the node name alone, even though its reply carries
  // the name.
  EXPECT_EQ(dlg->nodeName(), "FAILED CONNECTION");

  // With a name known, a refusal shows it in the caption.
  dlg->request().address = node;
  dlg->request().nameRequest = true;
  runLast();
  EXPECT_EQ(dlg->nodeName(), "NEMBOARD-ABCDEFGHIJKLMNO");
  dlg->request().address = refused;
  const std::string before = viewText();
  runLast();
  ASSERT_TRUE(drained());
  const std::string shown = since(before);
  EXPECT_THAT(shown, HasSubstr(" " + refused + " failed to connect err = WSAECONNREFUSED - connection refused\n Nem Name = FAILED CONNECTION\n"));
  EXPECT_EQ(caption(), "COM3 = Nem Status Monitor               IP = " + refused + " Nem = NEMBOARD-ABCDEFGHIJKLMNO");
  // Both lines are red.
  int red = 0;
  // Colours belong to the fragments of a text block, so the two kinds of lines are found by their
  // text and their red fragments counted.
  for (QTextBlock b = dlg->view()->document()->begin(); b.isValid(); b = b.next())
    if (b.text().contains(QStringLiteral("failed to connect")) || b.text().contains(QStringLiteral("Nem Name =")))
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().foreground().color() == QColor(255, 0, 0)) ++red;
  EXPECT_GE(red, 4);  // the two of the start-up and the two of this query
  EXPECT_FALSE(dlg->progressRunning());
}

// The console window over a node whose name and descriptions carry letters
// of the ANSI code page and control bytes: the caption after a name request
// and the connection status listing show them as the console shows node
// texts.
class ConsoleNodeTextsWindow : public NemQueryConsole {};

TEST_F(ConsoleNodeTextsWindow, CaptionAndListingShowAnsiLettersWithoutControls) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  for (const NodeTextCase& c : nodeTextCases()) {
    nodequery::StatusBodyBuilder b;
    // The last part of this address is 0xF5, or 245, so the listing below shows 005 for it.
    b.node(0x0A0102F5, c.raw);
    b.slot(2, {true, 0x0A010203, c.raw, 0x0102});
    service->setStatusBody(b.body());

    dlg->request().address = node;
    // The name request as the console makes it at start.
    dlg->request().command = 1;
    dlg->request().statusListing = dlg->request().nameRequest = true;
    runLast();
    // The answer reaches the window after the query's end.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !dlg->request().nameRequest; }));
    EXPECT_EQ(dlg->nodeName(), c.shown);
    EXPECT_EQ(caption(), "COM3 = Nem Status Monitor [disconnected]              IP = " + node + " Nem = " + c.shown);

    // A completed name request leaves command 0 behind, so the listing is asked for anew with its
    // command and its flag.
    dlg->request().command = 1;
    dlg->request().statusListing = true;
    const std::string shown = runLast();
    EXPECT_THAT(shown, HasSubstr("Nem BOARD ID = " + c.shown + "         IPAddress = 010.001.002.005\n")) << c.shown;
    EXPECT_THAT(shown, HasSubstr("\n   010.001.002.003   001.02    " + c.shown + "\n")) << c.shown;
  }
}

TEST_F(NemQueryConsole, PingsThreeEchoesAndTheSyncPingsFlag) {
  net::IcmpSocket probe;
  // Sending echoes needs a right that not every user has, so this is tried first and the test
  // skipped instead of failed.
  if (probe.open(1) != 0) GTEST_SKIP() << "this user may open no ICMP socket";
  probe.close();
  startAt(node);
  ASSERT_TRUE(queryDone());
  dlg->request().address = "127.0.0.1";
  dlg->request().command = kPingCommand;
  const std::string before = viewText();
  Named<QPushButton>(dlg, "ctl1032")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("PING query completed..") != std::string::npos; }));
  // The dot after the sequence number has no blank behind it, as in the console's text. The
  // pattern has to match the whole line, and its one group takes the sequence number.
  const std::regex reply(R"( \d+ bytes from 127\.0\.0\.1 icmp_seq = (\d)\.time: -?\d+ ms )");
  std::istringstream lines(since(before));
  std::vector<std::string> sequences;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, reply)) sequences.push_back(m[1]);
  }
  EXPECT_THAT(sequences, ElementsAre("0", "1", "2"));
  EXPECT_THAT(since(before), HasSubstr("\nPINGing IPAddress 127.0.0.1\n"));

  const PingOutcome ok = dlg->PingNemAddress("127.0.0.1");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.lastLine, " PING query completed OK..\r\n");

  testsupport::SilentNamespace ns;
  if (!ns.ready()) GTEST_SKIP() << "no network namespace: " << ns.why();
  // Two sinks keep the variants apart: the dialog's ping ends with a closing line, giving four
  // lines for three echoes, while the Sync variant gives three and reports its result in
  // PingOutcome.
  RecordingSink dialogSink, syncSink;
  PingOutcome silent;
  // The test's clock moves while this thread waits in its event loop, so
  // the pings into the namespace run on a thread of their own meanwhile.
  std::atomic<bool> ended{false}, entered{false};
  std::thread pinger([&] {
    entered = ns.run([&] {
      PingNem(testsupport::SilentNamespace::kSilentAddress, PingVariant::QueryDialog, dialogSink);
      silent = PingNem(testsupport::SilentNamespace::kSilentAddress, PingVariant::Sync, syncSink);
    });
    // Set last, after both pings, so the loops below cannot end while the thread still needs the
    // clock to move.
    ended = true;
  });
  // The thread needs the clock to end: after a failure the loop runs on.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ended.load(); }, 90))
      << "the pings into the silent namespace did not end within 90 s";
  while (!ended) testsupport::pumpUntil([&] { return ended.load(); });
  // Nothing between the start of the thread and this join may leave the test, since destroying a
  // joinable std::thread ends the program; hence EXPECT and not ASSERT above. The join also makes
  // it safe to read `silent`, which is no atomic.
  pinger.join();
  ASSERT_TRUE(entered) << "could not enter the silent namespace";
  const std::string timedOut = std::string(testsupport::SilentNamespace::kSilentAddress) + " recvfrom timed out\r\n";
  ASSERT_EQ(dialogSink.lines.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dialogSink.lines[i], std::make_pair(timedOut, Ink::Error));
  EXPECT_EQ(dialogSink.lines[3], std::make_pair(std::string("\r\nPING query completed..\r\n"), Ink::Tcp));
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.lastLine, " " + timedOut);
  EXPECT_EQ(syncSink.lines.size(), 3u);
}

TEST_F(NemQueryConsole, QueryDialogFieldsAndWhatOkStores) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  struct HelpCase {
    int command;
    const char* selected;
  } helps[] = {{31, "031:-Print performance data"}, {123, "203:-Force trap to NemFailure(0x123, 98)"},
               {244, "001:-send NemC data"},        {245, "001:-send NemC data"}};
  // Commands 244 and 245 have no help entry of their own here, so the list stands on its first
  // one.
  for (const auto& h : helps) {
    dlg->request().command = h.command;
    IPAddressDLG d(*dlg);
    EXPECT_EQ(Named<QComboBox>(&d, "ctl1007")->currentText().toStdString(), h.selected) << h.command;
    EXPECT_EQ(Named<QComboBox>(&d, "ctl1007")->count(), 56);
  }

  // What OK stores: a command beyond 255 keeps its low byte, so 300 is sent as 300 - 256 = 44 and
  // 463 meets the question of command 207. Answering No stores command 0. The data is read as 32
  // bits, so 0xFFFFFFFF becomes -1, and text that is no number gives 0.
  struct OkCase {
    const char* command;
    const char* data1;
    int answer;  // 0: no question
    int sent;
    std::int32_t data1Sent;
  } oks[] = {{"31", "0x1F", 0, 31, 31},         {"215", "0x0", ui::kAnswerNo, 0, 0},  {"215", "0x0", ui::kAnswerYes, 215, 0},
             {"199", "0x0", 0, 199, 0},         {"240", "0x0", 0, 240, 0},       {"463", "0x0", ui::kAnswerNo, 0, 0},
             {"300", "0xFFFFFFFF", 0, 44, -1},  {"x", "zz", 0, 0, 0}};
  for (const auto& c : oks) {
    const std::size_t boxes = ui.messageBoxes().size();
    // The answer is laid ready before the click, because the question comes up while OK is being
    // handled. Cases with 0 expect no box at all.
    if (c.answer) ui.answerMessageBox(c.answer);
    IPAddressDLG d(*dlg);
    Named<QLineEdit>(&d, "ctl1010")->setText(QString::fromUtf8(c.command));
    Named<QLineEdit>(&d, "ctl1005")->setText(QString::fromUtf8(c.data1));
    Named<QPushButton>(&d, "ctl1")->click();
    EXPECT_EQ(dlg->request().command, c.sent) << c.command;
    EXPECT_EQ(dlg->request().data1, c.data1Sent) << c.command;
    ASSERT_EQ(ui.messageBoxes().size(), boxes + (c.answer ? 1 : 0)) << c.command;
    if (c.answer) {
      EXPECT_EQ(ui.messageBoxes().back().title, "Zep Warning");
    }
  }
  dlg->request().data1 = 31;
  {
    IPAddressDLG d(*dlg);
    EXPECT_EQ(Named<QLineEdit>(&d, "ctl1005")->text(), "0x01F");
  }

  // Contact asks the name at the query port whatever the port field says.
  dlg->request().port = 50641;
  {
    IPAddressDLG d(*dlg);
    Named<QLineEdit>(&d, "ctl1002")->setText(QString::fromStdString(node));
    Named<QPushButton>(&d, "ctl4")->click();
    EXPECT_EQ(Named<QLineEdit>(&d, "ctl1071")->text(), "Nem name = NEMBOARD-ABCDEFGHIJKLMNO");
    Named<QLineEdit>(&d, "ctl1002")->setText(QString::fromStdString(nemsim::uniqueLoopbackAddress()));
    Named<QPushButton>(&d, "ctl4")->click();
    // 10061 is the number of WSAECONNREFUSED: nothing listens at the fresh address.
    EXPECT_EQ(Named<QLineEdit>(&d, "ctl1071")->text(), " Err on connect call = 10061");
  }
  // The node selection never changes the port.
  NemConnectionDlg nodes(*dlg);
  EXPECT_EQ(Named<QLineEdit>(&nodes, "ctl1018")->text(), "50641");
  Named<QPushButton>(&nodes, "ctl1")->click();
  EXPECT_EQ(dlg->request().port, 50641);
  EXPECT_EQ(dlg->request().command, 1);
  EXPECT_TRUE(dlg->request().statusListing);
}

// The console's three address fields are the platform's address control:
// each takes the table of addresses typed and pasted as people give them
// (either form, leading zeros as decimal, noise around a pasted address left
// out). Contact asks the node at an address pasted with a blank before it.
TEST_F(NemQueryConsole, EveryAddressFieldTakesAnAddressAsPeopleGiveIt) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  IPAddressDLG query(*dlg);
  NemConnectionDlg nodes(*dlg);
  DrovikNewConnection connection(dlg->ReadNemAddressBook());
  connection.OnTcp();  // the address is a TCP connection's
  const struct {
    QDialog* dialog;
    const char* field;
  } fields[] = {{&query, "ctl1002"}, {&nodes, "ctl1013"}, {&connection, "ctl1060"}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    auto* box = f.dialog->findChild<pinwick::IpAddressEdit*>(QLatin1String(f.field));
    ASSERT_NE(box, nullptr) << "the field is no address control";
    // Typed keys and pastes go to the field with the focus, so the dialog is shown first. It is
    // hidden again at the end of the turn to leave the focus to the next one.
    f.dialog->show();
    box->setFocus();
    const int ran = testsupport::expectAddressesReadAsTheirReference(
        box, [box] { return box->address(); }, testsupport::addressEditCases());
    // Guards against a run in which the table checks nothing: at least one case must have given a
    // whole address.
    EXPECT_GT(ran, 0) << "no case of the table gave a whole address";
    f.dialog->hide();
  }

  auto* address = query.findChild<QLineEdit*>(QStringLiteral("ctl1002"));
  // Selects the old address so that the paste replaces it instead of being put in its midst.
  address->selectAll();
  testsupport::putOnClipboard(QString::fromStdString(" " + RewrittenAddress(node, true) + "\n"));
  testsupport::pasteBy(address, testsupport::BoxPaste::CtrlV);
  Named<QPushButton>(&query, "ctl4")->click();
  EXPECT_EQ(Named<QLineEdit>(&query, "ctl1071")->text(), "Nem name = NEMBOARD-ABCDEFGHIJKLMNO");
  // The clipboard is shared by the whole test process, so the pasted address is not left for later
  // tests.
  QApplication::clipboard()->clear();
}

// A port the network has no such number for is refused on OK with a word,
// the dialog open and nothing taken; a port within 0 to 65535 is taken.
TEST_F(NemQueryConsole, APortBeyondTheNetworksIsRefusedWithAWord) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  // The values stand on both sides of the limits 0 and 65535. 116176 is 65536 + 50640: cut to 16
  // bits it would pass for the valid port 50640. 99999999999 does not fit into 32 bits either.
  const struct {
    const char* typed;
    int taken;  // -1: refused
  } cases[] = {{"116176", -1}, {"65536", -1}, {"-1", -1}, {"99999999999", -1}, {"65535", 65535}, {"50640", 50640}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A value that no row uses, so finding it again after a refusal proves that nothing was taken.
    dlg->request().port = 1234;
    {
      IPAddressDLG d(*dlg);
      d.show();
      Named<QLineEdit>(&d, "ctl1004")->setText(QLatin1String(c.typed));
      const std::size_t boxes = ui.messageBoxes().size();
      Named<QPushButton>(&d, "ctl1")->click();
      if (c.taken < 0) {
        ASSERT_EQ(ui.messageBoxes().size(), boxes + 1) << "a port beyond the network's went without a word";
        EXPECT_THAT(ui.messageBoxes().back().text, ::testing::HasSubstr(std::string("\"") + c.typed + "\""));
        EXPECT_TRUE(d.isVisible()) << "the refused dialog closed";
        EXPECT_EQ(dlg->request().port, 1234);
      } else {
        EXPECT_EQ(ui.messageBoxes().size(), boxes);
        EXPECT_EQ(dlg->request().port, c.taken);
      }
    }
    // The new connection dialog has a port field of its own and must keep to the same limits. TCP
    // and the node session are chosen before the port is typed.
    DrovikNewConnection connection(dlg->ReadNemAddressBook());
    connection.show();
    connection.OnTcp();
    connection.OnNemSession();
    Named<QLineEdit>(&connection, "ctl1066")->setText(QLatin1String(c.typed));
    const std::size_t boxes = ui.messageBoxes().size();
    Named<QPushButton>(&connection, "ctl1")->click();
    if (c.taken < 0) {
      EXPECT_EQ(ui.messageBoxes().size(), boxes + 1);
      EXPECT_TRUE(connection.isVisible());
    } else {
      EXPECT_EQ(ui.messageBoxes().size(), boxes);
      EXPECT_EQ(connection.tcpPort(), c.taken);
    }
  }
}

TEST_F(NemQueryConsole, TheAddressBookFillsBothDialogsAndAnEmptyOneOffersNull) {
  startAt("");
  ASSERT_TRUE(queryDone());
  dlg->request().address.clear();
  {
    IPAddressDLG d(*dlg);
    auto* list = Named<QComboBox>(&d, "ctl1029");
    ASSERT_GE(list->count(), 1);
    // The address book spells the address with three digits a part.
    EXPECT_EQ(RewrittenAddress(EntryAddress(list->currentText().toStdString()), false), node);
    EXPECT_EQ(RewrittenAddress(Named<QLineEdit>(&d, "ctl1002")->text().toStdString(), false), node);
  }
  {
    // The dialog brings the address into the plain spelling, both in its field and in the
    // console's request.
    dlg->request().address = RewrittenAddress(node, true);
    NemConnectionDlg nodes(*dlg);
    EXPECT_EQ(Named<QLineEdit>(&nodes, "ctl1013")->text().toStdString(), node);
    EXPECT_FALSE(Named<QLineEdit>(&nodes, "ctl1022")->text().isEmpty());
    EXPECT_EQ(dlg->request().address, node);
  }

  // Empty the node address database.
  {
    const auto path = paths::toLinux(demo + "Bin\\VorNemidAddrs.mdb");
    ASSERT_TRUE(path);
    db::Workspace ws = db::CreateWorkspace("", "admin", "");
    db::Database database = ws.OpenDatabase(path->string());
    db::Recordset rs = database.OpenRecordset("NemData");
    while (rs.RecordCount() > 0) {
      // A deleted record leaves no current one behind, so each turn moves to the first of those
      // that remain until the count is zero.
      rs.MoveFirst();
      rs.Delete();
    }
    // The workspace is closed before the next dialog reads the address book, so that it finds the
    // emptied table.
    ws.Close();
  }
  dlg->request().address.clear();
  IPAddressDLG d(*dlg);
  auto* list = Named<QComboBox>(&d, "ctl1029");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->itemText(0), "NULL");
  // Called directly, as choosing the only entry makes no change of selection. The NULL entry must
  // clear the address and not put its own text there.
  d.OnNodeChanged(0);
  EXPECT_EQ(Named<QLineEdit>(&d, "ctl1002")->text(), "");
  EXPECT_EQ(d.nodeDescription(), "NULL");
  Named<QLineEdit>(&d, "ctl1010")->setText(QStringLiteral("31"));
  Named<QPushButton>(&d, "ctl1")->click();
  EXPECT_THAT(caption(), ::testing::EndsWith(" Nem = NULL"));
}

TEST_F(NemQueryConsole, NewQueryRunsTheDialogsRequestAndRemembersTheAddress) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  const std::string before = viewText();
  auto* d = openDialog<IPAddressDLG>("ctl1033", "IPAddressDLG");
  ASSERT_TRUE(d);
  Named<QLineEdit>(d, "ctl1010")->setText(QStringLiteral("31"));
  Named<QPushButton>(d, "ctl1")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("PERFDATA") != std::string::npos; }));
  // Compared as a whole, so the start lines of a query made by the dialog are pinned too; they are
  // worded and spaced differently from those of Last command.
  EXPECT_EQ(since(before), "\n Starting connection request to Nem.\n\n Connecting to [" + node + "]\nPERFDATA \xC3\xA9\xE2\x82\xAC OK\n");
  EXPECT_EQ(stored(kLastIpAddrUsed), node);

  d = openDialog<IPAddressDLG>(nullptr, "IPAddressDLG");
  ASSERT_TRUE(d);
  Named<QPushButton>(d, "ctl2")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return viewText().find("Query Request Cancelled..") != std::string::npos; }));
}

TEST_F(NemQueryConsole, TelnetShowsPrintableTextAndSendsWhatIsTyped) {
  startAt(node);
  ASSERT_TRUE(queryDone());
  const std::string peerAddress = nemsim::uniqueLoopbackAddress();
  TelnetPeer peer(peerAddress);
  ASSERT_TRUE(peer.ok());
  dlg->request().address = peerAddress;
  dlg->request().port = TelnetPeer::kPort;
  dlg->request().command = kTelnetCommand;
  const std::string before = viewText();
  Named<QPushButton>(dlg, "ctl1032")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("User name\n") != std::string::npos; }))
      << since(before);
  EXPECT_THAT(since(before), HasSubstr("\nTelnet session from " + LocalHostName() + " to IPAddr:" + peerAddress + "\n"));
  // The progress display ends once the session stands, although the query itself lasts until the
  // connection is closed.
  EXPECT_FALSE(dlg->progressRunning());
  QTest::keyClicks(dlg->view(), "AB");
  ASSERT_TRUE(testsupport::pumpUntil([&] { return peer.received() == "AB"; }));
  // The view shows the typed letters as the peer echoed them, right after the greeting.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("User name\nAB") != std::string::npos; }));
  // The peer closes the connection, and the console has to notice this by itself and end the
  // query.
  peer.hangUp();
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return since(before).find("Telnet connection to " + peerAddress + " terminated.\n") != std::string::npos; }));
  EXPECT_TRUE(queryDone());
}

// The node address book spells addresses with three digits a group
// ("127.000.077.001"); the dialogs hand that spelling on as it stands, and
// Ping, Contact and the queries reach the node with it.
class ConsoleAddressSpelling : public NemQueryConsole {
 protected:
  static std::string zeroPadded(const std::string& address) {
    std::uint32_t a = 0;
    EXPECT_TRUE(net::parseIPv4(address, a)) << address;
    return fmt::format("{:03}.{:03}.{:03}.{:03}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  }
  // Chooses the address book's entry for the node, as the operator does.
  static void chooseNode(QComboBox* list, const std::string& spelled) {
    // The entries carry more text after the address, hence the match by their beginning. A failed
    // ASSERT leaves only this helper, so the tests check the address field afterwards.
    const int at = list->findText(QString::fromStdString(spelled), Qt::MatchStartsWith);
    ASSERT_GE(at, 0) << spelled;
    list->setCurrentIndex(at);
    // Qt emits activated() only for a choice made by the user; setCurrentIndex() alone would leave
    // the address field as it was.
    emit list->activated(at);
  }
};

TEST_F(ConsoleAddressSpelling, PingContactAndQueriesReachTheNodeWithTheAddressBookSpelling) {
  const std::string padded = zeroPadded(node);
  // If the two spellings were equal, the test would prove nothing about the padded one.
  ASSERT_NE(padded, node);
  startAt(node);
  ASSERT_TRUE(queryDone());

  // The connection status: OK after the node was chosen from the list.
  std::string before = viewText();
  auto* nodes = openDialog<NemConnectionDlg>("ctl1031", "NemConnectionDlg");
  ASSERT_TRUE(nodes);
  chooseNode(Named<QComboBox>(nodes, "ctl1016"), padded);
  ASSERT_EQ(Named<QLineEdit>(nodes, "ctl1013")->text().toStdString(), padded);
  const std::size_t asked = service->requests().size();
  Named<QPushButton>(nodes, "ctl1")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("KSR-TEST2") != std::string::npos; }))
      << since(before);
  ASSERT_TRUE(queryDone());
  EXPECT_THAT(since(before), HasSubstr("Nem BOARD ID = NEMBOARD-ABCDEFGHIJKLMNO"));
  EXPECT_THAT(since(before), ::testing::Not(HasSubstr("failed to connect")));
  // Exactly one request reached the node: the padded spelling needed no second attempt.
  EXPECT_EQ(service->requests().size(), asked + 1);

  // The query dialog: Contact, then OK with a text command.
  before = viewText();
  auto* query = openDialog<IPAddressDLG>(nullptr, "IPAddressDLG");
  ASSERT_TRUE(query);
  chooseNode(Named<QComboBox>(query, "ctl1029"), padded);
  ASSERT_EQ(Named<QLineEdit>(query, "ctl1002")->text().toStdString(), padded);
  Named<QPushButton>(query, "ctl4")->click();
  EXPECT_EQ(Named<QLineEdit>(query, "ctl1071")->text(), "Nem name = NEMBOARD-ABCDEFGHIJKLMNO");

  // Ping (where this user may send echoes): three answers from the node.
  net::IcmpSocket probe;
  const bool mayPing = probe.open(1) == 0;
  probe.close();
  if (mayPing) {
    Named<QPushButton>(query, "ctl3")->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("PING query completed..") != std::string::npos; }));
    const std::string pinged = since(before);
    // The heading repeats the address as it was chosen, while the answers below name the sender in
    // the plain spelling. The dots of that address are escaped so that they match only dots.
    EXPECT_THAT(pinged, HasSubstr("\nPINGing IPAddress " + padded + "\n"));
    EXPECT_THAT(pinged, ::testing::Not(HasSubstr("failed ping")));
    for (const char* sequence : {"0", "1", "2"})
      EXPECT_THAT(pinged, ::testing::ContainsRegex(" bytes from " + std::regex_replace(node, std::regex("\\."), "\\.") +
                                                   " icmp_seq = " + sequence + "\\.time"));
  }

  Named<QLineEdit>(query, "ctl1010")->setText(QStringLiteral("31"));
  Named<QPushButton>(query, "ctl1")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return since(before).find("PERFDATA") != std::string::npos; }))
      << since(before);
  ASSERT_TRUE(queryDone());
  EXPECT_THAT(since(before), HasSubstr(" Connecting to [" + padded + "]\nPERFDATA"));
  // Skipped only here, at the end, so that the other checks have run even where no echo may be
  // sent.
  if (!mayPing) GTEST_SKIP() << "this user may open no ICMP socket: Ping was not tried";
}

}  // namespace
}  // namespace vor::drovik::test

// The Lyr2 station against hostile host data: every command kind cut by
// the end of a block, a node that floods it with page requests, one that
// stops reading its replies, and the program ended while it is flooded.
#include <QTimer>

#include <csignal>
#include <memory>

#include "display_station/tests/lyr2_fixture.h"
#include "testing/nemsim/scenario.h"

namespace vor::lyr2 {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nemsim::PortPlan planOf(const char* file) {
  const auto parsed = nemsim::parseScenario(readFile(std::string(LYR2_SCENARIOS) + "/" + file));
  EXPECT_TRUE(parsed.ok) << parsed.error;
  return parsed.scenario.links.count(kPort) ? parsed.scenario.links.at(kPort) : nemsim::PortPlan{};
}

// The most replies the station sent within one turn of the event loop,
// from a timer that runs at every turn.
class TurnWatch {
 public:
  explicit TurnWatch(frmMain& w) : win_(w) {
    last_ = win_.Reply().messages();
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const std::uint64_t now = win_.Reply().messages();
      most_ = std::max(most_, now - last_);
      last_ = now;
      ++turns_;
    });
    timer_.start();
  }
  std::uint64_t most() const { return most_; }
  std::uint64_t turns() const { return turns_; }

 private:
  frmMain& win_;
  QTimer timer_;
  std::uint64_t last_ = 0, most_ = 0, turns_ = 0;
};

// Replies sent within one turn of the event loop at most. A turn parses
// no more blocks once 8 replies have gone out, and a block's requests are
// no more than 65 (128 bytes, two a page request, and one request the block
// before left unfinished): 72 at most. A page reply of the fullest screen
// is built in a few milliseconds at most, so a turn stays far below a
// second.
constexpr std::uint64_t kRepliesPerTurn = 80;

class Lyr2NodeFaults : public Lyr2Wire {};

TEST_F(Lyr2NodeFaults, HostBlocksCutInsideEachCommandKindKeepTheStationRunning) {
  ASSERT_TRUE(startLinked());
  win->TimeScheduler().stop();
  const char* kinds[] = {
      "SetCursor 5 7",      "InsertChar 3 4",      "DeleteChar 3 4",        "DeleteLines 0 2 10",
      "InsertLines 0 2 10", "InsertColumn 7 1",    "DeleteColumn 7 1",      "ClearScreen",
      "EraseWord 10 10",    "KBClearScreen",       "TabForward",            "TabBack",
      "RequestFCI",         "RequestPage",         "RequestPartialPage",    "RequestCursor",
      "RequestUnprotected", "AskCursor",           "RequestCompressedPage", "RequestCursorLine",
      "RequestCursorFCLine", "SetFunctionCode 7",  "RequestFCLine 0 12",    "RequestLine 0 13",
      "SetRelays 1",        "At 5 2",              "Attributes 0x42",       "Repeat A 0 0 9 0",
      "Text \"AB\"",        "End"};
  // Each block in storage of exactly its size: nothing past it is there to
  // be read.
  auto feed = [&](const Bytes& bytes, std::size_t from, std::size_t to) {
    if (to <= from) return;
    auto block = std::make_unique<std::uint8_t[]>(to - from);
    std::copy(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to), block.get());
    std::int32_t n = static_cast<std::int32_t>(to - from);
    win->Command().ParseHostData(std::span<const std::uint8_t>(block.get(), to - from), n);
  };
  const Bytes reset = encode("ClearScreen; Attributes 0x02; SetCursor 0 0");
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    // The command alone as the whole block (a node's own clear screen),
    // then between texts with the block cut at every byte.
    feed(reset, 0, reset.size());
    const Bytes alone = encode(kind);
    feed(alone, 0, alone.size());
    ASSERT_EQ(win->Command().pending(), 0u);
    const Bytes around = encode(std::string("At 0 20; Text \"BEFORE\"; ") + kind + "; At 0 21; Text \"AFTER\"");
    feed(reset, 0, reset.size());
    feed(around, 0, around.size());
    const std::string whole = cells();
    for (std::size_t cut = 1; cut < around.size(); ++cut) {
      feed(reset, 0, reset.size());
      feed(around, 0, cut);
      feed(around, cut, around.size());
      ASSERT_EQ(cells(), whole) << "cut " << cut;
      ASSERT_EQ(win->Command().pending(), 0u);
    }
  }
  // Still on the link and answering.
  const std::size_t before = node.received(kPort).size();
  node.send(kPort, encode("SetFunctionCode 33; RequestFCI"));
  EXPECT_EQ(receivedAfter(before, 9), (Bytes{0, 0, 0, 0, 1, 0, 0x1B, 33, 3}));
}

TEST_F(Lyr2NodeFaults, AFloodOfPageRequestsLeavesTheWindowAnsweringAndLosesNothing) {
  node.setPlan(kPort, planOf("lyr2_flood.nem"));
  start();
  win->TimeScheduler().stop();  // no link start in between
  TurnWatch watch(*win);
  // The link-up's CLR, the 3000 pages and the function code.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->Reply().messages() >= 3002; }, 120))
      << win->Reply().messages();
  EXPECT_LE(watch.most(), kRepliesPerTurn) << "turns " << watch.turns();
  EXPECT_EQ(win->Reply().messages(), 3002u);
  EXPECT_EQ(lineText(5).substr(0, 15), "AFTER THE FLOOD");
  // In the order asked: the function code comes after the last page.
  const Bytes fci{0, 0, 0, 0, 1, 0, 0x1B, 33, 3};
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    const Bytes got = node.received(kPort);
    return got.size() >= fci.size() && Bytes(got.end() - static_cast<long>(fci.size()), got.end()) == fci;
  }));
  // Reading again once the turn that sent the last reply has ended (its
  // next read may still be queued when the reply has come).
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->ReceiveEnabled(); }));
}

TEST_F(Lyr2NodeFaults, ANodeThatStopsReadingGetsOneLogLinePerEpisode) {
  node.setPlan(kPort, planOf("lyr2_deaf.nem"));
  clock.pause();  // no polls: the link stays up until the node breaks it
  start();
  TurnWatch watch(*win);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->Reply().messages() >= 6001; }, 120))
      << win->Reply().messages();
  EXPECT_LE(watch.most(), kRepliesPerTurn) << "turns " << watch.turns();
  const std::uint64_t refused = win->Reply().refusedInEpisode();
  ASSERT_GT(refused, 0u) << "the node's buffers took every reply";
  // Said at its first refusal, while the node is still linked.
  const std::string caption = win->windowTitle().toStdString();
  const std::string first = caption + "-Send data return code =" + station::numberText(-linkcontrol::E_SEND_QUE_FULL);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(first) == 1; }));
  EXPECT_TRUE(node.linked(kPort));
  // The node goes: the episode ends with its count, before the link
  // error's own line.
  ASSERT_TRUE(node.inject(kPort, nemsim::LinkFault::Reset));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return ringCount("-Source =") >= 1; }, 60));
  const std::string line = first + " (" + std::to_string(refused) + " replies refused)";
  EXPECT_EQ(ringCount("Send data return code ="), 2);
  EXPECT_EQ(ringCount(line), 1) << line;
}

TEST_F(Lyr2NodeFaults, TheProgramEndsOnTermWhileANodeFloodsIt) {
  node.setPlan(kPort, planOf("lyr2_deaf_long.nem"));
  QProcess lyr2;
  lyr2.start(QString::fromStdString(testsupport::installedProgram("Lyr2")), {QString::fromStdString(commandLine())});
  ASSERT_TRUE(lyr2.waitForStarted());
  ASSERT_TRUE(testsupport::pumpUntil([&] { return ringCount(" Connected to Nem") == 1; }));
  // Flooded: the node's requests are on their way, the replies pile up.
  ASSERT_TRUE(node.linked(kPort));
  lyr2.terminate();
  EXPECT_TRUE(lyr2.waitForFinished(60000));
  EXPECT_EQ(lyr2.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(" Shut Down") == 1; }));
  EXPECT_LE(ringCount("Send data return code ="), 2);
}

}  // namespace
}  // namespace vor::lyr2

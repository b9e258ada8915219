// The line printer client's routines without a window: the fetch's row
// limit, midnight trim, backlog and errors as tables; the watchdog's
// re-creations and its once-a-minute retry after the third failure; the
// find; the node error display line.
#include <gtest/gtest.h>

#include <deque>

#include "line_printer/common/client_core.h"

namespace vor::lineprinter {
namespace {

const std::string kEnd(kRowEnd);

struct FakeList : DisplayList {
  std::deque<std::string> rows;
  int selected = -1;
  bool multi = false;
  int rowCount() const override { return static_cast<int>(rows.size()); }
  std::string rowText(int r) const override { return rows.at(static_cast<std::size_t>(r)); }
  void removeFirst() override { rows.pop_front(); }
  void appendRow(const std::string& t) override {
    rows.push_back(t);
    selected = rowCount() - 1;
  }
  void selectRow(int r) override { selected = r; }
  void setMultiSelect(bool on) override { multi = on; }
};

// A server with lines waiting and failures on demand.
struct FakeServer : LpServer {
  std::deque<std::string> lines;
  std::optional<ServerFailure> fail;
  int calls = 0;
  std::string GetLPDisplayString(std::int32_t& count) override {
    ++calls;
    if (fail) throw *fail;
    if (lines.empty()) {
      count = -1;
      return {};
    }
    std::string l = lines.front();
    lines.pop_front();
    count = static_cast<std::int32_t>(lines.size());
    return l;
  }
  void Getmessages() override {
    if (fail) throw *fail;
  }
};

struct World {
  FakeList list;
  std::unique_ptr<FakeServer> server = std::make_unique<FakeServer>();
  // What the next created server is like: none means creation fails.
  std::function<std::unique_ptr<FakeServer>()> factory = [] { return std::make_unique<FakeServer>(); };
  std::string panel2;
  int watchdogNow = 0, starts = 0, echoApplied = 0, red = 0;
  ClientCore core{list, hooks()};

  ClientHooks hooks() {
    ClientHooks h;
    h.panel2 = [this](const std::string& t) { panel2 = t; };
    h.runWatchdogNow = [this] { ++watchdogNow; };
    h.lampsRed = [this] { ++red; };
    h.server = [this]() -> LpServer* { return server.get(); };
    h.createServer = [this] {
      server = factory();
      if (!server) throw ServerFailure{429, "The object cannot be created"};
    };
    h.releaseServer = [this] { server.reset(); };
    h.applyEchoSettings = [this] { ++echoApplied; };
    h.startServer = [this] { ++starts; };
    return h;
  }
  void give(int from, int to) {
    for (int i = from; i <= to; ++i) server->lines.push_back("L" + std::to_string(i));
  }
  std::vector<std::string> rows() const { return {list.rows.begin(), list.rows.end()}; }
};

TEST(LpFetch, RowLimitBacklogAndMidnight) {
  struct Case {
    const char* name;
    int limit, rowsBefore, waiting;
    std::int64_t day;  // the fetch's day; the core starts on day 1
    int rowsAfter, fetched;
  } cases[] = {
      {"one pass takes at most 15", 100, 0, 40, 1, 15, 15},
      // The pass's length becomes the count still waiting after its first line.
      {"a backlog above 60 lengthens the pass", 1000, 0, 80, 1, 79, 79},
      {"a full list holds its limit while lines arrive", 10, 10, 20, 1, 10, 15},
      {"and one below once the server has none", 10, 10, 5, 1, 9, 5},
      {"a full idle list settles one below the limit", 10, 10, 0, 1, 9, 0},
      {"above the limit shrinks one per idle pass", 10, 14, 0, 1, 13, 0},
      {"midnight trims to one below the limit first", 10, 14, 0, 2, 9, 0},
  };
  for (const auto& c : cases) {
    World w;
    w.core.setLineLimit(c.limit);
    w.core.setDisplayDate(1);
    for (int i = 0; i < c.rowsBefore; ++i) w.list.rows.push_back("OLD" + kEnd);
    w.give(1, c.waiting);
    w.core.FetchDisplayLines(c.day);
    EXPECT_EQ(w.list.rowCount(), c.rowsAfter) << c.name;
    EXPECT_EQ(c.waiting - static_cast<int>(w.server->lines.size()), c.fetched) << c.name;
    if (c.fetched > 0) {
      EXPECT_EQ(w.list.rows.back(), "L" + std::to_string(c.fetched) + kEnd) << c.name;
    }
    EXPECT_FALSE(w.core.displayBusy()) << c.name;
  }
}

TEST(LpFetch, ErrorsShowOnceAPassAndCallTheWatchdog) {
  struct Case {
    ServerFailure failure;
    std::string line, panel2;
    int watchdogNow, calls;
  } cases[] = {
      {{462, "The server is gone or cannot be reached"},
       "Brellan does not exist or is unavailable.  Error Number=462 loc-22" + kEnd,
       "The server is gone or cannot be reached  ", 1, 1},
      {{kCantCallOut, "Call was rejected"}, "Call was rejected  Error Number=-2147417843 loc-22" + kEnd,
       "Call was rejected  ", 0, 1},
  };
  for (const auto& c : cases) {
    World w;
    w.give(1, 3);
    w.server->fail = c.failure;
    w.core.FetchDisplayLines(0);
    EXPECT_EQ(w.rows(), std::vector<std::string>{c.line});
    EXPECT_EQ(w.panel2, c.panel2);
    EXPECT_EQ(w.watchdogNow, c.watchdogNow);
    EXPECT_EQ(w.server->calls, c.calls);
    EXPECT_FALSE(w.core.displayBusy());
  }
}

TEST(LpFetch, StopsWhenLockedOrClosing) {
  World w;
  w.give(1, 5);
  bool armed = true;
  ClientHooks h = w.hooks();
  int pumps = 0;
  h.fetchArmed = [&] { return armed; };
  h.pumpMessages = [&] {
    if (++pumps == 3) armed = false;  // a scroll arrives during the pass
  };
  ClientCore core(w.list, h);
  core.FetchDisplayLines(0);
  EXPECT_EQ(w.list.rowCount(), 2);
  armed = true;
  core.setClosePending(true);
  EXPECT_TRUE(core.FetchDisplayLines(0));
  EXPECT_EQ(w.list.rowCount(), 2);
}

TEST(LpWatchdog, RecreatesThenGivesUpQuietlyAndRetriesEachMinute) {
  World w;
  w.server->fail = ServerFailure{462, "gone"};
  // The first re-creation fails too (the new server does not answer).
  w.factory = [] {
    auto s = std::make_unique<FakeServer>();
    s->fail = ServerFailure{462, "gone"};
    return s;
  };
  w.core.ServerWatchdog();
  w.core.ServerWatchdog();
  const std::vector<std::string> twice{
      "WARNING Brellan not responding" + kEnd, "Re-Creating Brellan please standby..." + kEnd,
      "Re-create of Brellan FAILED... Will try again..." + kEnd, "WARNING Brellan not responding" + kEnd,
      "Re-Creating Brellan please standby..." + kEnd, "Re-create of Brellan FAILED... Will try again..." + kEnd};
  EXPECT_EQ(w.rows(), twice);
  // The third failure: one line, panel 2 and red lamps, no more re-creation lines.
  w.core.ServerWatchdog();
  EXPECT_TRUE(w.core.serverLost());
  EXPECT_EQ(w.list.rowCount(), 7);
  EXPECT_EQ(w.red, 1);
  EXPECT_EQ(w.panel2, "Brellan lost: retrying once a minute");
  // Fetches while lost add nothing.
  w.core.FetchDisplayLines(0);
  w.core.ServerWatchdog();
  EXPECT_EQ(w.list.rowCount(), 7);
  // A minute later the server can be made again.
  w.factory = [] { return std::make_unique<FakeServer>(); };
  w.core.ServerWatchdog();
  EXPECT_FALSE(w.core.serverLost());
  EXPECT_EQ(w.rows().back(), "Created Brellan sucessfully..." + kEnd);
  EXPECT_EQ(w.starts, 1);
  EXPECT_EQ(w.echoApplied, 1);
  EXPECT_EQ(w.core.restartCount(), 0);
  EXPECT_EQ(w.panel2, "");
}

TEST(LpWatchdog, ADeadServerIsReplacedWithTheThreeLines) {
  World w;
  w.server->fail = ServerFailure{462, "gone"};
  w.core.ServerWatchdog();
  EXPECT_EQ(w.rows(), (std::vector<std::string>{"WARNING Brellan not responding" + kEnd,
                                                "Re-Creating Brellan please standby..." + kEnd,
                                                "Created Brellan sucessfully..." + kEnd}));
  EXPECT_EQ(w.starts, 1);
  // A live server: nothing shown.
  w.core.ServerWatchdog();
  EXPECT_EQ(w.list.rowCount(), 3);
}

TEST(LpFind, ForwardWrapAndMessages) {
  World w;
  EXPECT_EQ(w.core.FindNext("x"), std::nullopt);
  EXPECT_EQ(w.rows(), std::vector<std::string>{"No line items to search" + kEnd});
  w.list.rows = {"one", "TWO apples", "three", "four", "two pears"};
  w.core.resetFind();
  struct Step {
    std::string text;
    std::optional<int> found;
    int rowsAfter;
  } steps[] = {
      {"two", 2, 5}, {"two", 5, 5}, {"two", 2, 5},       // wraps after the last line
      {"", 3, 5},                                          // empty matches the next line
      {"missing", std::nullopt, 6},                        // "End of file", next search from the top
      {"one", 1, 6},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(w.core.FindNext(s.text), s.found) << s.text;
    if (s.found) {
      EXPECT_EQ(w.list.selected, *s.found - 1) << s.text;
    }
    EXPECT_EQ(w.list.rowCount(), s.rowsAfter) << s.text;
  }
  EXPECT_EQ(w.list.rows[5], "End of file" + kEnd);
}

// Every line the core shows itself goes to the echo as well (the window
// decides whether echo to file is on); an echo that fails never costs the
// line or the routine that adds it.
TEST(LpCoreEchoLines, TheCoresOwnLinesGoToTheEchoAndItsFailuresArePassedOver) {
  for (const bool failing : {false, true}) {
    World w;
    std::vector<std::string> echoed;
    ClientHooks h = w.hooks();
    h.echoLine = [&](const std::string& row) {
      if (failing) throw ServerFailure{462, "gone"};
      echoed.push_back(row);
    };
    ClientCore core{w.list, std::move(h)};
    core.FindNext("x");                            // "No line items to search"
    w.list.rows = {"one"};
    core.resetFind();
    core.FindNext("x");                            // "End of file"
    w.server->fail = ServerFailure{462, "gone"};
    core.FetchDisplayLines(0);                     // the fetch's error line
    core.ServerWatchdog();                         // the three re-creation lines
    const std::vector<std::string> lines{"No line items to search" + kEnd,
                                         "End of file" + kEnd,
                                         "Brellan does not exist or is unavailable.  Error Number=462 loc-22" + kEnd,
                                         "WARNING Brellan not responding" + kEnd,
                                         "Re-Creating Brellan please standby..." + kEnd,
                                         "Created Brellan sucessfully..." + kEnd};
    EXPECT_EQ(std::vector<std::string>(w.list.rows.begin() + 1, w.list.rows.end()),
              std::vector<std::string>(lines.begin() + 1, lines.end()))
        << failing;
    EXPECT_EQ(echoed, failing ? std::vector<std::string>{} : lines);
    // The re-creation ran to its end.
    EXPECT_EQ(w.starts, 1) << failing;
    EXPECT_EQ(core.restartCount(), 0) << failing;
  }
}

TEST(LpNodeErrorLine, SignIgnoredZeroSilent) {
  EXPECT_EQ(nodeErrorLine("12/13/2026 7:05:01 PM", 1, -10054),
            "12/13/2026 7:05:01 PM RECVError WSAECONNRESET - connection reset by peer Error Code =  10054");
  EXPECT_EQ(nodeErrorLine("T", 1, 10054), nodeErrorLine("T", 1, -10054));
  EXPECT_EQ(nodeErrorLine("T", 2, 0), std::nullopt);
}

}  // namespace
}  // namespace vor::lineprinter

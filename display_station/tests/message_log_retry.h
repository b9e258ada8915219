// The message log's server registered but never serving, and what a station
// that logs meanwhile pays for it: one bounded try at a time.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display_station/tests/stand_ins.h"
#include "display_station/tests/station_rows.h"
#include "executive_services/common/message_log_client.h"
#include "platform/bus/object.h"
#include "platform/clock/clock.h"
#include "testing/support/app_support.h"

namespace vor::stationtest {

// The install's message log server swapped for a program that is started
// as the server is and never takes its name: each start notes its process
// and waits. A creation waits for the name on the process clock, which the
// test holds still; while `through` runs a step, a creation that waits for
// the name of a server the step started has the clock moved past its bound
// from inside its wait, once its bound is set and the start is on record,
// so a try costs no real time and the clock moves no further than the try.
// Creations that wait for other names are left alone.
class SilentLogServer {
 public:
  SilentLogServer(const std::string& install, clock::ManualClock& clock)
      : server_(install + "Bin/Mossel"), starts_(install + "silent-log-starts"), clock_(clock) {
    namespace fs = std::filesystem;
    EndStandIns({"Mossel"});
    fs::rename(server_, server_ + ".away");
    std::ofstream(server_) << "#!/bin/sh\necho $$ >> '" << starts_ << "'\nexec sleep 120\n";
    fs::permissions(server_, fs::perms::owner_all);
    bus::detail::whileCreationWaitsForName() = [this](const QString& name) {
      if (name == QStringLiteral("com.brakmoor.vor.Mossel")) runOut();
    };
  }
  ~SilentLogServer() {
    bus::detail::whileCreationWaitsForName() = nullptr;
    for (const pid_t pid : pids()) ::kill(pid, SIGKILL);
    serveAgain();
  }
  SilentLogServer(const SilentLogServer&) = delete;
  SilentLogServer& operator=(const SilentLogServer&) = delete;

  int starts() const { return static_cast<int>(pids().size()); }

  void through(const std::function<void()>& step) {
    stepStarts_ = starts();
    inStep_ = true;
    step();
    inStep_ = false;
  }

  // Puts the real server back in its place.
  void serveAgain() {
    namespace fs = std::filesystem;
    if (!fs::exists(server_ + ".away")) return;
    fs::remove(server_);
    fs::rename(server_ + ".away", server_);
  }

 private:
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    std::ifstream in(starts_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(static_cast<pid_t>(std::stol(line)));
    return out;
  }

  // In a creation's wait for the name: past its bound, once a start of
  // this step has been noted (until then the creation asks again).
  void runOut() {
    if (!inStep_ || starts() <= stepStarts_) return;
    clock_.advance(bus::CreateOptions{}.startTimeout + std::chrono::seconds(1));
  }

  std::string server_, starts_;
  clock::ManualClock& clock_;
  std::atomic<bool> inStep_{false};
  std::atomic<int> stepStarts_{0};
};

// A station started while its log server never serves: the load pays one
// try; every line until the retry interval has run out since that try's end
// tries no more; the first line after it tries once, and the lines right
// after that try none. Once the server serves again, the first line after
// the next interval makes the log, and that line and the ones after it are
// logged. `start` loads the station; `logLine` has it log a line. The
// clock is held still by the test.
inline void ExpectOneBoundedTryAtATime(const std::string& install, clock::ManualClock& clock,
                                       const std::function<void()>& start,
                                       const std::function<void(const std::string&)>& logLine) {
  using std::chrono::seconds;
  SilentLogServer server(install, clock);
  server.through(start);
  ASSERT_EQ(server.starts(), 1) << "the load asks for the log";
  struct Step {
    const char* line;
    clock::Duration after;  // the time that passes before the line
    int starts;             // the server's starts once it is logged
  };
  const Step steps[] = {
      {"RETRY CHECK RIGHT AFTER THE LOAD", seconds(0), 1},
      {"RETRY CHECK JUST BEFORE THE INTERVAL ENDS", msglog::kRetryInterval - seconds(1), 1},
      {"RETRY CHECK ONCE IT HAS ENDED", seconds(1), 2},
      {"RETRY CHECK RIGHT AFTER THAT TRY", seconds(0), 2},
      {"RETRY CHECK ANOTHER WHILE LATER", seconds(3), 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    clock.advance(s.after);
    server.through([&] { logLine(s.line); });
    EXPECT_EQ(server.starts(), s.starts);
  }
  server.serveAgain();
  logLine("RETRY CHECK THE SERVER BACK, THE INTERVAL NOT OVER");
  clock.advance(msglog::kRetryInterval);
  logLine("RETRY CHECK FIRST LOGGED");
  logLine("RETRY CHECK LOGGED NEXT");
  EXPECT_EQ(server.starts(), 2);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return RingCount(install, "RETRY CHECK LOGGED NEXT") == 1; }));
  EXPECT_EQ(RingCount(install, "RETRY CHECK FIRST LOGGED"), 1);
  EXPECT_EQ(RingCount(install, "RETRY CHECK "), 2) << "only the lines after the server came back";
}

}  // namespace vor::stationtest

/*
 * Keeps the client's display list filled from the server and the server connection alive.
 * FetchDisplayLines pulls lines through the LpServer hook into the list; a failed call goes to
 * fetchFailed, which shows it and, when the server is gone, asks for an early ServerWatchdog run.
 * The watchdog probes the server, re-creates it and restores its settings, and its lost_ flag in
 * turn makes the fetch stop quietly. FindNext walks the same rows, including the ones the client
 * adds itself.
 */
#include "line_printer/common/client_core.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "line_printer/common/lp_core.h"

namespace vor::lineprinter {
namespace {

// Case-blind containment for the find; letters outside ASCII compare as
// they stand.
bool containsNoCase(std::string_view hay, std::string_view needle) {
  // The callers pass unsigned char because tolower is undefined for negative values, which a plain
  // char above 127 may be.
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); });
  // An empty needle matches even an empty row, where the search result equals hay.end(), so a find
  // for empty text stops at the next row.
  return it != hay.end() || needle.empty();
}

// Thrown when the server hook is unset or returns null, so that a missing server takes the same
// catch path as a failed call.
const ServerFailure kNotSet{91, "The object is not set"};

}  // namespace

// A size of 5 gives 10 and one of 50000 gives 40000; setLineLimit stores its argument unchecked,
// so the range is enforced here.
std::int32_t ClientCore::lineLimitOf(std::int32_t size) { return std::clamp(size, kMinLineLimit, kMaxLineLimit); }

// Appends without trimming to lineLimit_, which is left to the fetch. Both exception types are
// caught because ServerFailure does not derive from std::exception.
void ClientCore::AddDisplayLine(const std::string& text) {
  const std::string row = text + std::string(kRowEnd);
  list_.appendRow(row);
  if (!hooks_.echoLine) return;
  // The line is shown whatever becomes of its echo.
  try {
    hooks_.echoLine(row);
  } catch (const ServerFailure&) {
  } catch (const std::exception&) {
  }
}

void ClientCore::fetchFailed(const ServerFailure& f) {
  if (hooks_.panel2) hooks_.panel2(f.description + "  ");
  if (f.number == kServerGone) {
    AddDisplayLine(fmt::format("Brellan does not exist or is unavailable.  Error Number={} loc-22", f.number));
    if (hooks_.runWatchdogNow) hooks_.runWatchdogNow();
  } else {
    AddDisplayLine(fmt::format("{}  Error Number={} loc-22", f.description, f.number));
  }
  // FetchDisplayLines returns straight after this call on kCantCallOut, past its own reset, so the
  // busy flag has to drop here.
  busy_ = false;
}

bool ClientCore::FetchDisplayLines(std::int64_t today) {
  busy_ = true;
  // The full trim runs once per new day and stops one row below the limit. The loop below removes
  // at most one row per line, so with a limit of 10 and 12 rows the list stays at 12 until the day
  // changes, then drops to 9.
  if (today != displayDate_) {
    while (list_.rowCount() >= lineLimit_) {
      if (hooks_.panel1) hooks_.panel1("Screen buffer full, removing top of buffer-");
      list_.removeFirst();
      if (hooks_.pumpMessages) hooks_.pumpMessages();
    }
    displayDate_ = today;
  }
  int limit = kPassLines;
  bool backlogSeen = false;
  for (int i = 0; i < limit; ++i) {
    if (list_.rowCount() >= lineLimit_) list_.removeFirst();
    if (hooks_.pumpMessages) hooks_.pumpMessages();
    // Checked after the pump, because the pumped messages may have disarmed the timer or asked for
    // a close.
    if ((hooks_.fetchArmed && !hooks_.fetchArmed()) || closePending_) break;
    list_.setMultiSelect(false);
    // Asked for anew on each turn, since the messages just pumped may have released or replaced
    // the server.
    LpServer* server = hooks_.server ? hooks_.server() : nullptr;
    // A server given up for lost is shown once, by the watchdog, not on
    // every pass.
    if (!server && lost_) break;
    std::string line;
    try {
      if (!server) throw kNotSet;
      line = server->GetLPDisplayString(linesWaiting_);
    } catch (const ServerFailure& f) {
      fetchFailed(f);
      if (f.number == kCantCallOut) return false;
      // A server that has gone answers nothing else in this pass either.
      if (f.number == kServerGone || !server) break;
      continue;
    }
    // A count of -1 means nothing was waiting, and the returned text is dropped.
    if (linesWaiting_ == -1) break;
    // More than 60 waiting lines stretch the pass from 15 turns to that count: 200 waiting makes
    // it 200 turns in total. Done once per pass, so a server that keeps filling cannot prolong it
    // without end.
    if (!backlogSeen && linesWaiting_ > kBacklog) {
      backlogSeen = true;
      limit = linesWaiting_;
    }
    list_.appendRow(line + std::string(kRowEnd));
  }
  busy_ = false;
  return closePending_;
}

void ClientCore::ServerWatchdog() {
  bool failed = false;
  try {
    LpServer* server = hooks_.server ? hooks_.server() : nullptr;
    if (!server) throw kNotSet;
    server->Getmessages();
  } catch (const ServerFailure& f) {
    // A refused call says nothing about the server's health, so neither the server nor the restart
    // count is touched.
    if (f.number == kCantCallOut) return;
    failed = true;
  }
  if (!failed) {
    if (hooks_.setWatchdogLimit) hooks_.setWatchdogLimit(kWatchdogLimit);
    return;
  }
  if (hooks_.releaseServer) hooks_.releaseServer();
  if (lost_) {
    // Given up for lost: a quiet attempt once a minute.
    try {
      if (hooks_.createServer) hooks_.createServer();
      LpServer* server = hooks_.server ? hooks_.server() : nullptr;
      if (!server) throw kNotSet;
      server->Getmessages();
    } catch (const ServerFailure&) {
      if (hooks_.releaseServer) hooks_.releaseServer();
      if (hooks_.setWatchdogLimit) hooks_.setWatchdogLimit(kWatchdogLimit);
      return;
    }
  } else {
    // The first and second failed runs try a re-creation; the third sets lost_ without trying, and
    // later runs take the quiet branch above.
    ++restartCount_;
    if (restartCount_ >= kRecreateAttempts) {
      lost_ = true;
      if (hooks_.panel2) hooks_.panel2("Brellan lost: retrying once a minute");
      if (hooks_.lampsRed) hooks_.lampsRed();
      AddDisplayLine("Brellan could not be re-created. Retrying once a minute...");
      if (hooks_.setWatchdogLimit) hooks_.setWatchdogLimit(kWatchdogLimit);
      return;
    }
    // A failure here is not reported on its own: the probe below then finds no server and shows
    // the FAILED line.
    try {
      if (hooks_.createServer) hooks_.createServer();
    } catch (const ServerFailure&) {
    }
    if (hooks_.panel2) hooks_.panel2("WARNING Brellan not responding");
    AddDisplayLine("WARNING Brellan not responding");
    AddDisplayLine("Re-Creating Brellan please standby...");
    if (hooks_.setWatchdogLimit) hooks_.setWatchdogLimit(kWatchdogLimit);
    try {
      LpServer* server = hooks_.server ? hooks_.server() : nullptr;
      if (!server) throw kNotSet;
      server->Getmessages();
    } catch (const ServerFailure& f) {
      if (f.number == kCantCallOut) return;
      AddDisplayLine("Re-create of Brellan FAILED... Will try again...");
      return;
    }
  }
  // Reached from the quiet and the announced attempt alike, once Getmessages has answered.
  // Clearing lost_ and, at the end, the count gives the next outage its full set of attempts.
  lost_ = false;
  if (hooks_.panel2) hooks_.panel2("");
  AddDisplayLine("Created Brellan sucessfully...");
  // A failing step does not keep the next one from running.
  try {
    if (hooks_.applyEchoSettings) hooks_.applyEchoSettings();
  } catch (const ServerFailure&) {
  } catch (const std::exception&) {
  }
  try {
    if (hooks_.startServer) hooks_.startServer();
  } catch (const ServerFailure&) {
  } catch (const std::exception&) {
  }
  restartCount_ = 0;
}

std::optional<int> ClientCore::FindNext(const std::string& text) {
  list_.setMultiSelect(false);
  const int rows = list_.rowCount();
  if (rows == 0) {
    AddDisplayLine("No line items to search");
    return std::nullopt;
  }
  std::optional<int> found;
  // findPosition_ is 1-based while the list is 0-based. It moves past a hit, so the next call goes
  // on from the following row; a hit in row 5 of 5 leaves 6, which wraps to 1 below. A position
  // already beyond the last row finds nothing, shows End of file and wraps as well.
  while (findPosition_ <= rows) {
    if (containsNoCase(list_.rowText(findPosition_ - 1), text)) {
      found = findPosition_;
      list_.selectRow(findPosition_ - 1);
      ++findPosition_;
      break;
    }
    ++findPosition_;
  }
  if (!found) AddDisplayLine("End of file");
  if (findPosition_ > rows) findPosition_ = 1;
  return found;
}

std::optional<std::string> nodeErrorLine(const std::string& timeText, std::int32_t kind, std::int64_t lParam) {
  // An lParam of -5 and one of 5 both give code 5.
  const std::int64_t code = lParam < 0 ? -lParam : lParam;
  if (code == 0) return std::nullopt;
  return fmt::format("{} {} Error Code =  {}", timeText, NodeErrorText(kind, static_cast<std::int32_t>(code)), code);
}

}  // namespace vor::lineprinter

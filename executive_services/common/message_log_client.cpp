#include "executive_services/common/message_log_client.h"

#include <cerrno>
#include <cstdio>

#include "executive_services/common/message_log.h"
#include "platform/bus/bus.h"
#include "platform/bus/error.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"

namespace vor::msglog {

bool MessageLog::open() {
  if (object_) return true;
  auto& clock = clock::Clock::current();
  if (failedAt_ && clock.steadyNow() - *failedAt_ < retryInterval_) return false;
  try {
    object_ = vor::bus::Object::create(kProgId);
    failedAt_.reset();
    return true;
  } catch (const vor::bus::Error& e) {
    lastError_ = e.what();
    // Counted from the creation's end: a try that ran out its whole start
    // time-out still leaves the interval before the next.
    if (retryInterval_ > clock::Duration::zero()) failedAt_ = clock.steadyNow();
    return false;
  }
}

namespace {

// Errors of a call that met a server on its way out: gone before it took the
// call (462), its objects already taken down (the object is no longer
// there), or its end cut the call off before the answer (the name not yet
// free when the caller looked: taken for a server too busy to answer). A
// new server takes the line.
bool mayBeEnding(vor::bus::ErrorKind kind) {
  return kind == vor::bus::ErrorKind::ServerUnavailable || kind == vor::bus::ErrorKind::Disconnected ||
         kind == vor::bus::ErrorKind::Busy;
}

// Tries of one line: the server found ending, then the one started for the
// line, which may itself meet another session's end.
constexpr int kTries = 3;

}  // namespace

std::optional<std::int32_t> MessageLog::log(const std::string& text, std::int32_t flags) {
  // A record keeps this much anyway; a longer text would only cost the
  // server its copy.
  // (A character is at most four bytes.)
  std::string line = text.substr(0, 4 * ringlog::kRecordSize);
  MessageQueue::cutToRecord(line);
  // Why a call of this line may have been taken although no answer said so:
  // empty while every failure was an answer (the server's or the bus's).
  std::string unanswered;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (!open()) break;
    auto& bus = vor::bus::Bus::session();
    const bool connected = bus.isConnected();
    try {
      std::vector<vor::bus::Value> args{line, type_, flags, std::int32_t{0}};
      object_.callRef("VorMsgLog", args);
      return values::toLong(args[3].variant());
    } catch (const vor::bus::Error& e) {
      lastError_ = e.what();
      // A server that lives but did not answer may take the line yet, and a
      // call on a bus that went away meanwhile may have reached the server,
      // which writes what it took when its bus goes: neither is a line lost.
      if (unanswered.empty()) {
        if (e.kind() == vor::bus::ErrorKind::Busy)
          unanswered = lastError_;
        else if (connected && !bus.isConnected())
          unanswered = "the bus connection closed before the answer came (" + lastError_ + ")";
      }
      // The server ends when idle, and when it is told to stop; a program
      // that kept its object across that starts a new one.
      object_.release();
      if (!mayBeEnding(e.kind())) break;
    }
  }
  // Never lost in silence: whoever reads the program's standard error (a
  // terminal, the session's journal) learns of the line, and whether it is
  // lost or only unconfirmed.
  if (!unanswered.empty())
    std::fprintf(stderr, "%s: the message log may not have taken the line \"%s\": %s\n",
                 program_invocation_short_name, line.c_str(), unanswered.c_str());
  else
    std::fprintf(stderr, "%s: the message log did not take the line \"%s\": %s\n", program_invocation_short_name,
                 line.c_str(), lastError_.c_str());
  return std::nullopt;
}

void MessageLog::close() { object_.release(); }

void logUnsavedSettings(std::int32_t type) {
  settings::setUnsavedSettingsReport([type](const std::string& text) {
    // A line the message log cannot take is said on standard error there.
    MessageLog log(type);
    log.log(text);
    log.close();
  });
}

}  // namespace vor::msglog

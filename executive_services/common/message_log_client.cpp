#include "executive_services/common/message_log_client.h"

#include <cstdio>

#include "executive_services/common/message_log.h"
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

std::optional<std::int32_t> MessageLog::log(const std::string& text, std::int32_t flags) {
  // A record keeps this much anyway; a longer text would only cost the
  // server its copy.
  // (A character is at most four bytes.)
  std::string line = text.substr(0, 4 * ringlog::kRecordSize);
  MessageQueue::cutToRecord(line);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!open()) return std::nullopt;
    try {
      std::vector<vor::bus::Value> args{line, type_, flags, std::int32_t{0}};
      object_.callRef("VorMsgLog", args);
      return values::toLong(args[3].variant());
    } catch (const vor::bus::Error& e) {
      lastError_ = e.what();
      // The server ends when idle; a program that kept its object across
      // that gets "server unavailable" and starts a new one.
      object_.release();
      if (e.kind() != vor::bus::ErrorKind::ServerUnavailable) return std::nullopt;
    }
  }
  return std::nullopt;
}

void MessageLog::close() { object_.release(); }

void logUnsavedSettings(std::int32_t type) {
  settings::setUnsavedSettingsReport([type](const std::string& text) {
    MessageLog log(type);
    if (!log.log(text)) std::fprintf(stderr, "%s (the message log cannot be had: %s)\n", text.c_str(), log.lastError().c_str());
    log.close();
  });
}

}  // namespace vor::msglog

// What every program uses to log a line through the message log server:
// the VorMsg object, created on first use and kept for the program's life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bus/object.h"
#include "platform/clock/clock.h"

namespace vor::msglog {

// Message types: the file transfer server, the executive, the emulations.
constexpr std::int32_t kFileTransferServer = 1;
constexpr std::int32_t kExecutive = 100;
constexpr std::int32_t kEmulation = 0;

// How long a program that logs on after a failed creation waits before it
// asks for the server again: a server that is registered but never serves
// costs a creation's whole start time-out, which no logged line should pay
// more than once in a while.
constexpr clock::Duration kRetryInterval = std::chrono::seconds(10);

class MessageLog {
 public:
  // With a `retryInterval`, a creation that failed is not tried again
  // before that much time has passed on the process clock since it ended;
  // without one every open tries.
  explicit MessageLog(std::int32_t type, clock::Duration retryInterval = {})
      : type_(type), retryInterval_(retryInterval) {}

  // Creates the server object now; false (with the error kept) when the
  // server cannot be had, or when the last creation failed less than the
  // retry interval ago.
  bool open();
  // Logs one line; the number of lines queued after it, or nullopt when
  // no server confirmed it (the error is kept, and the line and the error
  // are said on standard error: "did not take" when every try was refused
  // or never reached a server, "may not have taken" when a call went out
  // and its answer never came, the bus gone or the server silent). A call
  // that met a server on its way out (gone, its object gone, its answer cut
  // off) is tried again on a new server, a bounded number of times.
  std::optional<std::int32_t> log(const std::string& text, std::int32_t flags = 0);
  void close();

  const std::string& lastError() const { return lastError_; }

  static constexpr const char* kProgId = "VorHndlr.Msg";

 private:
  std::int32_t type_;
  clock::Duration retryInterval_;
  std::optional<clock::SteadyTime> failedAt_;  // the end of the last creation that failed
  vor::bus::Object object_;
  std::string lastError_;
};

// Makes the message log the place where the per-user settings store says,
// once in the program's run, that a setting cannot be saved (a window's
// placement at close and the like), as a message of `type`; standard error
// when the message log cannot be had.
void logUnsavedSettings(std::int32_t type);

}  // namespace vor::msglog

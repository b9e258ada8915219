// What every program uses to log a line through the message log server:
// the VorMsg object, created on first use and kept for the program's life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bus/object.h"

namespace vor::msglog {

// Message types: the file transfer server, the executive, the emulations.
constexpr std::int32_t kFileTransferServer = 1;
constexpr std::int32_t kExecutive = 100;
constexpr std::int32_t kEmulation = 0;

class MessageLog {
 public:
  explicit MessageLog(std::int32_t type) : type_(type) {}

  // Creates the server object now; false (with the error kept) when the
  // server cannot be had.
  bool open();
  // Logs one line; the number of lines queued after it, or nullopt when
  // the server could not take it (the error is kept). A server that has
  // gone is created anew once before giving up.
  std::optional<std::int32_t> log(const std::string& text, std::int32_t flags = 0);
  void close();

  const std::string& lastError() const { return lastError_; }

  static constexpr const char* kProgId = "VorHndlr.Msg";

 private:
  std::int32_t type_;
  vor::bus::Object object_;
  std::string lastError_;
};

}  // namespace vor::msglog

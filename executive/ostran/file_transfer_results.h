// C_FileTransferResults ("Ostran.C_FileTransferResults"), served by the
// executive beside C_OstranConnect: hands a file transfer's result line to
// the message log at once, whole (every line of a many-line text).
//
//   0x60030000 SetThisEmulatorData(DataArrival, Index)  logs "Executive DataArrival=..-Index=.." as 999
//   0x60030001 LogMessageToExecutive(Message, Number)    logs "<Message>-RefNumber=<Number>"
#pragma once

#include <span>

#include "platform/bus/server.h"

namespace vor::ostran {

class Executive;

inline constexpr const char* kFileTransferResultsClassId = "{5DE32DAE-7164-4502-B91C-80C7A96DE4D2}";
inline constexpr const char* kFileTransferResultsProgId = "Ostran.C_FileTransferResults";

class C_FileTransferResults : public bus::Dispatch<C_FileTransferResults> {
 public:
  explicit C_FileTransferResults(Executive* executive) : exec_(executive) {}

  static std::span<const bus::Method<C_FileTransferResults>> methods();

  void SetThisEmulatorData(const std::string& newDataArrival, std::int32_t indexRef);
  void LogMessageToExecutive(const std::string& message, std::int32_t number);

 private:
  bus::Value setThisEmulatorData(bus::CallArgs& a);
  bus::Value logMessageToExecutive(bus::CallArgs& a);

  Executive* exec_;
};

// The class as the executive serves it; `executive` may be null for
// registration alone.
bus::ServedClass FileTransferResultsClass(Executive* executive);

}  // namespace vor::ostran

/*
 * Turns two bus calls into executive lines for the message log. Each call is looked up in the
 * method table, has its arguments unpacked by a private adapter and goes on to the public method
 * of the same name. The data arrival call only builds its text and passes it to the message call,
 * so a single routine does the logging.
 */
#include "executive/ostran/file_transfer_results.h"

#include <fmt/format.h>

#include <exception>

#include "executive/ostran/executive.h"

namespace vor::ostran {

std::span<const bus::Method<C_FileTransferResults>> C_FileTransferResults::methods() {
  static const bus::Method<C_FileTransferResults> table[] = {
      {"SetThisEmulatorData", 0x60030000, &C_FileTransferResults::setThisEmulatorData, 2, 2},
      {"LogMessageToExecutive", 0x60030001, &C_FileTransferResults::logMessageToExecutive, 2, 2},
  };
  return table;
}

void C_FileTransferResults::SetThisEmulatorData(const std::string& newDataArrival, std::int32_t indexRef) {
  LogMessageToExecutive(fmt::format("Executive DataArrival={}-Index={}", newDataArrival, indexRef), 999);
}

void C_FileTransferResults::LogMessageToExecutive(const std::string& message, std::int32_t number) {
  // The pointer is null when the class was built for registration alone; such an object answers
  // with a bus error instead of following it.
  if (!exec_) throw bus::Error::objectNotSet("the executive is not running");
  try {
    exec_->LogToMessageHandler(fmt::format("{}-RefNumber={}", message, number));
  } catch (const std::exception& e) {
    exec_->LogToMessageHandler(fmt::format("{} Err Number={}", ErrorDescription(e), ErrorNumber(e)));
  }
}

bus::Value C_FileTransferResults::setThisEmulatorData(bus::CallArgs& a) {
  SetThisEmulatorData(a.str(0), a.lng(1));
  return {};
}

bus::Value C_FileTransferResults::logMessageToExecutive(bus::CallArgs& a) {
  LogMessageToExecutive(a.str(0), a.lng(1));
  return {};
}

bus::ServedClass FileTransferResultsClass(Executive* executive) {
  return bus::ServedClass{
      {kFileTransferResultsClassId, {kFileTransferResultsProgId}, {}, {}, "C_FileTransferResults"},
      [executive] { return std::make_unique<C_FileTransferResults>(executive); }};
}

}  // namespace vor::ostran

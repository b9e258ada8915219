// The print server's class in the class table: what "RegServer" writes,
// kept apart from the server so that the registration tool needs no
// printing to write it.
#pragma once

#include "platform/bus/class_table.h"

namespace vor::printserver {

inline constexpr const char* kClsid = "{48419A2C-C4F4-4B59-8E0E-E28935CBA968}";
inline constexpr const char* kInterfaceId = "{A350EA03-045D-11D6-ADE1-0050040BDA13}";
inline constexpr const char* kProgId = "VorPrintServer.VorPrintServer.1";
inline constexpr const char* kVersionIndependentProgId = "VorPrintServer.VorPrintServer";
inline constexpr const char* kLibraryName = "VorPrintServer";

inline bus::ClassEntry classEntry() {
  return {kClsid, {kProgId, kVersionIndependentProgId}, bus::ClassKind::InProcess, kLibraryName, "VorPrintServer Class"};
}

}  // namespace vor::printserver

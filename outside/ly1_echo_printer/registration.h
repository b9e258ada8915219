// The echo printer's class in the class table, kept apart from the printer
// so that the registration tool needs no printing to write it.
#pragma once

#include "platform/bus/class_table.h"

namespace vor::ly1echo {

inline constexpr const char* kClsid = "{A7B58CFC-0100-11D5-804D-0050DA05146D}";
inline constexpr const char* kInterfaceId = "{A7B58CFB-0100-11D5-804D-0050DA05146D}";
inline constexpr const char* kProgId = "Ly1EchoPrinter.EchoPrinter.1";
inline constexpr const char* kVersionIndependentProgId = "Ly1EchoPrinter.EchoPrinter";
inline constexpr const char* kLibraryName = "Ly1EchoPrinter";

inline bus::ClassEntry classEntry() {
  return {kClsid, {kProgId, kVersionIndependentProgId}, bus::ClassKind::InProcess, kLibraryName, "Ly1EchoPrinter Class"};
}

}  // namespace vor::ly1echo

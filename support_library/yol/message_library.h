// Message library paths as the event log configuration records them:
// HKLM "System\CurrentControlSet\Services\EventLog\Application\<source>",
// value "EventMessageFile", a plain or an expandable string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support_library/yol/include/yol_base.h"

namespace vor::yol {

// What the registry holds for a source, read and closed again.
struct StoredPath {
  // 0, or YOL_E_MSGPATH_OPEN_KEY, YOL_E_MSGPATH_READ_VALUE,
  // YOL_E_MSGPATH_EXPAND, YOL_E_MSGPATH_VALUE_TYPE.
  YOL_RESULT failure = 0;
  std::uint32_t error = 0;       // the platform error of the failure
  std::uint32_t valueType = 0;   // the value's type number
  std::uint32_t closeError = 0;  // closing the key failed with this (not 0)
  bool expandable = false;
  std::u16string path;           // expanded and resolved to a path here
};

// Largest "EventMessageFile" value read, in bytes.
inline constexpr std::uint32_t kMaxMessagePathValue = 512;

StoredPath readStoredPath(std::u16string_view source);

// %NAME% replaced by the environment variable NAME where it is set; other
// text as it stands. nullopt (error 122 in YolSetLastError) when the result
// would exceed 32767 characters.
std::optional<std::u16string> expandEnvironment(std::u16string_view text);

// A path text of the registry as a path of this machine (through the
// suite's path rules); the text as it stands when it does not convert.
std::u16string resolvePath(std::u16string_view text);

}  // namespace vor::yol

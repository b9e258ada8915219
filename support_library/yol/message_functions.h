// The body of YolFormatMessageW/A, shared with the event log, which passes
// its insertion strings as an array of known length.
#pragma once

#include <cstdint>

#include "support_library/yol/formatter.h"
#include "support_library/yol/include/yol_base.h"

namespace vor::yol {

// Formats `code` as YolFormatMessageW/A do; `function` names the caller in
// the events of its failures.
YOL_RESULT formatResultCode(TextForm form, const char* function, YOL_RESULT code, std::uint32_t* length,
                            std::uint32_t flags, const void* source, std::uint32_t languageId, void* buffer,
                            std::uint32_t size, FormatArgs args);

}  // namespace vor::yol

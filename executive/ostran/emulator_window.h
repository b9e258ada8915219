// Whether an emulation runs: the search for its window by the caption kept
// in its configuration row. Used by the emulation list, its Start and
// Shutdown, and the automatic start.
#pragma once

#include <string_view>
#include <vector>

#include "platform/windows/windows.h"

namespace vor::ostran {

// The handle of the emulation's window among `windows` (in registration
// order): the first whose caption is exactly `title`; failing that, the
// first whose caption ends with it (an emulation may put its node identity
// in front of its title). An empty title or "NULL" names no window: 0.
// A caption that merely contains the title ("Typer 10" for "Typer 1") is
// another emulation's.
windows::Handle GetEmulatorHWNDID(std::string_view title, const std::vector<windows::WindowInfo>& windows);

}  // namespace vor::ostran

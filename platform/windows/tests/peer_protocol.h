// What the window tests and their peer program (windows_test_peer) agree on.
//
//   windows_test_peer REPORT WINDOW...
// registers one window per WINDOW argument, in order: "caption" a plain
// window, "widget:caption" a shown QWidget bound through bindWidget,
// "msgonly:caption" a message-only window. It appends to the file REPORT:
//   ready H1 H2 ...          once all windows are registered (decimal handles)
//   msg H MSG WPARAM LPARAM  for every message a window's handler sees
//   hung / awake             around a hang (below)
//   exit                     when the program ends on its own
#pragma once

#include <cstdint>

#include "platform/windows/windows.h"

namespace vor::windows::testing {

// Blocks the peer's UI thread until the file REPORT.wake exists.
inline constexpr std::uint32_t kHangMessage = WM_USER + 0x300;
// Sets the window's caption to "Retitled <wParam>".
inline constexpr std::uint32_t kRetitleMessage = WM_USER + 0x301;

}  // namespace vor::windows::testing

/*
 * Finds an emulation's window by caption in two passes, so that an exact match later in the list
 * beats an earlier suffix match.
 */
#include "executive/ostran/emulator_window.h"

namespace vor::ostran {

windows::Handle GetEmulatorHWNDID(std::string_view title, const std::vector<windows::WindowInfo>& windows) {
  if (title.empty() || title == "NULL") return 0;
  for (const auto& w : windows)
    if (w.caption == title) return w.handle;
  for (const auto& w : windows)
    if (w.caption.size() > title.size() && std::string_view(w.caption).ends_with(title)) return w.handle;
  return 0;
}

}  // namespace vor::ostran

// What a window shows, as text, for tests that drive a program in another
// process and must read its window.
//
// With the environment variable VOR_WINDOW_SNAPSHOTS naming a folder, a
// window of the suite that is posted kSnapshotMessage writes what it shows
// into <folder>/<handle>.txt (replaced whole, never seen half-written): its
// caption, then the texts of its visible labels, edits, lists, tables and
// trees, and of the visible controls that paint their own text and say it
// through ShownText, each under its object name. Without the variable the
// message does nothing. The window layer takes the message before the
// window's own handler, so no program handles it itself.
//
//   ::setenv("VOR_WINDOW_SNAPSHOTS", folder.c_str(), 1);   // before the program starts
//   vor::windows::post(window, vor::windows::kSnapshotMessage);
//   ... wait for vor::windows::snapshotPath(folder, window) to appear
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows/windows.h"

namespace vor::windows {

inline constexpr std::uint32_t kSnapshotMessage = WM_USER + 0x7A1;
inline constexpr char kSnapshotFolderVariable[] = "VOR_WINDOW_SNAPSHOTS";

// A control that paints its text itself (no label or edit holds it)
// implements this, so that a snapshot of its window shows the text.
class ShownText {
 public:
  virtual ~ShownText() = default;
  // The text as the control shows it now, lines ended by "\n", UTF-8.
  virtual std::string shownText() const = 0;
};

// The file a window's snapshot is written to.
std::string snapshotPath(const std::string& folder, Handle window);

namespace detail {
// Writes the snapshot of `window` (registered with `caption`) when the
// variable names a folder. Called on the UI thread.
void writeSnapshot(Handle window, const std::string& caption);
}  // namespace detail

}  // namespace vor::windows

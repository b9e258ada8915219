// Texts and small rules of the typer window that need no window: time
// stamps, the echo file name, release numbers, the version text of the
// program file, the send frames, the input history and the placement of
// the size presets. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace vor::typer {

// "MM/dd/yy hh:mm:ss tt" in local time: "03/07/01 02:05:09 PM".
std::string makeTimeStamp(clock::WallTime when);
// "%Y%m%d" in local time, the day check's date.
std::string dayText(clock::WallTime when);

// <folder><node id>_<type word>_<port>_<YYYYMMDD>.txt; the folder is used as
// it stands, so it must end in its separator.
std::string MakeEchoFileName(std::string_view folder, std::string_view nodeId, std::string_view typeWord,
                             std::int32_t port, clock::WallTime when);

// The release text "2.1" as (2, 1): trimmed, each side of the first "." read
// as a leading decimal number (0 when there is none); no "." gives (0, 0).
struct ReleaseNumbers {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t version() const { return major * 256 + minor; }
  friend bool operator==(const ReleaseNumbers&, const ReleaseNumbers&) = default;
};
ReleaseNumbers parseReleaseNumbers(std::string_view text);

// A version record's "1.2.3" as the four numbers "1.2.3.0"; a part that is
// not a number, or above 65535, reads 0. nullopt-like "" for an empty text.
std::string fourPartVersion(std::string_view version);

// Frames the typer sends: 00 00 00 <kind> <text> 0D, kind 0 for a line of
// the operator's and 1 (with no text) for a break.
std::vector<std::uint8_t> lineFrame(std::string_view text);
std::vector<std::uint8_t> breakFrame();
// The operator's line as sent: trailing blanks, tabs and line ends removed.
std::string trimRight(std::string_view text);

// The twenty lines the operator sent last, recalled with Ctrl+D (older) and
// Ctrl+U (newer).
class InputHistory {
 public:
  static constexpr int kEntries = 20;

  // A sent line; empty lines are not kept. Past 19 the oldest goes.
  void add(std::string line);
  // The entry at the recall index, then the index one older (not below 0) /
  // one newer (not above the count).
  std::string recallOlder();
  std::string recallNewer();

  int count() const { return count_; }
  int index() const { return index_; }
  const std::string& entry(int i) const { return entries_.at(static_cast<std::size_t>(i)); }

 private:
  std::array<std::string, kEntries> entries_;
  int count_ = 0;
  int index_ = 0;
};

// The font size after Increase (`larger`) or Decrease, in twips: `step` up
// while below `maximum`, `step` down while above `minimum` (so a step may
// end past either bound); nullopt when the size stays.
std::optional<std::int32_t> nextFontSize(std::int32_t size, bool larger, std::int32_t minimum, std::int32_t maximum,
                                         std::int32_t step = 15);

// The help failure box's text for the help file at `path`.
std::string helpFailureText(std::string_view path);

// Rectangles of the size presets, as left, top, right, bottom.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
// Mid Size: from the work area's right R and bottom B, (R/4, 10, R − R/5, B − B/5).
Rect midSizeRect(const Rect& workArea);
// Quarter Screen: corner 0 upper left, 1 upper right, 2 lower left, 3 lower
// right of the work area; any other corner the middle of the window's own
// normal rectangle `current`.
Rect quarterRect(const Rect& workArea, std::int32_t corner, const Rect& current);

}  // namespace vor::typer

/*
 * Turns times, version strings, operator lines and screen rectangles into the values the typer
 * window shows, sends or applies. The free functions work from their arguments alone, apart from
 * the system's local time zone, and report bad input through zeros, empty values or nullopt. The
 * time stamp and the day text share one local-time conversion, and the echo file name is built on
 * the day text. Only the input history keeps state between calls: adding fills its slots, while
 * the two recalls move a separate index through them.
 */
#include "typer/common/typer_texts.h"

#include <ctime>

#include <fmt/format.h>

namespace vor::typer {
namespace {

// localtime_r fills the caller's own tm, so threads do not share the static buffer of
// std::localtime.
std::tm localOf(clock::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Plain comparisons keep this independent of the locale and defined for negative char values,
// which std::isspace is not.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The leading decimal number of `text` (after blanks), 0 when none.
std::int32_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Testing after each digit keeps the 64-bit value from overflowing and the final cast in
    // range. Too large a number gives 0, not the limit: "2147483648" returns 0.
    if (value > 0x7FFFFFFF) return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::string makeTimeStamp(clock::WallTime when) {
  const std::tm tm = localOf(when);
  // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM tells them apart.
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{:02}/{:02}/{:02} {:02}:{:02}:{:02} {}", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, hour12,
                     tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
}

std::string dayText(clock::WallTime when) {
  const std::tm tm = localOf(when);
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string MakeEchoFileName(std::string_view folder, std::string_view nodeId, std::string_view typeWord,
                             std::int32_t port, clock::WallTime when) {
  // The folder is joined as it stands, so it must end in its own separator. The name changes at
  // local midnight.
  return fmt::format("{}{}_{}_{}_{}.txt", folder, nodeId, typeWord, port, dayText(when));
}

ReleaseNumbers parseReleaseNumbers(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {};
  // Both sides are whole numbers, not a fraction: "3.10" gives 3 and 10. Parsing stops at a second
  // dot, so "7.2.1" gives 7 and 2.
  return {leadingNumber(text.substr(0, dot)), leadingNumber(text.substr(dot + 1))};
}

std::string fourPartVersion(std::string_view version) {
  if (version.empty()) return {};
  std::array<std::uint32_t, 4> parts{};
  for (std::size_t i = 0; i < parts.size() && !version.empty(); ++i) {
    const std::size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    std::uint32_t v = 0;
    bool ok = !part.empty() && part.size() <= 5;
    for (const char c : part) ok = ok && c >= '0' && c <= '9';
    if (ok)
      for (const char c : part) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    parts[i] = ok && v <= 0xFFFF ? v : 0;
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  return fmt::format("{}.{}.{}.{}", parts[0], parts[1], parts[2], parts[3]);
}

std::vector<std::uint8_t> lineFrame(std::string_view text) {
  std::vector<std::uint8_t> frame{0, 0, 0, 0};
  frame.insert(frame.end(), text.begin(), text.end());
  frame.push_back(0x0D);
  return frame;
}

// Differs from an empty line's frame only in the fourth byte, 1 instead of 0.
std::vector<std::uint8_t> breakFrame() { return {0, 0, 0, 1, 0x0D}; }

std::string trimRight(std::string_view text) {
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void InputHistory::add(std::string line) {
  if (line.empty()) return;
  entries_[static_cast<std::size_t>(count_)] = std::move(line);
  // count_ never stays above kEntries - 1, so the write above is always in range. Once full, each
  // new line shifts the others down and drops the oldest.
  if (++count_ > kEntries - 1) {
    // The last entry keeps its line too: recalling from index 19 shows it.
    for (int i = 0; i < kEntries - 1; ++i) entries_[static_cast<std::size_t>(i)] = entries_[static_cast<std::size_t>(i + 1)];
    count_ = kEntries - 1;
  }
}

std::string InputHistory::recallOlder() {
  std::string text = entries_[static_cast<std::size_t>(index_)];
  if (index_ > 0) --index_;
  return text;
}

std::string InputHistory::recallNewer() {
  std::string text = entries_[static_cast<std::size_t>(index_)];
  // The index may reach count_, one past the newest line while the history is not yet full.
  if (index_ < count_) ++index_;
  return text;
}

Rect midSizeRect(const Rect& workArea) {
  const int r = workArea.right, b = workArea.bottom;
  return {r / 4, 10, r - r / 5, b - b / 5};
}

Rect quarterRect(const Rect& w, std::int32_t corner, const Rect& current) {
  // Right and bottom quarters are measured from the far edge, so they touch it even when halving
  // drops a pixel: width 1001 puts corner 1 at 501 to 1001.
  const int hw = (w.right - w.left) / 2, hh = (w.bottom - w.top) / 2;
  switch (corner) {
    case 0: return {w.left, w.top, w.left + hw, w.top + hh};
    case 1: return {w.right - hw, w.top, w.right, w.top + hh};
    case 2: return {w.left, w.bottom - hh, w.left + hw, w.bottom};
    case 3: return {w.right - hw, w.bottom - hh, w.right, w.bottom};
    default: {
      const int r = current.right, b = current.bottom;
      return {r / 4, b / 4, r / 4 + r / 2, b / 4 + b / 2};
    }
  }
}

std::optional<std::int32_t> nextFontSize(std::int32_t size, bool larger, std::int32_t minimum, std::int32_t maximum,
                                         std::int32_t step) {
  // The limit is compared with the present size, not the result: 395 with maximum 400 and step 15
  // gives 410, and the next call gives nullopt.
  if (larger) return size < maximum ? std::optional<std::int32_t>(size + step) : std::nullopt;
  return size > minimum ? std::optional<std::int32_t>(size - step) : std::nullopt;
}

std::string helpFailureText(std::string_view path) {
  return std::string("On-line help is not available..\r\n") + "A PDF viewer may not be installed  OR\r\n" +
         "the Vor help file:  " + std::string(path) + " is missing.\r\n" + "Please refer to printed user guide.\r\n\r\n" +
         "A PDF viewer can be installed from the system's packages.\r\n" +
         "Install a PDF viewer to access on-line help files.";
}

}  // namespace vor::typer

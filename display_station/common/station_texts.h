// Small rules of the display stations without a window: the release number
// as one number, the status text lines, the connect back-off and numbers as
// the log lines write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vor::station {

// "2.10" -> 2 * 256 + 10; a minor part that is not numeric loses its last
// character first ("3.4a" -> 772); no point -> -1.
std::int32_t VersionToNumber(std::string_view text);

// A number as the log lines write it: one blank before one that is not
// negative, the minus sign otherwise.
std::string numberText(std::int32_t n);

// The node's text for a window caption, as the console shows node texts
// (values::nodeTextShown): up to its first NUL, from the ANSI code page,
// without control characters.
std::string printableNodeText(const std::string& text);

// The screen line of the next status text: 1 to 47, after 47 the screen is
// cleared and it starts at 1 again.
class StatusLines {
 public:
  // The line for the next text; `clear` tells whether the screen must be
  // cleared first.
  int next(bool& clear);
  void reset() { line_ = 0; }
  int line() const { return line_; }

 private:
  int line_ = 0;
};

// Ticks until the next connect after a refused one: 3, doubling to 30;
// back to 3 at link-up.
class ConnectBackoff {
 public:
  static constexpr int kFirst = 3;
  static constexpr int kMost = 30;
  int next();
  void reset() { ticks_ = 0; }
  bool backingOff() const { return ticks_ != 0; }

 private:
  int ticks_ = 0;
};

}  // namespace vor::station

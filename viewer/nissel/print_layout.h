// The viewer's line printing without a printer: the two fixed layouts in
// twips and the walk over the view's text that puts each line at its place,
// a form feed line starting a new page instead of being printed. Lines are
// taken from the model one at a time, never the whole text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "viewer/nissel/text_model.h"

namespace vor::nissel {

struct PrintLayout {
  std::int32_t PageLeft = 610;
  std::int32_t PageTop = 595;
  std::int16_t LineStep = 230;
  std::int16_t LinesPerPage = 62;
};
PrintLayout printLayoutFor(bool portrait);

// What the walk does with each line, in order.
struct LinePrintSink {
  // Draws `line` (without its line end) at (x, y) twips.
  std::function<void(std::int32_t x, std::int32_t y, const std::string& line)> text;
  std::function<void()> newPage;
  // After each line: the line's start and length (line end included), so
  // the window can select it and show progress. False stops the walk.
  std::function<bool(std::uint64_t start, std::uint64_t length)> progress;
};

// Prints the text line by line; false when the sink stopped it. Every call
// starts a fresh page count.
bool printLines(const TextModel& text, const PrintLayout& layout, const LinePrintSink& sink);

// The lines of a text from `start` to `end`, each without its line end, one
// at a time (the view's own printing).
void forEachLine(const TextModel& text, std::uint64_t start, std::uint64_t end,
                 const std::function<bool(const std::string& line)>& each);

}  // namespace vor::nissel

/*
 * Two walks over a text model, each handing out one line at a time. The printing walk splits at CR
 * LF itself and tracks height and line count per page; the other relies on the model's line index
 * and can start or end inside a line.
 */
#include "viewer/nissel/print_layout.h"

#include <algorithm>

#include "viewer/nissel/text_search.h"

namespace vor::nissel {

PrintLayout printLayoutFor(bool portrait) {
  if (portrait) return {610, 595, 230, 62};
  return {810, 695, 180, 56};
}

bool printLines(const TextModel& text, const PrintLayout& layout, const LinePrintSink& sink) {
  std::int32_t printY = layout.PageTop;
  std::int32_t linesOnPage = 0;
  const std::uint64_t length = text.length();
  auto newPage = [&] {
    sink.newPage();
    linesOnPage = 0;
    printY = layout.PageTop;
  };
  std::uint64_t start = 0;
  while (start < length) {
    const std::int64_t crlf = findText(text, "\r\n", start, kFindMatchCase);
    // The end takes in the CR LF, the printed text does not: "a\r\nb" gives "a" with end 3.
    const std::uint64_t end = crlf < 0 ? length : static_cast<std::uint64_t>(crlf) + 2;
    const std::string line = text.text(start, (crlf < 0 ? length : static_cast<std::uint64_t>(crlf)) - start);
    if (line.find('\f') != std::string::npos) {
      newPage();
    } else {
      ++linesOnPage;
      sink.text(layout.PageLeft, printY, line);
      printY += layout.LineStep;
      if (linesOnPage >= layout.LinesPerPage) newPage();
    }
    if (sink.progress && !sink.progress(start, end - start)) return false;
    start = end;
  }
  return true;
}

void forEachLine(const TextModel& text, std::uint64_t start, std::uint64_t end,
                 const std::function<bool(const std::string& line)>& each) {
  end = std::min(end, text.length());
  while (start < end) {
    const std::uint64_t line = text.lineOf(start);
    std::uint64_t stop = std::min(text.lineEnd(line), end);
    // A start between CR and LF lies past the line's end; without this the unsigned length would
    // wrap.
    if (stop < start) stop = start;
    if (!each(text.text(start, stop - start))) return;
    const std::uint64_t next = line + 1 < text.lineCount() ? text.lineStart(line + 1) : end;
    if (next <= start) return;
    start = next;
  }
}

}  // namespace vor::nissel

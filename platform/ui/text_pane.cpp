#include "platform/ui/text_pane.h"

#include <algorithm>
#include <limits>

namespace vor::ui {
namespace {

// The characters a text document ends a block at.
bool endsLine(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

}  // namespace

CutPaste cutPaste(QStringView text, const PasteBounds& bounds, int before, int after) {
  constexpr qsizetype kNoBound = std::numeric_limits<qsizetype>::max();
  const qsizetype lineLength = bounds.lineLength > 0 ? bounds.lineLength : kNoBound;
  qsizetype budget = std::max(bounds.characters, 0);
  CutPaste out;
  out.text.reserve(std::min(text.size(), budget));
  qsizetype at = 0;
  qsizetype lastStart = 0;  // where the last kept line starts in out.text
  bool firstLine = true;
  while (true) {
    qsizetype end = at;
    while (end < text.size() && !endsLine(text[end])) ++end;
    const qsizetype room = firstLine && lineLength != kNoBound ? std::max<qsizetype>(lineLength - before, 0) : lineLength;
    const qsizetype kept = std::min({end - at, room, budget});
    if (kept < end - at) out.cut = true;
    lastStart = out.text.size();
    out.text += text.mid(at, kept);
    budget -= kept;
    firstLine = false;
    if (end >= text.size()) break;
    // The line end: CR LF counts as one.
    at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    // A line end is kept only with room for the next line behind it.
    if (budget <= 1) {
      out.cut = true;
      break;
    }
    out.text += u'\n';
    --budget;
  }
  // The last kept line joins what followed the caret.
  if (lineLength != kNoBound) {
    const qsizetype lead = lastStart == 0 ? before : 0;
    const qsizetype room = std::max<qsizetype>(lineLength - lead - after, 0);
    const qsizetype last = out.text.size() - lastStart;
    if (last > room) {
      out.text.truncate(lastStart + room);
      out.cut = true;
    }
  }
  return out;
}

}  // namespace vor::ui

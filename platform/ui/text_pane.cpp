#include "platform/ui/text_pane.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace vor::ui {
namespace {

// The next line end of a text, found with the library's own searches (a
// paste may be megabytes, and this runs before the pane answers again): the
// characters a text document ends a block at, each searched for once past
// where it was last found.
class LineEnds {
 public:
  explicit LineEnds(QStringView text) : text_(text) {}
  // The first line end at or after `from`; the text's size when none.
  qsizetype next(qsizetype from) {
    qsizetype end = text_.size();
    for (std::size_t i = 0; i < std::size(kEnds); ++i) {
      if (found_[i] < from) found_[i] = positionOf(text_.indexOf(kEnds[i], from));
      end = std::min(end, found_[i]);
    }
    return end;
  }

 private:
  static constexpr char16_t kEnds[] = {u'\n', u'\r', 0x2029, 0xFDD0, 0xFDD1};
  qsizetype positionOf(qsizetype at) const { return at < 0 ? text_.size() : at; }
  QStringView text_;
  qsizetype found_[std::size(kEnds)] = {-1, -1, -1, -1, -1};
};

}  // namespace

CutPaste cutPaste(QStringView text, const PasteBounds& bounds, int before, int after) {
  constexpr qsizetype kNoBound = std::numeric_limits<qsizetype>::max();
  const qsizetype lineLength = bounds.lineLength > 0 ? bounds.lineLength : kNoBound;
  qsizetype budget = std::max(bounds.characters, 0);
  CutPaste out;
  out.text.reserve(std::min(text.size(), budget));
  LineEnds ends(text);
  qsizetype at = 0;
  qsizetype lastStart = 0;  // where the last kept line starts in out.text
  bool firstLine = true;
  int lines = 0;  // lines kept
  while (true) {
    const qsizetype end = ends.next(at);
    const qsizetype room = firstLine && lineLength != kNoBound ? std::max<qsizetype>(lineLength - before, 0) : lineLength;
    // The characters run out inside this line: a paste of several lines
    // ends with the last whole line, so that no part of a line arrives (the
    // line end before it goes too); a first line keeps its start.
    if (!firstLine && std::min(end - at, room) > budget) {
      out.text.chop(1);
      out.cut = true;
      break;
    }
    const qsizetype kept = std::min({end - at, room, budget});
    if (kept < end - at) out.cut = true;
    lastStart = out.text.size();
    out.text += text.mid(at, kept);
    budget -= kept;
    firstLine = false;
    if (end >= text.size()) break;
    // The line end: CR LF counts as one.
    at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    // The last line the bound lets in keeps its line end.
    if (bounds.lines > 0 && ++lines >= bounds.lines) {
      if (budget > 0) {
        out.text += u'\n';
        --budget;
        lastStart = out.text.size();
      }
      if (at < text.size()) out.cut = true;
      break;
    }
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

/*
 * Draws and edits a text model through a scroll area whose bars count in lines and display
 * columns, so their values are the first line and column in sight. Keys and mouse become model
 * positions, which moveCaret and replaceSelection apply before they scroll the caret into sight,
 * ask for a repaint and report a changed selection. A zero-interval timer takes the model's file
 * in step by step and widens the scroll ranges after each step. Painting reads just the lines in
 * sight from the model and keeps no text between calls.
 */
#include "viewer/nissel/text_view.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

#include "platform/values/codepage.h"

namespace vor::nissel {

namespace {

// What the view takes in of a file between two events.
constexpr std::uint64_t kIndexStep = 4u << 20;
constexpr int kTabStop = 8;

// Scroll bars and QString offsets here are given as int, while the model counts in 64 bits; larger
// values stop at INT_MAX instead of wrapping to negative ones.
int clampToInt(std::uint64_t v) { return v > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(v); }

// Display columns after the first `chars` characters of a line's text.
std::uint64_t columnsOf(std::string_view raw, std::size_t chars) {
  // A tab goes to the next multiple of 8, even from a multiple: column 3 goes to 8, and 8 to 16.
  // For "ab\tc", the first three characters end at column 8.
  std::uint64_t col = 0;
  for (std::size_t i = 0; i < chars && i < raw.size(); ++i)
    col = raw[i] == '\t' ? (col / kTabStop + 1) * kTabStop : col + 1;
  return col;
}

// A line's text as drawn: tabs to blanks up to the next stop, other control
// characters as blanks.
QString displayText(std::string_view raw) {
  // Makes exactly one QChar per display column, so an index into the result is a column as
  // columnsOf counts it. paintEvent relies on this when it cuts the string by columns.
  QString out;
  out.reserve(static_cast<qsizetype>(raw.size()));
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\t') {
      const qsizetype next = (out.size() / kTabStop + 1) * kTabStop;
      out.append(QString(next - out.size(), QLatin1Char(' ')));
    } else if (b < 0x20 || b == 0x7F) {
      out.append(QLatin1Char(' '));
    } else {
      out.append(QChar(static_cast<char16_t>(values::windows1252ToUnicode(b))));
    }
  }
  return out;
}

}  // namespace

// Gives one QChar per byte, control characters included, so offsets in the string equal model
// positions.
QString fromAnsi(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) out.append(QChar(static_cast<char16_t>(values::windows1252ToUnicode(static_cast<unsigned char>(c)))));
  return out;
}

std::string toAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (QChar ch : text) {
    const auto b = ch.isSurrogate() ? std::nullopt : values::unicodeToWindows1252(ch.unicode());
    out.push_back(b ? static_cast<char>(*b) : '?');
  }
  return out;
}

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), model_(std::make_shared<TextModel>()) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // Single shot with no delay: one step runs once the waiting events are handled, and indexStep
  // starts the timer again while the file has more. Input and painting get their turn between
  // steps.
  indexer_.setSingleShot(true);
  indexer_.setInterval(0);
  QObject::connect(&indexer_, &QTimer::timeout, this, [this] { indexStep(); });
  updateScrollBars();
}

TextView::~TextView() = default;

void TextView::setModel(std::shared_ptr<TextModel> model) {
  // A null model becomes an empty document, so model_ is never null and the other methods use it
  // unchecked.
  model_ = model ? std::move(model) : std::make_shared<TextModel>();
  caret_ = anchor_ = 0;
  goalKept_ = false;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  // The first step at once, so the first page is there to draw.
  indexStep();
  viewport()->update();
}

void TextView::loadFile(int fd, std::uint64_t size) { setModel(std::make_shared<TextModel>(fd, size)); }

void TextView::fileGrew(std::uint64_t end) {
  model_->setFileEnd(end);
  // Needed because the timer stops once the old end is reached; moving the end alone would not
  // start it again.
  scheduleIndexing();
}

void TextView::setText(std::string_view text) { setModel(std::make_shared<TextModel>(text)); }

void TextView::appendText(std::string_view text) {
  // The caret and the scroll position stay where they are, even if the caret stood at the old end.
  model_->append(text);
  updateScrollBars();
  viewport()->update();
}

std::string TextView::text() const { return model_->text(0, model_->length()); }

void TextView::selectionMoved(std::uint64_t caret, std::uint64_t anchor) {
  // Takes the values from before the change, so callers must save them before they touch caret_ or
  // anchor_.
  if ((caret != caret_ || anchor != anchor_) && onSelChange) onSelChange();
}

void TextView::setSelection(std::uint64_t start, std::uint64_t length) {
  const std::uint64_t caret = caret_, anchor = anchor_;
  // The start is clamped first and the end counted from it: start 90 with length 50 in 100
  // characters selects 90 to 100, with the caret at 100.
  anchor_ = std::min(start, model_->length());
  caret_ = std::min(anchor_ + length, model_->length());
  goalKept_ = false;
  ensureCaretVisible();
  viewport()->update();
  selectionMoved(caret, anchor);
}

void TextView::moveCaretToEnd() {
  // Indexes all the rest in one call, so on a long file this returns only when that is done.
  // Without it length() would be just the end of the indexed part.
  model_->indexMore(UINT64_MAX);
  updateScrollBars();
  caret_ = anchor_ = model_->length();
  goalKept_ = false;
  ensureCaretVisible();
  viewport()->update();
}

TextView::State TextView::state() const {
  // Shares the model rather than copying it, so the saved state keeps the document alive along
  // with its edits and its index.
  return {model_, caret_, anchor_, verticalScrollBar()->value(), horizontalScrollBar()->value()};
}

void TextView::restore(const State& state) {
  // Must come first: it resets caret and scroll bars and then sets the ranges for this model. A
  // scroll bar clamps its value to its range, so setting top and left earlier would lose them.
  setModel(state.model);
  caret_ = std::min(state.caret, model_->length());
  anchor_ = std::min(state.anchor, model_->length());
  verticalScrollBar()->setValue(state.top);
  horizontalScrollBar()->setValue(state.left);
  viewport()->update();
}

void TextView::setLeftIndent(int pixels) {
  leftIndent_ = std::max(0, pixels);
  updateScrollBars();
  viewport()->update();
}

std::uint64_t TextView::topLine() const { return static_cast<std::uint64_t>(verticalScrollBar()->value()); }

// At least 1, as is charWidth, because both are used as divisors.
int TextView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// Caret and selection are placed at multiples of this one width, so they line up with the drawn
// text only in a fixed-pitch font.
int TextView::charWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M'))); }

int TextView::visibleLines() const { return std::max(1, viewport()->height() / lineHeight()); }

int TextView::visibleColumns() const { return std::max(1, (viewport()->width() - leftIndent_) / charWidth()); }

void TextView::updateScrollBars() {
  const std::uint64_t lines = model_->lineCount();
  const auto visible = static_cast<std::uint64_t>(visibleLines());
  // The highest value puts the last line at the bottom: 100 lines with 30 visible give a range of
  // 0 to 70.
  verticalScrollBar()->setRange(0, clampToInt(lines > visible ? lines - visible : 0));
  verticalScrollBar()->setPageStep(visibleLines());
  verticalScrollBar()->setSingleStep(1);
  // One column more than the longest line, so the caret has room after its last character.
  const std::uint64_t widest = model_->longestLine() + 1;
  const auto columns = static_cast<std::uint64_t>(visibleColumns());
  horizontalScrollBar()->setRange(0, clampToInt(widest > columns ? widest - columns : 0));
  horizontalScrollBar()->setPageStep(visibleColumns());
  horizontalScrollBar()->setSingleStep(1);
}

void TextView::indexStep() {
  // Models without a file skip the indexing but still get their scroll ranges and repaint, which
  // setModel counts on.
  if (model_->hasFile() && model_->indexMore(kIndexStep)) scheduleIndexing();
  updateScrollBars();
  viewport()->update();
}

void TextView::scheduleIndexing() {
  // A timer already waiting is left alone, so frequent fileGrew calls do not pile up steps.
  if (!model_->fullyIndexed() && !indexer_.isActive()) indexer_.start();
}

std::uint64_t TextView::columnOf(std::uint64_t pos) const {
  const std::uint64_t start = model_->lineStart(model_->lineOf(pos));
  // Reads the line from its start up to pos, since a tab's width depends on what comes before it.
  const std::string raw = model_->text(start, pos - start);
  return columnsOf(raw, raw.size());
}

std::uint64_t TextView::positionAt(std::uint64_t line, std::uint64_t column) const {
  line = std::min(line, model_->lineCount() - 1);
  const std::uint64_t start = model_->lineStart(line);
  // Every character takes at least one column.
  const std::string raw = model_->lineText(line, column + 1);
  std::uint64_t col = 0;
  std::size_t k = 0;
  while (k < raw.size()) {
    const std::uint64_t next = raw[k] == '\t' ? (col / kTabStop + 1) * kTabStop : col + 1;
    if (next > column) {
      // The nearer side of the character.
      if (column - col > (next - col) / 2) ++k;
      break;
    }
    col = next;
    ++k;
  }
  return start + k;
}

std::uint64_t TextView::positionAt(const QPoint& point) const {
  const std::uint64_t line = topLine() + static_cast<std::uint64_t>(std::max(0, point.y()) / lineHeight());
  // Half a width is added so that a click goes to the nearer gap between characters: with width 10
  // and no indent, x 14 gives column 1 and x 15 gives column 2.
  const int x = point.x() - leftIndent_ + charWidth() / 2;
  const std::uint64_t column =
      static_cast<std::uint64_t>(horizontalScrollBar()->value()) + static_cast<std::uint64_t>(std::max(0, x) / charWidth());
  return positionAt(line, column);
}

void TextView::moveCaret(std::uint64_t pos, bool extend) {
  const std::uint64_t caret = caret_, anchor = anchor_;
  caret_ = std::min(pos, model_->length());
  if (!extend) anchor_ = caret_;
  ensureCaretVisible();
  viewport()->update();
  selectionMoved(caret, anchor);
}

void TextView::ensureCaretVisible() {
  const std::uint64_t line = model_->lineOf(caret_);
  const std::uint64_t top = topLine();
  const auto visible = static_cast<std::uint64_t>(visibleLines());
  // Comes before any setValue, because the caret may stand on a line the old range does not reach
  // yet, as after typing at the end.
  updateScrollBars();
  if (line < top)
    verticalScrollBar()->setValue(clampToInt(line));
  else if (line >= top + visible)
    verticalScrollBar()->setValue(clampToInt(line - visible + 1));
  const std::uint64_t column = columnOf(caret_);
  const auto left = static_cast<std::uint64_t>(horizontalScrollBar()->value());
  const auto columns = static_cast<std::uint64_t>(visibleColumns());
  if (column < left)
    horizontalScrollBar()->setValue(clampToInt(column));
  else if (column >= left + columns)
    horizontalScrollBar()->setValue(clampToInt(column - columns + 1));
}

std::uint64_t TextView::stepLeft(std::uint64_t pos) const {
  if (pos == 0) return 0;
  // In "ab\r\ncd" a step left from 4 lands on 2, and stepRight goes from 2 to 4.
  return pos >= 2 && model_->text(pos - 2, 2) == "\r\n" ? pos - 2 : pos - 1;
}

std::uint64_t TextView::stepRight(std::uint64_t pos) const {
  if (pos >= model_->length()) return model_->length();
  return model_->text(pos, 2) == "\r\n" ? pos + 2 : pos + 1;
}

void TextView::replaceSelection(std::string_view text) {
  const std::uint64_t caret = caret_, anchor = anchor_;
  // Taken before the edit, as selStart() is worked out from the caret and anchor. Read-only is not
  // checked here but in keyPressEvent, so the program can still replace text in a read-only view.
  const std::uint64_t start = selStart();
  model_->erase(start, selLength());
  model_->insert(start, text);
  caret_ = anchor_ = start + text.size();
  goalKept_ = false;
  ensureCaretVisible();
  viewport()->update();
  selectionMoved(caret, anchor);
}

void TextView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setFont(font());
  const QPalette& pal = palette();
  p.fillRect(viewport()->rect(), pal.base());
  const int lh = lineHeight();
  const int cw = charWidth();
  const int ascent = fontMetrics().ascent();
  const auto left = static_cast<std::uint64_t>(horizontalScrollBar()->value());
  // One column more than fits whole, for the one cut off at the right edge; the loop below takes
  // one extra line for the same reason.
  const auto columns = static_cast<std::uint64_t>(visibleColumns()) + 1;
  const std::uint64_t top = topLine();
  const std::uint64_t lines = model_->lineCount();
  const std::uint64_t s0 = selStart(), s1 = selStart() + selLength();
  for (int i = 0; i <= visibleLines(); ++i) {
    const std::uint64_t line = top + static_cast<std::uint64_t>(i);
    if (line >= lines) break;
    const int y = i * lh;
    const std::uint64_t start = model_->lineStart(line);
    // Since a character fills at least one column, left + columns characters are enough to reach
    // the right edge, however long the line.
    const std::string raw = model_->lineText(line, left + columns);
    const QString shown = displayText(raw);
    const QString part = shown.mid(clampToInt(left), clampToInt(columns));
    p.setPen(pal.color(QPalette::Text));
    p.drawText(leftIndent_, y + ascent, part);
    if (s1 > s0) {
      const std::uint64_t end = model_->lineEnd(line);
      const std::uint64_t a = std::max(s0, start), b = std::min(s1, end);
      // A selected line end shows as one more selected column.
      const bool throughEnd = s0 <= end && s1 > end && line + 1 < lines;
      if (a < b || throughEnd) {
        // Columns are counted from the line's start and then cut to the window. With "ab" selected
        // through its line end, ca is 0 and cb is 2 + 1 = 3.
        const std::uint64_t ca = a <= b ? columnsOf(raw, static_cast<std::size_t>(a - start)) : 0;
        const std::uint64_t cb = (a <= b ? columnsOf(raw, static_cast<std::size_t>(b - start)) : ca) + (throughEnd ? 1 : 0);
        const std::uint64_t from = std::max(ca, left), to = std::min(cb, left + columns);
        if (to > from) {
          const QRect r(leftIndent_ + static_cast<int>(from - left) * cw, y, static_cast<int>(to - from) * cw, lh);
          // Covers the text already drawn, so the selected part is drawn again on top in the
          // highlight colour.
          p.fillRect(r, pal.highlight());
          p.setPen(pal.color(QPalette::HighlightedText));
          p.drawText(r.left(), y + ascent, shown.mid(clampToInt(from), clampToInt(to - from)));
        }
      }
    }
  }
  if (hasFocus()) {
    const std::uint64_t line = model_->lineOf(caret_);
    if (line >= top && line <= top + static_cast<std::uint64_t>(visibleLines())) {
      const std::uint64_t column = columnOf(caret_);
      // Also keeps the unsigned column - left from wrapping when the caret is scrolled out to the
      // left.
      if (column >= left) {
        const int x = leftIndent_ + static_cast<int>(column - left) * cw;
        p.fillRect(QRect(x, static_cast<int>(line - top) * lh, 2, lh), pal.color(QPalette::Text));
      }
    }
  }
}

void TextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

// Painting works from the scroll bar values, so a scroll needs no more than a repaint.
void TextView::scrollContentsBy(int, int) { viewport()->update(); }

void TextView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret is drawn only while the view has focus, so gaining or losing it needs a repaint.
  viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void TextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Line height and character width come from the font, and with them the number of lines and
    // columns that fit.
    updateScrollBars();
    viewport()->update();
  }
}

void TextView::mousePressEvent(QMouseEvent* event) {
  // With a handler set, a right click leaves the focus, the caret and the selection as they are.
  if (event->button() == Qt::RightButton && onRightClick) return onRightClick(event->globalPosition().toPoint());
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  goalKept_ = false;
  moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  // The anchor stays where the press put it. A point above the view counts as the top line, while
  // one below gives a later line and scrolls down to it.
  moveCaret(positionAt(event->position().toPoint()), true);
}

void TextView::keyPressEvent(QKeyEvent* event) {
  if (onKeyDown && onKeyDown(event)) return;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool vertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                        event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
  // The column is taken at the first vertical key and kept for the following ones: from column 20,
  // through a line of 5 characters, the caret returns to 20 on the next long line.
  if (vertical && !goalKept_) {
    goalColumn_ = columnOf(caret_);
    goalKept_ = true;
  }
  if (!vertical) goalKept_ = false;
  const std::uint64_t line = model_->lineOf(caret_);
  const auto page = static_cast<std::uint64_t>(visibleLines());
  switch (event->key()) {
    case Qt::Key_Left:
      // Without Shift, a selection collapses to its near side instead of the caret stepping from
      // where it is.
      return moveCaret(!shift && selLength() ? selStart() : stepLeft(caret_), shift);
    case Qt::Key_Right:
      return moveCaret(!shift && selLength() ? selStart() + selLength() : stepRight(caret_), shift);
    case Qt::Key_Up:
      return moveCaret(line == 0 ? 0 : positionAt(line - 1, goalColumn_), shift);
    case Qt::Key_Down:
      return moveCaret(line + 1 >= model_->lineCount() ? model_->length() : positionAt(line + 1, goalColumn_), shift);
    case Qt::Key_PageUp:
      // Scrolls by the same page as the caret, which so keeps its row: top 100 and caret 110 with
      // a page of 30 become 70 and 80. moveCaret then finds the line in sight.
      verticalScrollBar()->setValue(clampToInt(topLine() > page ? topLine() - page : 0));
      return moveCaret(positionAt(line > page ? line - page : 0, goalColumn_), shift);
    case Qt::Key_PageDown:
      verticalScrollBar()->setValue(clampToInt(topLine() + page));
      return moveCaret(positionAt(line + page, goalColumn_), shift);
    case Qt::Key_Home:
      return moveCaret(ctrl ? 0 : model_->lineStart(line), shift);
    case Qt::Key_End:
      return moveCaret(ctrl ? model_->length() : model_->lineEnd(line), shift);
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
      // Returns rather than breaks, so these keys are used up and do not reach the base class.
      if (readOnly_) return;
      break;
    default:
      break;
  }
  switch (event->key()) {
    case Qt::Key_Backspace:
      // With nothing selected, the character or whole CR LF before the caret is selected and then
      // replaced by nothing. At position 0 the selection stays empty and nothing changes.
      if (!selLength()) anchor_ = stepLeft(caret_);
      return replaceSelection({});
    case Qt::Key_Delete:
      if (!selLength()) anchor_ = stepRight(caret_);
      return replaceSelection({});
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return replaceSelection("\r\n");
    case Qt::Key_Tab:
      return replaceSelection("\t");
    default:
      break;
  }
  const QString typed = event->text();
  // The empty test is needed because all_of is true for an empty string, which is what keys
  // without text give.
  const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
  if (printable && !ctrl) {
    // A read-only view still uses up the typed key; Ctrl combinations go on to the base class.
    if (!readOnly_) replaceSelection(toAnsi(typed));
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace vor::nissel

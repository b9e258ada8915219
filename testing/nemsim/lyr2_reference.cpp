/*
 * Turns host bytes into a screen picture and encodes replies from its cells. Bytes given to feed()
 * pass through the parser, which calls back the Host methods: some change screen_, while the
 * request methods encode the picture as it stands at that moment and append to replies_. Cells are
 * numbered 0 to 3839, row by row, and the encoders work on runs of cells with equal attributes.
 * Each longer reply begins with start(), grows through Message::add(), which enforces the size
 * limit, and is closed once with done().
 */
#include "testing/nemsim/lyr2_reference.h"

#include "platform/values/codepage.h"

namespace vor::nemsim {
namespace {

constexpr int kColumns = 80;
constexpr int kCells = 80 * 48;
constexpr std::uint8_t kEtx = 0x03;

}  // namespace

Lyr2Reference::Lyr2Reference(std::uint8_t channel) : channel_(channel) {}

// ---- the picture ------------------------------------------------------------------

void Lyr2Reference::feed(const Bytes& bytes) {
  std::int32_t n = static_cast<std::int32_t>(bytes.size());
  parser_.ParseHostData(bytes, n);
}

// Only the answers to these bytes come back, but the picture and the function code carry over from
// earlier calls, so the order of calls matters.
std::vector<Lyr2Reference::Bytes> Lyr2Reference::replyTo(const Bytes& bytes) {
  replies_.clear();
  feed(bytes);
  return replies_;
}

void Lyr2Reference::HostSetCursor(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  screen_.SetCaret(x, y);
}
void Lyr2Reference::HostSetAttributes(std::uint8_t a) { screen_.SetCmdProperties(a); }
void Lyr2Reference::HostInsertChar(std::int16_t X, std::int16_t Y) {
  if (X < 0 || X >= kColumns || Y < 0 || Y >= 48) return;
  std::int32_t x = X, y = Y;
  screen_.InsertChar(x, y);
}
void Lyr2Reference::HostDeleteChar(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  screen_.DeleteChar(x, y);
}
void Lyr2Reference::HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  std::int32_t x = X, y = Y, z = Z;
  screen_.DeleteALine(x, y, z);
}
void Lyr2Reference::HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  std::int32_t x = X, y = Y, z = Z;
  screen_.InsertALine(x, y, z);
}
void Lyr2Reference::HostInsertColumn(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  screen_.InsertColumn(x, y);
}
void Lyr2Reference::HostDeleteColumn(std::int16_t X, std::int16_t Y) {
  std::int32_t x = X, y = Y;
  screen_.DeleteColumn(x, y);
}
void Lyr2Reference::HostClearScreen() { screen_.ClearScreen(); }
// The store gets copies, so the caller's X and Y keep their values although they come by
// reference.
void Lyr2Reference::HostEraseWord(std::int16_t& X, std::int16_t& Y) {
  std::int32_t x = X, y = Y;
  screen_.EraseWord(x, y);
}
void Lyr2Reference::HostKBClearScreen() { screen_.KBClearScreen(); }
void Lyr2Reference::HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) {
  std::int32_t x = X, y = Y;
  screen_.CmdPut(values::fromWindows1252(Text), x, y);
}
// Shared by both tab directions. The parser keeps a position of its own, so it is reset to x and y
// as they stand after the search; otherwise screen and parser could disagree on where the next
// text goes.
void Lyr2Reference::tab(std::int16_t X, std::int16_t Y, bool back) {
  if (X < 0 || X >= kColumns || Y < 0 || Y >= 48) return;
  std::int32_t x = X, y = Y;
  screen_.FindnextTab(x, y, back);
  parser_.ResetParser(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}
void Lyr2Reference::HostTabForward(std::int16_t& X, std::int16_t& Y) { tab(X, Y, false); }
void Lyr2Reference::HostTabBack(std::int16_t& X, std::int16_t& Y) { tab(X, Y, true); }
// The one callback here that writes its reference arguments: it hands the store's cursor to the
// parser.
void Lyr2Reference::HostAskCursor(std::int16_t& X, std::int16_t& Y) {
  X = static_cast<std::int16_t>(screen_.CursorCol());
  Y = static_cast<std::int16_t>(screen_.CursorLine());
}
// Replies are encoded when requested, so a new code affects later replies only, not those already
// in replies_.
void Lyr2Reference::HostSetFunctionCode(std::uint8_t fc) { fc_ = fc; }

void Lyr2Reference::HostRequestFCI() { answer(fci(0, fc_)); }
void Lyr2Reference::HostRequestPage() { answer(page(0, screen_.CursorCol(), screen_.CursorLine(), false)); }
void Lyr2Reference::HostRequestCompressedPage() { answer(page(0, screen_.CursorCol(), screen_.CursorLine(), true)); }
// Without a start mark on the screen the encoding is empty, and answer() then records no reply at
// all. The same holds for HostRequestUnprotected() when every cell is protected.
void Lyr2Reference::HostRequestPartialPage() { answer(partialPage(0)); }
void Lyr2Reference::HostRequestUnprotected() { answer(unprotected(0)); }
void Lyr2Reference::HostRequestCursor() { answer(cursor(0, screen_.CursorCol(), screen_.CursorLine())); }
void Lyr2Reference::HostRequestCursorLine() {
  answer(line(0, screen_.CursorCol(), screen_.CursorLine(), screen_.CursorLine()));
}
void Lyr2Reference::HostRequestCursorFCLine() {
  answer(fcLine(0, fc_, screen_.CursorCol(), screen_.CursorLine(), screen_.CursorLine()));
}
// X only goes into the address at the head of the reply; the line is sent whole, from column 0,
// whatever X is.
void Lyr2Reference::HostRequestFCLine(std::int32_t X, std::int32_t Y) {
  if (X < 0 || X >= kColumns || Y < 0 || Y >= 48) return;
  answer(fcLine(0, fc_, X, Y, Y));
}
void Lyr2Reference::HostRequestLine(std::int32_t X, std::int32_t Y) {
  if (X < 0 || X >= kColumns || Y < 0 || Y >= 48) return;
  answer(line(0, X, Y, Y));
}

// ---- cells ---------------------------------------------------------------------------

std::uint8_t Lyr2Reference::attributeAt(int cell) const {
  const auto& c = screen_.cell(cell % kColumns, cell / kColumns);
  return static_cast<std::uint8_t>((c.Blink ? 0x80 : 0) | (c.Protect ? 0x40 : 0) | (c.LargeChars ? 0x20 : 0) |
                                   (c.LowIntensity ? 0x10 : 0) | (c.Reverse ? 0x08 : 0) | (c.Color & 7));
}

std::uint8_t Lyr2Reference::charAt(int cell) const { return screen_.cell(cell % kColumns, cell / kColumns).Char; }

int Lyr2Reference::runEnd(int cell, bool wrap) const {
  const int limit = wrap ? kCells : (cell / kColumns + 1) * kColumns;
  const std::uint8_t a = attributeAt(cell);
  int end = cell + 1;
  while (end < limit && attributeAt(end) == a) ++end;
  return end;
}

Lyr2Reference::Bytes Lyr2Reference::address(int cell) {
  const int col = cell % kColumns, line = cell / kColumns;
  return {static_cast<std::uint8_t>(0xE0 + line / 2), static_cast<std::uint8_t>(col + (line % 2) * 0x80)};
}

// ---- messages ---------------------------------------------------------------------

bool Lyr2Reference::Message::add(const Bytes& element) {
  // The extra 1 keeps room for the ETX, so bytes holds at most 9216 before done(). Once an element
  // is refused, full stays set and later, shorter ones are refused too; otherwise the message
  // would go on with a gap in it.
  if (full || bytes.size() + element.size() + 1 > kMost) {
    full = true;
    return false;
  }
  bytes.insert(bytes.end(), element.begin(), element.end());
  return true;
}

// Changes bytes as well as returning them, so it is called once, last; a second call would add a
// second ETX.
Lyr2Reference::Bytes Lyr2Reference::Message::done() {
  bytes.push_back(kEtx);
  return bytes;
}

// Every message but the FCI one opens with these nine bytes: seven of header, then the two-byte
// address of the given position.
Lyr2Reference::Message Lyr2Reference::start(std::uint8_t chi, int col, int line) const {
  Message m;
  m.bytes = {0, 0, 0, chi, 1, channel_, 0x79};
  const Bytes a = address(line * kColumns + col);
  m.bytes.insert(m.bytes.end(), a.begin(), a.end());
  return m;
}

Lyr2Reference::Bytes Lyr2Reference::fci(std::uint8_t chi, std::uint8_t fc) const {
  return {0, 0, 0, chi, 1, channel_, 0x1B, fc, kEtx};
}

Lyr2Reference::Bytes Lyr2Reference::cursor(std::uint8_t chi, int col, int line) const { return start(chi, col, line).done(); }

// Each run goes as 0x19, its attribute and its characters. At worst all 80 cells differ from their
// neighbours, which makes 240 bytes, so a single line stays far below the size limit.
void Lyr2Reference::lineBody(Message& m, int lineNo) const {
  for (int cell = lineNo * kColumns; cell < (lineNo + 1) * kColumns;) {
    const int end = runEnd(cell, false);
    if (!m.add({0x19, attributeAt(cell)})) break;
    Bytes text;
    for (int i = cell; i < end; ++i) text.push_back(charAt(i));
    if (!m.add(text)) break;
    cell = end;
  }
}

// The address comes from col and cursorLine, the text from lineNo; the two lines may differ.
Lyr2Reference::Bytes Lyr2Reference::line(std::uint8_t chi, int col, int cursorLine, int lineNo) const {
  Message m = start(chi, col, cursorLine);
  lineBody(m, lineNo);
  return m.done();
}

Lyr2Reference::Bytes Lyr2Reference::fcLine(std::uint8_t chi, std::uint8_t fc, int col, int cursorLine, int lineNo) const {
  Message m = start(chi, col, cursorLine);
  m.add({0x1B, fc});
  lineBody(m, lineNo);
  return m.done();
}

Lyr2Reference::Bytes Lyr2Reference::request(std::uint8_t chi, std::uint8_t fc, int col, int cursorLine,
                                             const std::string& text) const {
  Message m = start(chi, col, cursorLine);
  m.add({0x1B, fc, 0x19, 0x02});
  // The text is one element, so one that does not fit is left out whole rather than cut. With 13
  // bytes before it and the ETX after it, the longest that fits has 9203 characters.
  m.add(Bytes(text.begin(), text.end()));
  return m.done();
}

Lyr2Reference::Bytes Lyr2Reference::requestLine(std::uint8_t chi, std::uint8_t fc, int col, int cursorLine,
                                                 int lineNo) const {
  // Only characters are taken; the line's own attributes are dropped, and request() puts its fixed
  // 0x19 0x02 before all 80 of them.
  std::string text;
  for (int cell = lineNo * kColumns; cell < (lineNo + 1) * kColumns; ++cell) text.push_back(static_cast<char>(charAt(cell)));
  return request(chi, fc, col, cursorLine, text);
}

Lyr2Reference::Bytes Lyr2Reference::compressed(int first, int end) const {
  Bytes out;
  for (int i = first; i < end;) {
    int same = i + 1;
    while (same < end && charAt(same) == charAt(i)) ++same;
    // A packed run takes seven bytes: 0x14, the character, the addresses of its first and last
    // cell, and 0. Seven alike therefore break even and longer runs gain. Ten 'A' in cells 0 to 9
    // become 0x14 0x41 0xE0 0x00 0xE0 0x09 0x00.
    if (same - i >= 7) {
      out.push_back(0x14);
      out.push_back(charAt(i));
      for (int cell : {i, (same - 1) % kCells}) {
        const Bytes a = address(cell);
        out.insert(out.end(), a.begin(), a.end());
      }
      out.push_back(0);
      i = same;
    } else {
      // Fewer than seven alike: the first goes as it is, the rest are
      // looked at again (a run of seven may start inside them).
      out.push_back(charAt(i));
      ++i;
    }
  }
  return out;
}

Lyr2Reference::Bytes Lyr2Reference::page(std::uint8_t chi, int col, int line, bool compress) const {
  Message m = start(chi, col, line);
  for (int cell = 0; cell < kCells;) {
    // Runs pass over line ends here, so a screen of one attribute is a single run of 3840
    // characters. If each cell differs from the next, every one costs three bytes and the message
    // is full after 3069 cells; the loop then stops and the message is closed as it is.
    const int end = runEnd(cell, true);
    if (!m.add({0x19, attributeAt(cell)})) break;
    Bytes text;
    if (compress) text = compressed(cell, end);
    else
      for (int i = cell; i < end; ++i) text.push_back(charAt(i));
    if (!m.add(text)) break;
    cell = end;
  }
  return m.done();
}

Lyr2Reference::Bytes Lyr2Reference::partialPage(std::uint8_t chi) const {
  // A mark character counts only in a cell without the large-character bit; elsewhere 0xA3 and
  // 0xBD are ordinary text.
  auto marks = [this](int cell) { return !(attributeAt(cell) & 0x20); };
  int marker = -1;
  for (int cell = 0; cell < kCells && marker < 0; ++cell)
    if (charAt(cell) == 0xA3 && marks(cell)) marker = cell;
  if (marker < 0) return {};
  Message m = start(chi, marker % kColumns, marker / kColumns);
  m.add({0x19, attributeAt(marker)});
  m.add({0xA3});
  bool copying = true;
  std::uint8_t remembered = 0;
  int runStart = marker;
  while (runStart > 0 && runStart % kColumns != 0 && attributeAt(runStart - 1) == attributeAt(marker)) --runStart;
  for (int cell = marker + 1; cell < kCells; ++cell) {
    // Each line start counts as a new run, so copied text repeats its attribute on every line.
    // runStart is kept up to date between parts too, because the next start mark needs it.
    const bool newRun = cell % kColumns == 0 || attributeAt(cell) != attributeAt(cell - 1);
    if (newRun) {
      runStart = cell;
      if (copying) m.add({0x19, attributeAt(cell)});
    }
    const std::uint8_t c = charAt(cell);
    if (copying) {
      // The end mark itself is still sent. Its attribute is remembered so that the next part names
      // its own only if it differs.
      if (c == 0xBD && marks(cell)) {
        copying = false;
        remembered = attributeAt(cell);
      }
      m.add({c});
    } else if (c == 0xA3 && marks(cell)) {
      copying = true;
      m.add(address(runStart));
      if (attributeAt(cell) != remembered) m.add({0x19, attributeAt(cell)});
      // A second end mark with no start mark between ends the message and is not sent itself.
      m.add({c});
    } else if (c == 0xBD && marks(cell)) {
      break;
    }
  }
  return m.done();
}

Lyr2Reference::Bytes Lyr2Reference::unprotected(std::uint8_t chi) const {
  auto open = [this](int cell) { return !(attributeAt(cell) & 0x40); };
  // Looks forward to the last cell only and does not go round to cell 0; -1 means that no open
  // cell follows.
  auto nextField = [&](int from) {
    for (int cell = from; cell < kCells; ++cell)
      if (open(cell)) return cell;
    return -1;
  };
  int field = nextField(0);
  if (field < 0) return {};
  Message m = start(chi, field % kColumns, field / kColumns);
  int end = runEnd(field, true);
  Bytes text(end - field);
  for (int i = field; i < end; ++i) text[static_cast<std::size_t>(i - field)] = charAt(i);
  m.add({0x19, attributeAt(field)});
  m.add(text);
  int count = 0;
  int pos = field;
  int length = end - field;
  // Ends when the runs taken add up to 3840 cells, when the message is full, or when no open cell
  // follows a protected run. The first field, sent above, is not in count.
  while (count < kCells && !m.full) {
    // Steps past the run sent last; one that ended at cell 3839 leads back to cell 0.
    pos = (pos + length) % kCells;
    int runFirst = pos;
    int runStop = runEnd(pos, false);
    if (!open(pos)) {
      // Of a protected run only the attribute and the first character are sent. The cells up to
      // the next field are skipped, so the field's address has to follow.
      m.add({0x19, attributeAt(pos)});
      m.add({charAt(pos)});
      count += runStop - pos;
      const int found = nextField(pos);
      if (found < 0) break;
      m.add(address(found));
      runFirst = found;
      runStop = runEnd(found, true);
    }
    // An open run that follows directly stops at its line end, while one found after a protected
    // run may go on over several lines.
    m.add({0x19, attributeAt(runFirst)});
    Bytes t;
    for (int i = runFirst; i < runStop; ++i) t.push_back(charAt(i));
    m.add(t);
    count += runStop - runFirst;
    pos = runFirst;
    length = runStop - runFirst;
  }
  return m.done();
}

}  // namespace vor::nemsim

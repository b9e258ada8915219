/*
 * Turns the bytes a host sends to an 80 by 48 screen into calls on Ly2CommandEvents, and scenario
 * lines into such bytes. ParseHostData gathers text in text_ and multi-byte elements in partial_;
 * element() decides when one is whole, and command() passes an escape on to the handler. col_ and
 * line_ hold where the next text goes, and like partial_ they last from one buffer to the next.
 * encodeScript works the other way from the same kCommands table, and EventText writes down each
 * call as a line of text.
 */
#include "outside/ly2command/ly2_command.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace vor::ly2command {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAttr = 0x19;
constexpr std::uint8_t kRepeat = 0x14;
constexpr int kColumns = 80;
constexpr int kLines = 48;
constexpr int kCells = kColumns * kLines;

enum class Operands { None, Address, AddressByte, Byte };

struct CommandCode {
  std::uint8_t letter;
  std::string_view name;
  Operands operands;
};

// Searched by letter in the parser and by name in the script encoder, so both agree on the
// operands. Case matters: 'C' is SetCursor, 'c' RequestCursor. A new row also needs a case in
// command(), whose default drops the letter without counting it as skipped.
constexpr CommandCode kCommands[] = {
    {'C', "SetCursor", Operands::Address},        {'I', "InsertChar", Operands::Address},
    {'D', "DeleteChar", Operands::Address},       {'L', "DeleteLines", Operands::AddressByte},
    {'M', "InsertLines", Operands::AddressByte},  {'N', "InsertColumn", Operands::Address},
    {'O', "DeleteColumn", Operands::Address},     {'E', "ClearScreen", Operands::None},
    {'W', "EraseWord", Operands::Address},        {'K', "KBClearScreen", Operands::None},
    {'T', "TabForward", Operands::None},          {'B', "TabBack", Operands::None},
    {'f', "RequestFCI", Operands::None},          {'p', "RequestPage", Operands::None},
    {'q', "RequestPartialPage", Operands::None},  {'c', "RequestCursor", Operands::None},
    {'u', "RequestUnprotected", Operands::None},  {'a', "AskCursor", Operands::None},
    {'z', "RequestCompressedPage", Operands::None}, {'l', "RequestCursorLine", Operands::None},
    {'k', "RequestCursorFCLine", Operands::None}, {'F', "SetFunctionCode", Operands::Byte},
    {'g', "RequestFCLine", Operands::Address},    {'h', "RequestLine", Operands::Address},
    {'R', "SetRelays", Operands::Byte},
};

const CommandCode* findLetter(std::uint8_t letter) {
  for (const auto& c : kCommands)
    if (c.letter == letter) return &c;
  return nullptr;
}

std::size_t operandBytes(Operands o) {
  switch (o) {
    case Operands::None: return 0;
    case Operands::Address: return 2;
    case Operands::AddressByte: return 3;
    case Operands::Byte: return 1;
  }
  return 0;
}

// These 24 first bytes cover two lines each, which gives the 48 lines of the screen. The range
// starts above the highest text byte, 0xDF, so a leading address byte cannot be taken for text.
bool isAddressByte(std::uint8_t b) { return b >= 0xE0 && b <= 0xF7; }

}  // namespace

bool isText(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA0 && b <= 0xDF); }

std::array<std::uint8_t, 2> cursorAddress(int column, int line) {
  return {static_cast<std::uint8_t>(0xE0 | ((line >> 1) & 0x1F)),
          static_cast<std::uint8_t>((column & 0x7F) | ((line & 1) ? 0x80 : 0))};
}

// Undoes cursorAddress: 0xE2 0x8A gives line (2 << 1) | 1 = 5 and column 10. After true the line
// is within 0 to 47, but the column may be as high as 127. On false both outputs are left alone.
bool decodeAddress(std::uint8_t first, std::uint8_t second, int& column, int& line) {
  if (!isAddressByte(first)) return false;
  line = ((first & 0x1F) << 1) | (second >> 7);
  column = second & 0x7F;
  return true;
}

// ---- parser ------------------------------------------------------------------

void Ly2Command::ResetParser(std::int16_t column, std::int16_t line) {
  flushText();
  // A position off the screen is ignored and the old one stays.
  if (column < 0 || column >= kColumns || line < 0 || line >= kLines) return;
  col_ = column;
  line_ = line;
}

void Ly2Command::advance(int n) {
  const int cell = (line_ * kColumns + col_ + n % kCells) % kCells;
  line_ = cell / kColumns;
  col_ = cell % kColumns;
}

void Ly2Command::flushText() {
  if (text_.empty()) return;
  std::string text;
  // The text is taken out and the position moved before the handler is called, so a handler that
  // calls back into the parser finds both up to date.
  text.swap(text_);
  advance(static_cast<int>(text.size()));
  if (events_) events_->HostWriteText(static_cast<std::int16_t>(textCol_), static_cast<std::int16_t>(textLine_), text);
}

void Ly2Command::ParseHostData(std::span<const std::uint8_t> buffer, std::int32_t& count) {
  if (count < 1) return;
  const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = buffer[i];
    // An element begun in an earlier buffer goes on here. While one is open each byte belongs to
    // it, so a 0x03 given as an attribute is not counted in messages_.
    if (partial_.empty()) {
      if (isText(b)) {
        if (text_.empty()) {
          textCol_ = col_;
          textLine_ = line_;
        }
        text_.push_back(static_cast<char>(b));
        continue;
      }
      // Text gathered so far must reach the handler before whatever this byte starts, to keep the
      // host's order.
      flushText();
      if (b == kEtx) {
        ++messages_;
        continue;
      }
      if (b != kEsc && b != kAttr && b != kRepeat && !isAddressByte(b)) {
        ++skipped_;
        continue;
      }
    }
    partial_.push_back(b);
    if (element()) partial_.clear();
  }
  // Text is not held over: a run split between two buffers arrives as two HostWriteText calls, the
  // second starting where the first ended.
  flushText();
}

// Looks at partial_ after each added byte. False asks for more bytes; true means the element is
// over, whether carried out or counted in skipped_, and ParseHostData then clears it.
bool Ly2Command::element() {
  const auto& p = partial_;
  const std::uint8_t lead = p[0];
  if (isAddressByte(lead)) {
    if (p.size() < 2) return false;
    int col = 0, line = 0;
    decodeAddress(p[0], p[1], col, line);
    if (col >= kColumns) {
      skipped_ += 2;
    } else {
      col_ = col;
      line_ = line;
    }
    return true;
  }
  if (lead == kAttr) {
    if (p.size() < 2) return false;
    if (events_) events_->HostSetAttributes(p[1]);
    return true;
  }
  if (lead == kRepeat) {
    if (p.size() < kMaxPartial) return false;
    int c0 = 0, l0 = 0, c1 = 0, l1 = 0;
    const bool ok = isText(p[1]) && decodeAddress(p[2], p[3], c0, l0) && decodeAddress(p[4], p[5], c1, l1) &&
                    c0 < kColumns && c1 < kColumns && p[6] == 0;
    if (!ok) {
      skipped_ += kMaxPartial;
      return true;
    }
    const int first = l0 * kColumns + c0;
    const int last = l1 * kColumns + c1;
    const int n = (last - first + kCells) % kCells + 1;
    col_ = c0;
    line_ = l0;
    advance(n);
    if (events_)
      events_->HostWriteText(static_cast<std::int16_t>(c0), static_cast<std::int16_t>(l0),
                             std::string(static_cast<std::size_t>(n), static_cast<char>(p[1])));
    return true;
  }
  // An escape.
  if (p.size() < 2) return false;
  const CommandCode* code = findLetter(p[1]);
  // An unknown letter tells nothing of its operands, so just these two bytes are dropped and the
  // next one is parsed afresh.
  if (!code) {
    skipped_ += 2;
    return true;
  }
  if (p.size() < 2 + operandBytes(code->operands)) return false;
  // Checked once all operands are in, so a bad address drops the whole escape, operands included.
  if ((code->operands == Operands::Address || code->operands == Operands::AddressByte) && !isAddressByte(p[2])) {
    skipped_ += p.size();
    return true;
  }
  command(code->letter, std::span<const std::uint8_t>(p).subspan(2, operandBytes(code->operands)));
  return true;
}

// Calls the handler for one complete escape. SetCursor leaves col_ and line_ as they are; of the
// cases here only 'a' assigns them.
void Ly2Command::command(std::uint8_t letter, std::span<const std::uint8_t> o) {
  if (!events_) return;
  // The operands the command has, and no others: an address first (two
  // bytes), a byte alone or after the address.
  int c = 0, l = 0;
  if (o.size() >= 2) decodeAddress(o[0], o[1], c, l);
  const std::uint8_t n = o.size() == 1 ? o[0] : o.size() == 3 ? o[2] : 0;
  const auto X = static_cast<std::int16_t>(c);
  const auto Y = static_cast<std::int16_t>(l);
  Ly2CommandEvents& e = *events_;
  switch (letter) {
    case 'C': e.HostSetCursor(X, Y); break;
    case 'I': e.HostInsertChar(X, Y); break;
    case 'D': e.HostDeleteChar(X, Y); break;
    case 'L': e.HostDeleteLines(X, Y, n); break;
    case 'M': e.HostInsertLines(X, Y, n); break;
    case 'N': e.HostInsertColumn(X, Y); break;
    case 'O': e.HostDeleteColumn(X, Y); break;
    case 'E': e.HostClearScreen(); break;
    case 'W': {
      std::int16_t x = X, y = Y;
      e.HostEraseWord(x, y);
      break;
    }
    case 'K': e.HostKBClearScreen(); break;
    case 'T':
    case 'B': {
      // The tab events start from the parser's position but get copies of it, so what the handler
      // writes there goes no further.
      std::int16_t x = static_cast<std::int16_t>(col_), y = static_cast<std::int16_t>(line_);
      if (letter == 'T') e.HostTabForward(x, y); else e.HostTabBack(x, y);
      break;
    }
    case 'f': e.HostRequestFCI(); break;
    case 'p': e.HostRequestPage(); break;
    case 'q': e.HostRequestPartialPage(); break;
    case 'c': e.HostRequestCursor(); break;
    case 'u': e.HostRequestUnprotected(); break;
    case 'a': {
      std::int16_t x = static_cast<std::int16_t>(col_), y = static_cast<std::int16_t>(line_);
      e.HostAskCursor(x, y);
      // The handler's answer becomes the place for the text that follows, unless it lies off the
      // screen.
      if (x >= 0 && x < kColumns && y >= 0 && y < kLines) {
        col_ = x;
        line_ = y;
      }
      break;
    }
    case 'z': e.HostRequestCompressedPage(); break;
    case 'l': e.HostRequestCursorLine(); break;
    case 'k': e.HostRequestCursorFCLine(); break;
    case 'F': e.HostSetFunctionCode(n); break;
    case 'g': e.HostRequestFCLine(c, l); break;
    case 'h': e.HostRequestLine(c, l); break;
    case 'R': e.HostSetRelays(n); break;
    default: break;
  }
}

// ---- scenario lines ------------------------------------------------------------

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Takes a whole word as decimal, or as hex after 0x; anything left over makes it fail. A leading
// zero does not mean octal, and a minus sign is accepted, so callers check the range.
bool number(std::string_view s, int& value) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits on blanks; a quoted text stays one word (with its quotes).
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    std::size_t j = i;
    if (s[i] == '"') {
      j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      // A backslash takes the next character with it, so j may already be past the end. An
      // unclosed text runs to the end of the line and is refused by unquote.
      j = std::min(j + 1, s.size());
    } else {
      while (j < s.size() && s[j] != ' ') ++j;
    }
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Knows two escapes, a doubled backslash and \xHH with two hex digits, so a quote within the text
// is written \x22. On false, text may hold the part already read.
bool unquote(std::string_view q, std::string& text) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
  q = q.substr(1, q.size() - 2);
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (q[i] != '\\') {
      text.push_back(q[i]);
      continue;
    }
    if (i + 1 < q.size() && q[i + 1] == '\\') {
      text.push_back('\\');
      ++i;
      continue;
    }
    if (i + 4 > q.size() || q[i + 1] != 'x') return false;
    int v = 0;
    const auto r = std::from_chars(q.data() + i + 2, q.data() + i + 4, v, 16);
    if (r.ec != std::errc() || r.ptr != q.data() + i + 4) return false;
    text.push_back(static_cast<char>(v));
    i += 3;
  }
  return true;
}

// Encodes one element and appends it to out; an empty piece, as after a last semicolon, is no
// error. Bytes are appended as the operands are checked, so a failure can leave part of an element
// behind.
bool element(std::string_view line, std::vector<std::uint8_t>& out, std::string& error) {
  const auto w = words(line);
  if (w.empty()) return true;
  std::vector<int> n;
  // Fills n after checking the operand count. The && chains below stop at the first failure, so
  // n[0] and the rest are read only when they exist.
  auto numbers = [&](std::size_t from, std::size_t count) {
    if (w.size() != from + count) {
      error = fmt::format("\"{}\" takes {} operand(s)", w[0], count);
      return false;
    }
    for (std::size_t i = from; i < w.size(); ++i) {
      int v = 0;
      if (!number(w[i], v)) {
        error = fmt::format("\"{}\" is no number", w[i]);
        return false;
      }
      n.push_back(v);
    }
    return true;
  };
  auto address = [&](int c, int l) {
    // Columns go up to the 127 that seven bits hold, so a script can also write positions the
    // parser skips.
    if (c < 0 || c > 127 || l < 0 || l >= kLines) {
      error = fmt::format("no address for column {} line {}", c, l);
      return false;
    }
    const auto a = cursorAddress(c, l);
    out.insert(out.end(), a.begin(), a.end());
    return true;
  };
  auto byte = [&](int v) {
    if (v < 0 || v > 255) {
      error = fmt::format("{} is no byte", v);
      return false;
    }
    out.push_back(static_cast<std::uint8_t>(v));
    return true;
  };
  const std::string_view name = w[0];
  if (name == "At") return numbers(1, 2) && address(n[0], n[1]);
  if (name == "End") return numbers(1, 0) && byte(kEtx);
  if (name == "Attributes") return numbers(1, 1) && byte(kAttr) && byte(n[0]);
  if (name == "Text") {
    std::string text;
    if (w.size() != 2 || !unquote(w[1], text)) {
      error = "Text takes one quoted text";
      return false;
    }
    out.insert(out.end(), text.begin(), text.end());
    return true;
  }
  if (name == "Repeat") {
    if (w.size() != 6) {
      error = "Repeat takes a character and two positions";
      return false;
    }
    int c = 0;
    // A single character stands for itself, so 5 means the digit (0x35); a longer word is read as
    // a number, so 0x41 means A.
    if (w[1].size() == 1) {
      c = static_cast<unsigned char>(w[1][0]);
    } else if (!number(w[1], c)) {
      error = fmt::format("\"{}\" is no character", w[1]);
      return false;
    }
    // "Repeat - 0 0 79 0" becomes 14 2D E0 00 E0 4F 00, a run of 80 cells; the parser refuses a
    // repeat whose last byte is not zero.
    return numbers(2, 4) && byte(kRepeat) && byte(c) && address(n[0], n[1]) && address(n[2], n[3]) && byte(0);
  }
  for (const auto& code : kCommands) {
    if (code.name != name) continue;
    out.push_back(kEsc);
    out.push_back(code.letter);
    switch (code.operands) {
      case Operands::None: return numbers(1, 0);
      case Operands::Address: return numbers(1, 2) && address(n[0], n[1]);
      case Operands::AddressByte: return numbers(1, 3) && address(n[0], n[1]) && byte(n[2]);
      case Operands::Byte: return numbers(1, 1) && byte(n[0]);
    }
  }
  error = fmt::format("no element \"{}\"", name);
  return false;
}

}  // namespace

// Splits at semicolons outside quotes: Text "a;b"; End gives 61 3B 62 03. On failure out keeps
// what the earlier elements wrote.
bool encodeScript(std::string_view line, std::vector<std::uint8_t>& out, std::string* error) {
  std::string why;
  std::size_t start = 0;
  bool quoted = false;
  // The extra step at i == line.size() ends the last element, which needs no semicolon.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
    if (i < line.size() && (quoted || line[i] != ';')) continue;
    if (!element(trim(line.substr(start, i - start)), out, why)) {
      if (error) *error = why;
      return false;
    }
    start = i + 1;
  }
  return true;
}

// ---- events as text --------------------------------------------------------------

std::string quoted(const std::string& text) {
  // Quotes, backslashes and bytes outside printable ASCII become \xHH, which unquote can read
  // back: a"b is written "a\x22b".
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') out.push_back(static_cast<char>(c));
    else out += fmt::format("\\x{:02X}", c);
  }
  return out + "\"";
}

void EventText::HostSetCursor(std::int16_t X, std::int16_t Y) { lines.push_back(fmt::format("HostSetCursor {} {}", X, Y)); }
void EventText::HostSetAttributes(std::uint8_t a) { lines.push_back(fmt::format("HostSetAttributes {}", a)); }
void EventText::HostInsertChar(std::int16_t X, std::int16_t Y) { lines.push_back(fmt::format("HostInsertChar {} {}", X, Y)); }
void EventText::HostDeleteChar(std::int16_t X, std::int16_t Y) { lines.push_back(fmt::format("HostDeleteChar {} {}", X, Y)); }
void EventText::HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  lines.push_back(fmt::format("HostDeleteLines {} {} {}", X, Y, Z));
}
void EventText::HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {
  lines.push_back(fmt::format("HostInsertLines {} {} {}", X, Y, Z));
}
void EventText::HostInsertColumn(std::int16_t X, std::int16_t Y) { lines.push_back(fmt::format("HostInsertColumn {} {}", X, Y)); }
void EventText::HostDeleteColumn(std::int16_t X, std::int16_t Y) { lines.push_back(fmt::format("HostDeleteColumn {} {}", X, Y)); }
void EventText::HostClearScreen() { lines.emplace_back("HostClearScreen"); }
// X and Y are left as they came, and the tab events do the same.
void EventText::HostEraseWord(std::int16_t& X, std::int16_t& Y) { lines.push_back(fmt::format("HostEraseWord {} {}", X, Y)); }
void EventText::HostKBClearScreen() { lines.emplace_back("HostKBClearScreen"); }
void EventText::HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) {
  lines.push_back(fmt::format("HostWriteText {} {} {}", X, Y, quoted(Text)));
}
void EventText::HostTabForward(std::int16_t& X, std::int16_t& Y) { lines.push_back(fmt::format("HostTabForward {} {}", X, Y)); }
void EventText::HostTabBack(std::int16_t& X, std::int16_t& Y) { lines.push_back(fmt::format("HostTabBack {} {}", X, Y)); }
void EventText::HostRequestFCI() { lines.emplace_back("HostRequestFCI"); }
void EventText::HostRequestPage() { lines.emplace_back("HostRequestPage"); }
void EventText::HostRequestPartialPage() { lines.emplace_back("HostRequestPartialPage"); }
void EventText::HostRequestCursor() { lines.emplace_back("HostRequestCursor"); }
void EventText::HostRequestUnprotected() { lines.emplace_back("HostRequestUnprotected"); }
// The one event here that answers: the parser takes askX and askY as its new position if they are
// on the screen.
void EventText::HostAskCursor(std::int16_t& X, std::int16_t& Y) {
  lines.emplace_back("HostAskCursor");
  X = askX;
  Y = askY;
}
void EventText::HostRequestCompressedPage() { lines.emplace_back("HostRequestCompressedPage"); }
void EventText::HostRequestCursorLine() { lines.emplace_back("HostRequestCursorLine"); }
void EventText::HostRequestCursorFCLine() { lines.emplace_back("HostRequestCursorFCLine"); }
void EventText::HostSetFunctionCode(std::uint8_t fc) { lines.push_back(fmt::format("HostSetFunctionCode {}", fc)); }
void EventText::HostRequestFCLine(std::int32_t X, std::int32_t Y) { lines.push_back(fmt::format("HostRequestFCLine {} {}", X, Y)); }
void EventText::HostRequestLine(std::int32_t X, std::int32_t Y) { lines.push_back(fmt::format("HostRequestLine {} {}", X, Y)); }
void EventText::HostSetRelays(std::int16_t State) { lines.push_back(fmt::format("HostSetRelays {}", State)); }

}  // namespace vor::ly2command

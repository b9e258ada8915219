/*
 * Expands message texts with % escapes and numbered inserts, and finds the text in a string, a
 * library's catalogue or the system's messages. formatMessage picks the text, has expandMessage
 * build the result in UTF-16 and copies it to the caller's buffer. expandMessage first tries a
 * single pass for simple messages and otherwise cuts the message into pieces that are then
 * expanded in order. Errors travel back as platform error numbers, with 0 for success, and become
 * the last error in formatMessage. Insert values are raw machine words, so the message's own
 * formats decide whether one is read as a number or as a pointer to text.
 */
#include "support_library/yol/formatter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/settings/settings.h"
#include "support_library/yol/catalogue.h"
#include "support_library/yol/text.h"
#include "support_library/yol/include/yol_base.h"

namespace vor::yol {
namespace {

enum class LengthMod { None, Short, Long, LongLong, Int32, Int64, PointerSize, Wide };

struct InsertFormat {
  std::string flags;  // of "-+ 0#"
  // Here and for the precision, -1 means that none was written, which differs from a written 0.
  int width = -1;
  int precision = -1;
  LengthMod length = LengthMod::None;
  // An insert without a format, such as "%1", is treated as "%1!s!".
  char conversion = 's';
};

struct Piece {
  enum class Kind { Literal, Insert, Stop } kind = Kind::Literal;
  std::u16string literal;
  int number = 0;
  InsertFormat how;
  // Points into the message itself, so the message has to outlive the pieces.
  std::u16string_view raw;  // the insert as written, for IGNORE_INSERTS
};

bool isDigit16(char16_t c) { return c >= u'0' && c <= u'9'; }

// Appends what the escape at `m[i]` ("%" and one character that is not an
// insert number) stands for; false for "%0", which ends the message.
bool appendEscape(std::u16string& out, std::u16string_view m, std::size_t i) {
  // The caller has to make sure that a character follows the percent sign.
  const char16_t c = m[i + 1];
  switch (c) {
    case u'0': return false;
    case u'n': out += u"\r\n"; break;
    case u'r': out += u'\r'; break;
    case u't': out += u'\t'; break;
    case u'%':
    case u' ':
    case u'.':
    case u'!': out += c; break;
    default: out += m.substr(i, 2); break;  // not an escape: kept as it stands
  }
  return true;
}

// Up to four digits; false for more (a width of 10000 is no message's).
bool readNumber(std::u16string_view s, std::size_t& i, int& out) {
  // Without digits the result is 0 and i stays where it is, so the precision in "%1!.s!" is 0.
  int v = 0, digits = 0;
  while (i < s.size() && isDigit16(s[i])) {
    if (++digits > 4) return false;
    v = v * 10 + (s[i] - u'0');
    ++i;
  }
  out = v;
  return true;
}

// The format between the exclamation marks of "%n!format!".
bool parseInsertFormat(std::u16string_view s, InsertFormat& how) {
  // Reads flags, width, precision, length and conversion in that order. "-8.3ls" gives the flag -,
  // width 8, precision 3, Long and s. In "08x" the zero is taken as a flag and the width is 8.
  std::size_t i = 0;
  while (i < s.size() && std::u16string_view(u"-+ 0#").find(s[i]) != std::u16string_view::npos) {
    how.flags.push_back(static_cast<char>(s[i]));
    ++i;
  }
  if (i < s.size() && isDigit16(s[i]) && !readNumber(s, i, how.width)) return false;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    if (!readNumber(s, i, how.precision)) return false;
  }
  const std::u16string_view rest = s.substr(i);
  struct Mod {
    std::u16string_view text;
    LengthMod mod;
  };
  static constexpr Mod kMods[] = {{u"I64", LengthMod::Int64}, {u"I32", LengthMod::Int32}, {u"ll", LengthMod::LongLong},
                                  {u"I", LengthMod::PointerSize}, {u"h", LengthMod::Short},  {u"l", LengthMod::Long},
                                  {u"w", LengthMod::Wide}};
  std::u16string_view conv = rest;
  for (const Mod& m : kMods) {
    if (rest.substr(0, m.text.size()) == m.text) {
      how.length = m.mod;
      conv = rest.substr(m.text.size());
      break;
    }
  }
  // Exactly one conversion letter may be left. This also refuses "*", which would call for another
  // argument, and any letter that integerText could not hand to snprintf.
  if (conv.size() != 1 || std::u16string_view(u"diouxXcCsSp").find(conv[0]) == std::u16string_view::npos) return false;
  how.conversion = static_cast<char>(conv[0]);
  return true;
}

// Cuts a message into literal text, inserts and the end mark %0.
std::uint32_t splitMessage(std::u16string_view m, std::vector<Piece>& pieces) {
  std::u16string literal;
  auto flush = [&] {
    if (!literal.empty()) {
      Piece p;
      p.literal = std::move(literal);
      pieces.push_back(std::move(p));
    }
    // A string that was moved from has no certain content, so it is emptied before it is used
    // again.
    literal.clear();
  };
  for (std::size_t i = 0; i < m.size();) {
    // A percent sign at the very end has nothing to act on and stays as text.
    if (m[i] != u'%' || i + 1 >= m.size()) {
      literal.push_back(m[i++]);
      continue;
    }
    const char16_t c = m[i + 1];
    if (c >= u'1' && c <= u'9') {
      const std::size_t start = i;
      int number = c - u'0';
      i += 2;
      // A number has at most two digits: "%123" is insert 12 followed by the text "3".
      if (i < m.size() && isDigit16(m[i])) number = number * 10 + (m[i++] - u'0');
      Piece p;
      p.kind = Piece::Kind::Insert;
      p.number = number;
      if (i < m.size() && m[i] == u'!') {
        const std::size_t close = m.find(u'!', i + 1);
        // One bad format, or a missing closing mark, makes the whole message fail.
        if (close == std::u16string_view::npos || !parseInsertFormat(m.substr(i + 1, close - i - 1), p.how)) {
          return kErrorInvalidParameter;
        }
        i = close + 1;
      }
      p.raw = m.substr(start, i - start);
      // The text before the insert has to become a piece first to keep the order.
      flush();
      pieces.push_back(std::move(p));
      continue;
    }
    if (!appendEscape(literal, m, i)) {
      flush();
      pieces.emplace_back().kind = Piece::Kind::Stop;
      // What follows %0 is not even parsed, so a faulty insert there causes no error.
      return 0;
    }
    i += 2;
  }
  flush();
  return 0;
}

// Fills up with blanks to the width and does not shorten. "ab" with width 5 gets three blanks in
// front, or behind it with the flag -.
std::u16string padded(std::u16string s, const InsertFormat& how) {
  if (how.width > 0 && s.size() < static_cast<std::size_t>(how.width)) {
    const std::u16string fill(static_cast<std::size_t>(how.width) - s.size(), u' ');
    s = how.flags.find('-') != std::string::npos ? s + fill : fill + s;
  }
  return s;
}

// Cuts the raw word to the size the format names before printing. With no length given, 0xFFFFFFFF
// prints as -1 with d and as 4294967295 with u; with h, 0x12345 and x give 2345.
std::string integerText(std::uintptr_t raw, const InsertFormat& how) {
  const bool isSigned = how.conversion == 'd' || how.conversion == 'i';
  long long sv = 0;
  unsigned long long uv = 0;
  switch (how.length) {
    case LengthMod::Short:
      sv = static_cast<std::int16_t>(raw);
      uv = static_cast<std::uint16_t>(raw);
      break;
    case LengthMod::LongLong:
    case LengthMod::Int64:
    case LengthMod::PointerSize:
      sv = static_cast<long long>(raw);
      uv = raw;
      break;
    default:  // 32-bit, as long is on the platform
      sv = static_cast<std::int32_t>(raw);
      uv = static_cast<std::uint32_t>(raw);
      break;
  }
  // Built only from the checked pieces of the format.
  std::string f = "%" + how.flags;
  if (how.width >= 0) f += std::to_string(how.width);
  if (how.precision >= 0) f += "." + std::to_string(how.precision);
  // Both values have been widened to long long, so the length written here must be ll whatever the
  // message asked for.
  f += "ll";
  f += how.conversion == 'i' ? 'd' : how.conversion;
  // The first call just measures. The text is then written with one place more for the NUL, which
  // the last resize takes off again.
  const int n = isSigned ? std::snprintf(nullptr, 0, f.c_str(), sv) : std::snprintf(nullptr, 0, f.c_str(), uv);
  // Zero is a proper result too: the value 0 with precision 0 prints nothing.
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  if (isSigned) std::snprintf(out.data(), out.size(), f.c_str(), sv);
  else std::snprintf(out.data(), out.size(), f.c_str(), uv);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// Keeps the pointer and not a copy, so the array must live until the expansion is done. A null
// array counts as having no values.
FormatArgs FormatArgs::array(const std::uintptr_t* values, std::size_t count) {
  FormatArgs a;
  a.values_ = values;
  a.count_ = values ? count : 0;
  return a;
}

// Holds a pointer to the caller's list, so reading values moves that list on.
FormatArgs FormatArgs::list(va_list* ap) {
  FormatArgs a;
  a.ap_ = ap;
  return a;
}

// Serves one expansion: run adds the values it reads from a va_list to taken_, so a second run
// would find the first one's values at the front.
class MessageExpander {
 public:
  MessageExpander(TextForm form, FormatArgs args) : form_(form), args_(args) {}

  // The common message, of literal text, escapes and inserts without a
  // format ("%1"), expanded in one pass: the result and error of the pieces'
  // way without cutting the message into pieces first. False, with nothing
  // done, for a message that needs the pieces (an insert with a format) or
  // for values from a va_list.
  bool runPlain(std::u16string_view m, std::uint32_t flags, std::size_t limit, std::u16string& out,
                std::uint32_t& result) {
    if (args_.ap_) return false;
    // The first pass writes nothing. It looks for a format, which calls for the pieces, and for
    // the highest insert number.
    int highest = 0;
    for (std::size_t i = 0; i + 1 < m.size(); ++i) {
      if (m[i] != u'%') continue;
      const char16_t c = m[i + 1];
      // Text after %0 is not output, so a format there does not matter.
      if (c == u'0') break;
      if (c < u'1' || c > u'9') {
        // Both characters of an escape are passed over. In "%%1" the second percent sign must not
        // be taken for the start of insert 1.
        ++i;  // an escape: its second character is not a %
        continue;
      }
      std::size_t end = i + 2;
      int number = c - u'0';
      if (end < m.size() && isDigit16(m[end])) number = number * 10 + (m[end++] - u'0');
      if (end < m.size() && m[end] == u'!') return false;
      highest = std::max(highest, number);
      // The loop adds one, which lands on the first character after the number.
      i = end - 1;
    }
    const bool ignoreInserts = (flags & kFormatIgnoreInserts) != 0;
    result = 0;
    if (!ignoreInserts && highest > 0 && args_.empty()) {
      result = kErrorInvalidParameter;
      return true;
    }
    // The size only grows: checked after every step, it fails where the
    // pieces' check after each piece would.
    out.reserve(m.size() + 64);
    for (std::size_t i = 0; i < m.size();) {
      if (m[i] != u'%' || i + 1 >= m.size()) {
        // The search starts one further on, so a percent sign at the end of the message is copied
        // as text and the loop still advances.
        const std::size_t next = std::min(m.find(u'%', i + 1), m.size());
        out += m.substr(i, next - i);
        i = next;
      } else if (const char16_t c = m[i + 1]; c >= u'1' && c <= u'9') {
        const std::size_t start = i;
        int number = c - u'0';
        i += 2;
        if (i < m.size() && isDigit16(m[i])) number = number * 10 + (m[i++] - u'0');
        if (ignoreInserts) {
          out += m.substr(start, i - start);
        } else {
          std::uintptr_t v = 0;
          if (!valueOf(number, v)) {
            result = kErrorInvalidParameter;
            return true;
          }
          // The wide form appends the caller's text directly, with the same outcome as insertText
          // for a plain s but without building a string in between.
          if (form_ != TextForm::Wide) out += insertText(v, InsertFormat{});
          else if (v == 0) out += u"(null)";
          else out += boundedText(reinterpret_cast<const char16_t*>(v), SIZE_MAX);
        }
      } else {
        // %0 ends the message with result still 0. It adds nothing, so the size needs no further
        // check.
        if (!appendEscape(out, m, i)) return true;
        i += 2;
      }
      if (out.size() > limit) {
        result = kErrorInsufficientBuffer;
        return true;
      }
    }
    return true;
  }

  std::uint32_t run(const std::vector<Piece>& pieces, std::uint32_t flags, std::size_t limit, std::u16string& out) {
    const bool ignoreInserts = (flags & kFormatIgnoreInserts) != 0;
    if (!ignoreInserts) {
      int highest = 0;
      for (const Piece& p : pieces) {
        if (p.kind == Piece::Kind::Insert) highest = std::max(highest, p.number);
      }
      // Fails before any output if inserts are wanted but no values were given. With inserts
      // ignored neither this test nor the va_list is reached.
      if (highest > 0 && args_.empty()) return kErrorInvalidParameter;
      if (args_.ap_ && highest > 0) {
        // A va_list is read once, in order, as far as the highest insert.
        for (int n = 0; n < highest; ++n) taken_.push_back(va_arg(*args_.ap_, std::uintptr_t));
      }
    }
    for (const Piece& p : pieces) {
      switch (p.kind) {
        case Piece::Kind::Stop: return 0;
        case Piece::Kind::Literal: out += p.literal; break;
        case Piece::Kind::Insert:
          if (ignoreInserts) {
            out += p.raw;
          } else {
            std::uintptr_t v = 0;
            if (!valueOf(p.number, v)) return kErrorInvalidParameter;
            out += insertText(v, p.how);
          }
          break;
      }
      if (out.size() > limit) return kErrorInsufficientBuffer;
    }
    return 0;
  }

 private:
  bool valueOf(int number, std::uintptr_t& v) const {
    // Inserts count from 1, the values from 0.
    const auto index = static_cast<std::size_t>(number - 1);
    if (args_.ap_) {
      v = taken_.at(index);
      return true;
    }
    // With kUnknown as the count the index cannot be checked, and the caller answers for having
    // enough values. Otherwise an insert beyond the count fails.
    if (!args_.values_ || (args_.count_ != FormatArgs::kUnknown && index >= args_.count_)) return false;
    v = args_.values_[index];
    return true;
  }

  // Whether %s/%c of this format reads wide text: the form's own type, the
  // other one for S/C, h forcing narrow and l/w forcing wide.
  bool wideText(const InsertFormat& how) const {
    if (how.length == LengthMod::Short) return false;
    if (how.length == LengthMod::Long || how.length == LengthMod::Wide) return true;
    const bool upper = how.conversion == 'S' || how.conversion == 'C';
    // The inequality swaps the width for capital letters: in the wide form %s is wide and %S
    // narrow, in the narrow form the other way round.
    return (form_ == TextForm::Wide) != upper;
  }

  std::u16string insertText(std::uintptr_t v, const InsertFormat& how) const {
    switch (how.conversion) {
      case 's':
      case 'S': {
        std::u16string s;
        // The precision limits how much of the caller's text is taken, so "%1!.3s!" uses at most
        // three characters.
        const std::size_t max = how.precision >= 0 ? static_cast<std::size_t>(how.precision) : SIZE_MAX;
        if (v == 0) {
          s = u"(null)";
        } else if (wideText(how)) {
          s = std::u16string(boundedText(reinterpret_cast<const char16_t*>(v), max));
        } else {
          s = fromAnsi(boundedText(reinterpret_cast<const char*>(v), max));
        }
        // Also shortens "(null)", which with precision 3 becomes "(nu".
        if (s.size() > max) s.resize(max);
        return padded(std::move(s), how);
      }
      case 'c':
      case 'C': {
        // The value itself is the character: its low 16 bits if wide, its low byte if narrow.
        std::u16string s = wideText(how) ? std::u16string(1, static_cast<char16_t>(v & 0xFFFF))
                                          : fromAnsi(std::string(1, static_cast<char>(v & 0xFF)));
        return padded(std::move(s), how);
      }
      // Written with 16 digits at least, so 0x1F gives 000000000000001F.
      case 'p': return padded(fromUtf8(fmt::format("{:016X}", static_cast<std::uint64_t>(v))), how);
      // snprintf has already applied the width, so no padding follows.
      default: return fromUtf8(integerText(v, how));
    }
  }

  TextForm form_;
  FormatArgs args_;
  std::vector<std::uintptr_t> taken_;
};

std::uint32_t expandMessage(std::u16string_view message, std::uint32_t flags, TextForm form, FormatArgs args,
                            std::size_t limit, std::u16string& out) {
  // `out` holds just this result. After an error it may contain the part expanded so far, so
  // callers should look at the return value first.
  out.clear();
  MessageExpander expander(form, args);
  // When runPlain returns false it has not touched `out`, so the pieces start from an empty text.
  if (std::uint32_t result = 0; expander.runPlain(message, flags, limit, out, result)) return result;
  std::vector<Piece> pieces;
  // Each % starts at most one insert, with at most one literal before it.
  pieces.reserve(2 * static_cast<std::size_t>(std::count(message.begin(), message.end(), u'%')) + 2);
  if (const std::uint32_t e = splitMessage(message, pieces)) return e;
  return expander.run(pieces, flags, limit, out);
}

// Returns the number of characters written without the terminator, or 0 with the last error set.
std::uint32_t formatMessage(TextForm form, std::uint32_t flags, const void* source, const MessageOrigin& origin,
                            std::uint32_t id, std::uint32_t language, void* buffer, std::uint32_t size,
                            FormatArgs args) {
  auto fail = [](std::uint32_t error) {
    YolSetLastError(error);
    return 0u;
  };
  // An allocated result would be a pointer written into the caller's text.
  if ((flags & kFormatAllocateBuffer) || !buffer) return fail(kErrorInvalidParameter);
  std::u16string message;
  if (flags & kFormatFromString) {
    // A string as the source cannot be combined with the other two sources.
    if ((flags & (kFormatFromHmodule | kFormatFromSystem)) || !source) return fail(kErrorInvalidParameter);
    message = form == TextForm::Wide ? std::u16string(cText(static_cast<const char16_t*>(source)))
                                     : fromAnsi(static_cast<const char*>(source));
  } else {
    bool found = false;
    std::uint32_t error = kErrorInvalidParameter;
    // The library is asked first, and the system fills in when it has no text and both flags are
    // set. The error reported is that of the last source tried; with no source flag it stays the
    // invalid parameter.
    if (flags & kFormatFromHmodule) {
      if (!origin.library) {
        error = origin.noLibraryError;
      } else if (const std::u16string* text = origin.library->find(id, static_cast<std::uint16_t>(language))) {
        message = *text;
        found = true;
      } else {
        error = kErrorMessageNotFound;
      }
    }
    if (!found && (flags & kFormatFromSystem)) {
      if (auto text = systemText(id)) {
        message = std::move(*text);
        found = true;
      } else {
        error = kErrorMessageNotFound;
      }
    }
    if (!found) return fail(error);
  }
  // One place is kept for the terminator. A size of 0 must not be reduced, as it would wrap round
  // to a huge limit.
  const std::size_t limit = size ? size - 1 : 0;
  std::u16string out;
  if (const std::uint32_t e = expandMessage(message, flags, form, args, limit, out)) return fail(e);
  if (form == TextForm::Wide) {
    if (!copyOut(out, static_cast<char16_t*>(buffer), size)) return fail(kErrorInsufficientBuffer);
    return static_cast<std::uint32_t>(out.size());
  }
  // The limit above counted UTF-16 units. The narrow text can need more bytes than that, so
  // copyOut tests the size again.
  const std::string narrow = toAnsi(out);
  if (!copyOut(narrow, static_cast<char*>(buffer), size)) return fail(kErrorInsufficientBuffer);
  return static_cast<std::uint32_t>(narrow.size());
}

std::optional<std::u16string> systemText(std::uint32_t error) {
  // Numbers of the registry stand-in first: they are the platform's.
  const auto result = static_cast<settings::Result>(error);
  std::string text = settings::resultText(result);
  // The text "Error N." is what a number without a text of its own yields, so it counts as not
  // found and the search goes on.
  if (text != fmt::format("Error {}.", result)) return fromUtf8(text);
  // The platform numbers this library sets that the registry has no text for.
  static constexpr std::pair<std::uint32_t, const char*> kOwn[] = {
      {1, "Incorrect function."},
      {8, "Not enough memory resources are available to process this command."},
      {30, "The system cannot read from the device."},
      {122, "The data area passed to a system call is too small."},
      {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
      {1813, "The resource type cannot be found in the image file."},
  };
  for (const auto& [number, own] : kOwn) {
    if (number == error) return fromUtf8(own);
  }
  // errno values that applications store as their last error.
  if (error > 0 && error < 4096) {
    char buffer[256];
    // The result is used and not the buffer, because this form of strerror_r may return a fixed
    // string and leave the buffer untouched.
    const char* s = ::strerror_r(static_cast<int>(error), buffer, sizeof buffer);
    // Compares the first 13 characters, the length of "Unknown error", since the number follows
    // them.
    if (s && std::strncmp(s, "Unknown error", 13) != 0) return fromUtf8(s);
  }
  // Lets the caller tell a missing text from an empty one; formatMessage turns it into
  // kErrorMessageNotFound.
  return std::nullopt;
}

}  // namespace vor::yol

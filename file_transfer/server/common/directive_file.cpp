/*
 * Reads a directive file whole into memory, hands out its lines one at a time and parses each into
 * an entry whose folder is resolved to a Linux path. A line is first cut into tokens, which a
 * cursor then walks from left to right; the first mismatch ends the parse with a numeric code and
 * a position, from which a two-line report can be made. FLAGS and DIR lines change the defaults
 * that the caller passes in, and later entries build on them, so the lines have to be parsed in
 * file order with the same defaults.
 */
#include "file_transfer/server/common/directive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/paths/paths.h"

namespace vor::hoxley {

namespace {

// Signs that may stand inside a name or path. Each becomes a token of its own, and collect joins
// them to the words again. Characters outside this set and the word set, such as lower-case
// letters, end a name.
constexpr std::string_view kSigns = "!#$%&()*+-.:?[\\]^_{}~@`/";

bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// A blank continues a word but does not start one, so "MY FILE" is one token. Blanks after a word
// stay in its text, which is why the parser trims words before comparing them.
bool isWordChar(char c) { return isWordStart(c) || c == ' '; }

std::string trimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// Cut to six characters and filled with blanks to six.
std::string directiveField(std::string_view s) {
  std::string out = trimBlanks(s).substr(0, 6);
  out.resize(6, ' ');
  return out;
}

bool beginsWithDigit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// Reads an octal number: "17" gives 15. Returns false for an empty text, another character (also a
// blank between digits) or a number too large, and leaves value as it was.
bool octal(const std::string& text, std::int32_t& value) {
  const std::string t = trimBlanks(text);
  if (t.empty()) return false;
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '7') return false;
    v = v * 8 + (c - '0');
    // Tested after each digit, so the 64-bit sum cannot overflow however long the text is. The
    // largest number taken is 17777777777; 20000000000 is one too many.
    if (v > INT32_MAX) return false;
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

bool endsWithSeparator(std::string_view s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// A cursor over the tokens of one line. It keeps a view of the line and a reference to the tokens,
// so both must outlive it. current() does not check for the end, while is() and isKind() are
// simply false there.
class DirectiveParser {
 public:
  DirectiveParser(std::string_view line, const std::vector<DirectiveToken>& tokens) : line_(line), t_(tokens) {}

  bool atEnd() const { return i_ >= t_.size(); }
  const DirectiveToken& current() const { return t_[i_]; }
  // At the end this is the length of the line, so a report about something lacking points just
  // behind the text.
  std::size_t here() const { return atEnd() ? line_.size() : t_[i_].position; }
  bool is(std::string_view text) const { return !atEnd() && t_[i_].text == text; }
  bool isKind(TokenKind kind) const { return !atEnd() && t_[i_].kind == kind; }
  void next() { ++i_; }

  // Word and sign tokens up to a "." (when `dotStops`), a separator or any
  // other token.
  std::string collect(bool dotStops) {
    // Blanks after a sign were dropped by the tokenizer and do not come back: "A. B" is collected
    // as "A.B" when dots do not stop it.
    std::string out;
    while (!atEnd()) {
      const auto& tok = t_[i_];
      if (tok.kind != TokenKind::Word && tok.kind != TokenKind::Sign) break;
      if (dotStops && tok.text == ".") break;
      out += tok.text;
      ++i_;
    }
    return out;
  }

 private:
  std::string_view line_;
  const std::vector<DirectiveToken>& t_;
  std::size_t i_ = 0;
};

// Flags from the current token to the end of the line: "<letter>+" or
// "<letter>-" separated by ",". 0 or 11.
int parseFlags(DirectiveParser& p, DirectiveFlags& flags, std::size_t& position) {
  // An empty list is accepted, and so is a comma at the very end, as in "O+,". The position moves
  // along with the tokens, so on an error it already marks the failing one. Flags set before the
  // error stay set in the caller's object.
  while (!p.atEnd()) {
    position = p.here();
    const std::string word = trimBlanks(p.current().text);
    if (word.empty()) return 11;
    bool* flag = nullptr;
    // Only the first letter of the word counts: "OVER+" does the same as "O+".
    switch (word[0]) {
      case 'D': flag = &flags.appendDate; break;
      case 'L': flag = &flags.linkLoad; break;
      case 'O': flag = &flags.overwrite; break;
      case 'R': flag = &flags.stripRecord; break;
      case 'S': flag = &flags.stripControl; break;
      default: return 11;
    }
    p.next();
    position = p.here();
    if (!p.is("+") && !p.is("-")) return 11;
    *flag = p.is("+");
    p.next();
    if (p.atEnd()) return 0;
    position = p.here();
    if (!p.is(",")) return 11;
    p.next();
  }
  return 0;
}

}  // namespace

// ---- the file ----------------------------------------------------------------

bool DirectiveReader::open(const std::string& path, int& cause, std::string& error) {
  // Closing first means that a failed open leaves the reader empty and closed, not still holding
  // the previous file.
  close();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the check
  // for a regular file below then turns it down. O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    cause = errno;
    error = std::strerror(cause);
    return false;
  }
  // Closes the descriptor on each way out below. The error number is copied to cause before that,
  // as close may change errno.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    cause = errno;
    error = std::strerror(cause);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    cause = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    error = "The directive file is not a regular file.";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxDirectiveFileSize) {
    cause = EFBIG;
    error = "The directive file is too large.";
    return false;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      cause = errno;
      error = std::strerror(cause);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked again while reading, because the file can grow after its size was taken.
    if (text.size() > kMaxDirectiveFileSize) {
      cause = EFBIG;
      error = "The directive file is too large.";
      return false;
    }
  }
  // The members are set only once the whole file has been read, so a read error leaves no partial
  // text behind.
  text_ = std::move(text);
  at_ = 0;
  open_ = true;
  return true;
}

void DirectiveReader::close() {
  text_.clear();
  at_ = 0;
  open_ = false;
}

// Returns the next line without its line end, or nothing at the end of the text or when no file is
// open. Empty lines and lines beginning with '*' are skipped. A line of blanks is not: it reaches
// the parser, which finds it incomplete.
std::optional<std::string> DirectiveReader::nextDirectiveLine() {
  while (open_ && at_ < text_.size()) {
    const std::size_t lf = text_.find('\n', at_);
    const std::size_t end = lf == std::string::npos ? text_.size() : lf;
    std::string line = text_.substr(at_, end - at_);
    // Moved on before the line is judged, so that a skipped line is not read again. A last line
    // without a line feed still counts.
    at_ = lf == std::string::npos ? text_.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '*') continue;
    return line;
  }
  return std::nullopt;
}

// ---- tokens --------------------------------------------------------------------

bool TokenizeDirectiveLine(std::string_view line, std::vector<DirectiveToken>& tokens, std::size_t& tooMany) {
  tokens.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    DirectiveToken tok;
    if (isWordStart(c)) {
      std::size_t j = i;
      while (j < line.size() && isWordChar(line[j])) ++j;
      // The position of a word is the index just past its end, that of any other token its own
      // index: the three tokens of "[SEND]" have the positions 0, 5 and 5.
      tok = {std::string(line.substr(i, j - i)), TokenKind::Word, j};
      i = j;
    } else {
      // An unknown character, a tab for instance, is kept as a token and not refused here; the
      // parser then fails at its place.
      const TokenKind kind = (c == ',' || c == ';' || c == '=')     ? TokenKind::Separator
                             : kSigns.find(c) != std::string_view::npos ? TokenKind::Sign
                                                                        : TokenKind::Other;
      tok = {std::string(1, c), kind, i};
      ++i;
    }
    // Tested before adding, so a line with exactly the permitted number of tokens passes and the
    // first one beyond gives the position.
    if (tokens.size() == kMaxDirectiveTokens) {
      tooMany = tok.position;
      return false;
    }
    tokens.push_back(std::move(tok));
  }
  return true;
}

// Writes the flags in the form parseFlags reads, with overwrite alone set "O+,S-,R-,L-,D-,". The
// comma at the end does no harm there.
std::string DirectiveFlags::text() const {
  std::string out;
  for (auto [letter, on] : {std::pair{'O', overwrite}, std::pair{'S', stripControl}, std::pair{'R', stripRecord},
                            std::pair{'L', linkLoad}, std::pair{'D', appendDate}}) {
    out += letter;
    out += on ? "+," : "-,";
  }
  return out;
}

// ---- names and folders ----------------------------------------------------------

int ResolveEntryNTName(DirectiveEntry& entry, std::string_view given, const DirectiveDefaults& defaults) {
  // Fills in the folder and file of an entry and returns 0, 9 for a folder that cannot be
  // converted or 12 for a send without a file name. Without a name the default folder is used, and
  // a receive makes its file name from the three Kestra fields, such as AB_PW_VOL.
  const std::string name = trimBlanks(given);
  if (name.empty()) {
    if (entry.kind == EntryKind::Send) return 12;
    entry.ntPath = defaults.text();
    if (entry.kind == EntryKind::Receive)
      entry.ntFile = trimBlanks(entry.name) + "_" + trimBlanks(entry.password) + "_" + trimBlanks(entry.volume);
    else
      entry.ntFile.clear();
    return 0;
  }
  const paths::PathParts parts = paths::split(name);
  const std::string file = parts.name + parts.extension;
  if (entry.kind == EntryKind::Send && file.empty()) return 12;
  std::string folder;
  // The cases go from the most to the least definite: a drive, no folder, a folder from the root,
  // a relative folder. A drive without a folder means the root of that drive, not the default
  // folder.
  if (!parts.drive.empty()) {
    folder = parts.drive + (parts.folder.empty() ? std::string("\\") : parts.folder);
  } else if (parts.folder.empty()) {
    folder = defaults.text();
  } else if (parts.folder[0] == '/' || parts.folder[0] == '\\') {
    folder = parts.folder;
  } else {
    // A relative folder is taken below the default folder.
    folder = paths::join(defaults.text(), parts.folder);
  }
  const auto converted = paths::toLinux(folder);
  if (!converted) return 9;
  entry.ntPath = converted->string();
  // The path is kept with a separator at its end, so that a file name can follow it directly.
  if (!endsWithSeparator(entry.ntPath)) entry.ntPath += '/';
  if (!file.empty())
    entry.ntFile = file;
  else if (entry.kind == EntryKind::Receive)
    entry.ntFile = entry.name + "_" + entry.password + "_" + entry.volume;
  else
    entry.ntFile.clear();
  return 0;
}

// Returns 0 or 10. The defaults are changed only after the folder has been found to exist, so a
// bad DIR line leaves the previous one in force.
int SetDefaultDirectory(std::string_view path, DirectiveDefaults& defaults) {
  std::string folder = trimBlanks(path);
  if (folder.empty()) return 10;
  if (!endsWithSeparator(folder)) folder += '\\';
  // Relative folders (and "." or "..") lie below the present default; the
  // process's own current folder never changes.
  const bool drive = folder.size() >= 2 && folder[1] == ':';
  // Joined by plain appending, which relies on the default ending in a separator: "/data/" and
  // "IN" give "/data/IN\" before the conversion.
  if (!drive && folder[0] != '/' && folder[0] != '\\') folder = defaults.folder + folder;
  const auto converted = paths::toLinux(folder);
  if (!converted) return 10;
  std::error_code ec;
  // With the error code argument is_directory does not throw; a folder that cannot be examined
  // counts as not there.
  if (!converted->is_absolute() || !std::filesystem::is_directory(*converted, ec)) return 10;
  std::string text = converted->string();
  if (!endsWithSeparator(text)) text += '/';
  // The converted folder is a complete Linux path, so a drive kept beside it would be wrong.
  defaults.drive.clear();
  defaults.folder = text;
  return 0;
}

// ---- the parser ------------------------------------------------------------------

int ParseDirectiveLine(std::string_view line, DirectiveDefaults& defaults, DirectiveFlags& defaultFlags,
                       DirectiveEntry& entry, std::size_t& position) {
  // The entry starts afresh with the default flags; flags on the line itself then change only the
  // letters they name.
  entry = DirectiveEntry{};
  entry.flags = defaultFlags;
  std::vector<DirectiveToken> tokens;
  if (line.size() > kMaxDirectiveLine) {
    position = kMaxDirectiveLine;
    return 14;
  }
  if (!TokenizeDirectiveLine(line, tokens, position)) return 14;
  DirectiveParser p(line, tokens);
  // Reports the current token or the end of the line. Where the parser has already moved past the
  // cause, the position is set by hand from a place noted earlier.
  const auto fail = [&](int code) {
    position = p.here();
    return code;
  };

  // [keyword]
  if (p.atEnd()) return fail(1);
  if (!p.is("[")) return fail(2);
  p.next();
  if (p.atEnd()) return fail(1);
  if (!p.isKind(TokenKind::Word)) return fail(2);
  const std::string keyword = trimBlanks(p.current().text);
  const std::size_t keywordAt = p.here();
  p.next();
  if (p.atEnd()) return fail(1);
  if (!p.is("]")) return fail(2);
  p.next();
  if (keyword == "RECEIVE") entry.kind = EntryKind::Receive;
  else if (keyword == "SEND") entry.kind = EntryKind::Send;
  else if (keyword == "MEMORY" || keyword == "MEM") entry.kind = EntryKind::Memory;
  else if (keyword == "END") entry.kind = EntryKind::End;
  else if (keyword == "FLAGS") entry.kind = EntryKind::Flags;
  else if (keyword == "DIR") entry.kind = EntryKind::Dir;
  else {
    position = keywordAt;
    return 2;
  }
  // Nothing after "[END]" is looked at.
  if (entry.kind == EntryKind::End) return 0;

  if (p.atEnd()) return fail(1);
  if (!p.is("=")) return fail(3);
  p.next();

  switch (entry.kind) {
    case EntryKind::Flags: {
      // Parsed into a copy, so that a list that fails halfway, such as "O+,X+", changes no
      // default.
      DirectiveFlags flags = defaultFlags;
      if (const int e = parseFlags(p, flags, position)) return e;
      defaultFlags = flags;
      entry.flags = flags;
      return 0;
    }
    case EntryKind::Dir: {
      const std::size_t at = p.here();
      // Dots belong to a path, so they do not stop it here. A token left over, such as a comma,
      // makes the path invalid.
      const std::string path = p.collect(false);
      if (!p.atEnd()) return fail(10);
      position = at;
      return SetDefaultDirectory(path, defaults);
    }
    case EntryKind::Receive:
    case EntryKind::Send: {
      // NAME . PASSWORD . VOLUME
      const std::size_t nameAt = p.here();
      // Stops at the dot between the fields, so "AB.PW.VOL" comes apart in three steps. The name
      // and the volume may not begin with a digit; the password may.
      const std::string name = trimBlanks(p.collect(true));
      if (name.empty()) return fail(5);
      if (beginsWithDigit(name)) {
        position = nameAt;
        return 8;
      }
      if (p.atEnd()) return fail(1);
      if (!p.is(".")) return fail(4);
      p.next();
      const std::string password = trimBlanks(p.collect(true));
      if (password.empty()) return fail(6);
      if (p.atEnd()) return fail(1);
      if (!p.is(".")) return fail(4);
      p.next();
      const std::size_t volumeAt = p.here();
      const std::string volume = trimBlanks(p.collect(true));
      if (volume.empty()) return fail(7);
      if (beginsWithDigit(volume)) {
        position = volumeAt;
        return 8;
      }
      entry.name = directiveField(name);
      entry.password = directiveField(password);
      entry.volume = directiveField(volume);
      std::string ntName;
      std::size_t ntAt = line.size();
      if (!p.atEnd()) {
        if (!p.is(";")) return fail(4);
        p.next();
        ntAt = p.here();
        ntName = p.collect(false);
        // The name may be left empty to reach the flags, as in "AB.PW.VOL;;O+". A receive then
        // makes up its own file name, while a send fails with 12.
        if (trimBlanks(ntName).empty()) ntAt = p.atEnd() ? line.size() : ntAt;
        if (!p.atEnd()) {
          if (!p.is(";")) return fail(9);
          p.next();
          // These flags go into the entry alone; the defaults for later lines stay as they are.
          if (const int e = parseFlags(p, entry.flags, position)) return e;
        }
      }
      if (const int e = ResolveEntryNTName(entry, ntName, defaults)) {
        position = trimBlanks(ntName).empty() ? line.size() : ntAt;
        return e;
      }
      return 0;
    }
    case EntryKind::Memory: {
      // START ; DEVICE ; LENGTH [; NTFILE [; FORMAT [; FLAGS]]]
      if (p.atEnd()) return fail(1);
      // Start and length are octal: a start of 100 is stored as 64.
      if (!p.isKind(TokenKind::Word) || !octal(p.current().text, entry.start)) return fail(15);
      p.next();
      if (p.atEnd()) return fail(1);
      if (!p.is(";")) return fail(15);
      p.next();
      if (p.atEnd()) return fail(1);
      {
        const std::string device = p.isKind(TokenKind::Word) ? trimBlanks(p.current().text) : std::string();
        if (device == "C") {
          // "C" is stored as 99, and "B" with one or two digits as that number, so "B7" gives 7.
          // The limit on the length keeps std::stoi from meeting a number it cannot hold.
          entry.device = 99;
        } else if (device.size() >= 2 && device.size() <= 3 && device[0] == 'B' &&
                   device.find_first_not_of("0123456789", 1) == std::string::npos) {
          entry.device = std::stoi(device.substr(1));
        } else {
          return fail(16);
        }
      }
      p.next();
      if (p.atEnd()) return fail(1);
      if (!p.is(";")) return fail(16);
      p.next();
      if (p.atEnd()) return fail(1);
      if (!p.isKind(TokenKind::Word) || !octal(p.current().text, entry.length)) return fail(17);
      p.next();
      std::string ntName;
      std::size_t ntAt = line.size();
      if (!p.atEnd()) {
        if (!p.is(";")) return fail(17);
        p.next();
        ntAt = p.here();
        ntName = p.collect(false);
        if (!p.atEnd()) {
          if (!p.is(";")) return fail(9);
          p.next();
          // The format can be left empty and the flags still given: in "100;C;20;;;O+" both the
          // file name and the format are skipped, and entry.format keeps its initial value.
          if (!p.atEnd() && !p.is(";")) {
            const std::string format = p.isKind(TokenKind::Word) ? trimBlanks(p.current().text) : std::string();
            if (format == "24") entry.format = 24;
            else if (format == "32") entry.format = 32;
            else return fail(18);
            p.next();
          }
          if (!p.atEnd()) {
            if (!p.is(";")) return fail(18);
            p.next();
            if (const int e = parseFlags(p, entry.flags, position)) return e;
          }
        }
      }
      // Resolved last, so an error in the format or the flags is reported before one in the name.
      if (const int e = ResolveEntryNTName(entry, ntName, defaults)) {
        position = trimBlanks(ntName).empty() ? line.size() : ntAt;
        return e;
      }
      return 0;
    }
    default:
      return fail(2);
  }
}

// ---- reports -----------------------------------------------------------------------

std::string_view DirectiveErrorText(int code) {
  switch (code) {
    case 1: return "The directive line is incomplete. More information is needed.";
    case 2: return "A valid directive, enclosed in '[]', was not found.";
    case 3: return "Did not find an '=' after the directive.";
    case 4: return "The Kestra file name given was invalid.";
    case 5: return "The parser was unable to resolve the Kestra file name.";
    case 6: return "The parser was unable to resolve the Kestra password.";
    case 7: return "The parser was unable to resolve the Kestra volume";
    case 8: return "The Kestra name or volume specified cannot start with a number.";
    case 9: return "An invalid NT file name was specified.";
    case 10: return "An invalid default NT file path was specified.";
    case 11: return "An invalid or unkown flag was specified.";
    case 12: return "The [Send] directive requires an NT file name.";
    case 14: return "The line was too complex for the parser. Please simplify.";
    case 18: return "Memory format must be 24 or 32.";
    default: return "Unknown error returned from the parser.";
  }
}

std::vector<std::string> ReportDirectiveError(int code, std::size_t position, int lineNumber) {
  const std::size_t prefix = std::to_string(lineNumber).size() + 2;
  return {std::string(position + prefix, ' ') +
              "^ The following error occured at or around this position of the directive line.",
          std::string(DirectiveErrorText(code))};
}

}  // namespace vor::hoxley

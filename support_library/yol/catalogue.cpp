/*
 * Reads message catalogues from disk and looks up their texts by message id and language.
 * loadCatalogue takes the bytes from readDataFile, hands them to Catalogue::parse, and shares the
 * result as a const object. parse walks the text through forEachDataLine, which checks and numbers
 * the lines, while its callback splits each into id, language and text. The first fault at any
 * stage ends the load with an error number and a reason, and no catalogue is returned.
 */
#include "support_library/yol/catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "platform/values/codepage.h"
#include "support_library/yol/text.h"

namespace vor::yol {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hex digits with an optional 0x, at most `maxDigits` of them.
std::optional<std::uint32_t> parseCatalogueHex(std::string_view s, std::size_t maxDigits) {
  // The prefix goes before the digits are counted, so "0xE0A10001" fits a limit of 8. A bare "0x"
  // keeps its x and is refused as a non-digit.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (!isHexDigit(c)) return std::nullopt;
    // Setting bit 0x20 turns a capital into its small letter: 'E' becomes 'e', giving 4 + 10 = 14.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

bool isBlankLine(std::string_view s) { return s.find_first_not_of(" \t") == s.npos; }

}  // namespace

std::string excerpt(std::string_view s) {
  return s.size() <= 32 ? std::string(s) : std::string(s.substr(0, 32)) + "...";
}

std::string Catalogue::Error::describe() const {
  return line > 0 ? fmt::format("line {}: {}", line, reason) : reason;
}

std::optional<Catalogue::Error> forEachDataLine(
    std::string_view text, const std::function<std::optional<Catalogue::Error>(int number, std::string_view line)>& line) {
  using Error = Catalogue::Error;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNo = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // Counted before any line is passed over, so numbers in errors match the file, blank lines and
    // comments included.
    ++lineNo;
    std::size_t end = text.find('\n', pos);
    if (end == text.npos) end = text.size();
    std::string_view l = text.substr(pos, end - pos);
    // For a last line without a line feed this lands past the end and stops the loop; a final line
    // feed adds no empty line.
    pos = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // These checks come before the comment test, so a bad byte in a "#" line also refuses the
    // text.
    if (l.find('\0') != l.npos) return Error{lineNo, "holds a NUL byte"};
    if (!values::isValidUtf8(l)) return Error{lineNo, "is not valid UTF-8"};
    if (l.find('\r') != l.npos) return Error{lineNo, "holds a carriage return inside the line"};
    if (isBlankLine(l) || l.front() == '#') continue;
    if (auto e = line(lineNo, l)) return e;
  }
  return std::nullopt;
}

std::variant<Catalogue, Catalogue::Error> Catalogue::parse(std::string_view text) {
  Catalogue cat;
  std::map<std::pair<std::uint32_t, std::uint16_t>, int> seen;
  auto fault = forEachDataLine(text, [&](int lineNo, std::string_view line) -> std::optional<Error> {
    // Splits at the first "=", so the text may hold more of them. The colon is sought only before
    // it: "E0A10001:0407=Drive C: full" has language 0x0407.
    const std::size_t eq = line.find('=');
    if (eq == line.npos) return Error{lineNo, "has no \"=\" between the message id and the text"};
    const std::string_view head = line.substr(0, eq);
    const std::size_t colon = head.find(':');
    const auto id = parseCatalogueHex(head.substr(0, colon), 8);
    if (!id) {
      return Error{lineNo, fmt::format("message id \"{}\" is not 1 to 8 hex digits", excerpt(head.substr(0, colon)))};
    }
    std::uint16_t language = 0;
    if (colon != head.npos) {
      const auto lang = parseCatalogueHex(head.substr(colon + 1), 4);
      if (!lang) {
        return Error{lineNo, fmt::format("language id \"{}\" is not 1 to 4 hex digits", excerpt(head.substr(colon + 1)))};
      }
      language = static_cast<std::uint16_t>(*lang);
    }
    // The key is id and language together, so one id may appear once per language. On a repeat,
    // emplace keeps the earlier entry, whose line number goes into the error.
    const auto [it, fresh] = seen.emplace(std::pair{*id, language}, lineNo);
    if (!fresh) {
      return Error{lineNo, fmt::format("message 0x{:X} in language 0x{:04X} was already given on line {}", *id,
                                       language, it->second)};
    }
    cat.messages_.push_back(Message{*id, language, fromUtf8(line.substr(eq + 1)), lineNo});
    return std::nullopt;
  });
  if (fault) return *fault;
  return cat;
}

const std::u16string* Catalogue::find(std::uint32_t id, std::uint16_t language) const {
  const Message* neutral = nullptr;
  const Message* first = nullptr;
  for (const Message& m : messages_) {
    if (m.id != id) continue;
    // An exact match ends the search; the fallbacks are settled only after the whole list. With
    // texts in 0x0409 and then 0, a request for 0x0407 gets the neutral one although it comes
    // later. The pointer leads into messages_ and is good only while this catalogue lives.
    if (m.language == language) return &m.text;
    if (!first) first = &m;
    if (!neutral && m.language == 0) neutral = &m;
  }
  if (neutral) return &neutral->text;
  return first ? &first->text : nullptr;
}

DataFile readDataFile(const std::string& path, std::uintmax_t maxBytes) {
  DataFile out;
  auto fail = [&out](std::uint32_t error, std::string reason) {
    // Drops bytes already read, so a failed result never carries part of a file.
    out.text.clear();
    out.error = error;
    out.reason = std::move(reason);
    return out;
  };
  auto errnoError = [](int e) -> std::uint32_t {
    switch (e) {
      case ENOENT: return 2;
      case ENOTDIR: return 3;
      case EACCES:
      case EPERM:
      case EISDIR: return 5;
      default: return 30;
    }
  };
  // Non-blocking, so that a FIFO named as a data file cannot stall the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errnoError(errno), fmt::format("cannot open {}: {}", path, std::strerror(errno)));
  // Closes the descriptor on every return below, failures included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errnoError(errno), fmt::format("cannot read {}", path));
  // Opening a folder read-only succeeds on Linux, so it has to be caught here.
  if (S_ISDIR(st.st_mode)) return fail(5, fmt::format("{} is a folder", path));
  if (!S_ISREG(st.st_mode)) return fail(13, fmt::format("{} is not a regular file", path));
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    return fail(8, fmt::format("{} is larger than {} bytes", path, maxBytes));
  }
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errnoError(errno), fmt::format("cannot read {}: {}", path, std::strerror(errno)));
    if (n == 0) break;
    out.text.append(chunk, static_cast<std::size_t>(n));
    // Checked again while reading, since the file may grow after fstat or report a size smaller
    // than its content. A file of exactly maxBytes passes.
    if (out.text.size() > maxBytes) return fail(8, fmt::format("{} is larger than {} bytes", path, maxBytes));
  }
  return out;
}

LoadedCatalogue loadCatalogue(const std::string& path) {
  LoadedCatalogue out;
  DataFile file = readDataFile(path, kMaxCatalogueBytes);
  if (file.error) {
    out.error = file.error;
    out.reason = std::move(file.reason);
    return out;
  }
  auto parsed = Catalogue::parse(file.text);
  if (auto* e = std::get_if<Catalogue::Error>(&parsed)) {
    // A malformed text gets the same number as a path that is no regular file; the reason tells
    // them apart.
    out.error = 13;
    out.reason = fmt::format("{}: {}", path, e->describe());
    return out;
  }
  out.catalogue = std::make_shared<const Catalogue>(std::move(std::get<Catalogue>(parsed)));
  return out;
}

}  // namespace vor::yol

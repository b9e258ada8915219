// Message catalogues: the message libraries of event sources, read as data
// (never loaded as code). Format in README.md ("Message catalogues"): UTF-8
// text, one message per line, "ID[:LANGUAGE]=TEXT" with both numbers in hex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vor::yol {

class Catalogue {
 public:
  struct Message {
    std::uint32_t id = 0;
    std::uint16_t language = 0;  // 0: neutral
    std::u16string text;
    int line = 0;
  };

  // Why a catalogue text was refused: the line (1-based; 0 for the whole
  // file) and what is wrong with it.
  struct Error {
    int line = 0;
    std::string reason;
    std::string describe() const;  // "line 3: ..." or the reason alone
  };

  // Parses catalogue text; the first fault refuses the whole text.
  static std::variant<Catalogue, Error> parse(std::string_view text);

  // The text of `id` in `language`, else the neutral one, else the first in
  // the file; null when the id is absent.
  const std::u16string* find(std::uint32_t id, std::uint16_t language) const;

  const std::vector<Message>& messages() const { return messages_; }

 private:
  std::vector<Message> messages_;  // in file order
};

// The lines of a text data file of the library (catalogues, string tables):
// UTF-8 with an optional BOM, LF or CR LF line ends; blank lines and lines
// beginning with "#" are passed over. A line holding a NUL, a carriage
// return or invalid UTF-8 refuses the text. `line` gets each other line
// with its number and returns an error to refuse the text; the first error
// is the answer.
std::optional<Catalogue::Error> forEachDataLine(
    std::string_view text, const std::function<std::optional<Catalogue::Error>(int number, std::string_view line)>& line);

// A piece of a refused line, short enough for a message.
std::string excerpt(std::string_view s);

// Largest catalogue file the library reads.
inline constexpr std::uintmax_t kMaxCatalogueBytes = 4u << 20;

// A data file of the library read whole (catalogues, resource modules): its
// bytes, or the platform error number (2 missing, 3 folder missing, 5 denied
// or a folder, 8 larger than `maxBytes`, 13 not a regular file, 30 read
// fault) and the reason, naming the path.
struct DataFile {
  std::string text;
  std::uint32_t error = 0;
  std::string reason;
};
DataFile readDataFile(const std::string& path, std::uintmax_t maxBytes);

// Reads and parses a catalogue file. On failure: the platform error number
// (2 missing, 3 folder missing, 5 denied or a folder, 8 too large, 13 not a
// catalogue or malformed, 30 read fault) and the reason.
struct LoadedCatalogue {
  std::shared_ptr<const Catalogue> catalogue;
  std::uint32_t error = 0;
  std::string reason;
};
LoadedCatalogue loadCatalogue(const std::string& path);

}  // namespace vor::yol

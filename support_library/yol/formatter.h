// The message formatter: the platform formatter's rules for inserts and
// escapes, on texts from a message catalogue, from the caller or from the
// system's texts of error numbers. Qt-free and without state of its own, so
// the event log, the exported functions and the tests share it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::yol {

class Catalogue;

inline constexpr std::uint32_t kFormatAllocateBuffer = 0x100;
inline constexpr std::uint32_t kFormatIgnoreInserts = 0x200;
inline constexpr std::uint32_t kFormatFromString = 0x400;
inline constexpr std::uint32_t kFormatFromHmodule = 0x800;
inline constexpr std::uint32_t kFormatFromSystem = 0x1000;
inline constexpr std::uint32_t kFormatArgumentArray = 0x2000;

// Platform error numbers the formatter sets.
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorMessageNotFound = 317;        // ERROR_MR_MID_NOT_FOUND
inline constexpr std::uint32_t kErrorNoMessageTable = 1813;        // ERROR_RESOURCE_TYPE_NOT_FOUND

// Which form's conventions apply: the text type of %s, %c and of the result.
enum class TextForm { Wide, Narrow };

// The values inserted for %1..%99: pointer-sized slots (strings are
// pointers, numbers are cut to the size their format names).
class FormatArgs {
 public:
  static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

  FormatArgs() = default;
  // An array of values: of known length when the library passes its own,
  // of unknown length when a caller passes one (then the caller vouches for
  // every insert the message names, as with the platform).
  static FormatArgs array(const std::uintptr_t* values, std::size_t count = kUnknown);
  // The caller's va_list: as many values as the message's highest insert
  // number are taken from it, in order.
  static FormatArgs list(va_list* ap);

  bool empty() const { return !values_ && !ap_; }

 private:
  friend class MessageExpander;
  const std::uintptr_t* values_ = nullptr;
  std::size_t count_ = 0;
  va_list* ap_ = nullptr;
};

// Expands `message`. `limit` is the most characters the result may have;
// beyond it expansion stops with 122. Returns 0 or a platform error number
// (87 for a malformed insert, an insert without a value or an unsupported
// format).
std::uint32_t expandMessage(std::u16string_view message, std::uint32_t flags, TextForm form, FormatArgs args,
                            std::size_t limit, std::u16string& out);

// Where the message comes from when the flags do not say FROM_STRING.
struct MessageOrigin {
  const Catalogue* library = nullptr;       // for FROM_HMODULE
  std::uint32_t noLibraryError = kErrorNoMessageTable;  // when library is null
};

// The platform formatter: the message `id` in `language` (or the text at
// `source` with FROM_STRING), expanded into `buffer` (`size` units, W:
// char16_t, A: char in Windows-1252) with its terminator. Returns the units
// stored without the terminator, or 0 with the error in YolSetLastError.
std::uint32_t formatMessage(TextForm form, std::uint32_t flags, const void* source, const MessageOrigin& origin,
                            std::uint32_t id, std::uint32_t language, void* buffer, std::uint32_t size,
                            FormatArgs args);

// The system's text of an error number: the registry's result texts, the
// library's own numbers, then the C library's errno texts. nullopt when none
// of them knows the number.
std::optional<std::u16string> systemText(std::uint32_t error);

}  // namespace vor::yol

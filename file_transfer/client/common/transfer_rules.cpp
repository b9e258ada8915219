/*
 * Turns the texts of the request fields into checked, padded or numeric forms, or into a refusal
 * with its message. The functions keep no state; just the memory read checks and the node address
 * parser write into something the caller passes in. Both memory read validators refuse an empty
 * address first, then screen the word count in their own way, and end in the same two steps,
 * takeWordCount and checkAddress, so a bad count is reported before a badly formed address. Octal
 * values are read digit by digit, while the other numbers go through the runtime's own conversion.
 */
#include "file_transfer/client/common/transfer_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "platform/values/variant.h"

namespace vor::pemblow {
namespace {

// Both halves of a Zep name are padded to this width; it is a minimum, not a limit.
constexpr std::size_t kZepFieldWidth = 6;

bool numeric(std::string_view text) { return values::isNumber(values::Variant(std::string(text))); }

// The number a numeric text stands for.
double number(std::string_view text) { return values::toDouble(values::Variant(std::string(text))); }

// Octal digits only, within 32 bits; the value as the 32-bit integer the
// server takes (values from 2^31 on wrap to negative numbers: the 32 bits are
// taken as they stand).
std::optional<std::int32_t> octal(std::string_view text) {
  // Eleven octal digits hold at most 33 bits, so the 64-bit sum below cannot overflow. Leading
  // zeros count towards the eleven.
  if (text.empty() || text.size() > 11) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
  }
  // "37777777777" is 0xFFFFFFFF and passes as -1; "40000000000" is one more and is refused.
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// A decimal reading that fits a 32-bit integer (rounded half to even, as the
// runtime's conversions round).
std::optional<std::int32_t> decimal(std::string_view text) {
  if (!numeric(text)) return std::nullopt;
  const double d = std::nearbyint(number(text));
  // Compared while still a double, because casting a value outside the integer's range is
  // undefined.
  if (d < -2147483648.0 || d > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(d);
}

}  // namespace

bool IsListMarker(std::string_view text, bool exact) {
  return exact ? text == kListMarker : values::toUpperCase(text) == values::toUpperCase(kListMarker);
}

std::string PadZepField(std::string_view part) {
  std::string s(part);
  // The test is needed because resize would cut a longer part down to six.
  if (s.size() < kZepFieldWidth) s.resize(kZepFieldWidth, ' ');
  return s;
}

std::optional<ZepEntry> SplitZepEntry(std::string_view text) {
  const auto point = text.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  // Only the first point splits: "AB.CD.E" gives "AB    " and "CD.E  ". A point at the very end
  // gives a password of six blanks.
  return ZepEntry{PadZepField(text.substr(0, point)), PadZepField(text.substr(point + 1))};
}

std::optional<std::string> PadZepFileName(std::string_view text) {
  // The marker holds no point, so without this test it would be refused as a badly formed entry.
  if (IsListMarker(text, true)) return std::string(text);
  const auto entry = SplitZepEntry(text);
  if (!entry) return std::nullopt;
  return entry->name + "." + entry->password;
}

std::string PadToWidth(std::string_view text, int width) {
  std::string s(text);
  // The width is tested before the cast, since a negative one would turn into a huge unsigned
  // number. "123" at width 5 becomes two blanks, "123" and the two closing blanks.
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s + "  ";
}

std::optional<DeleteEntry> SplitDeleteEntry(std::string_view entry) {
  const auto fields = values::splitAt(entry, ".");
  // Fields after the third are dropped without a refusal.
  if (fields.size() < 3) return std::nullopt;
  return DeleteEntry{PadZepField(fields[0]), PadZepField(fields[1]), fields[2]};
}

std::optional<ZepEntry> SplitUnderscoreName(std::string_view fileName) {
  const auto fields = values::splitAt(fileName, "_");
  // "AB_CD_D00001.txt" gives the padded "AB" and "CD"; the third field has to be there but is not
  // handed back.
  if (fields.size() < 3) return std::nullopt;
  return ZepEntry{PadZepField(fields[0]), PadZepField(fields[1])};
}

namespace {

bool allDigits(std::string_view text) {
  // all_of is true for an empty range, so the empty text is ruled out separately.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsZepVolume(std::string_view text) {
  const std::string t = values::trimBlanks(text);
  // The length is tested first, so the index and the cut stay inside the text. A lower-case letter
  // is not accepted here.
  return t.size() == 6 && (t[0] == 'D' || t[0] == 'V') && allDigits(std::string_view(t).substr(1));
}

std::optional<std::string> CatalogCopyName(std::string_view nodeId, std::string_view volume) {
  if (!IsZepVolume(volume)) return std::nullopt;
  if (nodeId.find("..") != std::string_view::npos) return std::nullopt;
  // The cast matters where char is signed: bytes from 0x80 on would be negative and count as
  // control characters.
  for (char c : nodeId)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(nodeId) + "_" + std::string(volume) + "_KestraCatalog.mdb";
}

VolumeCheck ValidateVolumeEntry(std::string_view text) {
  const std::size_t length = text.size();
  if (length >= 7) return {false, "Invalid volume entry too many characters cancel or retry.", {}};
  // An empty entry is accepted and carries no rewritten text.
  if (length == 0) return {};
  if (length == 1) return {false, "Invalid volume entry.", {}};
  std::string rest(text.substr(1));
  if (!numeric(rest)) return {false, "Invalid numeric volume entry.", {}};
  // "d12" leaves "12" after its letter, is filled to "00012" and comes back as "D00012". Which
  // letter it is is not tested here; VolumeFirstLetterRefused answers that.
  if (rest.size() < 5) rest.insert(0, 5 - rest.size(), '0');
  return {true, {}, values::toUpperCase(text.substr(0, 1)) + rest};
}

bool VolumeFirstLetterRefused(std::string_view text) {
  return text.size() == 1 && std::string_view("DdVv").find(text[0]) == std::string_view::npos;
}

bool MemoryDeviceAccepted(long device) { return (device >= 0 && device <= 27) || (device >= 90 && device <= 99); }

namespace {

constexpr const char* kAddressField = "txtDeviceNumber";
constexpr const char* kWordsField = "txtNumWords";
constexpr const char* kBadFormat = "Invalid Address format click help button for details.";
constexpr const char* kBadWords = "Invalid word format click help button for details.";
constexpr const char* kBadOctalWords = "Invalid Octal number of words click help button for details.";

MemoryReadCheck refuseEntry(const char* message, const char* field) { return MemoryReadCheck{false, message, field}; }

// The word count read twice: as octal for the server, as decimal beside it.
std::optional<MemoryReadCheck> takeWordCount(std::string_view words, MemReadParams& params) {
  // "20" gives the pair 16 and 20, while "18" is refused because 8 is no octal digit.
  const auto wordsOctal = octal(values::trimBlanks(words));
  const auto wordsDecimal = decimal(words);
  // The test for less than 1 catches a zero written as "00", which the callers' comparison with
  // "0" lets through. A refusal leaves the count in params as it was.
  if (!wordsOctal || !wordsDecimal || *wordsDecimal < 1) return refuseEntry(kBadOctalWords, kWordsField);
  params.wordCount = {*wordsOctal, *wordsDecimal};
  return std::nullopt;
}

// The address entry after the word count: the same rules in both windows.
MemoryReadCheck checkAddress(std::string_view address, MemReadParams& params) {
  constexpr const char* kBadAddress = "Invalid Address click help button for details.";
  constexpr const char* kBadOctalAddress = "Invalid Octal Address click help button for details.";
  const auto comma = address.find(',');
  if (comma == std::string_view::npos || !numeric(address.substr(0, comma))) return refuseEntry(kBadFormat, kAddressField);
  const std::string_view digits = address.substr(0, comma);
  const double decimalAddress = number(digits);
  const std::string_view kind = address.substr(comma + 1, 1);
  // With the comma as the last character, comma + 2 lies past the end and substr would throw, so
  // the rest is then taken as empty.
  const std::string_view after = comma + 2 <= address.size() ? address.substr(comma + 2) : std::string_view();
  double limit = 0;
  if (kind == "B" || kind == "b") {
    if (!numeric(after)) return refuseEntry(kBadAddress, kAddressField);
    const double device = number(after);
    if (device != std::floor(device) || !MemoryDeviceAccepted(static_cast<long>(device)))
      return refuseEntry(kBadAddress, kAddressField);
    // Stored before the limit and the octal digits are checked, so a later refusal leaves the
    // device set.
    params.device[0] = static_cast<std::int32_t>(device);
    limit = 100230000;
  } else if (kind == "C" || kind == "c") {
    if (!after.empty()) return refuseEntry(kBadAddress, kAddressField);
    // This form names no device of its own, and nothing may follow its letter.
    params.device[0] = 99;
    limit = 20000000;
  } else {
    return refuseEntry(kBadAddress, kAddressField);
  }
  // The limit is compared with the digits read as decimal. Octal digits keep the same order in
  // both readings, so the comparison also holds for the octal value.
  if (decimalAddress >= limit) return refuseEntry(kBadAddress, kAddressField);
  const auto startOctal = octal(values::trimBlanks(digits));
  const auto startDecimal = decimal(digits);
  if (!startOctal || !startDecimal) return refuseEntry(kBadOctalAddress, kAddressField);
  // "17777,C" stores 8191, its octal value, and 17777, the same digits read as decimal.
  params.startAddress = {*startOctal, *startDecimal};
  return {true, {}, {}};
}

}  // namespace

MemoryReadCheck ValidateMemoryReadEntry(std::string_view address, std::string_view words, MemReadParams& params) {
  if (address.empty()) return refuseEntry(kBadFormat, kAddressField);
  if (words.empty() || words == "0") return refuseEntry(kBadWords, kWordsField);
  if (!numeric(words) || number(words) < 0) return refuseEntry(kBadWords, kWordsField);
  if (auto refused = takeWordCount(words, params)) return *refused;
  return checkAddress(address, params);
}

MemoryReadCheck ValidateExplorerMemoryReadEntry(std::string_view address, std::string_view words, MemReadParams& params) {
  if (address.empty()) return refuseEntry(kBadFormat, kAddressField);
  if (words.empty() || words == "0") return refuseEntry(kBadWords, kWordsField);
  // A count that is no number at all fails as an octal count does.
  if (numeric(words)) {
    const double count = number(words);
    if (count < 0) return refuseEntry("Invalid word format number less than zero..", kWordsField);
    // The limit, too, is held against the digits read as decimal, before takeWordCount reads them
    // as octal.
    if (count > 377777777) return refuseEntry("Invalid word format number too large..", kWordsField);
  }
  if (auto refused = takeWordCount(words, params)) return *refused;
  return checkAddress(address, params);
}

NodeAddressParse ParseNodeAddress(std::string_view dbText, std::array<std::uint8_t, 4>& bytes) {
  // The configuration row keeps the groups with points between them
  // ("127.000.000.001"); the twelve digits are the same address.
  std::string digits(dbText);
  if (digits.size() == 15 && digits[3] == '.' && digits[7] == '.' && digits[11] == '.')
    digits = digits.substr(0, 3) + digits.substr(4, 3) + digits.substr(8, 3) + digits.substr(12, 3);
  const std::string_view text = digits;
  // Twelve digits exactly: blanks, signs, exponents or a thirteenth
  // character make no address.
  if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return NodeAddressParse::NotNumeric;
  for (std::size_t g = 0; g < 4; ++g) {
    const int value = (text[g * 3] - '0') * 100 + (text[g * 3 + 1] - '0') * 10 + (text[g * 3 + 2] - '0');
    // Groups before the bad one have already been written to bytes, so the caller can use the
    // array only after Ok.
    if (value > 255) return NodeAddressParse::OutOfRange;
    bytes[g] = static_cast<std::uint8_t>(value);
  }
  return NodeAddressParse::Ok;
}

}  // namespace vor::pemblow

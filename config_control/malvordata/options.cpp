/*
 * Turns one stored field value into one property value: a number from an option list, a colour, a
 * whole number, address groups or padded text. The decoders that compare text first take it
 * through FieldText, so a value of another type is matched by its printed form, and they compare
 * in upper case. Text that matches nothing gives a fallback number rather than an error. Null is
 * not handled here; the caller must sort it out first.
 */
#include "config_control/malvordata/options.h"

#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

#include <cmath>
#include <limits>

namespace vor::kestra {

using values::Variant;

namespace {

constexpr OptionText kOnOff[] = {{"OFF", 0}, {"ON", 1}, {"LOCKED ON", 2}};
constexpr OptionText kFormFeed[] = {{"IGNORE ALL", 0}, {"IGNORE FOR SCREEN (SEND TO PRINTER)", 1}};
constexpr OptionText kStartScreen[] = {{"FULL SIZE", 0}, {"QTR SIZE", 1}, {"MINIMIZED", 2}, {"MID SIZE", 3}};
constexpr OptionText kQuadrant[] = {
    {"1-UPPER LEFT", 0}, {"2-UPPER RIGHT", 1}, {"3-LOWER LEFT", 2}, {"4-LOWER RIGHT", 3}};
constexpr OptionText kKeyboardType[] = {{"Zep", 0}, {"Dax", 1}, {"Vunt", 2}};
constexpr OptionText kKeyboardUse[] = {
    {"Standard Orq", 0}, {"Zep Orq", 1}, {"Standard NT", 2}, {"Zep/Olm Orq", 3}, {"Gaf", 4}};

// N is deduced from the table, so the count follows when an entry is added. The list only points
// at the table, which must therefore be static.
template <std::size_t N>
constexpr OptionList listOf(const OptionText (&entries)[N], std::int32_t other, std::int32_t noValue) {
  return OptionList{entries, N, other, noValue};
}

bool sameText(std::string_view a, std::string_view b) { return values::toUpperCase(a) == values::toUpperCase(b); }

struct ColorName {
  std::string_view name;
  std::int32_t value;
};
// Red is in the low byte and blue in the high one. Names must be in upper case, because
// DecodeColor raises only the field's text.
constexpr ColorName kColors[] = {{"WHITE", 0xFFFFFF}, {"RED", 0x0000FF},    {"BLUE", 0xFF0000},    {"GREEN", 0x00FF00},
                                 {"CYAN", 0xFFFF00},  {"YELLOW", 0x00FFFF}, {"MAGENTA", 0xFF00FF}, {"BLACK", 0}};

// The number of a "Custom:<number>" colour: the reader's number from the
// eighth character on, rounded; 0 when it does not fit a Long.
std::int32_t customColor(std::string_view upper) {
  try {
    const double n = values::roundHalfEven(values::leadingNumber(values::substring(upper, 8)));
    // The range is tested before the cast, since casting a double that does not fit is undefined.
    // "CUSTOM:3000000000" gives 0 here.
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(n);
  } catch (const values::RuntimeError&) {
    return 0;  // a number beyond any range ("1e400")
  }
}

}  // namespace

const OptionList kFileCaptureList = listOf(kOnOff, -1, -1);
const OptionList kFormFeedList = listOf(kFormFeed, -1, -1);
const OptionList kStartScreenList = listOf(kStartScreen, -1, -1);
const OptionList kQuadrantList = listOf(kQuadrant, -1, -1);
// Unknown text and no value both give 0, the same number as "Zep"; the other lists give -1.
const OptionList kKeyboardTypeList = listOf(kKeyboardType, 0, 0);
const OptionList kKeyboardUseList = listOf(kKeyboardUse, -1, -1);

std::string FieldText(const Variant& value) {
  if (const std::string* s = value.getIf<std::string>()) return *s;
  return values::toText(value);
}

std::int32_t DecodeDeviceType(const Variant& value) {
  const std::string text = FieldText(value);
  // The index is the result, so kDeviceTypeTexts must stay in the order of DeviceKind.
  for (std::size_t i = 0; i < kDeviceTypeTexts.size(); ++i) {
    if (sameText(text, kDeviceTypeTexts[i])) return static_cast<std::int32_t>(i);
  }
  return kNoDeviceKind;
}

std::int32_t DecodeOption(const OptionList& list, const Variant& value) {
  const std::string text = FieldText(value);
  for (std::size_t i = 0; i < list.count; ++i) {
    if (sameText(text, list.entries[i].text)) return list.entries[i].number;
  }
  return list.other;
}

bool DecodeYes(const Variant& value, std::string_view yes) { return sameText(FieldText(value), yes); }

std::int32_t DecodeWholeNumber(const Variant& value) {
  if (!values::isNumber(value)) return 0;
  return values::toLong(value);
}

std::int32_t DecodeColor(const Variant& value) {
  const std::string upper = values::toUpperCase(FieldText(value));
  for (const auto& c : kColors) {
    if (upper == c.name) return c.value;
  }
  // Eight characters are needed, so a bare "CUSTOM:" is an unknown colour.
  if (values::leadingChars(upper, 6) == "CUSTOM" && values::charCount(upper) >= 8) return customColor(upper);
  return kUnknownColor;
}

std::optional<AddressGroups> AddressGroupsOf(const Variant& value) {
  const std::string text = FieldText(value);
  std::uint8_t bytes[4] = {};
  for (int g = 0; g < 4; ++g) {
    const Variant group(values::substring(text, 1 + 4 * g, 3));
    if (!values::isNumber(group)) return std::nullopt;
    // A group above 255 wraps: 300 becomes 44.
    bytes[g] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values::toLong(group)) & 0xFF);
  }
  return AddressGroups{bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string FillWorkStationId(std::string id) {
  const auto length = values::charCount(id);
  // The test also keeps the unsigned subtraction from wrapping for longer IDs. "ABC" gets 22
  // blanks.
  if (length < static_cast<std::int64_t>(kWorkStationIdWidth)) id.append(kWorkStationIdWidth - length, ' ');
  return id;
}

}  // namespace vor::kestra

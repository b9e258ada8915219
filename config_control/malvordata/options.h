// How the values of a configuration row become the control's properties:
// the device kinds, the option lists the configurator offers, whole numbers
// kept as text, colour names, the packed node address and the workstation
// ID. Each rule takes the field's value once it is known not to be Null;
// what a Null field gives is the rule's constant beside it.
//
// A rule that meets a value it cannot convert (a number too large for a
// Long) throws the runtime's error, which the row loader reports.
#pragma once

#include "platform/values/variant.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vor::kestra {

// Device kinds, in the numbers every emulation program and the executive
// work with.
enum DeviceKind : std::int32_t {
  kNoDeviceKind = -1,
  kIOTyper = 0,
  kLyr1 = 1,
  kLinePrinter = 2,
  kLyr2 = 3,
  kROTyper = 4,
  kFileTransfer = 5,
  kSIOTyper = 6,
};
inline constexpr std::array<std::string_view, 7> kDeviceTypeTexts = {
    "I/O TYPER", "Lyr-1", "LINE PRINTER", "Lyr-2", "RO TYPER", "FILE TRANSFER", "SIO TYPER"};

// One entry of an option list: the stored text and its number.
struct OptionText {
  std::string_view text;
  std::int32_t number;
};

// A list, the number for any other text and the number for no value.
struct OptionList {
  const OptionText* entries;
  std::size_t count;
  std::int32_t other;
  std::int32_t noValue;
};

extern const OptionList kFileCaptureList;   // File_Capture and Echo_Print
extern const OptionList kFormFeedList;      // FormFeed
extern const OptionList kStartScreenList;   // Startup_Screen_Size
extern const OptionList kQuadrantList;      // QRT_Size_Quadrant
extern const OptionList kKeyboardTypeList;  // Lyr2KBD_Type
extern const OptionList kKeyboardUseList;   // Lyr2KBD_Function

// What a field without value gives.
inline constexpr std::int32_t kNoWholeNumber = -9999;
inline constexpr std::string_view kNullText = "NULL";
inline constexpr std::int32_t kNoInputColor = 0;
inline constexpr std::int32_t kNoOutputColor = 0xFF0000;
inline constexpr std::int32_t kNoBackgroundColor = 0xFFFFFF;
inline constexpr std::int32_t kNoAddress = 0;
inline constexpr std::int32_t kBadAddress = -1;
inline constexpr std::int32_t kUnknownColor = -1;
inline constexpr std::size_t kWorkStationIdWidth = 25;

// The device kind of a Device_Type text: whole, without regard to letter
// case, no blanks trimmed ("i/o typer" 0, " I/O TYPER" -1, "Lyr1EX" -1).
std::int32_t DecodeDeviceType(const values::Variant& value);

// The number of the list entry equal to the text (letter case aside,
// whole), else the list's number for other texts.
std::int32_t DecodeOption(const OptionList& list, const values::Variant& value);

// Yes/no options stored as text: true exactly for `yes` (letter case aside).
bool DecodeYes(const values::Variant& value, std::string_view yes);

// A whole number kept as text: numeric text rounds to the nearest whole
// number (a tie to the even one); other text gives 0. Error 6 when the
// number is too large for a Long.
std::int32_t DecodeWholeNumber(const values::Variant& value);

// A colour by name (WHITE, RED, ...), or "Custom:<number>"; -1 otherwise.
std::int32_t DecodeColor(const values::Variant& value);

// The four groups of a stored node address (ddd.ddd.ddd.ddd) when all are
// numeric, each cut to its low 8 bits; nothing when any is not.
struct AddressGroups {
  std::uint8_t first, second, third, fourth;
};
std::optional<AddressGroups> AddressGroupsOf(const values::Variant& value);

// The workstation ID filled with blanks to 25 characters; longer IDs stay.
std::string FillWorkStationId(std::string id);

// The text of a field (what the runtime prints for a value of another type).
std::string FieldText(const values::Variant& value);

}  // namespace vor::kestra

// The decoding rules of a configuration row's values: device kinds, option
// lists, whole numbers kept as text, colours, the packed node address and
// the workstation ID fill.
#include "config_control/malvordata/api_library.h"
#include "config_control/malvordata/options.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

#include <gtest/gtest.h>

namespace vor::kestra {
namespace {

using values::Variant;

// An input text and the number it must decode to, for the rules that need nothing but the text.
struct TextCase {
  std::string text;
  std::int32_t expected;
};

// Kind 0 is a real device, so unknown texts need -1. A blank before or after the name already
// makes it unknown, while letter case does not matter.
TEST(KestraOptions, DeviceTypeTextsAreComparedWholeWithoutLetterCase) {
  const std::vector<TextCase> cases = {
      {"I/O TYPER", 0},     {"i/o typer", 0}, {"I/O Typer", 0},    {" I/O TYPER", -1}, {"I/O TYPER ", -1},
      {"Lyr-1", 1},         {"LYR-1", 1},     {"LINE PRINTER", 2}, {"Lyr-2", 3},       {"RO TYPER", 4},
      {"FILE TRANSFER", 5}, {"SIO TYPER", 6}, {"Lyr1EX", -1},      {"", -1},           {"Lyr-3", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeDeviceType(Variant(c.text)), c.expected) << "'" << c.text << "'";
}

// An option's number is its place in its list, from 0. Blanks are neither trimmed nor merged: "ON
// " and "LOCKED  ON" with two blanks both miss.
TEST(KestraOptions, OptionListsGiveTheirNumberAndTheirOwnNumberForOtherTexts) {
  struct Case {
    const OptionList* list;
    std::string text;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {&kFileCaptureList, "OFF", 0},
      {&kFileCaptureList, "on", 1},
      {&kFileCaptureList, "Locked On", 2},
      {&kFileCaptureList, "ON ", -1},
      {&kFileCaptureList, "LOCKED  ON", -1},
      {&kFileCaptureList, "", -1},
      {&kFormFeedList, "IGNORE ALL", 0},
      {&kFormFeedList, "ignore for screen (send to printer)", 1},
      {&kFormFeedList, "IGNORE", -1},
      {&kStartScreenList, "FULL SIZE", 0},
      {&kStartScreenList, "qtr size", 1},
      {&kStartScreenList, "MINIMIZED", 2},
      {&kStartScreenList, "Mid Size", 3},
      {&kStartScreenList, "HALF SIZE", -1},
      {&kQuadrantList, "1-UPPER LEFT", 0},
      {&kQuadrantList, "2-upper right", 1},
      {&kQuadrantList, "3-LOWER LEFT", 2},
      {&kQuadrantList, "4-Lower Right", 3},
      {&kQuadrantList, "5-CENTRE", -1},
      // The keyboard type falls back to the first type, the keyboard use to none.
      {&kKeyboardTypeList, "Zep", 0},
      {&kKeyboardTypeList, "dax", 1},
      {&kKeyboardTypeList, "VUNT", 2},
      {&kKeyboardTypeList, "", 0},
      {&kKeyboardTypeList, "Other", 0},
      {&kKeyboardUseList, "Standard Orq", 0},
      {&kKeyboardUseList, "zep orq", 1},
      {&kKeyboardUseList, "STANDARD NT", 2},
      {&kKeyboardUseList, "Zep/Olm Orq", 3},
      {&kKeyboardUseList, "gaf", 4},
      {&kKeyboardUseList, "Gaf ", -1},
      {&kKeyboardUseList, "", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeOption(*c.list, Variant(c.text)), c.expected) << "'" << c.text << "'";
  // What a field without value gives.
  EXPECT_EQ(kFileCaptureList.noValue, -1);
  // The same number that an unknown text gives, so a missing keyboard type cannot be told from an
  // unknown one.
  EXPECT_EQ(kKeyboardTypeList.noValue, 0);
  EXPECT_EQ(kKeyboardUseList.noValue, -1);
}

// The caller names the word that counts as yes, which lets one rule serve both YES and DISABLED.
// Everything else is false, so "NO", "Y" and an empty text come out alike.
TEST(KestraOptions, YesNoTextsMatchOnlyTheirYesWord) {
  struct Case {
    std::string text;
    std::string_view yes;
    bool expected;
  };
  const std::vector<Case> cases = {{"YES", "YES", true},           {"yes", "YES", true},          {"Y", "YES", false},
                                   {"YES ", "YES", false},         {"NO", "YES", false},          {"", "YES", false},
                                   {"Disabled", "DISABLED", true}, {"Enabled", "DISABLED", false}};
  for (const auto& c : cases) EXPECT_EQ(DecodeYes(Variant(c.text), c.yes), c.expected) << "'" << c.text << "'";
}

// Ties go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. The whole text must be numeric,
// so "12abc" gives 0 and not 12, while blanks around the number are accepted.
TEST(KestraOptions, WholeNumbersRoundNumericTextAndGiveZeroForOtherText) {
  const std::vector<TextCase> cases = {
      {"50020", 50020}, {"ABC", 0}, {"", 0},       {" 12 ", 12}, {"12.5", 12},
      {"13.5", 14},     {"-7", -7}, {"1e3", 1000}, {"12abc", 0}, {"1 2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWholeNumber(Variant(c.text)), c.expected) << "'" << c.text << "'";
  // A value that is already a number passes through unchanged.
  EXPECT_EQ(DecodeWholeNumber(Variant(std::int32_t{5})), 5);
  // Too large for a Long: the runtime's overflow, which the loader reports.
  try {
    // A try block and not a plain throw check, because the error's number matters: the loader puts
    // it into its report.
    DecodeWholeNumber(Variant("99999999999"));
    FAIL() << "no overflow";
  } catch (const values::RuntimeError& e) {
    EXPECT_EQ(e.number(), values::err::Overflow);
  }
}

// Red is in the lowest byte and blue in the highest, so "Red" is 0x0000FF and "BLUE" is 0xFF0000.
// The custom number starts at the eighth character; one that cannot be read gives 0, whereas a
// text that is neither a name nor long enough gives -1.
TEST(KestraOptions, ColoursByNameOrCustomNumber) {
  const std::vector<TextCase> cases = {
      {"WHITE", 0xFFFFFF},
      {"white", 0xFFFFFF},
      {"Red", 0x0000FF},
      {"BLUE", 0xFF0000},
      {"green", 0x00FF00},
      {"Cyan", 0xFFFF00},
      {"yellow", 0x00FFFF},
      {"MAGENTA", 0xFF00FF},
      {"black", 0},
      {"Custom:255", 255},
      {"CUSTOM:16777215", 16777215},
      {"Custom 42", 42},  // any eighth character on
      {"Custom:-5", -5},
      {"Custom:12.5", 12},
      {"Custom:13.5", 14},
      {"Custom:x", 0},            // no leading digits
      {"Custom:99999999999", 0},  // too large for a Long
      {"Custom:1e400", 0},        // beyond any number
      {"custom:", -1},            // seven characters
      {"Teal", -1},
      {"", -1},
      {" WHITE", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeColor(Variant(c.text)), c.expected) << "'" << c.text << "'";
  // Colours for a field without value, in the terms of the names above: black input, blue output
  // and white background.
  EXPECT_EQ(kNoInputColor, 0);
  EXPECT_EQ(kNoOutputColor, 0xFF0000);
  EXPECT_EQ(kNoBackgroundColor, 0xFFFFFF);
}

// The address as the loader packs it: the first group in the top byte.
std::optional<std::int32_t> packedAddress(const std::string& text) {
  // Empty when one of the four groups cannot be read as a number, in which case nothing is packed.
  const auto g = AddressGroupsOf(Variant(text));
  if (!g) return std::nullopt;
  // The groups are passed in reverse because the library puts its first argument in the lowest
  // byte and its last in the highest.
  return LocalApiLibrary().GetKestraIPAddress(g->fourth, g->third, g->second, g->first);
}

TEST(KestraOptions, NodeAddressGroupsPackWithTheFirstGroupInTheTopByte) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> expected;
  };
  // For the group 300, which is 0x12C, only the low byte 0x2C remains.
  const std::vector<Case> cases = {
      {"010.020.030.040", 0x0A141E28u},
      {"192.168.001.002", 0xC0A80102u},  // negative as a Long
      {"255.255.255.255", 0xFFFFFFFFu},
      {"000.000.000.000", 0u},
      {"010-020-030-040", 0x0A141E28u},      // any separator character
      {"300.020.030.040", 0x2C141E28u},      // a group keeps its low 8 bits
      {"010.020.030.040.999", 0x0A141E28u},  // nothing after the fourth group is read
      {"10.20.30.40", std::nullopt},         // groups not three wide: the fourth is empty
      {"010.020.030", std::nullopt},
      {"abc.020.030.040", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = packedAddress(c.text);
    // Both sides must agree on having a value before either is read below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(static_cast<std::uint32_t>(*got), *c.expected) << c.text;
    }
  }
  // The packing by itself, with the arguments in the library's own order: 10 goes to the lowest
  // byte and 3 to the highest.
  EXPECT_EQ(LocalApiLibrary().GetKestraIPAddress(10, 1, 2, 3), 0x0302010A);
}

// 25 is a minimum width, not a limit: a text of 25 or more characters comes back as it is.
TEST(KestraOptions, WorkStationIdIsFilledToTwentyFiveCharacters) {
  EXPECT_EQ(FillWorkStationId("WS1"), "WS1" + std::string(22, ' '));
  EXPECT_EQ(FillWorkStationId(""), std::string(25, ' '));
  EXPECT_EQ(FillWorkStationId(std::string(25, 'x')), std::string(25, 'x'));
  EXPECT_EQ(FillWorkStationId(std::string(30, 'x')), std::string(30, 'x'));
  // Counted in characters, not bytes.
  EXPECT_EQ(values::charCount(FillWorkStationId("Ärger")), 25);
}

}  // namespace
}  // namespace vor::kestra

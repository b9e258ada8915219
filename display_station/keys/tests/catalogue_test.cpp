// The function catalogue and the key labels: the codes' round trip, the
// names the editors must never take for functions, the list's order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "display_station/keys/common/function_catalogue.h"
#include "display_station/keys/common/key_store.h"

namespace vor::keys {
namespace {

TEST(FunctionCatalogue, EveryNamedCodeRoundTripsAndEveryOtherCodeIsNotApplicable) {
  std::set<int> named;
  for (const auto& f : FunctionCatalogue()) {
    SCOPED_TRACE(std::string(f.name));
    EXPECT_EQ(FunctionNameOfCode(f.code), f.name);
    // Going back through the name also exposes a name used twice: the second entry would return
    // the first one's code.
    EXPECT_EQ(FunctionCodeOfName(FunctionNameOfCode(f.code)), f.code);
    named.insert(f.code);
  }
  // The set drops repeats, so a code listed twice would make it smaller than 77.
  EXPECT_EQ(named.size(), 77u);
  // Every 16-bit code outside the table, negative ones read as unsigned.
  for (int code = -32768; code <= 32767; ++code) {
    // The loop counts in int, since a 16-bit counter could not pass 32767 and end the loop.
    if (named.count(code)) continue;
    // ASSERT stops at the first wrong code; EXPECT could print tens of thousands of failures.
    ASSERT_EQ(FunctionNameOfCode(static_cast<std::int16_t>(code)), "N/A") << code;
  }
}

TEST(FunctionCatalogue, NamesMatchWholeAndWithCase) {
  struct Case {
    const char* name;
    int code;
  };
  // The cases include names that begin with another name ("ENG" and "ENG TAG"), added blanks,
  // wrong case, and the two texts the editors use that are not functions.
  const Case cases[] = {
      {"OVERVIEW", 0},      {"Zep BUTTON nn >", 256}, {"PAGE BACK", 71}, {"PAGE FWD", 72},     {"FORWARD", 30},
      {"BACKWARD", 96},     {"ENTER", 103},          {"DISPLAY", 9},    {"ENG", 109},          {"ENG TAG", 110},
      {"HIST PLOT DISP", 128}, {"HIST PLOT DISP E", 133}, {"UP arrow", 94}, {"UNASSIGN", -1}, {"N/A", -1},
      {"", -1},             {"up arrow", -1},        {"ENTER ", -1},    {" ENTER", -1},        {"overview", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FunctionCodeOfName(c.name), c.code) << '"' << c.name << '"';
  // 0 and 256 are the lowest and highest named codes and must have names. 32 and 255 lie in gaps,
  // 257 is just past the bound, and the negative codes read as 65535 and 32768.
  for (int code : {0, 256, 32, 255, 257, 300, -1, -32768})
    EXPECT_EQ(FunctionNameOfCode(static_cast<std::int16_t>(code)) == "N/A", code != 0 && code != 256) << code;
}

TEST(FunctionCatalogue, ChoicesAreTheNamesOnceEachThenUnassign) {
  const auto choices = FunctionChoiceList();
  ASSERT_EQ(choices.size(), 78u);
  EXPECT_EQ(choices.front(), "AGC");
  EXPECT_EQ(choices[17], "ENG TAG");  // before "ENG": the list is only roughly alphabetical
  EXPECT_EQ(choices[18], "ENG");
  EXPECT_EQ(choices[76], "UP arrow");
  EXPECT_EQ(choices.back(), "UNASSIGN");
  // The last choice is left out because "UNASSIGN" has no code and would fail the check below.
  std::set<std::string_view> names(choices.begin(), choices.end() - 1);
  EXPECT_EQ(names.size(), 77u);
  for (auto n : names) EXPECT_NE(FunctionCodeOfName(n), -1) << n;
}

TEST(KeyLabels, FourBanksOfTwelveAndTwoReservedKeys) {
  struct Case {
    int key;
    const char* label;
  };
  // The cases sit on the edges of each bank of twelve, where an error of one would show, with 0
  // and 49 just outside the range.
  const Case cases[] = {{1, "F1"},           {12, "F12"},           {13, "Shift + F1"}, {24, "Shift + F12"},
                        {25, "Ctrl + F1"},   {36, "Ctrl + F12"},    {37, "Alt + F1"},   {40, "Alt + F4"},
                        {42, "Alt + F6"},    {48, "Alt + F12"},     {0, ""},            {49, ""}};
  for (const auto& c : cases) EXPECT_EQ(KeyLabel(c.key), c.label) << c.key;
  int reserved = 0;
  // Each true adds 1. A total of 2, with 40 and 42 confirmed below, rules out any other reserved
  // key.
  for (int k = 1; k <= kFunctionKeyCount; ++k) reserved += IsReservedKey(k);
  EXPECT_EQ(reserved, 2);
  EXPECT_TRUE(IsReservedKey(40) && IsReservedKey(42));
}

}  // namespace
}  // namespace vor::keys

/*
 * Runs the checks on Ferrule names, passwords and volumes, and the conversions of NT file names,
 * on fixed inputs. The field check and the conversions for wildcards and extensions edit their
 * string in place, so each test works on a copy or a local string and compares it afterwards.
 * SafeNameFromFields returns its result instead. Warnings and errors come through a callback that
 * gathers them in a vector, so their wording and order are tested too. No state is shared between
 * the tests.
 */
#include "file_transfer/server/common/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vor::hoxley;

namespace {

// One call to CheckZepField: label is the word used in the messages, converted is the field after
// the call, and lines are the messages in the order they must come.
struct FieldCase {
  const char* label;
  std::string field;
  std::string converted;
  bool passed;
  std::vector<std::string> lines;
};

TEST(CheckZepField, ConvertsBracesAndNamesEveryOffendingCharacter) {
  // An opening brace becomes * and a closing one ?, which gives a warning but still passes. A
  // leading * is refused in a name and allowed in a volume. Positions count from 1, and each
  // offending character gets its own line. The literals are split after \xC4 because a hex escape
  // takes in all hex digits that follow, and the 1 would become part of it.
  const FieldCase cases[] = {
      {"name", "AB{12}", "AB*12?", true, {"Warning: Ferrule name AB{12} was converted to AB*12?!"}},
      {"password", "ab", "ab", false,
       {"Error: Illegal character a at position 1 in Ferrule password ab!",
        "Error: Illegal character b at position 2 in Ferrule password ab!"}},
      {"name", "*ABC", "*ABC", false, {"Error: Ferrule name *ABC can not begin with a *!"}},
      {"volume", "*ABC", "*ABC", true, {}},
      {"volume", std::string("D0\x01") + "\xC4" + "1 ", std::string("D0\x01") + "\xC4" + "1 ", false,
       {std::string("Error: Illegal control character at position 3 in Ferrule volume D0\x01\xC4") + "1 !",
        std::string("Error: Illegal control character at position 4 in Ferrule volume D0\x01\xC4") + "1 !"}},
      {"name", "A|~_ ", "A|~_ ", false,
       {"Error: Illegal character | at position 2 in Ferrule name A|~_ !",
        "Error: Illegal character ~ at position 3 in Ferrule name A|~_ !"}},
      {"password", "PW    ", "PW    ", true, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    std::string field = c.field;
    const bool passed = CheckZepField(c.label, field, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(passed, c.passed) << c.field;
    EXPECT_EQ(field, c.converted) << c.field;
    EXPECT_EQ(lines, c.lines) << c.field;
  }
}

// Text from a client arrives as UTF-8: each character counts once, at its
// place in the 8-bit code page the node uses.
TEST(CheckZepFieldCodePage, CountsCharactersOfTheCodePageNotUtf8Bytes) {
  const FieldCase cases[] = {
      {"name", "P\u00e9SS", "P\u00e9SS", false, {"Error: Illegal control character at position 2 in Ferrule name P\u00e9SS!"}},
      {"password", "\u20ac\u00c4B", "\u20ac\u00c4B", false,
       {"Error: Illegal control character at position 1 in Ferrule password \u20ac\u00c4B!",
        "Error: Illegal control character at position 2 in Ferrule password \u20ac\u00c4B!"}},
      {"volume", "D\u00ff\t1", "D\u00ff\t1", false,
       {"Error: Illegal control character at position 2 in Ferrule volume D\u00ff\t1!",
        "Error: Illegal control character at position 3 in Ferrule volume D\u00ff\t1!"}},
      {"name", "\u00e9a{", "\u00e9a*", false,
       {"Warning: Ferrule name \u00e9a{ was converted to \u00e9a*!",
        "Error: Illegal control character at position 1 in Ferrule name \u00e9a*!",
        "Error: Illegal character a at position 2 in Ferrule name \u00e9a*!"}},
      // A character the code page lacks is one offending character too.
      {"name", "A\u0100", "A\u0100", false, {"Error: Illegal control character at position 2 in Ferrule name A\u0100!"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    std::string field = c.field;
    const bool passed = CheckZepField(c.label, field, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(passed, c.passed) << c.field;
    EXPECT_EQ(field, c.converted) << c.field;
    EXPECT_EQ(lines, c.lines) << c.field;
  }
}

TEST(NTNames, ConvertWildcardsAndStripOnlyKnownExtensions) {
  std::vector<std::string> lines;
  std::string name = "REPORT?.TXT";
  ConvertNTName(name, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(name, "REPORT}.TXT");
  EXPECT_EQ(lines, std::vector<std::string>{"Warning: file name REPORT?.TXT was converted to REPORT}.TXT for NT compatability!"});
  std::string plain = "PLAIN";
  // A name with nothing to convert adds no line, so the count is still 1 from the call before.
  ConvertNTName(plain, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines.size(), 1u);

  // Case does not matter, and only the last extension goes: A.TXT.TXT keeps its first. TXT has no
  // dot and is left whole, while .txt leaves an empty name.
  const std::pair<std::string, std::string> strip[] = {
      {"DATA.bin", "DATA"}, {"DATA.BAK", "DATA.BAK"}, {"X.Lld", "X"}, {"M.MEM", "M"},
      {"A.TXT.TXT", "A.TXT"}, {"TXT", "TXT"}, {".txt", ""},
  };
  for (const auto& [in, out] : strip) {
    std::string n = in;
    StripKnownExtension(n);
    EXPECT_EQ(n, out) << in;
  }
}

// Slashes and backslashes become underscores, so dots before them no longer lead to another
// folder. A name that is only one or two dots would itself mean a folder and gives an empty
// string.
TEST(NTNames, NamesFromFieldsNameOneFileAndNoFolder) {
  EXPECT_EQ(SafeNameFromFields("AB/CD_PW_D00001"), "AB_CD_PW_D00001");
  EXPECT_EQ(SafeNameFromFields("..\\..\\X"), ".._.._X");
  EXPECT_EQ(SafeNameFromFields(".."), "");
  EXPECT_EQ(SafeNameFromFields("."), "");
}

}  // namespace

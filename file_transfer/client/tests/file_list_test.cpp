// The clipboard file lists on their own: the workstation and Zep lists
// written and read back, names of any kind, the Zep list the catalog takes,
// the delete entries and staged names, the catalog copy's name, and mangled
// texts (tables and fuzz loops), each text read from a block of exactly its
// size. No window here, so that the sanitizer tree builds these cases with
// the list codec alone.
#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "testing/support/exact_input.h"
#include "testing/support/mangle.h"

namespace vor::pemblow::test {
namespace {

using ::testing::HasSubstr;
// Each text a reader takes comes from a block of exactly its size, so that
// a read past it is seen.
using testsupport::ExactInput;

// ---- the explorer's lists --------------------------------------------------------------------


TEST(TransfersRules, ListsReadBackAsTheyWereWritten) {
  // Without a cut the text ends in ";" after the last name. With one, CUTSOURCE stands as an
  // unterminated last field, and the reader tells a cut by exactly that difference.
  const auto nt = BuildWorkstationList("/data/in", {"A.TXT", "B.TXT"}, false);
  ASSERT_TRUE(nt.ok());
  EXPECT_EQ(nt.text, "NTFILES;/data/in;A.TXT;B.TXT;");
  EXPECT_EQ(BuildWorkstationList("/data/in", {"A.TXT"}, true).text, "NTFILES;/data/in;A.TXT;CUTSOURCE");

  // Six-character fields get no blanks; the ID keeps its sign blank.
  const auto zep = BuildZepList(12, " D00001", {{"ABCDEF", "SECRET", "130"}, {"F", "", "512"}}, false);
  // The same volume text shows up in two forms. The list's third field keeps " D00001" as passed
  // in, while the entries end in "_D00001" without the blank. Short fields are filled to six, so
  // "F" with an empty password becomes "F     _      _D00001:512".
  ASSERT_TRUE(zep.ok()) << zep.refusal;
  EXPECT_EQ(zep.text, "ZepFILES; 12; D00001;ABCDEF_SECRET_D00001:130;F     _      _D00001:512;");
  // The outer parentheses here and below are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(zep.entries, (std::vector<std::string>{"ABCDEF_SECRET_D00001:130", "F     _      _D00001:512"}));
  // A delete entry is joined by points and not padded, so an empty password leaves two points side
  // by side. Filling the fields to six is left to SplitDeleteEntry.
  EXPECT_EQ(ZepDeleteEntry({"F", "", "512"}), "F..512");

  // What cannot be written is refused with a text, never written shifted.
  const std::pair<BuiltList, const char*> refused[] = {
      {BuildWorkstationList("/data", {"A;B.TXT"}, false), "holds a \";\""},
      {BuildWorkstationList("/da;ta", {"A"}, false), "holds a \";\""},
      {BuildZepList(12, "D00001", {{"SEVENCH", "PW", "130"}}, false), "longer than 6"},
      {BuildZepList(12, "D00001", {{"NAME", "PASSWRD", "130"}}, false), "longer than 6"},
      {BuildZepList(12, "D00001", {{"NA;ME", "PW", "130"}}, false), "holds a \";\""},
  };
  // Each row must give a refusal text and an empty list text together, so that a caller who
  // overlooks ok() has no half-written list to hand on. "SEVENCH" and "PASSWRD" have seven
  // characters, one over the limit.
  for (const auto& [list, why] : refused) {
    EXPECT_FALSE(list.ok()) << list.text;
    EXPECT_THAT(list.refusal, HasSubstr(why));
    EXPECT_TRUE(list.text.empty());
  }

  // Reading: every writer's text, and the texts that are no list.
  auto back = ParseFileList(ExactInput(nt.text).text());
  // The ExactInput temporary ends with the statement above, so the parsed list has to own its
  // strings: they are read here after their input is gone. The ASSERT keeps an empty optional from
  // being dereferenced.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, FileList::Kind::Workstation);
  EXPECT_EQ(back->folder, "/data/in");
  EXPECT_EQ(back->names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_FALSE(back->cut);
  // The cut marker sets the flag and must not be counted as a second file name.
  back = ParseFileList(ExactInput("NTFILES;/data/in;A.TXT;CUTSOURCE").text());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->cut);
  EXPECT_EQ(back->names, std::vector<std::string>{"A.TXT"});
  // The ID comes back twice, as the number 12 and as the text " 12" with its sign blank. The
  // volume keeps its blank too, so the header fields can be repeated exactly as they were
  // received.
  back = ParseFileList(ExactInput(zep.text).text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, FileList::Kind::Zep);
  EXPECT_EQ(back->emulatorId, 12);
  EXPECT_EQ(back->emulatorIdText, " 12");
  EXPECT_EQ(back->volume, " D00001");
  EXPECT_EQ(back->names, zep.entries);
  // The marker must match in case, the folder must be absolute, a workstation name may hold
  // neither "/" nor be "..", the ID must be a number, and a Zep entry must use underscores and a
  // colon. One bad field refuses the whole list, not just that entry.
  for (const char* text : {"", "hello", "NTFILES", "ntfiles;/a;B;", "NTFILES;relative;B;", "NTFILES;/a;../etc/passwd;",
                           "NTFILES;/a;sub/file;", "NTFILES;/a;..;", "ZepFILES;x;D00001;", "ZepFILES; 12;Q00001;",
                           "ZepFILES; 12;D00001;F03.PW.130;"})
    EXPECT_FALSE(ParseFileList(ExactInput(text).text())) << text;
}

TEST(TransfersRules, MangledListsAreAnsweredAndNeverNameAnotherFolder) {
  std::mt19937 random(110);
  // The generator's seed is fixed, so a failing round comes up again on the next run. Even rounds
  // start from the workstation list and odd rounds from the Zep list, 2000 each.
  const std::string seeds[] = {"NTFILES;/data/in;A.TXT;B_PW_V00001;CUTSOURCE",
                               "ZepFILES; 12;D00001;F03   _PW    _D00001:130;F04   _PW    _D00001:512;"};
  const std::string alphabet = "NTFILESZep;_:./\\ 0123456789DVCUT";
  for (int round = 0; round < 4000; ++round) {
    const std::string text = testsupport::mangled(seeds[round % 2], alphabet, random);
    SCOPED_TRACE(text);
    std::optional<FileList> list;
    ASSERT_NO_THROW(list = ParseFileList(ExactInput(text).text()));
    // Refusing a mangled text is a right answer. Only an accepted one has to keep the rules on
    // names below.
    if (!list) continue;
    for (const auto& name : list->names) {
      EXPECT_EQ(name.find('/'), std::string::npos);
      EXPECT_NE(name, "..");
      EXPECT_FALSE(name.empty());
    }
  }
}

// A file may bear any name, the cut marker's and the list markers' too: it
// reads back as a name, and only the field after the final ";" tells a cut.
TEST(CopyListFileNames, AnyFileNameRoundTripsAndOnlyTheLastFieldMarksACut) {
  // The position of CUTSOURCE decides, not its spelling: {"CUTSOURCE"} without a cut is closed by
  // ";" and reads as a name, with a cut the word stands twice and only the second is the marker.
  // An empty list with a cut gives no names and the flag set.
  const std::pair<std::vector<std::string>, bool> lists[] = {
      {{"CUTSOURCE"}, false},
      {{"A.TXT", "CUTSOURCE", "B.TXT"}, false},
      {{"CUTSOURCE"}, true},
      {{"B.TXT", "CUTSOURCE"}, true},
      {{}, true},
      {{"NTFILES", "ZepFILES", "cutsource", " CUTSOURCE", "CUTSOURCE "}, false},
  };
  for (const auto& [names, cut] : lists) {
    const auto built = BuildWorkstationList("/data/in", names, cut);
    ASSERT_TRUE(built.ok()) << built.refusal;
    const auto back = ParseFileList(ExactInput(built.text).text());
    ASSERT_TRUE(back) << built.text;
    EXPECT_EQ(back->names, names) << built.text;
    EXPECT_EQ(back->cut, cut) << built.text;
  }
  // The layout other programs write stays as it was.
  EXPECT_EQ(BuildWorkstationList("/data/in", {"CUTSOURCE"}, false).text, "NTFILES;/data/in;CUTSOURCE;");
  EXPECT_EQ(BuildWorkstationList("/data/in", {"CUTSOURCE"}, true).text, "NTFILES;/data/in;CUTSOURCE;CUTSOURCE");
  // A text without the final ";" still names its last file.
  const auto unterminated = ParseFileList(ExactInput("NTFILES;/data/in;A.TXT;B.TXT").text());
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_FALSE(unterminated->cut);

  // Names made of pieces that look like the list's own words and signs.
  std::mt19937 random(69);
  // No piece holds ";", which the builder refuses, or "/", which the reader does not take in a
  // name, so every list built here has to make the round trip.
  const std::vector<std::string> pieces = {"CUTSOURCE", "NTFILES", "ZepFILES", "CUT", "SOURCE", ".", "..", " ",
                                           "_",         ":",       "\\",       "a",   "Z",      "9", "\xc3\xa9", "\t",
                                           "~",         "%%%%"};
  // Gives 0 to n - 1. n must not be 0, since the remainder would then be undefined.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 3000; ++round) {
    // Zero to five names, so the empty list is drawn too, both with and without a cut.
    std::vector<std::string> names(pick(6));
    for (auto& name : names) {
      // One to three pieces make a name, and no piece is empty, so no name is. Two "." pieces can
      // still make "..", which the reader refuses, hence the new draw; "..." is an ordinary name
      // and stays.
      do {
        name.clear();
        for (std::size_t k = 1 + pick(3); k > 0; --k) name += pieces[pick(pieces.size())];
      } while (name == "." || name == "..");
    }
    const bool cut = pick(2) == 1;
    const auto built = BuildWorkstationList("/data/in", names, cut);
    ASSERT_TRUE(built.ok()) << built.refusal;
    const auto back = ParseFileList(ExactInput(built.text).text());
    ASSERT_TRUE(back) << built.text;
    EXPECT_EQ(back->folder, "/data/in");
    EXPECT_EQ(back->names, names) << built.text;
    EXPECT_EQ(back->cut, cut) << built.text;
  }

  // Any text at all: answered, and never a name outside the list's folder.
  const std::vector<std::string> words = {"NTFILES", "ZepFILES", "CUTSOURCE", ";", ";", "/", "..", ".", "/data",
                                          " 12",     "D00001",   "A.TXT",     "\\", "", "\n", std::string(1, '\0')};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Joins zero to eleven words, so the empty text occurs as well. ";" is in the table twice to
    // make texts with several fields more frequent.
    for (std::size_t k = pick(12); k > 0; --k) text += words[pick(words.size())];
    SCOPED_TRACE(text);
    std::optional<FileList> list;
    ASSERT_NO_THROW(list = ParseFileList(ExactInput(text).text()));
    // Zep lists follow other rules for their entries and have a fuzz loop of their own further
    // down.
    if (!list || list->kind != FileList::Kind::Workstation) continue;
    // An accepted folder is absolute and therefore never empty, which front() relies on: on an
    // empty string it would be undefined.
    EXPECT_EQ(list->folder.front(), '/');
    for (const auto& name : list->names) {
      EXPECT_FALSE(name.empty());
      EXPECT_NE(name, ".");
      EXPECT_NE(name, "..");
      // The length 2 is given because a string built from the bare literal would stop at the null
      // character and search for "/" alone.
      EXPECT_EQ(name.find_first_of(std::string("/\0", 2)), std::string::npos);
    }
  }
}

// ---- the catalog's lists and names ---------------------------------------------------------

TEST(CatalogRules, PaddingToWidthAndToAZepField) {
  // The text is set to the right within the width and then gets two more blanks: "130" in 5
  // becomes two blanks, "130" and two blanks, 7 characters in all. A text longer than the width is
  // not cut, and the two blanks still follow.
  const std::tuple<std::string, int, std::string> widths[] = {
      {"130", 5, "  130  "}, {"ABCDEF", 5, "ABCDEF  "}, {"12345", 5, "12345  "}, {"", 3, "     "}, {"7", 0, "7  "}};
  for (const auto& [text, width, padded] : widths) EXPECT_EQ(PadToWidth(text, width), padded) << text << "/" << width;
  // A Zep field is filled on the right up to six. A longer text comes back whole, so the length
  // has to be checked elsewhere, as BuildZepList does.
  const std::pair<std::string, std::string> fields[] = {
      {"", "      "}, {"AB", "AB    "}, {"ABCDEF", "ABCDEF"}, {"ABCDEFG", "ABCDEFG"}};
  for (const auto& [text, padded] : fields) EXPECT_EQ(PadZepField(text), padded) << text;
}

// Both splitters hand back name and password filled to six characters, the form in which Zep
// entries carry them. A text with fewer than two separators gives no result.
TEST(CatalogRules, DeleteEntriesAndStagedNamesSplitIntoThreeFields) {
  struct Case {
    std::string entry;
    // No value means that the entry must be refused.
    std::optional<std::array<std::string, 3>> fields;
  };
  // Only the first three fields count: "A.B.C.D" gives the type "C" and drops "D". An empty
  // password is allowed and becomes six blanks, and the type is never padded.
  const Case deletes[] = {
      {"TEXT.PW.130", std::array<std::string, 3>{"TEXT  ", "PW    ", "130"}},
      {"A..9", std::array<std::string, 3>{"A     ", "      ", "9"}},
      {"A.B.C.D", std::array<std::string, 3>{"A     ", "B     ", "C"}},
      {"NAME.PW", std::nullopt},
      {"NOPOINT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : deletes) {
    SCOPED_TRACE(c.entry);
    const auto split = SplitDeleteEntry(ExactInput(c.entry).text());
    // Must stop the test on a mismatch, because the comparison below dereferences both optionals.
    ASSERT_EQ(split.has_value(), c.fields.has_value());
    if (split) {
      EXPECT_EQ((std::array<std::string, 3>{split->name, split->password, split->type}), *c.fields);
    }
  }
  // What follows the second underscore only has to be there and is not returned, so "A_B" is
  // refused. Names over six characters, such as "LONGNAME", pass through neither cut nor padded.
  const std::pair<std::string, std::optional<std::string>> staged[] = {
      {"A_PW_1.TXT", "A     .PW    "}, {"F03_PW_D00001", "F03   .PW    "}, {"LONGNAME_PASSWD_X", "LONGNAME.PASSWD"},
      {"PLAIN.TXT", std::nullopt},    {"A_B", std::nullopt},                 {"", std::nullopt}};
  for (const auto& [name, expected] : staged) {
    const auto entry = SplitUnderscoreName(ExactInput(name).text());
    // Name and password are joined by a point so that one comparison covers both fields and the
    // refusal.
    EXPECT_EQ(entry ? std::optional<std::string>(entry->name + "." + entry->password) : std::nullopt, expected) << name;
  }
}

TEST(CatalogRules, OnlyTheExplorersZepListIsTakenFromTheClipboard) {
  const std::string one = "F03   _PW    _D00001:130";
  const std::string two = "F04   _PW    _D00001:512";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> entries;  // empty with !accepted
    bool accepted;
  };
  // A Zep list takes only entries closed by ";". An unfinished last one is dropped, and the cut
  // marker falls away by the same rule, whereas a workstation list keeps its unterminated last
  // name. A list without entries is still accepted, and blanks around the volume do no harm.
  const Case cases[] = {
      {"two entries", "ZepFILES; 12;D00001;" + one + ";" + two + ";", {one, two}, true},
      {"no last separator", "ZepFILES; 12;D00001;" + one + ";" + two, {one}, true},
      {"a cut list", "ZepFILES; 12;D00001;" + one + ";CUTSOURCE", {one}, true},
      {"volume as shown, blanks kept", "ZepFILES; 12; D00001 ;" + one + ";", {one}, true},
      {"no entries", "ZepFILES; 12;D00001;", {}, true},
      {"workstation list", "NTFILES;/tmp;A.TXT;B.TXT;", {}, false},
      {"foreign text", "hello world", {}, false},
      {"marker in other letters", "zepfiles; 12;D00001;" + one + ";", {}, false},
      {"bad volume", "ZepFILES; 12;X00001;" + one + ";", {}, false},
      {"short volume", "ZepFILES; 12;D1;" + one + ";", {}, false},
      {"id not a number", "ZepFILES;twelve;D00001;" + one + ";", {}, false},
      {"entry out of layout", "ZepFILES; 12;D00001;F03.PW.130;", {}, false},
      {"entry leaving the folder", "ZepFILES; 12;D00001;../../_etc   _D00001:130;", {}, false},
      {"entry with a separator", "ZepFILES; 12;D00001;a/b   _PW    _D00001:130;", {}, false},
      {"type not a number", "ZepFILES; 12;D00001;F03   _PW    _D00001:1x0;", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = ParseFileList(ExactInput(c.text).text());
    // ParseFileList also accepts workstation lists, so those are cleared here. One has_value()
    // check then covers both a refused text and a list of the wrong kind.
    if (list && list->kind != FileList::Kind::Zep) list.reset();
    ASSERT_EQ(list.has_value(), c.accepted);
    if (!list) continue;
    EXPECT_EQ(list->emulatorId, 12);
    EXPECT_EQ(list->names, c.entries);
  }
}

// The copy's name is node, volume and a fixed ending joined by underscores. An empty node is
// allowed, but separators of either kind, ".." and a line break are refused. "D0001/" has the
// right length for a volume, yet its last character is no digit.
TEST(CatalogRules, CatalogCopyNamesStayInTheirFolder) {
  const std::tuple<std::string, std::string, std::optional<std::string>> cases[] = {
      {"DEMO-NEM", "D00001", "DEMO-NEM_D00001_KestraCatalog.mdb"},
      {"7", "V00002", "7_V00002_KestraCatalog.mdb"},
      {"", "D00001", "_D00001_KestraCatalog.mdb"},
      {"../x", "D00001", std::nullopt},
      {"..", "D00001", std::nullopt},
      {"a/b", "D00001", std::nullopt},
      {"a\\b", "D00001", std::nullopt},
      {std::string("a\nb"), "D00001", std::nullopt},
      {"7", "VOL1", std::nullopt},
      {"7", "", std::nullopt},
      {"7", "D0001/", std::nullopt},
  };
  for (const auto& [node, volume, name] : cases)
    EXPECT_EQ(CatalogCopyName(ExactInput(node).text(), ExactInput(volume).text()), name) << node << " " << volume;
}

// Mangled clipboard texts and entries never throw, and whatever is taken
// from them cannot name a path.
TEST(CatalogRules, MangledListsAreAnsweredNotThrown) {
  std::mt19937 random(38);
  const std::string seed = "ZepFILES; 12;D00001;F03   _PW    _D00001:130;F04   _PW    _D00001:512;";
  const std::string alphabet = "ZepFILES;_:./\\ 0123456789DVx";
  for (int round = 0; round < 4000; ++round) {
    const std::string text = testsupport::mangled(seed, alphabet, random);
    SCOPED_TRACE(text);
    std::optional<FileList> list;
    // EXPECT and not ASSERT: after a throw the list is still empty, and the two splitters below
    // get the same text all the same.
    EXPECT_NO_THROW(list = ParseFileList(ExactInput(text).text()));
    EXPECT_NO_THROW(SplitDeleteEntry(ExactInput(text).text()));
    EXPECT_NO_THROW(SplitUnderscoreName(ExactInput(text).text()));
    if (!list || list->kind != FileList::Kind::Zep) continue;
    for (const auto& entry : list->names) {
      // Stricter than for workstation names, where a backslash is an ordinary character: no
      // accepted Zep entry may hold one.
      EXPECT_EQ(entry.find_first_of("/\\;"), std::string::npos);
      // Ties the two readers together: whatever ParseFileList accepts as an entry,
      // SplitUnderscoreName must be able to split into name and password.
      EXPECT_TRUE(SplitUnderscoreName(ExactInput(entry).text()).has_value());
    }
  }
}

}  // namespace
}  // namespace vor::pemblow::test

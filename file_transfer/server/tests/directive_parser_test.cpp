// The directive parser: its table of lines and error positions, and a fuzz
// loop over mutated lines, each line read from a block of exactly its size.
// Apart from the runs (directive_test.cpp), so that the sanitizer tree
// builds these with the parser alone.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "file_transfer/server/common/directive_file.h"
#include "platform/paths/paths.h"
#include "testing/support/exact_input.h"

using namespace vor::hoxley;
// Each line the parser takes comes from a block of exactly its size, so that
// a read past it is seen.
using vor::testsupport::ExactInput;

namespace {

namespace fs = std::filesystem;

// The folder comes from VOR_TEST_SCRATCH when that is set, else from the system's temporary
// folder. It is not emptied here, so what an earlier run left stays in it.
fs::path scratch() {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return base ? fs::path(base) : fs::temp_directory_path();
}

// create_directories accepts a folder that is already there, so a repeated run gets the same path
// back.
fs::path folderNamed(const char* name) {
  const fs::path p = scratch() / name;
  fs::create_directories(p);
  return p;
}

// The default folder carries a closing slash. The expected paths below are built on that form, as
// in base + "sub/".
DirectiveDefaults defaultsIn(const fs::path& folder) { return {"", folder.string() + "/"}; }

// What one call to the parser gave back, held together so that a test can check the code, the
// position, the entry and the flags after the call.
struct Parsed {
  int code;
  std::size_t position;
  DirectiveEntry entry;
  DirectiveFlags defaults;
};

// Lines reach the parser in upper case, as the runner hands them over.
std::string upper(std::string s) {
  // toupper is defined only for values of unsigned char and EOF, so a char that may be negative is
  // cast first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each call starts from fresh flags, so a [FLAGS] line has no effect on the next call. The
// caller's defaults are passed by reference and do carry over, which lets a [DIR] line change
// them.
Parsed parse(const std::string& line, DirectiveDefaults& defaults) {
  Parsed p{};
  // The ExactInput block lives until the end of this full expression, long enough for the call but
  // no longer.
  p.code = ParseDirectiveLine(ExactInput(upper(line)).text(), defaults, p.defaults, p.entry, p.position);
  return p;
}
// ---- the parser ----------------------------------------------------------------

TEST(DirectiveParser, EntriesTakeTheirFieldsNamesAndFlags) {
  const fs::path in = folderNamed("dirparse");
  fs::create_directories(in / "sub");
  const std::string base = in.string() + "/";
  // The expected fields of one accepted line; flags is the text of all five flags in their fixed
  // order, O, S, R, L, D.
  struct Case {
    std::string line;
    EntryKind kind;
    std::string name, password, volume, ntPath, ntFile;
    std::string flags;
  };
  // Names and passwords fill six places: ABC is padded with blanks, LONGNAME is cut to LONGNA.
  // With no NT name the file is named after the fields as typed, ABC_PW_D00001, but when only a
  // folder is given the padded fields are joined. A memory entry without a file leaves ntFile
  // empty. Flags not named in the line keep their defaults. The lines are upper-cased whole, base
  // included, yet ntPath must come back in the folder's own case.
  const Case cases[] = {
      {"[RECEIVE] = ABC.PW.D00001", EntryKind::Receive, "ABC   ", "PW    ", "D00001", base, "ABC_PW_D00001",
       "O+,S-,R-,L-,D-,"},
      {"[RECEIVE]=ABC.PW.D00001;ABC.TXT;O-,D+,R+", EntryKind::Receive, "ABC   ", "PW    ", "D00001", base, "ABC.TXT",
       "O-,S-,R+,L-,D+,"},
      {"[RECEIVE] = LONGNAME . PW . D00001 ; SUB/X.TXT", EntryKind::Receive, "LONGNA", "PW    ", "D00001",
       base + "sub/", "X.TXT", "O+,S-,R-,L-,D-,"},
      {"[RECEIVE] = ABC.PW.D00001;" + base + "SUB/", EntryKind::Receive, "ABC   ", "PW    ", "D00001", base + "sub/",
       "ABC   _PW    _D00001", "O+,S-,R-,L-,D-,"},
      {"[SEND] = NEW.PW.D00001;OUT.TXT;S+,L+", EntryKind::Send, "NEW   ", "PW    ", "D00001", base, "OUT.TXT",
       "O+,S+,R-,L+,D-,"},
      {"[MEMORY] = 1000;B3;200;IMG.MEM", EntryKind::Memory, "", "", "", base, "IMG.MEM", "O+,S-,R-,L-,D-,"},
      {"[MEM] = 0;C;7", EntryKind::Memory, "", "", "", base, "", "O+,S-,R-,L-,D-,"},
      {"[END]", EntryKind::End, "", "", "", "", "", "O+,S-,R-,L-,D-,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DirectiveDefaults d = defaultsIn(in);
    const Parsed p = parse(c.line, d);
    ASSERT_EQ(p.code, 0) << "at " << p.position;
    EXPECT_EQ(p.entry.kind, c.kind);
    EXPECT_EQ(p.entry.name, c.name);
    EXPECT_EQ(p.entry.password, c.password);
    EXPECT_EQ(p.entry.volume, c.volume);
    EXPECT_EQ(p.entry.ntPath, c.ntPath);
    EXPECT_EQ(p.entry.ntFile, c.ntFile);
    EXPECT_EQ(p.entry.flags.text(), c.flags);
    // An entry's own flags never change the defaults.
    EXPECT_EQ(p.defaults.text(), "O+,S-,R-,L-,D-,");
  }

  DirectiveDefaults d = defaultsIn(in);
  // Start and length are read as octal: 1000 is 8 * 8 * 8 = 512 and 200 is 2 * 64 = 128. The
  // format is decimal. The empty fourth field leaves out the file name yet keeps its place, so 32
  // is still taken as the format.
  Parsed m = parse("[MEMORY] = 1000;B3;200;;32;D+", d);
  ASSERT_EQ(m.code, 0);
  EXPECT_EQ(m.entry.start, 512);
  EXPECT_EQ(m.entry.device, 3);
  EXPECT_EQ(m.entry.length, 128);
  EXPECT_EQ(m.entry.format, 32);
  EXPECT_TRUE(m.entry.flags.appendDate);
  // An empty format field gives 24, and the flags after it are still read.
  m = parse("[MEMORY] = 1000;B3;200;IMG.MEM;;D+", d);
  ASSERT_EQ(m.code, 0);
  EXPECT_EQ(m.entry.format, 24);
  EXPECT_TRUE(m.entry.flags.appendDate);
}

// One set of defaults and flags runs through all these calls, so each step starts from what the
// one before left. The order of the lines matters.
TEST(DirectiveParser, FlagsAndDirChangeTheDefaults) {
  const fs::path in = folderNamed("dirdefaults");
  fs::create_directories(in / "Deeper");
  DirectiveDefaults d = defaultsIn(in);
  DirectiveFlags flags;
  DirectiveEntry entry;
  std::size_t at = 0;
  // Only the named flags change: O and D flip, while S, R and L stay off. The blank after the
  // comma is skipped.
  ASSERT_EQ(ParseDirectiveLine(ExactInput("[FLAGS] = O-, D+").text(), d, flags, entry, at), 0);
  EXPECT_EQ(flags.text(), "O-,S-,R-,L-,D+,");
  // The folder is found whatever the case the upper-cased line gives it.
  ASSERT_EQ(ParseDirectiveLine(ExactInput("[DIR] = DEEPER").text(), d, flags, entry, at), 0);
  EXPECT_EQ(d.folder, (in / "Deeper").string() + "/");
  // A relative folder is taken from the current default folder, not from the process's own: from
  // Deeper, two dots lead back to its parent.
  ASSERT_EQ(ParseDirectiveLine(ExactInput("[DIR] = ..").text(), d, flags, entry, at), 0);
  EXPECT_EQ(d.folder, in.string() + "/");
  // A folder that does not exist leaves the defaults as they were.
  EXPECT_EQ(ParseDirectiveLine(ExactInput("[DIR] = NOWHERE").text(), d, flags, entry, at), 10);
  EXPECT_EQ(d.folder, in.string() + "/");
  const fs::path before = fs::current_path();
  // The absolute path is upper-cased throughout, so each of its parts has to be matched without
  // regard to case.
  EXPECT_EQ(ParseDirectiveLine(ExactInput(upper("[DIR] = " + in.string() + "/DEEPER")).text(), d, flags, entry, at),
            0);
  EXPECT_EQ(d.folder, (in / "Deeper").string() + "/");
  EXPECT_EQ(fs::current_path(), before);  // the process's own folder stays
}

TEST(DirectiveParser, ErrorsCarryTheirCodeAndPosition) {
  const fs::path in = folderNamed("direrrors");
  struct Case {
    std::string line;
    int code;
    std::size_t position;
  };
  // Positions count from 0. A bad word is reported just past its end: in [RECEIVE] = 9AB.PW.D00001
  // the word fills 12 to 14, so the position is 15. A mark found where a word should stand is
  // reported at the mark itself, as the dot at 12 in [RECEIVE] = .PW.D00001. A line that stops too
  // early is reported at its length, 9 for a bare [RECEIVE]. The 8 in 1008 is no octal digit,
  // hence code 15.
  const Case cases[] = {
      {"ABC.PW.D00001", 2, 3},  // no keyword: at the first token, just after the word
      {"[COPY] = A.B.C", 2, 5},
      {"[RECEIVE] A.B.C", 3, 11},
      {"[RECEIVE]", 1, 9},
      {"[RECEIVE] = .PW.D00001", 5, 12},
      {"[RECEIVE] = 9AB.PW.D00001", 8, 15},
      {"[RECEIVE] = ABC;PW", 4, 15},
      {"[RECEIVE] = ABC..D00001", 6, 16},
      {"[RECEIVE] = ABC.PW.", 7, 19},
      {"[RECEIVE] = ABC.PW.1VOL", 8, 23},
      {"[RECEIVE] = ABC.PW", 1, 18},
      {"[RECEIVE] = ABC.PW.D00001;X.TXT=", 9, 31},
      {"[RECEIVE] = ABC.PW.D00001;X.TXT;Q+", 11, 33},
      {"[RECEIVE] = ABC.PW.D00001;X.TXT;O", 11, 33},
      {"[SEND] = ABC.PW.D00001", 12, 22},
      {"[SEND] = ABC.PW.D00001;", 12, 23},
      {"[MEMORY] = 1008;B3;200", 15, 15},
      {"[MEMORY] = 1000;X3;200", 16, 18},
      {"[MEMORY] = 1000;B123;200", 16, 20},
      {"[MEMORY] = 1000;B3;9", 17, 20},
      {"[MEMORY] = 1000;B3;200;IMG.MEM;16", 18, 33},
      {"[MEMORY] = 1000;B3", 1, 18},
      {"[DIR] =", 10, 7},
      {"[DIR] = A;B", 10, 9},
      {"[FLAGS] = X+", 11, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DirectiveDefaults d = defaultsIn(in);
    const Parsed p = parse(c.line, d);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.position, c.position);
  }
  // Too many tokens, and too long a line.
  std::string many = "[RECEIVE] = A";
  // This makes 31 names joined by dots, while the line stays far shorter than the one tested next.
  for (int i = 0; i < 30; ++i) many += ".B";
  DirectiveDefaults d = defaultsIn(in);
  EXPECT_EQ(parse(many, d).code, 14);
  // The filler alone is kMaxDirectiveLine long, so with the text before it the line is over the
  // limit. Both limits answer with code 14.
  EXPECT_EQ(parse("[RECEIVE] = ABC.PW.D00001;" + std::string(kMaxDirectiveLine, 'A'), d).code, 14);
}

TEST(DirectiveParser, TheCaretStandsUnderThePositionInTheLoggedLine) {
  // The arguments are the code, the position and the line number. The caret is set in by the
  // logged prefix as well as the position: "1. " takes 3 columns and the position adds 3, which
  // gives six blanks.
  const auto lines = ReportDirectiveError(2, 3, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "      ^ The following error occured at or around this position of the directive line.");
  EXPECT_EQ(lines[1], "A valid directive, enclosed in '[]', was not found.");
  // Two-digit line numbers widen the prefix.
  EXPECT_EQ(ReportDirectiveError(16, 0, 12)[0].find('^'), 4u);
  // Code 16, given above for a bad memory device, is worded as the unknown error; the reject run
  // in directive_test.cpp expects the same text.
  EXPECT_EQ(ReportDirectiveError(16, 0, 12)[1], "Unknown error returned from the parser.");
  EXPECT_EQ(ReportDirectiveError(12, 0, 1)[1], "The [Send] directive requires an NT file name.");
  EXPECT_EQ(ReportDirectiveError(18, 0, 1)[1], "Memory format must be 24 or 32.");
}

TEST(DirectiveParser, MutatedLinesNeverEscapeOrCrash) {
  const fs::path in = folderNamed("dirfuzz");
  const std::string seeds[] = {
      "[RECEIVE] = ABC.PW.D00001;ABC.TXT;O+,D-", "[SEND] = NEW.PW.D00001;OUT.TXT", "[MEMORY] = 1000;B3;200;IMG.MEM;32;D+",
      "[DIR] = ..", "[FLAGS] = O-, S+", "[END]"};
  // The fixed seed gives the same sequence of lines in each run, so a failure can be repeated.
  std::mt19937 rng(36);
  const std::string alphabet = "[]=;,.:+-/\\ AB09*?{}\"<>\x01\xff";
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[rng() % std::size(seeds)];
    // One to four edits are made to each line, and each picks a character to replace, insert or
    // erase.
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      // An empty line gets place 0, since a remainder by its size would divide by zero.
      const std::size_t at = line.empty() ? 0 : rng() % line.size();
      switch (rng() % 3) {
        case 0: if (!line.empty()) line[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: line.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        // Up to three characters go; erase stops at the end of the line by itself.
        default: if (!line.empty()) line.erase(at, 1 + rng() % 3); break;
      }
    }
    // The defaults are made anew each round, because a mutated [DIR] line may have moved the
    // folder.
    DirectiveDefaults d = defaultsIn(in);
    DirectiveFlags flags;
    DirectiveEntry entry;
    std::size_t position = 0;
    const int code = ParseDirectiveLine(ExactInput(line).text(), d, flags, entry, position);
    // The position may equal the size, which stands for the end of the line, but may not pass it.
    ASSERT_LE(position, line.size()) << line;
    // Each code that comes back, 0 included, needs a text.
    ASSERT_FALSE(DirectiveErrorText(code).empty());
    if (code == 0 && !entry.ntFile.empty()) {
      // Whatever the entry names stays inside its folder.
      const auto confined = vor::paths::confine(entry.ntPath, entry.ntFile);
      // An empty result from confine ends the check for this line. Only a path that it returns
      // must begin with the entry's folder.
      if (confined) {
        ASSERT_EQ(confined->string().rfind(fs::path(entry.ntPath).string(), 0), 0u) << line;
      }
    }
  }
}

}  // namespace

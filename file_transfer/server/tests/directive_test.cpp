// Directive files: the parser's table of lines and error positions, a fuzz
// loop over mutated lines, and whole runs on the bench (core_harness.h)
// against a simulated node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>

#include "file_transfer/server/common/directive_file.h"
#include "file_transfer/server/common/memory_image.h"
#include "file_transfer/server/tests/core_harness.h"
#include "platform/paths/paths.h"

using namespace vor::hoxley;
using namespace vor::hoxley::testing;
using vor::nemsim::MemoryDevice;
using vor::nemsim::TransferFault;
using vor::nemsim::ZepFile;
using vor::nemsim::ZepVolume;

namespace {

constexpr const char* kVolume = "D00001";

fs::path folderNamed(const char* name) {
  const fs::path p = scratch() / name;
  fs::create_directories(p);
  return p;
}

DirectiveDefaults defaultsIn(const fs::path& folder) { return {"", folder.string() + "/"}; }

struct Parsed {
  int code;
  std::size_t position;
  DirectiveEntry entry;
  DirectiveFlags defaults;
};

// Lines reach the parser in upper case, as the runner hands them over.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Parsed parse(const std::string& line, DirectiveDefaults& defaults) {
  Parsed p{};
  p.code = ParseDirectiveLine(upper(line), defaults, p.defaults, p.entry, p.position);
  return p;
}

// ---- the parser ----------------------------------------------------------------

TEST(DirectiveParser, EntriesTakeTheirFieldsNamesAndFlags) {
  const fs::path in = folderNamed("dirparse");
  fs::create_directories(in / "sub");
  const std::string base = in.string() + "/";
  struct Case {
    std::string line;
    EntryKind kind;
    std::string name, password, volume, ntPath, ntFile;
    std::string flags;
  };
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
  Parsed m = parse("[MEMORY] = 1000;B3;200;;32;D+", d);
  ASSERT_EQ(m.code, 0);
  EXPECT_EQ(m.entry.start, 512);
  EXPECT_EQ(m.entry.device, 3);
  EXPECT_EQ(m.entry.length, 128);
  EXPECT_EQ(m.entry.format, 32);
  EXPECT_TRUE(m.entry.flags.appendDate);
  m = parse("[MEMORY] = 1000;B3;200;IMG.MEM;;D+", d);
  ASSERT_EQ(m.code, 0);
  EXPECT_EQ(m.entry.format, 24);
  EXPECT_TRUE(m.entry.flags.appendDate);
}

TEST(DirectiveParser, FlagsAndDirChangeTheDefaults) {
  const fs::path in = folderNamed("dirdefaults");
  fs::create_directories(in / "Deeper");
  DirectiveDefaults d = defaultsIn(in);
  DirectiveFlags flags;
  DirectiveEntry entry;
  std::size_t at = 0;
  ASSERT_EQ(ParseDirectiveLine("[FLAGS] = O-, D+", d, flags, entry, at), 0);
  EXPECT_EQ(flags.text(), "O-,S-,R-,L-,D+,");
  // The folder is found whatever the case the upper-cased line gives it.
  ASSERT_EQ(ParseDirectiveLine("[DIR] = DEEPER", d, flags, entry, at), 0);
  EXPECT_EQ(d.folder, (in / "Deeper").string() + "/");
  ASSERT_EQ(ParseDirectiveLine("[DIR] = ..", d, flags, entry, at), 0);
  EXPECT_EQ(d.folder, in.string() + "/");
  // A folder that does not exist leaves the defaults as they were.
  EXPECT_EQ(ParseDirectiveLine("[DIR] = NOWHERE", d, flags, entry, at), 10);
  EXPECT_EQ(d.folder, in.string() + "/");
  const fs::path before = fs::current_path();
  EXPECT_EQ(ParseDirectiveLine(upper("[DIR] = " + in.string() + "/DEEPER"), d, flags, entry, at), 0);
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
  for (int i = 0; i < 30; ++i) many += ".B";
  DirectiveDefaults d = defaultsIn(in);
  EXPECT_EQ(parse(many, d).code, 14);
  EXPECT_EQ(parse("[RECEIVE] = ABC.PW.D00001;" + std::string(kMaxDirectiveLine, 'A'), d).code, 14);
}

TEST(DirectiveParser, TheCaretStandsUnderThePositionInTheLoggedLine) {
  const auto lines = ReportDirectiveError(2, 3, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "      ^ The following error occured at or around this position of the directive line.");
  EXPECT_EQ(lines[1], "A valid directive, enclosed in '[]', was not found.");
  // Two-digit line numbers widen the prefix.
  EXPECT_EQ(ReportDirectiveError(16, 0, 12)[0].find('^'), 4u);
  EXPECT_EQ(ReportDirectiveError(16, 0, 12)[1], "Unknown error returned from the parser.");
  EXPECT_EQ(ReportDirectiveError(12, 0, 1)[1], "The [Send] directive requires an NT file name.");
  EXPECT_EQ(ReportDirectiveError(18, 0, 1)[1], "Memory format must be 24 or 32.");
}

TEST(DirectiveParser, MutatedLinesNeverEscapeOrCrash) {
  const fs::path in = folderNamed("dirfuzz");
  const std::string seeds[] = {
      "[RECEIVE] = ABC.PW.D00001;ABC.TXT;O+,D-", "[SEND] = NEW.PW.D00001;OUT.TXT", "[MEMORY] = 1000;B3;200;IMG.MEM;32;D+",
      "[DIR] = ..", "[FLAGS] = O-, S+", "[END]"};
  std::mt19937 rng(36);
  const std::string alphabet = "[]=;,.:+-/\\ AB09*?{}\"<>\x01\xff";
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[rng() % std::size(seeds)];
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      const std::size_t at = line.empty() ? 0 : rng() % line.size();
      switch (rng() % 3) {
        case 0: if (!line.empty()) line[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: line.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: if (!line.empty()) line.erase(at, 1 + rng() % 3); break;
      }
    }
    DirectiveDefaults d = defaultsIn(in);
    DirectiveFlags flags;
    DirectiveEntry entry;
    std::size_t position = 0;
    const int code = ParseDirectiveLine(line, d, flags, entry, position);
    ASSERT_LE(position, line.size()) << line;
    ASSERT_FALSE(DirectiveErrorText(code).empty());
    if (code == 0 && !entry.ntFile.empty()) {
      // Whatever the entry names stays inside its folder.
      const auto confined = vor::paths::confine(entry.ntPath, entry.ntFile);
      if (confined) {
        ASSERT_EQ(confined->string().rfind(fs::path(entry.ntPath).string(), 0), 0u) << line;
      }
    }
  }
}

// ---- runs ----------------------------------------------------------------------------

ZepFile textFile(std::string name, std::vector<std::string> records, std::vector<TransferFault> faults = {}) {
  ZepFile f{std::move(name), "PW", 130, "20040827", {}, 0, 0, std::move(faults)};
  for (auto& r : records) {
    r.resize((r.size() + 2) / 3 * 3, '\0');
    f.records.push_back(bytesOf(r));
  }
  return f;
}

fs::path writeDirective(const char* name, const std::string& text) {
  const fs::path p = scratch() / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  return p;
}

void runDirective(Harness& h, const fs::path& file, bool manual = true) {
  h.request([&](ServerRequest& r) {
    r.TransferType = kDirective;
    r.DirectivePath = file.string();
    r.DirectivePathGiven = true;
    r.ManualDirective = manual;
  });
}

bool loggedStartingWith(const Harness& h, const std::string& prefix) {
  return std::any_of(h.lines.begin(), h.lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(DirectiveRun, ReceivesAndReadsMemoryIntoTheDefaultFolder) {
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"LINE1", ""})}}}, {MemoryDevice{3, 2048, {}, {}}});
  h.init();
  const fs::path out = folderNamed("dirrun");
  fs::remove(out / "ABC.TXT");
  fs::remove(out / "IMG.MEM");
  const fs::path file = writeDirective("run.dir", "* a scheduled batch\r\n\r\n[DIR] = " + out.string() +
                                                      "\r\n[receive] = abc.pw.d00001;abc.txt\r\n"
                                                      "[MEMORY] = 1000;B3;200;IMG.MEM\r\n[END]\r\n[RECEIVE] = NOT.RUN.D00001\n");
  runDirective(h, file);
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_EQ(fileBytes(out / "ABC.TXT"), bytesOf("LINE1\r\n\r\n"));
  const Bytes image = fileBytes(out / "IMG.MEM");
  ASSERT_FALSE(image.empty());
  EXPECT_TRUE(h.logged("Current flags are: O+,S-,R-,L-,D-,"));
  EXPECT_TRUE(h.logged("1. [DIR] = " + out.string()));
  EXPECT_TRUE(h.logged("Current default directory is now: " + out.string() + "/"));
  EXPECT_TRUE(h.logged("2. [receive] = abc.pw.d00001;abc.txt"));
  EXPECT_TRUE(h.logged("4. [END]"));
  EXPECT_FALSE(h.logged("5. [RECEIVE] = NOT.RUN.D00001"));
  EXPECT_TRUE(loggedStartingWith(h, "Directive file processing started at "));
  EXPECT_TRUE(loggedStartingWith(h, "Directive file processing finished at "));
  // 128 words behind the image's header line.
  EXPECT_EQ(h.sentPackets('M', '0').size(), 1u);

  // Both files exist now: without O each entry is skipped with the warning,
  // and only the receive names the directive line it skips.
  Harness again({ZepVolume{kVolume, {textFile("ABC", {"LINE1", ""})}}}, {MemoryDevice{3, 2048, {}, {}}});
  again.init();
  runDirective(again, writeDirective("again.dir", "[DIR] = " + out.string() +
                                                      "\n[FLAGS] = O-\n[RECEIVE] = ABC.PW.D00001;ABC.TXT\n"
                                                      "[MEMORY] = 1000;B3;200;IMG.MEM\n[END]\n"));
  ASSERT_TRUE(again.tickUntil([&] { return again.ended(); }));
  EXPECT_EQ(std::count(again.lines.begin(), again.lines.end(),
                       "WARNING - file exists and overwrite flag not set. Skipping."),
            2);
  EXPECT_EQ(std::count_if(again.lines.begin(), again.lines.end(),
                          [](const std::string& l) { return l.rfind("No overwrite permission for: ", 0) == 0; }),
            1);
  EXPECT_TRUE(again.logged("No overwrite permission for: [RECEIVE] = ABC.PW.D00001;ABC.TXT"));
}

TEST(DirectiveRun, RejectedLinesAreReportedAndTheRunGoesOn) {
  Harness h({ZepVolume{kVolume, {textFile("ABC", {"X"})}}});
  h.init();
  const fs::path out = folderNamed("dirreject");
  const fs::path file = writeDirective(
      "reject.dir", "[DIR] = " + out.string() + "\nABC.PW.D00001\n[SEND] = ABC.PW.D00001\n[MEMORY] = 1000;X3;200\n"
                    "[FLAGS] = O-, D+\n[RECEIVE] = ABC.PW.D00001;R.TXT\n");
  runDirective(h, file);
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_TRUE(h.logged("2. ABC.PW.D00001"));
  EXPECT_TRUE(h.logged("      ^ The following error occured at or around this position of the directive line."));
  EXPECT_TRUE(h.logged("The [Send] directive requires an NT file name."));
  EXPECT_TRUE(h.logged("Unknown error returned from the parser."));
  EXPECT_TRUE(h.logged("Current default flags are now: O-,S-,R-,L-,D+,"));
  // The last line ran with the new defaults: its name carries the date.
  EXPECT_TRUE(fs::exists(out / "R_20040827.TXT"));
  EXPECT_TRUE(h.logged("Warning - no [END] found in directive file"));
  EXPECT_TRUE(loggedStartingWith(h, "Directive file processing finished at "));
  EXPECT_EQ(h.noticeNumbers().back(), WM_FT_REQUEST_ENDED);
}

TEST(DirectiveRun, ABusyEntryIsRepeatedOnceThenTheRunGoesOn) {
  const TransferFault busy{TransferFault::Kind::Status, 1, 0xF05, 0};
  Harness h({ZepVolume{kVolume, {textFile("BUSY", {"X"}, {busy}), textFile("OK", {"Y"})}}});
  h.init();
  const fs::path out = folderNamed("dirbusy");
  fs::remove(out / "OK.TXT");
  const fs::path file = writeDirective("busy.dir", "[DIR] = " + out.string() +
                                                       "\n[RECEIVE] = BUSY.PW.D00001\n[RECEIVE] = OK.PW.D00001;OK.TXT\n[END]\n");
  runDirective(h, file);
  ASSERT_TRUE(h.tickUntil([&] { return h.ended(); }));
  EXPECT_EQ(std::count(h.lines.begin(), h.lines.end(), "2. [RECEIVE] = BUSY.PW.D00001"), 2);
  EXPECT_EQ(h.sentPackets('R', '0').size(), 3u);
  EXPECT_EQ(fileBytes(out / "OK.TXT"), bytesOf("Y\r\n"));
}

TEST(DirectiveRun, FilesWithoutDirectivesAndFilesThatCannotBeReadStillEndTheRun) {
  for (bool scheduled : {false, true}) {
    SCOPED_TRACE(scheduled);
    struct Case {
      const char* what;
      fs::path file;
      std::string line;
    };
    const fs::path folder = folderNamed("dirnotafile");
    const Case cases[] = {
        {"comments only", writeDirective("comments.dir", "* nothing\n\n*\n"), "No Directives found! File Transfer halted."},
        {"missing", scratch() / "missing.dir", "Directive Control File exception: 2 No such file or directory"},
        {"a folder", folder, "Directive Control File exception: 5 The directive file is not a regular file."},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Harness h;
      h.init();
      runDirective(h, c.file, !scheduled);
      h.tick(3);
      EXPECT_TRUE(h.logged(c.line));
      if (scheduled) {
        // The run's end went to the executive: the texts are emptied.
        EXPECT_TRUE(h.dlg.request().ServerStatusText.empty());
      } else {
        EXPECT_TRUE(h.ended());
      }
    }
  }
}

}  // namespace

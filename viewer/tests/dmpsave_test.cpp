// QFILE and DMPSAVE documents: Nissel::ProcessDMPSAVEFile and
// Nissel::CheckIfBinIsQFILE, byte-exact.
#include <gtest/gtest.h>

#include "viewer/nisselkit/dmpsave.h"
#include "viewer/tests/test_support.h"

using namespace vor::viewertest;

namespace {

std::string sp(std::size_t n) { return std::string(n, ' '); }

std::string times(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

// A first record of 40 words beginning with its two words of its own.
std::vector<std::uint32_t> fortyWords(std::uint32_t first, std::uint32_t second, std::size_t size = 40) {
  std::vector<std::uint32_t> r{first, second};
  r.resize(size, 0);
  return r;
}

std::string qfile(std::initializer_list<std::vector<std::uint32_t>> records, int type = 513) {
  std::string doc = binHeader(type);
  for (const auto& r : records) doc += binRecord(r);
  return doc;
}

class NisselkitDmpsave : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = freshFolder("dmpsave");
    in = folder + "/DUMP.BIN";
    out = folder + "/dump.txt";
  }
  struct Run {
    std::int16_t result;
    std::string output;
    std::vector<std::string> events;
  };
  Run process(const std::string& document) {
    writeFile(in, document);
    n.events.clear();
    const auto result = n.nissel.ProcessDMPSAVEFile(in, out);
    return {result, fileExists(out) ? readFile(out) : "<none>", n.events};
  }
  std::string notTagged() const { return "The file " + in + " - is not tagged as a type 513 binary QFILE!..."; }

  std::string folder, in, out;
  RecordingNissel n;
};

TEST_F(NisselkitDmpsave, QfileWithEveryControlKind) {
  // Literal run, repeat, an ignored kind, a literal with bit 15 set
  // (ignored), a literal that crosses into the next record, an end of
  // record with words left, and a repeat that fills a line and a word more.
  const std::string doc = qfile({
      {0, 0, literal(2), 0x414243, 0x444546, repeat(3), 0x202020, 0x400007, 0x008001, literal(3), 0x31, 0x32},
      {0x33, endOfRecord(), 0x999999, 0x888888},
      {0, 0, repeat(9), 0x7E7E7E},
  });
  const Run r = process(doc);
  EXPECT_EQ(r.result, -1);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.output,
            "000000000  20241103 21042506 10020040 10020040 10020040 00000061 00000062 00000063 "
            "ABCDEF" + sp(9) + "..1..2..3\r\n"
            "000000010  37477176 37477176 37477176 37477176 37477176 37477176 37477176 37477176 "
            "~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
            "000000020  37477176 " + sp(63) + "~~~");
  EXPECT_EQ(n.nissel.StartAddress(), 0);
  EXPECT_EQ(n.nissel.SourceDataFormat(), 24);
}

TEST_F(NisselkitDmpsave, DmpsaveOfAnotherTypeThatLooksLikeAQfile) {
  // Type 512, but a first record of 40 words whose own two words are 5 and
  // one of kind 4: two events, then the expanded listing.
  std::vector<std::uint32_t> first{5, 0x400000, literal(1), 0x414243, repeat(2), 0x313233, 0x500000, 0x0F8002,
                                   endOfRecord()};
  first.resize(40, 0x777777);
  const std::string doc = qfile({first, {0, 0, literal(3), 0x61, 0x62}, {0x63, repeat(1), 0x646566}}, 512);
  const Run r = process(doc);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.events, (std::vector<std::string>{
                          notTagged(), "The file " + in + " - appears to be a QFILE, however type is not 513"}));
  EXPECT_EQ(r.output, "000000000  20241103 14231063 14231063 00000141 00000142 00000143 31062546 " + sp(9) +
                          "ABC123123..a..b..cdef");
}

TEST_F(NisselkitDmpsave, RunsAndLines) {
  struct Case {
    const char* what;
    std::string document;
    std::string expected;
  } cases[] = {
      {"literal of three", qfile({{0, 0, literal(3), 0x414243, 1, 2}}),
       "000000000  20241103 00000001 00000002 " + sp(45) + "ABC......"},
      {"repeat of ten", qfile({{0, 0, repeat(10), 0}}),
       "000000000  " + times("00000000 ", 8) + std::string(24, '.') + "\r\n" + "000000010  00000000 00000000 " +
           sp(54) + "......"},
      {"literal of eight: written at once",
       qfile({{0, 0, literal(8), 1, 2, 3, 4, 5, 6, 7, 8}}),
       "000000000  00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000010 "
       "........................\r\n"},
      {"repeat of eight: the last line has no CR LF", qfile({{0, 0, repeat(8), 1}}),
       "000000000  00000001 00000001 00000001 00000001 00000001 00000001 00000001 00000001 "
       "........................"},
      {"a literal with bits 19-15 set is ignored; its words are control words",
       qfile({{0, 0, 0x008003, literal(1), 0x414141, 0x880002, 7}}), "000000000  20240501 " + sp(63) + "AAA"},
      {"end of record drops the rest and the next record's own words",
       qfile({{0, 0, literal(1), 5, endOfRecord(), 0x777777, 0x666666}, {0x111111, 0x222222, literal(1), 6}}),
       "000000000  00000005 00000006 " + sp(54) + "......"},
      {"a run crossing a record's end goes on after the next count",
       qfile({{0, 0, literal(4), 1, 2}, {3, 4, repeat(2), 7}}),
       "000000000  00000001 00000002 00000003 00000004 00000007 00000007 " + sp(18) + ".................."},
      {"a literal cut by the end of the file", qfile({{0, 0, literal(5), 1, 2}}),
       "000000000  00000001 00000002 " + sp(54) + "......"},
      {"control words of other kinds do nothing", qfile({{0, 0, 0x400005, 0x200001, 0xF00001, 0x100002}}), ""},
      {"only the record's own words", qfile({{0, 0}}), ""},
      {"no records", qfile({}), ""},
  };
  for (const auto& c : cases) {
    const Run r = process(c.document);
    EXPECT_EQ(r.result, -1) << c.what;
    EXPECT_TRUE(r.events.empty()) << c.what;
    EXPECT_EQ(r.output, c.expected) << c.what;
  }
}

TEST_F(NisselkitDmpsave, TypeDigits) {
  // Only the last three type digits count.
  const std::vector<std::uint32_t> plain{1, 2, 3};
  EXPECT_EQ(process(qfile({{0, 0, literal(1), 9}}, 10513)).events, std::vector<std::string>{});
  const Run r = process(qfile({plain}, 512));
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.events, std::vector<std::string>{notTagged()});
  // Not a QFILE: the plain octal listing of the binary file, record word
  // count included, and its closing CR LF.
  EXPECT_EQ(r.output, "000000000  00000003 00000001 00000002 00000003 " + sp(36) + "............\r\n");
}

TEST_F(NisselkitDmpsave, TooFewWordsForTheTest) {
  const Run r = process(qfile({{7}}, 512));
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.events, std::vector<std::string>{notTagged()});
  EXPECT_EQ(r.output, "");
}

TEST_F(NisselkitDmpsave, FailuresBeforeListing) {
  const std::string unable = "Unable to process " + in + " - not a compatable binary file!.";
  for (const std::string& doc : {std::string("QX710 binary file"), std::string("plain text, not a binary file at all"),
                                 memHeader(1, 0, 0, 24)}) {
    const Run r = process(doc);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.events, std::vector<std::string>{unable});
    EXPECT_EQ(r.output, "");
  }
  // A missing document: nothing is created.
  const std::string missing = folder + "/NONE.BIN";
  n.events.clear();
  EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(missing, folder + "/none.txt"), 0);
  EXPECT_EQ(n.events, std::vector<std::string>{"BAD DMPSAVE File path or name - " + missing});
  EXPECT_FALSE(fileExists(folder + "/none.txt"));
  // An output that cannot be created.
  writeFile(in, qfile({{0, 0, literal(1), 1}}));
  const std::string badOut = folder + "/no/dump.txt";
  n.events.clear();
  EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(in, badOut), 0);
  EXPECT_EQ(n.events, std::vector<std::string>{"Failed to open OutPut File - " + badOut});
  // A write failure while listing (the file size limit standing in for a
  // full disk) leaves an empty output, never the last listing.
  writeFile(out, "the last listing");
  writeFile(in, qfile({{0, 0, repeat(20000), 7}}));
  n.events.clear();
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(in, out), 0);
  }
  EXPECT_EQ(n.events, std::vector<std::string>{"Exception error. Processing DMPSAVE file failed."});
  EXPECT_EQ(readFile(out), "");
  // Not a regular file: refused before anything is written.
  n.events.clear();
  EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(in, "/dev/null"), 0);
  EXPECT_EQ(n.events, std::vector<std::string>{"Failed to open OutPut File - /dev/null"});
}

TEST_F(NisselkitDmpsave, RecordShorterThanItsWordsEndsWithAnError) {
  // The counts no longer describe the file: the conversion stops with an
  // error, and what it expanded before never replaces the output.
  const std::string error = "The file " + in + " - has a record shorter than the words read from it; conversion stopped.";
  struct Case {
    const char* what;
    std::string document;
    std::string expected;
  } cases[] = {
      {"a first record of one word", qfile({{0}, {0, 0, literal(1), 1}}), ""},
      {"a first record of two words and more after it", qfile({{0, 0}, {0, 0, literal(1), 1}}), ""},
      {"an empty record inside a run", qfile({{0, 0, literal(3), 1}, {}, {2, 3}}), ""},
      {"an empty record after an end of record", qfile({{0, 0, literal(1), 1, endOfRecord()}, {}, {0, 0, literal(1), 2}}),
       ""},
  };
  for (const auto& c : cases) {
    const Run r = process(c.document);
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.events, std::vector<std::string>{error}) << c.what;
    EXPECT_EQ(r.output, c.expected) << c.what;
  }
}

// Repeats can make a few bytes list as megabytes: an expansion is stopped
// with an error once its listing passes a bound set by the input's size
// (never above an absolute cap), and the output is left empty.
TEST_F(NisselkitDmpsave, AnExpansionBeyondItsBoundStopsAndLeavesAnEmptyOutput) {
  using vor::nisselkit::kMaxListingBytes;
  using vor::nisselkit::listingBound;
  EXPECT_EQ(listingBound(394), 394u * 16384u);
  EXPECT_EQ(listingBound(16383), 16383u * 16384u);
  EXPECT_EQ(listingBound(16384), kMaxListingBytes);
  EXPECT_EQ(listingBound(std::uint64_t{1} << 40), kMaxListingBytes);
  EXPECT_EQ(kMaxListingBytes, 256u << 20);

  // One record of 19 repeats of 32,767 words: 150 bytes that would list as
  // 8.5 MB.
  std::vector<std::uint32_t> record{0, 0};
  for (int i = 0; i < 19; ++i) record.insert(record.end(), {repeat(0x7FFF), static_cast<std::uint32_t>(i)});
  writeFile(out, "the last listing");
  const Run r = process(qfile({record}));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.events, std::vector<std::string>{"The file " + in + " - expands to more than " +
                                               std::to_string(listingBound(150)) + " bytes; conversion stopped."});
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"DUMP.BIN", "dump.txt"}));

  // Within its bound the same kind of document lists in full.
  const Run fine = process(qfile({{0, 0, repeat(0x7FFF), 1}}));
  EXPECT_EQ(fine.result, -1);
  // 4,095 full lines of 109 bytes, then seven words padded by one.
  EXPECT_EQ(fine.output.size(), 4095u * 109u + 9 + 2 + 7 * 9 + 9 + 7 * 3);
}

TEST_F(NisselkitDmpsave, EndOfRecordAtTheEndOfTheFileStops) {
  // A count promising more words than the file holds: skipping to the
  // record's end stops at the end of the file, and the input is never read
  // again after its end.
  std::string doc = binHeader(513);
  doc += std::string("\x1E\x00", 2) + words24({0, 0, literal(1), 0x414243, endOfRecord(), 1});  // count 30 bytes
  const Run r = process(doc);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.output, "000000000  20241103 " + sp(63) + "ABC");

  using namespace vor::nisselkit;
  MemoryInput input(doc);
  StringOutput output;
  ReaderState state;
  EXPECT_EQ(ListDmpsave(input, output, state), DmpsaveEnd::Listed);
  EXPECT_EQ(input.readsAfterEnd(), 0u);
}

TEST_F(NisselkitDmpsave, NamesAndStartAddressAfterProcessing) {
  // ProcessDMPSAVEFile takes both names for the next ParseFile and consumes
  // an address set for the next octal listing.
  n.nissel.SetMemoryStartAddress(0500);
  const Run r = process(qfile({{0, 0, literal(1), 1}}));
  EXPECT_EQ(r.output.substr(0, 11), "000000000  ");
  n.nissel.OutPutFormat(1);
  EXPECT_EQ(n.nissel.ParseFile(), 1);
  EXPECT_EQ(readFile(out), "000000000  00000004 00000000 00000000 00000001 00000001 " + sp(27) + "...............\r\n");
}

TEST_F(NisselkitDmpsave, CheckIfBinIsQfile) {
  struct Case {
    const char* what;
    std::string document;
    std::int16_t answer;
  } cases[] = {
      {"type 513", qfile({{1}}, 513), -1},
      {"type 10513", qfile({}, 10513), -1},
      {"type 512, plain", qfile({{1, 2, 3}}, 512), 0},
      {"type 512, looks like one", qfile({fortyWords(5, 0x400000)}, 512), -1},
      {"first word 51", qfile({fortyWords(51, 0x4FFFFF)}, 512), -1},
      {"first word 52", qfile({fortyWords(52, 0x400000)}, 512), 0},
      {"second word of kind 5", qfile({fortyWords(5, 0x500000)}, 512), 0},
      {"a first record of 39 words", qfile({fortyWords(5, 0x400000, 39)}, 512), 0},
      {"type 512, too few words", qfile({{5}}, 512), 0},
      {"text file", "Searching for any:Lyr2\r\nline\r\n", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    writeFile(in, c.document);
    EXPECT_EQ(n.nissel.CheckIfBinIsQFILE(in), c.answer) << c.what;
  }
  EXPECT_EQ(n.nissel.CheckIfBinIsQFILE(folder + "/NONE.BIN"), 0);
  EXPECT_EQ(n.nissel.CheckIfBinIsQFILE(folder + "/*.BIN"), 0);  // matches, but is no file to open
  EXPECT_TRUE(n.events.empty());
}

}  // namespace

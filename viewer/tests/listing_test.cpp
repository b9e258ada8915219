// Listings of memory images (.MEM) and binary files (.BIN) through
// Nissel::ParseFile, byte-exact, and cross-checked against xxd, hexdump and
// od where their layouts agree with ours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "executive_services/common/ring_log.h"
#include "viewer/nisselkit/listings.h"
#include "viewer/quorrelkit/lp_support.h"
#include "viewer/tests/test_support.h"

using namespace vor::viewertest;
using vor::nisselkit::Nissel;

namespace {

std::string sp(std::size_t n) { return std::string(n, ' '); }

// The worked example: start address 100 (octal), two 24-bit words.
const std::string kExample = memHeader(0, 0100, 2, 24) + words24({0x000001, 0x414243});

class NisselkitListing : public ::testing::Test {
 protected:
  void SetUp() override { folder = freshFolder("listing"); }

  struct Run {
    std::int32_t result;
    std::string output;
    std::vector<std::string> events;
  };
  // Writes the document under `name` and lists it with the output format.
  Run list(const std::string& document, int format, const std::string& name = "DOC.MEM") {
    const std::string in = folder + "/" + name;
    writeFile(in, document);
    return listFile(in, format);
  }
  Run listFile(const std::string& in, int format) {
    const std::string out = folder + "/listing.txt";
    n.nissel.InPutFileName(in);
    n.nissel.OutPutFileName(out);
    n.nissel.OutPutFormat(static_cast<std::int16_t>(format));
    n.events.clear();
    const auto result = n.nissel.ParseFile();
    return {result, readFile(out), n.events};
  }

  std::string folder;
  RecordingNissel n;
};

TEST(NisselkitHeader, BuiltAsTheServerWritesIt) {
  // Device 3, start octal 1000, 128 words, format 24.
  const std::string h = memHeader(3, 01000, 128, 24);
  EXPECT_EQ(h, "03      1000       200 24 08/27/2004 14:03:22   ");
  EXPECT_EQ(h.size(), 48u);
  EXPECT_EQ(binHeader(513), "QX710 binary file type:00513");
}

TEST(NisselkitHeader, FieldParsers) {
  struct Case {
    const char* field;
    int base;
    std::int32_t value;
  } cases[] = {
      {"      100", 8, 0100},     {"00000100 ", 8, 01000},  // a trailing blank multiplies
      {"   1 2   ", 8, 0102000},   {"       8", 8, -1},       {"  -1", 8, -1},
      {"7777777", 8, 07777777},   {"", 8, 0},               {"         ", 8, 0},
      {"24", 10, 24},             {" 5", 10, 5},            {"5 ", 10, 50},
      {"a1", 10, -1},             {"99", 10, 99},           {"", 10, 0},
  };
  for (const auto& c : cases) {
    const auto v = c.base == 8 ? vor::nisselkit::ParseOctalField(c.field) : vor::nisselkit::ParseDecimalField(c.field);
    EXPECT_EQ(v, c.value) << "'" << c.field << "' base " << c.base;
  }
}

TEST_F(NisselkitListing, WorkedExampleInEachFormat) {
  struct Case {
    int format;
    std::string expected;
  } cases[] = {
      {1, "000000100  00000001 20241103 " + sp(54) + "...ABC"},
      {2, "00000040  000001 414243 " + sp(42) + "...ABC"},
      {3,
       "00000000  30 30 20 20 20 20 20 20 20 31 30 30 20 20 20 20 00       100    \r\n"
       "00000010  20 20 20 20 20 32 20 32 34 20 30 38 2F 32 37 2F      2 24 08/27/\r\n"
       "00000020  32 30 30 34 20 31 34 3A 30 33 3A 32 32 20 20 20 2004 14:03:22   \r\n"
       "00000030  00 00 01 41 42 43 " +
           sp(30) + "...ABC"},
  };
  for (const auto& c : cases) {
    const Run r = list(kExample, c.format);
    EXPECT_EQ(r.result, 1) << c.format;
    EXPECT_TRUE(r.events.empty()) << c.format;
    EXPECT_EQ(r.output, c.expected) << c.format;
  }
  EXPECT_EQ(n.nissel.LogicalDevice(), 0);
  EXPECT_EQ(n.nissel.StartAddress(), 0100);
  EXPECT_EQ(n.nissel.DataLength(), 2);
  EXPECT_EQ(n.nissel.SourceDataFormat(), 24);
}

TEST_F(NisselkitListing, LineBreaksByWordCount) {
  // 8 words end in CR LF and nothing after; a ninth starts a short line at
  // address + 8 without CR LF; no words give an empty listing.
  const std::string eight = "000000000  00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000010 "
                            "........................\r\n";
  const std::string eightHex = "00000000  000001 000002 000003 000004 000005 000006 000007 000008 "
                               "........................\r\n";
  struct Case {
    std::vector<std::uint32_t> words;
    int format;
    std::string expected;
  } cases[] = {
      {{}, 1, ""},
      {{}, 2, ""},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 1, eight},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, eight + "000000010  00000011 " + sp(63) + "..."},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 2, eightHex},
      {{1, 2, 3, 4, 5, 6, 7, 8, 0x7E7F20}, 2, eightHex + "00000008  7E7F20 " + sp(49) + "~. "},
  };
  for (const auto& c : cases) {
    const Run r = list(memHeader(4, 0, static_cast<std::uint32_t>(c.words.size()), 24) + words24(c.words), c.format);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output, c.expected) << c.words.size() << " words, format " << c.format;
  }
}

TEST_F(NisselkitListing, ThirtyTwoBitWords) {
  // Little-endian words; a value above 24 bits gets the digits it needs.
  const std::string doc = memHeader(5, 0, 2, 32) + words32({0x123456, 0x89ABCDEF});
  Run r = list(doc, 1);
  EXPECT_EQ(r.output, "000000000  04432126 21152746757 " + sp(54) + ".4V...");
  EXPECT_EQ(n.nissel.SourceDataFormat(), 32);
  r = list(doc, 2);
  EXPECT_EQ(r.output, "00000000  123456 89ABCDEF " + sp(42) + ".4V...");
  // A trailing partial word is dropped.
  r = list(doc + std::string("\x01\x02\x03", 3), 1);
  EXPECT_EQ(r.output, "000000000  04432126 21152746757 " + sp(54) + ".4V...");
}

TEST_F(NisselkitListing, ShortDataAndLengthMismatch) {
  // The data length is not compared with the file: the listing runs to the
  // end of the file, a partial word dropped.
  Run r = list(memHeader(2, 0, 100, 24) + words24({0x414141}) + "BB", 1);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.output, "000000000  20240501 " + sp(63) + "AAA");
  EXPECT_EQ(n.nissel.DataLength(), 100);
  r = list(memHeader(2, 0, 0, 24) + words24({0x414141}), 2);
  EXPECT_EQ(r.output, "00000000  414141 " + sp(49) + "AAA");
}

TEST_F(NisselkitListing, DevicesAccepted) {
  std::vector<int> accepted;
  for (int d = 0; d <= 27; ++d) accepted.push_back(d);
  accepted.insert(accepted.end(), {90, 91, 99});
  for (int d : accepted) {
    const Run r = list(memHeader(d, 010, 0, 24), 1);
    EXPECT_EQ(r.result, 1) << d;
    EXPECT_TRUE(r.events.empty()) << d;
    EXPECT_EQ(n.nissel.LogicalDevice(), d);
  }
}

TEST_F(NisselkitListing, BadHeaders) {
  const std::string path = folder + "/DOC.MEM";
  struct Case {
    std::string document;
    std::string event;
  } cases[] = {
      {memHeader(28, 0, 0, 24), "Error invalid logical device for file - "},
      {memHeader(89, 0, 0, 24), "Error invalid logical device for file - "},
      {memHeader(98, 0, 0, 24), "Error invalid logical device for file - "},
      {memHeaderFields("5 ", "0", "0", "24"), "Error invalid logical device for file - "},  // 50
      {memHeaderFields("x1", "0", "0", "24"), "Error invalid logical device for file - "},
      {memHeaderFields("03", "1008", "0", "24"), "Error invalid start address for file - "},
      {memHeaderFields("03", "-1", "0", "24"), "Error invalid start address for file - "},
      {memHeaderFields("03", "100", "12x", "24"), "Error invalid data length for file - "},
      {memHeader(3, 0, 0, 16), "Error bad format for file - "},
      {memHeaderFields("03", "0", "0", "2 "), "Error bad format for file - "},  // 20
      {memHeader(3, 0, 0, 24).substr(0, 47), "Error no header found on file - "},
      {"", "Error no header found on file - "},
  };
  for (const auto& c : cases) {
    // Whole headers get data behind them; short ones are the whole file.
    const std::string doc = c.document.size() == 48 ? c.document + words24({1, 2}) : c.document;
    const Run r = list(doc, 1);
    EXPECT_EQ(r.result, 0) << c.document;
    EXPECT_EQ(r.events, std::vector<std::string>{c.event + path});
    EXPECT_EQ(r.output, "") << c.document;
  }
}

TEST_F(NisselkitListing, DeviceOneReadFromItsBase) {
  // Device 1 at octal 12000000 lists from address 0; another device keeps it.
  Run r = list(memHeader(1, 012000000, 1, 24) + words24({7}), 1);
  EXPECT_EQ(n.nissel.StartAddress(), 0);
  EXPECT_EQ(r.output, "000000000  00000007 " + sp(63) + "...");
  r = list(memHeader(2, 012000000, 1, 24) + words24({7}), 1);
  EXPECT_EQ(n.nissel.StartAddress(), 012000000);
  EXPECT_EQ(r.output, "012000000  00000007 " + sp(63) + "...");
}

TEST_F(NisselkitListing, MemoryStartAddressIsOneShotForOctal) {
  const std::string doc = memHeader(0, 0100, 1, 24) + words24({1});
  const std::string from1000 = "000001000  00000001 " + sp(63) + "...";
  const std::string fromHeader = "000000100  00000001 " + sp(63) + "...";
  n.nissel.SetMemoryStartAddress(01000);
  EXPECT_EQ(list(doc, 1).output, from1000);
  EXPECT_EQ(list(doc, 1).output, fromHeader);

  n.nissel.SetMemoryStartAddress(01000);
  EXPECT_EQ(list(doc, 2).output, "00000040  000001 " + sp(49) + "...");
  EXPECT_EQ(list(doc, 3).output.substr(0, 10), "00000000  ");
  EXPECT_EQ(list(doc, 1).output, from1000);
  EXPECT_EQ(list(doc, 1).output, fromHeader);
}

TEST_F(NisselkitListing, OtherOutputFormatListsNothing) {
  const Run r = list(kExample, 4);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(n.nissel.StartAddress(), 0100);
}

TEST_F(NisselkitListing, BinaryFiles) {
  // One record of two words: the record's word count comes first; the
  // listing ends with CR LF after its short line.
  const std::string one = binHeader(512) + binRecord({0x414243, 0x000102});
  const std::string oneLine = "000000000  00000002 20241103 00000402 " + sp(45) + "...ABC...\r\n";
  struct Case {
    std::string document;
    int format;
    std::string expected;
  } cases[] = {
      {one, 1, oneLine},
      {one, 2, oneLine},  // always octal
      {one, 3, oneLine},
      {binHeader(512), 1, "\r\n"},
      // Two records; the second is cut inside a word, which is dropped.
      {binHeader(130) + binRecord({1, 2, 3}) + binRecord({4, 5, 6, 7}).substr(0, 2 + 7), 1,
       "000000000  00000003 00000001 00000002 00000003 00000004 00000004 00000005 " + sp(9) +
           ".....................\r\n"},
      // Exactly 8 words: the line's CR LF and the closing one.
      {binHeader(1) + binRecord({1, 2, 3, 4, 5, 6, 7}), 1,
       "000000000  00000007 00000001 00000002 00000003 00000004 00000005 00000006 00000007 "
       "........................\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const Run r = list(c.document, c.format, "DOC.BIN");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.output, c.expected);
  }
  EXPECT_EQ(n.nissel.StartAddress(), 0);
  EXPECT_EQ(n.nissel.SourceDataFormat(), 24);

  // The first address of an octal .BIN listing can be set too.
  n.nissel.SetMemoryStartAddress(1000);
  EXPECT_EQ(list(one, 1, "DOC.BIN").output, "000001750" + oneLine.substr(9));
}

TEST_F(NisselkitListing, BadBinaryHeaders) {
  const std::string path = folder + "/DOC.BIN";
  const std::string event = "Unable to process " + path + " - not a compatable binary file!.";
  for (const std::string& doc : {std::string(""), binHeader(513).substr(0, 27), std::string("QX710 binary file typ:00513"),
                                 std::string(kExample)}) {
    const Run r = list(doc, 1, "DOC.BIN");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.events, std::vector<std::string>{event});
    EXPECT_EQ(r.output, "");
  }
  // The type digits are not looked at.
  EXPECT_EQ(list("QX710 binary file type:ABCDE", 1, "DOC.BIN").result, 1);
}

TEST_F(NisselkitListing, ExtensionsAndFiles) {
  // Case of the extension does not matter; another extension lists nothing
  // and leaves the output empty.
  EXPECT_EQ(list(binHeader(1), 1, "doc.Bin").result, 1);
  EXPECT_EQ(list(kExample, 1, "doc.mem").result, 1);
  for (const char* name : {"DOC.MEM.OLD", "DOC", "DOC.TXT"}) {
    const Run r = list(kExample, 1, name);
    EXPECT_EQ(r.result, 0) << name;
    EXPECT_TRUE(r.events.empty()) << name;
    EXPECT_EQ(r.output, "") << name;
  }
  // A missing input: the event names the input; the output is made, empty.
  const std::string missing = folder + "/NOPE.MEM";
  n.nissel.InPutFileName(missing);
  n.nissel.OutPutFileName(folder + "/fresh.txt");
  n.events.clear();
  EXPECT_EQ(n.nissel.ParseFile(), 0);
  EXPECT_EQ(n.events, std::vector<std::string>{"Failed to open Input File - " + missing});
  EXPECT_EQ(readFile(folder + "/fresh.txt"), "");
  // A folder is not a document.
  std::filesystem::create_directory(folder + "/DIR.MEM");
  Run r = listFile(folder + "/DIR.MEM", 1);
  EXPECT_EQ(r.events, std::vector<std::string>{"Failed to open Input File - " + folder + "/DIR.MEM"});
  // An output that cannot be created is not created.
  const std::string badOut = folder + "/no-such-folder/out.txt";
  writeFile(folder + "/DOC.MEM", kExample);
  n.nissel.InPutFileName(folder + "/DOC.MEM");
  n.nissel.OutPutFileName(badOut);
  n.events.clear();
  EXPECT_EQ(n.nissel.ParseFile(), 0);
  EXPECT_EQ(n.events, std::vector<std::string>{"Failed to open OutPut File - " + badOut});
  EXPECT_FALSE(fileExists(badOut));
}

TEST_F(NisselkitListing, WindowsStylePathsAreResolved) {
  writeFile(folder + "/Dump.Mem", kExample);
  n.nissel.InPutFileName(folder + "\\DUMP.MEM");
  n.nissel.OutPutFileName(folder + "\\out.txt");
  n.nissel.OutPutFormat(2);
  EXPECT_EQ(n.nissel.ParseFile(), 1);
  EXPECT_EQ(readFile(folder + "/out.txt"), "00000040  000001 414243 " + sp(42) + "...ABC");
}

TEST_F(NisselkitListing, WriteFailureIsReported) {
  // A disk that fills in the middle of the listing: the file size limit
  // stops the writes, as a full disk would.
  writeFile(folder + "/listing.txt", "the last listing");
  std::string big = memHeader(0, 0, 040000, 24);
  for (int i = 0; i < 040000; ++i) big += words24({static_cast<std::uint32_t>(i)});
  writeFile(folder + "/DOC.MEM", big);
  n.nissel.InPutFileName(folder + "/DOC.MEM");
  n.nissel.OutPutFileName(folder + "/listing.txt");
  n.nissel.OutPutFormat(1);
  {
    FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(n.nissel.ParseFile(), 0);
  }
  EXPECT_EQ(n.events, std::vector<std::string>{"Failed to parse File - " + folder + "/DOC.MEM"});
  EXPECT_EQ(readFile(folder + "/listing.txt"), "");
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"DOC.MEM", "listing.txt"}));
}

// A document listed into itself would be emptied before it is read: the
// same file, however the output names it, is refused and left as it was.
TEST_F(NisselkitListing, AnInputThatIsAlsoTheOutputIsRefused) {
  struct Kind {
    const char* name;
    std::string document;
    std::function<int(const std::string&, const std::string&)> run;
  } kinds[] = {
      {"SAME.MEM", kExample,
       [&](const std::string& in, const std::string& out) {
         n.nissel.InPutFileName(in);
         n.nissel.OutPutFileName(out);
         n.nissel.OutPutFormat(1);
         return static_cast<int>(n.nissel.ParseFile());
       }},
      {"SAME.BIN", binHeader(513) + binRecord({0, 0, 1, 5}),
       [&](const std::string& in, const std::string& out) {
         return static_cast<int>(n.nissel.ProcessDMPSAVEFile(in, out));
       }},
  };
  enum class Naming { SamePath, OtherCase, SymbolicLink, HardLink };
  for (const auto& kind : kinds) {
    for (Naming naming : {Naming::SamePath, Naming::OtherCase, Naming::SymbolicLink, Naming::HardLink}) {
      SCOPED_TRACE(::testing::Message() << kind.name << ", naming " << static_cast<int>(naming));
      const std::string dir = freshFolder("same-file");
      const std::string doc = dir + "/" + kind.name;
      writeFile(doc, kind.document);
      std::string out = doc;
      if (naming == Naming::OtherCase) {
        out = dir + "/" + kind.name;
        for (std::size_t i = dir.size() + 1; i < out.size(); ++i) out[i] = static_cast<char>(std::tolower(out[i]));
      } else if (naming == Naming::SymbolicLink) {
        out = dir + "/link.txt";
        std::filesystem::create_symlink(doc, out);
      } else if (naming == Naming::HardLink) {
        out = dir + "/hard.txt";
        std::filesystem::create_hard_link(doc, out);
      }
      n.events.clear();
      EXPECT_EQ(kind.run(doc, out), 0);
      // A link is refused as an output before the files are compared.
      const std::string says = naming == Naming::SymbolicLink ? "Failed to open OutPut File - " + out
                                                               : "Input File is also the OutPut File - " + doc;
      EXPECT_EQ(n.events, std::vector<std::string>{says});
      EXPECT_EQ(readFile(doc), kind.document);
    }
  }
}

// A listing replaces its output only once it is complete, keeping the
// output's mode; a failed one leaves it empty; no temporary file stays
// behind either way.
TEST_F(NisselkitListing, TheOutputIsReplacedWholeOrEmptied) {
  const std::string out = folder + "/listing.txt";
  writeFile(out, "the last listing");
  ::chmod(out.c_str(), 0640);
  EXPECT_EQ(list("not a memory image", 1).result, 0);
  EXPECT_EQ(readFile(out), "");
  EXPECT_EQ(list(kExample, 2).result, 1);
  EXPECT_EQ(readFile(out), "00000040  000001 414243 " + sp(42) + "...ABC");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"DOC.MEM", "listing.txt"}));
}

// An output that is a symbolic link is no regular file: it is refused, and
// the file it points to, elsewhere or beside it, keeps its text.
using ListingOutputSymlink = NisselkitListing;
TEST_F(ListingOutputSymlink, ASymlinkedOutputIsRefusedAndItsTargetKept) {
  const std::string elsewhere = freshFolder("elsewhere") + "/precious.txt";
  for (const std::string& target : {elsewhere, folder + "/beside.txt", folder + "/dangling.txt"}) {
    SCOPED_TRACE(target);
    const bool dangling = target.ends_with("dangling.txt");
    if (!dangling) writeFile(target, "keep me");
    const std::string out = folder + "/listing.txt";
    std::filesystem::remove(out);
    std::filesystem::create_symlink(target, out);
    const Run run = list(kExample, 2);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.events, std::vector<std::string>{"Failed to open OutPut File - " + out});
    EXPECT_TRUE(std::filesystem::is_symlink(out));
    if (dangling)
      EXPECT_FALSE(std::filesystem::exists(target));
    else
      EXPECT_EQ(readFile(target), "keep me");
  }
}

// A user who may write the output but not make files in its folder gets
// the listing written in place; a failure then empties it, as
// anywhere else. (Permission bits do not stop root: a root run lists as
// "nobody".)
TEST(NisselkitOutput, AnOutputInAFolderClosedToTheUserIsStillWritten) {
  char pattern[] = "/tmp/vor-shut.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string doc = folder + "/DOC.MEM", out = folder + "/listing.txt";
  writeFile(doc, kExample);
  writeFile(out, "the last listing");
  ::chmod(doc.c_str(), 0644);
  ::chmod(out.c_str(), 0666);
  ::chmod(folder.c_str(), ::geteuid() == 0 ? 0755 : 0555);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
    RecordingNissel n;
    n.nissel.InPutFileName(doc);
    n.nissel.OutPutFileName(out);
    n.nissel.OutPutFormat(2);
    if (n.nissel.ParseFile() != 1) std::_Exit(4);
    n.nissel.InPutFileName(folder + "/NONE.MEM");
    std::_Exit(n.nissel.ParseFile() == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(readFile(out), "");
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"DOC.MEM", "listing.txt"}));
  ::chmod(folder.c_str(), 0755);
  std::filesystem::remove_all(folder);
}

// A conversion that fails once its output is named leaves that output empty,
// so a viewer never shows the previous document's listing under the new
// name; one that fails before (DMPSAVE's missing input) makes none; a
// document named as its own output stays as it was.
TEST(ListingFailedConversion, AFailedConversionNeverLeavesThePreviousListing) {
  const std::string folder = freshFolder("failed-listing");
  const std::string out = folder + "/listing.txt";
  const std::string good = folder + "/GOOD.MEM";
  writeFile(good, kExample);
  RecordingNissel n;
  auto listGood = [&] {
    n.nissel.InPutFileName(good);
    n.nissel.OutPutFileName(out);
    n.nissel.OutPutFormat(2);
    ASSERT_EQ(n.nissel.ParseFile(), 1);
    ASSERT_NE(readFile(out), "");
  };
  struct Case {
    std::string what, input, document;
  } cases[] = {
      {"missing input", folder + "/NONE.MEM", ""},
      {"no header", folder + "/SHORT.MEM", "short"},
      {"bad device", folder + "/DEV.MEM", memHeader(28, 0, 1, 24) + words24({1})},
      {"other extension", folder + "/DOC.TXT", kExample},
      {"bad binary header", folder + "/DOC.BIN", "not a binary file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listGood();
    if (!c.document.empty()) writeFile(c.input, c.document);
    n.nissel.InPutFileName(c.input);
    n.nissel.OutPutFileName(out);
    EXPECT_EQ(n.nissel.ParseFile(), 0);
    EXPECT_EQ(readFile(out), "");
  }
  // DMPSAVE: after a good listing, a bad header empties the output too.
  listGood();
  writeFile(folder + "/BAD.BIN", "not a binary file");
  EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(folder + "/BAD.BIN", out), 0);
  EXPECT_EQ(readFile(out), "");
  // A missing DMPSAVE input is refused before any output is opened.
  EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(folder + "/NONE.BIN", folder + "/none.txt"), 0);
  EXPECT_FALSE(fileExists(folder + "/none.txt"));
  // Input = output: refused, the document byte-identical.
  EXPECT_EQ(n.nissel.ProcessDMPSAVEFile(good, good), 0);
  n.nissel.InPutFileName(good);
  n.nissel.OutPutFileName(good);
  EXPECT_EQ(n.nissel.ParseFile(), 0);
  EXPECT_EQ(readFile(good), kExample);
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"BAD.BIN", "DEV.MEM", "DOC.BIN", "DOC.TXT", "GOOD.MEM",
                                                         "SHORT.MEM", "listing.txt"}));
}

// A FIFO, a device or anything else that is not a regular file, in place of
// a document, a ring log or a printer file: every reader refuses it at
// once, where reading it could block for ever or never end.
TEST(NisselkitReaders, AnythingButARegularFileIsRefused) {
  const std::string folder = freshFolder("not-files");
  const std::string fifo = folder + "/FIFO.MEM", fifoBin = folder + "/FIFO.BIN", ring = folder + "/ring.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifoBin.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(ring.c_str(), 0600), 0);
  const std::string device = folder + "/ZERO.BIN";
  std::filesystem::create_symlink("/dev/zero", device);
  const std::string out = folder + "/out.txt";

  RecordingNissel n;
  vor::quorrelkit::LPSupport lp;
  struct Case {
    std::string what;
    std::function<std::string()> call;
    std::string expected;
  } cases[] = {
      {"ParseFile of a FIFO",
       [&] {
         n.nissel.InPutFileName(fifo);
         n.nissel.OutPutFileName(out);
         n.nissel.OutPutFormat(1);
         return std::to_string(n.nissel.ParseFile());
       },
       "0 Input File is not a regular file - " + fifo},
      {"ParseFile of a device",
       [&] {
         n.nissel.InPutFileName(device);
         n.nissel.OutPutFileName(out);
         return std::to_string(n.nissel.ParseFile());
       },
       "0 Input File is not a regular file - " + device},
      {"ProcessDMPSAVEFile of a FIFO", [&] { return std::to_string(n.nissel.ProcessDMPSAVEFile(fifoBin, out)); },
       "0 Input File is not a regular file - " + fifoBin},
      {"CheckIfBinIsQFILE of a FIFO", [&] { return std::to_string(n.nissel.CheckIfBinIsQFILE(fifoBin)); }, "0"},
      {"CheckIfBinIsQFILE of a device", [&] { return std::to_string(n.nissel.CheckIfBinIsQFILE(device)); }, "0"},
      {"a log extract of a FIFO",
       [&] { return std::to_string(n.nissel.GetDirectiveLogFileInfo(ring, folder + "/extract.txt")); }, "0"},
      {"clearing a FIFO", [&] { return std::to_string(n.nissel.ClearFTLogFile(ring)); }, "0"},
      {"a ring log append to a FIFO", [&] { return std::to_string(vor::ringlog::append(ring, "line")); }, "0"},
      {"a ring log pass over a FIFO",
       [&] { return std::to_string(vor::ringlog::forEachRecord(ring, [](std::string_view) {})); }, "0"},
      {"a printer record of a FIFO", [&] { return n.nissel.GetLPDisplayLineItem(1, fifo); }, "Failed to open file"},
      {"a printer display file that is a FIFO", [&] { return std::to_string(lp.OpenDisplayFile(fifo)); }, "0"},
  };
  for (const auto& c : cases) {
    n.events.clear();
    auto running = std::async(std::launch::async, [&] {
      std::string r = c.call();
      for (const auto& e : n.events) r += " " + e;
      return r;
    });
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << " does not return";
      std::_Exit(1);  // the reader is stuck for good; nothing else can run
    }
    EXPECT_EQ(running.get(), c.expected) << c.what;
  }
  // Nothing was made in their place, and no listing was written (the named
  // output is left empty).
  for (const auto& p : {fifo, fifoBin, ring}) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << p;
  }
  EXPECT_EQ(readFile(out), "");
}

// Every host that connects to the error event hears it, in the order they
// connected; one that disconnects hears no more.
TEST(NisselkitEvents, EveryConnectedSinkHearsTheErrorEvent) {
  vor::nisselkit::Nissel nissel;
  std::vector<std::string> heard;
  const auto first = nissel.GetErrorDescription.connect([&](std::string& t) { heard.push_back("first: " + t); });
  nissel.GetErrorDescription.connect([&](std::string& t) { heard.push_back("second: " + t); });
  const std::string missing = freshFolder("events") + "/NONE.BIN";
  nissel.ProcessDMPSAVEFile(missing, missing + ".txt");
  EXPECT_EQ(heard, (std::vector<std::string>{"first: BAD DMPSAVE File path or name - " + missing,
                                             "second: BAD DMPSAVE File path or name - " + missing}));
  heard.clear();
  EXPECT_TRUE(nissel.GetErrorDescription.disconnect(first));
  EXPECT_FALSE(nissel.GetErrorDescription.disconnect(first));
  nissel.ProcessDMPSAVEFile(missing, missing + ".txt");
  EXPECT_EQ(heard, (std::vector<std::string>{"second: BAD DMPSAVE File path or name - " + missing}));
}

TEST(NisselkitReaders, ReadFailureIsAFileError) {
  // A read that fails in the middle ends the listing with an error instead
  // of passing for its end.
  using namespace vor::nisselkit;
  std::string doc = memHeader(0, 0, 0, 24);
  for (int i = 0; i < 40000; ++i) doc += words24({static_cast<std::uint32_t>(i)});
  for (std::size_t failAt : {std::size_t{10}, std::size_t{70000}}) {
    MemoryInput in(doc, failAt);
    StringOutput out;
    ReaderState state;
    EXPECT_THROW(ParseMemFile(in, out, state), FileError) << failAt;
  }
}

TEST(NisselkitReaders, WholeLinesAgreeWithTheWordByWordListing) {
  // Lines of 24-bit words are made whole from the read buffer; they must be
  // the lines of the word-by-word listing, across the ends of the buffer,
  // for a short or empty last line, a trailing partial word, and addresses
  // that outgrow nine octal digits or wrap.
  using namespace vor::nisselkit;
  struct Case {
    std::size_t dataBytes;
    std::uint32_t headerStart;
    std::int32_t memoryStart;  // for octal; -1 none
  };
  const Case cases[] = {
      {0, 0, -1},       {2, 0100, -1},      {3, 0100, -1},          {23, 0, -1},          {24, 0, -1},
      {25, 0, -1},      {47, 07, -1},       {48, 0, -1},            {150001, 0, -1},      {150000, 0777777000, -1},
      {4800, 0, -16},   {4800, 0, 0x7ffffff0},
  };
  std::mt19937 rng(24);
  for (const auto& c : cases) {
    std::string data(c.dataBytes, '\0');
    for (auto& ch : data) ch = static_cast<char>(rng());
    const std::string doc = memHeader(0, c.headerStart, static_cast<std::uint32_t>(c.dataBytes / 3), 24) + data;
    for (int format : {1, 2}) {
      ReaderState state;
      state.outPutFormat = format;
      state.memoryStartAddress = c.memoryStart;
      MemoryInput in(doc);
      StringOutput fast;
      ASSERT_EQ(ParseMemFile(in, fast, state), MemResult::Listed);
      EXPECT_EQ(in.readsAfterEnd(), 0u);

      MemoryInput again(doc);
      unsigned char header[kMemHeaderSize];
      again.read(header, sizeof header);
      ReaderState words;
      WordReader reader(again, words);
      StringOutput reference;
      const bool octal = format == 1;
      const std::uint32_t start = octal && c.memoryStart != -1 ? static_cast<std::uint32_t>(c.memoryStart) : c.headerStart;
      listWords(reader, reference, octal ? ListingLines::Style::Octal : ListingLines::Style::Hex, start);
      EXPECT_EQ(fast.text(), reference.text()) << c.dataBytes << " bytes from " << start << ", format " << format;
    }
  }
}

// --- cross-checks against the system's dump tools ---------------------------

// A document with every byte value, longer than a few lines, its size not a
// multiple of 16 or of 24.
std::string allBytes(int wordSize) {
  std::string data;
  for (int i = 0; i < 3 * 256 + 7; ++i) data += static_cast<char>((i * 7 + i / 256) & 0xFF);
  if (wordSize == 32) data.resize(data.size() / 4 * 4);
  else data.resize(data.size() / 3 * 3 - 3 * 5);  // 253 words: a short last line
  return memHeader(6, 0, static_cast<std::uint32_t>(data.size() / (wordSize / 8)), wordSize) + data;
}

std::vector<std::string> splitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(NisselkitListing, RawHexAgreesWithXxdAndHexdump) {
  const std::string doc = allBytes(24);
  const std::string path = folder + "/ALL.MEM";
  const Run r = list(doc, 3, "ALL.MEM");
  const auto ours = splitLines(r.output, "\r\n");
  ASSERT_EQ(r.output.substr(r.output.size() - 2) == "\r\n", doc.size() % 16 == 0);

  // xxd -g1 -u: "OOOOOOOO: XX XX ... XX  chars"; ours has two blanks after
  // the offset and one before the characters.
  const auto xxd = runTool({"xxd", "-g1", "-u", "-c16"}, path);
  if (xxd) {
    const auto theirs = splitLines(*xxd, "\n");
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const std::string& t = theirs[i];
      EXPECT_EQ(ours[i], upper(t.substr(0, 8)) + "  " + t.substr(10, 47) + " " + t.substr(59)) << i;
    }
  }
  // hexdump -Cv: lower case, a blank between the two halves, "|chars|".
  const auto hexdump = runTool({"hexdump", "-Cv"}, path);
  if (hexdump) {
    auto theirs = splitLines(*hexdump, "\n");
    theirs.pop_back();  // the closing offset
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const std::string& t = theirs[i];
      const std::size_t bar = t.find('|');
      std::string hex = upper(t.substr(10, 24)) + upper(t.substr(35, bar - 35 - 1));
      hex.resize(48, ' ');
      EXPECT_EQ(ours[i], upper(t.substr(0, 8)) + "  " + hex + t.substr(bar + 1, t.size() - bar - 2)) << i;
    }
  }
  if (!xxd && !hexdump) GTEST_SKIP() << "neither xxd nor hexdump installed";
}

TEST_F(NisselkitListing, HexOf24BitWordsAgreesWithXxd) {
  // xxd -s 48 -c 24 -g 3 -u groups the data as our words and shows the same
  // characters; only the address differs (bytes there, words here).
  const std::string doc = allBytes(24);
  const std::string path = folder + "/ALL.MEM";
  const Run r = list(doc, 2, "ALL.MEM");
  const auto xxd = runTool({"xxd", "-s", "48", "-c", "24", "-g", "3", "-u"}, path);
  if (!xxd) GTEST_SKIP() << "xxd not installed";
  const auto ours = splitLines(r.output, "\r\n");
  const auto theirs = splitLines(*xxd, "\n");
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const std::string& t = theirs[i];
    EXPECT_EQ(ours[i].substr(0, 8), fmt::format("{:08X}", i * 8));
    EXPECT_EQ(ours[i].substr(10), t.substr(10, 55) + " " + t.substr(67)) << i;
  }
}

// The numbers of a listing's item columns, line by line: eight a line, the
// last line the rest of `total`.
std::vector<std::vector<unsigned long>> itemValues(const std::string& listing, const std::string& lineEnd, int base,
                                                   std::size_t skip, std::size_t total) {
  std::vector<std::vector<unsigned long>> values;
  for (const auto& line : splitLines(listing, lineEnd)) {
    std::istringstream s(line.substr(skip));
    std::vector<unsigned long> row;
    std::string item;
    while (row.size() < std::min<std::size_t>(8, total) && s >> item) row.push_back(std::stoul(item, nullptr, base));
    total -= row.size();
    values.push_back(row);
  }
  return values;
}

TEST_F(NisselkitListing, ThirtyTwoBitWordsAgreeWithOd) {
  // od reads little-endian 32-bit words as the .MEM reader does; its
  // numbers are zero-padded to 11 (octal) or 8 (hex) digits, so the values
  // are compared, eight to a line.
  const std::string doc = allBytes(32);
  const std::string path = folder + "/ALL.MEM";
  for (auto [format, type, base] : {std::tuple{1, "o4", 8}, std::tuple{2, "x4", 16}}) {
    const Run r = list(doc, format, "ALL.MEM");
    const auto od = runTool({"od", "-An", "-v", "-w32", "-j48", std::string("-t") + type}, path);
    if (!od) GTEST_SKIP() << "od not installed";
    const std::size_t words = (doc.size() - 48) / 4;
    EXPECT_EQ(itemValues(r.output, "\r\n", base, format == 1 ? 11 : 10, words), itemValues(*od, "\n", base, 0, words))
        << type;
  }
}

TEST_F(NisselkitListing, OctalOf24BitWordsAgreesWithXxd) {
  // No dump tool reads 3-byte words in octal; xxd -p -c 3 gives each word's
  // hexadecimal digits, whose values the octal listing must show in order.
  const std::string doc = allBytes(24);
  const std::string path = folder + "/ALL.MEM";
  const Run r = list(doc, 1, "ALL.MEM");
  const auto xxd = runTool({"xxd", "-p", "-s", "48", "-c", "3"}, path);
  if (!xxd) GTEST_SKIP() << "xxd not installed";
  std::vector<unsigned long> theirs;
  for (const auto& line : splitLines(*xxd, "\n")) theirs.push_back(std::stoul(line, nullptr, 16));
  std::vector<unsigned long> ours;
  for (const auto& row : itemValues(r.output, "\r\n", 8, 11, theirs.size())) ours.insert(ours.end(), row.begin(), row.end());
  EXPECT_EQ(ours, theirs);
}

}  // namespace

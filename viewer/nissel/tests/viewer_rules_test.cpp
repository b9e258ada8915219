// The viewer's decisions that need no window, as tables.
#include <gtest/gtest.h>

#include "viewer/nissel/viewer_rules.h"

namespace vor::nissel {
namespace {

// Two separate rules meet here: a path is taken when a known extension stands anywhere in it,
// while the listing format goes by how the path ends. "/d/a.mem.old" is therefore taken for its
// ".mem" and yet listed as plain ASCII.
TEST(ViewerRules, DocumentsTakenAndHowTheyAreListed) {
  struct Case {
    const char* path;
    bool valid;
    ViewFormat format;  // when valid
    std::string_view label;
  } cases[] = {
      {"/d/A.MEM", true, kOctal, kOctalLabel},
      {"/d/a.mem", true, kOctal, kOctalLabel},
      {"/d/a.Mem", true, kAscii, kAsciiLabel},       // neither spelling of the table
      {"/d/x.bin", true, kBinaryOctal, kOctalLabel},
      {"/d/x.BIN", true, kBinaryOctal, kOctalLabel},
      {"/d/a.mem.old", true, kAscii, kAsciiLabel},   // ".mem" anywhere passes; listed by its end
      {"/d/notes.TXT.bak", true, kAscii, kAsciiLabel},
      {"/d/data.datum", true, kAscii, kAsciiLabel},
      {"/d/link.LLD", true, kAscii, kAsciiLabel},
      {"/d/a.doc", false, kAscii, {}},
      {"/d/memory", false, kAscii, {}},              // no point before it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidFileExtension(c.path), c.valid) << c.path;
    // For a refused path the format and label in its row are only fillers, so nothing past the
    // first check may look at them.
    if (!c.valid) continue;
    const DocumentFormat f = formatByName(c.path);
    EXPECT_EQ(f.viewFormat, c.format) << c.path;
    EXPECT_EQ(f.label, c.label) << c.path;
    // ASCII is the one format shown without conversion; the octal and binary rows must both ask
    // for it.
    EXPECT_EQ(f.convert, c.format != kAscii) << c.path;
    // The output number equals the view format except for binary documents: "/d/x.bin" has view
    // format kBinaryOctal but output number 5.
    EXPECT_EQ(f.outPutFormat, c.format == kBinaryOctal ? 5 : c.format) << c.path;
  }
}

// Start and length are printed in octal, device and format in decimal, so 01000 gives "1000" and
// 24 stays "24". A start of -1 is printed as its 32 bits without a sign, 37777777777. The device
// keeps a column for the sign, which is why 0 has two blanks before it and -1 has one.
TEST(ViewerRules, HeaderPanels) {
  struct Case {
    std::int32_t device, start, length;
    std::int16_t format;
    DocumentInfo expected;
  } cases[] = {
      {0, 0100, 2, 24, {"Logical device =  0 ", "Start Address = 100 ", "Data length = 2 ", "Data Format =  24 "}},
      {1, 01000, 0400, 24, {"Logical device =  1 ", "Start Address = 1000 ", "Data length = 400 ", "Data Format =  24 "}},
      {-1, -1, 0, 32, {"Logical device = -1 ", "Start Address = 37777777777 ", "Data length = 0 ", "Data Format =  32 "}},
  };
  for (const auto& c : cases) {
    const DocumentInfo info = documentInfo(c.device, c.start, c.length, c.format);
    EXPECT_EQ(info.device, c.expected.device);
    EXPECT_EQ(info.start, c.expected.start);
    EXPECT_EQ(info.length, c.expected.length);
    EXPECT_EQ(info.format, c.expected.format);
  }
}

TEST(ViewerRules, ClipboardTexts) {
  // The index is a sum of flags: 1 for text, 2 and 4 each for a bitmap, 8 for rich text. Rich text
  // hides plain text, so 9 (8 + 1) reads the same as 8, and 11 (8 + 2 + 1) the same as 10.
  const std::string_view texts[16] = {
      "There is nothing on the Clipboard.",         "The Clipboard contains only text.",
      "The Clipboard contains only a bitmap.",      "The Clipboard contains text and a bitmap.",
      "The Clipboard contains only a bitmap.",      "The Clipboard contains text and a bitmap.",
      "The Clipboard contains only a bitmap.",      "The Clipboard contains text and a bitmap.",
      "The Clipboard contains only rich text.",     "The Clipboard contains only rich text.",
      "The Clipboard contains rich text and a bitmap.", "The Clipboard contains rich text and a bitmap.",
      "The Clipboard contains rich text and a bitmap.", "The Clipboard contains rich text and a bitmap.",
      "The Clipboard contains rich text and a bitmap.", "The Clipboard contains rich text and a bitmap.",
  };
  for (int code = 0; code < 16; ++code) EXPECT_EQ(clipboardText(code), texts[code]) << code;
}

// The two registration switches match in any case, but "-Embedding" only as spelled, and only with
// a hyphen in front. Whatever matches no switch is a document name. A leading quote costs the line
// its first and its last character, whatever the last one is, so a lone quote leaves an empty
// name.
TEST(ViewerRules, CommandLines) {
  struct Case {
    const char* line;
    StartKind kind;
    const char* document;
  } cases[] = {
      {"", StartKind::Empty, ""},
      {"-regserver", StartKind::Register, ""},
      {"-REGSERVER", StartKind::Register, ""},
      {"-UnRegServer", StartKind::Unregister, ""},
      {"-Embedding", StartKind::Embedding, ""},
      {"-embedding", StartKind::Document, "-embedding"},  // a document name, which does not exist
      {"/RegServer", StartKind::Document, "/RegServer"},
      {"\"/data/My Dump.MEM\"", StartKind::Document, "/data/My Dump.MEM"},
      {"\"/data/x.MEM", StartKind::Document, "/data/x.ME"},  // no closing quote: the last character goes
      {"\"", StartKind::Document, ""},
      {"/data/x.MEM", StartKind::Document, "/data/x.MEM"},
  };
  for (const auto& c : cases) {
    const StartRequest r = parseCommandLine(c.line);
    EXPECT_EQ(r.kind, c.kind) << c.line;
    EXPECT_EQ(r.document, c.document) << c.line;
  }
}

// The text goes to the front, and the old entries follow in their order without the empty ones and
// without copies of the text. From a, "", b, "", a with the text "a" only a, b remain.
TEST(ViewerRules, RecentListUpdate) {
  using L = std::vector<std::string>;
  struct Case {
    L list;
    std::string text;
    L expected;
  } cases[] = {
      {{"a", "", "b", "", "a"}, "a", {"a", "b"}},
      {{}, "", {""}},                      // an empty box adds an empty first entry
      {{"", "x"}, "y", {"y", "x"}},        // which the next update removes
      {{"A", "a"}, "a", {"a", "A"}},       // exact comparison
      {{"p", "q", "r"}, "r", {"r", "p", "q"}},
  };
  for (const auto& c : cases) EXPECT_EQ(updateRecentList(c.list, c.text), c.expected) << c.text;
}

// A negative top or left becomes 10, while 0 is kept. A width or height is cut only when it is
// larger than the screen, and then to the screen less 500: 15361 against 15360 gives 14860, and
// 20000 against 11520 gives 11020.
TEST(ViewerRules, PlacementFitsTheScreen) {
  const double w = 15360, h = 11520;
  struct Case {
    ViewerPlacement stored, expected;
  } cases[] = {
      {{10, 10, 5000, 10000}, {10, 10, 5000, 10000}},
      {{-200, -1, 30000, 11520}, {10, 10, 14860, 11520}},  // the screen's own size fits
      {{0, 0, 15361, 20000}, {0, 0, 14860, 11020}},
  };
  for (const auto& c : cases) {
    const ViewerPlacement p = fitToScreen(c.stored, w, h);
    EXPECT_EQ(p.top, c.expected.top);
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

// The title alone, compared exactly, chooses the kind; the folder plays no part. For the two local
// logs the extract's name comes from the path, with "Read.txt" in place of ".dat", so it lies
// beside the log.
TEST(ViewerRules, OpenDialogNamesAndFolders) {
  struct Case {
    const char* title;
    const char* path;
    ViewKind kind;
    const char* readFile;
  } cases[] = {
      {"FTDirectiveLog.dat", "/anywhere/FTDirectiveLog.dat", kGlobalLog, ""},
      {"ftdirectivelog.dat", "/x/ftdirectivelog.dat", kDocument, ""},  // another case: a document
      {"DiskServerLog.dat", "/Logs/DiskServerLog.dat", kDiskServerLocal, "/Logs/DiskServerLogRead.txt"},
      {"TuvexLog.dat", "/t/TuvexLog.dat", kTuvexLocal, "/t/TuvexLogRead.txt"},
      {"A.MEM", "/d/A.MEM", kDocument, ""},
  };
  for (const auto& c : cases) {
    const OpenChoice o = openChoice(c.title, c.path);
    EXPECT_EQ(o.kind, c.kind) << c.title;
    EXPECT_EQ(o.localLogReadFile, c.readFile) << c.title;
    // Only the local kinds carry the chosen path along. The global log leaves both names empty
    // even though it is a ring log too.
    EXPECT_EQ(o.localLogDatFile, c.kind == kDiskServerLocal || c.kind == kTuvexLocal ? c.path : "") << c.title;
  }
  // The folder is the path up to and including its last slash. With no path, or with one that ends
  // in a slash and so names no file, the stored folder is used instead.
  EXPECT_EQ(initialFolder("/data/dumps/A.MEM", "stored"), "/data/dumps/");
  EXPECT_EQ(initialFolder("", "stored"), "stored");
  EXPECT_EQ(initialFolder("/data/dumps/", "stored"), "stored");
  // Descriptions and patterns alternate between the bars, so the text must keep an even number of
  // parts; a missing bar would shift each later pair.
  EXPECT_EQ(kOpenFilter,
            "All Ferrule (*.bin;*.lld;*.mem;*.dat;*.txt)|*.bin;*.lld;*.mem;*.dat;*.txt|Binary Files (*.bin)|*.bin|"
            "Link Load Files (*.lld)|*.lld|Memory Files(*.mem)|*.mem|Message Log Files (*.dat)|*.dat|"
            "Text Files (*.txt)|*.txt");
}

}  // namespace
}  // namespace vor::nissel

/*
 * Checks the text-record helpers on raw byte records. The helpers edit a record in place and
 * return the length of the resulting line, or a negative number when the record yields no line, so
 * the checks compare only that many leading bytes. Extension choice looks at a file's first
 * record, whereas the converter carries its link-load mark from record to record, which makes the
 * order of calls matter.
 */
#include "file_transfer/server/common/text_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vor::hoxley;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal with an embedded NUL must come in as a std::string with an explicit length, since a
// plain char pointer would end at the first NUL.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b, int n) { return n < 0 ? "<none>" : std::string(b.begin(), b.begin() + n); }

// The header record of a link-load file: "%%%", six more bytes, then
// 01 "H" 00 blank.
Bytes linkLoadHeader() { return bytes(std::string("%%%ABCDEF\x01H", 11) + std::string(1, '\0') + " HDR"); }

TEST(CleanTextRecord, StripsWhatItIsAskedAndTrailingNuls) {
  struct Case {
    std::string record;
    bool stripRecord, stripControl;
    std::string line;
  };
  // With both flags off only trailing NULs go, so A 00 B 00 keeps three bytes. The record strip
  // needs four percent signs: "%%%%12345REST" loses nine bytes, but three signs leave the record
  // whole. The control strip drops 01, 80 and FF yet keeps tab, 7F, form feed, CR and LF.
  const Case cases[] = {
      {std::string("LINE1\0\0", 7), false, false, "LINE1"},
      {std::string("\0\0\0", 3), false, false, ""},
      {std::string("A\0B\0", 4), false, false, std::string("A\0B", 3)},
      {"%%%%12345REST", true, false, "REST"},
      {"%%%%12345REST", false, false, "%%%%12345REST"},
      {"%%%12345REST", true, false, "%%%12345REST"},
      {"A\x01\tB\x7F\x80\xFF\x0C\r\n", false, true, "A\tB\x7F\x0C\r\n"},
      {std::string("A\x01\0\0", 4), false, true, "A"},
  };
  for (const auto& c : cases) {
    Bytes r = bytes(c.record);
    const int n = CleanTextRecord(r, c.stripRecord, c.stripControl);
    EXPECT_EQ(text(r, n), c.line);
  }
}

TEST(ChooseReceiveExtension, FollowsTypeLinkLoadMarkAndOption) {
  struct Case {
    std::uint32_t type;
    bool linkLoadFile;
    TextOptions options;
    std::string extension;
    bool mark;
    TextOptions after;
    bool lineLogged;
  };
  // Type 512 gives .BIN and leaves the options alone even for a link-load header. For type 130
  // with that header, the first option decides between .TXT and .LLD, and stripControl comes back
  // false. Without the header the line is logged only if the first option was set.
  const Case cases[] = {
      {512, true, {true, true, true}, ".BIN", false, {true, true, true}, false},
      {130, true, {true, true, true}, ".TXT", true, {true, false, false}, false},
      {130, true, {false, false, true}, ".LLD", true, {false, false, false}, false},
      {130, true, {false, false, false}, ".LLD", true, {false, false, false}, false},
      {130, false, {true, true, false}, ".TXT", false, {true, true, false}, true},
      {130, false, {false, true, true}, ".TXT", false, {false, true, true}, false},
  };
  for (const auto& c : cases) {
    const Bytes first = c.linkLoadFile ? linkLoadHeader() : bytes("PLAIN TEXT");
    TextOptions options = c.options;
    bool logged = false;
    const auto choice = ChooseReceiveExtension(c.type, first, options, [&](const std::string& l) {
      logged = true;
      EXPECT_EQ(l, kNotLinkLoadLine);
    });
    EXPECT_EQ(choice.extension, c.extension);
    EXPECT_EQ(choice.linkLoadMark, c.mark);
    EXPECT_EQ(options.stripRecord, c.after.stripRecord);
    EXPECT_EQ(options.stripControl, c.after.stripControl);
    EXPECT_EQ(logged, c.lineLogged);
  }
  EXPECT_TRUE(IsLinkLoadFile(linkLoadHeader()));
  // These eleven bytes stop right after the "H", so the 00 and blank that complete the marker are
  // absent.
  EXPECT_FALSE(IsLinkLoadFile(bytes("%%%ABCDEF\x01H")));
}

TEST(LinkLoadConverter, TurnsAFileOfRecordsIntoLines) {
  std::string longText(120, 'x');
  // The header must come first to keep the mark; after it, even a record without the nine-byte
  // prefix passes. Past the prefix, 01 drops the record, 02 with "I" skips five bytes in all, NULs
  // vanish even mid-line, and 120 characters are cut to 116. Some literals are split because a
  // following A or D would be read as part of the hex escape.
  const std::vector<std::pair<Bytes, std::string>> file = {
      {linkLoadHeader(), "<none>"},
      {bytes("%%%123456PLAIN LINE"), "PLAIN LINE"},
      {bytes("%%%123456\x01" "DROPPED"), "<none>"},
      {bytes("%%%123456\x02" "ABCDHELLO"), "<none>"},
      {bytes("%%%123456\x02IABCHELLO"), "HELLO"},
      {bytes(std::string("%%%123456A\0B\0\0", 14)), std::string("AB", 2)},
      {bytes("%%%123456" + std::string(22, 'y') + "\x02" + "z"), std::string(22, 'y') + "z"},
      {bytes("%%%123456" + longText), longText.substr(0, 116)},
      {bytes("NO PREFIX"), "NO PREFIX"},
  };
  LinkLoadConverter conv(true);
  std::vector<std::string> logged;
  for (const auto& [record, line] : file) {
    Bytes r = record;
    const int n = conv.ConvertLinkLoadRecord(r, [&](const std::string& l) { logged.push_back(l); });
    EXPECT_EQ(text(r, n), line);
    EXPECT_TRUE(conv.mark());
  }
  // Nothing logged so far means the single line expected below can come only from the oversized
  // record.
  EXPECT_TRUE(logged.empty());

  // A record too long for a link-load line: the mark goes, the record stays
  // as it came.
  Bytes big = bytes("%%%123456" + std::string(250, 'q'));
  const Bytes asReceived = big;
  const int n = conv.ConvertLinkLoadRecord(big, [&](const std::string& l) { logged.push_back(l); });
  EXPECT_FALSE(conv.mark());
  // The length must cover all 259 bytes, prefix included.
  EXPECT_EQ(text(big, n), text(asReceived, static_cast<int>(asReceived.size())));
  EXPECT_EQ(logged, std::vector<std::string>{kNotLinkLoadLine});
}

TEST(LinkLoadConverter, AFirstRecordWithoutTheMarkerIsNoLinkLoadFile) {
  // The second record has the prefix but no 01 "H", so the prefix alone does not keep the mark.
  // Each record gets a new converter because the check concerns a file's first record.
  for (const Bytes& first : {bytes("PLAIN"), bytes("%%%ABCDEF no marker")}) {
    LinkLoadConverter conv(true);
    std::vector<std::string> logged;
    Bytes r = first;
    const int n = conv.ConvertLinkLoadRecord(r, [&](const std::string& l) { logged.push_back(l); });
    EXPECT_FALSE(conv.mark());
    EXPECT_EQ(text(r, n), text(first, static_cast<int>(first.size())));
    EXPECT_EQ(logged, std::vector<std::string>{kNotLinkLoadLine});
  }
}

}  // namespace

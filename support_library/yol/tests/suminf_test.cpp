// Summary information: what Yol writes is what file(1) and olefile read,
// sets written by others read back whole, the layout is the fixed one, and
// a damaged set is read as far as it holds.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "support_library/yol/compound_file.h"
#include "support_library/yol/include/yol_storage.h"
#include "support_library/yol/tests/files_test_support.h"
#include "support_library/yol/tests/yol_test_support.h"
#include "support_library/yol/text.h"

namespace cfb = vor::yol::cfb;
using vor::yol::fromUtf8;

namespace {

// The control character U+0005 is part of the stream's name. The hex escape ends where it should
// because S is not a hex digit.
constexpr char16_t kSummaryName[] = u"\x0005SummaryInformation";

struct ClockFixture : ::testing::Test {
  // 2001-03-07 14:05:09 UTC; TZ is UTC, so local time is the same.
  vor::clock::ManualClock clock;
  void SetUp() override { vor::clock::Clock::install(&clock); }
  // The installed clock is a member of the fixture, so it has to be taken out again before the
  // fixture is destroyed, or the global pointer would dangle.
  void TearDown() override { vor::clock::Clock::install(nullptr); }
  // The time set above in FILETIME units, 100 nanoseconds each, counted from 1601-01-01 UTC.
  static constexpr std::uint64_t kNowFileTime = 126284475090000000ull;
};

std::string path(const std::string& name) { return yoltest::scratch() + "/" + name; }

// Looks only below the root, entry 0. A file without the stream fails the test and gives an empty
// vector, so callers check the size before they read at fixed offsets.
std::vector<std::uint8_t> summaryStream(const std::string& file) {
  cfb::Document doc;
  EXPECT_EQ(cfb::parse(yoltest::readBytes(file), doc), cfb::kOk);
  const long i = doc.find(0, kSummaryName);
  EXPECT_GE(i, 0);
  return i < 0 ? std::vector<std::uint8_t>{} : doc.entries[static_cast<std::size_t>(i)].data;
}

// Reads four bytes, low byte first, without a bounds check: at + 3 must lie inside b. The top byte
// is widened first because a byte of 0x80 or more shifted by 24 does not fit a signed int.
std::uint32_t at32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A property set stream built by hand: (id, type, value bytes) in the
// order given.
struct Prop {
  // value holds what follows the type word and must already be padded to a multiple of four, as
  // text() and num() return it.
  std::uint32_t id, type;
  std::vector<std::uint8_t> value;
};
void push32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The count includes the terminator but not the padding: "Title" gives the count 6, five letters,
// a zero and two more zeros, 12 bytes in all.
std::vector<std::uint8_t> text(const std::string& s) {
  std::vector<std::uint8_t> v;
  push32(v, static_cast<std::uint32_t>(s.size() + 1));
  v.insert(v.end(), s.begin(), s.end());
  v.push_back(0);
  while (v.size() % 4) v.push_back(0);
  return v;
}
// Low byte first, then zeros up to a multiple of four: num(1252, 2) gives E4 04 00 00.
std::vector<std::uint8_t> num(std::uint64_t v, int bytes) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  while (out.size() % 4) out.push_back(0);
  return out;
}
// The header takes 28 bytes and the format id with its section offset 20 more, so the one section
// starts at byte 48. The section holds its size, the property count, one (id, offset) pair per
// property and then the values. Offsets count from the section's start, so the first value lies at
// 8 + 8n: with three properties at 32, which is byte 80 of the stream. Pairs and values grow side
// by side because each offset depends on the sizes of the values before it.
std::vector<std::uint8_t> propertySet(const std::vector<Prop>& props) {
  std::vector<std::uint8_t> s = {0xFE, 0xFF, 0, 0, 5, 1, 2, 0};
  for (int i = 0; i < 16; ++i) s.push_back(static_cast<std::uint8_t>(0xC0 + i));  // class id
  push32(s, 1);
  const std::uint8_t fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                  0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
  s.insert(s.end(), std::begin(fmtid), std::end(fmtid));
  push32(s, 48);
  std::vector<std::uint8_t> values;
  std::vector<std::uint8_t> pairs;
  const std::uint32_t first = 8 + 8 * static_cast<std::uint32_t>(props.size());
  for (const auto& p : props) {
    push32(pairs, p.id);
    push32(pairs, first + static_cast<std::uint32_t>(values.size()));
    push32(values, p.type);
    values.insert(values.end(), p.value.begin(), p.value.end());
  }
  // The section's size includes its own size and count words, which first already covers.
  push32(s, first + static_cast<std::uint32_t>(values.size()));
  push32(s, static_cast<std::uint32_t>(props.size()));
  s.insert(s.end(), pairs.begin(), pairs.end());
  s.insert(s.end(), values.begin(), values.end());
  return s;
}

// A compound file with the summary stream `summary` and two more streams.
cfb::Document fileWith(std::vector<std::uint8_t> summary) {
  // A new Document is taken to hold its root at index 0. The streams therefore become entries 1 to
  // 3 in the order added, and the rewriting test relies on 2 and 3.
  cfb::Document doc;
  auto add = [&](std::u16string name, std::vector<std::uint8_t> data) {
    cfb::Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    doc.entries.push_back(std::move(e));
    doc.entries[0].children.push_back(doc.entries.size() - 1);
  };
  add(kSummaryName, std::move(summary));
  // Compound files normally keep streams under 4096 bytes in the mini stream, so these two sizes
  // cover both ways of storing data.
  std::vector<std::uint8_t> big(9000), small(77);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(200 - i);
  add(u"WordDocument", big);
  add(u"Data", small);
  return doc;
}

}  // namespace

using SummaryInfo = ClockFixture;

TEST_F(SummaryInfo, FileAndOlefileReadWhatYolWrote) {
  const std::u16string file = fromUtf8(path("new.doc"));
  YolCSumInf info;
  // The second argument decides whether a file that does not exist is created; without it the
  // object stays unusable until a later Initialize succeeds.
  EXPECT_FALSE(info.Initialize(file, YOL_FALSE));
  EXPECT_EQ(info.LastResult(), YOL_STG_E_FILENOTFOUND);
  EXPECT_FALSE(info.SetPages(3));  // not initialised
  ASSERT_TRUE(info.Initialize(file, YOL_TRUE));
  YolFileTime created{};
  // The creation time comes from the installed clock and can be read before anything has been
  // written.
  ASSERT_TRUE(info.GetFileTime(&created, YOL_PID_CREATE_DTM));
  EXPECT_EQ(created.dwLowDateTime | (std::uint64_t{created.dwHighDateTime} << 32), kNowFileTime);
  EXPECT_TRUE(info.SetString(u"Hello", YOL_PID_TITLE));
  EXPECT_TRUE(info.SetString(u"X", YOL_PID_AUTHOR));
  EXPECT_TRUE(info.SetPages(3));
  ASSERT_TRUE(info.Write());
  ASSERT_TRUE(info.Close());

  const auto f = vor::testsupport::runProgram("file", {"-b", yoltest::scratch() + "/new.doc"});
  EXPECT_NE(f.out.find("Title: Hello, Author: X"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("Number of Pages: 3"), std::string::npos) << f.out;

  const auto r = yoltest::runPython("olefile", R"(
import olefile, sys
m = olefile.OleFileIO(sys.argv[1]).get_metadata()
print(repr(m.title), repr(m.author), m.num_pages, m.create_time, m.codepage)
)", {yoltest::scratch() + "/new.doc"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The texts come back as bytes because they are stored as narrow strings, in the code page the
  // set itself names.
  EXPECT_EQ(r.out, "b'Hello' b'X' 3 2001-03-07 14:05:09 1252\n");
}

TEST_F(SummaryInfo, WritesTheFixedLayout) {
  const std::string file = path("layout.doc");
  YolCSumInf info;
  ASSERT_TRUE(info.Initialize(fromUtf8(file), YOL_TRUE));
  ASSERT_TRUE(info.Write());
  info.Close();
  auto s = summaryStream(file);
  ASSERT_GE(s.size(), 200u);
  EXPECT_EQ(at32(s, 0), 0x0000FFFEu);
  EXPECT_EQ(at32(s, 4), YOL_SUMINF_OS_VERSION);
  EXPECT_EQ(at32(s, 24), 1u);
  EXPECT_EQ(at32(s, 28), 0xF29F85E0u);
  EXPECT_EQ(at32(s, 44), 48u);
  // Nine empty texts: 152 + code page 8 + 9 x 12 + 4 times x 12 + 4 numbers x 8.
  EXPECT_EQ(at32(s, 48), 348u);
  EXPECT_EQ(at32(s, 52), 18u);
  // The order is fixed but not ascending: 18 stands between 9 and 10, and 17 is not written. Pair
  // k starts at byte 56 + 8k, after the section's size and count.
  const std::uint32_t order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 10, 11, 12, 13, 14, 15, 16, 19};
  for (int k = 0; k < 18; ++k) EXPECT_EQ(at32(s, 56 + 8 * k), order[k]) << k;
  // 8 + 18 x 8 = 152 is the first value's offset, which puts the code page at byte 48 + 152 = 200.
  EXPECT_EQ(at32(s, 60), 152u);
  EXPECT_EQ(at32(s, 200), 2u);  // code page, 16-bit
  EXPECT_EQ(at32(s, 204), 1252u);
  EXPECT_EQ(s.size(), 48u + 348u);

  // A title of 5 characters: count 6, then two zero bytes of padding.
  ASSERT_TRUE(info.Initialize(fromUtf8(file), YOL_FALSE));
  info.SetString(u"Hello", YOL_PID_TITLE);
  ASSERT_TRUE(info.Write());
  info.Close();
  s = summaryStream(file);
  // The title is the second pair, with its id at 64 and its offset at 68. The code page before it
  // takes 8 bytes, so 152 becomes 160, byte 208 of the stream.
  ASSERT_EQ(at32(s, 68), 160u);  // title's offset
  EXPECT_EQ(at32(s, 208), 30u);
  EXPECT_EQ(at32(s, 212), 6u);
  // The explicit length is needed: built from the literal alone, the string would end at its first
  // zero.
  EXPECT_EQ(std::string(s.begin() + 216, s.begin() + 224), std::string("Hello\0\0\0", 8));
  // Type, count and 8 text bytes make 16, so 160 becomes 176. An empty text takes 12, which is why
  // the section grows by only 4, from 348 to 352.
  EXPECT_EQ(at32(s, 76), 176u);  // the next value after the padding
  EXPECT_EQ(at32(s, 48), 352u);
}

TEST_F(SummaryInfo, ReadsASetInAnotherOrderAndPassesOverOthers) {
  const std::string file = path("other.doc");
  yoltest::writeBytes(file, cfb::serialize(fileWith(propertySet({
                                {19, 3, num(2, 4)},
                                {0x80, 30, text("not a property of ours")},
                                {17, 71, num(0, 12)},  // thumbnail: passed over
                                {13, 64, num(kNowFileTime + 600000000ull, 8)},
                                {4, 30, text("Ann\xe9")},
                                {1, 2, num(1252, 2)},
                                {10, 64, num(1200000000ull, 8)},
                                {14, 3, num(42, 4)},
                                {18, 30, text("Writer")},
                                {2, 30, text("A title")},
                                {12, 64, num(kNowFileTime, 8)},
                                {16, 3, num(1234, 4)},
                                {9, 30, text("7")},
                            }))));
  YolCSumInf info;
  ASSERT_TRUE(info.Initialize(fromUtf8(file), YOL_FALSE));
  struct Expect {
    std::uint32_t id;
    const char16_t* text;  // null: FALSE
  };
  // What the set does not hold still has a defined answer: a text gives FALSE, a time the start of
  // 1601 and a number "0". Ids 17, 1 and 20 give FALSE, although the set does contain 17 and 1.
  const Expect expected[] = {
      {2, u"A title"}, {3, nullptr}, {4, u"Ann\u00e9"}, {9, u"7"}, {18, u"Writer"},
      {10, u"2"},  // 1,200,000,000 units are two minutes
      {11, u"01/01/1601 00:00:00"}, {12, u"03/07/2001 14:05:09"}, {13, u"03/07/2001 14:06:09"},
      {14, u"42"}, {15, u"0"}, {16, u"1234"}, {19, u"2"}, {17, nullptr}, {1, nullptr}, {20, nullptr},
  };
  for (const auto& e : expected) {
    // The old content shows that GetString empties the string even when it returns FALSE.
    std::u16string t = u"stale";
    EXPECT_EQ(info.GetString(t, e.id), e.text ? YOL_TRUE : YOL_FALSE) << e.id;
    EXPECT_EQ(t, e.text ? e.text : u"") << e.id;
  }
  std::uint32_t n = 0;
  EXPECT_TRUE(info.GetCharacters(&n));
  EXPECT_EQ(n, 1234u);

  // Written back, the class id read stays with the set.
  ASSERT_TRUE(info.Write());
  info.Close();
  const auto s = summaryStream(file);
  // propertySet numbers the class id C0 to CF, so bytes 8 and 23 are its first and last.
  EXPECT_EQ(s[8], 0xC0);
  EXPECT_EQ(s[23], 0xCF);
}

TEST_F(SummaryInfo, RewritingKeepsTheOtherStreamsAndNeverShortens) {
  const std::string file = path("two.doc");
  std::vector<std::uint8_t> longSet = propertySet({{2, 30, text("Old")}});
  // The filler behind the set stands for bytes that belong to no property; they must survive a
  // rewrite in place.
  longSet.resize(1000, 0xAB);
  const cfb::Document original = fileWith(longSet);
  yoltest::writeBytes(file, cfb::serialize(original));
  YolCSumInf info;
  ASSERT_TRUE(info.Initialize(fromUtf8(file), YOL_FALSE));
  info.SetString(u"New", YOL_PID_TITLE);
  ASSERT_TRUE(info.Write());
  info.Close();

  const auto s = summaryStream(file);
  ASSERT_EQ(s.size(), 1000u);
  EXPECT_EQ(s[999], 0xAB);
  // "New" with its terminator fills four bytes, just as an empty text does, so the section has the
  // 348 bytes of the empty layout and ends before byte 396.
  EXPECT_EQ(s[48 + at32(s, 48)], 0xAB);  // the first byte after the set

  const auto r = yoltest::runPython("olefile", R"(
import olefile, sys
o = olefile.OleFileIO(sys.argv[1])
print(o.openstream("WordDocument").read().hex())
print(o.openstream("Data").read().hex())
print(repr(o.get_metadata().title))
)", {file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto hex = [](const std::vector<std::uint8_t>& v) {
    std::string out;
    for (auto b : v) out += fmt::format("{:02x}", b);
    return out;
  };
  EXPECT_EQ(r.out, hex(original.entries[2].data) + "\n" + hex(original.entries[3].data) + "\nb'New'\n");
}

// The copy's 9 pages reach the file but not a, so a's later Write puts 0 back. After b = a, b
// writes to a.doc with a's values, and b.doc keeps the empty set from b's earlier Write. Hence the
// output has "Only a" with 0 pages, then an empty title with 0.
TEST_F(SummaryInfo, ValuesBelongToTheObjectAndCopiesShareTheFile) {
  YolCSumInf a, b;
  ASSERT_TRUE(a.Initialize(fromUtf8(path("a.doc")), YOL_TRUE));
  ASSERT_TRUE(b.Initialize(fromUtf8(path("b.doc")), YOL_TRUE));
  a.SetString(u"Only a", YOL_PID_TITLE);
  std::u16string t;
  EXPECT_FALSE(b.GetString(t, YOL_PID_TITLE));
  {
    YolCSumInf copy(a);
    EXPECT_TRUE(copy.GetString(t, YOL_PID_TITLE));
    EXPECT_EQ(t, u"Only a");
    copy.SetPages(9);
    EXPECT_TRUE(copy.Write());
  }  // the copy lets go; a still holds the file
  EXPECT_TRUE(a.Write());
  b.Write();
  b = a;  // b lets go of its own file
  // Closing a must not close the file for b, which shares it since the assignment.
  a.Close();
  EXPECT_TRUE(b.Write());
  b.Close();
  const auto r = yoltest::runPython("olefile", R"(
import olefile, sys
for f in sys.argv[1:]:
    m = olefile.OleFileIO(f).get_metadata()
    print(repr(m.title), m.num_pages)
)", {path("a.doc"), path("b.doc")});
  EXPECT_EQ(r.out, "b'Only a' 0\nb'' 0\n") << r.err;
}

TEST_F(SummaryInfo, DamagedSetsReadAsFarAsTheyHold) {
  // The order matters. Title comes first, so damage to it also loses the page count behind it,
  // while a cut in Author, the last value, leaves both readable.
  const auto good = propertySet({{2, 30, text("Title")}, {14, 3, num(5, 4)}, {4, 30, text("Author")}});
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char16_t* title;  // what reads back
    std::uint32_t pages;
  };
  // Overwrites a word in place. The cases use bytes 24 (section count), 44 (section offset), 52
  // (property count) and 60 (the title's offset, here 32).
  auto set32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::vector<Case> cases = {
      {"whole", [](auto&) {}, u"Title", 5},
      {"shorter than the header", [](auto& b) { b.resize(20); }, u"", 0},
      {"huge section count", [&](auto& b) { set32(b, 24, 0xFFFFFFFF); }, u"", 0},
      {"section beyond the stream", [&](auto& b) { set32(b, 44, 0x7FFFFFF0); }, u"", 0},
      {"huge property count", [&](auto& b) { set32(b, 52, 0x20000000); }, u"", 0},
      {"value offset beyond the stream", [&](auto& b) { set32(b, 60, 0xFFFFFF00); }, u"", 0},
      {"huge text length", [&](auto& b) { set32(b, 48 + at32(b, 60) + 4, 0xFFFFFFF0); }, u"", 0},
      {"text without terminator",
       [&](auto& b) { b[48 + at32(b, 60) + 8 + 5] = 'X'; }, u"TitleX", 5},
      {"cut inside the last value", [](auto& b) { b.resize(b.size() - 6); }, u"Title", 5},
  };
  for (const auto& c : cases) {
    auto set = good;
    c.spoil(set);
    const std::string file = path("damaged.doc");
    yoltest::writeBytes(file, cfb::serialize(fileWith(set)));
    YolCSumInf info;
    // Damage inside the summary stream does not make Initialize fail; the values that cannot be
    // read are just empty or 0.
    ASSERT_TRUE(info.Initialize(fromUtf8(file), YOL_FALSE)) << c.what;
    std::u16string t;
    info.GetString(t, YOL_PID_TITLE);
    EXPECT_EQ(t, c.title) << c.what;
    // GetPages has to store the 0 itself, since 99 would otherwise remain.
    std::uint32_t pages = 99;
    info.GetPages(&pages);
    EXPECT_EQ(pages, c.pages) << c.what;
  }

  // A file that is not a compound file at all gives FALSE with the result.
  yoltest::writeBytes(path("plain.doc"), {'h', 'i'});
  YolCSumInf info;
  EXPECT_FALSE(info.Initialize(fromUtf8(path("plain.doc")), YOL_TRUE));
  EXPECT_EQ(info.LastResult(), YOL_STG_E_FILEALREADYEXISTS);
}

TEST_F(SummaryInfo, MutatedSetsNeverOverread) {
  const auto good = propertySet({{2, 30, text("Title")}, {14, 3, num(5, 4)}, {12, 64, num(kNowFileTime, 8)},
                                 {4, 30, text("Author")}, {1, 2, num(1252, 2)}});
  // The fixed seed makes each run produce the same sets, so a failing round can be repeated.
  std::mt19937 rng(7011);
  const std::string file = path("fuzz.doc");
  for (int round = 0; round < 300; ++round) {
    auto set = good;
    for (int e = 0, n = 1 + static_cast<int>(rng() % 6); e < n; ++e) {
      const std::size_t at = rng() % set.size();
      if (rng() % 5 == 0)
        set.resize(at);
      else
        set[at] = static_cast<std::uint8_t>(rng() % 3 ? rng() : 0xFF);
      // A cut at position 0 leaves nothing to change, and the next rng() % set.size() would divide
      // by zero.
      if (set.empty()) break;
    }
    yoltest::writeBytes(file, cfb::serialize(fileWith(set)));
    YolCSumInf info;
    ASSERT_TRUE(info.Initialize(fromUtf8(file), YOL_FALSE));
    std::u16string t;
    // No value is compared, since a mutated set may hold anything; the test is that each read
    // returns without leaving the data.
    for (std::uint32_t id = 1; id <= 19; ++id) info.GetString(t, id);
  }
}

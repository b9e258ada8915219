// The view's text model against a plain string holding the same text: the
// line structure (CR LF counted as two characters), reads across pages,
// edits over a file, a file that grows while it is indexed and one that
// shrinks behind the model's back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "viewer/nissel/tests/nissel_support.h"
#include "viewer/nissel/text_model.h"
#include "viewer/tests/test_support.h"

namespace vor::nissel {
namespace {

using viewertest::freshFolder;
using viewertest::writeFile;
using testing::sameText;

constexpr std::uint64_t kPage = TextModel::kPageSize;

// The line starts of a text: 0 and every position after a line feed.
std::vector<std::uint64_t> lineStarts(const std::string& s) {
  std::vector<std::uint64_t> starts{0};
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') starts.push_back(i + 1);
  return starts;
}

// Checks every line's start, end and text, and the line of sampled
// positions (every position for short texts).
void expectSameText(const TextModel& m, const std::string& s) {
  ASSERT_EQ(m.length(), s.size());
  ASSERT_TRUE(sameText(m.text(0, s.size()), s));
  const auto starts = lineStarts(s);
  ASSERT_EQ(m.lineCount(), starts.size());
  // Every line of shorter texts; a sample, the last line among them, of longer ones.
  std::vector<std::size_t> lines;
  for (std::size_t line = 0; line < starts.size(); line += starts.size() / 1500 + 1) lines.push_back(line);
  if (lines.back() != starts.size() - 1) lines.push_back(starts.size() - 1);
  for (std::size_t line : lines) {
    const std::uint64_t start = starts[line];
    std::uint64_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : s.size();
    if (line + 1 < starts.size() && end > start && s[end - 1] == '\r') --end;
    ASSERT_EQ(m.lineStart(line), start) << "line " << line;
    ASSERT_EQ(m.lineEnd(line), end) << "line " << line;
    if (end - start < 4096) {
      ASSERT_EQ(m.lineText(line), s.substr(start, end - start)) << "line " << line;
    }
  }
  const std::uint64_t step = s.size() < 5000 ? 1 : s.size() / 997 + 1;
  for (std::uint64_t pos = 0; pos <= s.size(); pos += step) {
    const auto line = static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
    ASSERT_EQ(m.lineOf(pos), line) << "position " << pos;
  }
  EXPECT_EQ(m.lineOf(s.size()), starts.size() - 1);
}

class TextModelTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = freshFolder("text_model"); }

  // A model over a file holding `s`, indexed in steps of `step` bytes.
  std::unique_ptr<TextModel> overFile(const std::string& s, std::uint64_t step = UINT64_MAX) {
    const std::string path = folder + "/doc" + std::to_string(++files) + ".txt";
    writeFile(path, s);
    auto m = std::make_unique<TextModel>(::open(path.c_str(), O_RDONLY | O_CLOEXEC), s.size());
    while (m->indexMore(step)) {
    }
    // Asking for more of a file taken in whole changes nothing.
    EXPECT_FALSE(m->indexMore(UINT64_MAX));
    return m;
  }

  std::string folder;
  int files = 0;
};

// Texts whose lines, line ends and page boundaries fall in every way.
std::vector<std::pair<const char*, std::string>> documents() {
  std::string listing;
  for (int i = 0; i < 3000; ++i) listing += "000000100  00000001 20241103 ...ABC line " + std::to_string(i) + "\r\n";
  std::string crlfOnPage(kPage - 1, 'x');
  crlfOnPage += "\r\nnext\r\n";  // the CR ends a page, its LF begins the next
  std::string longLine(3 * kPage + 17, 'L');
  longLine += "\nshort";
  return {
      {"empty", ""},
      {"one line, no end", "abc"},
      {"CR LF lines", "a\r\nbc\r\n\r\nd"},
      {"LF lines and a trailing end", "a\nb\n"},
      {"lone CR stays in its line", "a\rb\r\nc"},
      {"only line ends", "\r\n\r\n\n"},
      {"a listing over several pages", listing},
      {"CR LF split by a page end", crlfOnPage},
      {"a line longer than three pages", longLine},
  };
}

TEST_F(TextModelTest, LinesAndTextMatchThePlainText) {
  for (const auto& [name, s] : documents()) {
    SCOPED_TRACE(name);
    expectSameText(TextModel(s), s);
    expectSameText(*overFile(s), s);
    // Indexed in uneven steps, as the view takes a file in.
    expectSameText(*overFile(s, 4099), s);
  }
}

TEST_F(TextModelTest, LongestLineLeavesOutLineEnds) {
  EXPECT_EQ(overFile("ab\r\nabcde\r\nabc")->longestLine(), 5u);
  EXPECT_EQ(TextModel("xyz\nabcdef").longestLine(), 6u);
}

TEST_F(TextModelTest, EditsOverAFileMatchTheSameEditsOnAString) {
  std::string s;
  for (int i = 0; i < 2500; ++i) s += "line " + std::to_string(i) + (i % 7 ? "\r\n" : "\n");
  auto m = overFile(s, 10000);
  std::mt19937 rng(4711);
  const std::vector<std::string> inserts{"x", "\r\n", "typed text", "\n\n", std::string(300, 'p') + "\r\nq"};
  for (int round = 0; round < 300; ++round) {
    std::uint64_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    if (rng() % 3) {
      const std::string& t = inserts[rng() % inserts.size()];
      m->insert(pos, t);
      s.insert(pos, t);
    } else {
      const std::uint64_t n = rng() % 700;
      m->erase(pos, n);
      if (pos < s.size()) s.erase(pos, n);
    }
    // Typing: runs of single characters at one caret.
    if (round % 50 == 0) {
      for (char c : std::string("abc\r\ndef")) {
        const std::uint64_t at = std::min<std::uint64_t>(pos + 3, s.size());
        m->insert(at, std::string(1, c));
        s.insert(at, 1, c);
        pos += 1;
      }
    }
    if (round % 25 == 0) {
      ASSERT_NO_FATAL_FAILURE(expectSameText(*m, s)) << "round " << round;
    }
  }
  expectSameText(*m, s);
  m->erase(0, s.size());
  expectSameText(*m, "");
  m->append("again\r\n");
  expectSameText(*m, "again\r\n");
}

TEST_F(TextModelTest, AFileThatGrowsIsTakenInAsItIsWritten) {
  const std::string path = folder + "/growing.txt";
  const int writer = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(writer, 0);
  TextModel m(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0);
  std::string written;
  for (int part = 0; part < 40; ++part) {
    // Uneven parts, so that pages are read while only partly written.
    std::string chunk;
    for (int i = 0; i < 97 * (part + 1); ++i) chunk += "w" + std::to_string(part) + "-" + std::to_string(i) + "\r\n";
    chunk += "half a line ";
    ASSERT_EQ(::write(writer, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    written += chunk;
    m.setFileEnd(m.fileSize());
    while (m.indexMore(5000)) {
    }
    ASSERT_NO_FATAL_FAILURE(expectSameText(m, written)) << "part " << part;
  }
  ::close(writer);
  EXPECT_TRUE(m.fullyIndexed());
}

TEST_F(TextModelTest, AFileCutShortBehindTheModelReadsAsNuls) {
  // More pages than the cache keeps, so the first is read again.
  const std::string s(20 * kPage, 'a');
  const std::string path = folder + "/cut.txt";
  writeFile(path, s);
  TextModel m(::open(path.c_str(), O_RDONLY | O_CLOEXEC), s.size());
  m.indexMore(UINT64_MAX);
  ASSERT_EQ(::truncate(path.c_str(), 10), 0);
  EXPECT_EQ(m.length(), s.size());
  EXPECT_EQ(m.text(0, 12), std::string(10, 'a') + std::string(2, '\0'));
  EXPECT_EQ(m.text(s.size() - 4, 10).size(), 4u);
  EXPECT_EQ(m.lineCount(), 1u);
}

}  // namespace
}  // namespace vor::nissel

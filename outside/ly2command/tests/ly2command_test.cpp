// The parser against the examples of ENCODING.md, cut into blocks anywhere,
// and against bytes that make no sense.
#include "outside/ly2command/ly2_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "testing/support/exact_input.h"

namespace vor::ly2command {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ExactInput;

// One row of the example table: the script to encode, the bytes it must give, and the event lines
// those bytes must raise.
struct Example {
  std::string script;
  Bytes bytes;
  std::vector<std::string> events;
};

// Takes spaces and backticks off both ends in whatever order they come, so " `At 5 2` " becomes
// "At 5 2". Those inside the cell stay.
std::string strip(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '`')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '`')) s.pop_back();
  return s;
}

// The rows of the document's example table.
std::vector<Example> examples() {
  std::ifstream in(VOR_LY2_ENCODING);
  std::vector<Example> out;
  std::string line;
  bool inExamples = false;
  while (std::getline(in, line)) {
    // Every second-level heading sets the flag anew, so the heading after "## Examples" ends the
    // table. A "### " line does not match and leaves the flag as it was.
    if (line.rfind("## ", 0) == 0) inExamples = line == "## Examples";
    // An example row opens with a code cell, so the table's title row and its dashes are passed
    // over here.
    if (!inExamples || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string cell;
    bool inCode = false;
    // The leading bar is dropped first, or the row would begin with an empty cell. A cell is
    // stored when its closing bar is met, and a bar between backticks counts as part of the cell.
    for (char c : line.substr(1)) {
      if (c == '`') inCode = !inCode;
      if (c == '|' && !inCode) {
        cells.push_back(strip(cell));
        cell.clear();
      } else {
        cell.push_back(c);
      }
    }
    // A row without exactly three cells is left out silently. Only the row count asserted in
    // DocumentExamplesEncodeAndParse would show that many went missing.
    if (cells.size() != 3) continue;
    Example e{cells[0], {}, {}};
    std::istringstream hex(cells[1]);
    for (std::string h; hex >> h;) e.bytes.push_back(static_cast<std::uint8_t>(std::stoi(h, nullptr, 16)));
    std::string ev = cells[2];
    // Splits the event cell at "; ". For "A; B" the first pass stores "A" and moves start to 3,
    // the second finds no separator, stores "B" and ends. A cell with one event gives one entry.
    for (std::size_t start = 0;;) {
      const std::size_t semi = ev.find("; ", start);
      e.events.push_back(ev.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos) break;
      start = semi + 2;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Runs the bytes through a new parser in blocks of `cut` bytes, the last one shorter if need be: 7
// bytes with a cut of 3 go in as 3, 3 and 1. A cut of 0 hands them over in one block.
std::vector<std::string> parse(const Bytes& bytes, std::size_t cut = 0) {
  EventText events;
  Ly2Command parser(&events);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = cut == 0 ? bytes.size() : std::min(cut, bytes.size() - at);
    const ExactInput block{std::span(bytes).subspan(at, n)};
    std::int32_t count = static_cast<std::int32_t>(n);
    parser.ParseHostData(block.bytes(), count);
    at += n;
  }
  // Input given to this helper must end on a whole element. EXPECT is used because ASSERT cannot
  // be used in a function that returns a value.
  EXPECT_EQ(parser.pending(), 0u);
  return events.lines;
}

// The encoder and the parser are each held to the document, not to each other, so a mistake they
// shared would still show.
TEST(Ly2Encoding, DocumentExamplesEncodeAndParse) {
  const auto table = examples();
  // Without this check an unopened document would give an empty table, and the loop would pass
  // with nothing compared.
  ASSERT_GE(table.size(), 30u) << "the example table of ENCODING.md was not found";
  for (const auto& e : table) {
    SCOPED_TRACE(e.script);
    Bytes encoded;
    std::string error;
    ASSERT_TRUE(encodeScript(e.script, encoded, &error)) << error;
    EXPECT_EQ(encoded, e.bytes);
    EXPECT_EQ(parse(e.bytes), e.events);
  }
}

TEST(Ly2Encoding, ExamplesCutAtEveryByteRaiseTheSameCommands) {
  Bytes all;
  for (const auto& e : examples()) all.insert(all.end(), e.bytes.begin(), e.bytes.end());
  // Cutting a text run gives two writes; everything else is the same, so
  // compare what each cut leaves on a small screen model.
  auto screen = [](const Bytes& bytes, std::size_t cut) {
    // Text goes to the cells and not to `lines`, because the number of writes depends on the cuts.
    // The other events are still recorded by EventText.
    struct Model : EventText {
      std::string cells = std::string(80 * 48, ' ');
      void HostWriteText(std::int16_t X, std::int16_t Y, const std::string& t) override {
        for (std::size_t i = 0; i < t.size(); ++i) cells[(Y * 80 + X + i) % cells.size()] = t[i];
      }
    } model;
    Ly2Command parser(&model);
    for (std::size_t at = 0; at < bytes.size(); at += cut) {
      const ExactInput block{std::span(bytes).subspan(at, std::min(cut, bytes.size() - at))};
      std::int32_t n = static_cast<std::int32_t>(block.size());
      parser.ParseHostData(block.bytes(), n);
    }
    return std::make_pair(model.cells, model.lines);
  };
  const auto whole = screen(all, all.size());
  // Block lengths 1 to 11 lie on both sides of kMaxPartial (7), so some elements span several
  // blocks and some blocks hold several elements.
  for (std::size_t cut = 1; cut < 12; ++cut) {
    SCOPED_TRACE(cut);
    const auto pieces = screen(all, cut);
    EXPECT_EQ(pieces.first, whole.first);
    EXPECT_EQ(pieces.second, whole.second);  // every non-text event, in order
  }
  // A repeat, an escape with operands and an address cut inside themselves.
  for (const Bytes& element : {Bytes{0x14, 0x41, 0xE0, 0x00, 0xE0, 0x09, 0x00}, Bytes{0x1B, 0x4C, 0xE1, 0x00, 0x0A},
                               Bytes{0xE1, 0x05, 0x41}}) {
    // Here `cut` is a block length, not a position. The event lines can be compared directly
    // because these elements hold at most one text byte, which no cut can split into two writes.
    for (std::size_t cut = 1; cut < element.size(); ++cut) EXPECT_EQ(parse(element, cut), parse(element));
  }
}

TEST(Ly2Encoding, BadBytesAreSkippedAndCounted) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> events;
    std::uint64_t skipped;
  };
  // In the first row five of seven bytes are skipped. They end the text run, hence two writes, but
  // take no cell, so "B" follows at column 1. In the last row the escape uses up 0x41 and 0x42 as
  // its address, though both are text codes, so four bytes are skipped and only "C" is written.
  const Case cases[] = {
      {"control bytes", {0x00, 0x07, 0x41, 0x7F, 0x90, 0xFF, 0x42}, {"HostWriteText 0 0 \"A\"", "HostWriteText 1 0 \"B\""}, 5},
      {"unknown escape", {0x1B, 0x5A, 0x41}, {"HostWriteText 0 0 \"A\""}, 2},
      {"address column above 79", {0xE0, 0x50, 0x41}, {"HostWriteText 0 0 \"A\""}, 2},
      {"repeat of no text", {0x14, 0x03, 0xE0, 0x00, 0xE0, 0x09, 0x00, 0x41}, {"HostWriteText 0 0 \"A\""}, 7},
      {"repeat without its zero", {0x14, 0x41, 0xE0, 0x00, 0xE0, 0x09, 0x01}, {}, 7},
      {"escape whose address is none", {0x1B, 0x43, 0x41, 0x42, 0x43}, {"HostWriteText 0 0 \"C\""}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventText events;
    Ly2Command parser(&events);
    const ExactInput block(c.bytes);
    std::int32_t n = static_cast<std::int32_t>(block.size());
    parser.ParseHostData(block.bytes(), n);
    EXPECT_EQ(events.lines, c.events);
    EXPECT_EQ(parser.skipped(), c.skipped);
  }
}

// The count is checked against the block at both ends: 100 for a block of two bytes reads two,
// while 0 and -5 read nothing. One event after three calls proves it.
TEST(Ly2Encoding, CountsBeyondTheBufferAndBelowOneReadNothingExtra) {
  EventText events;
  Ly2Command parser(&events);
  const ExactInput block(Bytes{0x41, 0x42});
  std::int32_t n = 100;
  parser.ParseHostData(block.bytes(), n);
  n = 0;
  parser.ParseHostData(block.bytes(), n);
  n = -5;
  parser.ParseHostData(block.bytes(), n);
  EXPECT_EQ(events.lines, std::vector<std::string>{"HostWriteText 0 0 \"AB\""});
}

// The text that starts at column 78 of the last line is raised as one event at its start, though
// it runs past the edge. The answer to HostAskCursor then becomes the parser's position, so "Q" is
// written at 30 20.
TEST(Ly2Encoding, PositionFollowsTextAnswersAndResets) {
  EventText events;
  events.askX = 30;
  events.askY = 20;
  Ly2Command parser(&events);
  Bytes bytes;
  ASSERT_TRUE(encodeScript("At 78 47; Text \"abc\"; AskCursor; Text \"Q\"", bytes));
  const ExactInput block(bytes);
  std::int32_t n = static_cast<std::int32_t>(block.size());
  parser.ParseHostData(block.bytes(), n);
  EXPECT_EQ(events.lines, (std::vector<std::string>{"HostWriteText 78 47 \"abc\"", "HostAskCursor", "HostWriteText 30 20 \"Q\""}));
  parser.ResetParser(5, 6);
  EXPECT_EQ(parser.column(), 5);
  parser.ResetParser(80, 6);  // off the screen: kept as it was
  EXPECT_EQ(parser.column(), 5);
  EXPECT_EQ(parser.line(), 6);
}

TEST(Ly2Encoding, ScriptErrorsSayWhy) {
  // Each line breaks a different rule: an unknown word, a missing operand, a column above 127, a
  // value that does not fit a byte, text without quotes, and a \x with a single digit.
  for (const char* bad : {"Nope", "At 1", "At 200 1", "SetFunctionCode 300", "Text abc", "Text \"\\x4\""}) {
    SCOPED_TRACE(bad);
    Bytes out;
    std::string error;
    EXPECT_FALSE(encodeScript(bad, out, &error));
    EXPECT_FALSE(error.empty());
  }
}

// Damaged streams have no expected events, so only the parser's limits are checked. The fixed seed
// makes each run use the same streams, so a failure can be repeated.
TEST(Ly2Encoding, MutatedStreamsNeverHangOrOverflow) {
  Bytes seed;
  for (const auto& e : examples()) seed.insert(seed.end(), e.bytes.begin(), e.bytes.end());
  std::mt19937 rng(44);
  for (int round = 0; round < 2000; ++round) {
    Bytes b = seed;
    const int edits = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < edits; ++i) {
      // The modulo needs a stream that is not empty. A round makes at most 16 edits, so a seed
      // longer than 16 bytes cannot be erased completely.
      const std::size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b.erase(b.begin() + static_cast<long>(at)); break;
        default: b.insert(b.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
      }
    }
    EventText events;
    Ly2Command parser(&events);
    const std::size_t cut = 1 + rng() % 40;
    for (std::size_t at = 0; at < b.size(); at += cut) {
      const ExactInput block{std::span(b).subspan(at, std::min(cut, b.size() - at))};
      std::int32_t n = static_cast<std::int32_t>(block.size());
      parser.ParseHostData(block.bytes(), n);
      // Checked after each block and not just at the end, because the limits must hold whenever
      // the next block may arrive.
      ASSERT_LE(parser.pending(), Ly2Command::kMaxPartial);
      ASSERT_GE(parser.column(), 0);
      ASSERT_LT(parser.column(), 80);
      ASSERT_GE(parser.line(), 0);
      ASSERT_LT(parser.line(), 48);
    }
  }
}

}  // namespace
}  // namespace vor::ly2command

namespace vor::ly2command {
namespace {

// Every element kind of the encoding, one each.
const char* const kEveryKind[] = {
    "SetCursor 5 7",      "InsertChar 3 4",     "DeleteChar 3 4",         "DeleteLines 0 2 10",
    "InsertLines 0 2 10", "InsertColumn 7 1",   "DeleteColumn 7 1",       "ClearScreen",
    "EraseWord 10 10",    "KBClearScreen",      "TabForward",             "TabBack",
    "RequestFCI",         "RequestPage",        "RequestPartialPage",     "RequestCursor",
    "RequestUnprotected", "AskCursor",          "RequestCompressedPage",  "RequestCursorLine",
    "RequestCursorFCLine", "SetFunctionCode 7", "RequestFCLine 0 12",     "RequestLine 0 13",
    "SetRelays 1",        "At 5 2",             "Attributes 0x42",        "Repeat A 0 0 9 0",
    "Text \"AB\"",        "End",
};

// Each block in storage of exactly its own size, so that a read past it is
// a read outside what was handed over.
void parseInBlocks(Ly2Command& parser, const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  // The cuts are positions in rising order, none past the end, and the last pass adds the tail.
  // For 9 bytes and cuts 3, 3, 7 the blocks are 0-3, 3-7 and 7-9; the repeated cut makes an empty
  // block, which is not sent.
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
    if (to <= from) continue;
    const ExactInput block{std::span(bytes).subspan(from, to - from)};
    std::int32_t n = static_cast<std::int32_t>(block.size());
    parser.ParseHostData(block.bytes(), n);
    from = to;
  }
}

// What the parser raised apart from text, and the screen the texts make:
// the same however the stream was cut.
struct Outcome {
  std::string cells = std::string(80 * 48, ' ');
  std::vector<std::string> commands;
  std::size_t pending = 0;
  std::uint64_t skipped = 0;
  // Compares all four members, so an EXPECT_EQ on two outcomes also covers the pending and skipped
  // counts.
  bool operator==(const Outcome&) const = default;
};

// The cursor answer is fixed at 11 12, away from the start position, so text after an AskCursor
// lands elsewhere if the answer is lost. `out` must be set before the parser runs, since
// HostWriteText writes through it.
Outcome parseCut(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  struct Model : EventText {
    Outcome* out = nullptr;
    void HostWriteText(std::int16_t X, std::int16_t Y, const std::string& t) override {
      for (std::size_t i = 0; i < t.size(); ++i) out->cells[(Y * 80 + X + i) % out->cells.size()] = t[i];
    }
  } model;
  Outcome out;
  model.out = &out;
  model.askX = 11;
  model.askY = 12;
  Ly2Command parser(&model);
  parseInBlocks(parser, bytes, cuts);
  out.commands = model.lines;
  out.pending = parser.pending();
  out.skipped = parser.skipped();
  return out;
}

TEST(Ly2CommandCutBlocks, EveryCommandKindAtTheEndOfABlockAndCutInsideItself) {
  for (const char* script : kEveryKind) {
    SCOPED_TRACE(script);
    Bytes element;
    ASSERT_TRUE(encodeScript(script, element));
    // The element alone, as the whole block: what a node's own clear
    // screen is. Then each cut inside it, and after text and before text.
    const Outcome whole = parseCut(element, {});
    EXPECT_EQ(whole.pending, 0u);
    EXPECT_EQ(whole.skipped, 0u);
    for (std::size_t cut = 1; cut < element.size(); ++cut) EXPECT_EQ(parseCut(element, {cut}), whole) << "cut " << cut;
    Bytes around;
    ASSERT_TRUE(encodeScript(std::string("Text \"xy\"; ") + script + "; Text \"zw\"", around));
    const Outcome all = parseCut(around, {});
    // Tries every pair of cuts. When b equals a the second adds no block, so each single cut is
    // covered as well.
    for (std::size_t a = 1; a < around.size(); ++a)
      for (std::size_t b = a; b < around.size(); ++b) ASSERT_EQ(parseCut(around, {a, b}), all) << "cuts " << a << " " << b;
  }
}

TEST(Ly2CommandCutBlocks, RandomStreamsCutAtEveryLengthReadOnlyTheirBlocks) {
  std::mt19937 rng(69);
  for (int round = 0; round < 300; ++round) {
    Bytes stream;
    const int elements = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < elements; ++i) {
      // About one element in six is a random byte, which may be skipped, shown as text, or taken
      // as the start of an element that swallows the bytes after it.
      if (rng() % 6 == 0) {
        stream.push_back(static_cast<std::uint8_t>(rng()));  // a stray byte
        continue;
      }
      ASSERT_TRUE(encodeScript(kEveryKind[rng() % std::size(kEveryKind)], stream));
    }
    const Outcome whole = parseCut(stream, {});
    // For a stream of 10 bytes, length 4 gives cuts at 4 and 8. The last length equals the whole
    // stream and gives no cut.
    for (std::size_t length = 1; length <= stream.size(); ++length) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = length; at < stream.size(); at += length) cuts.push_back(at);
      const Outcome cut = parseCut(stream, cuts);
      ASSERT_EQ(cut.commands, whole.commands) << "round " << round << " length " << length;
      ASSERT_EQ(cut.cells, whole.cells) << "round " << round << " length " << length;
      ASSERT_EQ(cut.skipped, whole.skipped);
      // A stray byte near the end may open an element that is never finished, so bytes may be left
      // over here; only their number is limited.
      ASSERT_LE(cut.pending, Ly2Command::kMaxPartial);
    }
  }
}

}  // namespace
}  // namespace vor::ly2command

// Fuzz loops for the document readers: a few thousand inputs made from valid
// documents by flipping, overwriting, cutting and growing bytes (fixed seed,
// so every run sees the same inputs). Each reader must finish (its output
// stays within a budget set by the input's size, and the input is never read
// again after its end), and a refused input must end in one of the reader's
// own errors with nothing listed. A sample also goes through the Nissel
// members, whose events must be the known texts.
#include <gtest/gtest.h>

#include <random>

#include "viewer/nisselkit/dmpsave.h"
#include "viewer/nisselkit/listings.h"
#include "viewer/tests/test_support.h"

using namespace vor::viewertest;
using namespace vor::nisselkit;

namespace {

constexpr int kInputs = 4000;
constexpr int kThroughMembers = 400;
constexpr std::size_t kMaxInput = 3000;

struct BudgetExceeded {};

// Counts what a reader writes and stops it beyond the budget, so a reader
// that ran away fails the test instead of hanging it.
class BudgetOutput : public TextOutput {
 public:
  explicit BudgetOutput(std::size_t budget) : budget_(budget) {}
  std::size_t written() {
    flush();
    return written_;
  }

 protected:
  void drain(const char*, std::size_t n) override {
    written_ += n;
    if (written_ > budget_) throw BudgetExceeded{};
  }

 private:
  std::size_t budget_;
  std::size_t written_ = 0;
};

// Stops a reader that keeps reading after the end of its input.
class FuzzInput : public MemoryInput {
 public:
  using MemoryInput::MemoryInput;

 protected:
  void readAfterEnd(std::uint64_t count) override {
    if (count > 1000) throw BudgetExceeded{};
  }
};

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  std::string operator()(const std::vector<std::string>& seeds, std::size_t headerSize) {
    std::string s = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
      switch (pick(7)) {
        case 0:  // flip a bit
          if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
          break;
        case 1:  // any byte anywhere
          if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
          break;
        case 2:  // cut
          s.resize(pick(s.size() + 1));
          break;
        case 3: {  // grow with random bytes
          std::string more(1 + pick(24), '\0');
          for (char& c : more) c = static_cast<char>(pick(256));
          s.insert(pick(s.size() + 1), more);
          break;
        }
        case 4:  // grow with a copy of a stretch of itself
          if (!s.empty()) {
            const std::size_t from = pick(s.size());
            s.insert(pick(s.size() + 1), s.substr(from, 1 + pick(64)));
          }
          break;
        case 5:  // a header character that is almost right
          if (s.size() > 0 && headerSize > 0)
            s[pick(std::min(s.size(), headerSize))] = " 0123456789-x"[pick(13)];
          break;
        case 6:  // drop a stretch
          if (!s.empty()) s.erase(pick(s.size()), 1 + pick(16));
          break;
      }
    }
    if (s.size() > kMaxInput) s.resize(kMaxInput);
    return s;
  }

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

// The seeds of each reader: small valid documents.
std::vector<std::string> memSeeds() {
  return {
      memHeader(0, 0100, 2, 24) + words24({1, 0x414243}),
      memHeader(1, 012000000, 9, 24) + words24({1, 2, 3, 4, 5, 6, 7, 8, 9}),
      memHeader(99, 0, 3, 32) + words32({0x123456, 0xFFFFFFFF, 0}),
      memHeader(27, 07777, 0, 24),
  };
}

std::vector<std::string> binSeeds() {
  return {
      binHeader(512) + binRecord({0x414243, 0x000102}),
      binHeader(130) + binRecord({1, 2, 3}) + binRecord({}) + binRecord({4, 5, 6, 7, 8, 9, 10, 11, 12}),
      binHeader(1),
  };
}

std::vector<std::string> qfileSeeds() {
  std::vector<std::uint32_t> first{5, 0x400000, literal(1), 0x414243, repeat(2), 0x313233, 0x500000, endOfRecord()};
  first.resize(40, 0x777777);
  return {
      binHeader(513) + binRecord({0, 0, literal(3), 0x414243, 1, 2}),
      binHeader(513) + binRecord({0, 0, literal(2), 0x414243, 0x444546, repeat(3), 0x202020, 0x400007, literal(3), 1, 2}) +
          binRecord({3, endOfRecord(), 9, 9}) + binRecord({0, 0, repeat(9), 0x7E7E7E}),
      binHeader(512) + binRecord(first) + binRecord({0, 0, literal(3), 0x61, 0x62}) + binRecord({0x63, repeat(1), 7}),
  };
}

// How many words an input can give at most: every word takes 2 bytes or more.
std::size_t maxWords(const std::string& input) { return input.size() / 2 + 1; }

TEST(NisselkitFuzz, MemoryImageReader) {
  Mutator mutate(0x4D454D31);
  const auto seeds = memSeeds();
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = mutate(seeds, kMemHeaderSize);
    ReaderState state;
    state.outPutFormat = 1 + i % 4;
    if (i % 7 == 0) state.memoryStartAddress = static_cast<std::int32_t>(mutate.pick(1u << 31));
    FuzzInput in(input);
    BudgetOutput out(8 * input.size() + 256);
    MemResult result{};
    ASSERT_NO_THROW(result = ParseMemFile(in, out, state)) << "input " << i;
    EXPECT_EQ(in.readsAfterEnd(), 0u) << "input " << i;
    if (result != MemResult::Listed) {
      EXPECT_EQ(out.written(), 0u) << "input " << i;
      EXPECT_GE(static_cast<int>(result), 1);
      EXPECT_LE(static_cast<int>(result), 5);
    }
  }
}

TEST(NisselkitFuzz, BinaryFileReader) {
  Mutator mutate(0x42494E31);
  const auto seeds = binSeeds();
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = mutate(seeds, kBinHeaderSize);
    ReaderState state;
    FuzzInput in(input);
    BudgetOutput out(20 * maxWords(input) + 256);
    bool listed = false;
    ASSERT_NO_THROW(listed = ParseBinFile(in, out, state)) << "input " << i;
    EXPECT_EQ(in.readsAfterEnd(), 0u) << "input " << i;
    if (!listed) {
      EXPECT_EQ(out.written(), 0u) << "input " << i;
    }
  }
}

TEST(NisselkitFuzz, QfileTest) {
  Mutator mutate(0x51464931);
  const auto seeds = qfileSeeds();
  int passes = 0;
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = mutate(seeds, kBinHeaderSize);
    ReaderState state;
    state.recordMode = true;
    FuzzInput in(input);
    unsigned char header[kBinHeaderSize];
    if (!isBinHeader(header, in.read(header, sizeof header))) continue;
    WordReader reader(in, state);
    QfileLook look{};
    ASSERT_NO_THROW(look = qfileTest(reader)) << "input " << i;
    passes += look == QfileLook::Passes;
    EXPECT_EQ(in.readsAfterEnd(), 0u) << "input " << i;
  }
  EXPECT_GT(passes, 0);  // the loop reaches the interesting side too
}

TEST(NisselkitFuzz, DmpsaveExpansion) {
  Mutator mutate(0x444D5031);
  const auto seeds = qfileSeeds();
  int shortRecords = 0;
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = mutate(seeds, kBinHeaderSize);
    ReaderState state;
    FuzzInput in(input);
    // A repeat gives at most 32767 words for the two it reads.
    BudgetOutput out(14 * (maxWords(input) * 32768 + 8) + 256);
    DmpsaveEnd end{};
    ASSERT_NO_THROW(end = ListDmpsave(in, out, state)) << "input " << i;
    shortRecords += end == DmpsaveEnd::ShortRecord;
    EXPECT_EQ(in.readsAfterEnd(), 0u) << "input " << i;
    EXPECT_EQ(state.memoryStartAddress, -1);
  }
  EXPECT_GT(shortRecords, 0);
}

// The event texts the document members raise, by their beginnings.
bool knownEvent(const std::string& text) {
  for (const char* known : {"Failed to open OutPut File - ", "Failed to open Input File - ", "Failed to parse File - ",
                            "Error no header found on file - ", "Error invalid logical device for file - ",
                            "Error invalid start address for file - ", "Error invalid data length for file - ",
                            "Error bad format for file - ", "Unable to process ", "BAD DMPSAVE File path or name - ",
                            "The file ", "Exception error. Processing DMPSAVE file failed."})
    if (text.rfind(known, 0) == 0) return true;
  return false;
}

bool isTypeNotice(const std::string& text) {
  return text.find(" - is not tagged as a type 513 binary QFILE!...") != std::string::npos ||
         text.find(" - appears to be a QFILE, however type is not 513") != std::string::npos;
}

TEST(NisselkitFuzz, MembersOnMutatedFiles) {
  // ParseFile answers 1 without an event or 0 with one known event;
  // ProcessDMPSAVEFile answers -1 with at most the two notices about the
  // type, or 0 with one error after them; CheckIfBinIsQFILE raises nothing.
  Mutator mutate(0x4E49534C);
  const std::string folder = freshFolder("fuzz");
  RecordingNissel n;
  n.nissel.OutPutFileName(folder + "/out.txt");
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"DOC.MEM", memSeeds()}, {"DOC.BIN", binSeeds()}, {"DOC.BIN", qfileSeeds()}};
  for (int i = 0; i < kThroughMembers; ++i) {
    const auto& [name, seeds] = kinds[static_cast<std::size_t>(i) % kinds.size()];
    const std::string path = folder + "/" + name;
    writeFile(path, mutate(seeds, name == "DOC.MEM" ? kMemHeaderSize : kBinHeaderSize));

    n.events.clear();
    n.nissel.InPutFileName(path);
    n.nissel.OutPutFileName(folder + "/out.txt");
    n.nissel.OutPutFormat(static_cast<std::int16_t>(1 + i % 3));
    const auto parsed = n.nissel.ParseFile();
    EXPECT_EQ(n.events.size(), parsed == 1 ? 0u : 1u) << "input " << i;
    for (const auto& e : n.events) EXPECT_TRUE(knownEvent(e)) << e;

    n.events.clear();
    const auto processed = n.nissel.ProcessDMPSAVEFile(path, folder + "/dump.txt");
    // The notices about the type come first; a failure ends with its error.
    std::size_t notices = 0;
    while (notices < n.events.size() && isTypeNotice(n.events[notices])) ++notices;
    if (processed == -1) {
      EXPECT_EQ(notices, n.events.size()) << "input " << i;
      EXPECT_LE(n.events.size(), 2u) << "input " << i;
    } else {
      EXPECT_EQ(n.events.size(), notices + 1) << "input " << i;
    }
    for (const auto& e : n.events) EXPECT_TRUE(knownEvent(e)) << e;

    n.events.clear();
    const auto qfile = n.nissel.CheckIfBinIsQFILE(path);
    EXPECT_TRUE(qfile == 0 || qfile == -1);
    EXPECT_TRUE(n.events.empty());
  }
}

}  // namespace

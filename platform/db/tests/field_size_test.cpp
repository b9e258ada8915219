// The cut of a text to what a text field holds, on texts read from a block
// of exactly their size: a table of texts at the field's edge, random texts
// of whole characters against a count of their own, and random bytes. Apart
// from the database tests, so that the sanitizer tree builds these with the
// conversions alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "testing/support/exact_input.h"

namespace vor::db {
namespace {

using testsupport::ExactInput;

struct Held {
  std::string text;
  bool cut = true;
};

Held held(std::string_view text, int size) {
  const ExactInput in(text);
  Held h;
  h.text = HeldToFieldSize(in.text(), size, &h.cut);
  return h;
}

// Characters and the UTF-16 units each takes.
struct Piece {
  const char* utf8;
  int units;
};
const Piece kPieces[] = {{"a", 1}, {" ", 1}, {"\xC3\xBC", 1}, {"\xE2\x82\xAC", 1}, {"\xEF\xBF\xBD", 1},
                         {"\xF0\x9F\x98\x80", 2}, {"\xF0\x9D\x84\x9E", 2}};

TEST(FieldSizeCut, TextsAtTheFieldsEdgeKeepWholeCharacters) {
  const std::string smile = "\xF0\x9F\x98\x80";
  struct Case {
    const char* what;
    std::string text;
    int size;
    std::string kept;
    bool cut;
  };
  const Case cases[] = {
      {"nothing", "", 5, "", false},
      {"exactly the field", "ABC", 3, "ABC", false},
      {"one over", "ABCD", 3, "ABC", true},
      {"a two-byte letter as the last unit", "Z\xC3\xBCrich", 2, "Z\xC3\xBC", true},
      {"a two-byte letter ending the text", "Z\xC3\xBC", 2, "Z\xC3\xBC", false},
      {"a three-byte letter ending the text", "1\xE2\x82\xAC", 2, "1\xE2\x82\xAC", false},
      {"a pair that would be split", "a" + smile, 2, "a", true},
      {"a pair that fits", "a" + smile, 3, "a" + smile, false},
      {"a pair alone in one unit", smile, 1, "", true},
      {"a field of no size", "A", 0, "", true},
      {"a size below zero", "A", -3, "", true},
      {"nothing in no field", "", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Held h = held(c.text, c.size);
    EXPECT_EQ(h.text, c.kept);
    EXPECT_EQ(h.cut, c.cut);
  }
}

TEST(FieldSizeCut, RandomTextsAreHeldToTheLongestWholePrefix) {
  std::mt19937 rng(3121);
  for (int round = 0; round < 4000; ++round) {
    std::vector<const Piece*> pieces(rng() % 12);
    for (auto& p : pieces) p = &kPieces[rng() % std::size(kPieces)];
    std::string text;
    for (const Piece* p : pieces) text += p->utf8;
    const int size = static_cast<int>(rng() % 20) - 2;
    std::string kept;
    int units = 0;
    std::size_t taken = 0;
    for (; taken < pieces.size() && units + pieces[taken]->units <= size; ++taken) {
      units += pieces[taken]->units;
      kept += pieces[taken]->utf8;
    }
    const Held h = held(text, size);
    ASSERT_EQ(h.text, kept) << "round " << round << " size " << size;
    ASSERT_EQ(h.cut, taken < pieces.size()) << "round " << round;
  }
}

// Any bytes at all, lead bytes and their followers cut off at the end
// among them: what is held fits, so holding it again leaves it whole.
TEST(FieldSizeCut, RandomBytesAreHeldToWhatFitsAgain) {
  std::mt19937 rng(1252);
  const unsigned char favoured[] = {0x41, 0x80, 0xBF, 0xC3, 0xE2, 0xEF, 0xF0, 0xF4, 0xFC, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(rng() % 16, '\0');
    for (char& b : bytes)
      b = static_cast<char>(rng() % 2 ? favoured[rng() % std::size(favoured)] : rng() % 256);
    const int size = static_cast<int>(rng() % 12) - 1;
    const Held once = held(bytes, size);
    const Held again = held(once.text, size);
    ASSERT_EQ(again.text, once.text) << "round " << round;
    ASSERT_FALSE(again.cut) << "round " << round;
  }
}

}  // namespace
}  // namespace vor::db

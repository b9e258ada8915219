// The console's rule for the texts a node names itself and the workstations
// by, on any bytes, each text read from a block of exactly its size: what
// is shown is whole characters with no control among them, and the
// printable ASCII a node sent stays in its order. Apart from the console's
// windows, so that the sanitizer tree builds these with the rule alone.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/values/codepage.h"
#include "system_emulator/drovik/nem_query.h"
#include "testing/support/exact_input.h"

namespace vor::drovik {
namespace {

using testsupport::ExactInput;

std::string shown(std::string_view raw) { return NodeTextShown(ExactInput(raw).text()); }

bool printableAscii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Whole UTF-8 characters, none of them a control (C0, DEL, C1), and the
// ASCII among them the raw text's printable ASCII bytes, a subsequence in
// their order.
void expectShowable(const std::string& raw, const std::string& out) {
  ASSERT_TRUE(values::isValidUtf8(out)) << testing::PrintToString(raw);
  std::size_t from = 0;
  for (std::size_t at = 0; at < out.size();) {
    const values::Utf8Char ch = values::decodeUtf8(out, at);
    ASSERT_FALSE(ch.cp < 0x20 || (ch.cp >= 0x7F && ch.cp <= 0x9F))
        << "U+" << std::hex << unsigned(ch.cp) << " from " << testing::PrintToString(raw);
    if (ch.cp < 0x80) {
      while (from < raw.size() && !(printableAscii(raw[from]) && raw[from] == static_cast<char>(ch.cp))) ++from;
      ASSERT_LT(from, raw.size()) << "'" << char(ch.cp) << "' is not the node's, from "
                                  << testing::PrintToString(raw);
      ++from;
    }
    at += static_cast<std::size_t>(ch.length);
  }
}

TEST(NodeTextAnyBytes, PrintableTextsShowWholeAndControlsNever) {
  for (const char* text : {"DEMO-NEM", "NEM01", "Hall 7 (east) #2", "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", " ", ""})
    EXPECT_EQ(shown(text), text);
  // Every byte is a character of the ANSI code page, also where the bytes
  // would read as UTF-8: the stations show the same.
  EXPECT_EQ(shown("NEM\xC3\xA9"), "NEM\u00C3\u00A9");
  const std::string controls[] = {
      "\x1B[2JNEM",
      "A\rB\nC\tD",
      "\x07\x08\x7F",
      std::string("Z\0Y", 3),
      "\x81\x8D\x8F\x90\x9D",  // bytes Windows-1252 gives no character
      "\xC2\x85\xC2\x9B",      // C1 controls written as UTF-8
      "N\x9B" "1m\x85",
      std::string(1, '\0'),
      "\xC3",
      "\xFF\xFE",
  };
  for (const std::string& raw : controls) {
    SCOPED_TRACE(testing::PrintToString(raw));
    expectShowable(raw, shown(raw));
  }
}

TEST(NodeTextAnyBytes, RandomBytesShowOnlyWholePrintableCharacters) {
  std::mt19937 rng(1100);
  const unsigned char favoured[] = {0x00, 0x07, 0x1B, 0x7F, 0x80, 0x81, 0x9B, 0x9F, 0xA0, 0xC2, 0xC3, 0xE2, 0xF0, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string raw(rng() % 24, '\0');
    for (char& b : raw)
      b = static_cast<char>(rng() % 3 == 0 ? favoured[rng() % std::size(favoured)] : rng() % 256);
    expectShowable(raw, shown(raw));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vor::drovik

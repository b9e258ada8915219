// Key texts in another code page, as a table copied from an older database
// holds them: the bytes stored and what the key stores read, one U+FFFD per
// byte that is no UTF-8, held to a text field of `size` UTF-16 units.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

namespace vor::keys::test {

struct ForeignText {
  const char* what;
  std::string stored, read;
  bool cut;
};

inline std::vector<ForeignText> ForeignTexts(int size) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const std::string a(static_cast<std::size_t>(size - 2), 'a'), b(static_cast<std::size_t>(size - 1), 'b');
  return {
      {"a lone byte", "\xFC", bad, false},
      {"a Windows-1252 word", "Gr\xFC\xDF" "e", "Gr" + bad + bad + "e", false},
      {"quotes and a dash of Windows-1252", "\x93ok\x94 \x96 go", bad + "ok" + bad + " " + bad + " go", false},
      {"bad bytes at the field's end", a + "\x92\x92\x92tail", a + bad + bad, true},
      {"a bad byte the last that fits", b + "\xFC", b + bad, false},
  };
}

// `s` as sqlite3's hex literal takes it and its hex() gives it.
inline std::string hexDigits(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02X}", c);
  return out;
}

}  // namespace vor::keys::test

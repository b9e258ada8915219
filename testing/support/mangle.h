// Bad input for parser tests: a seed text changed by one to four random
// edits (a character inserted, removed or replaced, drawn from `alphabet`),
// the same each run for the same generator state.
#pragma once

#include <random>
#include <string>

namespace vor::testsupport {

inline std::string mangled(std::string text, const std::string& alphabet, std::mt19937& random) {
  for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
    const std::size_t at = random() % (text.size() + 1);
    switch (random() % 3) {
      case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        if (at < text.size()) text[at] = alphabet[random() % alphabet.size()];
    }
  }
  return text;
}

}  // namespace vor::testsupport

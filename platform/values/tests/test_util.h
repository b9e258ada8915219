// Helpers shared by the values test tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/values/errors.h"

namespace values_test {

// The runtime error number `f` raises, or 0 when it returns normally.
template <class F>
int errorOf(F&& f) {
  try {
    f();
  } catch (const vor::values::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// A table cell that is either a value or a runtime error number.
struct Err {
  int number;
};

// Printable form of a text with control and high bytes escaped.
inline std::string show(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace values_test

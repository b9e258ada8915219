#include "file_transfer/server/common/file_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/values/codepage.h"

namespace vor::hoxley {
namespace {

bool replaceAll(std::string& text, char from, char to) {
  bool changed = false;
  for (char& c : text)
    if (c == from) {
      c = to;
      changed = true;
    }
  return changed;
}

}  // namespace

bool CheckZepField(std::string_view label, std::string& field, const LogLine& log) {
  const std::string old = field;
  bool changed = replaceAll(field, '{', '*');
  changed = replaceAll(field, '}', '?') || changed;
  if (changed) log("Warning: Ferrule " + std::string(label) + " " + old + " was converted to " + field + "!");

  // Clients hand their text over as UTF-8; the node counts characters of the
  // 8-bit code page, so "é" is one character at one position. A character the
  // code page lacks offends like any byte above 0x7F. Text that is not UTF-8
  // is taken as 8-bit bytes already.
  std::string bytes;
  if (values::isValidUtf8(field)) {
    for (std::size_t at = 0; at < field.size();) {
      const values::Utf8Char ch = values::decodeUtf8(field, at);
      at += static_cast<std::size_t>(ch.length);
      bytes.push_back(static_cast<char>(values::unicodeToWindows1252(ch.cp).value_or(0x80)));
    }
  } else {
    bytes = field;
  }
  bool passed = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c <= 0x5F) continue;
    passed = false;
    // The position is one character counted from "1", as operators see it.
    const std::string position(1, static_cast<char>('1' + i));
    const std::string where = " in Ferrule " + std::string(label) + " " + field + "!";
    if (c < 0x60 || c >= 0x80)
      log("Error: Illegal control character at position " + position + where);
    else
      log("Error: Illegal character " + std::string(1, bytes[i]) + " at position " + position + where);
  }
  if (label == "name" && !field.empty() && field.front() == '*') {
    log("Error: Ferrule name " + field + " can not begin with a *!");
    passed = false;
  }
  return passed;
}

void ConvertNTName(std::string& name, const LogLine& log) {
  const std::string old = name;
  bool changed = replaceAll(name, '*', '{');
  changed = replaceAll(name, '?', '}') || changed;
  if (changed) log("Warning: file name " + old + " was converted to " + name + " for NT compatability!");
}

void StripKnownExtension(std::string& name) {
  if (name.size() < 4) return;
  std::string last = name.substr(name.size() - 4);
  std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 4> kKnown = {".TXT", ".LLD", ".MEM", ".BIN"};
  if (std::find(kKnown.begin(), kKnown.end(), last) != kKnown.end()) name.resize(name.size() - 4);
}

std::string SafeNameFromFields(std::string_view name) {
  std::string safe(name);
  replaceAll(safe, '/', '_');
  replaceAll(safe, '\\', '_');
  if (safe == "." || safe == "..") return {};
  return safe;
}

}  // namespace vor::hoxley

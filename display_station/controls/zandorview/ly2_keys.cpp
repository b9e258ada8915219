/*
 * Produces keystrokes from two independent sources. One works a keystroke out from the Qt key, its
 * modifiers and the native scan code, trying the named keys first and then narrower rules until
 * one gives a key code. The other is a table read from the settings hive, which has to be loaded
 * for a keyboard kind before a lookup can find something in it. The two share no state and neither
 * falls back on the other; both answer with nothing when they have no keystroke for the key.
 */
#include "display_station/controls/zandorview/ly2_keys.h"

#include <charconv>
#include <vector>

#include "platform/settings/settings.h"

namespace vor::zandorview {
namespace {

// The OEM keys of the US layout, both shift states, by their key codes.
int oemKeyCode(int qtKey) {
  // Both characters of a key lead to one code, because Qt reports the character while the
  // keystroke names the key: ';' and ':' both give 186, and '!' gives the code of '1'.
  switch (qtKey) {
    case ';': case ':': return 186;
    case '=': case '+': return 187;
    case ',': case '<': return 188;
    case '-': case '_': return 189;
    case '.': case '>': return 190;
    case '/': case '?': return 191;
    case '`': case '~': return 192;
    case '[': case '{': return 219;
    case '\\': case '|': return 220;
    case ']': case '}': return 221;
    case '\'': case '"': return 222;
    // The digit row with Shift.
    case ')': return '0';
    case '!': return '1';
    case '@': return '2';
    case '#': return '3';
    case '$': return '4';
    case '%': return '5';
    case '^': return '6';
    case '&': return '7';
    case '*': return '8';
    case '(': return '9';
    default: return -1;
  }
}

// Reads a decimal integer that must fill the whole text apart from spaces at its ends. " 12 "
// gives 12; "", "12x", "+5" and a number too large for an int give nothing. A minus sign is
// accepted, so callers check the range themselves.
std::optional<int> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops without an error at the first character that is no digit, so the end position
  // has to be compared as well to turn down "12x".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

// A negative code means not found yet. Each stage after the switch runs only in that case, so the
// first match wins and the order of the stages matters.
std::optional<Keystroke> pcKeystroke(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode) {
  const bool pad = modifiers & Qt::KeypadModifier;
  int code = -1;
  bool extended = false;
  // Keys of the editing block and the arrows carry the extended flag; the
  // same keys of the numeric pad (Num Lock off) do not.
  auto editing = [&](int c) {
    code = c;
    extended = !pad;
  };
  switch (qtKey) {
    case Qt::Key_Backspace: code = 8; break;
    case Qt::Key_Tab: case Qt::Key_Backtab: code = 9; break;
    case Qt::Key_Return: code = 13; break;
    // Return and the pad's Enter share code 13; the extended flag is what tells them apart.
    case Qt::Key_Enter: code = 13; extended = true; break;
    case Qt::Key_Shift: code = 16; break;
    case Qt::Key_Control: code = 17; break;
    case Qt::Key_Alt: code = 18; break;
    // With Ctrl the Pause key acts as Break, code 3 and extended, the same result as Key_Cancel;
    // alone it is 19 without the flag.
    case Qt::Key_Pause: code = modifiers & Qt::ControlModifier ? 3 : 19; extended = code == 3; break;
    case Qt::Key_Cancel: code = 3; extended = true; break;
    case Qt::Key_CapsLock: code = 20; break;
    case Qt::Key_Escape: code = 27; break;
    case Qt::Key_Space: code = 32; break;
    case Qt::Key_PageUp: editing(33); break;
    case Qt::Key_PageDown: editing(34); break;
    case Qt::Key_End: editing(35); break;
    case Qt::Key_Home: editing(36); break;
    case Qt::Key_Left: editing(37); break;
    case Qt::Key_Up: editing(38); break;
    case Qt::Key_Right: editing(39); break;
    case Qt::Key_Down: editing(40); break;
    case Qt::Key_Clear: code = 12; break;
    case Qt::Key_Print: code = 44; extended = true; break;
    case Qt::Key_Insert: editing(45); break;
    case Qt::Key_Delete: editing(46); break;
    case Qt::Key_Meta: code = 91; extended = true; break;
    case Qt::Key_Menu: code = 93; extended = true; break;
    case Qt::Key_NumLock: code = 144; extended = true; break;
    case Qt::Key_ScrollLock: code = 145; break;
    default: break;
  }
  // Qt numbers the function keys consecutively, so F1 gives 112 and F12 gives 123.
  if (code < 0 && qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) code = 112 + (qtKey - Qt::Key_F1);
  // This has to come before the plain digits and the OEM keys: '5' on the pad is 101, on the main
  // block 53, and '+' on the pad is 107 instead of 187.
  if (code < 0 && pad) {
    if (qtKey >= '0' && qtKey <= '9') code = 96 + (qtKey - '0');
    else if (qtKey == '*') code = 106;
    else if (qtKey == '+') code = 107;
    else if (qtKey == '-') code = 109;
    else if (qtKey == '.' || qtKey == ',') code = 110;
    else if (qtKey == '/') code = 111, extended = true;
  }
  if (code < 0 && ((qtKey >= '0' && qtKey <= '9') || (qtKey >= 'A' && qtKey <= 'Z'))) code = qtKey;
  if (code < 0) code = oemKeyCode(qtKey);
  if (code < 0) return std::nullopt;
  // X key codes are the kernel's plus 8, and the kernel's are the PC's
  // scan codes for the main block.
  const std::int16_t scan = static_cast<std::int16_t>(nativeScanCode > 8 ? (nativeScanCode - 8) & 0xFF : 0);
  return Keystroke{static_cast<std::int16_t>(code), scan, extended};
}

// The old entries go first, so a key that cannot be opened or read leaves the table empty, without
// a call to problem. A bad entry is skipped and the rest still load.
void StationKeyTable::load(int kind, const std::function<void(const std::string&)>& problem) {
  entries_.clear();
  const std::string path = std::string(kKeyPath) + "\\" + std::to_string(kind);
  settings::Key key;
  if (settings::Key::open(settings::Root::LocalMachine, path, settings::KEY_READ, key) != settings::kSuccess) return;
  std::vector<settings::Value> values;
  if (key.values(values) != settings::kSuccess) return;
  for (const settings::Value& v : values) {
    const std::string data = settings::textOf(v.data);
    auto refuse = [&](const std::string& why) {
      problem("Keyboard translation entry " + path + " \"" + v.name + "\" = \"" + data + "\" ignored: " + why);
    };
    if (v.type != settings::REG_SZ && v.type != settings::REG_EXPAND_SZ) {
      refuse("not a string value");
      continue;
    }
    const auto native = number(v.name);
    if (!native || *native < 0) {
      refuse("the name is not a native key code");
      continue;
    }
    std::vector<std::string_view> parts;
    // Empty parts are kept: "158,,3" splits into "158", "" and "3", and the empty one then fails
    // to parse, which refuses the whole entry. The parts are views into data, which outlives them
    // here.
    for (std::string_view rest = data;;) {
      const std::size_t comma = rest.find(',');
      parts.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Parts left out keep their defaults, so "158" means not extended with scan code 0. The key
    // code has no default, but even empty data yields one part, so it is set whenever ok holds.
    std::optional<int> fields[3] = {std::nullopt, 0, 0};
    bool ok = parts.size() <= 3;
    for (std::size_t i = 0; ok && i < parts.size(); ++i) ok = (fields[i] = number(parts[i])).has_value();
    if (!ok) {
      refuse("expected \"<key code>[,<extended>[,<scan code>]]\"");
      continue;
    }
    if (*fields[0] < 0 || *fields[0] > 255) {
      refuse("key code " + std::to_string(*fields[0]) + " is outside 0-255");
      continue;
    }
    if (*fields[1] != 0 && *fields[1] != 1) {
      refuse("the extended flag is neither 0 nor 1");
      continue;
    }
    if (*fields[2] < 0 || *fields[2] > 255) {
      refuse("scan code " + std::to_string(*fields[2]) + " is outside 0-255");
      continue;
    }
    // The checks above make the narrowing casts lossless. Names that parse to the same number,
    // such as "191" and "0191", share one entry and the later one wins.
    entries_[static_cast<std::uint32_t>(*native)] =
        Keystroke{static_cast<std::int16_t>(*fields[0]), static_cast<std::int16_t>(*fields[2]), *fields[1] == 1};
  }
}

// An unlisted key gives nothing, which stays distinct from an entry whose key code is 0.
std::optional<Keystroke> StationKeyTable::find(std::uint32_t nativeKey) const {
  const auto it = entries_.find(nativeKey);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vor::zandorview

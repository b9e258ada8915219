/*
 * Turns typed settings into registry text and back, one key per port. Reads go through
 * ReadPortSetting, which also stores the default for a missing value, and the switch, colour and
 * rectangle readers then convert its text; PeekPortSetting is the reader that leaves the registry
 * as it was. Writes first build a list of names and texts, which WritePortValues commits as one
 * batch.
 */
#include "system_emulator/drovik/port_settings.h"

#include <charconv>

#include <fmt/format.h>

namespace vor::drovik {
namespace {

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole signed decimal number in 32 bits, or nullopt.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
  text = trimmed(text);
  // from_chars takes a minus sign but neither blanks nor a plus sign, so both are removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "12x" stops early and is refused, and "2147483648"
  // is refused as out of range.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The leading number of a token, as a C text-to-integer conversion reads it;
// 0 when there is none or it does not fit.
int leadingNumber(std::string_view text) {
  text = trimmed(text);
  std::size_t digits = 0;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) digits = 1;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Only the sign and digits are passed on, so "-12abc" gives -12, while "abc" passes an empty
  // text and gives 0.
  return wholeNumber(text.substr(0, digits)).value_or(0);
}

bool isString(const settings::Value& v) { return v.type == settings::REG_SZ || v.type == settings::REG_EXPAND_SZ; }

}  // namespace

std::string WindowPosText(const WindowRect& r) { return fmt::format("{} ; {} ; {} ; {}", r.left, r.top, r.right, r.bottom); }

WindowRect ParseWindowPos(std::string_view text, const WindowRect& fallback) {
  int numbers[4] = {};
  int count = 0;
  while (count < 4) {
    const std::size_t semicolon = text.find(';');
    // Without a semicolon, substr takes the whole rest as the last token. An empty token still
    // counts as a number: "1;2;3;" yields 1, 2, 3 and 0, and anything after a fourth semicolon is
    // ignored.
    numbers[count++] = leadingNumber(text.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    text.remove_prefix(semicolon + 1);
  }
  if (count < 4) return fallback;
  WindowRect r{numbers[0], numbers[1], numbers[2], numbers[3]};
  if (r.left < 0) r.left = 100;
  if (r.top < 0) r.top = 100;
  if (r.right < 0) r.right = 600;
  if (r.bottom < 0) r.bottom = 600;
  // The size is checked after the replacements, since they can turn the rectangle inside out: "-5
  // ; 50 ; 80 ; 400" gets left 100, which lies beyond right 80, so the fallback is returned.
  if (r.right <= r.left || r.bottom <= r.top) return fallback;
  return r;
}

std::string TimeOutsText(std::int32_t readInterval, std::int32_t readConstant, std::int32_t readMultiplier,
                         std::int32_t writeMultiplier, std::int32_t writeConstant) {
  return fmt::format("{},{},{},{},{}", readInterval, readConstant, readMultiplier, writeMultiplier, writeConstant);
}

std::string PortKeyPath(std::string_view port) { return fmt::format("{}\\{}", kSettingsKey, port); }

std::string ReadPortSetting(std::string_view port, std::string_view name, std::string_view fallback) {
  const std::string path = PortKeyPath(port);
  settings::Key key;
  if (settings::Key::open(settings::HKLM, path, settings::KEY_ALL_ACCESS, key) != settings::kSuccess) {
    // Creation is tried after any failure to open, not just a missing key. If that fails too, the
    // caller still gets the fallback, but nothing is stored.
    if (settings::Key::create(settings::HKLM, path, settings::KEY_ALL_ACCESS, key) != settings::kSuccess)
      return std::string(fallback);
    key.setString(name, fallback);
  }
  settings::Value value;
  settings::Result r = key.getValue(name, value);
  // Only a missing value is filled in. Any other error, or a value of another type, skips the
  // write, so existing data is not overwritten by a default.
  if (r == settings::kNotFound) {
    key.setString(name, fallback);
    r = key.getValue(name, value);
  }
  if (r != settings::kSuccess || !isString(value)) return std::string(fallback);
  return settings::textOf(value.data);
}

std::string ReadDefinedText(std::string_view port, std::string_view name) {
  std::string text = ReadPortSetting(port, name, kNotDefined);
  return text.empty() ? std::string(kNotDefined) : text;
}

bool ReadSwitch(std::string_view port, std::string_view name, bool fallback) {
  // The default stored and read here is "FALSE", not the caller's fallback. A missing or
  // non-string value is therefore off even when fallback is true; fallback answers only for a text
  // such as "true", because the comparison is case-sensitive.
  const std::string text = ReadPortSetting(port, name, kFalse);
  if (text == kTrue) return true;
  if (text == kFalse) return false;
  return fallback;
}

std::int32_t ReadColour(std::string_view port, std::string_view name, std::int32_t fallback) {
  return wholeNumber(ReadPortSetting(port, name, std::to_string(fallback))).value_or(fallback);
}

WindowRect ReadWindowPos(std::string_view port, const WindowRect& current) {
  // The current rectangle serves twice: as the text stored for a missing value, and as the result
  // when the stored text is unusable.
  return ParseWindowPos(ReadPortSetting(port, kWindowPos, WindowPosText(current)), current);
}

std::optional<std::string> PeekPortSetting(std::string_view port, std::string_view name) {
  settings::Value value;
  if (settings::getValue(settings::HKLM, PortKeyPath(port), name, value) != settings::kSuccess || !isString(value))
    return std::nullopt;
  // An empty stored string comes back as a present but empty text, so callers can tell it from a
  // missing value.
  return settings::textOf(value.data);
}

NamedTexts SaveAsValues(std::string_view port, const PortSetup& s) {
  return {
      {kComPort, std::string(port)},
      {kEchoFileName, s.echoFileName},
      {kEchoFileStatus, s.echoFileStatus},
      {kSerialPortConn, s.serialPortConn},
      {kTimeStamp, s.timeStamp},
      {kTcpTextColor, std::to_string(s.tcpColour)},
      {kSerialOutputTextColor, std::to_string(s.serialColour)},
      {kUserTextColor, std::to_string(s.userColour)},
      {kBackgroundColor, std::to_string(s.background)},
      {kWindowPos, WindowPosText(s.window)},
      {kDisplayHexStatus, s.hexDisplay},
      {kUseDatedFiles, s.datedFiles},
      {kLastIpAddrUsed, s.lastIpAddrUsed},
      {kWindowTitle, s.windowTitle},
  };
}

NamedTexts ShutdownValues(std::string_view port, const PortSetup& s) {
  NamedTexts values = SaveAsValues(port, s);
  values.emplace_back(kSerialTestIp, s.serialTestIp);
  values.emplace_back(kSerialTestName, s.serialTestName);
  return values;
}

settings::Result WritePortValues(std::string_view port, const NamedTexts& values) {
  const std::string path = PortKeyPath(port);
  settings::Batch batch(settings::HKLM);
  // The key goes into the batch ahead of its values, so that a port without a key can be written
  // too.
  batch.createKey(path);
  for (const auto& [name, text] : values) batch.setString(path, name, text);
  return batch.commit();
}

settings::Result WritePortValue(std::string_view port, std::string_view name, std::string_view text) {
  return settings::setString(settings::HKLM, PortKeyPath(port), name, text, settings::CreateKey::Yes);
}

settings::Result ResetActivePorts() {
  settings::Key key;
  const settings::Result r = settings::Key::create(settings::HKLM, kSettingsKey, settings::KEY_ALL_ACCESS, key);
  if (r != settings::kSuccess) return r;
  // This value is a DWORD, so the text readers above, which accept string types only, would not
  // return it.
  return key.setDword(kActivePorts, 0);
}

std::optional<std::string> ReadInstallPath() {
  std::string path;
  if (settings::getString(settings::HKLM, kInstallPathKey, kInstallPathValue, path) != settings::kSuccess || path.empty())
    return std::nullopt;
  return path;
}

}  // namespace vor::drovik

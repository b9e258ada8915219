/*
 * Turns port names into one canonical form and uses it to find a port's device and its kept
 * settings in the machine hive. Every public function passes its name through canonicalPortName
 * first, so "com3" and "COM3" share one key and a bad name never becomes a key path. Loading falls
 * back to node defaults, while storing reports its errors.
 */
#include "platform/serial/port_table.h"

#include <fmt/format.h>

namespace vor::serial {
namespace {

std::string portKey(std::string_view canonical) { return fmt::format("{}\\{}", kPortsKey, canonical); }

}  // namespace

std::optional<std::string> canonicalPortName(std::string_view name) {
  // "COM1" has 4 characters and "COM255" has 6. The limit also ensures that digits[0] exists and
  // that n stays below 1000.
  if (name.size() < 4 || name.size() > 6) return std::nullopt;
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return std::nullopt;
  const std::string_view digits = name.substr(3);
  // Refusing a leading zero leaves one spelling for each number and rules out COM0.
  if (digits[0] == '0') return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 255) return std::nullopt;
  return fmt::format("COM{}", n);
}

std::optional<std::string> devicePath(std::string_view portName) {
  const auto canonical = canonicalPortName(portName);
  if (!canonical) return std::nullopt;
  std::string device;
  // A stored path wins over the built-in one, also for COM1 to COM8. An empty or unreadable value
  // falls through to the default, so COM3 becomes /dev/ttyS2.
  if (settings::getString(settings::HKLM, portKey(*canonical), "Device", device) == settings::kSuccess &&
      !device.empty())
    return device;
  const int n = std::stoi(canonical->substr(3));
  if (n <= 8) return fmt::format("/dev/ttyS{}", n - 1);
  return std::nullopt;
}

settings::Result setDevicePath(std::string_view portName, std::string_view device) {
  const auto canonical = canonicalPortName(portName);
  if (!canonical) return settings::kInvalidParameter;
  return settings::setString(settings::HKLM, portKey(*canonical), "Device", device, settings::CreateKey::Yes);
}

KeptState loadKeptState(std::string_view portName) {
  KeptState s;
  // Defaults go in first and each value replaces its own half, so a bad DCB does not cost the port
  // its kept time-outs.
  s.dcb = nodeDefaultDcb();
  s.timeouts = nodeDefaultTimeouts();
  const auto canonical = canonicalPortName(portName);
  if (!canonical) return s;
  settings::Key key;
  if (settings::Key::open(settings::HKLM, portKey(*canonical), settings::KEY_QUERY_VALUE, key) != settings::kSuccess)
    return s;
  settings::Value v;
  if (key.getValue("DCB", v) == settings::kSuccess && v.type == settings::REG_BINARY) {
    if (auto dcb = decodeDcb(v.data)) {
      s.dcb = *dcb;
      s.dcbKept = true;
    }
  }
  if (key.getValue("Timeouts", v) == settings::kSuccess && v.type == settings::REG_BINARY) {
    if (auto t = decodeTimeouts(v.data)) {
      s.timeouts = *t;
      s.timeoutsKept = true;
    }
  }
  return s;
}

settings::Result keepDcb(std::string_view portName, const Dcb& dcb) {
  const auto canonical = canonicalPortName(portName);
  if (!canonical) return settings::kInvalidParameter;
  // Creates the port's key when this is the first value stored for it.
  return settings::setValue(settings::HKLM, portKey(*canonical), "DCB", settings::REG_BINARY, encodeDcb(dcb),
                            settings::CreateKey::Yes);
}

settings::Result keepTimeouts(std::string_view portName, const CommTimeouts& timeouts) {
  const auto canonical = canonicalPortName(portName);
  if (!canonical) return settings::kInvalidParameter;
  return settings::setValue(settings::HKLM, portKey(*canonical), "Timeouts", settings::REG_BINARY,
                            encodeTimeouts(timeouts), settings::CreateKey::Yes);
}

}  // namespace vor::serial

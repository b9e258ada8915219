// The key translation of the Lyr2 screen control: what the control's
// keyboard hook works on for each keystroke (the key code 0-255, the scan
// code and the extended-key flag), made from Qt key events. The PC keyboard's keys
// come from the Qt key with the flags a Windows keyboard sets; the special
// keys of the station keyboards, which Linux has no key codes for, come from
// a table per keyboard kind in the machine hive, keyed by the native key
// code of the event (the X key code under X11):
//   SOFTWARE\BRAKMOOR\Vor\Lyr2Keyboards\<kind>, one string value per key,
//   named by the native key code in decimal, holding
//   "<key code>[,<extended 0 or 1>[,<scan code>]]", e.g. "191" = "158,1".
#pragma once

#include <Qt>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "display_station/controls/common/screen_input.h"

namespace vor::zandorview {

struct Keystroke {
  std::int16_t keyCode = 0;
  std::int16_t scanCode = 0;
  bool extended = false;
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// The modifier set of the control's key and mouse events.
using controls::shiftOf;

// The PC keyboard's keystroke for a Qt key, or nothing for a key a PC
// keyboard does not send.
std::optional<Keystroke> pcKeystroke(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t nativeScanCode);

class StationKeyTable {
 public:
  static constexpr const char* kKeyPath = "SOFTWARE\\BRAKMOOR\\Vor\\Lyr2Keyboards";

  // Loads the table of keyboard kind `kind` (empty without the key); each
  // entry that cannot be used is left out and told to `problem` once.
  void load(int kind, const std::function<void(const std::string&)>& problem);
  std::optional<Keystroke> find(std::uint32_t nativeKey) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::uint32_t, Keystroke> entries_;
};

}  // namespace vor::zandorview

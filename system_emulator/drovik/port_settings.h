// The console's settings in the machine hive: one set per serial port
// (a "port setup") under HKLM "SOFTWARE\Brakmoor\Drovik\<port>", read with
// defaults that are created on first read, written back whole at shutdown
// or under another port's name by Save Setup As; the active-ports value
// beside them; and the suite's install path, which the console only reads.
//
//   PortSetup setup;                                 // the built-in values
//   setup.datedFiles = ReadSwitch("COM3", kUseDatedFiles, false) ? ...
//   WritePortValues("COM3", ShutdownValues("COM3", setup));
//
// Texts of on/off settings are "TRUE" and "FALSE"; colours are decimal
// 0x00BBGGRR numbers. Nothing here reports a failure: a value that cannot be
// read gives its default, a write that fails is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings/settings.h"
#include "system_emulator/drovik/console_texts.h"

namespace vor::drovik {

inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Brakmoor\\Drovik";
inline constexpr std::string_view kInstallPathKey = "SOFTWARE\\Brakmoor\\Vor\\INSTALLPATH";
inline constexpr std::string_view kInstallPathValue = "PATH";
inline constexpr std::string_view kNotDefined = "NOT DEFINED";
inline constexpr std::string_view kTrue = "TRUE";
inline constexpr std::string_view kFalse = "FALSE";
// What the time-out writer stores when the driver cannot read the port's.
inline constexpr std::string_view kFailedTimeOuts = "-1,0,0,0,500";

// Value names.
inline constexpr std::string_view kComPort = "DrovikComPort";
inline constexpr std::string_view kSerialTestName = "DrovikSerialTestName";
inline constexpr std::string_view kSerialTestIp = "DrovikSerialTestIP";
inline constexpr std::string_view kComPortTimeOuts = "DrovikCOMPortTimeOuts";
inline constexpr std::string_view kTimeStamp = "DrovikTimeStamp";
inline constexpr std::string_view kDisplayHexStatus = "DrovikDisplayHEXStatus";
inline constexpr std::string_view kUseDatedFiles = "DrovikUseDatedFilesStatus";
inline constexpr std::string_view kSerialPortConn = "DrovikSerialPortConn";
inline constexpr std::string_view kEchoFileName = "DrovikEchoFileName";
inline constexpr std::string_view kWindowTitle = "DrovikWindowTitle";
inline constexpr std::string_view kEchoFileStatus = "DrovikEchoFileStatus";
inline constexpr std::string_view kLastIpAddrUsed = "DrovikLastIPAddrUsed";
inline constexpr std::string_view kTcpTextColor = "TCPTextColor";
inline constexpr std::string_view kSerialOutputTextColor = "SerialOutputTextColor";
inline constexpr std::string_view kBackgroundColor = "BackGoundColor";
inline constexpr std::string_view kUserTextColor = "UserTextColor";
inline constexpr std::string_view kWindowPos = "DrovikWindowPos";
inline constexpr std::string_view kActivePorts = "DrovikActivePorts";  // DWORD, under kSettingsKey itself

// A screen rectangle as the settings hold it (right and bottom exclusive).
struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// "left ; top ; right ; bottom".
std::string WindowPosText(const WindowRect& rect);
// The first four numbers separated by ";" (a token that is not a number
// counts 0); a negative left or top becomes 100, a negative right or bottom
// 600. Fewer than four numbers, or a rectangle without width or height after
// that, give `fallback`.
WindowRect ParseWindowPos(std::string_view text, const WindowRect& fallback);

// "%d,%d,%d,%d,%d": read interval, read constant, read multiplier, write
// multiplier, write constant (the read side's constant before its
// multiplier).
std::string TimeOutsText(std::int32_t readInterval, std::int32_t readConstant, std::int32_t readMultiplier,
                         std::int32_t writeMultiplier, std::int32_t writeConstant);

// The console's copy of one port setup, with the values a port that has
// never been used gets.
struct PortSetup {
  std::string serialTestName{kNotDefined};
  std::string serialTestIp{kNotDefined};
  std::string timeOuts{kNotDefined};
  std::string timeStamp{kFalse};
  std::string hexDisplay{kFalse};
  std::string datedFiles{kFalse};
  std::string serialPortConn{kFalse};
  std::string echoFileName;
  std::string windowTitle{kMainCaption};
  std::string echoFileStatus{kFalse};
  std::string lastIpAddrUsed = "0.0.0.0";
  std::int32_t tcpColour = kDefaultTcpColour;
  std::int32_t serialColour = kDefaultSerialColour;
  std::int32_t userColour = kDefaultUserColour;
  std::int32_t background = kDefaultBackground;
  WindowRect window;
};

// "SOFTWARE\Brakmoor\Drovik\<port>".
std::string PortKeyPath(std::string_view port);

// The reading pattern of every setting: the port's key is opened (created
// with the value at `fallback` when missing), a missing value is stored at
// `fallback` and read again. A value that still cannot be read, or is not a
// string, gives `fallback` (and is left as it is).
std::string ReadPortSetting(std::string_view port, std::string_view name, std::string_view fallback);
// A text whose empty form reads "NOT DEFINED" (test name, test address,
// time-outs).
std::string ReadDefinedText(std::string_view port, std::string_view name);
// An on/off setting, stored "FALSE" when missing: "TRUE" is on, "FALSE"
// off, anything else `fallback`.
bool ReadSwitch(std::string_view port, std::string_view name, bool fallback);
// A colour, stored at `fallback` when missing; a text that is not a whole
// decimal number in range gives `fallback`.
std::int32_t ReadColour(std::string_view port, std::string_view name, std::int32_t fallback);
// The window rectangle, stored as `current` when missing (ParseWindowPos).
WindowRect ReadWindowPos(std::string_view port, const WindowRect& current);
// The stored text of a value without creating anything; nullopt when the
// key or the value is missing or not a string.
std::optional<std::string> PeekPortSetting(std::string_view port, std::string_view name);

// The values the shutdown writes, in order, and those of Save Setup As (the
// same but for the test name, test address and time-outs).
using NamedTexts = std::vector<std::pair<std::string_view, std::string>>;
NamedTexts ShutdownValues(std::string_view port, const PortSetup& setup);
NamedTexts SaveAsValues(std::string_view port, const PortSetup& setup);
// Writes string values under the port's key (created when missing) in one
// go, in the order given.
settings::Result WritePortValues(std::string_view port, const NamedTexts& values);
settings::Result WritePortValue(std::string_view port, std::string_view name, std::string_view text);

// DrovikActivePorts, a DWORD directly under the settings key, set to 0
// (the key is created when missing).
settings::Result ResetActivePorts();

// The install folder: value "PATH" of the INSTALLPATH key, opened read-only.
// nullopt when the key or the value is missing or empty.
std::optional<std::string> ReadInstallPath();

}  // namespace vor::drovik

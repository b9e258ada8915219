// Texts and small rules of the console that need no window: its line stamp,
// the command line it is started with, and the node command help list.
// Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace vor::drovik {

inline constexpr std::string_view kMainCaption = "Nem Status Monitor";
inline constexpr std::string_view kQueryOnlyCaption = "QUERY ONLY MODE";
inline constexpr std::string_view kNewSession = "NEW SESSION";
inline constexpr std::string_view kNewConnection = "NEW CONNECTION";
inline constexpr std::string_view kDefaultPort = "COM1";

// Colours, 0x00BBGGRR.
inline constexpr std::int32_t kDefaultTcpColour = 0x00FF00;     // green
inline constexpr std::int32_t kDefaultSerialColour = 0x00FFFF;  // yellow
inline constexpr std::int32_t kDefaultUserColour = 0xFFFF00;    // cyan
inline constexpr std::int32_t kDefaultBackground = 0x000000;    // black
inline constexpr std::int32_t kErrorColour = 0x0000FF;          // red, never a setting
// Character height of the view, twips.
inline constexpr std::int32_t kCharHeight = 160;

// " MM/dd/yyyy  HH:mm:ss:tt " in local time: a blank, the date, two blanks,
// the 24-hour time with the AM/PM designator after a colon, a blank
// (" 03/07/2001  14:05:09:PM ").
std::string TimeStampText(clock::WallTime when);

// What an instance becomes from its command line.
enum class StartKind {
  Default,        // nothing recognised: a serial console on COM1
  Port,           // "COM1".."COM8": a serial console on that port
  NewSession,     // a query-only instance
  NewConnection,  // the connection dialog decides
};
struct CommandLine {
  StartKind kind = StartKind::Default;
  std::string port = std::string(kDefaultPort);  // the port a serial console uses
  bool recognised() const { return kind != StartKind::Default; }
};
// The command line (the program's arguments joined by one blank) compared
// in upper case as one whole word or phrase, blanks around it aside:
// "com3" is COM3, "COM9", "COM10" or "COM3 X" are not recognised.
CommandLine ClassifyCommandLine(std::string_view text);

// The node commands the query dialog lists, "NNN:-text", in command order.
const std::vector<std::string>& NemCommandHelp();

}  // namespace vor::drovik

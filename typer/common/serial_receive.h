// The serial typer's receive stream: what one delivery of the serial port's
// reader brings, cut into texts for the paper window and the echo outputs.
// Qt-free; owned by the reader thread, except lineSent, which the window
// thread calls when the operator sends a line.
//
//   SerialReceive cut;
//   const SerialDelivery d = cut.receive(bytes);
//   for (auto& t : d.shown) queueDisplayLine(t);
//   if (!d.completed.empty()) echo(d.completed);
//
// Bytes: printable ASCII is kept; LF and ETX (0x03) end the line as CR LF;
// NUL, CR, the other controls and bytes above 0x7E are dropped. The first
// clear-screen sequence "[2J" of a delivery (with its ESC) and everything
// before it are dropped, and so is the byte after it when an ESC led it. A
// three-byte delivery carrying STX (0x02) is the node's turn to the
// operator: nothing after the STX is kept. A line is handed over when it
// ends, or at 64 KiB. A text holding "INPER" (the node's prompt) is shown at
// once; every thirteenth such text ends with an extra line end.
//
// After the operator's line the node echoes it: the first line end seen
// after a send has that echo (the sent text and the line end after it)
// removed; whatever else the line holds stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vor::typer {

struct SerialDelivery {
  std::vector<std::string> shown;  // texts for the paper window, in order
  std::string completed;           // completed lines for the echo file and printer
  bool lineEnded = false;          // a line was completed (the lamp goes green)
  bool operatorTurn = false;       // STX in a three-byte delivery (the lamp goes yellow)
};

class SerialReceive {
 public:
  static constexpr std::size_t kLineLimit = 64 * 1024;
  static constexpr int kPromptsInARow = 12;

  SerialDelivery receive(std::span<const std::uint8_t> bytes);
  // The operator's line as sent, its carriage return included.
  void lineSent(const std::string& sent);

  const std::string& pending() const { return line_; }
  int prompts() const { return prompts_; }

 private:
  void countPrompt();
  std::string stripEcho(std::string text);

  std::string line_;
  int prompts_ = 0;
  std::mutex sentMutex_;
  std::string lastSent_;
  bool stripPending_ = false;
};

// The words a settings text uses for a port's parity, stop bits and flow
// control values.
struct PortSettingWords {
  const char* parity;
  const char* stopBits;
  const char* flowControl;
};
PortSettingWords portSettingWords(std::uint8_t parity, std::uint8_t stopBits, std::int32_t flowControl);

// The settings text of an opened port.
std::string serialSettingsText(const std::string& port, std::int32_t baudRate, std::uint8_t parity,
                               std::uint8_t byteSize, std::uint8_t stopBits, std::int32_t flowControl);

}  // namespace vor::typer

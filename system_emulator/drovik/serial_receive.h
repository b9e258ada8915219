// The console's serial receive: what each delivery of the port's reader
// thread makes of the terminal text. Qt-free; one object per console, fed
// by the reader thread, armed by the window's thread (the typed line, the
// connection test), hence locked inside.
//
//   ConsoleSerialReceive rx;
//   for (auto& text : rx.deliver(bytes, {hexDisplay, transferActive, testRunning}, now)) queueSerialText(text);
//
// Text characters are 0x20-0x7E, LF and CR; everything else is dropped. The
// first complete "[2J" of a delivery empties the pending text and the text
// starts after it (one byte further when ESC led it). After the operator
// typed, the node's echo of the typed line and the byte after it are taken
// out of the text, which waits for the echo at most 2 s or 4 KiB. During a
// file transfer a line break is put in after every 61 deliveries. The hex
// display dumps each delivery in lines of 20 entries. While the serial
// connection test runs, the bytes are counted: a total of exactly 106 has
// passed, a delivery that takes the total past 106 has finished.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vor::drovik {

inline constexpr std::int32_t kSerialTestBytes = 106;

// A port's time-outs in milliseconds, in the order the settings text keeps
// them.
struct TimeOutValues {
  std::int32_t readInterval = 0;
  std::int32_t readConstant = 0;
  std::int32_t readMultiplier = 0;
  std::int32_t writeMultiplier = 0;
  std::int32_t writeConstant = 0;
};
// The time-outs an Open uses: those of the stored text ("a,b,c,d,e"; a
// missing item keeps `current`'s), each kept within its range; "NOT
// DEFINED" or an empty text gives the defaults (no read interval, 500 ms
// per write).
TimeOutValues OpenTimeOuts(std::string_view stored, const TimeOutValues& current);

// What an opened port has, as the console shows it.
std::string PortSettingsText(const std::string& port, const std::string& testAddress, const std::string& testName,
                             std::int32_t baudRate, std::uint8_t parity, std::uint8_t byteSize, std::uint8_t stopBits,
                             std::int32_t flowControl);

struct SerialReceiveMode {
  bool hexDisplay = false;
  bool transferActive = false;
  bool testRunning = false;  // the session command is 149
};

class ConsoleSerialReceive {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kEchoWaitBytes = 4096;
  static constexpr std::chrono::seconds kEchoWait{2};
  static constexpr int kDeliveriesPerBreak = 61;
  static constexpr int kHexEntries = 20;

  // The texts to queue, in order, for one delivery.
  std::vector<std::string> deliver(std::span<const std::uint8_t> bytes, const SerialReceiveMode& mode,
                                   Clock::time_point now = Clock::now());
  // Text held back for an echo that has not come within the wait; nullopt
  // while there is none or the wait runs.
  std::optional<std::string> expire(Clock::time_point now = Clock::now());

  // The operator's typed line (the terminal view); an empty line removes
  // nothing.
  void setTyped(const std::string& line);
  // Arms the connection test number `number`: the next deliveries count.
  void armTest(int number);
  bool testArmed() const;
  void disarmTest();

 private:
  static void appendText(std::string& to, std::span<const std::uint8_t> bytes);
  std::vector<std::string> hexDump(std::span<const std::uint8_t> bytes) const;
  bool stripEcho(Clock::time_point now);

  mutable std::mutex lock_;
  std::string pending_;
  bool typed_ = false;
  std::string typedLine_;
  std::optional<Clock::time_point> waitingSince_;
  bool testArmed_ = false;
  int testNumber_ = 0;
  std::int32_t testBytes_ = 0;
  int deliveries_ = 0;
};

}  // namespace vor::drovik

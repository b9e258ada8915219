/*
 * Cuts serial deliveries into texts for the window and the echo outputs, and puts port settings
 * into words. receive gathers bytes in line_, which lasts from one delivery to the next, and hands
 * it over through stripEcho and then countPrompt. lineSent runs on another thread and shares just
 * lastSent_ and stripPending_ with the reader, both under sentMutex_; the rest is the reader's own
 * and has no lock.
 */
#include "typer/common/serial_receive.h"

#include <fmt/format.h>

#include <string_view>

namespace vor::typer {
namespace {

constexpr std::uint8_t kStx = 0x02, kEtx = 0x03, kLf = 0x0A, kEsc = 0x1B;
constexpr std::string_view kPrompt = "INPER";

// Where the kept bytes begin: after the first "[2J" (and the byte after it
// when an ESC led the sequence), else at 0.
std::size_t startOffset(std::span<const std::uint8_t> b) {
  // For ESC [ 2 J x H the "[" is at 1, so the result is 5 and "H" is the first byte kept. It may
  // lie one past the end; the caller's loop then does not run.
  for (std::size_t p = 0; p + 2 < b.size(); ++p) {
    if (b[p] == '[' && b[p + 1] == '2' && b[p + 2] == 'J') return p > 0 && b[p - 1] == kEsc ? p + 4 : p + 3;
  }
  return 0;
}

}  // namespace

void SerialReceive::lineSent(const std::string& sent) {
  std::lock_guard lock(sentMutex_);
  // A second send before the first echo replaces the text looked for.
  lastSent_ = sent;
  stripPending_ = true;
}

void SerialReceive::countPrompt() {
  if (line_.find(kPrompt) == std::string::npos) return;
  // The count goes on over lines without a prompt; only the thirteenth prompt resets it.
  if (prompts_ >= kPromptsInARow) {
    line_ += "\r\n";
    prompts_ = 0;
  } else {
    ++prompts_;
  }
}

std::string SerialReceive::stripEcho(std::string text) {
  std::string sent;
  {
    std::lock_guard lock(sentMutex_);
    if (!stripPending_) return text;
    // Cleared before the search, so each send gets one try, whether its echo is found or not.
    stripPending_ = false;
    sent = lastSent_;
  }
  // The node echoes the text without the carriage return we sent; its own
  // line end follows.
  while (!sent.empty() && (sent.back() == '\r' || sent.back() == '\n')) sent.pop_back();
  // After a send of a bare CR the search text is empty and found at 0, so only a line end at the
  // very start is removed.
  const std::size_t at = text.find(sent);
  if (at == std::string::npos) return text;
  std::size_t end = at + sent.size();
  if (text.compare(end, 2, "\r\n") == 0) end += 2;
  text.erase(at, end - at);
  return text;
}

SerialDelivery SerialReceive::receive(std::span<const std::uint8_t> bytes) {
  SerialDelivery out;
  const std::size_t n = bytes.size();
  bool lineEnd = false;
  auto handOver = [&] {
    // The echo goes first, so that a prompt word the operator typed is not counted.
    line_ = stripEcho(std::move(line_));
    countPrompt();
    // A line that was nothing but the echo shows no text, yet still counts as ended.
    if (!line_.empty()) {
      out.shown.push_back(line_);
      out.completed += line_;
    }
    out.lineEnded = true;
    line_.clear();
  };
  for (std::size_t i = startOffset(bytes); i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == kStx && n == 3) {
      out.operatorTurn = true;
      // What line_ holds stays for the next delivery.
      return out;
    }
    if (b >= 0x20 && b <= 0x7E) {
      line_ += static_cast<char>(b);
    } else if (b == kLf || b == kEtx) {
      line_ += "\r\n";
      // The hand-over waits for the last byte, so "A", LF, "B" in one delivery goes out as one
      // text.
      lineEnd = true;
    }
    // A line without an end is cut where the base filter cuts it.
    if (line_.size() >= kLineLimit) {
      line_ += "\r\n";
      handOver();
      lineEnd = false;
    }
  }
  if (lineEnd) {
    handOver();
  } else if (line_.find(kPrompt) != std::string::npos) {
    // A prompt shows at once, without waiting for its line end.
    countPrompt();
    // This text goes to the window only; completed, lineEnded and a waiting echo removal stay as
    // they are.
    out.shown.push_back(line_);
    line_.clear();
  }
  return out;
}

PortSettingWords portSettingWords(std::uint8_t parity, std::uint8_t stopBits, std::int32_t flowControl) {
  static constexpr const char* kParity[] = {"none", "odd", "even", "mark", "space"};
  static constexpr const char* kStop[] = {"1 bit", "1.5 bit", "2 bit"};
  static constexpr const char* kFlow[] = {"Flow Control = Xon/Xoff", "Flow Control = hardware", "Flow Control = none",
                                          "Flow Control Failed "};
  // The values are table indexes, not amounts: stopBits 1 reads "1.5 bit". flowControl is signed
  // and needs the lower check too.
  return {parity < 5 ? kParity[parity] : "Not Defined", stopBits < 3 ? kStop[stopBits] : "BAD DATA",
          flowControl >= 0 && flowControl < 4 ? kFlow[flowControl] : "BAD DATA"};
}

std::string serialSettingsText(const std::string& port, std::int32_t baudRate, std::uint8_t parity,
                               std::uint8_t byteSize, std::uint8_t stopBits, std::int32_t flowControl) {
  const PortSettingWords w = portSettingWords(parity, stopBits, flowControl);
  return fmt::format(" Opened port {} \r\n Baud Rate = {} \r\n Parity = {} \r\n Data Byte = {} \r\n Stop Bits = {} \r\n {} \r\n",
                     port, baudRate, w.parity, byteSize, w.stopBits, w.flowControl);
}

}  // namespace vor::typer

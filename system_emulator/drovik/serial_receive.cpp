/*
 * Turns the raw bytes of a serial port into the texts a console shows, and reads and prints the
 * port's settings. A delivery passes the test counter, the screen-clear scan, the character filter
 * into pending_ and the echo removal, and leaves as plain text or as a hex dump. The pending text,
 * typed line and test state are shared between threads, so the public methods take lock_ first.
 * Someone has to call expire() now and then, or text held for a missing echo stays until the next
 * delivery.
 */
#include "system_emulator/drovik/serial_receive.h"

#include <charconv>

#include <fmt/format.h>

#include "typer/common/serial_receive.h"

namespace vor::drovik {
namespace {

// Indexed by the byte's value, so the "b <= 13" test in hexDump must agree with the 14 names here.
// Each name is three characters wide, like a hex cell.
constexpr const char* kControlNames[] = {"NU ", "SO ", "ST ", "ET ", "EO ", "EN ", "AC ",
                                         "BE ", "BS ", "HT ", "LF ", "VT ", "FF ", "CR "};

bool isText(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\n' || b == '\r'; }

}  // namespace

// For "100, 600,,-2,1500" the result is 100, 0, 0, 0, 1500: 600 is above 500, the empty item reads
// as 0, -2 is below -1, and 1500 is just within the last field's range.
TimeOutValues OpenTimeOuts(std::string_view stored, const TimeOutValues& current) {
  if (stored.empty() || stored == "NOT DEFINED") return {-1, 0, 0, 0, 500};
  TimeOutValues t = current;
  std::int32_t* fields[] = {&t.readInterval, &t.readConstant, &t.readMultiplier, &t.writeMultiplier, &t.writeConstant};
  for (std::int32_t* field : fields) {
    // Once the text has run out, the remaining fields keep the values copied from current. An
    // empty item between two commas does not end the loop.
    if (stored.empty()) break;
    const auto comma = stored.find(',');
    std::string_view item = stored.substr(0, comma);
    stored = comma == std::string_view::npos ? std::string_view() : stored.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Must start at 0, because from_chars leaves it unchanged when no digits lead the item or the
    // number overflows.
    std::int32_t v = 0;
    // An item that is no number counts as 0, as a text-to-number
    // conversion reads it.
    std::from_chars(item.data(), item.data() + item.size(), v);
    *field = v;
  }
  // Applied to the values taken over from current as well; -1 is accepted for every field.
  const auto within = [](std::int32_t v, std::int32_t high, std::int32_t otherwise) { return v < -1 || v > high ? otherwise : v; };
  t.readInterval = within(t.readInterval, 500, -1);
  t.readConstant = within(t.readConstant, 500, 0);
  t.readMultiplier = within(t.readMultiplier, 500, 0);
  t.writeMultiplier = within(t.writeMultiplier, 500, 0);
  t.writeConstant = within(t.writeConstant, 1500, 500);
  return t;
}

std::string PortSettingsText(const std::string& port, const std::string& testAddress, const std::string& testName,
                             std::int32_t baudRate, std::uint8_t parity, std::uint8_t byteSize, std::uint8_t stopBits,
                             std::int32_t flowControl) {
  const typer::PortSettingWords w = typer::portSettingWords(parity, stopBits, flowControl);
  return fmt::format(
      "\r\n COM Port Settings for {} \r\n Nem {} [{}] used for local serial port test \r\n Baud Rate = {} \r\n"
      " Parity = {} \r\n Data Byte = {} \r\n Stop Bits = {} \r\n {} \r\n",
      port, testAddress, testName, baudRate, w.parity, byteSize, w.stopBits, w.flowControl);
}

void ConsoleSerialReceive::appendText(std::string& to, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes)
    if (isText(b)) to += static_cast<char>(b);
}

void ConsoleSerialReceive::setTyped(const std::string& line) {
  std::lock_guard lock(lock_);
  typed_ = true;
  typedLine_ = line;
}

void ConsoleSerialReceive::armTest(int number) {
  std::lock_guard lock(lock_);
  testArmed_ = true;
  testNumber_ = number;
  testBytes_ = 0;
}

bool ConsoleSerialReceive::testArmed() const {
  std::lock_guard lock(lock_);
  return testArmed_;
}

void ConsoleSerialReceive::disarmTest() {
  std::lock_guard lock(lock_);
  testArmed_ = false;
}

std::vector<std::string> ConsoleSerialReceive::deliver(std::span<const std::uint8_t> bytes, const SerialReceiveMode& mode,
                                                       Clock::time_point now) {
  std::lock_guard lock(lock_);
  std::vector<std::string> out;
  // Totals decide the outcome: 60 + 46 = 106 bytes passes, 60 + 50 = 110 goes past and finishes.
  // Below 106 the text only gathers in pending_ and nothing is returned yet.
  if (mode.testRunning && testArmed_) {
    const std::int32_t before = testBytes_;
    testBytes_ += static_cast<std::int32_t>(bytes.size());
    if (testBytes_ == kSerialTestBytes) {
      // The whole answer: the test passed, and the answer is shown below.
      out.push_back(fmt::format(" Serial port connection OK\r\n Test {} Passed OK..\r\n", testNumber_));
      pending_.clear();
      testBytes_ = 0;
      testArmed_ = false;
    } else {
      appendText(pending_, bytes);
      if (before < kSerialTestBytes && testBytes_ > kSerialTestBytes) {
        pending_ += " Serial port connection OK\r\n Test finished..\r\n";
        out.push_back(std::move(pending_));
        pending_.clear();
        testBytes_ = 0;
        testArmed_ = false;
      }
      return out;
    }
  }
  testArmed_ = false;

  std::size_t start = 0;
  // Written as p + 2 < size because size - 2 would wrap round for a delivery of no or one byte.
  // ESC [ 2 J at the very front matches at p = 1 and gives start = 5.
  for (std::size_t p = 0; p + 2 < bytes.size(); ++p) {
    if (bytes[p] == 0x5B && bytes[p + 1] == 0x32 && bytes[p + 2] == 0x4A) {
      pending_.clear();
      start = p + 3 + ((p > 0 && bytes[p - 1] == 0x1B) ? 1 : 0);
      break;
    }
  }
  // start may lie past the end, such as 5 in a four-byte delivery, and subspan must not be called
  // with it then.
  if (start < bytes.size()) appendText(pending_, bytes.subspan(start));

  if (!stripEcho(now)) return out;

  // The dump is made from this delivery's raw bytes, so the filtered text is discarded.
  if (mode.hexDisplay) {
    pending_.clear();
    for (auto& line : hexDump(bytes)) out.push_back(std::move(line));
    return out;
  }
  out.push_back(std::move(pending_));
  // A moved-from string has no specified content, so it is emptied explicitly before the next
  // delivery appends to it.
  pending_.clear();
  if (mode.transferActive && ++deliveries_ >= kDeliveriesPerBreak) {
    out.push_back("\r\n");
    deliveries_ = 0;
  }
  return out;
}

// Runs under the lock that deliver() holds and must not lock again, as std::mutex is not
// recursive. False means the text has to stay in pending_.
bool ConsoleSerialReceive::stripEcho(Clock::time_point now) {
  if (!typed_ || typedLine_.empty()) {
    waitingSince_.reset();
    return true;
  }
  const auto p = pending_.find(typedLine_);
  if (p == std::string::npos) {
    // The echo may still come; the text waits for it, but not for ever.
    if (!waitingSince_) waitingSince_ = now;
    if (pending_.size() < kEchoWaitBytes && now - *waitingSince_ < kEchoWait) return false;
  } else {
    // Only the echo and the byte after it (its CR) go; what came around
    // them stays.
    const std::size_t after = std::min(pending_.size(), p + typedLine_.size() + 1);
    // With "DI" typed and "DI\r\nOK" pending, three characters go and "\nOK" stays. The min()
    // above covers an echo that ends the text.
    pending_.erase(p, after - p);
  }
  typed_ = false;
  waitingSince_.reset();
  return true;
}

// deliver() checks the wait only when bytes arrive; this releases the text when the port has gone
// quiet. With typed_ cleared, an echo that comes later is shown as ordinary text.
std::optional<std::string> ConsoleSerialReceive::expire(Clock::time_point now) {
  std::lock_guard lock(lock_);
  if (!waitingSince_ || now - *waitingSince_ < kEchoWait) return std::nullopt;
  typed_ = false;
  waitingSince_.reset();
  std::string text = std::move(pending_);
  pending_.clear();
  return text;
}

std::vector<std::string> ConsoleSerialReceive::hexDump(std::span<const std::uint8_t> bytes) const {
  std::vector<std::string> lines;
  std::string hex, chars;
  int entries = 0;
  const auto flush = [&] {
    lines.push_back(hex + chars + "\r\n");
    hex.clear();
    chars.clear();
    entries = 0;
  };
  for (std::uint8_t b : bytes) {
    if (b <= 13) {
      hex += kControlNames[b];
      chars += '.';
    } else if (b >= 0x20 && b <= 0x7E) {
      hex += fmt::format("{:02X} ", b);
      chars += static_cast<char>(b);
    }
    if (++entries == kHexEntries) flush();
  }
  if (entries > 0) {
    // Fills up a short last line: the bytes 41 0D give "41 CR " and 18 dot cells, then "A." and 18
    // dots. A line that was just full has reset entries to 0, so no blank line follows.
    for (; entries < kHexEntries; ++entries) {
      hex += ".  ";
      chars += '.';
    }
    flush();
  }
  return lines;
}

}  // namespace vor::drovik

// Ly2Command, the Lyr2 host stream parser control: the station hands it each
// block the node sent (ParseHostData) and it raises one event per display
// command inside that call. The byte codes are ours (ENCODING.md, version
// 1); the members, the event set and their arguments are the ones the
// station's dispatch is written against.
//
// Any bytes are taken: an element cut by the end of a block is kept (at
// most 7 bytes) and finished by the next block, bytes that make no element
// are skipped and counted. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <span>
#include <string>
#include <vector>

namespace vor::ly2command {

// The events, by their position in the control's event interface. Texts are
// the station's 8-bit codes, one byte per cell.
class Ly2CommandEvents {
 public:
  virtual ~Ly2CommandEvents() = default;
  virtual void HostSetCursor(std::int16_t X, std::int16_t Y) {}                        // 0
  virtual void HostSetAttributes(std::uint8_t Attributes) {}                           // 1
  virtual void HostInsertChar(std::int16_t X, std::int16_t Y) {}                       // 2
  virtual void HostDeleteChar(std::int16_t X, std::int16_t Y) {}                       // 3
  virtual void HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {}      // 4
  virtual void HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) {}      // 5
  virtual void HostInsertColumn(std::int16_t X, std::int16_t Y) {}                     // 6
  virtual void HostDeleteColumn(std::int16_t X, std::int16_t Y) {}                     // 7
  virtual void HostClearScreen() {}                                                    // 8
  virtual void HostEraseWord(std::int16_t& X, std::int16_t& Y) {}                      // 9
  virtual void HostKBClearScreen() {}                                                  // 10
  virtual void HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) {}  // 11
  virtual void HostTabForward(std::int16_t& X, std::int16_t& Y) {}                     // 13
  virtual void HostTabBack(std::int16_t& X, std::int16_t& Y) {}                        // 14
  virtual void HostRequestFCI() {}                                                     // 15
  virtual void HostRequestPage() {}                                                    // 16
  virtual void HostRequestPartialPage() {}                                             // 17
  virtual void HostRequestCursor() {}                                                  // 18
  virtual void HostRequestUnprotected() {}                                             // 19
  virtual void HostAskCursor(std::int16_t& X, std::int16_t& Y) {}                      // 20
  virtual void HostRequestCompressedPage() {}                                          // 21
  virtual void HostRequestCursorLine() {}                                              // 24
  virtual void HostRequestCursorFCLine() {}                                            // 25
  virtual void HostSetFunctionCode(std::uint8_t FunctionCode) {}                       // 26
  virtual void HostRequestFCLine(std::int32_t X, std::int32_t Y) {}                    // 28
  virtual void HostRequestLine(std::int32_t X, std::int32_t Y) {}                      // 29
  virtual void HostSetRelays(std::int16_t State) {}                                    // 30
};

// Declares an override of every event, for a class that handles them all
// (it defines them in its own source file).
#define VOR_LY2COMMAND_EVENT_OVERRIDES \
  void HostSetCursor(std::int16_t X, std::int16_t Y) override; \
  void HostSetAttributes(std::uint8_t a) override; \
  void HostInsertChar(std::int16_t X, std::int16_t Y) override; \
  void HostDeleteChar(std::int16_t X, std::int16_t Y) override; \
  void HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) override; \
  void HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) override; \
  void HostInsertColumn(std::int16_t X, std::int16_t Y) override; \
  void HostDeleteColumn(std::int16_t X, std::int16_t Y) override; \
  void HostClearScreen() override; \
  void HostEraseWord(std::int16_t& X, std::int16_t& Y) override; \
  void HostKBClearScreen() override; \
  void HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) override; \
  void HostTabForward(std::int16_t& X, std::int16_t& Y) override; \
  void HostTabBack(std::int16_t& X, std::int16_t& Y) override; \
  void HostRequestFCI() override; \
  void HostRequestPage() override; \
  void HostRequestPartialPage() override; \
  void HostRequestCursor() override; \
  void HostRequestUnprotected() override; \
  void HostAskCursor(std::int16_t& X, std::int16_t& Y) override; \
  void HostRequestCompressedPage() override; \
  void HostRequestCursorLine() override; \
  void HostRequestCursorFCLine() override; \
  void HostSetFunctionCode(std::uint8_t fc) override; \
  void HostRequestFCLine(std::int32_t X, std::int32_t Y) override; \
  void HostRequestLine(std::int32_t X, std::int32_t Y) override; \
  void HostSetRelays(std::int16_t State) override;

class Ly2Command {
 public:
  static constexpr const char* kProgId = "Ly2COMMANDLib.Ly2Command";
  static constexpr int kEncodingVersion = 1;
  // The longest element: a repeat.
  static constexpr std::size_t kMaxPartial = 7;

  explicit Ly2Command(Ly2CommandEvents* events = nullptr) : events_(events) {}
  void setEvents(Ly2CommandEvents* events) { events_ = events; }

  // Parses the first `count` bytes of `buffer` (no more than it holds;
  // nothing for a count below 1), raising the events before it returns.
  void ParseHostData(std::span<const std::uint8_t> buffer, std::int32_t& count);
  // The parser's position; a position outside the screen is not taken.
  void ResetParser(std::int16_t column, std::int16_t line);

  int column() const { return col_; }
  int line() const { return line_; }
  // Bytes skipped so far because they made no element.
  std::uint64_t skipped() const { return skipped_; }
  // ETX bytes seen so far.
  std::uint64_t messages() const { return messages_; }
  // Bytes of an element waiting for the next block.
  std::size_t pending() const { return partial_.size(); }

 private:
  void flushText();
  void advance(int n);
  // The element in partial_ is complete when this returns true; it has run
  // (or been skipped) then.
  bool element();
  // Runs a command whose operands (exactly those it takes) are complete.
  void command(std::uint8_t letter, std::span<const std::uint8_t> operands);

  Ly2CommandEvents* events_;
  int col_ = 0, line_ = 0;
  std::vector<std::uint8_t> partial_;
  std::string text_;
  int textCol_ = 0, textLine_ = 0;
  std::uint64_t skipped_ = 0, messages_ = 0;
};

// ---- the encoding, for the node's side and the tests ----

bool isText(std::uint8_t b);
// The two bytes of a cursor address (column 0-127, line 0-47).
std::array<std::uint8_t, 2> cursorAddress(int column, int line);
// Decodes an address; false when the first byte is no address byte.
bool decodeAddress(std::uint8_t first, std::uint8_t second, int& column, int& line);

// Encodes scenario elements (ENCODING.md: "At 5 2; Text \"AB\""); false and
// `error` set on a line it cannot read.
bool encodeScript(std::string_view line, std::vector<std::uint8_t>& out, std::string* error = nullptr);

// Events written as text, one line each, as the examples of ENCODING.md
// show them: the tests' and the simulated node's recorder.
class EventText : public Ly2CommandEvents {
 public:
  std::vector<std::string> lines;
  // Answered to HostAskCursor.
  std::int16_t askX = 0, askY = 0;

  VOR_LY2COMMAND_EVENT_OVERRIDES
};

// A text as EventText writes it: quoted, bytes outside 0x20-0x7E as \xNN.
std::string quoted(const std::string& text);

}  // namespace vor::ly2command

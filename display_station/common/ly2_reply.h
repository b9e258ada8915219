// The Lyr2 station's reply builder: every message the station sends its
// node (replies to host requests, the operator's requests, the link start)
// is built here in one 9,217-byte send buffer and handed to the link in one
// send. Qt-free: it reads the screen through ReplyScreen and sends through
// a function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::station {

// What the builder reads of the screen control.
class ReplyScreen {
 public:
  virtual ~ReplyScreen() = default;
  // The run from (col, line): the cells that share the first cell's
  // attributes, within the line or (wrap) on to the end of the screen, as
  // 8-bit codes, and the first cell's host attribute byte.
  virtual std::string run(std::int32_t col, std::int32_t line, std::uint8_t& attributes, bool wrap) = 0;
  // The caret's column and line.
  virtual void caret(std::int32_t& col, std::int32_t& line) = 0;
};

// The transmit mask applied to attribute bytes of page-type bodies.
class TXMSK {
 public:
  std::uint8_t CmdMask() const { return mask_; }
  void setCmdMask(std::uint8_t m) { mask_ = m; }
  void Init(std::uint8_t p) { mask_ &= p; }
  void Apply(std::uint8_t& p) const { p |= mask_; }
  void Clear() { mask_ = 0; }

 private:
  std::uint8_t mask_ = 0;
};

class Ly2Reply {
 public:
  static constexpr std::size_t kBufferSize = 9217;
  static constexpr int kScreenCells = 80 * 48;
  static constexpr std::uint8_t kStartMarker = 0xA3;
  static constexpr std::uint8_t kEndMarker = 0xBD;

  // `send` hands the buffer and the message length to the link and returns
  // its status (0 sent); `log` writes a line to the message log (the caller
  // puts the window caption and "-" in front); `sent` runs after every send
  // (the station clears its transmit-ready flag there).
  using Send = std::function<std::int32_t(const std::vector<std::uint8_t>& buffer, std::int32_t count)>;
  using Log = std::function<void(const std::string& text)>;

  Ly2Reply(ReplyScreen& screen, Send send, Log log = {}, std::function<void()> sent = {});

  // Public fields.
  std::int16_t ACK = 0;
  std::uint8_t CHIReg = 128;
  std::uint8_t FCReg = 0;
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  std::int16_t xStart = 0;
  std::int16_t xStop = 79;
  std::int16_t yStart = 0;
  std::int16_t yStop = 47;
  std::uint8_t DGChannel = 0;
  TXMSK TXMask;

  void Initialize();
  std::int32_t FromToolBar(std::string_view Command);
  std::int32_t Disp(std::string_view DispText);
  std::int32_t SendFCI();
  std::int32_t SendLine();
  std::int32_t SendFCLine();
  std::int32_t SendXMITCursor();
  std::int32_t SendPage();
  std::int32_t SendPartialPage();
  std::int32_t SendCompPict();
  std::int32_t SendCursor();
  std::int32_t SendUnprotSym();
  // The compressed form of a run's text starting at (column, line).
  std::vector<std::uint8_t> Compress(std::string_view text, std::int32_t column, std::int32_t line) const;
  // Hands the message to the link. A refused one is lost; the refusals
  // that follow one another with the same status make one episode, whose
  // first refusal is logged at once and whose count is logged when it ends
  // (at the next message the link takes, at a refusal with another status,
  // or at EndRefusals).
  std::int32_t sendMsg();
  // Ends an episode of refusals with its count ("... (N replies refused)",
  // for more than one); nothing when none is open.
  void EndRefusals();
  // Refusals of the open episode.
  std::uint64_t refusedInEpisode() const { return refused_; }
  // Messages handed to the link so far, taken or refused.
  std::uint64_t messages() const { return messages_; }

  const std::vector<std::uint8_t>& buffer() const { return buffer_; }
  std::int16_t ReplyIndex() const { return index_; }
  // The last message sent (or refused): the buffer's first ReplyIndex bytes.
  std::vector<std::uint8_t> lastMessage() const { return {buffer_.begin(), buffer_.begin() + lastLength_}; }

  static std::array<std::uint8_t, 2> EncodeCursor(std::int32_t column, std::int32_t line);

 private:
  void WrapPosition(std::int32_t& column, std::int32_t& line) const;
  void PutHeader();
  void PutCursor(std::int32_t column, std::int32_t line);
  // False (nothing written) when the bytes and the closing ETX would not
  // fit: the body ends there.
  bool fits(std::size_t n);
  bool PutAttributes(std::uint8_t attributes);
  bool PutBytes(std::string_view bytes);
  void PutETX();
  void PutLineBody();
  void PutPageBody(bool compressed);
  std::string readRun(std::int32_t col, std::int32_t line, std::uint8_t& attributes, bool wrap);
  bool FindUnprotectedRun(std::int32_t& col, std::int32_t& line, std::string& text, std::uint8_t& attributes);

  ReplyScreen& screen_;
  Send send_;
  Log log_;
  std::function<void()> sent_;
  std::vector<std::uint8_t> buffer_;
  std::int16_t index_ = 0;
  std::int16_t lastLength_ = 0;
  bool cut_ = false;
  std::uint64_t messages_ = 0;
  std::uint64_t refused_ = 0;
  std::int32_t refusedStatus_ = 0;
};

}  // namespace vor::station

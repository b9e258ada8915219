// The node's side of a Lyr2 station: a picture of the station's screen made
// from what the node sent (the screen store of the Lyr2 control applies the
// host commands as the station does), and the replies the node expects for
// its requests, encoded here on their own from the cells, so that a test
// holds the station's reply builder against a second, independent encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_station/controls/zandorview/ly2_screen.h"
#include "outside/ly2command/ly2_command.h"

namespace vor::nemsim {

class Lyr2Reference : private ly2command::Ly2CommandEvents {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::size_t kMost = 9217;

  explicit Lyr2Reference(std::uint8_t channel = 0);

  zandorview::Ly2Screen& screen() { return screen_; }
  // The function code the station holds (9 after its link start).
  void setFunctionCode(std::uint8_t fc) { fc_ = fc; }

  // Applies what the node sent to the picture; requests among the bytes
  // are answered into replies().
  void feed(const Bytes& bytes);
  // Clears the answers, feeds, and returns the answers.
  std::vector<Bytes> replyTo(const Bytes& bytes);
  const std::vector<Bytes>& replies() const { return replies_; }

  // The encodings, from the picture as it stands.
  Bytes fci(std::uint8_t chi, std::uint8_t fc) const;
  Bytes cursor(std::uint8_t chi, int col, int line) const;
  Bytes line(std::uint8_t chi, int col, int cursorLine, int lineNo) const;
  Bytes fcLine(std::uint8_t chi, std::uint8_t fc, int col, int cursorLine, int lineNo) const;
  Bytes page(std::uint8_t chi, int col, int line, bool compressed) const;
  Bytes partialPage(std::uint8_t chi) const;
  Bytes unprotected(std::uint8_t chi) const;
  // An operator's request: a function code and a text as it stands, or
  // the characters of line `lineNo` of the picture.
  Bytes request(std::uint8_t chi, std::uint8_t fc, int col, int cursorLine, const std::string& text) const;
  Bytes requestLine(std::uint8_t chi, std::uint8_t fc, int col, int cursorLine, int lineNo) const;

 private:
  // A message under construction: whole elements only, room for the ETX.
  struct Message {
    Bytes bytes;
    bool full = false;
    bool add(const Bytes& element);
    Bytes done();
  };
  Message start(std::uint8_t chi, int col, int line) const;
  std::uint8_t attributeAt(int cell) const;
  std::uint8_t charAt(int cell) const;
  // The end (exclusive) of the run of equal attributes from `cell`: within
  // its line, or on to the end of the screen.
  int runEnd(int cell, bool wrap) const;
  static Bytes address(int cell);
  Bytes compressed(int first, int end) const;
  void lineBody(Message& m, int lineNo) const;

  void HostSetCursor(std::int16_t X, std::int16_t Y) override;
  void HostSetAttributes(std::uint8_t a) override;
  void HostInsertChar(std::int16_t X, std::int16_t Y) override;
  void HostDeleteChar(std::int16_t X, std::int16_t Y) override;
  void HostDeleteLines(std::int16_t X, std::int16_t Y, std::int16_t Z) override;
  void HostInsertLines(std::int16_t X, std::int16_t Y, std::int16_t Z) override;
  void HostInsertColumn(std::int16_t X, std::int16_t Y) override;
  void HostDeleteColumn(std::int16_t X, std::int16_t Y) override;
  void HostClearScreen() override;
  void HostEraseWord(std::int16_t& X, std::int16_t& Y) override;
  void HostKBClearScreen() override;
  void HostWriteText(std::int16_t X, std::int16_t Y, const std::string& Text) override;
  void HostTabForward(std::int16_t& X, std::int16_t& Y) override;
  void HostTabBack(std::int16_t& X, std::int16_t& Y) override;
  void HostRequestFCI() override;
  void HostRequestPage() override;
  void HostRequestPartialPage() override;
  void HostRequestCursor() override;
  void HostRequestUnprotected() override;
  void HostAskCursor(std::int16_t& X, std::int16_t& Y) override;
  void HostRequestCompressedPage() override;
  void HostRequestCursorLine() override;
  void HostRequestCursorFCLine() override;
  void HostSetFunctionCode(std::uint8_t fc) override;
  void HostRequestFCLine(std::int32_t X, std::int32_t Y) override;
  void HostRequestLine(std::int32_t X, std::int32_t Y) override;
  void tab(std::int16_t X, std::int16_t Y, bool back);
  void answer(Bytes b) {
    if (!b.empty()) replies_.push_back(std::move(b));
  }

  zandorview::Ly2Screen screen_;
  ly2command::Ly2Command parser_{this};
  std::uint8_t channel_;
  std::uint8_t fc_ = 0;
  std::vector<Bytes> replies_;
};

}  // namespace vor::nemsim

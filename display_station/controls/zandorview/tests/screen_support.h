// Test helpers for the Lyr2 screen: a screen that records what it raises,
// and writing text with a host attribute in one call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "display_station/controls/zandorview/ly2_screen.h"

namespace vor::zandorview::testing {

// Records what the screen raises; the keyboard's and mouse's events as
// short texts in `events` ("FCLine 71 0,0 <line, trailing blanks cut>",
// "FCText 24 HPD", "KeyDown 200 0", "Msg <text>", ...). The lock keys are
// whatever the test sets.
class RecordingScreen : public Ly2Screen {
 public:
  std::vector<std::string> errors;
  std::vector<std::pair<int, int>> rowCols;  // (row, col) of every SendRowCol
  std::vector<std::string> events;
  int refreshes = 0;
  bool caps = false;
  bool scroll = false;

 protected:
  void onLogError(const std::string& text) override { errors.push_back(text); }
  void onSendRowCol(std::int32_t row, std::int32_t col) override { rowCols.emplace_back(row, col); }
  void onRefresh() override { ++refreshes; }
  void onSendFCLine(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& Line) override {
    const std::size_t end = Line.find_last_not_of(' ');
    add("FCLine " + std::to_string(FC) + " " + std::to_string(X) + "," + std::to_string(Y) + " " +
        Line.substr(0, end == std::string::npos ? 0 : end + 1));
  }
  void onSendFCText(std::int32_t X, std::int32_t Y, std::int16_t FC, const std::string& UserStr) override {
    add("FCText " + std::to_string(FC) + " " + std::to_string(X) + "," + std::to_string(Y) + " " + UserStr);
  }
  void onSendFunctionKey(std::int16_t KeyCode, std::int16_t Shift) override { add("FKey", KeyCode, Shift); }
  void onSendXMITCursor(std::int32_t X, std::int32_t Y) override { add("XMIT", X, Y); }
  void onSilenceRelays() override { add("Silence"); }
  void onModeChanged(bool Mode) override { add("Mode", Mode); }
  void onKeyDown(std::int16_t KeyCode, std::int16_t Shift) override { add("KeyDown", KeyCode, Shift); }
  void onKeyUp(std::int16_t KeyCode, std::int16_t Shift) override { add("KeyUp", KeyCode, Shift); }
  void onKeyPress(std::int16_t KeyAscii) override { add("KeyPress", KeyAscii); }
  void onClick() override { add("Click"); }
  void onDblClick() override { add("DblClick"); }
  void onMouseDown(std::int16_t Button, std::int16_t, float X, float Y) override {
    add("MouseDown", Button, static_cast<int>(X), static_cast<int>(Y));
  }
  void onMouseMove(std::int16_t Button, std::int16_t, float, float) override { add("MouseMove", Button); }
  void onMouseUp(std::int16_t Button, std::int16_t, float, float) override { add("MouseUp", Button); }
  void onKeyboardChanged(KBEvent event) override {
    static const char* const names[] = {"ColorChanged", "IntensityChanged", "InverseChanged", "CharSizeChanged",
                                        "VertRptDownChanged", "VertRptUpChanged", "BlinkChanged", "InsertChanged"};
    add(names[static_cast<int>(event)]);
  }
  void showMessage(const std::string& text) override { add("Msg " + text); }
  bool capsLockOn() const override { return caps; }
  bool scrollLockOn() const override { return scroll; }

 private:
  template <class... N>
  void add(std::string name, N... numbers) {
    ((name += " " + std::to_string(static_cast<int>(numbers))), ...);
    events.push_back(std::move(name));
  }
};

// CmdPut of `text` at (col, line) with host attribute byte `attribute`.
inline void put(Ly2Screen& s, std::uint8_t attribute, const std::string& text, int col, int line) {
  s.SetCmdProperties(attribute);
  std::int32_t x = col, y = line;
  s.CmdPut(text, x, y);
}

inline std::string lineText(const Ly2Screen& s, int line, int from = 0, int to = kColumns - 1) {
  std::string out;
  for (int col = from; col <= to; ++col) out.push_back(static_cast<char>(s.cell(col, line).Char));
  return out;
}

}  // namespace vor::zandorview::testing

// Test helpers for the Lyr2 screen: a screen that records what it raises,
// and writing text with a host attribute in one call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "display_station/controls/zandorview/ly2_screen.h"

namespace vor::zandorview::testing {

class RecordingScreen : public Ly2Screen {
 public:
  std::vector<std::string> errors;
  std::vector<std::pair<int, int>> rowCols;  // (row, col) of every SendRowCol
  int refreshes = 0;

 protected:
  void onLogError(const std::string& text) override { errors.push_back(text); }
  void onSendRowCol(std::int32_t row, std::int32_t col) override { rowCols.emplace_back(row, col); }
  void onRefresh() override { ++refreshes; }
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

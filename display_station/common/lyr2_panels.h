// The Lyr2 station's button panels as data: every button of the operator,
// engineer and batch panels with its caption, place, function code,
// display name and tool tip; the places of the 24 user-defined buttons and
// of the 40 graphic keys. Places are in twips inside the panel.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vor::station {

// The toolbar lists' positions; 0 names no panel.
enum class Panel { None = 0, Operator = 1, Engineer = 2, User = 3, Batch = 4, Graphic = 5 };
inline constexpr int kPanels = 5;
inline constexpr int kPanelHeight = 1335;
inline constexpr int kPanelWidth = 8415;
inline constexpr int kGraphicPanelWidth = 8535;
inline constexpr int kGraphicKeys = 40;

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TwipsRect&) const = default;
};

struct PanelButton {
  std::string_view array;  // "UserBtn" or "UserBtnReadLine"
  int index = 0;
  std::string_view caption;  // UTF-8; the arrows are our font's up and down arrows
  TwipsRect place;
  std::int32_t code = 0;
  std::string_view tag;  // the display name sent, "" for the cursor line
  std::string_view toolTip;
  bool arrow = false;
};

// The frame's name ("OperatorBTNFrame", ...) and size.
std::string_view PanelFrameName(Panel panel);
TwipsRect PanelSize(Panel panel);
// The buttons of the operator, engineer or batch panel, in the order the
// form lists them; none for the others.
const std::vector<PanelButton>& PanelButtons(Panel panel);
// User-defined button i (0-23), filled column by column.
TwipsRect UserButtonPlace(int i);
// Graphic key i (0-39), filled row by row.
TwipsRect GraphicKeyPlace(int i);
// The button at operator panel position k (0-21): UserBtn k, but the
// "Disp Other" button (UserBtnReadLine 0) at position 8.
struct ButtonRef {
  std::string_view array;
  int index = 0;
};
ButtonRef OperatorPosition(int k);

}  // namespace vor::station

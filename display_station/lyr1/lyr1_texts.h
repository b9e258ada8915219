// Small rules of the Lyr1 station without a window: the Paste To File name,
// the menu hints and the window message a highlighted menu item makes, the
// echo file's name and the window's sizes and layouts.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vor::lyr1 {

// The name Paste To File writes: a point among the last five characters of
// the file name cuts the name there (the first such point), then ".txt"
// follows. Points in the folders above the file do not count.
std::string PasteToFileName(std::string_view chosen);

// The hint of a menu item (by its name), or nullptr for an item without one.
const char* menuHint(std::string_view item);

// The command number WM_MENUSELECT carries for a menu item with a hint (1 up,
// in the order of the menus), or 0; and back.
std::uint16_t menuCommandId(std::string_view item);
const char* menuItemOfCommand(std::uint16_t id);

// WM_MENUSELECT flags: a highlighted item, by the mouse, that opens a menu.
inline constexpr std::uint16_t MF_POPUP = 0x0010;
inline constexpr std::uint16_t MF_HILITE = 0x0080;
inline constexpr std::uint16_t MF_MOUSESELECT = 0x8000;
// The flags of a closing menu.
inline constexpr std::uint16_t kMenuClosed = 0xFFFF;

// The node identity text as echo file names take it: letters, digits, "_"
// and "-" as they are, any other character "_", at most 32 characters.
std::string echoNodeText(std::string_view node);

// "<FilePath><node>_Ly1_<port>_<YYYYMMDD>.txt" for the local date `day`
// (the node text as echoNodeText makes it).
std::string echoFileName(std::string_view filePath, std::string_view node, std::int32_t port, const std::tm& day);

// ---- window sizes and layouts (lengths in twips) -------------------------------------

enum class Layout { Full, Mid, Quarter };

struct TwipRect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

inline constexpr int kMidWindowWidth = 12200;
inline constexpr int kMidWindowHeight = 12570;
inline constexpr int kQuarterWindowHeight = 9700;
inline constexpr int kStatusBarShortfall = 1155;

// The screen control's place for a layout in a window whose client area is
// `innerWidth` wide.
TwipRect controlRect(Layout layout, int innerWidth);
// The MidSize command's window on a screen `screenWidth` wide.
TwipRect midWindow(int screenWidth);
// Where the Quarter Screen command puts the window's top left corner for a
// quadrant code (0 to 3); nothing for another code.
struct TwipPoint {
  int x = 0, y = 0;
  friend bool operator==(const TwipPoint&, const TwipPoint&) = default;
};
std::optional<TwipPoint> quarterCorner(int quadrant, int screenWidth, int usableHeight);
// The layout a resize of a window that is not minimized applies.
Layout resizeLayout(bool maximized, int windowWidth, int screenWidth);

// What the load does before the start size: with AlwaysOntop, by the start
// size code.
struct StartPlacement {
  bool topmost = false;
  bool minimize = false;
  std::optional<TwipPoint> move;
  std::optional<TwipPoint> size;  // width, height
};
StartPlacement startPlacement(bool alwaysOnTop, int startSize, int quadrant, int screenWidth, int usableHeight);

}  // namespace vor::lyr1

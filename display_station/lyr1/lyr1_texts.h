// Small rules of the Lyr1 station without a window: the Paste To File name,
// the menu hints and the window message a highlighted menu item makes.
#pragma once

#include <cstdint>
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

}  // namespace vor::lyr1

// The screen controls' values of the keyboard's modifiers and the mouse's
// buttons, as their key and mouse events carry them.
#pragma once

#include <Qt>

#include <cstdint>

namespace vor::controls {

// 1 Shift, 2 Ctrl, 4 Alt, added together.
inline std::int16_t shiftOf(Qt::KeyboardModifiers modifiers) {
  return static_cast<std::int16_t>((modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
                                   (modifiers & Qt::AltModifier ? 4 : 0));
}

// 1 left, 2 right, 4 middle, added together; other buttons count for none.
inline std::int16_t buttonOf(Qt::MouseButtons buttons) {
  return static_cast<std::int16_t>((buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
                                   (buttons & Qt::MiddleButton ? 4 : 0));
}

}  // namespace vor::controls

// Puts a top-level QWidget into the window broker: its windowTitle is the
// caption others search, kept current as the title changes, and it leaves
// the broker when the widget is destroyed.
//
// A close message (WM_CLOSE, or WM_SYSCOMMAND with SC_CLOSE) that the
// handler does not take closes the widget as the user's close box would:
// QWidget::close() from outside (ui::closeFromOutside), so the widget's
// closeEvent may still refuse, and a widget with Qt::WA_DeleteOnClose goes.
#pragma once

#include "platform/windows/windows.h"

class QWidget;

namespace vor::windows {

// The window menu's commands; SC_CLOSE is its Close.
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::int64_t SC_CLOSE = 0xF060;
// Whether a message asks its window to close: WM_CLOSE, or the window
// menu's Close (the low four bits of a WM_SYSCOMMAND's wParam are the
// system's own and do not count).
constexpr bool isCloseRequest(std::uint32_t msg, std::int64_t wParam) {
  return msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
}

// Registers `window` (a widget that is a window) and returns its handle.
// `handler` may be empty. Throws std::invalid_argument for a widget that is
// not a window, or one already bound.
Handle bindWidget(QWidget* window, Handler handler = {}, WindowOptions options = {});
// The handle of a bound widget; 0 for any other.
Handle handleOf(const QWidget* window);

}  // namespace vor::windows

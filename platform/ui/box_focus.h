// GotFocus and LostFocus of a box that does something when the operator
// enters or leaves it: remembers its text, checks it, takes it over. A popup
// that takes the focus for a while (the box's right-click menu, a combo
// box's list) is neither: the toolkit moves the focus to the popup and back
// with the reason Qt::PopupFocusReason, while the operator is still in the
// box, so a half-typed text reaches the menu's commands (Paste) unchecked
// and the text remembered on entering stays the one the box had then.
#pragma once

class QEvent;

namespace vor::ui {

// `event` is a FocusIn of the operator entering the box, not the focus
// coming back from a popup.
bool entersBox(const QEvent* event);

// `event` is a FocusOut of the operator leaving the box, not a popup taking
// the focus.
bool leavesBox(const QEvent* event);

}  // namespace vor::ui

// GotFocus and LostFocus of a box that does something when the operator
// enters or leaves it: remembers its text, checks it, takes it over. Two
// focus changes are neither:
//
// - A popup that takes the focus for a while (the box's right-click menu, a
//   combo box's list): the toolkit moves the focus to the popup and back
//   with the reason Qt::PopupFocusReason, while the operator is still in
//   the box, so a half-typed text reaches the menu's commands (Paste)
//   unchecked and the text remembered on entering stays the one the box had
//   then.
// - Another application's window taking the activation: the box loses the
//   focus with the reason Qt::ActiveWindowFocusReason and no window of this
//   program is active after, and the focus comes back to the box when the
//   program is activated again. The operator has not left the box: a check
//   that ran then would put its message in front of the other program, and
//   a text dragged from that program into the emptied or half-typed box
//   would be lost to it. When the program is activated again with the
//   focus going elsewhere (another window of the program), the box is left
//   then. Activating another window of the same program while it is active
//   is leaving, as a click on another control is.
//
// An editable combo box (and a spin or date box) takes the focus itself,
// its line edit being only its focus proxy: the box hands the line edit its
// focus and key events by calling it directly, past every event filter
// installed on the line edit. A filter that acts on the box's focus or keys
// therefore watches focusTaker(box), never the line edit.
#pragma once

#include <functional>

class QEvent;
class QWidget;

namespace vor::ui {

// For a focus filter of a box's own; watchBoxFocus is the whole rule.
// `event` is a FocusIn of the operator entering the box that receives it:
// not the focus coming back from a popup, nor coming back to a box that had
// it when the program lost the activation to another application (and has
// not had it since).
bool entersBox(const QEvent* event);

// `event` is a FocusOut of the operator leaving the box: not a popup taking
// the focus, nor the program losing the activation to another application.
// A filter that asks these two sees a box that the program lost the
// activation in left only once the focus leaves it after coming back to
// it; watchBoxFocus sees it left when the program is activated again with
// the focus elsewhere.
bool leavesBox(const QEvent* event);

// The widget that receives `box`'s focus and key events: the end of its
// focus proxy chain (for the line edit of an editable combo, spin or date
// box, that box), else `box` itself.
QWidget* focusTaker(QWidget* box);

// Runs `entered` each time the operator enters `box` and `left` each time
// they leave it, by Tab, by a click, or by the activation of another window
// of the program; neither a popup's focus change nor another application's
// activation is either, and when the program is activated again with the
// focus on another control than `box` (still shown), `left` runs then. The
// focus a box gives up as it is destroyed is no leaving either.
// `box` is a one-line box, a combo, spin or date box, or the line edit of
// one; watched where its focus events arrive (focusTaker), so call it once
// the box is editable. Either action may be empty; the watch lives as long
// as the box.
void watchBoxFocus(QWidget* box, std::function<void()> entered, std::function<void()> left);

}  // namespace vor::ui

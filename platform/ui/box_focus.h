// GotFocus and LostFocus of a box that does something when the operator
// enters or leaves it: remembers its text, checks it, takes it over. A popup
// that takes the focus for a while (the box's right-click menu, a combo
// box's list) is neither: the toolkit moves the focus to the popup and back
// with the reason Qt::PopupFocusReason, while the operator is still in the
// box, so a half-typed text reaches the menu's commands (Paste) unchecked
// and the text remembered on entering stays the one the box had then.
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

// `event` is a FocusIn of the operator entering the box, not the focus
// coming back from a popup.
bool entersBox(const QEvent* event);

// `event` is a FocusOut of the operator leaving the box, not a popup taking
// the focus.
bool leavesBox(const QEvent* event);

// The widget that receives `box`'s focus and key events: the end of its
// focus proxy chain (for the line edit of an editable combo, spin or date
// box, that box), else `box` itself.
QWidget* focusTaker(QWidget* box);

// Runs `entered` each time the operator enters `box` and `left` each time
// they leave it, by Tab, by a click or by another window's activation; a
// popup's focus change is neither. `box` is a one-line box, a combo, spin
// or date box, or the line edit of one; watched where its focus events
// arrive (focusTaker), so call it once the box is editable. Either action
// may be empty; the watch lives as long as the box.
void watchBoxFocus(QWidget* box, std::function<void()> entered, std::function<void()> left);

}  // namespace vor::ui

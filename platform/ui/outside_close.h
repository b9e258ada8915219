// Closing a window from outside the program (TERM, a posted close, a close
// through the bus) while one of the program's boxes is open.
//
// A box runs its own event loop under its caller's stack frame, and its
// parent is often the window being closed. Closing the window inside that
// loop would delete the box (and a window that deletes itself on close,
// everything under it) while the box's exec() still runs. So a close from
// outside with a box open is held: every open box ends as if cancelled
// (innermost first), any box opened while the close is held ends at once as
// cancelled, and the window's own close runs once the outermost box's exec()
// has returned to the loop it was called from. With no box open the close
// runs at once. Every window program closes from outside through here.
//
// A cancelled message box answers Cancel when its set has Cancel, OK for OK
// alone, No for Yes/No and Abort for Abort/Retry/Ignore; a cancelled file,
// printer, colour or font choice chooses nothing; any other dialog ends by
// its reject(), as its Cancel button or Esc ends it.
#pragma once

#include <functional>

class QWidget;

namespace vor::ui {

// Closes `window` from outside: `close` (window->close() when empty) runs
// now when no box is open, else once every open box has ended. `refuses`
// (else the query setCloseRefusal registered, if any) says whether the
// window would refuse a close right now; with
// a box open and `refuses` true nothing happens and the box stays as it is
// (a window that refuses without a box decides so inside `close`).
// A second request for a window already waiting keeps the first.
void closeFromOutside(QWidget* window, std::function<void()> close = {}, std::function<bool()> refuses = {});

// Registers what a window that may refuse a close answers to "would you
// refuse now?"; closeFromOutside asks it when no `refuses` is given. The
// query goes with the window.
void setCloseRefusal(QWidget* window, std::function<bool()> refuses);

// Whether a close from outside is waiting for boxes to end.
bool closeFromOutsidePending();

// Whether `box` was ended by a close from outside (and not by its user).
bool cancelledFromOutside(const QWidget* box);

// The answer of a message box of `style` ended by a close from outside.
int cancelledAnswer(int style);

// Starts watching the boxes the program opens. It runs by itself when the
// application object is made; calling it again does nothing.
void watchBoxes();

}  // namespace vor::ui

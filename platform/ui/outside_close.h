// Closing a window from outside the program (TERM, a posted close, a close
// through the bus) while one of the program's boxes is open.
//
// A box (a modal dialog, or a popup menu run by its exec()) runs its own
// event loop under its caller's stack frame, and its parent is often the
// window being closed. Closing the window inside that
// loop would delete the box (and a window that deletes itself on close,
// everything under it) while the box's exec() still runs. So a close from
// outside with a box open is held: every open box ends as if cancelled
// (innermost first), any box opened while the close is held ends at once as
// cancelled, and the window's own close runs once the outermost box's exec()
// has returned to the loop it was called from. A box its program's start-up
// shows before any loop runs (a refusal, a load that failed) returns to
// start-up code, which goes on as after the box's Esc: the close then runs
// once the start-up has returned to the main loop, whatever the start-up
// still does meanwhile (the boxes it shows end at once, a bus call's wait
// runs no close), and a start-up that ends the program instead ends it
// there. With no box open the close runs at once. Every window program
// closes from outside through here.
//
// A window method that runs a nested loop or pumps events without a box
// (a wait on a worker, a print that keeps the window painting) holds a
// CloseHold meanwhile: a close from outside that arrives then is held the
// same way, and runs once every hold has ended.
//
// A cancelled message box answers as its escape button does: Cancel when its
// set has Cancel, OK for OK alone, No for Yes/No and Abort for
// Abort/Retry/Ignore; this holds for the toolkit's own message boxes as well
// (those a file choice asks), which are ended by a click on that button and
// never left without an answer. A cancelled file, printer, colour or font
// choice chooses nothing; a popup menu chooses nothing; any other dialog ends
// by its reject(), as its Cancel button or Esc ends it.
#pragma once

#include <QEventLoop>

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

// While `on`, every open box ends as cancelled, and so does every box opened
// meanwhile, at once: the program's end came before any window could take
// it, and what its start-up still asks ends as Esc ends it.
void cancelEveryBox(bool on);

// Whether `box` was ended by a close from outside (and not by its user).
bool cancelledFromOutside(const QWidget* box);

// The answer of a message box of `style` ended by a close from outside.
int cancelledAnswer(int style);

// Held by a window's method for as long as it runs a nested event loop or
// pumps events: a close from outside that arrives meanwhile waits until the
// last hold has ended and the loop it arrived in is left. Holds belong to the
// UI thread; one made on another thread does nothing.
class CloseHold {
 public:
  CloseHold();
  ~CloseHold();
  CloseHold(const CloseHold&) = delete;
  CloseHold& operator=(const CloseHold&) = delete;

  // Whether a close from outside is waiting (for this hold among others), so
  // that a long wait may end early.
  static bool closeWaiting();

 private:
  bool counted_ = false;
};

// QCoreApplication::processEvents(flags) under a CloseHold: a close from
// outside that arrives in it waits for the pumping method to return.
void pumpEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// Starts watching the boxes the program opens. It runs by itself when the
// application object is made; calling it again does nothing.
void watchBoxes();

}  // namespace vor::ui

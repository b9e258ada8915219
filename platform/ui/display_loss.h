// The display going away under a window program: its X server killed, or
// the session's display ending. The toolkit finds the loss in its event loop,
// says "The X11 connection broke ..." and ends the process on the spot, so
// neither the event loop nor anything after it runs again. A program that
// asks for its session's end (session_end.h) is watched from then on: at
// that warning its session ends run at once (runSessionEndsNow), as far as
// they go without a display: a close from outside runs at once whatever box
// is open, a box asked for meanwhile answers as without a display (its
// default button), the windows closed are deleted (their links and workers
// with them), and the process ends with kDisplayLostStatus.
#pragma once

namespace vor::ui {

// The exit status of a program whose display went, as the toolkit's own.
inline constexpr int kDisplayLostStatus = 1;

// Starts watching for the display's loss; on the UI thread of a
// QApplication, once per process (later calls do nothing).
void watchDisplayLoss();

// Whether the display has gone and the program is ending for it.
bool displayLost();

}  // namespace vor::ui

// The display of a window program: one it cannot reach at its start, and
// one that goes away under it.
//
// At the start: when the toolkit's X platform cannot connect to its display
// (no X server answers there, or DISPLAY is not set), the program says so in
// one line on standard error ("Tolvane: cannot open display \":99\"") and
// ends with kNoDisplayStatus, where the toolkit would end it by an abort.
// This holds from before main() for every process that links this library,
// so no program asks for it; other platforms (offscreen above all) are left
// as they are. A platform that cannot start at all (QT_QPA_PLATFORM naming
// one that is not installed, or one whose own start fails, as a compositor's
// platform with no compositor) is said the same way, in one line naming it
// ("Tolvane: cannot start the display platform \"eglfs\": ..."), and ends
// the program with kNoDisplayStatus, never by an abort. So is a platform
// that starts but finds no screen to show a window on (the framebuffer
// platform with no framebuffer device): "Tolvane: cannot show a window on
// the display platform \"linuxfb\": <the platform's last word>", where the
// toolkit would abort at the first window. With DISPLAY not set and only
// WAYLAND_DISPLAY set, the line says that the programs draw through X and
// WAYLAND_DISPLAY alone is not used.
//
// The display going away under a running program: its X server killed, or
// the session's display ending. The toolkit finds the loss in its event
// loop, says "The X11 connection broke ..." and ends the process on the
// spot, so neither the event loop nor anything after it runs again. A
// program that asks for its session's end (session_end.h) is watched from
// then on: at that warning its session ends run at once
// (runSessionEndsNow), as far as they go without a display: a close from
// outside runs at once whatever box is open, a box asked for meanwhile
// answers as without a display (its default button), the windows closed are
// deleted (their links and workers with them), and the process ends with
// kDisplayLostStatus. The warning is heard whatever the user's logging rules
// (QT_LOGGING_RULES) say; it is printed only where they let it be.
#pragma once

namespace vor::ui {

// The exit status of a program whose display went, as the toolkit's own.
inline constexpr int kDisplayLostStatus = 1;

// The exit status of a program that found no display it could reach.
inline constexpr int kNoDisplayStatus = 1;

// Starts watching for the display's loss; on the UI thread of a
// QApplication, once per process (later calls do nothing).
void watchDisplayLoss();

// Whether the display has gone and the program is ending for it.
bool displayLost();

}  // namespace vor::ui

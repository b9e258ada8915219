// Message boxes in the shape of the forms runtime's MsgBox (and of the
// platform's MessageBox, whose style numbers are the same): one style number
// holding the button set, the icon, the default button and the flags, and an
// answer number. This is the suite's only way to show one.
//
// A test answers boxes through the hook of hook.h. Where no one can answer
// (no QApplication, a platform without a screen such as offscreen, or a call
// from a thread other than the user-interface thread) no box is shown: the
// box goes to the headless log and its default button is the answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::ui {

// Button sets.
inline constexpr int vbOKOnly = 0;
inline constexpr int vbOKCancel = 1;
inline constexpr int vbAbortRetryIgnore = 2;
inline constexpr int vbYesNoCancel = 3;
inline constexpr int vbYesNo = 4;
inline constexpr int vbRetryCancel = 5;
// Icons.
inline constexpr int vbCritical = 16;
inline constexpr int vbQuestion = 32;
inline constexpr int vbExclamation = 48;
inline constexpr int vbInformation = 64;
// Default button (the first when none is given).
inline constexpr int vbDefaultButton1 = 0;
inline constexpr int vbDefaultButton2 = 256;
inline constexpr int vbDefaultButton3 = 512;
// Modality and placement flags.
inline constexpr int vbApplicationModal = 0;
inline constexpr int vbSystemModal = 4096;
inline constexpr int vbMsgBoxSetForeground = 0x10000;
inline constexpr int vbMsgBoxTopmost = 0x40000;
// Answers.
inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbAbort = 3;
inline constexpr int vbRetry = 4;
inline constexpr int vbIgnore = 5;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

// The answers of a style's buttons, left to right. A button set number the
// runtime does not know (6, 7) shows OK alone.
std::vector<int> buttonsOf(int style);
// The answer of the style's default button (the first button when the style
// names a default beyond the set).
int defaultAnswer(int style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
std::string_view answerName(int answer);

// Shows `text` under `title` and returns the answer. An empty title is the
// program's title (appTitle()), as the runtime's was.
int msgBox(std::string_view text, int style = vbOKOnly, std::string_view title = {});

// A box for a caller on any thread. On the user-interface thread, or where no
// box can be shown, this is msgBox. From another thread, with an application
// that shows boxes, the box is queued to the user-interface thread and the
// caller waits for its answer (so the user-interface thread must not be
// waiting for the caller).
int msgBoxFromAnyThread(std::string_view text, int style, std::string_view title);

// A box that does not block its caller: it is shown on the user-interface
// thread (queued there from another thread) and `closed` gets the answer
// when the user ends it. Where no box can be shown, or a hook answers, the
// box is answered at once and `closed` runs on the calling thread.
void msgBoxModeless(std::string text, int style, std::string title, std::function<void(int answer)> closed);

// The program's title (the runtime's App.Title); default the application
// name of the QCoreApplication, else "Vor".
std::string appTitle();
void setAppTitle(std::string title);

// Where boxes go when none can be shown: one line per box, "<title>: <text>
// -> <answer>" with line breaks of the text shown as " | ". nullptr restores
// the default, standard error.
void setHeadlessLog(std::function<void(std::string_view line)> log);
// Whether boxes and dialogs are shown at all; nullopt (the default) decides by
// the rules above, true or false forces it (a server with a display that
// must never block on a box; tests of the real boxes on the offscreen
// platform).
void setHeadlessOverride(std::optional<bool> headless);
bool headless();

}  // namespace vor::ui

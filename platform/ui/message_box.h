// Message boxes: one style number holding the button set, the icon, the
// default button and the flags (the numbers the platform's message boxes
// take), and an answer number. This is the suite's only way to show one.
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
inline constexpr int kOkOnly = 0;
inline constexpr int kOkCancel = 1;
inline constexpr int kAbortRetryIgnore = 2;
inline constexpr int kYesNoCancel = 3;
inline constexpr int kYesNo = 4;
inline constexpr int kRetryCancel = 5;
// Icons.
inline constexpr int kIconCritical = 16;
inline constexpr int kIconQuestion = 32;
inline constexpr int kIconExclamation = 48;
inline constexpr int kIconInformation = 64;
// Default button (the first when none is given).
inline constexpr int kDefaultButton1 = 0;
inline constexpr int kDefaultButton2 = 256;
inline constexpr int kDefaultButton3 = 512;
// Modality and placement flags.
inline constexpr int kApplicationModal = 0;
inline constexpr int kSystemModal = 4096;
inline constexpr int kSetForeground = 0x10000;
inline constexpr int kTopmost = 0x40000;
// Answers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// The answers of a style's buttons, left to right. A button set number
// beyond the six sets (6, 7) shows OK alone.
std::vector<int> buttonsOf(int style);
// The answer of the style's default button (the first button when the style
// names a default beyond the set).
int defaultAnswer(int style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
std::string_view answerName(int answer);

// Shows `text` under `title` and returns the answer. An empty title is the
// program's title (appTitle()).
int showMessageBox(std::string_view text, int style = kOkOnly, std::string_view title = {});

// A box for a caller on any thread. On the user-interface thread, or where no
// box can be shown, this is showMessageBox. From another thread, with an application
// that shows boxes, the box is queued to the user-interface thread and the
// caller waits for its answer (so the user-interface thread must not be
// waiting for the caller).
int showMessageBoxFromAnyThread(std::string_view text, int style, std::string_view title);

// A box that does not block its caller: it is shown on the user-interface
// thread (queued there from another thread) and `closed` gets the answer
// when the user ends it. Where no box can be shown, or a hook answers, the
// box is answered at once and `closed` runs on the calling thread.
void showMessageBoxModeless(std::string text, int style, std::string title, std::function<void(int answer)> closed);

// The program's title; default the application name of the
// QCoreApplication, else "Vor".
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

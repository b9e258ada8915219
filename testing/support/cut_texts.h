#pragma once
// Finds the texts a window shows cut: a caption wider than its control, or a
// control reaching out of what holds it. Window tests of every program use it.

#include <string>
#include <vector>

class QWidget;

namespace vor::testsupport {

// The texts of `window`'s shown buttons, check boxes, option buttons and
// one-line labels that their controls cut (the control narrower than its
// text, or reaching out of a widget it lies in: its parent, a frame around
// that, the window), each as "<name>: <text>".
// With Headers::Check also the header sections of its views narrower than
// their texts, a highlighted section's text taken bold as the current
// one's is drawn, each as "<view's name>: <text>".
enum class Headers { Skip, Check };
std::vector<std::string> CutTexts(QWidget* window, Headers headers = Headers::Skip);

}  // namespace vor::testsupport

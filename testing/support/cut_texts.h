#pragma once
// Finds the texts a window shows cut: a caption wider than its control, or a
// control reaching out of its window or its parent. Window tests of every
// program use it.

#include <string>
#include <vector>

class QWidget;

namespace vor::testsupport {

// The texts of `window`'s shown buttons, check boxes, option buttons and
// one-line labels that their controls cut (the control narrower than its
// text, or reaching out of its window or its parent), each as
// "<name>: <text>".
std::vector<std::string> CutTexts(QWidget* window);

}  // namespace vor::testsupport

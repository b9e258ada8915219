#pragma once
// Finds the texts a window shows cut: a caption wider than its control, or a
// control reaching out of what holds it. Window tests of every program use it.

#include <string>
#include <vector>

class QWidget;

namespace vor::testsupport {

// The texts of `window`'s shown buttons, check boxes, option buttons,
// one-line labels, list headers and list cells that their controls cut (the
// control, header section or column narrower than its text, or reaching out
// of a widget it lies in: its parent, a frame around that, the window), each
// as "<name>: <text>" (a list's first cut cell of each column). A list
// column whose width is the user's (stored in the settings or set since,
// platform/ui/column_widths.h) is the user's choice and is not counted.
std::vector<std::string> CutTexts(QWidget* window);

}  // namespace vor::testsupport

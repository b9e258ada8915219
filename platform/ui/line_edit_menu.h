// The context menu of every one-line edit box of a program (the toolkit's
// QLineEdit, the boxes of editable combo boxes and masked edits included).
//
// The toolkit's own menu reads the whole clipboard text to decide whether it
// offers Paste: with megabytes on the X clipboard a right click waits for
// all of them to arrive. The menu here offers the same commands with the
// same enabling, except that Paste is offered by the clipboard's formats
// alone; the text is read only when Paste is chosen.
#pragma once

class QLineEdit;
class QMenu;

namespace vor::ui {

// The edit menu of `edit`: Undo, Redo, Cut, Copy, Paste, Delete and Select
// All, as the toolkit offers them. The caller owns the menu.
QMenu* lineEditMenu(QLineEdit* edit);

// Starts showing lineEditMenu() for every QLineEdit of the program that
// leaves its context menu to the toolkit. It runs by itself when the
// application object is made; calling it again does nothing.
void watchLineEditMenus();

}  // namespace vor::ui

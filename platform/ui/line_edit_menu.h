// The context menu of every editable text box of a program: the toolkit's
// QLineEdit (masked edits included), the boxes of editable combo boxes, and
// spin boxes (date and time boxes included).
//
// The toolkit's own menu reads the whole clipboard text to decide whether it
// offers Paste: with megabytes on the X clipboard a right click waits for
// all of them to arrive, and an owner that does not answer holds it for
// several of the toolkit's waits. The menu here offers the same commands
// with the same enabling, except that Paste is offered by the clipboard's
// formats alone, asked for once; the text is read only when Paste is
// chosen, and only what the box holds goes in.
#pragma once

#include <QClipboard>
#include <QString>

class QAbstractSpinBox;
class QKeyEvent;
class QLineEdit;
class QMenu;

namespace vor::ui {

// The edit menu of `edit`: Undo, Redo, Cut, Copy, Paste, Delete and Select
// All, as the toolkit offers them. The caller owns the menu.
QMenu* lineEditMenu(QLineEdit* edit);

// The menu of a spin box: its box's edit menu, Select All taking the value
// alone, then Step up and Step down. The caller owns the menu.
QMenu* spinBoxMenu(QAbstractSpinBox* box);

// A one-line box that reads a pasted text itself, in place of inserting it
// at the caret (the platform's address control takes a whole address given
// with words or blanks around it, over all of its groups). pasteInto hands
// it the whole text (at most kPasteCharacters), between the ends of the
// paste's undo step; the box takes its drops the same way.
class PasteReader {
 public:
  virtual void takePasted(const QString& text) = 0;

 protected:
  ~PasteReader() = default;
};

// Pastes the clipboard's text (with Selection, the X selection's) into
// `edit` as its Paste command does, as an undo step of its own. A box
// without an input mask takes what it can hold of the text (maxLength); a
// masked box takes the whole text into its places as an ordinary masked
// box does, skipping what no place takes; a PasteReader reads it itself.
// Every paste is bounded by kPasteCharacters.
void pasteInto(QLineEdit* edit, QClipboard::Mode mode = QClipboard::Clipboard);

// Ends `edit`'s current undo step, changing neither its text nor its
// selection: the next edit is undone apart from the ones before it.
void endUndoStep(QLineEdit* edit);

// Pastes as the paste keys of a one-line box do when `key` is one of them
// (Ctrl+V, Shift+Insert; Ctrl+Shift+Insert the X selection) and `edit` is
// editable, and says whether it did. For a box with a key filter of its own
// that the program-wide filter leaves alone (keepOwnKeyRule).
bool pasteByKey(QLineEdit* edit, QKeyEvent* key);

// Marks `box` (a one-line box, or a combo or spin box) as keeping a key
// rule of its own: the program-wide paste keys leave it alone, and its own
// filters decide what a paste key does (pasteByKey pastes as the others do).
void keepOwnKeyRule(QWidget* box);

// Starts showing these menus for every editable text box of the program that
// leaves its context menu to the toolkit, and pasting through pasteInto for
// the paste keys (Ctrl+V, Shift+Insert) of every editable one-line box, the
// boxes of combo, spin and date boxes included. It runs by itself when the
// application object is made; calling it again does nothing.
void watchLineEditMenus();

}  // namespace vor::ui

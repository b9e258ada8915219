// The editable combo box of every program: a box that completes nothing the
// operator types, made without its drop-down list.
//
// QComboBox::setEditable(true) (setLineEdit alike) gives the box's line
// edit an inline completer that ignores case: "/data/rx3/" typed after
// "/data/rx3/sub/" was used shows "/data/rx3/sub/", "LOWER" typed after
// "lower" becomes "lower" on Tab or Enter, and leaving the box, Enter and
// every command take the completion. The toolkit also matches the text
// against the list on Enter and on leaving as its completer does, without
// regard to case while the box has one. makeEditable leaves the box without
// a completer: what is typed stays as typed, a list entry is taken only
// when it is the same text, case and all, and the recent entries stay in
// the list, to be picked from it.
//
// setEditable(true) also builds the box's whole drop-down (its list view,
// scroll bars, scrollers and item delegates), though the list is only
// needed when the user first opens it, and the box builds it then by
// itself. makeEditable gives the box the same line edit, focus handling
// and size as setEditable and leaves the drop-down to be built on first
// use; the box looks and behaves the same, its drop-down included.
#pragma once

class QComboBox;

namespace vor::ui {

void makeEditable(QComboBox& box);

}  // namespace vor::ui

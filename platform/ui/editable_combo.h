// An editable combo box made without its drop-down list.
//
// QComboBox::setEditable(true) builds the box's whole drop-down (its list
// view, scroll bars, scrollers and item delegates), though the list is
// only needed when the user first opens it, and the box builds it then by
// itself. makeEditable gives the box the same line edit, completer, focus
// handling and size as setEditable and leaves the drop-down to be built on
// first use; the box looks and behaves the same, its drop-down included.
#pragma once

class QComboBox;

namespace vor::ui {

void makeEditable(QComboBox& box);

}  // namespace vor::ui

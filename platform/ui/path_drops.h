// Boxes that take a path: a file or folder dropped on one gives its local
// path, not its address.
#pragma once

class QLineEdit;
class QMimeData;
class QString;

namespace vor::ui {

// The local path of the first local file `data` names; empty when it names
// none.
QString droppedLocalPath(const QMimeData* data);

// A dropped local file replaces the box's text with its path (as typed, so
// the box's edit signals follow) and the drag is told "copied"; a drop of
// addresses that name no local file is refused; any other drop (text) is
// the box's own.
void takeDroppedPaths(QLineEdit& box);

}  // namespace vor::ui

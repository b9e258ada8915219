// The row a list's commands act on is the row the operator last chose: by a
// click, or by moving the highlight with the keys (arrows, Home, End, Page
// Up and Down, a typed letter). The toolkit's item-click signals cover the
// click alone, so a list that remembers its row only there leaves the
// highlight on one row and its commands on another.
#pragma once

#include <functional>

class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace vor::ui {

// Runs `chosen` once for each row the operator chooses in `list`: with the
// clicked row on a click (the list's itemClicked, so one emitted by code
// counts as a click), and with the new current row after a key press that
// made another row current, once the list has handled the key (the row's
// selection is up to date). Code that sets the current row or refills the
// list chooses nothing. A key press is watched on the list itself, so call
// this after installing any other event filter on the list. The watch lives
// as long as the list.
void onItemChosen(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> chosen);
void onItemChosen(QListWidget* list, std::function<void(QListWidgetItem*)> chosen);

}  // namespace vor::ui

// A list's chosen row is the row it highlights: one state, the list's own
// selection. A command reads the highlighted row when it runs
// (highlightedItem) and acts on nothing when no row is highlighted, so that
// every way that moves the highlight (a click of any button, a drag, the
// keys, Ctrl+click, a sort, a refill) is a choice by construction. A copy
// of the row kept in step by click events splits from the highlight on
// every event it does not hear: a right-click, a drag, a Ctrl+click.
//
// Where code highlights a row again after a refill or a sort, it finds the
// record by its key (itemWithKey), never by a row number, whose occupant
// may be another record by then; a record that is gone leaves no row
// highlighted.
#pragma once

#include <functional>

class QAbstractItemView;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QString;
class QTreeWidget;
class QTreeWidgetItem;

namespace vor::ui {

// The row `view` highlights, as its first column's index: its current row
// when that row is selected, else its first selected row in the list's
// order, else an invalid index (no row highlighted; a current row that is
// not selected, as Ctrl+click leaves it, is no highlight).
QModelIndex highlightedIndex(const QAbstractItemView* view);
QTreeWidgetItem* highlightedItem(const QTreeWidget* list);
QListWidgetItem* highlightedItem(const QListWidget* list);

// Highlights `item` alone, makes it current and scrolls to it; null takes
// the highlight off every row.
void highlightItem(QTreeWidget* list, QTreeWidgetItem* item);
void highlightItem(QListWidget* list, QListWidgetItem* item);

// The top-level row whose column `column` reads `key`, or null.
QTreeWidgetItem* itemWithKey(const QTreeWidget* list, int column, const QString& key);

// Runs `chosen` each time the highlight moves to another row, whatever
// moved it, once the move is done: with that row, or with null when no row
// is highlighted any more. A left click on the highlighted row tells it
// again (the operator chose it once more); a press that leaves the
// highlight where it was tells nothing. While a HighlightByCode of the list
// lives nothing is told, and the row highlighted when it ends is the one
// the next move is measured from. The watch lives as long as the list.
void onItemChosen(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> chosen);
void onItemChosen(QListWidget* list, std::function<void(QListWidgetItem*)> chosen);

// Code that refills a list or highlights one of its rows again holds one of
// these while it works, so that the rows it passes through tell nothing.
class HighlightByCode {
 public:
  explicit HighlightByCode(QAbstractItemView* view);
  ~HighlightByCode();
  HighlightByCode(const HighlightByCode&) = delete;
  HighlightByCode& operator=(const HighlightByCode&) = delete;

 private:
  QAbstractItemView* view_;
};

}  // namespace vor::ui

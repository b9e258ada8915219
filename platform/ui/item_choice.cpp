/*
 * Reports which row of a list is highlighted, moves the highlight, and tells a handler when it
 * moves. onItemChosen attaches a HighlightWatch to the list as a child object; the watch compares
 * highlightedIndex with the row it last told of, whatever caused the change. HighlightByCode mutes
 * the watch for a scope, and its end makes the highlight of that moment the new baseline, so moves
 * made by code are not told.
 */
#include "platform/ui/item_choice.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vor::ui {

namespace {

// HighlightWatch has no Q_OBJECT, so findChild sees it as a plain QObject and the name alone picks
// it out. No other direct child of a list may bear this name.
constexpr const char* kWatchName = "vor_highlight_watch";

bool rowSelected(const QAbstractItemView* view, const QModelIndex& index) {
  const QItemSelectionModel* selection = view->selectionModel();
  if (!selection || !index.isValid()) return false;
  // The current cell may itself be unselected while its row counts as selected, so both are asked.
  return selection->isSelected(index) || selection->isRowSelected(index.row(), index.parent());
}

// Tells the moves of one list's highlight. It listens to the list's
// selection model, which hears every change whatever made it, and measures
// each against the row it last told of.
class HighlightWatch : public QObject {
 public:
  HighlightWatch(QAbstractItemView* view, std::function<void(const QModelIndex&)> moved)
      : QObject(view), view_(view), moved_(std::move(moved)) {
    setObjectName(QLatin1String(kWatchName));
    // A row already highlighted when the watch is made is the baseline and is not told.
    last_ = highlightedIndex(view);
    if (QItemSelectionModel* selection = view->selectionModel()) {
      // Both signals are needed, since the selection and the current row can change separately.
      // When one move raises both, the second finds the row equal to last_ and tells nothing.
      connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { check(); });
      connect(selection, &QItemSelectionModel::currentChanged, this, [this] { check(); });
    }
    // A press starts a click: a left click that moved nothing tells its row
    // again on its release, one that moved the highlight has told it.
    view->viewport()->installEventFilter(this);
  }

  void hold() { ++held_; }
  void release() {
    // The guard covers a watch made inside a HighlightByCode scope, which gets a release without a
    // hold.
    if (held_ > 0) --held_;
    if (held_ == 0) last_ = highlightedIndex(view_);
  }

  // A left click on a row: told again when the highlight is on that row and
  // this click's press moved nothing.
  void clicked(const QModelIndex& index) {
    if (held_ > 0 || toldSincePress_) return;
    const QModelIndex now = highlightedIndex(view_);
    // Compares row and parent but not column, because the highlight is given in column 0 while the
    // click may be in another.
    if (!now.isValid() || now.row() != index.row() || now.parent() != index.parent()) return;
    last_ = now;
    moved_(now);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter runs before the list handles the press, so the flag is cleared first and check()
    // can set it during the same press. The second press of a double click arrives as its own
    // event type.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
      toldSincePress_ = false;
    // False lets the event go on to the list.
    return false;
  }

 private:
  void check() {
    const QModelIndex now = highlightedIndex(view_);
    // last_ is left alone while held; release() sets it once at the end.
    if (held_ > 0) return;
    if (QModelIndex(last_) == now) return;
    // Stored before the call, so a handler that moves the highlight itself enters check() again
    // with the right baseline.
    last_ = now;
    toldSincePress_ = true;
    moved_(now);
  }

  QAbstractItemView* view_;
  std::function<void(const QModelIndex&)> moved_;
  // Persistent, so it follows its row when sorting or inserting shifts the row numbers.
  QPersistentModelIndex last_;
  int held_ = 0;
  bool toldSincePress_ = false;
};

HighlightWatch* watchOf(const QAbstractItemView* view) {
  // Gives back a single watch, so holding works for one onItemChosen per list. Null when the list
  // has none.
  return view ? view->findChild<HighlightWatch*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

QModelIndex highlightedIndex(const QAbstractItemView* view) {
  if (!view || !view->selectionModel()) return {};
  const QModelIndex current = view->currentIndex();
  // The current row wins when it is selected; a row can be current without being highlighted.
  // Column 0 stands for the whole row, so moving between its cells is no change.
  if (rowSelected(view, current)) return current.siblingAtColumn(0);
  QModelIndexList selected = view->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  // The first in the list's order: by the row's place on screen, which a
  // sort changes and the model's order does not.
  const auto above = [view](const QModelIndex& a, const QModelIndex& b) {
    const QRect ra = view->visualRect(a), rb = view->visualRect(b);
    // Cells of one row share a top; the row number settles what the screen position cannot.
    if (ra.top() != rb.top()) return ra.top() < rb.top();
    return a.row() < b.row();
  };
  return std::min_element(selected.begin(), selected.end(), above)->siblingAtColumn(0);
}

QTreeWidgetItem* highlightedItem(const QTreeWidget* list) {
  const QModelIndex index = highlightedIndex(list);
  // Null when nothing is highlighted, which is also what the chosen handler then receives.
  return index.isValid() ? list->itemFromIndex(index) : nullptr;
}

QListWidgetItem* highlightedItem(const QListWidget* list) {
  const QModelIndex index = highlightedIndex(list);
  return index.isValid() ? list->itemFromIndex(index) : nullptr;
}

void highlightItem(QTreeWidget* list, QTreeWidgetItem* item) {
  if (!item) {
    list->clearSelection();
    // clearSelection leaves the current item in place, so it is dropped separately; NoUpdate keeps
    // this step from touching the selection.
    list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    return;
  }
  // Rows selects every column of the item. An attached watch tells this move unless a
  // HighlightByCode is alive.
  list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollToItem(item);
}

void highlightItem(QListWidget* list, QListWidgetItem* item) {
  if (!item) {
    list->clearSelection();
    list->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
    return;
  }
  list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  list->scrollToItem(item);
}

QTreeWidgetItem* itemWithKey(const QTreeWidget* list, int column, const QString& key) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    // An exact match, case included, among top-level items; the first of several equal keys is
    // returned.
    if (item->text(column) == key) return item;
  }
  return nullptr;
}

void onItemChosen(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> chosen) {
  auto* watch = new HighlightWatch(list, [list, chosen](const QModelIndex&) { chosen(highlightedItem(list)); });
  // With the watch as context, the connection ends when the watch does.
  QObject::connect(list, &QTreeWidget::itemClicked, watch, [list, watch](QTreeWidgetItem* item, int) {
    if (item) watch->clicked(list->indexFromItem(item));
  });
}

void onItemChosen(QListWidget* list, std::function<void(QListWidgetItem*)> chosen) {
  auto* watch = new HighlightWatch(list, [list, chosen](const QModelIndex&) { chosen(highlightedItem(list)); });
  QObject::connect(list, &QListWidget::itemClicked, watch, [list, watch](QListWidgetItem* item) {
    if (item) watch->clicked(list->indexFromItem(item));
  });
}

HighlightByCode::HighlightByCode(QAbstractItemView* view) : view_(view) {
  // Holds are counted, so scopes may nest: the inner one ending takes 2 to 1 and the watch stays
  // silent.
  if (HighlightWatch* watch = watchOf(view_)) watch->hold();
}

HighlightByCode::~HighlightByCode() {
  // The watch is looked up again rather than remembered, and release() takes the new baseline
  // without calling the handler.
  if (HighlightWatch* watch = watchOf(view_)) watch->release();
}

}  // namespace vor::ui

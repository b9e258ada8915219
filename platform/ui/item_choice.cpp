#include "platform/ui/item_choice.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>

#include <utility>

namespace vor::ui {

namespace {

// Lets the list handle a key press in full inside the filter, so that the
// current row before and after the key can be compared, then tells of a row
// the key made current. The filter answers the event as handled, which ends
// the filters installed before it, and leaves the event's accepted flag as
// the list set it, so a key the list ignores (Return in a dialog, Escape)
// still goes on to the list's parents.
class KeyMoveWatch : public QObject {
 public:
  KeyMoveWatch(QAbstractItemView* list, std::function<void()> moved)
      : QObject(list), list_(list), moved_(std::move(moved)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != list_ || event->type() != QEvent::KeyPress) return false;
    const QPersistentModelIndex before = list_->currentIndex();
    QPointer<QAbstractItemView> list = list_;
    static_cast<QObject*>(list_)->event(event);
    if (list && list->currentIndex().isValid() && list->currentIndex() != before) moved_();
    return true;
  }

 private:
  QAbstractItemView* list_;
  std::function<void()> moved_;
};

}  // namespace

void onItemChosen(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> chosen) {
  QObject::connect(list, &QTreeWidget::itemClicked, list, [chosen](QTreeWidgetItem* item, int) {
    if (item) chosen(item);
  });
  list->installEventFilter(new KeyMoveWatch(list, [list, chosen] {
    if (QTreeWidgetItem* item = list->currentItem()) chosen(item);
  }));
}

void onItemChosen(QListWidget* list, std::function<void(QListWidgetItem*)> chosen) {
  QObject::connect(list, &QListWidget::itemClicked, list, [chosen](QListWidgetItem* item) {
    if (item) chosen(item);
  });
  list->installEventFilter(new KeyMoveWatch(list, [list, chosen] {
    if (QListWidgetItem* item = list->currentItem()) chosen(item);
  }));
}

}  // namespace vor::ui

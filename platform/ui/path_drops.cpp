/*
 * An event filter on the line edit sees its drags first, answers those carrying URLs and leaves
 * the rest to the box.
 */
#include "platform/ui/path_drops.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace vor::ui {
namespace {

class PathDrops : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (!data || !data->hasUrls()) return false;
    auto* box = static_cast<QLineEdit*>(watched);
    const QString path = droppedLocalPath(data);
    if (path.isEmpty() || box->isReadOnly() || !box->isEnabled() || !(drop->possibleActions() & Qt::CopyAction)) {
      drop->ignore();
      // True here too, or the box would handle the refused drag itself and could insert the
      // address as text.
      return true;
    }
    // Copy even when the source proposes a move, which could make it delete the file.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
      // insert() replaces the selection, so selecting everything first drops the old text.
      box->selectAll();
      box->insert(path);
    }
    return true;
  }
};

}  // namespace

QString droppedLocalPath(const QMimeData* data) {
  if (!data) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  return {};
}

void takeDroppedPaths(QLineEdit& box) {
  box.setAcceptDrops(true);
  box.installEventFilter(new PathDrops(&box));
}

}  // namespace vor::ui

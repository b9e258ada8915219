#include "platform/ui/line_edit_menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QThread>

#include <functional>
#include <optional>

namespace vor::ui {
namespace {

// "&Copy\tCtrl+C": the command and its key, as the toolkit's menus show them.
QString withKey(const QString& text, QKeySequence::StandardKey key) {
  const QKeySequence sequence(key);
  if (sequence.isEmpty()) return text;
  return text + QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
}

// Whether the clipboard offers text, asked of its formats only.
bool clipboardOffersText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasText();
}

// A command of `edit`'s menu, shown with `key` (none: no key).
void addCommand(QMenu* menu, const QString& text, std::optional<QKeySequence::StandardKey> key, bool enabled,
                QLineEdit* edit, std::function<void(QLineEdit*)> command) {
  QAction* action = menu->addAction(key ? withKey(text, *key) : text);
  action->setEnabled(enabled);
  QPointer<QLineEdit> target(edit);
  QObject::connect(action, &QAction::triggered, edit, [target, command] {
    if (target) command(target);
  });
}

class LineEditMenus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ContextMenu) return false;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || edit->contextMenuPolicy() != Qt::DefaultContextMenu) return false;
    QMenu* menu = lineEditMenu(edit);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
};

}  // namespace

QMenu* lineEditMenu(QLineEdit* edit) {
  auto* menu = new QMenu(edit);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  const bool editable = !edit->isReadOnly();
  const bool shown = edit->echoMode() == QLineEdit::Normal;
  const bool selection = edit->hasSelectedText();
  if (editable) {
    addCommand(menu, QLineEdit::tr("&Undo"), QKeySequence::Undo, edit->isUndoAvailable(), edit,
               [](QLineEdit* e) { e->undo(); });
    addCommand(menu, QLineEdit::tr("&Redo"), QKeySequence::Redo, edit->isRedoAvailable(), edit,
               [](QLineEdit* e) { e->redo(); });
    menu->addSeparator();
    addCommand(menu, QLineEdit::tr("Cu&t"), QKeySequence::Cut, selection && shown, edit, [](QLineEdit* e) { e->cut(); });
  }
  addCommand(menu, QLineEdit::tr("&Copy"), QKeySequence::Copy, selection && shown, edit, [](QLineEdit* e) { e->copy(); });
  if (editable) {
    addCommand(menu, QLineEdit::tr("&Paste"), QKeySequence::Paste, clipboardOffersText(), edit,
               [](QLineEdit* e) { e->paste(); });
    addCommand(menu, QLineEdit::tr("Delete"), std::nullopt, !edit->text().isEmpty() && selection, edit,
               [](QLineEdit* e) {
                 if (e->hasSelectedText()) e->del();
               });
  }
  if (!menu->isEmpty()) menu->addSeparator();
  const bool allSelected = selection && edit->selectedText().size() == edit->text().size();
  addCommand(menu, QLineEdit::tr("Select All"), QKeySequence::SelectAll, !edit->text().isEmpty() && !allSelected,
             edit, [](QLineEdit* e) { e->selectAll(); });
  return menu;
}

void watchLineEditMenus() {
  static QPointer<LineEditMenus> watch;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (watch || !app || QThread::currentThread() != app->thread()) return;
  watch = new LineEditMenus(app);
  app->installEventFilter(watch);
}

}  // namespace vor::ui

// Every one-line box of the program gets the menu from the start.
static void vorWatchLineEditMenusAtStart() { vor::ui::watchLineEditMenus(); }
Q_COREAPP_STARTUP_FUNCTION(vorWatchLineEditMenusAtStart)

#include "platform/ui/line_edit_menu.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>
#include <type_traits>

#include "platform/ui/clipboard_offer.h"

namespace vor::ui {
namespace {

// "&Copy\tCtrl+C": the command and its key, as the toolkit's menus show them.
QString withKey(const QString& text, QKeySequence::StandardKey key) {
  const QKeySequence sequence(key);
  if (sequence.isEmpty()) return text;
  return text + QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
}

// A command of `target`'s menu, shown with `key` (none: no key).
template <class Target>
void addCommand(QMenu* menu, const QString& text, std::optional<QKeySequence::StandardKey> key, bool enabled,
                Target* target, std::type_identity_t<std::function<void(Target*)>> command) {
  QAction* action = menu->addAction(key ? withKey(text, *key) : text);
  action->setEnabled(enabled);
  QPointer<Target> held(target);
  QObject::connect(action, &QAction::triggered, target, [held, command] {
    if (held) command(held);
  });
}

// What a spin box's arrows may do now, which the box keeps to itself.
struct SpinSteps : QAbstractSpinBox {
  static StepEnabled of(const QAbstractSpinBox* box) { return (box->*(&SpinSteps::stepEnabled))(); }
};

// The box a spin box edits its value in.
QLineEdit* spinBoxEdit(QAbstractSpinBox* box) {
  return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

// The menu for the context menu event of `widget`, which leaves its menu to
// the toolkit; null when the widget is not an editable text box. An
// editable combo box hands the event to its box without passing it through
// the program's event filters, and a spin box makes its own menu of its
// box's: both are answered here, where the event reaches them.
QMenu* menuFor(QWidget* widget) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return lineEditMenu(edit);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit() ? lineEditMenu(combo->lineEdit()) : nullptr;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spinBoxEdit(spin) ? spinBoxMenu(spin) : nullptr;
  return nullptr;
}

// The one-line box a key given to `widget` edits: the widget itself, the box
// of an editable combo box, or a spin box's box; null for any other widget.
QLineEdit* keyedEdit(QWidget* widget) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit;
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spinBoxEdit(spin);
  return nullptr;
}

constexpr char kOwnKeyRule[] = "vorKeepsOwnKeyRule";

bool keepsOwnKeyRule(const QWidget* widget) { return widget->property(kOwnKeyRule).toBool(); }

// The clipboard a paste key reads, or nullopt when `key` does not paste.
// Ctrl+Shift+Insert, where the keyboard's rules make it a paste key, pastes
// the X selection, as the toolkit's own boxes do.
std::optional<QClipboard::Mode> pasteKeyMode(QKeyEvent* key) {
  if (!key->matches(QKeySequence::Paste)) return std::nullopt;
  const bool selection = key->key() == Qt::Key_Insert &&
                         (key->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
  return selection ? QClipboard::Selection : QClipboard::Clipboard;
}

class LineEditMenus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) return pasteKey(static_cast<QWidget*>(watched), event);
    if (event->type() != QEvent::ContextMenu || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->contextMenuPolicy() != Qt::DefaultContextMenu) return false;
    QMenu* menu = menuFor(widget);
    if (!menu) return false;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }

 private:
  // A paste key in a one-line box pastes as its Paste command does, asking
  // the clipboard once. The toolkit's own paste asks the clipboard's owner
  // for what it offers once for each format it tries, and a combo or spin
  // box hands the key to its box past the program's event filters: the key
  // is taken here, where it reaches the box or the combo or spin box.
  // A box that keeps a key rule of its own (keepOwnKeyRule) gets the key
  // as its own filters see it, and pastes through pasteByKey if it pastes.
  static bool pasteKey(QWidget* widget, QEvent* event) {
    QLineEdit* edit = keyedEdit(widget);
    if (!edit || keepsOwnKeyRule(widget) || keepsOwnKeyRule(edit)) return false;
    return pasteByKey(edit, static_cast<QKeyEvent*>(event));
  }
};

// The edit menu of `edit`, its Select All shown as `selectAllText`,
// enabled as `selectAllEnabled` and running `selectAll`.
QMenu* editMenu(QLineEdit* edit, const QString& selectAllText, bool selectAllEnabled,
                const std::function<void()>& selectAll) {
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
    addCommand(menu, QLineEdit::tr("&Paste"), QKeySequence::Paste, ClipboardOffer().hasText(), edit,
               [](QLineEdit* e) { pasteInto(e); });
    addCommand(menu, QLineEdit::tr("Delete"), std::nullopt, !edit->text().isEmpty() && selection, edit,
               [](QLineEdit* e) {
                 if (e->hasSelectedText()) e->del();
               });
  }
  if (!menu->isEmpty()) menu->addSeparator();
  QAction* all = menu->addAction(withKey(selectAllText, QKeySequence::SelectAll));
  all->setEnabled(selectAllEnabled);
  QObject::connect(all, &QAction::triggered, edit, selectAll);
  return menu;
}

}  // namespace

QMenu* lineEditMenu(QLineEdit* edit) {
  const bool allSelected = edit->hasSelectedText() && edit->selectedText().size() == edit->text().size();
  return editMenu(edit, QLineEdit::tr("Select All"), !edit->text().isEmpty() && !allSelected,
                  [edit] { edit->selectAll(); });
}

QMenu* spinBoxMenu(QAbstractSpinBox* box) {
  QLineEdit* edit = spinBoxEdit(box);
  // Select All takes the value, without the box's prefix and suffix.
  QMenu* menu = editMenu(edit, QAbstractSpinBox::tr("&Select All"), true, [box] { box->selectAll(); });
  menu->addSeparator();
  const QAbstractSpinBox::StepEnabled steps = SpinSteps::of(box);
  addCommand<QAbstractSpinBox>(menu, QAbstractSpinBox::tr("&Step up"), std::nullopt,
                               steps.testFlag(QAbstractSpinBox::StepUpEnabled), box,
                               [](QAbstractSpinBox* b) { b->stepBy(1); });
  addCommand<QAbstractSpinBox>(menu, QAbstractSpinBox::tr("Step &down"), std::nullopt,
                               steps.testFlag(QAbstractSpinBox::StepDownEnabled), box,
                               [](QAbstractSpinBox* b) { b->stepBy(-1); });
  return menu;
}

void pasteInto(QLineEdit* edit, QClipboard::Mode mode) {
  if (edit->isReadOnly()) return;
  auto* reader = dynamic_cast<PasteReader*>(edit);
  // A box without a mask keeps no more than maxLength characters of what it
  // is given. A masked box takes the whole text, as an ordinary masked box
  // takes it: its mask places what a place takes and skips the rest, so a
  // blank, a line end or "IP: " before an address is skipped, never kept in
  // place of the address's last digits (its maxLength is its places). A box
  // that reads a pasted text itself reads the whole text too.
  const bool whole = reader || !edit->inputMask().isEmpty();
  const int bound = whole ? kPasteCharacters : std::min(edit->maxLength(), kPasteCharacters);
  const QString text = ClipboardOffer(mode).text(bound);
  // As the box's own paste: an empty text still takes the selection away,
  // and the paste is an undo step of its own, apart from the typing before
  // and after it.
  if (text.isEmpty() && !edit->hasSelectedText()) return;
  endUndoStep(edit);
  if (reader) {
    reader->takePasted(text);
  } else {
    edit->insert(text);
  }
  endUndoStep(edit);
}

bool pasteByKey(QLineEdit* edit, QKeyEvent* key) {
  const std::optional<QClipboard::Mode> mode = pasteKeyMode(key);
  if (!mode || edit->isReadOnly()) return false;
  pasteInto(edit, *mode);
  key->accept();
  return true;
}

// The box marks a step's end when its cursor moves: the cursor moves one
// place and back with the box's signals held, and the selection and the
// side its cursor is on are put back.
void endUndoStep(QLineEdit* edit) {
  if (edit->text().isEmpty()) {
    // Clearing an empty box changes nothing and ends the step.
    const QSignalBlocker quiet(edit);
    edit->clear();
    return;
  }
  const int cursor = edit->cursorPosition();
  const int start = edit->selectionStart();
  const int length = static_cast<int>(edit->selectedText().size());
  const QSignalBlocker quiet(edit);
  edit->setCursorPosition(cursor > 0 ? cursor - 1 : cursor + 1);
  if (length > 0) {
    // The anchor is the selection's end the cursor is not at.
    if (cursor == start)
      edit->setSelection(start + length, -length);
    else
      edit->setSelection(start, length);
  } else {
    edit->setCursorPosition(cursor);
  }
}

void keepOwnKeyRule(QWidget* box) { box->setProperty(kOwnKeyRule, true); }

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

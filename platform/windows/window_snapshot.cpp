/*
 * Builds a text picture of one window and puts it in a file named after the handle. writeSnapshot
 * finds the widget for the handle, snapshotText walks that widget and its descendants, and textOf
 * picks the text according to the kind of control, with item views expanded row by row. Without a
 * matching widget the snapshot holds just the caption line.
 */
#include "platform/windows/window_snapshot.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "platform/ui/masked_edit.h"
#include "platform/windows/widget_window.h"

namespace vor::windows {
namespace {

// A list view displays a single model column, while trees and tables can hide columns one by one.
// Other views count every column as shown.
bool columnShown(const QAbstractItemView* view, int column) {
  if (const auto* list = qobject_cast<const QListView*>(view)) return column == list->modelColumn();
  if (const auto* tree = qobject_cast<const QTreeView*>(view)) return !tree->isColumnHidden(column);
  if (const auto* table = qobject_cast<const QTableView*>(view)) return !table->isColumnHidden(column);
  return true;
}

// The rows under `parent`, their shown cells separated by tabs, children
// after their row.
void appendRows(const QAbstractItemView* view, const QModelIndex& parent, QString& out) {
  const QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(parent); ++row) {
    // Empty cells are dropped from the end only, so "a", "", "b", "" becomes "a", two tabs, "b",
    // and columns before the last filled one keep their place. A row with no text still gives an
    // empty line.
    QStringList cells;
    for (int column = 0; column < model->columnCount(parent); ++column)
      if (columnShown(view, column)) cells << model->index(row, column, parent).data(Qt::DisplayRole).toString();
    while (!cells.isEmpty() && cells.back().isEmpty()) cells.removeLast();
    out += cells.join(QLatin1Char('\t'));
    out += QLatin1Char('\n');
    // Children are looked up under column 0. The walk follows the model and not the view's
    // expansion state, so rows in collapsed branches are written too, without indentation.
    const QModelIndex first = model->index(row, 0, parent);
    if (model->hasChildren(first)) appendRows(view, first, out);
  }
}

// The text one control shows; empty for controls that show none.
QString textOf(const QWidget* w) {
  // Tested first, so a control that implements ShownText overrides the text its Qt base class
  // would give.
  if (const auto* own = dynamic_cast<const ShownText*>(w)) return QString::fromStdString(own->shownText());
  if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return ui::textWithPrompts(edit);
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return plain->toPlainText();
  if (const auto* rich = qobject_cast<const QTextEdit*>(w)) return rich->toPlainText();
  // A header's sections are no rows of the view it heads.
  if (qobject_cast<const QHeaderView*>(w)) return {};
  if (const auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
    QString rows;
    appendRows(view, QModelIndex(), rows);
    return rows;
  }
  return {};
}

// The widget of `window`: the one bound to it, else (a window registered on
// its own beside its widget) a window widget with the same caption.
QWidget* widgetOf(Handle window, const std::string& caption) {
  // Top-level widgets exist only under a QApplication; a program with a plainer application object
  // gets no widget.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  const QWidgetList all = QApplication::topLevelWidgets();
  for (QWidget* w : all)
    if (handleOf(w) == window) return w;
  // Widgets bound to another handle are passed over even if the caption matches. The first visible
  // match wins, and the first hidden one is used only when none is visible.
  QWidget* hidden = nullptr;
  for (QWidget* w : all) {
    if (handleOf(w) || w->windowTitle().toStdString() != caption) continue;
    if (w->isVisible()) return w;
    if (!hidden) hidden = w;
  }
  return hidden;
}

std::string snapshotText(QWidget* top, const std::string& caption) {
  QString out = QStringLiteral("caption=") + QString::fromStdString(caption) + QLatin1Char('\n');
  if (!top) return out.toStdString();
  // The window itself is included, so text it paints on its own is captured before that of its
  // descendants.
  QList<QWidget*> shown{top};
  shown += top->findChildren<QWidget*>();
  for (const QWidget* w : shown) {
    // Another window (a dialog) shows its own snapshot.
    if (w != top && (w->window() != top || !w->isVisibleTo(top))) continue;
    const QString text = textOf(w);
    if (text.isEmpty()) continue;
    // A label named "status" showing "Ready" gives the line "[status]" and then "Ready". Controls
    // without text get no heading.
    out += QStringLiteral("[") + w->objectName() + QStringLiteral("]\n") + text;
    if (!text.endsWith(QLatin1Char('\n'))) out += QLatin1Char('\n');
  }
  return out.toStdString();
}

}  // namespace

// Folder "snaps" and handle 12801 give "snaps/12801.txt".
std::string snapshotPath(const std::string& folder, Handle window) { return fmt::format("{}/{}.txt", folder, window); }

namespace detail {

void writeSnapshot(Handle window, const std::string& caption) {
  const char* folder = std::getenv(kSnapshotFolderVariable);
  if (!folder || !*folder) return;
  const std::string path = snapshotPath(folder, window);
  const std::string part = path + ".part";
  {
    // The inner block closes the stream before the rename, so buffered text is in the file by
    // then. If the stream has failed, the return leaves an earlier snapshot in place.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << snapshotText(widgetOf(window, caption), caption);
    if (!out) return;
  }
  // The part file lies in the same folder, so the rename stays within one file system and swaps
  // the finished text in as one step.
  std::rename(part.c_str(), path.c_str());
}

}  // namespace detail
}  // namespace vor::windows

// Drives the toolkit's file choice as an operator does, for the tests of its
// own Delete: once a file shows in the open choice's list, it is selected
// and the choice's Delete is made available.
#pragma once

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QTimer>

#include <functional>

namespace vor::uitest {

// Watches through `drive` (every 5 ms once started) for the modal file
// choice listing `path`; then stops, selects the file and hands the choice
// and its Delete action to `act`.
inline void whenFileListed(QTimer& drive, const QString& path, std::function<void(QFileDialog*, QAction*)> act) {
  QObject::connect(&drive, &QTimer::timeout, [&drive, path, act] {
    auto* choice = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!choice) return;
    auto* model = choice->findChild<QFileSystemModel*>();
    auto* list = choice->findChild<QListView*>(QStringLiteral("listView"));
    QAction* remove = choice->findChild<QAction*>(QStringLiteral("qt_delete_action"));
    if (!model || !list || !remove) return;
    const QModelIndex index = model->index(path);
    if (!index.isValid() || model->rowCount(index.parent()) == 0) return;
    drive.stop();
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    remove->setEnabled(true);
    act(choice, remove);
  });
  drive.start(5);
}

}  // namespace vor::uitest

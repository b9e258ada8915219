// Drags and drops as the toolkit delivers them, driven offscreen, and the
// drops a box that takes a path is given.
#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vor::testsupport {

// Drags `data` over `target` at `at` without dropping it: the action the
// target would take; Qt::IgnoreAction when it refuses the drag.
inline Qt::DropAction dragOver(QWidget* target, QPoint at, const QMimeData& data,
                               Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return Qt::IgnoreAction;
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  move.setDropAction(enter.dropAction());
  QCoreApplication::sendEvent(target, &move);
  return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
}

// Drags `data` onto `target` at `at` and drops it there, as the toolkit
// delivers a drag: enter, move, drop, each only after the last was taken.
// The action the drag's source is told; Qt::IgnoreAction when refused.
inline Qt::DropAction dropOn(QWidget* target, QPoint at, const QMimeData& data,
                             Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  const Qt::DropAction over = dragOver(target, at, data, offered);
  if (over == Qt::IgnoreAction) return Qt::IgnoreAction;
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(over);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

inline std::unique_ptr<QMimeData> textData(const QString& text) {
  auto d = std::make_unique<QMimeData>();
  d->setText(text);
  return d;
}
// A file dragged from a file manager: its address, and the address as text.
inline std::unique_ptr<QMimeData> fileData(const std::string& path) {
  auto d = std::make_unique<QMimeData>();
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  d->setUrls({url});
  d->setText(url.toString());
  return d;
}

// A box that takes a path, given drops: a local file's address gives the
// box the file's path (the source told "copied"); an address that names no
// local file changes nothing and is refused.
inline void expectPathDrops(QLineEdit& box, const std::string& path) {
  const QString before = QStringLiteral("earlier text");
  box.setText(before);
  const QPoint at = box.rect().center();
  EXPECT_EQ(dropOn(&box, at, *fileData(path)), Qt::CopyAction);
  EXPECT_EQ(box.text().toStdString(), path);
  box.setText(before);
  auto remote = std::make_unique<QMimeData>();
  remote->setUrls({QUrl(QStringLiteral("https://example.invalid/file.txt"))});
  remote->setText(QStringLiteral("https://example.invalid/file.txt"));
  EXPECT_EQ(dropOn(&box, at, *remote), Qt::IgnoreAction);
  EXPECT_EQ(box.text().toStdString(), before.toStdString());
}

}  // namespace vor::testsupport

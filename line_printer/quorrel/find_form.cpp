#include "line_printer/quorrel/find_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "line_printer/common/client_core.h"
#include "platform/ui/box_focus.h"

namespace vor::quorrel {

FindForm::FindForm(lineprinter::ClientCore& core, std::string& lastText, QWidget* parent)
    : QDialog(parent), core_(core), lastText_(lastText) {
  setObjectName(QStringLiteral("FindForm"));
  setWindowTitle(QStringLiteral("Find"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Find String:"), this);
  findText_ = new QLineEdit(this);
  findText_->setObjectName(QStringLiteral("FindText"));
  findText_->setToolTip(QStringLiteral("Enter desired search string"));
  findText_->setText(QString::fromStdString(lastText_));
  label->setBuddy(findText_);
  row->addWidget(label);
  row->addWidget(findText_, 1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  next_ = new QPushButton(QStringLiteral("Find Next"), this);
  next_->setObjectName(QStringLiteral("SearchDirection"));
  // Enter in the text box only moves to this button; it never searches.
  next_->setAutoDefault(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelFind"));
  cancel->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(next_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(next_, &QPushButton::clicked, this, [this] { findNext(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  findText_->installEventFilter(this);
  // Entering the box offers the last text, leaving it keeps the box's. A
  // popup taking the focus and giving it back (the box's own menu) and
  // another application's activation are neither, and a box that already
  // shows the last text keeps it and its undo steps as they are.
  ui::watchBoxFocus(
      findText_,
      [this] {
        const QString last = QString::fromStdString(lastText_);
        if (findText_->text() != last) findText_->setText(last);
      },
      [this] { lastText_ = findText_->text().toStdString(); });
  core_.resetFind();
}

bool FindForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == findText_) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        next_->setFocus();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void FindForm::findNext() {
  lastText_ = findText_->text().toStdString();
  core_.FindNext(lastText_);
}

}  // namespace vor::quorrel

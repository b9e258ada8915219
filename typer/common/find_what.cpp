/*
 * Builds the Find box and runs one search for each press of Find Next. The constructor wires the
 * button to findNext, which reads the controls afresh into state_, has the main dialog search with
 * it and then stores it there. The main dialog is held by reference, so it must outlive this one.
 */
#include "typer/common/find_what.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "typer/common/typer_dialog.h"

namespace vor::typer {

CFindWhat::CFindWhat(CTolvaneDlg& dlg, const std::string& findText, QWidget* parent) : QDialog(parent), dlg_(dlg) {
  setObjectName(QStringLiteral("CFindWhat"));
  setWindowTitle(QStringLiteral("Find"));
  setModal(false);
  auto* grid = new QGridLayout(this);
  auto* label = new QLabel(QStringLiteral("Find What:"), this);
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("ctl1016"));
  label->setBuddy(text_);
  wholeWord_ = new QCheckBox(QStringLiteral("Match whole word only"), this);
  wholeWord_->setObjectName(QStringLiteral("ctl1017"));
  matchCase_ = new QCheckBox(QStringLiteral("Match Case"), this);
  matchCase_->setObjectName(QStringLiteral("ctl1018"));
  auto* next = new QPushButton(QStringLiteral("Find Next"), this);
  next->setObjectName(QStringLiteral("ctl1015"));
  // Enter in the text field presses this button too.
  next->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("ctl2"));
  grid->addWidget(label, 0, 0);
  grid->addWidget(text_, 0, 1);
  grid->addWidget(next, 0, 2);
  grid->addWidget(wholeWord_, 1, 0, 1, 2);
  grid->addWidget(cancel, 1, 2);
  grid->addWidget(matchCase_, 2, 0, 1, 2);
  connect(next, &QPushButton::clicked, this, [this] { findNext(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
  // A new search starts at the top.
  state_.text = findText;
  state_.rangeStart = 0;
  state_.rangeEnd = -1;
  text_->setText(QString::fromStdString(findText));
  text_->setFocus();
}

void CFindWhat::findNext() {
  // Text and switches are refreshed but the range is not, so a changed text is also sought from
  // the kept position.
  state_.text = text_->text().toStdString();
  state_.wholeWord = wholeWord_->isChecked();
  state_.matchCase = matchCase_->isChecked();
  dlg_.findInPaper(state_);
  // Stored after the search, so that any range the search wrote into state_ goes along.
  dlg_.SetFindState(state_);
}

}  // namespace vor::typer

/*
 * Builds a small box of read-only text fields with an OK button, and fills the fields each time
 * the box is shown. The setters only store strings; showEvent copies them into the fields, so a
 * text set while the box is open does not appear until the next show.
 */
#include "system_emulator/drovik/vor_about.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vor::drovik {

VorAbout::VorAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VorAbout"));
  setWindowTitle(QStringLiteral("About System Emulator"));
  // Read-only and frameless, a field looks like a label while its text can still be selected and
  // copied.
  auto field = [this](int id) {
    auto* f = new QLineEdit(this);
    f->setObjectName(QStringLiteral("ctl%1").arg(id));
    f->setReadOnly(true);
    f->setFrame(false);
    return f;
  };
  releaseField_ = field(1033);
  productField_ = field(1034);
  versionField_ = field(1035);
  QFont bold = productField_->font();
  // Arial is tried first, and the field's own family remains as the fallback where Arial is not
  // installed.
  bold.setFamilies({QStringLiteral("Arial"), bold.family()});
  bold.setWeight(QFont::Bold);
  productField_->setFont(bold);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ctl1032"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* fields = new QVBoxLayout;
  for (QLineEdit* f : {productField_, versionField_, releaseField_}) fields->addWidget(f);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addStretch();
  auto* row = new QHBoxLayout(this);
  row->addLayout(fields, 1);
  row->addLayout(buttons);
  setMinimumWidth(360);
}

// Fills the fields before the base class handles the event. The icon is also taken here, so it is
// the one the parent has at that moment.
void VorAbout::showEvent(QShowEvent* event) {
  // The labels are the fields' own; the caller's texts come without them.
  productField_->setText(QStringLiteral("Vor Product: ") + QString::fromStdString(product_));
  versionField_->setText(QStringLiteral("File Version: ") + QString::fromStdString(fileVersion_));
  releaseField_->setText(QStringLiteral("Release: ") + QString::fromStdString(release_));
  if (parentWidget()) setWindowIcon(parentWidget()->windowIcon());
  QDialog::showEvent(event);
}

}  // namespace vor::drovik

/*
 * Lets the operator pick one of COM1 to COM8 and tells the caller which. The constructor makes the
 * controls, ties the Save button to the list's index and routes both buttons to QDialog's accept
 * and reject; selectedPort then reads the list directly. No setting is read or written here.
 */
#include "system_emulator/drovik/port_configuration.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vor::drovik {

DrovikPortConfiguration::DrovikPortConfiguration(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DrovikPortConfiguration"));
  setWindowTitle(QStringLiteral("Save As (Port Configuration)"));
  auto* label = new QLabel(QStringLiteral("Select COM Port to setup:"), this);
  ports_ = new QComboBox(this);
  ports_->setObjectName(QStringLiteral("ctl1049"));
  for (int i = 1; i <= 8; ++i) ports_->addItem(QStringLiteral("COM%1").arg(i));
  // A combo box selects its first item by itself when items are added to an empty list, so the
  // choice is cleared here; otherwise COM1 would stand chosen.
  ports_->setCurrentIndex(-1);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("ctl1"));
  save_->setEnabled(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("ctl2"));
  connect(ports_, &QComboBox::currentIndexChanged, this, [this](int index) { save_->setEnabled(index >= 0); });
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(ports_);
  layout->addLayout(buttons);
}

std::string DrovikPortConfiguration::selectedPort() const {
  return ports_->currentIndex() >= 0 ? ports_->currentText().toStdString() : std::string();
}

}  // namespace vor::drovik

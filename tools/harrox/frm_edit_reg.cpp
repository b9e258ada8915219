/*
 * Asks for a workstation name and leaves the answer in the shared Harrox object, not in the
 * dialog's result. mnuWKSID_Click in the main window goes on after exec() whichever button was
 * used, so the fields set here are what distinguishes OK from Cancel.
 */
#include "tools/harrox/frm_edit_reg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tools/harrox/commands.h"

namespace vor::harrox {

frmEditREG::frmEditREG(Harrox& h, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint), h_(h) {
  setObjectName(QStringLiteral("frmEditREG"));
  setWindowTitle(QStringLiteral("Edit REGistry WorkStationID String Value"));

  auto* frame = new QGroupBox(QStringLiteral("Record Set Action"), this);
  frame->setObjectName(QStringLiteral("fraAction"));
  auto* option = new QRadioButton(QStringLiteral("Update All records and fields with new Workstation Name"), frame);
  option->setObjectName(QStringLiteral("optAction_0"));
  // The single option writes 0; clicked is emitted for user clicks, not for setChecked.
  connect(option, &QRadioButton::clicked, this, [this] { h_.WorkStationAction = 0; });
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->addWidget(option);

  auto* label = new QLabel(QStringLiteral("Change WorkstationID in database To:"), this);
  label->setObjectName(QStringLiteral("Label1"));
  txtNewWorkStationID_ = new QLineEdit(this);
  txtNewWorkStationID_->setObjectName(QStringLiteral("txtNewWorkStationID"));
  auto* cmdAccept = new QPushButton(QStringLiteral("OK"), this);
  cmdAccept->setObjectName(QStringLiteral("cmdAccept"));
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  connect(cmdAccept, &QPushButton::clicked, this, [this] { cmdAccept_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    // Closing by the title bar bypasses this handler, but gives the same result: the constructor
    // has emptied the ID and only cmdAccept_Click fills it.
    h_.NewWorkStationID.clear();
    reject();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(label);
  layout->addWidget(txtNewWorkStationID_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdAccept);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);

  // The load: nothing handed over yet, the one action chosen.
  h_.NewWorkStationID.clear();
  // setChecked does not emit clicked, so the action is also set directly on the next line.
  option->setChecked(true);
  h_.WorkStationAction = 0;
}

void frmEditREG::cmdAccept_Click() {
  const std::string id = txtNewWorkStationID_->text().toStdString();
  // An empty field leaves the registry as it is, yet still closes the dialog as accepted, with an
  // empty ID handed over. The registry is written before the hand-over, so an ID that could not be
  // written is not passed on.
  if (!id.empty()) WriteRegistryWorkStationID(h_, id);
  h_.NewWorkStationID = id;
  accept();
}

}  // namespace vor::harrox

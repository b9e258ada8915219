/*
 * Asks for a new workstation ID and hands it to ChangeWorkstationId(), which does the actual
 * change. The radio buttons record the scope in choice_, and cmdAccept_Click() passes it on
 * together with the selected database path. Only after a successful change are the shared state
 * and the main window's view updated and the dialog closed.
 */
#include "configurator/malvor/frm_edit_reg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "configurator/common/install_settings.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/ui/message_box.h"

namespace vor::malvor {

frmEditREG::frmEditREG(Malvor& m, frmMalvordata& main) : QDialog(&main), m_(m), main_(main) {
  setObjectName(QStringLiteral("frmEditREG"));
  setWindowTitle(QStringLiteral("Edit REGistry WorkStationID String Value"));
  setWindowIcon(DeviceIcon(9));

  // The current ID is read once, while the dialog is built, so a dialog that is kept and shown
  // again still displays the old value.
  auto* lblCurrentREGValue =
      new QLabel(QString::fromStdString("REGistry WorkStation Value =   " + install::GetWorkStationID()), this);
  lblCurrentREGValue->setObjectName(QStringLiteral("lblCurrentREGValue"));
  txtNewWorkStationID_ = new QLineEdit(this);
  txtNewWorkStationID_->setObjectName(QStringLiteral("txtNewWorkStationID"));
  txtNewWorkStationID_->setMaxLength(25);
  auto* frame = new QGroupBox(QStringLiteral("Database Action"), this);
  auto* frameLayout = new QVBoxLayout(frame);
  const char* const captions[2] = {"Change Registry Only", "Change Registry and Database"};
  for (int i = 0; i < 2; ++i) {
    dbAction_[i] = new QRadioButton(QLatin1String(captions[i]), frame);
    dbAction_[i]->setObjectName(QStringLiteral("dbAction_%1").arg(i));
    connect(dbAction_[i], &QRadioButton::clicked, this, [this, i] { choice_ = i; });
  }
  frameLayout->addWidget(dbAction_[1]);
  frameLayout->addWidget(dbAction_[0]);
  // setChecked() does not emit clicked, so choice_ is set by hand to match the preselected button.
  dbAction_[0]->setChecked(true);
  choice_ = 0;

  auto* cmdAccept = new QPushButton(QStringLiteral("OK"), this);
  cmdAccept->setObjectName(QStringLiteral("cmdAccept"));
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  connect(cmdAccept, &QPushButton::clicked, this, [this] { cmdAccept_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Change To:"), this));
  row->addWidget(txtNewWorkStationID_, 1);
  QHBoxLayout* buttons = ButtonRow({cmdAccept, cmdCancel});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblCurrentREGValue);
  layout->addLayout(row);
  layout->addWidget(frame);
  layout->addLayout(buttons);
}

void frmEditREG::cmdAccept_Click() {
  const std::string id = txtNewWorkStationID_->text().toStdString();
  // Choice 1 includes the database, choice 0 changes the registry alone. On failure the dialog
  // stays open with the typed text, and CurrentWorkStationID keeps its old value.
  const WorkstationIdChange change = ChangeWorkstationId(id, choice_ == 1, m_.SelectedDatabasePath);
  if (!change.ok) {
    ui::showMessageBox(change.message, ui::kOkOnly | ui::kIconExclamation);
    return;
  }
  // The shared ID is set before the refresh, so whatever the view reads from it is already the new
  // one.
  m_.CurrentWorkStationID = id;
  main_.RefreshDataView(0);
  accept();
}

}  // namespace vor::malvor

/*
 * Gathers who is logged on to this computer and shows it in a modal Qt dialog. A WorkStationInfo
 * carries the result between the two steps. A failed look-up travels in its error field instead of
 * as an exception, and the display function branches on that field first.
 */
#include "executive_services/ostrankit/workstation_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "platform/sysinfo/sysinfo.h"
#include "platform/ui/message_box.h"

namespace vor::ostrankit {

WorkStationInfo currentWorkStationInfo() {
  WorkStationInfo info;
  auto user = sysinfo::userName();
  // Without a user name the other fields stay empty, so callers must test error before reading
  // them.
  if (!user) {
    info.error = kErrorUserNotFound;
    return info;
  }
  info.userName = *user;
  info.logonDomain = sysinfo::computerName();
  info.logonServer = info.logonDomain;
  return info;
}

WorkStationInfoDialog::WorkStationInfoDialog(const WorkStationInfo& info, const std::string& computerName,
                                             QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("WorkStationInfo"));
  setWindowTitle(QStringLiteral("Work Station Information-") + QString::fromStdString(computerName));
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));

  auto* form = new QFormLayout;
  // The rows are all built the same way; the form has no parent yet, and addLayout below hands it
  // and its widgets to the dialog, which then deletes them.
  auto field = [&](const char* name, const char* label, const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    form->addRow(new QLabel(QString::fromLatin1(label)), edit);
  };
  field("txtUserName", "Current Logged On User Name:", info.userName);
  field("txtLogonDomain", "Current Logged On Domain:", info.logonDomain);
  field("txtLogonServer", "Current Logged On Server:", info.logonServer);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void showWorkStationInfo(const WorkStationInfo& info) {
  if (info.error != 0) {
    // Codes outside this table, such as 2221 for an unknown user, leave name null, and the call
    // returns without a box.
    const char* name = info.error == kErrorNotEnoughMemory    ? "ERROR_NOT_ENOUGH_MEMORY"
                       : info.error == kErrorInvalidParameter ? "ERROR_INVALID_PARAMETER"
                       : info.error == kErrorInvalidLevel     ? "ERROR_INVALID_LEVEL"
                                                              : nullptr;
    if (name) ui::showMessageBox(name, ui::kIconInformation | ui::kSetForeground, "Error Getting WorkStation Information");
    return;
  }
  // Widgets live on the UI thread alone.
  if (ui::headless() || QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  WorkStationInfoDialog dialog(info, sysinfo::computerName());
  // exec() runs its own event loop until the dialog is closed, so the stack object outlives its
  // use.
  dialog.exec();
}

}  // namespace vor::ostrankit

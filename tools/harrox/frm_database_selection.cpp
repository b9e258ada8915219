/*
 * Builds a small dialog that pairs a USERid with a source database and saves a copy under a name
 * made from the USERid. Browsing fills the source field, and saving reads both fields afresh,
 * checks them one after another and then asks for the target. Problems are shown in message boxes
 * and leave the dialog open with its fields unchanged. Cancelling a file dialog arrives as an
 * exception, which both handlers drop silently.
 */
#include "tools/harrox/frm_database_selection.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "configurator/malvor/shell_logic.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "tools/harrox/commands.h"

namespace vor::harrox {

namespace {

constexpr int kInfoBox = ui::kOkOnly | ui::kIconInformation | ui::kSetForeground;
constexpr std::string_view kNotVor = "Database selected is not a Vor database.";
constexpr std::string_view kNotVorTitle = "Database type error";

}  // namespace

frmDataBaseSelection::frmDataBaseSelection(Harrox& h, QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), h_(h) {
  setObjectName(QStringLiteral("frmDataBaseSelection"));
  setWindowTitle(QStringLiteral("Vor Database Selection"));

  auto* lblUSERid = new QLabel(QStringLiteral("Enter USERid:"), this);
  lblUSERid->setObjectName(QStringLiteral("lblUSERid"));
  txtUSERID_ = new QLineEdit(this);
  txtUSERID_->setObjectName(QStringLiteral("txtUSERID"));
  auto* frame = new QGroupBox(QStringLiteral("Create a New USERid Vor Database"), this);
  frame->setObjectName(QStringLiteral("fraCreate"));
  txtDB_ = new QLineEdit(frame);
  txtDB_->setObjectName(QStringLiteral("txtDB"));
  auto* cmdBrowse = new QPushButton(QStringLiteral("Browse for Exisitng Vor Database"), frame);
  cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image3"));
  image->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
  auto* cmdOK = new QPushButton(QStringLiteral("Save New Database"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  // Buttons in a QDialog are auto-default unless told otherwise; without this, Enter in a text
  // field would press one of them, for example opening the file chooser.
  for (QPushButton* b : {cmdBrowse, cmdOK, cmdCancel}) b->setAutoDefault(false);
  connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* user = new QHBoxLayout;
  user->addWidget(lblUSERid);
  user->addWidget(txtUSERID_, 1);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->addWidget(txtDB_);
  frameLayout->addWidget(cmdBrowse);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(image);
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(user);
  layout->addWidget(frame);
  layout->addLayout(buttons);
  // The dialog takes its size from the layout and cannot be resized, so the minimum width of the
  // path field below in effect sets how wide it is.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  txtDB_->setMinimumWidth(360);
}

void frmDataBaseSelection::cmdBrowse_Click() {
  try {
    const std::string path = ChooseDatabaseFile(h_, kUserIdChoice);
    // A file that is no Vor database is not taken over; a path chosen earlier stays in the field.
    if (IsVorDatabase(h_, path))
      txtDB_->setText(QString::fromStdString(path));
    else
      ui::showMessageBox(kNotVor, kInfoBox, kNotVorTitle);
  } catch (const std::exception& e) {
    if (!IsCancel(e)) ShowCatalogBrowseError(e);
  }
}

// The checks stop at the first problem, so the user sees one box per click: USERid given, USERid
// usable as a name, source given, source a Vor database.
void frmDataBaseSelection::cmdOK_Click() {
  const std::string userId = txtUSERID_->text().toStdString();
  const std::string source = txtDB_->text().toStdString();
  if (userId.empty()) {
    ui::showMessageBox("Error no USERid specified.", kInfoBox, "USERid Error.");
    return;
  }
  // The USERid names a file: the configurator's rule keeps it a plain name.
  if (const std::string problem = malvor::UserIdProblem(userId); !problem.empty()) {
    ui::showMessageBox("The USERid \"" + userId + "\" cannot name a database: " + problem + ".", kInfoBox, "USERid Error.");
    return;
  }
  if (source.empty()) {
    ui::showMessageBox("Error no database specified.", kInfoBox, "DataBase Error.");
    return;
  }
  // The path field can be typed into, so the source is tested here again even though browsing has
  // tested it already.
  if (!IsVorDatabase(h_, source)) {
    ui::showMessageBox(kNotVor, kInfoBox, kNotVorTitle);
    return;
  }
  try {
    ui::FileDialogRequest request;
    request.title = "Save USERid database";
    request.filter = std::string(kDatabaseFilter);
    request.filterIndex = 1;
    // Only a suggestion: for the USERid "ops1" the save dialog opens with "VorDB_ops1.mdb", and
    // the copy goes to whatever name comes back.
    request.fileName = "VorDB_" + userId + ".mdb";
    request.flags = ui::cdl::OFNExplorer;
    // Makes Cancel throw, so the copy below is skipped without a test of the result.
    request.cancelError = true;
    const ui::FileDialogResult target = ui::showSave(request);
    // Throws on failure, so the completion box appears only after a copy that went through.
    malvor::CopyPerUserDatabase(source, target.fileName);
    ui::showMessageBox("Database copy complete", kInfoBox, "Copy complete");
  } catch (const std::exception& e) {
    if (!IsCancel(e)) ui::showMessageBox(ErrorBoxText(ErrorOf(e), false), kInfoBox, "Save database Error");
  }
}

}  // namespace vor::harrox

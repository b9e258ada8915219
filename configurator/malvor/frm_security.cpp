/*
 * Edits the engineer groups stored in the SecurityGroup table through two dialogs. frmSecurity
 * loads the names into a list; adding opens frmSelectGroup, which hands the chosen name back
 * through SetReturnMessage, an empty name meaning no choice. Additions stay in the list until
 * SaveSecurityList writes them in one transaction, whereas a removal deletes the row from the
 * table at once. changed_ records unsaved additions and makes cmdOK_Click ask before closing.
 * Loading, removing and saving each open their own recordset and report a failure in a message
 * box.
 */
#include "configurator/malvor/frm_security.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "configurator/malvor/frm_malvordata.h"
#include "executive_services/ostrankit/ostrankit.h"
#include "outside/gatewick/gatewick.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/ui/editable_combo.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"

namespace vor::malvor {
namespace {

constexpr std::string_view kSecurityTable = "SecurityGroup";

QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* tip = nullptr) {
  auto* b = new QPushButton(QLatin1String(caption), parent);
  b->setObjectName(QLatin1String(name));
  if (tip) b->setToolTip(QLatin1String(tip));
  return b;
}

// Throws when no database is open, so the callers' own catch blocks report that like any other
// failure. Index and Seek in cmdRemove_Click need the table type.
db::Recordset openSecurityGroup(Malvor& m) {
  if (!m.connection.isOpen()) throw std::runtime_error("No configuration database is open.");
  return m.connection.database().OpenRecordset(kSecurityTable, db::RecordsetType::Table);
}

void showFailure(const std::exception& e) { ui::showMessageBox(configdb::FaultDescription(e), ui::kOkOnly | ui::kIconExclamation); }

}  // namespace

frmSecurity::frmSecurity(Malvor& m, QWidget* main) : QDialog(main), m_(m), main_(main) {
  setObjectName(QStringLiteral("frmSecurity"));
  setWindowTitle(QStringLiteral("Engineer Group Security Edit"));
  auto* label2 = new QLabel(QStringLiteral("Current Engineer Groups"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("SecurityList"));
  auto* cmdAdd = button(this, "cmdAdd", "ADD NEW GROUP>>>", "Click to Add Name to Engineer Security Group");
  auto* cmdRemove =
      button(this, "cmdRemove", "<< REMOVE GROUP", "Click To Remove a Selected Group from Engineer Group List");
  auto* cmdSaveList = button(this, "cmdSaveList", "SAVE NEW LIST", "Click to save current edit session");
  auto* cmdOK = button(this, "cmdOK", "OK");
  auto* cmdCancel = button(this, "cmdCancel", "CANCEL");
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
  connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
  connect(cmdSaveList, &QPushButton::clicked, this, [this] { SaveSecurityList(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  // Drops additions not yet saved; groups removed from the table in this session stay removed.
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* menuBar = new QMenuBar(this);
  QMenu* mnuView = menuBar->addMenu(QStringLiteral("View"));
  mnuView->setObjectName(QStringLiteral("mnuView"));
  QAction* mnuWKASTA = mnuView->addAction(QStringLiteral("Work Station Information"));
  mnuWKASTA->setObjectName(QStringLiteral("mnuWKASTA"));
  connect(mnuWKASTA, &QAction::triggered, this, [] {
    try {
      auto api = bus::createInProcess<ostrankit::VorAPICustom>(ostrankit::kVersionIndependentProgId);
      api->ViewWorkStationInfo();
    } catch (const bus::Error& e) {
      ui::showMessageBox(e.text(), ui::kOkOnly | ui::kIconExclamation);
    }
  });

  auto* left = new QVBoxLayout;
  left->addWidget(label2);
  left->addWidget(list_, 1);
  auto* right = new QVBoxLayout;
  for (auto* b : {cmdAdd, cmdRemove, cmdSaveList}) right->addWidget(b);
  right->addStretch();
  right->addWidget(cmdOK);
  right->addWidget(cmdCancel);
  auto* row = new QHBoxLayout(this);
  row->setMenuBar(menuBar);
  row->addLayout(left, 1);
  row->addLayout(right);
  resize(460, 295);
  // Last, because it fills list_. A failure is reported inside and the dialog still opens, with
  // the names read so far.
  load();
}

void frmSecurity::load() {
  try {
    db::Recordset rs = openSecurityGroup(m_);
    if (rs.RecordCount() > 0) {
      rs.MoveFirst();
      while (!rs.Eof()) {
        const values::Variant group = rs.Fields("EngineerGroup").Value();
        if (!group.isNull()) list_->addItem(QString::fromStdString(values::toText(group)));
        rs.MoveNext();
      }
    }
    rs.Close();
  } catch (const std::exception& e) {
    showFailure(e);
  }
}

void frmSecurity::cmdAdd_Click() {
  // Clears the name of an earlier round, so an unanswered dialog cannot add it again. The name
  // decides below, not the result of exec().
  returnedGroup_.clear();
  frmSelectGroup select(*this);
  select.move(pos());
  select.exec();
  if (returnedGroup_.empty()) return;
  list_->addItem(QString::fromStdString(returnedGroup_));
  changed_ = true;
}

void frmSecurity::cmdRemove_Click() {
  QListWidgetItem* item = ui::highlightedItem(list_);
  // Copied before the item is deleted, since the search in the table needs it afterwards.
  const std::string group = item ? item->text().toStdString() : std::string();
  if (group.empty()) {
    ui::showMessageBox("No Security List Item Selected to Delete", ui::kOkOnly | ui::kIconExclamation | ui::kSetForeground,
               "Security Entry Error");
    return;
  }
  delete list_->takeItem(list_->row(item));
  // The group removed was the one highlighted: none is now, whichever row
  // the list made current in its place.
  ui::highlightItem(list_, nullptr);
  try {
    db::Recordset rs = openSecurityGroup(m_);
    if (rs.RecordCount() > 0) {
      rs.MoveFirst();
      rs.Index("PrimaryKey");
      rs.Seek("=", group);
      // A group added but not yet saved has no row, and then there is nothing to delete. A row
      // found is deleted at once, without waiting for SAVE NEW LIST.
      if (!rs.NoMatch()) rs.Delete();
    }
    rs.Close();
  } catch (const std::exception& e) {
    showFailure(e);
  }
}

// Writes by position: entry i overwrites row i, and entries past the last row are appended. With 3
// rows and 5 entries, 0 to 2 are edited and 3 and 4 added.
bool frmSecurity::SaveSecurityList() {
  db::Database database;
  bool began = false;
  try {
    db::Recordset rs = openSecurityGroup(m_);
    database = m_.connection.database();
    // All rows or none: a name the table refuses leaves it as it was.
    database.BeginTrans();
    // Set once the transaction runs, so a failure before this point, such as the table not
    // opening, rolls nothing back.
    began = true;
    // Read once before the loop, because AddNew raises the count.
    const int rows = rs.RecordCount();
    if (rows > 0) rs.MoveFirst();
    for (int i = 0; i < list_->count(); ++i) {
      const std::string name = list_->item(i)->text().toStdString();
      if (i < rows) {
        rs.Edit();
        rs.Fields("EngineerGroup") = name;
        rs.Update();
        rs.MoveNext();
      } else {
        rs.AddNew();
        rs.Fields("EngineerGroup") = name;
        rs.Update();
      }
    }
    // Cleared before the commit: if CommitTrans itself throws, no Rollback is tried.
    began = false;
    database.CommitTrans();
    rs.Close();
    changed_ = false;
    return true;
  } catch (const std::exception& e) {
    if (began) {
      try {
        // An error here is swallowed so that the message shows the failure that caused the
        // rollback.
        database.Rollback();
      } catch (const std::exception&) {
      }
    }
    showFailure(e);
    return false;
  }
}

// Answering No closes without saving; a save that fails keeps the dialog open with the list
// intact.
void frmSecurity::cmdOK_Click() {
  if (changed_ &&
      ui::showMessageBox("Save Current Edit Session ?", ui::kYesNo | ui::kSetForeground, "Security Edit Message") == ui::kAnswerYes &&
      !SaveSecurityList())
    return;
  // main_ may be another kind of widget or null, and then this step is skipped. The button is
  // looked up by object name, so renaming it breaks the link without a compile error.
  if (auto* main = dynamic_cast<frmMalvordata*>(main_))
    if (auto* ok = main->findChild<QPushButton*>(QStringLiteral("cmdOK"))) ok->setEnabled(true);
  accept();
}

// ---- frmSelectGroup ------------------------------------------------------------

frmSelectGroup::frmSelectGroup(frmSecurity& security) : QDialog(&security), security_(security) {
  setObjectName(QStringLiteral("frmSelectGroup"));
  setWindowTitle(QStringLiteral("Security Group Entry "));
  setWindowIcon(DeviceIcon(9));
  auto* title = new QLabel(QStringLiteral("Enter New Engineer Group Name:"), this);
  title->setObjectName(QStringLiteral("lblSecurityTitle"));
  groups_ = new QComboBox(this);
  groups_->setObjectName(QStringLiteral("cmbGroups"));
  ui::makeEditable(*groups_);
  // Enter in the edit field would otherwise insert the typed text into the drop-down list.
  groups_->setInsertPolicy(QComboBox::NoInsert);
  groups_->setToolTip(QStringLiteral("Select or Enter a Security Group"));
  auto* cmdOK = button(this, "cmdOK", "OK");
  auto* cmdCancel = button(this, "cmdCancel", "cancel");
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    security_.SetReturnMessage({});
    answered_ = true;
    reject();
  });
  QHBoxLayout* buttons = ButtonRow({cmdOK, cmdCancel});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(groups_);
  layout->addLayout(buttons);

  try {
    pS_ = bus::createInProcess<gatewick::GatewickUserGroups>(gatewick::kVersionIndependentProgId);
    // Group names come in through this handler, so it is set before GetGroupList asks for them.
    pS_->OnGroupNamesEnum(
        [this](std::int32_t, const std::string& name) { groups_->addItem(QString::fromStdString(name)); });
    std::string server;
    std::int32_t count = 0;
    pS_->GetGroupList(server, count);
  } catch (const bus::Error& e) {
    // The machine's groups cannot be listed; a name may still be typed.
    ui::showMessageBox("The groups of this machine cannot be listed: " + e.text(), ui::kOkOnly | ui::kIconExclamation);
  }
  // A combo box selects the first item added to it; without this OK would take that group unasked.
  groups_->setCurrentIndex(-1);
  groups_->setEditText(QString());
}

frmSelectGroup::~frmSelectGroup() = default;

// The comparison is exact, so Ops and ops are two groups. An empty text that matches no entry is
// handed back, which cmdAdd_Click treats as no choice.
void frmSelectGroup::cmdOK_Click() {
  const QString text = groups_->currentText();
  QListWidget* list = security_.SecurityList();
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == text) {
      ui::showMessageBox("This is a Duplicate Group Entry", ui::kOkOnly | ui::kIconInformation | ui::kSetForeground,
                 "Group Entry Error");
      groups_->setEditText(QString());
      return;
    }
  }
  security_.SetReturnMessage(text.toStdString());
  answered_ = true;
  accept();
}

// Closing by the window frame counts as no choice; answered_ protects a name already handed over.
void frmSelectGroup::closeEvent(QCloseEvent* event) {
  if (!answered_) security_.SetReturnMessage({});
  QDialog::closeEvent(event);
}

}  // namespace vor::malvor

/*
 * Runs a modal dialog over the NemData table of VorNemidAddrs.mdb, in which node descriptions and
 * IP addresses are listed, added, edited and deleted. The constructor opens the table and fills
 * the list; the handlers then find a row by the ID in the third column and work through that one
 * open recordset. NemEditMode_ (1 add, 2 edit) and editedId_ carry the operator's choice to
 * cmdUpdateField_Click, which does the writing. After a write or delete the table is reopened and
 * the list refilled. Asking a node for its name runs on a worker thread and fills the description
 * box without storing it.
 */
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "configurator/malvor/frm_add_edit.h"
#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"
#include "executive_services/ostrankit/node_members.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/masked_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/values/convert.h"
#include "platform/threads/thread_start.h"

namespace vor::malvor {

namespace {

constexpr int kInfo = ui::kOkOnly | ui::kIconInformation | ui::kSetForeground;

QPushButton* button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

// Null becomes an empty text, so callers test empty() for a missing value and a blank one alike.
std::string fieldText(const db::Recordset& rs, const char* field) {
  const values::Variant v = rs.Fields(field).Value();
  return v.isNull() ? std::string() : values::toText(v);
}

}  // namespace

frmNem_DB::frmNem_DB(Malvor& m, QWidget* parent) : QDialog(parent), m_(m) {
  setObjectName(QStringLiteral("frmNem_DB"));
  setWindowTitle(QStringLiteral("Kestra Nem Identifier and IPAddress Add\\Edit"));
  setModal(true);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ListView1"));
  list_->setRootIsDecorated(false);
  list_->setSortingEnabled(false);
  auto* cmdAdd = button(this, "cmdAdd", "Add");
  auto* cmdEdit = button(this, "cmdEdit", "Edit");
  auto* cmdDelete = button(this, "cmdDelete", "Delete");
  auto* cmdOK = button(this, "cmdOK", "OK");
  auto* cmdCancel = button(this, "cmdCancel", "Cancel");

  frame_ = new QGroupBox(QStringLiteral("Nem Name Editing"), this);
  frame_->setObjectName(QStringLiteral("Frame1"));
  auto* lblAddEditDescription = new QLabel(QStringLiteral("Add\\Edit Description:"), frame_);
  lblAddEditDescription->setObjectName(QStringLiteral("lblAddEditDescription"));
  txtDescription_ = new QLineEdit(QStringLiteral("012345678901234567891234"), frame_);
  txtDescription_->setObjectName(QStringLiteral("txtDescription"));
  auto* mskIPAddress = new QLabel(QStringLiteral("IP Address Add/Edit:"), frame_);
  mskIPAddress->setObjectName(QStringLiteral("mskIPAddress"));
  IPAddress_ = new ui::MaskedEdit(frame_);
  IPAddress_->setObjectName(QStringLiteral("IPAddress"));
  IPAddress_->setMask(QString::fromUtf8(kNodeAddressMask.data(), kNodeAddressMask.size()));
  IPAddress_->setPromptChar(QLatin1Char('_'));
  WatchNodeAddressBox(IPAddress_);
  auto* cmdUpdateField = button(frame_, "cmdUpdateField", "UpDate Data Field");
  auto* cmdContact = button(frame_, "cmdContact", "Contact Nem");
  auto* grid = new QGridLayout(frame_);
  grid->addWidget(lblAddEditDescription, 0, 0);
  grid->addWidget(txtDescription_, 0, 1);
  grid->addWidget(cmdUpdateField, 0, 2);
  grid->addWidget(mskIPAddress, 1, 0);
  grid->addWidget(IPAddress_, 1, 1);
  grid->addWidget(cmdContact, 1, 2);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete, cmdOK, cmdCancel}) buttons->addWidget(b);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(list_, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(frame_);
  // At 15 twips to the pixel this is the height the window gains in expand(), less 8 pixels, so
  // the frame fits in the added strip.
  frame_->setFixedHeight((kExpandedTwips - kCollapsedTwips) / 15 - 8);

  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
  connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
  connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
  connect(cmdUpdateField, &QPushButton::clicked, this, [this] { cmdUpdateField_Click(); });
  connect(cmdContact, &QPushButton::clicked, this, [this] { cmdContact_Click(); });
  // OK and Cancel differ only in the result code: updates and deletes are written when made, and
  // Cancel takes none of them back.
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1_DblClick(); });
  list_->header()->setSectionsClickable(true);
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // The list keeps one sort order: every click reverses it, on another
    // column too.
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    list_->sortItems(column, sortOrder_);
    list_->header()->setSortIndicator(column, sortOrder_);
  });

  // Form_Load.
  if (OpenDB()) RefreshDBandView();
  else openFailed_ = true;
  frame_->hide();
  resize(width() < 480 ? 480 : width(), kCollapsedTwips / 15);
}

frmNem_DB::~frmNem_DB() { CloseDB(); }

// A constructor cannot return a failure, so openFailed_ carries it here: OpenDB has already shown
// its message, and the dialog ends as Rejected without appearing.
int frmNem_DB::exec() {
  if (openFailed_) return QDialog::Rejected;
  return QDialog::exec();
}

// opened_ is set only after OpenTable has returned, so a failed open does not mark the table as
// usable. The read-only check runs after the failure, just to choose the message.
bool frmNem_DB::OpenDB() {
  path_ = m_.binFolder() + "VorNemidAddrs.mdb";
  try {
    table_ = configdb::OpenTable(path_, "NemData");
    opened_ = true;
    return true;
  } catch (const std::exception& e) {
    if (configdb::IsReadOnlyDatabaseFile(path_))
      ui::showMessageBox("VorNemidAddrs.mdb Data Base Set as Read Only\r\n" + std::string(configdb::kReadOnlyAdvice), kInfo,
                 "Open Data Base Error");
    else
      ui::showMessageBox(configdb::FaultDescription(e), kInfo, "Message From IPAddress DataBase OpenDB function");
    return false;
  }
}

// Can be called repeatedly: with opened_ false it does nothing. An error from Close is swallowed
// because the table object is replaced by an empty one either way.
void frmNem_DB::CloseDB() {
  if (!opened_) return;
  try {
    table_.Close();
  } catch (const std::exception&) {
  }
  table_ = {};
  opened_ = false;
}

void frmNem_DB::RefreshDBandView() {
  try {
    // Deletes the items, so a QTreeWidgetItem pointer held from before is dangling afterwards;
    // RefreshKeepingHighlight therefore goes by ID.
    list_->clear();
    list_->setHeaderLabels({QStringLiteral("Nem Identifier Description"), QStringLiteral("Nem IP Address"),
                            QStringLiteral("Nem db ID")});
    // Each column a third of the list, whatever its width; the list no
    // narrower than three times the widest caption (beside a scroll bar).
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    int widest = 0;
    for (int c = 0; c < list_->header()->count(); ++c) widest = std::max(widest, list_->header()->sectionSizeHint(c));
    // With a widest caption of 150, a frame of 1 and a scroll bar of 17 pixels this gives 3 * 150
    // + 2 * 1 + 17 = 469.
    list_->setMinimumWidth(3 * widest + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width());
    list_->setVisible(true);
    db::Recordset& rs = table_.recordset;
    if (rs.RecordCount() == 0) return;
    rs.MoveFirst();
    while (!rs.Eof()) {
      std::string name = fieldText(rs, "NemidDescription");
      std::string address = fieldText(rs, "Nem_IP_Address");
      if (name.empty()) name = "NULLDescriptor";
      // An address with a * anywhere counts as unset: 10.0.*.5 is listed as XXX.XXX.XXX.XXX, while
      // the table keeps its text.
      if (address.empty() || address.find('*') != std::string::npos) address = "XXX.XXX.XXX.XXX";
      auto* item = new QTreeWidgetItem(list_);
      item->setText(0, QString::fromStdString(name));
      item->setText(1, QString::fromStdString(address));
      // The ID column is the link back to the table: HighlightedNemid reads this text as the
      // number that seekRow looks up.
      item->setText(2, QString::fromStdString(values::toText(rs.Fields("NemDBid").Value())));
      rs.MoveNext();
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e), kInfo, "Message From IPAddress DataBase RefreshDBandView");
  }
}

// Makes the row with this key the recordset's current record, which the callers' Fields, Edit and
// Delete calls then act on. ID 0 stands for no highlighted row and is refused without a message; a
// key not found is reported.
bool frmNem_DB::seekRow(std::int32_t id) {
  if (id == 0 || !opened_) return false;
  try {
    db::Recordset& rs = table_.recordset;
    // Seek searches the index selected here, so this has to come first.
    rs.Index("PrimaryKey");
    rs.Seek("=", id);
    if (rs.NoMatch()) {
      ui::showMessageBox("Could Not Find This Emulator in DataBase,  mvarNemid Seek=" + std::to_string(id), ui::kOkOnly);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e), kInfo, "Message From IPAddress DataBase Find Item");
    return false;
  }
}

std::int32_t frmNem_DB::HighlightedNemid() const {
  const QTreeWidgetItem* item = ui::highlightedItem(list_);
  return item ? values::toLong(values::Variant(item->text(2).toStdString())) : 0;
}

bool frmNem_DB::FindNodeRow(std::int32_t id) { return seekRow(id); }

void frmNem_DB::RefreshKeepingHighlight(std::int32_t id) {
  CloseDB();
  // If reopening fails, OpenDB has shown the reason; the list keeps its old rows, and seekRow
  // refuses them because CloseDB cleared opened_.
  if (!OpenDB()) return;
  RefreshDBandView();
  // The node highlighted before stays highlighted, found by its ID; one
  // that is gone leaves none.
  ui::highlightItem(list_, id == 0 ? nullptr : ui::itemWithKey(list_, 2, QString::number(id)));
}

void frmNem_DB::expand() { resize(width(), kExpandedTwips / 15); }

void frmNem_DB::showEditing(bool visible) { frame_->setVisible(visible); }

// Only prepares the form: mode 1 makes cmdUpdateField_Click append a row, and nothing reaches the
// table before that.
void frmNem_DB::cmdAdd_Click() {
  NemEditMode_ = 1;
  editedId_ = 0;
  expand();
  showEditing(true);
  txtDescription_->clear();
  IPAddress_->setText(QString::fromUtf8(kEmptyNodeAddress.data(), kEmptyNodeAddress.size()));
}

// Reads the recordset's current record, so FindNodeRow has to succeed first. A missing description
// shows as NullData, a missing or starred address as 123.123.123.123.
void frmNem_DB::loadRow(bool substitute) {
  const db::Recordset& rs = table_.recordset;
  std::string name = fieldText(rs, "NemidDescription");
  std::string address = fieldText(rs, "Nem_IP_Address");
  if (substitute || name.empty()) name = name.empty() ? "NullData" : name;
  if (address.empty() || address.find('*') != std::string::npos) address = "123.123.123.123";
  txtDescription_->setText(QString::fromStdString(name));
  try {
    IPAddress_->setText(QString::fromStdString(address));
  } catch (const std::exception&) {
    IPAddress_->setText(QStringLiteral("123.123.123.123"));
  }
}

// The mode and ID are set only once the row has been found, so a failed search leaves an edit
// already in progress as it was.
void frmNem_DB::cmdEdit_Click() {
  const std::int32_t id = HighlightedNemid();
  if (!FindNodeRow(id)) return;
  loadRow(true);
  editedId_ = id;
  NemEditMode_ = 2;
  expand();
  showEditing(true);
}

void frmNem_DB::ListView1_DblClick() {
  const std::int32_t id = HighlightedNemid();
  if (!FindNodeRow(id)) return;
  expand();
  loadRow(true);
  editedId_ = id;
  NemEditMode_ = 2;
  showEditing(true);
}

// Checks the address, positions or creates a record by mode, fills both fields and commits them
// with Update. In any other mode, or in edit mode on an empty table, it does nothing.
void frmNem_DB::cmdUpdateField_Click() {
  db::Recordset& rs = table_.recordset;
  // A text the address check refuses (left so by Cancel on the check's
  // message) is not stored as a node's address: nothing is written, the row
  // keeps what it has and the form the operator's edit.
  const AddressCheck address = NodeAddressToStore(IPAddress_->text().toStdString());
  auto refuse = [&](const std::string& kept) {
    ui::showMessageBox("Nem IP Address Not Stored: " + address.message + ". " + kept, kInfo,
                       "Message From IPAddress DataBase Edit Update");
  };
  try {
    if (NemEditMode_ == 1) {
      if (!address.ok) return refuse("No Row Is Added");
      rs.AddNew();
    } else if (NemEditMode_ == 2 && rs.RecordCount() > 0) {
      // Another row may have been highlighted since editing began, so the row is sought again by
      // editedId_ and not by the highlight.
      if (!seekRow(editedId_)) return;
      if (!address.ok) {
        const std::string kept = fieldText(rs, "Nem_IP_Address");
        return refuse(kept.empty() ? "The Row Keeps No Address" : "The Row Keeps " + kept);
      }
      rs.Edit();
    } else {
      return;
    }
    // A failure between AddNew or Edit and Update would leave a change pending; CancelUpdate drops
    // it before the outer handler reports the error.
    try {
      rs.Fields("NemidDescription") = txtDescription_->text().toStdString();
      rs.Fields("Nem_IP_Address") = address.text;
      rs.Update();
    } catch (...) {
      rs.CancelUpdate();
      throw;
    }
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e), kInfo, "Message From IPAddress DataBase Edit Update");
    return;
  }
  if (IPAddress_->text().toStdString() != address.text) IPAddress_->setText(QString::fromStdString(address.text));
  RefreshKeepingHighlight(HighlightedNemid());
}

// The row is found before the question, so no confirmation is asked for a missing one, and Delete
// acts on the record FindNodeRow made current.
void frmNem_DB::cmdDelete_Click() {
  const std::int32_t id = HighlightedNemid();
  if (!FindNodeRow(id)) return;
  if (ui::showMessageBox("Confirm Delete of this Item.", ui::kYesNo | ui::kDefaultButton2, "Delete Confirm") != ui::kAnswerYes)
    return;
  try {
    table_.recordset.Delete();
  } catch (const std::exception& e) {
    ui::showMessageBox(configdb::FaultDescription(e), kInfo, "Message From IPAddress DataBase Edit Update");
    return;
  }
  RefreshKeepingHighlight(0);
}

void frmNem_DB::cmdContact_Click() {
  // Only an address that passes the box's own check goes to the network.
  const AddressCheck check = CheckNodeAddress(IPAddress_->text().toStdString());
  if (!check.ok) {
    ui::showMessageBox(check.message, kInfo, "ERROR Nem Contact");
    return;
  }
  // A close from outside during the wait runs once this method has returned.
  ui::CloseHold hold;
  const QString before = txtDescription_->text();
  txtDescription_->clear();
  // The question can take up to a minute: it runs on a worker while this
  // window keeps painting (input waits until it is done).
  struct Answer {
    std::atomic<bool> done{false};
    ostrankit::NodeName name;
  };
  auto answer = std::make_shared<Answer>();
  std::thread worker = vor::threads::spawn("vor-node-name", [answer, address = check.text] {
    // An exception cannot cross from the worker to this thread, so its text travels back in name
    // as a failed answer.
    try {
      answer->name = ostrankit::nodeName(address);
    } catch (const std::exception& e) {
      answer->name = {false, e.what()};
    }
    // Set last: the atomic store makes name visible to a thread that has seen done as true.
    answer->done = true;
  });
  QEventLoop wait;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
    if (answer->done) wait.quit();
  });
  poll.start(20);
  // An answer that arrives between this test and exec() is not lost, because the timer looks again
  // every 20 ms.
  if (!answer->done) wait.exec(QEventLoop::ExcludeUserInputEvents);
  // The loop can also end early when the application quits; joining makes sure name is complete
  // before it is read.
  worker.join();
  if (!answer->name.ok) {
    txtDescription_->setText(before);
    ui::showMessageBox(answer->name.text, kInfo, "ERROR Nem Contact");
    return;
  }
  txtDescription_->setText(QString::fromStdString(answer->name.text));
}

}  // namespace vor::malvor

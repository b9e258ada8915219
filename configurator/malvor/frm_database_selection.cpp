/*
 * Lets the user choose one configuration database and turns that choice into an open connection or
 * a per-user copy. exec() fills the controls through load() when the dialog is not loaded, and the
 * click handlers then keep selectedOption_, selectedListEntry_ and the enabled controls up to
 * date. cmdOK_Click() stores the use-default flag, checks the input and carries out the choice;
 * input it refuses leaves the dialog open. The result reaches the rest of the program through the
 * shared Malvor state, chiefly SelectedDatabasePath and the connection.
 */
#include "configurator/malvor/frm_database_selection.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

#include "configurator/common/install_settings.h"
#include "configurator/malvor/frm_malvordata.h"
#include "platform/db/db.h"
#include "platform/settings/settings.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"

namespace vor::malvor {
namespace {


}  // namespace

frmDataBaseSelection::frmDataBaseSelection(Malvor& m, frmMalvordata& main)
    : QDialog(&main), m_(m), main_(main) {
  setObjectName(QStringLiteral("frmDataBaseSelection"));
  setWindowTitle(QStringLiteral("Vor Database Selection"));
  setModal(true);

  chkDefaultDB_ = new QCheckBox(QStringLiteral("Use Only MalvorDB.mdb"), this);
  chkDefaultDB_->setObjectName(QStringLiteral("chkDefaultDB"));
  const char* const captions[3] = {"MalvorDB.mdb", "Selected Database from list", "Open an Existing Vor Database"};
  for (int i = 0; i < 3; ++i) {
    options_[i] = new QRadioButton(QLatin1String(captions[i]), this);
    options_[i]->setObjectName(QStringLiteral("optVorDBSelection_%1").arg(i));
    // The buttons lie in two frames; the dialog keeps the three exclusive.
    options_[i]->setAutoExclusive(false);
    // clicked comes from the user and not from setChecked(), so optVorDBSelection_Click() can set
    // and clear the buttons without calling itself again.
    connect(options_[i], &QRadioButton::clicked, this, [this, i] { optVorDBSelection_Click(i); });
  }
  BDList_ = new QListWidget(this);
  BDList_->setObjectName(QStringLiteral("BDList"));
  lblUSERid_ = new QLabel(QStringLiteral("Enter USERid:"), this);
  lblUSERid_->setObjectName(QStringLiteral("lblUSERid"));
  txtUSERID_ = new QLineEdit(this);
  txtUSERID_->setObjectName(QStringLiteral("txtUSERID"));
  txtUSERID_->setMaxLength(32);
  cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setDefault(true);
  cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));

  auto* menuBar = new QMenuBar(this);
  QMenu* mnuHelp = menuBar->addMenu(QStringLiteral("&Help"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  QAction* mnuTopic = mnuHelp->addAction(QStringLiteral("&Using Vor Configuration Tool"));
  mnuTopic->setObjectName(QStringLiteral("mnuTopic"));
  connect(mnuTopic, &QAction::triggered, this, [this] { ShowHelpDocument(m_); });

  auto* existing = new QGroupBox(this);
  auto* existingLayout = new QVBoxLayout(existing);
  existingLayout->addWidget(options_[2]);
  existingLayout->addWidget(BDList_);
  auto* create = new QGroupBox(QStringLiteral("Create a New USERid Vor Database using"), this);
  auto* createLayout = new QVBoxLayout(create);
  createLayout->addWidget(options_[1]);
  createLayout->addWidget(options_[0]);
  auto* user = new QHBoxLayout;
  user->addWidget(lblUSERid_);
  user->addWidget(txtUSERID_, 1);
  createLayout->addLayout(user);
  QHBoxLayout* buttons = ButtonRow({cmdOK_, cmdCancel_});
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addWidget(chkDefaultDB_);
  layout->addWidget(existing, 1);
  layout->addWidget(create);
  layout->addLayout(buttons);
  resize(420, 420);

  connect(chkDefaultDB_, &QCheckBox::clicked, this, [this] { chkDefaultDB_Click(); });
  ui::onItemChosen(BDList_, [this](QListWidgetItem*) { BDList_Click(); });
  connect(BDList_, &QListWidget::itemDoubleClicked, this, [this] {
    BDList_Click();
    cmdOK_Click();
  });
  connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// The caption doubles as state: cmdCancel_Click() compares it with "Cancel" to decide between
// ending the program and closing the main window, so rewording it here changes what the button
// does.
void frmDataBaseSelection::setStartUp(bool startUp) {
  cmdCancel_->setText(startUp ? QStringLiteral("Cancel") : QStringLiteral("Finish"));
}

int frmDataBaseSelection::exec() {
  if (!loaded_) load();
  return QDialog::exec();
}

// Puts the dialog into its starting state: the checkbox follows the stored flag, the list is read
// again from the Bin folder and option 2 is the current one. Files the scan skipped are reported
// in the main window's message list with their reason, so a missing entry can be explained.
void frmDataBaseSelection::load() {
  loaded_ = true;
  if (install::UseDefaultDatabase()) {
    chkDefaultDB_->setChecked(true);
    // setChecked() does not emit clicked, so the handler is called by hand to grey out the other
    // choices.
    chkDefaultDB_Click();
  } else {
    chkDefaultDB_->setChecked(false);
    optVorDBSelection_Click(2);
  }
  selectedListEntry_.clear();
  BDList_->clear();
  databases_ = ListBinDatabases(m_.binFolder());
  for (const auto& name : databases_.listed) BDList_->addItem(QString::fromStdString(name));
  for (const auto& skipped : databases_.skipped)
    main_.AppendMessageLine("The file " + skipped.name + " in Bin is not offered: " + skipped.reason);
  m_.DatabaseSelectionCancelled = false;
  selectedOption_ = 2;
  lblUSERid_->setEnabled(false);
  txtUSERID_->setEnabled(false);
}

void frmDataBaseSelection::setChoicesEnabled(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(lblUSERid_), static_cast<QWidget*>(txtUSERID_),
                     static_cast<QWidget*>(BDList_), static_cast<QWidget*>(options_[0]),
                     static_cast<QWidget*>(options_[1]), static_cast<QWidget*>(options_[2])})
    w->setEnabled(enabled);
}

void frmDataBaseSelection::chkDefaultDB_Click() {
  if (chkDefaultDB_->isChecked()) {
    setChoicesEnabled(false);
  } else {
    optVorDBSelection_Click(2);
    setChoicesEnabled(true);
  }
}

// Keeps the three buttons exclusive by hand. Options 0 and 1 create a per-user copy and therefore
// need the user ID; the list serves options 1 and 2. Among the two creating options the other one
// is 1 - index: choosing 1 clears option 0, and choosing 0 clears option 1.
void frmDataBaseSelection::optVorDBSelection_Click(int index) {
  selectedOption_ = index;
  options_[index]->setChecked(true);
  if (index == 2) {
    lblUSERid_->setEnabled(false);
    txtUSERID_->setEnabled(false);
    options_[0]->setChecked(false);
    options_[1]->setChecked(false);
    BDList_->setEnabled(true);
  } else {
    lblUSERid_->setEnabled(true);
    txtUSERID_->setEnabled(true);
    options_[2]->setChecked(false);
    options_[1 - index]->setChecked(false);
    BDList_->setEnabled(index == 1);
  }
}

void frmDataBaseSelection::BDList_Click() {
  // With nothing highlighted the entry becomes empty, which cmdOK_Click() reads as no database
  // selected.
  const QListWidgetItem* item = ui::highlightedItem(BDList_);
  selectedListEntry_ = item ? item->text().toStdString() : std::string();
}

void frmDataBaseSelection::showFault(const std::exception& e) {
  std::string source = "Malvor";
  // A DbError brings its own source name; other exceptions are shown under the program's name.
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) source = d->source();
  ui::showMessageBox(source + ": " + configdb::FaultDescription(e));
}

// The order protects existing data: the user ID is checked before it becomes part of a path, an
// existing target is replaced only after a Yes, and SelectedDatabasePath changes only once
// CopyPerUserDatabase() has returned. An exception from the copy goes on to cmdOK_Click(), which
// shows it, and the earlier selection stays in place.
bool frmDataBaseSelection::copyToPerUser(const std::string& source) {
  const std::string userId = txtUSERID_->text().toStdString();
  if (const std::string problem = UserIdProblem(userId); !problem.empty()) {
    ui::showMessageBox("The USERid \"" + userId + "\" cannot name a database: " + problem + ".",
               ui::kOkOnly | ui::kIconExclamation | ui::kSetForeground, "USERid Invalid");
    return false;
  }
  const std::string target = PerUserDatabasePath(m_.InstallPath, userId);
  std::error_code ec;
  // This overload reports errors through ec and does not throw. A path that cannot be examined
  // counts as not existing, so the copy is then tried without a question.
  if (std::filesystem::exists(target, ec)) {
    const int answer = ui::showMessageBox("The database " + target + " exists already.\nReplace it with a copy of " + source + "?",
                                  ui::kYesNo | ui::kIconQuestion | ui::kDefaultButton2 | ui::kSetForeground,
                                  "Vor Database Selection");
    if (answer != ui::kAnswerYes) return false;
  }
  // Whatever is still open on the file to be replaced is let go first.
  if (m_.connection.ConfigDatabasePath == target) m_.connection.CloseConfigDatabaseIfOpen();
  CopyPerUserDatabase(source, target);
  m_.SelectedDatabasePath = target;
  return true;
}

// hide() already ends the modal loop, but exec() returns only after the running handler has, so
// accept() still gets to set the result.
void frmDataBaseSelection::finishChoice() {
  hide();
  main_.show();
  accept();
}

void frmDataBaseSelection::cmdOK_Click() {
  try {
    const bool shared = chkDefaultDB_->isChecked();
    // The flag is written before a database is opened. A failed write is reported in the message
    // list and in a box, but the choice still goes ahead for this run.
    if (const settings::Result r = install::SetUseDefaultDatabase(shared ? 1 : 0); r != settings::kSuccess) {
      const std::string text = "The database choice could not be written to " + std::string(install::kDefaultDbKey) +
                               ": " + settings::resultText(r);
      main_.AppendMessageLine(text);
      ui::showMessageBox(text, ui::kOkOnly | ui::kIconExclamation | ui::kSetForeground, "Configuration Message");
    }
    if (shared) {
      m_.SelectedDatabasePath = install::SharedDatabasePath(m_.InstallPath);
      m_.connection.ConfigDatabasePath = m_.SelectedDatabasePath;
      m_.connection.CloseConfigDatabaseIfOpen();
      // When the database does not open, the return skips finishChoice(), so the dialog stays for
      // another choice.
      if (!m_.connection.OpenConfigDatabase(m_.connection.ConfigDatabasePath)) return;
      main_.AnnounceDatabase();
      finishChoice();
      main_.SetDatabaseCaption();
      return;
    }
    // The database is the one the list highlights now, however it got there.
    BDList_Click();
    // Options 0 and 1 need a user ID, options 1 and 2 a list entry, so option 1 needs both. With
    // both missing, only the user ID message appears on this click.
    if (selectedOption_ != 2 && txtUSERID_->text().isEmpty()) {
      ui::showMessageBox("No USERid provided", ui::kOkOnly | ui::kSetForeground, "USERid Missing");
      return;
    }
    if ((selectedOption_ == 1 || selectedOption_ == 2) && selectedListEntry_.empty()) {
      ui::showMessageBox("No Database selected", ui::kOkOnly, "Database missing");
      return;
    }
    // Folder and entry are joined without a separator, so binFolder() has to end in one. Option 0
    // does not use this value.
    const std::string listed = m_.binFolder() + selectedListEntry_;
    switch (selectedOption_) {
      case 0:
      case 1:
        // A false result means that nothing was copied, so the dialog stays. After a copy,
        // SelectedDatabasePath names the new file, but it is not opened here.
        if (!copyToPerUser(selectedOption_ == 0 ? install::SharedDatabasePath(m_.InstallPath) : listed)) return;
        finishChoice();
        return;
      case 2:
        m_.SelectedDatabasePath = listed;
        m_.connection.ConfigDatabasePath = listed;
        m_.connection.CloseConfigDatabaseIfOpen();
        if (!m_.connection.OpenConfigDatabase(listed)) return;
        main_.AnnounceDatabase();
        main_.SetDatabaseCaption();
        finishChoice();
        return;
      default:
        ui::showMessageBox("Database selection error..", ui::kOkOnly, "Selection Error");
        finishChoice();
        return;
    }
  } catch (const std::exception& e) {
    // Faults from the copy and the database layer are shown here because an exception must not
    // escape from a Qt slot.
    showFault(e);
  }
}

// At start-up the program is told to end and exec() returns Rejected. Later,
// DatabaseSelectionCancelled is raised before main_.close(), so code that runs during the close
// already sees it.
void frmDataBaseSelection::cmdCancel_Click() {
  if (cmdCancel_->text() == QStringLiteral("Cancel")) {
    m_.end(kExitNormal);
    reject();
    return;
  }
  m_.DatabaseSelectionCancelled = true;
  main_.close();
}

void frmDataBaseSelection::closeEvent(QCloseEvent* event) {
  // The close box unloads the dialog: it loads afresh next time.
  loaded_ = false;
  QDialog::closeEvent(event);
}

}  // namespace vor::malvor

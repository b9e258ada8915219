// The classic window's fields and requests: each field's update when it is
// left, the browses, and the handlers that start a server request (send,
// receive, directive, memory read) or end one (abort, exit).
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <filesystem>

#include "executive_services/ostrankit/ostrankit.h"
#include "file_transfer/client/common/catalog_listing.h"
#include "file_transfer/client/common/client_settings.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/pemblow/frm_file_transfer.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

namespace fs = std::filesystem;

QString qText(const std::string& s) { return QString::fromStdString(s); }
std::string stdText(const QString& s) { return s.toStdString(); }

constexpr int kFocusedBoxStyle = ui::kIconInformation | ui::kSetForeground;  // 0x10040
constexpr int kWarningBoxStyle = ui::kIconExclamation | ui::kSetForeground;  // 0x10030
constexpr const char* kRequestErrorTitle = "Receive Request Error";
constexpr const char* kServerRunning = "File Transfer Server already running.";

// The filter strings in this group are pairs split by '|': a label for the operator, then the
// pattern it stands for, with ';' between several patterns. A pair must stay whole, or the labels
// and patterns after it change places.
constexpr const char* kNTFileFilter =
    "All Ferrule (*.bin;*.lld;*.mem;*.txt)|*.bin;*.lld;*.mem; *.txt|"
    "Binary Files (*.bin)|*.bin|Link Load Files (*.lld)|*.lld|Memory Files"
    "(*.mem)|*.mem"
    "|Text Files (*.txt)|*.txt";
constexpr const char* kSendFolderFilter =
    "All Ferrule (*.*)|*.*|"
    "Binary Files (*.bin*)|*.bin|Text Files"
    "(*.txt)|*.txt"
    "|LinkLoad Files (*.lld)|*.lld";
constexpr const char* kPlainFilter =
    "All Files (*.*)|*.*|Text Files"
    "(*.txt)|*.txt";
constexpr const char* kCatalogFilter = "CatalogDB Files (*.mdb*)|*.mdb*";
// browseFolder() gives the dialog this text as its file name, so that a file dialog can be used to
// pick a folder. It finds the text again in the answer, ignoring case, so the start of this string
// must go on matching the one searched for there.
constexpr const char* kFolderPlaceholder = "CLICK ON FOLDER then Open Open";
constexpr long kExplorerStyle = 0x80000;
// The folder and catalog browses leave this flag out. A folder browse has to: its placeholder
// names a file that does not exist, and the dialog would refuse it.
constexpr long kFileMustExist = 0x1000;

// The dialogs report Cancel as an exception when cancelError is set. This test tells it from a
// real failure, so that a handler can stay silent for the one and show a box for the other.
bool cancelled(const std::exception& e) { return FaultNumber(e) == values::err::DialogCancelled; }

}  // namespace

QComboBox* frmFileTransfer::comboBox(const char* name) const { return findChild<QComboBox*>(QLatin1String(name)); }

// A partly checked box counts as set, because the test is against Unchecked. The named check box
// must exist on the form.
bool frmFileTransfer::boxSet(const char* name) const {
  return findChild<QCheckBox*>(QLatin1String(name))->checkState() != Qt::Unchecked;
}

void frmFileTransfer::focusField(const char* name) {
  // A name that is not on the form is passed over, so validation can ask for the focus without a
  // test of its own.
  if (auto* w = findChild<QWidget*>(QLatin1String(name))) w->setFocus();
}

void frmFileTransfer::connectRequests() {
  const auto clicked = [this](const char* name, void (frmFileTransfer::*handler)()) {
    // A button the form does not have is skipped without a message. A misspelt name here therefore
    // shows up as a button that does nothing.
    if (auto* b = findChild<QAbstractButton*>(QLatin1String(name)))
      connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  clicked("cmdSend", &frmFileTransfer::cmdSend_Click);
  clicked("cmdReceive", &frmFileTransfer::cmdReceive_Click);
  clicked("cmdExec", &frmFileTransfer::RunManualDirective);
  clicked("cmdView", &frmFileTransfer::cmdView_Click);
  clicked("cmdAbort", &frmFileTransfer::cmdAbort_Click);
  clicked("cmdOK", &frmFileTransfer::cmdOK_Click);
  clicked("Command1", &frmFileTransfer::Command1_Click);
  clicked("cmdHelp", &frmFileTransfer::cmdHelp_Click);
  clicked("cmdMemoryRead", &frmFileTransfer::cmdMemoryRead_Click);
  clicked("cmdBrowseFile4", &frmFileTransfer::BrowseCatalogDatabase);
  clicked("cmdBrowseDir", &frmFileTransfer::browseDirective);
  const auto browse = [this](const char* name, std::function<void()> run) {
    if (auto* b = findChild<QAbstractButton*>(QLatin1String(name))) connect(b, &QAbstractButton::clicked, this, run);
  };
  browse("cmdBrowseNTFile", [this] { browseFile("cbNTFile", "cbNTPath"); });
  browse("cmdBrowseNTFile1", [this] { browseFile("cbNTFile1", "cbNTPath1"); });
  browse("cmdBrowseNTPath", [this] { browseFolder("cbNTPath", "cmdBrowseNTPath"); });
  browse("cmdBrowseNTPath1", [this] { browseFolder("cbNTPath1", "cmdBrowseNTPath1"); });

  // Leaving a field, or Enter in it: its update runs once the operator is
  // done with it. A popup (the box's list, its menu) and another
  // application's activation are no leaving.
  const auto left = [this](const char* name, std::function<void()> run) {
    if (auto* box = comboBox(name)) {
      // An entry confirmed with Enter runs its update at once, and again when the operator then
      // leaves the box. The updates have to bear being run twice on the same text.
      ui::watchBoxFocus(box, {}, run);
      connect(box->lineEdit(), &QLineEdit::returnPressed, this, run);
    }
  };
  left("cbFileName", [this] { cbFileName_LostFocus(); });
  left("cbVolume", [this] { FixVloumeListentry(stdText(comboBox("cbVolume")->currentText())); });
  left("cbNTPath", [this] { FixNTPathList(); });
  left("cbNTFile", [this] { FixNTFileSave(); });
  left("cbNTPath1", [this] { FixNTPath1List(); });
  left("cbNTFile1", [this] { FixNTFile1List(); });
  left("manDirectivePath", [this] { FixDirectivePathList(); });
  // activated comes from the operator's choice in the list and not from an index set by code, so
  // the resets in cbFileName_Click() are not set off when fixList() rebuilds the box.
  connect(comboBox("cbFileName"), qOverload<int>(&QComboBox::activated), this, [this] { cbFileName_Click(); });
  // editTextChanged also fires when code writes the text. fixList() blocks the box's signals for
  // that reason; other writes to the box do reach cbVolume_Change().
  connect(comboBox("cbVolume"), &QComboBox::editTextChanged, this, [this] { cbVolume_Change(); });
  // The schedule page's directive, when deferred-event slot 1 comes due.
  state_.seams.ProcessExecute = [this] { ProcessExecute(); };
  bindReceiveList();
  connectCatalogRequests();
}

void frmFileTransfer::bindReceiveList() {
  auto* list = findChild<QListWidget*>(QStringLiteral("MultiSelectlist"));
  // The list widget and state_.MultiSelectlist each report their changes to the other. The flag
  // lets the first change through and drops the echo, which would otherwise write back a
  // half-filled list or go round without end.
  const auto guarded = [this](const std::function<void()>& run) {
    if (syncingReceiveList_) return;
    syncingReceiveList_ = true;
    run();
    syncingReceiveList_ = false;
  };
  // From the state to the widget: the rows are thrown away and built anew. clear() and each
  // addItem() raise the model signals connected below, which the flag turns away until the list is
  // complete.
  state_.MultiSelectlist.onChange = [this, list, guarded] {
    guarded([&] {
      list->clear();
      for (const auto& entry : state_.MultiSelectlist.entries()) list->addItem(qText(entry));
    });
  };
  // From the widget to the state: whichever signal came, the rows are read again from top to
  // bottom and replace the entries as a whole. No row numbers from the signals are needed, and the
  // order on the screen becomes the order of the request.
  const auto back = [this, list, guarded] {
    guarded([&] {
      std::vector<std::string> entries;
      for (int row = 0; row < list->count(); ++row) entries.push_back(stdText(list->item(row)->text()));
      state_.MultiSelectlist.Assign(std::move(entries));
    });
  };
  auto* model = list->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, back);
  connect(model, &QAbstractItemModel::rowsRemoved, this, back);
  // Inserted and removed rows do not cover a text changed in place, so dataChanged is connected as
  // well.
  connect(model, &QAbstractItemModel::dataChanged, this, back);
  connect(model, &QAbstractItemModel::modelReset, this, back);
}

// ---- fields ------------------------------------------------------------------------------

void frmFileTransfer::fixList(const char* combo, bool keepLastEmpty, bool upperCase) {
  auto* box = comboBox(combo);
  std::string text = stdText(box->currentText());
  // An empty box leaves its list as it is; leaving the field blank does not add a blank entry.
  if (text.empty()) return;
  std::vector<std::string> entries;
  for (int i = 0; i < box->count(); ++i) entries.push_back(stdText(box->itemText(i)));
  UpdateRecentList(entries, text, keepLastEmpty, upperCase);
  // clear() empties the edit line and would raise editTextChanged in the middle of the rebuild.
  // With the signals blocked, the handlers see nothing of the intermediate states.
  const QSignalBlocker quiet(box);
  box->clear();
  for (const auto& e : entries) box->addItem(qText(e));
  box->setCurrentIndex(0);
  // The text goes in last because clear() and setCurrentIndex(0) both change what the edit line
  // shows.
  box->setEditText(qText(text));
}

// Workstation paths keep their case; Zep names and volumes are upper case.
void frmFileTransfer::FixNTFileSave() { fixList("cbNTFile", true, false); }
void frmFileTransfer::FixNTFile1List() { fixList("cbNTFile1", true, false); }
// The two folder boxes and the volume box pass false for keepLastEmpty; the file name boxes and
// the directive box pass true.
void frmFileTransfer::FixNTPathList() { fixList("cbNTPath", false, false); }
void frmFileTransfer::FixDirectivePathList() { fixList("manDirectivePath", true, false); }

void frmFileTransfer::FixNTPath1List() {
  auto* box = comboBox("cbNTPath1");
  std::string text = stdText(box->currentText());
  if (text.empty()) return;
  // The slash is added before either list is updated, so \"/data\" and \"/data/\" become one
  // entry, \"/data/\". It has to be written to the box, since fixList() takes its text from there
  // and not from this variable. The empty test above keeps a blank box from turning into \"/\".
  if (!text.ends_with('/')) {
    text += '/';
    box->setEditText(qText(text));
  }
  try {
    if (auto* explorer = state_.Explorer()) explorer->AddRecentEntry("cbNTPath1", text);
  } catch (const std::exception&) {
    // The explorer's list is a convenience; this window's list still updates.
  }
  fixList("cbNTPath1", false, false);
}

void frmFileTransfer::FixVloumeListentry(const std::string& volume) {
  // A refused volume brings the operator back to the box and stays out of the recent list. An
  // accepted one may come back in a rewritten form, which goes into the box first so that
  // fixList() lists that form and not the one typed.
  const VolumeCheck check = ValidateVolumeEntry(volume);
  if (!check.accepted) {
    ui::showMessageBox(check.message, kFocusedBoxStyle, kVolumeErrorTitle);
    focusField("cbVolume");
    return;
  }
  if (check.rewritten) comboBox("cbVolume")->setEditText(qText(*check.rewritten));
  if (volume.empty()) return;
  fixList("cbVolume", false, true);
}

void frmFileTransfer::cbVolume_Change() {
  // This runs while the operator types, so a wrong first letter is reported at once. The check of
  // the whole entry waits for FixVloumeListentry(), when the box is left.
  if (!VolumeFirstLetterRefused(stdText(comboBox("cbVolume")->currentText()))) return;
  ui::showMessageBox("Invalid volume entry first character must be a D or V", kFocusedBoxStyle, kVolumeErrorTitle);
  focusField("cbVolume");
}

void frmFileTransfer::cbFileName_Click() {
  auto* box = comboBox("cbFileName");
  // Picking an entry from the list means one named file. The italic font is taken off, the
  // workstation name can be entered again and the count goes back to 1.
  QFont f = box->font();
  f.setItalic(false);
  box->setFont(f);
  SetEnabled("cbNTFile", true);
  SetEnabled("lblWinNTfile", true);
  SetText("txtCount", "1");
}

void frmFileTransfer::cbFileName_LostFocus() {
  auto* box = comboBox("cbFileName");
  const std::string text = stdText(box->currentText());
  if (text.empty()) return;
  if (Text("txtCount").empty()) SetText("txtCount", "1");
  // A list marker stands for several files, and one workstation name cannot serve them, so the
  // name box, its browse button and its label are disabled. The count is then left as it stands;
  // for a single file it is set to 1.
  const bool several = IsListMarker(text, true);
  for (const char* c : {"cbNTFile", "cmdBrowseNTFile", "lblWinNTfile"}) SetEnabled(c, !several);
  if (!several) SetText("txtCount", "1");
  // PadZepFileName() gives no value for an entry it cannot pad. The operator then gets a message
  // in the pane and the text stays as typed. The list update comes after this step, so a padded
  // name is listed in its padded form.
  if (const auto padded = PadZepFileName(text))
    box->setEditText(qText(*padded));
  else
    state_.AppendTransferMessage(std::string(kNoPointMessage) + "\r\n");
  fixList("cbFileName", true, true);
}

// ---- browses -----------------------------------------------------------------------------

void frmFileTransfer::browseFile(const char* combo, const char* folderCombo) {
  try {
    ui::FileDialogRequest r;
    r.cancelError = true;
    r.flags = kExplorerStyle | kFileMustExist;
    r.fileName = "FILE NAME";
    r.title = "Select file";
    // The folder box decides where the dialog opens. What comes back to the form is the file's
    // title alone, since folder and name are kept in separate boxes and sent to the server
    // separately.
    r.initDir = stdText(comboBox(folderCombo)->currentText());
    r.filter = kNTFileFilter;
    const auto chosen = ui::showOpen(r);
    comboBox(combo)->setEditText(qText(chosen.fileTitle));
    // Text set by code does not count as leaving the field, so the box's update is called here by
    // hand.
    if (std::string_view(combo) == "cbNTFile")
      FixNTFileSave();
    else
      FixNTFile1List();
  } catch (const std::exception&) {
    // Cancel, or a dialog that could not be had: nothing changes.
  }
}

void frmFileTransfer::mnuBtoV_Click() {
  std::string chosen;
  // The try covers the dialog alone. The viewer call stands after it, so a failure there is not
  // mistaken for a cancelled dialog.
  try {
    ui::FileDialogRequest r;
    r.cancelError = true;
    r.fileName = "FILE NAME";
    r.title = "Open";
    r.initDir = stdText(comboBox("cbNTPath")->currentText());
    r.filterIndex = 0;
    r.filter = kNTFileFilter;
    chosen = ui::showOpen(r).fileName;
  } catch (const std::exception&) {
    return;  // cancelled, or no dialog to be had: nothing to show
  }
  CallViewer(state_, [&](AutomationObject& DocumentViewer) {
    DocumentViewer.Call("ViewSelectedDocument", {values::Variant(chosen)});
  });
}

void frmFileTransfer::browseFolder(const char* combo, const char* section) {
  try {
    const bool sendFolder = std::string_view(combo) == "cbNTPath";
    ui::FileDialogRequest r;
    r.cancelError = true;
    // Each browse button has its own settings section, named after the button, so the two folder
    // boxes remember their folders separately.
    r.initDir = settings::readUserSetting(kProgramName, section, "Folder", "");
    r.fileName = kFolderPlaceholder;
    r.flags = kExplorerStyle;
    r.title = "Select folder";
    r.filter = sendFolder ? kSendFolderFilter : kPlainFilter;
    const auto chosen = ui::showOpen(r);
    // The position counts from 1 and is 0 when the text is not found. For \"/data/CLICK ON FOLDER
    // then Open Open\" it is 7, and the first 6 characters, \"/data/\", are the folder. The text
    // comparison matters: the placeholder has \"Open\" where this string has \"OPEN\".
    const long at = values::findPosition(chosen.fileName, "CLICK ON FOLDER then OPEN", values::CompareMethod::Text);
    if (at <= 0) return;  // a real file was chosen
    comboBox(combo)->setEditText(qText(chosen.fileName.substr(0, static_cast<std::size_t>(at - 1))));
    if (sendFolder) {
      FixNTPathList();
      settings::writeUserSetting(kProgramName, section, "Folder", stdText(comboBox(combo)->currentText()));
    } else {
      settings::writeUserSetting(kProgramName, section, "Folder", stdText(comboBox(combo)->currentText()));
      FixNTPath1List();
    }
  } catch (const std::exception&) {
  }
}

void frmFileTransfer::browseDirective() {
  ui::FileDialogRequest r;
  // A failure while the request is being prepared is shown, and the dialog still opens with
  // whatever was set by then. The second try is silent, because what it mostly meets is Cancel.
  try {
    r.cancelError = true;
    r.flags = kExplorerStyle | kFileMustExist;
    r.title = "Browse Directive files";
    r.filter = kPlainFilter;
    // The dialog opens where the directive chosen last lies.
    const std::string saved = settings::readUserSetting(kProgramName, "BrowseDirective", "Folder", "");
    // The setting named \"Folder\" holds the full path of the file chosen last, as written below.
    // For \"/jobs/a.txt\" the dialog opens in \"/jobs\".
    if (!saved.empty()) r.initDir = fs::path(saved).parent_path().string();
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kFocusedBoxStyle, "Browse Error");
  }
  try {
    const auto chosen = ui::showOpen(r);
    comboBox("manDirectivePath")->setEditText(qText(chosen.fileName));
    settings::writeUserSetting(kProgramName, "BrowseDirective", "Folder", chosen.fileName);
    FixDirectivePathList();
  } catch (const std::exception&) {
  }
}

void frmFileTransfer::BrowseCatalogDatabase() {
  try {
    // The listing is closed before another database can be opened. This happens ahead of the
    // dialog, so it is gone even when the operator then cancels.
    if (state_.seams.CloseCatalogListing) state_.seams.CloseCatalogListing();
  } catch (const std::exception&) {
  }
  try {
    const std::string folder = settings::readUserSetting(kProgramName, "cmdBrowseCatalog", "Folder", "");
    const std::string name = settings::readUserSetting(kProgramName, "cmdBrowseCatalog", "Name", "KestraCatalog.mdb");
    ui::FileDialogRequest r;
    r.cancelError = true;
    r.flags = kExplorerStyle;
    r.title = "Select folder";
    // The folder of the database chosen last; on first use the install's
    // catalog folder.
    const long at = folder.empty() ? 0 : values::findPosition(folder, name, values::CompareMethod::Text);
    // \"Folder\" holds the full path and \"Name\" the title, so the folder is what stands before
    // the title. \"/cat/KestraCatalog.mdb\" has the name at position 6, which leaves \"/cat/\".
    // With no saved path, or a name not found in it, the position is 0 and the install's folder is
    // used.
    r.initDir = at > 0 ? folder.substr(0, static_cast<std::size_t>(at - 1)) : state_.InstallPath + "ZepCatalogs/";
    r.fileName = name;
    r.filter = kCatalogFilter;
    const auto chosen = ui::showOpen(r);
    // The choice is saved before the database is opened, so the next browse starts from it even if
    // the opening is refused.
    settings::writeUserSetting(kProgramName, "cmdBrowseCatalog", "Folder", chosen.fileName);
    settings::writeUserSetting(kProgramName, "cmdBrowseCatalog", "Name", chosen.fileTitle);
    if (!state_.seams.OpenCatalogDatabase || !state_.seams.OpenCatalogDatabase(chosen.fileName)) return;
    // The window in use decides who shows the result: the classic window brings up its listing,
    // the explorer rebuilds its item list. The listing runs a modal loop, so the cursor is placed
    // in the file name box after it has closed.
    if (!state_.ExplorerViewActive) {
      if (state_.seams.ShowCatalogListing) state_.seams.ShowCatalogListing();
      if (auto* e = comboBox("cbFileName")->lineEdit()) e->setCursorPosition(1);
    } else if (state_.seams.BuildCatalogItemList) {
      state_.seams.BuildCatalogItemList();
    }
  } catch (const std::exception& e) {
    if (cancelled(e)) return;
    ui::showMessageBox(FaultDescription(e) + "-\nErr Number = " + std::to_string(FaultNumber(e)) + "\nSource=" + std::string(kProgramName),
               kFocusedBoxStyle, "Catalog Browse Error");
  }
}

void frmFileTransfer::SetCatalogTransferValues() {
  // The transfer server must already exist; it is used here without a test. The same holds for the
  // send and receive counterparts, which run after BeginServerRequest().
  auto& server = *state_.TransferServerApp;
  server.Call("SetVolume", {values::Variant(Text("cbVolume"))});
  state_.TransferTypeCode = state_.CurrentRequestType = kCatalogRequest;
  server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(state_.TransferTypeCode)});
}

// ---- validation --------------------------------------------------------------------------

void frmFileTransfer::ShowValidationWarning(const std::string& text) {
  state_.ShowStatusText(text);
  ui::showMessageBox(text, kFocusedBoxStyle, "Validation Warning Error");
}

std::int32_t frmFileTransfer::ExtractAddressFromDBString(const std::string& address) {
  std::array<std::uint8_t, 4> bytes{};
  // Each failure ends in -1, which callers take as \"no valid address\". A text that is not
  // numeric gives no box here, as the validation shows its own; an overflow or a failed conversion
  // is explained first.
  switch (ParseNodeAddress(address, bytes)) {
    case NodeAddressParse::NotNumeric:
      return -1;
    case NodeAddressParse::OutOfRange:
      ui::showMessageBox(std::string(values::standardErrorText(values::err::Overflow)), kFocusedBoxStyle, kRequestErrorTitle);
      return -1;
    case NodeAddressParse::Ok:
      break;
  }
  try {
    ostrankit::VorAPICustom api;
    // The parts go in last to first: an array of 1, 2, 3, 4 is passed as 4, 3, 2, 1. Changing the
    // order gives another node's address.
    return api.GetKestraIPAddress(bytes[3], bytes[2], bytes[1], bytes[0]);
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kFocusedBoxStyle, kRequestErrorTitle);
    return -1;
  }
}

bool frmFileTransfer::ValidatePrimaryInputData(std::int32_t kind) {
  // The checks stop at the first field that fails: its warning is shown, it gets the focus, and
  // the request is refused. Send passes kind 3 and receive kind 2, which go through the same
  // checks down to the workstation file name. A directive passes 5 and needs just the node id,
  // port and address.
  const auto fail = [&](const char* text, const char* field) {
    ShowValidationWarning(text);
    focusField(field);
    return false;
  };
  // Short names are filled with blanks to six characters, so \"ABC\" becomes \"ABC\" and three
  // blanks; longer ones are not cut. The result is written back to the field because the transfer
  // values are later read from there.
  const auto padTo6 = [&](const char* field) {
    std::string t = Text(field);
    if (t.size() < 6) SetText(field, t + std::string(6 - t.size(), ' '));
  };
  if (kind != 6 && Text("txtNemID").empty())
    return fail("Failed to enter Nemid. Check database entry using configurator.", "txtNemID");
  if (Text("txtNemPortNumber").empty()) return fail("Failed to enter port number.", "txtNemPortNumber");
  if (ExtractAddressFromDBString(Text("txtNem_IP_Addr")) == -1)
    return fail("Failed to enter a valid IPAddress. Check database entry using configurator.", "txtNem_IP_Addr");
  if (kind != 4 && kind != 5 && kind != 6) {
    if (Text("cbVolume").empty()) return fail("Failed to enter valid volume id.", "cbVolume");
    padTo6("cbVolume");
  }
  if (kind != 1 && kind != 4 && kind != 5 && kind != 6) {
    if (Text("cbFileName").empty()) return fail("Failed to enter valid Ferrule file name.", "cbFileName");
    padTo6("cbFileName");
  }
  // Kind 8 ends here, with volume and file name checked and no workstation path asked for.
  if (kind == 8) return true;
  if (kind != 1 && kind != 5 && kind != 6 && kind != 7) {
    const std::string path = Text("cbNTPath");
    if (path.empty()) return fail("Failed to enter valid NT file path.", "cbNTPath");
    // The slash is put into the box itself, so SetNTPath later sends the completed folder.
    if (!path.ends_with('/')) SetText("cbNTPath", path + "/");
  }
  if (kind == 1 || kind == 5 || kind == 6 || kind == 7) return true;
  // A list marker names several files, so no single workstation name is required with it.
  if (IsListMarker(Text("cbFileName"), false)) return true;
  if (!Text("cbNTFile").empty()) return true;
  return fail("Failed to enter valid NT file name.", "cbNTFile");
}

// ---- send and receive --------------------------------------------------------------------

void frmFileTransfer::requestError(const std::exception& e, const char* title, int style) {
  ui::showMessageBox(FaultDescription(e), style, title);
}

// A server of an earlier request that still answers refuses the new one.
// Reading its status empties it; the text is dropped.
bool frmFileTransfer::serverStillAnswers() {
  // What counts is whether the call comes back. With no server object, or one whose call throws,
  // there is nothing in the way and the new request may go on. The request handlers ask this
  // before BeginServerRequest().
  if (!state_.TransferServerApp) return false;
  try {
    state_.TransferServerApp->Call("GetServerStatus");
  } catch (const std::exception&) {
    return false;
  }
  state_.ShowStatusText(kServerRunning);
  return true;
}

bool frmFileTransfer::zepEntryHasPoint() {
  if (Text("cbFileName").find('.') != std::string::npos) return true;
  state_.ShowStatusText(std::string(kNoPointMessage));
  state_.AppendTransferMessage(std::string(kNoPointMessage) + "\r\n");
  return false;
}

void frmFileTransfer::cmdSend_Click() {
  if (state_.IsServerBusy()) return;
  if (serverStillAnswers()) return;
  try {
    // Both checks come before BeginServerRequest(), so a refused entry has started no server and
    // changed no request state. The busy test was made on entry, and busyGuard is off in the start
    // below.
    if (!ValidatePrimaryInputData(3)) return;
    if (!zepEntryHasPoint()) return;
    state_.ShowStatusText("Start Zep send processing");
    if (!state_.BeginServerRequest(RequestStart{.requestType = kSendRequest,
                                                .transferTypeCode = kSendRequest,
                                                .busyGuard = false,
                                                .busyIcon = true,
                                                .enableAbort = true}))
      return;
    SetSendTransferValues();
    // This call starts the work with the values set so far, so it has to stay last. Receive,
    // directive and memory read keep the same order.
    state_.TransferServerApp->Call("SetValidateandConnect");
  } catch (const std::exception& e) {
    requestError(e, kRequestErrorTitle, kFocusedBoxStyle);
  }
}

void frmFileTransfer::SetSendTransferValues() {
  auto& server = *state_.TransferServerApp;
  // An entry that cannot be split gives an empty name and password instead of an exception.
  const auto entry = SplitZepEntry(Text("cbFileName")).value_or(ZepEntry{});
  server.Call("SetFileName", {values::Variant(entry.name)});
  server.Call("SetPassword", {values::Variant(entry.password)});
  server.Call("SetVolume", {values::Variant(Text("cbVolume"))});
  server.Call("SetNTPath", {values::Variant(Text("cbNTPath"))});
  server.Call("SetNTFile", {values::Variant(Text("cbNTFile"))});
  server.Call("SetStripRecordFlag", {values::Variant(boxSet("chkStripRecordType"))});
  server.Call("SetOverWriteFlag", {values::Variant(boxSet("chkOverWrite"))});
  server.Call("SetStripContrlChar", {values::Variant(boxSet("chkStripCntrlChar"))});
  server.Call("SetAppendDateFlag", {values::Variant(boxSet("ChkTimeStamp"))});
  state_.TransferTypeCode = state_.CurrentRequestType = kSendRequest;
  server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(state_.TransferTypeCode)});
}

void frmFileTransfer::cmdReceive_Click() {
  if (state_.IsServerBusy()) return;
  // The window's own emulator goes in as the argument; ProcessReceiveCommand() also accepts a
  // different one for a single request.
  ProcessReceiveCommand(state_.CommandLineEmulatorID, Text("cbVolume"));
}

void frmFileTransfer::ProcessReceiveCommand(std::int32_t emulatorId, const std::string& /*volume*/) {
  if (serverStillAnswers()) return;
  try {
    // The workstation name is given without its extension; its case stays.
    std::string file = Text("cbNTFile");
    // The cut is at the first point: \"data.old.bin\" becomes \"data\". It is made before the
    // validation, so \".bin\" turns into an empty name and is refused there, unless the file name
    // is a list marker.
    if (const auto point = file.find('.'); point != std::string::npos) SetText("cbNTFile", file.substr(0, point));
    if (!ValidatePrimaryInputData(2)) return;
    // The marker is no file name and has no point to look for, so it skips that test.
    if (!IsListMarker(Text("cbFileName"), false) && !zepEntryHasPoint()) return;
    // mnuNTSel_Click() takes the name from the form when this is empty. Clearing it keeps the name
    // of an earlier receive from being viewed in place of this one.
    state_.ReceiveNTFileName.clear();
    state_.ShowStatusText("Zep receive multiple files-" + state_.TimeText());
    // The given emulator is in force just while the server is started. The window's own id is put
    // back on both ways out, and the exception is passed on to the handler below.
    const std::int32_t ownEmulator = state_.CommandLineEmulatorID;
    state_.CommandLineEmulatorID = emulatorId;
    bool started = false;
    try {
      started = state_.BeginServerRequest(RequestStart{.requestType = kReceiveRequest,
                                                       .transferTypeCode = kReceiveRequest,
                                                       .busyGuard = false,
                                                       .busyIcon = true,
                                                       .enableAbort = true,
                                                       .explorerAbort = RequestStart::ExplorerAbort::EnabledWithPicture,
                                                       .explorerAbortPicture = kAbortRunningPicture});
    } catch (...) {
      state_.CommandLineEmulatorID = ownEmulator;
      throw;
    }
    state_.CommandLineEmulatorID = ownEmulator;
    if (!started) return;
    SetReceiveTransferValues();
    state_.TransferServerApp->Call("SetValidateandConnect");
    // The list is emptied after its entries have gone to the server and the connect call has
    // returned. If a step before this fails, the selection stays for another try.
    state_.MultiSelectlist.Clear();
  } catch (const std::exception& e) {
    requestError(e, kRequestErrorTitle, kFocusedBoxStyle);
  }
}

void frmFileTransfer::SetReceiveTransferValues() {
  auto& server = *state_.TransferServerApp;
  std::int32_t code = kReceiveRequest;
  // With the marker, the server gets the marker as file name and the real names one by one. Three
  // entries give ReceiveListCount 3 and three load calls, and the type code changes to the
  // multiple receive. The count is stored apart because the list itself is cleared once the
  // request is under way.
  if (IsListMarker(Text("cbFileName"), false)) {
    server.Call("SetFileName", {values::Variant(std::string(kListMarker))});
    server.Call("SetPassword", {values::Variant("SEE LIST")});
    const auto& list = state_.MultiSelectlist;
    state_.ReceiveListCount = static_cast<std::int32_t>(list.size());
    for (const auto& entry : list.entries()) server.Call("LoadMultipleReceiveFileList", {values::Variant(entry)});
    code = kMultipleReceiveRequest;
  } else {
    const auto entry = SplitZepEntry(Text("cbFileName")).value_or(ZepEntry{});
    server.Call("SetFileName", {values::Variant(entry.name)});
    server.Call("SetPassword", {values::Variant(entry.password)});
  }
  state_.TransferTypeCode = state_.CurrentRequestType = code;
  server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(state_.TransferTypeCode)});
  server.Call("SetVolume", {values::Variant(Text("cbVolume"))});
  server.Call("SetNTPath", {values::Variant(Text("cbNTPath"))});
  server.Call("SetNTFile", {values::Variant(Text("cbNTFile"))});
  server.Call("SetStripRecordFlag", {values::Variant(boxSet("chkStripRecordType"))});
  server.Call("SetOverWriteFlag", {values::Variant(boxSet("chkOverWrite"))});
  server.Call("SetStripContrlChar", {values::Variant(boxSet("chkStripCntrlChar"))});
  // Receive passes the link load box as well; send has no such value.
  server.Call("SetLinkLoadFlag", {values::Variant(boxSet("chkLinkLoad"))});
  server.Call("SetAppendDateFlag", {values::Variant(boxSet("ChkTimeStamp"))});
}

// ---- directives --------------------------------------------------------------------------

bool frmFileTransfer::directiveFileMissing(const std::string& path) {
  std::error_code ec;
  // The form of exists() with an error code does not throw. A path that cannot be examined is
  // treated like a missing one, and so is an empty path.
  if (!path.empty() && fs::exists(path, ec)) return false;
  state_.ShowStatusText("Bad directive file reference.");
  ui::showMessageBox("Bad or No directive file.   Aborted request.", kWarningBoxStyle, "Directive File Selection Error");
  return true;
}

void frmFileTransfer::RunManualDirective() {
  if (serverStillAnswers()) return;
  const std::string path = Text("manDirectivePath");
  if (directiveFileMissing(path)) return;
  try {
    // Kind 5 leaves out volume, file names and folders, since the directive needs none of them
    // from the form.
    if (!ValidatePrimaryInputData(5)) return;
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kWarningBoxStyle, "Directive File Error");
    return;
  }
  runDirective(path, true);
}

void frmFileTransfer::ProcessExecute() {
  const std::string path = Text("txtDirectivePath");
  if (directiveFileMissing(path)) return;
  // The schedule's run uses its own path field and passes false, so the server is not told that
  // the directive is a manual one.
  runDirective(path, false);
}

// A directive request stops at its first failing step with one box, and
// the window is idle again: no half-started server is left behind.
void frmFileTransfer::runDirective(const std::string& path, bool manual) {
  try {
    if (!path.empty()) {
      state_.BeginServerRequest(RequestStart{.requestType = kDirectiveRequest,
                                             .transferTypeCode = kDirectiveRequest,
                                             .busyGuard = false,
                                             .setBusy = false,
                                             .busyIcon = true,
                                             .enableAbort = true});
      auto& server = *state_.TransferServerApp;
      server.Call("SetDirectivePath", {values::Variant(path)});
      if (manual) server.Call("SetManualDirective", {values::Variant(true)});
      state_.TransferTypeCode = state_.CurrentRequestType = kDirectiveRequest;
      server.Call("SetTransferType", {values::Variant("DIRECTIVE"), values::Variant(state_.TransferTypeCode)});
      server.Call("SetValidateandConnect");
    }
    state_.ShowStatusText(path);
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kWarningBoxStyle, "Directive File Error");
    // The start may have succeeded before a later call failed, so the server is let go and the
    // Abort button that enableAbort turned on is turned off again.
    state_.ReleaseTransferServer();
    try {
      SetEnabled("cmdAbort", false);
    } catch (const std::exception&) {
    }
  }
}

void frmFileTransfer::cmdView_Click() {
  const std::string path = Text("manDirectivePath");
  std::error_code ec;
  // The path must be a regular file, so a folder is refused before the editor is called. An error
  // while looking counts as a refusal too.
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    state_.ShowStatusText("Bad directive file reference.");
    return;
  }
  launch::openInEditor(path);
}

// ---- abort and exit ----------------------------------------------------------------------

void frmFileTransfer::cmdAbort_Click() {
  // Each step is guarded on its own. A server that no longer answers, or an explorer that fails,
  // must not keep the remaining steps from bringing the window back to idle.
  const auto ignore = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  ignore([&] {
    if (!state_.TransferServerApp) return;
    state_.TransferServerApp->Call("AbortServerApp");
    // The server gets a moment to act on the abort before it is released. The pause is skipped
    // when there is no server or the call failed.
    state_.Clock().sleepFor(std::chrono::milliseconds(350));
  });
  state_.ReleaseTransferServer();
  ignore([&] { SetEnabled("cmdAbort", false); });
  ignore([&] {
    if (auto* explorer = state_.Explorer()) {
      // The explorer's button stays enabled and changes to the idle picture, while this window's
      // button is disabled.
      explorer->SetEnabled("cmdAbort", true);
      explorer->SetAbortPicture(kAbortIdlePicture);
      explorer->SetEnabled("cmbVolume", true);
    }
  });
  state_.ShowStatusText(std::string(kTerminating) + state_.TimeText());
  state_.AppendTransferMessage("User terminated Hoxley-" + state_.TimeText() + "\r\n");
  // The send, receive and memory read handlers turn back while the server counts as busy, so the
  // flag must be cleared here for a new request to start.
  state_.ServerBusy = false;
  // An aborted run is over: no later request's end goes on with it.
  state_.EndMultiFileRun();
  ignore([&] { SetText("cbFileName", ""); });
  ignore([&] { SetText("txtCount", ""); });
}

void frmFileTransfer::AbortProcessing() {
  bool failed = false, running = false;
  try {
    // A missing server is thrown as a fault so that it takes the same way as one that does not
    // answer: nothing is left to abort, and the Abort button is disabled.
    if (!state_.TransferServerApp) throw values::RuntimeError(values::err::ObjectRequired);
    running = values::toBool(state_.TransferServerApp->Call("GetRunningStatus"));
  } catch (const std::exception&) {
    failed = true;
  }
  SetEnabled("cmdOK", true);
  if (failed) {
    SetEnabled("cmdAbort", false);
  } else if (!running) {
    if (ui::showMessageBox("Confirm!  Abort File Transfer Server ?", ui::kYesNo, "Message from file transfer") == ui::kAnswerYes) {
      try {
        state_.TransferServerApp->Call("AbortServerApp");
      } catch (const std::exception&) {
      }
      state_.ShowStatusText("File Transfer Ready for close.");
    }
  }
  SetEnabled("cmdBrowseFile4", true);
  // Whatever the outcome above, the exit and catalog browse buttons are enabled and the watchdog
  // is disarmed.
  state_.ServerEvents.disarm(kWatchdogSlot);
}

void frmFileTransfer::cmdOK_Click() {
  const auto ignore = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  // Exit goes from the server outwards: abort it, wait briefly, release it, then close the listing
  // and the explorer, and this window last. Failures in the guarded steps are dropped, so they
  // cannot keep the window open.
  ignore([&] {
    if (state_.TransferServerApp) state_.TransferServerApp->Call("AbortServerApp");
  });
  state_.Clock().sleepFor(std::chrono::milliseconds(100));
  state_.ReleaseTransferServer();
  ignore([&] {
    if (state_.seams.CloseCatalogListing) state_.seams.CloseCatalogListing();
  });
  ignore([&] {
    if (auto* explorer = state_.Explorer()) explorer->Unload();
  });
  close();
}

void frmFileTransfer::Command1_Click() {
  try {
    state_.ViewDirectiveLog();
  } catch (const std::exception& e) {
    ui::showMessageBox(FaultDescription(e), kFocusedBoxStyle, std::string(kProgramName));
  }
}

void frmFileTransfer::cmdHelp_Click() {
  // cmdMemoryRead_Click() also comes here after repeated entry errors, so the help may appear
  // without a click on its button.
  if (state_.seams.ShowMemoryHelp) state_.seams.ShowMemoryHelp();
}

// ---- memory read -------------------------------------------------------------------------

bool frmFileTransfer::ValidateMemoryReadEntry() {
  // The namespace is needed in the call: this member has the same name and would hide the free
  // function. The parsed values go to state_.MemReadParameters, from which the request is later
  // filled.
  const MemoryReadCheck check = pemblow::ValidateMemoryReadEntry(Text("txtDeviceNumber"), Text("txtNumWords"), state_.MemReadParameters);
  if (!check.valid) {
    ui::showMessageBox(check.message, kWarningBoxStyle, kAddressErrorTitle);
    if (auto* field = findChild<QLineEdit*>(qText(check.field))) {
      // The check names the field at fault. Its text is selected, so the operator can type over
      // it.
      field->setFocus();
      field->selectAll();
    }
    return false;
  }
  SetText("txtStartAddr", std::to_string(state_.MemReadParameters.startAddress[0]));
  return true;
}

void frmFileTransfer::cmdMemoryRead_Click() {
  if (state_.IsServerBusy()) return;
  if (!ValidateMemoryReadEntry()) {
    // The first two refused entries show their box alone; the third also opens the help and starts
    // the count again at 0.
    if (++addressErrorCount_ > 2) {
      cmdHelp_Click();
      addressErrorCount_ = 0;
    }
    return;
  }
  if (serverStillAnswers()) return;
  const auto fail = [&](const char* text, const char* field) {
    ShowValidationWarning(text);
    focusField(field);
  };
  if (Text("txtDeviceNumber").empty()) return fail("Failed to enter Logical Device Number.", "txtDeviceNumber");
  if (Text("txtNumWords").empty()) return fail("Failed to enter number of words.", "txtNumWords");
  if (Text("cbNTPath1").empty()) return fail("Failed to enter NT Path.", "cbNTPath1");
  try {
    state_.BeginServerRequest(RequestStart{.requestType = kMemoryReadRequest,
                                           .transferTypeCode = kMemoryReadRequest,
                                           .busyGuard = false,
                                           .setBusy = false,
                                           .busyIcon = true,
                                           .enableAbort = true});
    try {
      // The picture is decoration, so a failure in the explorer is dropped here and does not end
      // the request through the outer handler.
      if (auto* explorer = state_.Explorer()) explorer->SetAbortPicture(kAbortIdlePicture);
    } catch (const std::exception&) {
    }
    auto& server = *state_.TransferServerApp;
    const std::string file = Text("cbNTFile1");
    server.Call("SetNTPath", {values::Variant(Text("cbNTPath1"))});
    // \"dump.mem\" is sent as \"dump\". With no point, find() gives npos and the whole name is
    // kept. The box keeps what was typed, unlike in a receive, where the shortened name is written
    // back.
    server.Call("SetNTFile", {values::Variant(file.substr(0, file.find('.')))});
    state_.TransferTypeCode = state_.CurrentRequestType = kMemoryReadRequest;
    server.Call("SetTransferType", {values::Variant("MANUAL"), values::Variant(state_.TransferTypeCode)});
    // Device, start address and word count are held as pairs, and both elements go to the server
    // in one call. ValidateMemoryReadEntry() must have accepted the entry before they are read
    // here.
    const auto& p = state_.MemReadParameters;
    server.Call("SetDeviceNumber", {values::Variant(p.device[0]), values::Variant(p.device[1])});
    server.Call("SetStartAddr", {values::Variant(p.startAddress[0]), values::Variant(p.startAddress[1])});
    server.Call("SetWordlength", {values::Variant(p.wordCount[0]), values::Variant(p.wordCount[1])});
    server.Call("SetOverWriteFlag", {values::Variant(boxSet("chkOverWrite"))});
    server.Call("Set24BitSave", {values::Variant(findChild<QRadioButton*>(QStringLiteral("opt24Bit"))->isChecked())});
    server.Call("SetAppendDateFlag", {values::Variant(boxSet("ChkTimeStamp"))});
    server.Call("SetValidateandConnect");
  } catch (const std::exception& e) {
    requestError(e, kRequestErrorTitle, kFocusedBoxStyle);
  }
}

}  // namespace vor::pemblow

// The line printer window's commands: echo switches and the status bar's
// panels, printing, the clipboard and Paste to File, the view and help
// commands and the message log views.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "executive_services/common/ring_log.h"
#include "line_printer/common/lp_core.h"
#include "line_printer/quorrel/find_form.h"
#include "line_printer/quorrel/lp_form.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/outside_close.h"
#include "platform/values/errors.h"
#include "typer/common/status_bar.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::quorrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExecutiveProgId = "Ostran.C_OstranConnect";
constexpr const char* kViewerProgId = "Nissel.C_FTConnection";
// The stored paste folder that stands for the program's own drive.
constexpr std::string_view kEchoPrintFolder = "Brakmoor\\Kestra\\EchoPrint\\";

// A close from outside that arrives in the pump waits for the pumping
// command to return.
void pump() { ui::pumpEvents(QEventLoop::ExcludeUserInputEvents); }

// The display row's text as the operator sees it: without the character
// that ends every row.
std::string rowTextOf(const std::string& row) {
  // The end mark is cut by its own length in bytes, and a row without it comes back unchanged.
  return row.ends_with(lineprinter::kRowEnd) ? row.substr(0, row.size() - lineprinter::kRowEnd.size()) : row;
}

}  // namespace

// ---- echo to file and to printer ----

// Echo to file locked on, as the configuration set it: re-asserted.
void LPForm::echoFileLockedOn(const char* panelText) {
  // In the menu's case the click has already inverted the check mark, and this puts it back to on.
  // If the server call throws, the caption and panel 4 stay as they were; both callers catch the
  // error.
  echoToFile_->setChecked(true);
  if (server_) server_->call("SetEchoToFile", {std::int16_t{1}});
  echoToFile_->setText(QStringLiteral("Echo To File(Locked on)"));
  echoToFile_->setEnabled(false);
  status_->setOn(4, true);
  panel(4, panelText);
  status_->panel(4)->setToolTip(QStringLiteral("Echo File Locked On"));
}

// Echo to file as the menu's check mark now says: the server, panel 4 and
// the echo file's path in panel 1 and the display.
void LPForm::echoFileAsChecked(const std::string& path) {
  // The caller sets the check mark first, since it alone decides between on and off here. The
  // server is told before the panels change, so a call that throws leaves them showing the earlier
  // state. An empty path is fine when switching off, because panel 1 is then cleared.
  const bool on = echoToFile_->isChecked();
  if (server_) server_->call("SetEchoToFile", {static_cast<std::int16_t>(on ? 1 : 0)});
  status_->setOn(4, on);
  panel(4, "Echo File ");
  status_->panel(4)->setToolTip(on ? QStringLiteral("Echo File On") : QStringLiteral("Echo File Off"));
  panel(1, on ? path : std::string());
  if (on) AddDisplayLine(path);
}

// Echo to printer as the menu's check mark now says, if its printer exists;
// off (the waiting lines dropped) otherwise.
void LPForm::echoPrinterAsChecked() {
  // CheckPrinter's answer picks the branch; the check mark is not read in this function. A server
  // error while switching on goes to the caller before any panel is changed.
  if (CheckPrinter()) {
    if (server_) server_->call("SetEchoToPrinter", {std::int16_t{1}});
    printerPanelOn(true, "Echo To Printer On");
    panel(1, printer_->printerName());
    AddDisplayLine(printer_->printerName());
    return;
  }
  // Clears the mark as well, because this branch is also taken when the mark was set but the
  // printer was refused.
  echoPrinter_->setChecked(false);
  try {
    if (server_) server_->call("SetEchoToPrinter", {std::int16_t{0}});
  } catch (const bus::Error& e) {
    // Only kCantCallOut goes on to the caller, and it skips the steps below. After any other error
    // the local side still goes off: panel, waiting lines and printer name.
    if (e.number() == lineprinter::kCantCallOut) throw;
  }
  printerPanelOn(false, "Echo To Printer Off");
  printer_->reset();
  panel(1, "");
}

void LPForm::mnuEchoToFile_Click() {
  try {
    if (kestra_.FileCapture() == 2) {
      echoFileLockedOn("Echo File");
      return;
    }
    // The action's own toggle has inverted the check mark already.
    const bool on = echoToFile_->isChecked();
    // The server is asked for the path only when echo goes on; switching off passes an empty path.
    echoFileAsChecked(on && server_ ? server_->call("GetCurrentEchoFilePath").toString() : std::string());
  } catch (const bus::Error& e) {
    if (e.number() == lineprinter::kCantCallOut) UnlockDisplay();
    return;
  }
  UnlockDisplay();
}

void LPForm::mnuEchoPrinter_Click() {
  // The menu action toggles itself before this handler runs, so a second inversion restores the
  // locked state.
  if (kestra_.EchoPrint() == 2) {
    // Locked on: the check mark stays as the configuration set it.
    echoPrinter_->setChecked(!echoPrinter_->isChecked());
    return;
  }
  try {
    echoPrinterAsChecked();
  } catch (const bus::Error&) {
  }
  UnlockDisplay();
}

void LPForm::mnuOpenEchoFile_Click() {
  // Fetching stops while the file is checked and opened. The branches below report and fall
  // through instead of returning, and bus errors are caught, so the slot is armed again at the
  // end.
  timers_.disarm(kFetchSlot);
  try {
    const std::string path = server_ ? server_->call("GetCurrentEchoFilePath").toString() : std::string();
    // Only the day's echo file of this emulation opens: an existing text
    // file inside its echo folder, nothing else the server might name.
    bool ours = false;
    bool there = false;
    const auto base = paths::toLinux(installPath_);
    // FilePath is resolved against the install folder. If either cannot be translated, folder is
    // empty and the file is refused as not ours.
    const auto folder = base ? paths::toLinux(kestra_.FilePath(), *base) : base;
    if (folder && !path.empty()) {
      const fs::path file(path);
      // Only the bare file name goes into confine, and the result must equal the server's whole
      // path. A file with the right name in another folder therefore does not match.
      const auto inside = paths::confine(*folder, file.filename().string());
      std::error_code ec;
      ours = inside && inside->lexically_normal() == file.lexically_normal() && file.extension() == ".txt";
      // symlink_status does not follow links, so a symbolic link does not count as a regular file
      // and is reported as not existing.
      there = ours && fs::is_regular_file(fs::symlink_status(file, ec));
    }
    if (path.empty()) {
      AddDisplayLine("There is no echo file to open.");
    } else if (!ours) {
      AddDisplayLine("Not an echo file of this emulator: " + path);
    } else if (!there) {
      AddDisplayLine("The echo file does not exist yet: " + path);
    } else if (launch::shellOpenFailed(launch::openDocument(path))) {
      AddDisplayLine("The echo file could not be opened: " + path);
    }
  } catch (const bus::Error& e) {
    AddDisplayLine(e.text());
  }
  timers_.arm(kFetchSlot);
  UnlockDisplay();
}

// Moves up to ten waiting lines from the server to the printer's list, then arms its own slot for
// the next round. A status of -1 means there was no line this time: the slot gets a count of 10. A
// positive status after the loop gives a count of 1, so the next round comes sooner.
void LPForm::FetchEchoPrintData() {
  if (!echoPrinter_->isChecked() || !server_) return;
  std::int32_t status = 0;
  for (int i = 0; i < 10; ++i) {
    try {
      // The status travels both ways: callRef writes the server's answer back into args[0], and
      // the next turn sends it again.
      std::vector<bus::Value> args{status};
      std::string line = server_->callRef("GetLPEchoPrintData", args).toString();
      status = args[0].toLong();
      lastEchoStatus_ = status;
      if (status == -1) {
        // Zero keeps the check after the loop from replacing the count of 10 with 1. The text that
        // came with -1 is not appended.
        lastEchoStatus_ = 0;
        timers_.setCounter(kEchoFetchSlot, 0);
        timers_.armKeepingCount(kEchoFetchSlot, 10);
        break;
      }
      printer_->append(std::move(line));
    } catch (const bus::Error& e) {
      // kCantCallOut ends the round without arming the slot. Any other error uses up one of the
      // ten turns and leaves status and lastEchoStatus_ as they were.
      if (e.number() == lineprinter::kCantCallOut) return;
    }
  }
  if (lastEchoStatus_ > 0) {
    timers_.setCounter(kEchoFetchSlot, 0);
    timers_.armKeepingCount(kEchoFetchSlot, 1);
  }
}

// ---- the status bar's switches ----

void LPForm::panelClick(int n) {
  try {
    switch (n) {
      case 4: {
        if (kestra_.FileCapture() == 2) {
          echoFileLockedOn("Echo File ");
          return;
        }
        const std::string path = server_ ? server_->call("GetCurrentEchoFilePath").toString() : std::string();
        std::error_code ec;
        // The file must exist before the mark is touched, for switching off as well as on.
        if (path.empty() || !fs::exists(path, ec)) {
          AddDisplayLine("Invalid file path in Vor database..");
          return;
        }
        echoToFile_->setChecked(!echoToFile_->isChecked());
        echoFileAsChecked(path);
        return;
      }
      case 5:
        if (kestra_.EchoPrint() == 2) return;
        echoPrinter_->setChecked(!echoPrinter_->isChecked());
        echoPrinterAsChecked();
        return;
      // The panel's own text is the state. The trailing blank must match what mnuPortrait_Click
      // writes: "Portrait " passes false and turns to landscape, anything else passes true.
      case 6: mnuPortrait_Click(status_->text(6) != "Portrait "); return;
      case 7:
        if (displayLocked()) {
          timers_.arm(kUnlockSlot, 20);
          timers_.arm(kFetchSlot);
          setMultiSelect(false);
          panel(7, "UnLocked");
          status_->setOn(7, false);
          selectionMenus(false);
        } else {
          LockDisplay();
        }
        return;
      default: return;
    }
  } catch (const bus::Error&) {
  }
}

// ---- printing ----

void LPForm::mnuPortrait_Click(bool portrait) {
  // The two marks are set as a pair, so exactly one is on. panelClick reads the text written to
  // panel 6 to find the present orientation.
  portrait_->setChecked(portrait);
  landscape_->setChecked(!portrait);
  panel(6, portrait ? "Portrait " : "Landscape ");
  printer_->setPortrait(portrait);
  UnlockDisplay();
}

void LPForm::mnuPrtSetup_Click() {
  ui::PrinterDialogRequest request;
  request.printers = print::printerNames();
  request.printer = printer_->printerName();
  const auto chosen = ui::showPrinter(request);
  if (chosen.cancelled) return;
  // This run only: the configuration and the default printer stay as they are.
  printer_->printerChosen(chosen.printer);
  AddDisplayLine(kSpacer);
  AddDisplayLine("   PRINTER NOTIFICATION    ");
  AddDisplayLine("Current printer is " + chosen.printer + ".");
  AddDisplayLine("Changing printer only applies to this emulator instance.");
  AddDisplayLine(kSpacer);
}

void LPForm::mnuPrintBuffer_Click() {
  if (printer_->listSize() == 0) {
    AddDisplayLine(kSpacer);
    AddDisplayLine(" Echo print list empty.");
    return;
  }
  try {
    // The path serves only as a check that the echo file exists; PrintEchoLines is not given it.
    const std::string path = server_ ? server_->call("GetCurrentEchoFilePath").toString() : std::string();
    if (path.empty()) {
      AddDisplayLine("Invalid Printer Echo File");
      return;
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      AddDisplayLine(std::string(values::standardErrorText(values::err::FileNotFound)));
      core_->setDisplayBusy(false);
      return;
    }
    printer_->PrintEchoLines();
  } catch (const bus::Error& e) {
    AddDisplayLine(e.text());
  }
  core_->setDisplayBusy(false);
}

void LPForm::mnuPPrinter_Click() {
  std::vector<std::string> lines;
  // The closing character is cut for printing, while selectedLines keeps it for the clipboard and
  // for files.
  for (int row : selectedRows()) lines.push_back(rowTextOf(rowText(row)));
  printer_->PrintSelection(lines);
}

// ---- clipboard, the text editor, Paste to File, Select All ----

std::string LPForm::clipboardFilePath() const {
  // The emulator's id is part of the name, so each emulator has a file of its own: id 7 uses
  // LPClipBoard7.txt. An empty result means that a path could not be translated.
  const auto base = paths::toLinux(installPath_);
  if (!base) return {};
  const auto path = paths::toLinux("QuorrelData\\LPClipBoard" + std::to_string(emulatorId_) + ".txt", *base);
  return path ? path->string() : std::string();
}

std::vector<int> LPForm::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : display_->selectionModel()->selectedRows()) rows.push_back(i.row());
  // The selection model does not promise rows in display order, and printing and copying rely on
  // it.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> LPForm::selectedLines() const {
  std::vector<std::string> lines;
  // The row whole, its closing character 160 included, as it stands in the
  // list.
  for (int row : selectedRows()) lines.push_back(rowText(row));
  return lines;
}

// Appends the lines to the file, as fixed-width rows for the clipboard or as plain text with CR
// LF. A caller that wants a fresh file must remove the old one first. False means that the file
// did not open, a close was pending or the stream failed; lines already written stay in the file.
bool LPForm::writeLines(const std::string& path, const std::vector<std::string>& lines, bool clipboardLines) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return false;
  for (const std::string& text : lines) {
    // The pump below can let a close request in, so this is checked before each line. The waiting
    // close is then carried out here, and the remaining lines are not written.
    if (core_->closePending()) {
      core_->setDisplayBusy(false);
      close();
      return false;
    }
    out << (clipboardLines ? lineprinter::clipboardLine(text) : text + "\r\n");
    pump();
  }
  return static_cast<bool>(out);
}

void LPForm::askForCopy() {
  // The lines are taken now and written later by WriteClipboardFile, so a selection that changes
  // in between does not alter the copy.
  copyLines_ = selectedLines();
  timers_.arm(kCopySlot, 2);
}

void LPForm::mnuClipBoard_Click() { askForCopy(); }

// First half of a copy: writes copyLines_ to the clipboard file. LoadClipboardFromFile is the
// second half and finds the file through the same clipboardFilePath.
void LPForm::WriteClipboardFile() {
  core_->setDisplayBusy(true);
  timers_.disarm(kUnlockSlot);
  const std::string path = clipboardFilePath();
  // Each copy starts afresh: a file the editor's copy left never heads it.
  std::error_code ec;
  if (!path.empty()) {
    // Errors here go into ec instead of being thrown. If the folder cannot be made, writeLines
    // fails to open the file and nothing is written.
    fs::create_directories(fs::path(path).parent_path(), ec);
    fs::remove(path, ec);
  }
  panel(1, "Building clipboard object ");
  if (!path.empty()) writeLines(path, copyLines_, true);
  copyLines_.clear();
  timers_.arm(kClipboardSlot, 5);
  core_->setDisplayBusy(false);
}

void LPForm::LoadClipboardFromFile() {
  panel(1, "Loading clipboard...");
  const std::string path = clipboardFilePath();
  // An empty path fails to open as well and ends in the same message as a missing file.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    panel(1, std::string(values::standardErrorText(values::err::FileNotFound)));
  } else {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(QString::fromStdString(text));
    std::error_code ec;
    // The text is in the clipboard by now, so the file has done its work.
    fs::remove(path, ec);
    panel(1, "Clipboard copy done...");
  }
}

void LPForm::mnuClipNote_Click() {
  core_->setDisplayBusy(true);
  const std::string path = clipboardFilePath();
  std::error_code ec;
  if (!path.empty()) {
    fs::create_directories(fs::path(path).parent_path(), ec);
    fs::remove(path, ec);
    panel(1, "Building file " + path);
    // selectedLines is evaluated in full before writeLines starts to pump, so lines arriving
    // meanwhile do not change what is written. The file stays for the editor until the next copy
    // removes it.
    writeLines(path, selectedLines(), true);
  }
  core_->setDisplayBusy(false);
  if (path.empty()) return;
  const auto install = paths::toLinux(installPath_);
  launch::openInEditor(path, install ? install->string() : std::string());
}

void LPForm::mnuPFile_Click() {
  // The lines selected when the command was chosen: lines that arrive while
  // the operator picks the file move the display's selection on.
  const std::vector<std::string> lines = selectedLines();
  const std::string app = QCoreApplication::applicationName().toStdString();
  std::string folder = settings::readUserSetting(app, "mnuPFile", "Folder", installPath_);
  // The stored value has no drive, so one is put in front before the path is translated.
  if (folder == kEchoPrintFolder) folder = "C:\\" + folder;
  ui::FileDialogRequest request;
  request.title = "Save";
  request.filter = "All(*.*)|*.*|Text Files(*.txt)|*.txt";
  // If the folder cannot be translated, the dialog gets no starting folder from here.
  if (auto dir = paths::toLinux(folder)) request.initDir = dir->string();
  request.fileName = settings::readUserSetting(app, "mnuPFile", "PasteToFile", "");
  const auto chosen = ui::showSave(request);
  if (chosen.cancelled || chosen.fileName.empty()) return;
  core_->setDisplayBusy(true);
  timers_.disarm(kUnlockSlot);
  // writeLines appends, so choosing an existing file adds the lines to its end.
  writeLines(chosen.fileName, lines, false);
  core_->setDisplayBusy(false);
  // Remembers folder and name apart for the next dialog: "/data/out.txt" with the title "out.txt"
  // stores "/data/".
  settings::writeUserSetting(app, "mnuPFile", "Folder", lineprinter::folderBeforeTitle(chosen.fileName, chosen.fileTitle));
  settings::writeUserSetting(app, "mnuPFile", "PasteToFile", chosen.fileTitle);
  panel(1, "Paste to file complete   ");
}

void LPForm::mnuSelectAll_Click() {
  core_->setDisplayBusy(true);
  timers_.disarm(kUnlockSlot);
  panel(1, "Selecting All   ");
  // Must come before selectAll, since a Qt view in single selection mode does not select every
  // row.
  setMultiSelect(true);
  display_->selectAll();
  panel(1, "Select all done   ");
  core_->setDisplayBusy(false);
}

// ---- view, find, detail, about, help, logs ----

void LPForm::mnuIncrease_Click() {
  // The other command loses its size, so only the one used last shows a number. At size 13 this
  // command goes to 14; at 14 it leaves font and column alone and only sets its caption.
  decrease_->setText(QStringLiteral("&Decrease Font Size"));
  const auto step = lineprinter::increaseFont(fontSize_);
  if (step.changed) {
    setDisplayFont(step.size);
    rebuildColumn();
  }
  increase_->setText(QString::fromStdString(step.caption));
  display_->scrollTo(display_->currentIndex());
}

// Mirror of mnuIncrease_Click: 9 goes to 8, and at 8 only the caption is set.
void LPForm::mnuDecrease_Click() {
  increase_->setText(QStringLiteral("&Increase Font Size"));
  const auto step = lineprinter::decreaseFont(fontSize_);
  if (step.changed) {
    setDisplayFont(step.size);
    rebuildColumn();
  }
  decrease_->setText(QString::fromStdString(step.caption));
  display_->scrollTo(display_->currentIndex());
}

void LPForm::mnuclear_Click() {
  // Keeps the fetch slot from firing inside either pump while the rows are being removed.
  timers_.disarm(kFetchSlot);
  pump();
  while (rowCount() > 0) removeFirst();
  pump();
  timers_.arm(kFetchSlot);
}

void LPForm::mnuFind_Click() {
  if (kestra_.AlwaysOntop()) {
    AddDisplayLine(kSpacer);
    AddDisplayLine("   *********Special Note************    ");
    AddDisplayLine("Can not use Find with always on top set.");
    AddDisplayLine("   *********Special Note************    ");
    AddDisplayLine(kSpacer);
    return;
  }
  timers_.disarm(kFetchSlot);
  // The box lives on the stack and exec returns when it is closed. findForm_ points to it only in
  // between and must be null before the box goes out of scope. The text searched for is kept in
  // lastFindText_, which outlives the box.
  FindForm box(*core_, lastFindText_, this);
  findForm_ = &box;
  box.exec();
  findForm_ = nullptr;
  setMultiSelect(false);
  timers_.arm(kFetchSlot);
  UnlockDisplay();
}

void LPForm::mnudetail_Click() {
  try {
    // The object is created for this single call and released straight after it; emulatorId_ tells
    // the executive whose detail to show.
    bus::Object executive = bus::Object::create(kExecutiveProgId);
    executive.call("GetDetailForThisEmulator", {emulatorId_});
    executive.release();
  } catch (const std::exception& e) {
    AddDisplayLine(std::string("The executive (") + kExecutiveProgId + ") cannot be reached: " + e.what());
  }
}

void LPForm::mnuAbout_Click() {
  AddDisplayLine("  ");
  AddDisplayLine("Line Printer Emulation");
  AddDisplayLine("File Revision " + revision_);
  AddDisplayLine("Product Version " + kestra_.GetQuorrelRegistryVersion());
}

void LPForm::munQuorrel_Click() {
  const std::string helpPath = installPath_ + "Bin\\User_CH09_LPRNTR.pdf";
  const auto document = paths::toLinux(helpPath);
  // Falls back to the untranslated name, so that the message below can still say which file was
  // wanted. In that case nothing is opened and kShellPathNotFound takes the place of the open's
  // result.
  const std::string path = document ? document->string() : helpPath;
  if (!launch::shellOpenFailed(document ? launch::openDocument(path) : launch::kShellPathNotFound)) return;
  AddDisplayLine(std::string(44, ' '));
  AddDisplayLine("On-line help is not available.");
  AddDisplayLine("A PDF viewer may not be installed OR");
  AddDisplayLine("the Vor file: " + path + " is missing");
  AddDisplayLine("Please refer to printed user guide.");
  AddDisplayLine("A free PDF viewer can be installed from the system's packages.");
  AddDisplayLine("Install a PDF viewer to access on-line help files.");
}

// Has the parser turn the ring log into an extract file, then hands both paths to the viewer. A
// failure in either step ends the command without a message.
void LPForm::viewMessageLog(bool thisEmulatorOnly) {
  const auto install = paths::toLinux(installPath_);
  if (!install) return;
  std::string folder = install->string();
  // The two path functions are given a folder that ends in a slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string ring = ringlog::ringFilePath(folder);
  const std::string extract = ringlog::extractFilePath(folder);
  try {
    nisselkit::Nissel parser;
    bool written = true;
    if (thisEmulatorOnly)
      written = parser.ThisEmulatorLogFileMessagesOnly(ring, extract, "-Port:" + std::to_string(kestra_.PortNo())) != 0;
    else
      parser.EmulatorLogFileAllMessages(ring, extract);
    // Set to false only when the parser returns 0 for this emulator's port; the viewer is then not
    // started.
    if (!written) return;
    bus::Object viewer = bus::Object::create(kViewerProgId);
    std::vector<bus::Value> args{extract, ring};
    viewer.callRef("ViewLogFile", args);
    viewer.release();
  } catch (const std::exception&) {
  }
}

}  // namespace vor::quorrel

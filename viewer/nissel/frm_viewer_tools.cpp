// The viewer window's tools: the find box, the memory bias, the Edit menu,
// Save As, the font, the outside editor and help, and printing.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/launch/launch.h"
#include "platform/paths/paths.h"
#include "platform/print/print.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/box_focus.h"
#include "platform/ui/clipboard_offer.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "viewer/common/files.h"
#include "viewer/nissel/find_form.h"
#include "viewer/nissel/frm_memory_bias.h"
#include "viewer/nissel/frm_print_selection.h"
#include "viewer/nissel/frm_viewer.h"
#include "viewer/nissel/memory_bias.h"
#include "viewer/nissel/text_search.h"
#include "viewer/nissel/text_view.h"

namespace vor::nissel {

namespace {

namespace fs = std::filesystem;

constexpr int kToolErrorStyle = ui::kIconExclamation | ui::kSetForeground;
// Compared with a size in mnuPrint_Click: a document of exactly 100,000 still gets the selection
// dialog, one of 100,001 goes straight to the printer dialog and printFromView.
constexpr std::uint64_t kLinePrintLimit = 100'000;
// The printer error number of the forms runtime, shown after its text.
constexpr int kPrinterError = 482;

// The time of day as the status panels show it ("2:05:09 PM").
std::string timeOfDay() {
  return values::formatPicture(values::Variant::date(values::oleFromTimePoint(clock::Clock::current().wallNow())), "Long Time");
}

// F5 in the Document Selection box.
class F5Filter : public QObject {
 public:
  F5Filter(QObject* parent, std::function<void()> f5) : QObject(parent), f5_(std::move(f5)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true uses the key up, so the box itself doesn't act on F5; other events go on to
    // the base class.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
      f5_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> f5_;
};

// Writes the model's text to `target` through a file beside it renamed over
// it, so a failure leaves the old file whole. Empty when it is written, else
// why it is not.
std::string saveModel(const TextModel& model, const std::string& target) {
  // lstat looks at the name itself, so a symbolic link is refused here as not regular instead of
  // being replaced by the rename below. A name that doesn't exist yet passes.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "it is not a regular file";
  const fs::path path(target);
  // The temporary file must be in the target's own folder, because rename replaces a file in one
  // step only within one file system. For "log.txt" the pattern is ".log.txt.XXXXXX", and mkstemp
  // fills in the Xs.
  const std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  std::string pattern = temporary;
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::strerror(errno);
  int failure = 0;  // the first failure, as the system gave it
  constexpr std::uint64_t kWriteChunk = 1 << 20;
  // The model is written in pieces of 1 MiB, so the whole text is never held here as one string.
  for (std::uint64_t pos = 0; failure == 0 && pos < model.length(); pos += kWriteChunk) {
    const std::string part = model.text(pos, kWriteChunk);
    std::size_t done = 0;
    while (failure == 0 && done < part.size()) {
      // write may take fewer bytes than it is given, so `done` moves on by what was taken. An
      // interrupted call is simply repeated, and a return of 0 counts as EIO so that the loop
      // can't spin.
      const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failure = n < 0 ? errno : EIO;
      else done += static_cast<std::size_t>(n);
    }
  }
  // An existing file keeps its mode; a new one gets the usual 0666 less umask.
  if (failure == 0) {
    // mkstemp makes the file readable and writable by its owner alone, so the mode has to be set
    // before the rename.
    mode_t mode = 0666;
    if (::stat(target.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    } else {
      // The umask can only be read by setting it, so it is put back at once. With a mask of 022,
      // 0666 becomes 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode &= ~mask;
    }
    // The data is forced to disk before the rename; otherwise a crash could leave the target's
    // name on a file whose contents never arrived.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) failure = errno;
  }
  // The descriptor is closed whatever happened before, but an error here counts only if nothing
  // failed earlier, so the first cause is the one reported.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && std::rename(pattern.c_str(), target.c_str()) != 0) failure = errno;
  if (failure == 0) return {};
  ::unlink(pattern.c_str());
  // The message comes from the saved number, since unlink may have changed errno.
  return std::strerror(failure);
}

}  // namespace

void frmViewer::connectTools() {
  auto on = [this](const char* name, void (frmViewer::*handler)()) {
    // With `this` as the context object, Qt drops the connection when the window is destroyed, so
    // no handler runs on a dead window.
    QObject::connect(action(name), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  on("mnusearch", &frmViewer::mnusearch_Click);
  on("mnuMenBias", &frmViewer::mnuMenBias_Click);
  on("mnucut", &frmViewer::mnucut_Click);
  on("mnuCopy", &frmViewer::mnuCopy_Click);
  on("mnuPaste", &frmViewer::mnuPaste_Click);
  on("mnuSelectall", &frmViewer::mnuSelectall_Click);
  on("mnuSaveAs", &frmViewer::mnuSaveAs_Click);
  on("mnuExit", &frmViewer::mnuExit_Click);
  on("mnuFont", &frmViewer::mnuFont_Click);
  on("mnuWordPad", &frmViewer::mnuWordPad_Click);
  on("mnuUsingNissel", &frmViewer::mnuUsingNissel_Click);
  on("mnuPrint", &frmViewer::mnuPrint_Click);
  Viewer->onKeyDown = [this](QKeyEvent* e) { return viewKeyDown(e); };
  Viewer->onSelChange = [this] { Viewer_SelChange(); };
  Viewer->onRightClick = [this](QPoint at) { mnuEdit_->popup(at); };
  // The filter is a child of the box, so Qt deletes it together with the box.
  ui::focusTaker(cmbAddress)->installEventFilter(new F5Filter(cmbAddress, [this] { showFindForm(); }));
}

bool frmViewer::viewKeyDown(QKeyEvent* event) {
  if (event->key() != Qt::Key_F5) return false;
  showFindForm();
  return true;
}

int frmViewer::clipboardFormats() {
  // The formats are asked of the clipboard's owner once for all the kinds.
  const ui::ClipboardOffer offer;
  // The result is a sum: 1 for text, 6 for an image and 8 for rich text. mnuPaste_Click relies on
  // these values.
  int code = 0;
  if (offer.hasText()) code += 1;
  // Images reach programs here in one form; a bitmap on the clipboard was
  // offered as both kinds.
  if (offer.formats().contains(QStringLiteral("application/x-qt-image"))) code += 2 + 4;
  // The first rich kind found ends the search, so 8 is added once even when several are offered.
  for (const char* rich : {"text/rtf", "text/richtext", "application/rtf"})
    if (offer.formats().contains(QString::fromLatin1(rich))) return code + 8;
  return code;
}

std::string frmViewer::clipboardContents() const { return toAnsi(ui::ClipboardOffer().text(-1)); }

void frmViewer::putOnClipboard(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard is cleared whatever `text` holds, so a caller passing an empty selection still
  // loses what was there. mnuCopy_Click checks for that first; mnusearch_Click, mnucut_Click and
  // mnuMenBias_Click don't.
  clipboard->clear();
  clipboard->setText(fromAnsi(text));
}

std::uint64_t frmViewer::GetViewTextLength() const {
  // The model is asked to index without limit before the length is read. Several callers ignore
  // the returned length and call this only so that a search, a save or a print covers the whole
  // text.
  Viewer->model()->indexMore(UINT64_MAX);
  return Viewer->length();
}

// ---------------------------------------------------------------------------
// Find

void frmViewer::mnusearch_Click() {
  // Only the menu entry copies the selection first; F5 goes straight to showFindForm and leaves
  // the clipboard alone.
  putOnClipboard(Viewer->selectedText());
  showFindForm();
}

void frmViewer::showFindForm() {
  // A box closed a moment ago is on its way out.
  if (findForm_ && !findForm_->isVisible()) unloadFindForm();
  if (!findForm_) {
    // The text is indexed only when a new box is made; a box still on screen is reused and just
    // brought to the front.
    GetViewTextLength();
    findForm_ = new FindForm(*this);
  }
  findForm_->show();
  findForm_->raise();
  findForm_->activateWindow();
}

FindForm* frmViewer::findForm() const { return findForm_.data(); }

// findForm_ clears itself when its object is deleted, which is what lets showFindForm test it
// right afterwards. Deleting null does nothing, so callers needn't check for a box.
void frmViewer::unloadFindForm() { delete findForm_.data(); }

// ---------------------------------------------------------------------------
// Memory bias

bool frmViewer::octalViewShown() const {
  // Any one of the three checked entries counts as octal. Both bias routes ask this before they
  // change the text.
  return action("mnuOctal")->isChecked() || action("mnQFormat")->isChecked() ||
         action("mnuQFormatDocSelect")->isChecked();
}

void frmViewer::setBiasRunning(bool running) {
  // The passes pump events between lines, so the operator can still reach the window. The bias and
  // print entries are disabled and the view is read-only meanwhile, so that neither a second pass
  // nor typing disturbs the one running.
  biasRunning_ = running;
  action("mnuMenBias")->setEnabled(!running);
  action("mnuPrint")->setEnabled(!running);
  Viewer->setReadOnly(running);
}

bool frmViewer::locateBlock(const std::string& startAddress, const std::string& wordCount) {
  GetViewTextLength();
  // The namespace's function only computes the range; the selection changes on success alone, and
  // a failure leaves it as it was.
  const LocateResult r = nissel::locateBlock(*Viewer->model(), startAddress, wordCount);
  if (!r.ok) {
    ui::showMessageBox(r.message, ui::kIconInformation, r.title);
    return false;
  }
  Viewer->setSelection(r.start, r.length);
  return true;
}

void frmViewer::mnuMenBias_Click() {
  if (biasRunning_) return;
  unloadFindForm();
  // BiasSelection takes its text from the clipboard and not from the view, so the selection has to
  // be put there.
  putOnClipboard(Viewer->selectedText());
  {
    frmMemoryBias dialog(*this);
    dialog.exec();
  }
  if (BiasMode == 3 || BiasValue == "-1") return;
  // The passes pump events, during which the window can be closed and destroyed. This pointer then
  // turns null, and no member may be touched after that.
  QPointer<frmViewer> self(this);
  showBusy(true);
  setPanel(1, "Starting bias operation stand-by");
  setPanel(2, "Processing-" + timeOfDay());
  std::string failure;
  try {
    if (BiasMode == 0) {
      BiasWholeView();
    } else {
      // Mode 2 works on what is selected after the dialog; the copy made above holds what was
      // selected before it.
      if (BiasMode == 2) putOnClipboard(Viewer->selectedText());
      BiasSelection();
    }
  } catch (const values::RuntimeError& e) {
    // Failures end as text in the status panel, because an exception must not leave a handler
    // called from Qt's event loop.
    failure = e.description();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!self) return;
  setPanel(2, failure.empty() ? "Done-" + timeOfDay() : "bias stopped: " + failure);
  showBusy(false);
}

void frmViewer::BiasWholeView() {
  if (!octalViewShown()) {
    ui::showMessageBox("This option only supports octal format.", ui::kIconInformation, "Nissel Format Error");
    return;
  }
  setPanel(1, "ESC to exit processing..");
  GetViewTextLength();
  // Holding the model keeps it alive for the pass even if the view is given another one while
  // events are pumped. Comparing it with the view's model later shows whether that happened.
  const std::shared_ptr<TextModel> source = Viewer->model();
  // The key's state is noted just before the loop, so that a change during the pass can be told
  // from an Escape pressed earlier.
  SavedEscState = ui::keyState(Qt::Key_Escape);
  QPointer<frmViewer> self(this);
  setBiasRunning(true);
  AllLinesPass pass(*source, BiasValue);
  std::exception_ptr failure;
  try {
    while (pass.step()) {
      ui::pumpEvents();
      // With the window gone there is nothing to restore, so this leaves without calling
      // setBiasRunning.
      if (!self) return;
      if (!IsKeyStateUnchanged(27) || Viewer->model() != source) break;
    }
  } catch (...) {
    // The exception is kept back so that the finished lines are written and the menus enabled
    // first. It is thrown again at the end for mnuMenBias_Click to report.
    failure = std::current_exception();
  }
  // The lines done keep their addresses, also after a failure; a view that
  // has meanwhile been given another document keeps that.
  if (Viewer->model() == source) {
    const std::uint64_t caret = Viewer->caret();
    Viewer->setText(pass.result());
    Viewer->setSelection(caret, 0);
  }
  setBiasRunning(false);
  if (failure) std::rethrow_exception(failure);
}

void frmViewer::BiasSelection() {
  if (!octalViewShown()) return;
  Viewer->setFocus();
  const std::string selected = clipboardContents();
  SavedEscState = ui::keyState(Qt::Key_Escape);
  // The pass works on its own copy of the text, so the view stays unchanged until the write-back
  // at the end.
  ScratchPass pass(selected, BiasValue);
  if (!pass.valid()) {
    ui::showMessageBox("Selected start range is invalid.", ui::kIconInformation, "Selection error");
    return;
  }
  QPointer<frmViewer> self(this);
  const std::shared_ptr<TextModel> source = Viewer->model();
  setBiasRunning(true);
  setPanel(1, "Processing Adddr-" + pass.startAddress() + " " + timeOfDay());
  std::exception_ptr failure;
  try {
    while (pass.step()) {
      setPanel(1, "Processing Adddr-" + pass.current() + " " + timeOfDay());
      ui::pumpEvents();
      if (!self) return;
      if (!IsKeyStateUnchanged(27) || Viewer->model() != source) break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // This comes before the write-back, so that the view is no longer read-only when
  // replaceSelection runs.
  setBiasRunning(false);
  const std::string renumbered = pass.result();
  RTFPastePrinter->setText(renumbered);
  if (Viewer->model() == source) {
    // Written back over the selected text where it still stands.
    GetViewTextLength();
    // A selection of 90 characters at 500 limits the search to 500 up to 590; with no selection
    // the whole text is searched from its start.
    const std::uint64_t start = Viewer->selLength() ? Viewer->selStart() : 0;
    const std::uint64_t limit = Viewer->selLength() ? Viewer->selStart() + Viewer->selLength() : UINT64_MAX;
    // The original text is looked up again because the selection may have moved while events were
    // pumped. If it isn't found, nothing is written to the view.
    const std::int64_t at = findText(*source, selected, start, kFindMatchCase, limit);
    if (at >= 0) {
      Viewer->setSelection(static_cast<std::uint64_t>(at), selected.size());
      Viewer->replaceSelection(renumbered);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// Editing

void frmViewer::mnucut_Click() {
  putOnClipboard(Viewer->selectedText());
  // Replacing the selection with empty text deletes it, so the copy has to be made first.
  Viewer->replaceSelection({});
}

void frmViewer::mnuCopy_Click() {
  // Without this check, an empty selection would wipe the clipboard through putOnClipboard.
  if (Viewer->selLength() == 0) {
    ui::showMessageBox("No text currently selected\r\n", kToolErrorStyle, "Nissel Error");
    return;
  }
  putOnClipboard(Viewer->selectedText());
  setPanel(1, "Copy to clipboard completed");
}

void frmViewer::mnuPaste_Click() {
  Viewer->setFocus();
  // Only plain text on its own gives 1. Text offered together with a rich form gives 1 + 8 = 9 and
  // is refused.
  if (clipboardFormats() != 1) {
    setPanel(1, "format on clipboard not currently support.");
    return;
  }
  Viewer->replaceSelection(clipboardContents());
}

void frmViewer::mnuSelectall_Click() { Viewer->setSelection(0, GetViewTextLength()); }

void frmViewer::mnuSaveAs_Click() {
  ui::FileDialogResult chosen;
  try {
    Viewer->setFocus();
    ui::FileDialogRequest request;
    request.title = "Save As";
    request.filter = "All Ferrule (*.*)|*.*";
    request.filterIndex = 0;
    // The dialog starts from the folder and name stored under "FileOpenClick"; this method doesn't
    // write the chosen ones back.
    request.initDir = settings::readUserSetting(kSettingsApp, "FileOpenClick", "Folder", kDefaultOpenFolder);
    request.fileName = settings::readUserSetting(kSettingsApp, "FileOpenClick", "FileName", kDefaultOpenFileName);
    // Makes a cancelled dialog throw, which the catch below turns into a quiet return.
    request.cancelError = true;
    chosen = ui::showSave(request);
  } catch (const std::exception&) {
    // A cancelled dialog saves nothing and says nothing.
    return;
  }
  const std::string& name = chosen.fileName;
  // The length test comes first because size() - 4 would wrap round for a shorter name. On a tail
  // of four characters a match at 0 means equality without case, so "A.TXT" passes and "a.txt.bak"
  // doesn't.
  if (name.size() < 4 || findNoCase(std::string_view(name).substr(name.size() - 4), ".txt") != 0) {
    ui::showMessageBox("Can only save as .txt extension files", ui::kIconInformation | ui::kSetForeground,
                       "Save As.. Warning");
    return;
  }
  // A save the operator asked for that fails says so, with the file and why;
  // the status bar keeps what it said before.
  std::string cause;
  const auto path = paths::toLinux(name);
  if (!path) {
    cause = path.error().message;
  } else {
    try {
      // saveModel writes up to model.length(), so the whole text must be indexed first or the file
      // could end early.
      GetViewTextLength();
      cause = saveModel(*Viewer->model(), path->string());
    } catch (const std::exception& e) {
      cause = e.what();
    }
  }
  if (cause.empty()) {
    setPanel(2, "Save Complete");
    return;
  }
  // The converted path is shown where there is one, otherwise the name as the dialog gave it.
  ui::showMessageBox(fmt::format("The file {} could not be saved: {}", path ? path->string() : name, cause),
                     kToolErrorStyle, "Nissel Error");
}

void frmViewer::mnuExit_Click() { close(); }

void frmViewer::mnuFont_Click() {
  try {
    const std::string name = settings::readUserSetting(kSettingsApp, "FontOpenClick", "Fonts", "Courier New");
    const std::string size = settings::readUserSetting(kSettingsApp, "FontOpenClick", "Fontsize", "10");
    const std::string style = settings::readUserSetting(kSettingsApp, "FontOpenClick", "FontStyle", "True");
    ui::FontDialogRequest request;
    request.fontName = name;
    // A stored size that is no number throws here, before the dialog opens, and the method then
    // ends without a message.
    request.fontSize = static_cast<float>(values::toDouble(values::Variant(size)));
    request.bold = values::toBool(values::Variant(style));
    request.flags = ui::cdl::CFBoth | ui::cdl::CFForceFontExist;
    request.cancelError = true;
    const ui::FontDialogResult chosen = ui::showFont(request);
    settings::writeUserSetting(kSettingsApp, "FontOpenClick", "Fonts", chosen.fontName);
    settings::writeUserSetting(kSettingsApp, "FontOpenClick", "Fontsize", fmt::format("{}", chosen.fontSize));
    settings::writeUserSetting(kSettingsApp, "FontOpenClick", "FontStyle", chosen.bold ? "True" : "False");
    Viewer->setSelection(0, GetViewTextLength());
    QFont font(QString::fromStdString(chosen.fontName));
    // If the chosen family isn't installed, the hint makes Qt look for a typewriter-like face.
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(chosen.bold);
    // Qt accepts only point sizes above zero, so any other value leaves the font's default size.
    if (chosen.fontSize > 0) font.setPointSizeF(chosen.fontSize);
    Viewer->setFont(font);
    RTFPastePrinter->setFont(font);
    CheckDocumentType(cmbAddress->currentText().toStdString());
  } catch (const std::exception&) {
    // Cancelled, or a stored size or style that is no number or truth value.
  }
}

void frmViewer::mnuWordPad_Click() {
  const std::string text = cmbAddress->currentText().toStdString();
  if (text.empty()) return;
  // Only an existing regular file goes to the editor, and it is never run.
  const auto path = viewer::linuxPath(text);
  // With an error code, is_regular_file answers false for a path it can't examine instead of
  // throwing.
  std::error_code ec;
  if (!path || !fs::is_regular_file(*path, ec)) return;
  launch::openInEditor(*path);
}

void frmViewer::mnuUsingNissel_Click() {
  const std::string doc = installFile("Bin\\User_AppD_FileViewer.pdf");
  const int r = launch::openDocument(doc);
  if (!launch::shellOpenFailed(r)) return;
  const std::string_view known = launch::shellErrorText(r);
  // A code with no known text is shown as its number.
  setPanel(1, "ShellExecute error = " + (known.empty() ? std::to_string(r) : std::string(known)));
  ui::showMessageBox("On-line help is not available.\r\n"
             "A PDF viewer may not be installed OR\r\n"
             "the Vor file: " + doc + " is missing\r\n"
             "Please refer to printed user guide.\r\n"
             "\r\n"
             "A PDF viewer can be installed from the system's packages.\r\n"
             "Install a PDF viewer to access on-line help files.",
             ui::kIconInformation | ui::kSetForeground, "Help system return status:" + std::to_string(r));
}

void frmViewer::Viewer_SelChange() {
  // This only switches the entries on. Copy can therefore be enabled with nothing selected, which
  // is why mnuCopy_Click checks the selection itself.
  if (Viewer->selLength() < 1) return;
  for (const char* name : {"mnucut", "mnuCopy", "mnuSelectall"}) action(name)->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Printing

void frmViewer::mnuPrint_Click() {
  if (biasRunning_) return;
  QPointer<frmViewer> self(this);
  // Set before the selection dialog is built, since that dialog is handed this window.
  SelectionPresent = Viewer->selLength() > 0;
  showBusy(true);
  setPanel(1, "Checking document size");
  setPanel(2, "Processing-" + timeOfDay());
  // The document's file, or the view's text where the box names none (a
  // message list).
  std::uint64_t size = 0;
  const auto path = viewer::linuxPath(cmbAddress->currentText().toStdString());
  struct stat st {};
  if (path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode))
    size = static_cast<std::uint64_t>(st.st_size);
  else
    size = GetViewTextLength();
  setPanel(2, "Done-" + timeOfDay());
  if (size < 1) {
    ui::showMessageBox(" No text to print \r\n", kToolErrorStyle, "Nissel Error");
    showBusy(false);
    return;
  }
  setPanel(2, "Done-" + timeOfDay());
  if (size <= kLinePrintLimit) {
    showBusy(false);
    {
      frmPrintSelection dialog(*this);
      dialog.exec();
    }
    // The dialog runs an event loop of its own, so the window may be gone when it returns; the
    // same holds after the events pumped next.
    if (!self) return;
    ui::pumpEvents();
    if (!self) return;
    if (PrintConfirmed) {
      SetupPrinter();
      // SetupPrinter leaves the name empty only when the system has no printer to fall back on.
      if (currentPrinter_.empty()) {
        ui::showMessageBox(fmt::format("No printer is installed.-{}", kPrinterError), ui::kIconInformation, "Print Error");
      } else if (PrintAll != 0) {
        PrintViewerText();
      } else {
        printFromView(currentPrinter_, true);
      }
    }
  } else {
    setPanel(1, fmt::format("Document size - {}", size));
    showBusy(false);
    ui::PrinterDialogRequest request;
    request.printers = print::printerNames();
    request.printer = SelectedPrinterName;
    const ui::PrinterDialogResult chosen = ui::showPrinter(request);
    if (!self || chosen.cancelled) return;
    // `true` means the selection if there is one; with none, printFromView prints the whole text.
    printFromView(chosen.printer, true);
  }
  if (self) showBusy(false);
}

void frmViewer::SetupPrinter() {
  const std::vector<std::string> printers = print::printerNames();
  const bool known = std::find(printers.begin(), printers.end(), SelectedPrinterName) != printers.end();
  if (known) {
    currentPrinter_ = SelectedPrinterName;
    Layout = printLayoutFor(IsPortrait);
  } else {
    // A remembered printer that is gone, or none chosen: the first there is,
    // in portrait.
    currentPrinter_ = printers.empty() ? std::string() : printers.front();
    // IsPortrait and Layout have to change together: PrintViewerText sets up the page from the
    // first and places the lines by the second.
    IsPortrait = true;
    Layout = printLayoutFor(true);
  }
}

void frmViewer::PrintViewerText() {
  QPointer<frmViewer> self(this);
  const std::uint64_t length = GetViewTextLength();
  statusBar()->hide();
  ProgressBar1->show();
  // The maximum is the text's length, capped at 32,000, while the value goes up by one at each
  // progress call. The bar shows activity, not the share done.
  ProgressBar1->setRange(0, static_cast<int>(std::min<std::uint64_t>(length, 32000)));
  ProgressBar1->setValue(0);
  showBusy(true);
  // This touches the window's widgets, so it may run only while the window exists; the check of
  // `self` after printLines has to stay ahead of it.
  auto restore = [this] {
    showBusy(false);
    statusBar()->show();
    ProgressBar1->hide();
  };
  print::PositionedJob job;
  print::PageSetup setup;
  setup.fontFamily = "DejaVu Sans Mono";
  setup.fontPoints = 7;
  setup.portrait = IsPortrait;
  // Any paper size other than "A4" prints as Letter.
  setup.paper = SelectedPaperSize == "A4" ? "A4" : "Letter";
  if (!job.begin(currentPrinter_, setup, "File Viewer")) {
    restore();
    ui::showMessageBox(job.error(), ui::kIconInformation, "Print Build error");
    return;
  }
  int counter = 1;
  LinePrintSink sink;
  sink.text = [&](std::int32_t x, std::int32_t y, const std::string& line) {
    job.text(x, y, fromAnsi(line).toStdString());
  };
  sink.newPage = [&] { job.newPage(); };
  sink.progress = [&](std::uint64_t start, std::uint64_t lineLength) {
    Viewer->setSelection(start, lineLength);
    ProgressBar1->setValue(counter);
    // Past the maximum the count starts again at 1.
    if (++counter > ProgressBar1->maximum()) counter = 1;
    ui::pumpEvents();
    // False tells printLines to stop because the window was destroyed while events were pumped.
    return !self.isNull();
  };
  const bool whole = printLines(*Viewer->model(), Layout, sink);
  if (!self) return;
  // Here the window still exists but the printing stopped short, so the job is aborted instead of
  // ended.
  if (!whole) {
    job.abort();
    restore();
    return;
  }
  const print::PrintResult done = job.end();
  restore();
  if (!done.ok) ui::showMessageBox(done.error, ui::kIconInformation, "Print Build error");
}

void frmViewer::printFromView(const std::string& printer, bool selectionOnly) {
  GetViewTextLength();
  const std::shared_ptr<TextModel> model = Viewer->model();
  std::uint64_t start = 0, end = model->length();
  if (selectionOnly && Viewer->selLength() > 0) {
    // A selection of 50 characters at 200 prints positions 200 up to 250.
    start = Viewer->selStart();
    end = start + Viewer->selLength();
  }
  print::PositionedJob job;
  print::PageSetup setup;
  setup.fontFamily = Viewer->font().family().toStdString();
  // Qt gives a point size of -1 for a font set in pixels; 10 is used then.
  setup.fontPoints = Viewer->font().pointSizeF() > 0 ? Viewer->font().pointSizeF() : 10;
  // With no paper size chosen the page is portrait, whatever IsPortrait says.
  setup.portrait = IsPortrait || SelectedPaperSize.empty();
  setup.paper = SelectedPaperSize == "A4" ? "A4" : "Letter";
  if (!job.begin(printer, setup, "File Viewer")) {
    ui::showMessageBox(fmt::format("{}-{}", job.error(), kPrinterError), ui::kIconInformation, "Print Error");
    return;
  }
  // The text as the view shows it: its font, one line per line, as many
  // lines as fit on each page.
  const double step = std::max(1.0, job.lineHeightTwips());
  // Only whole lines count: a page of 15,000 twips with a step of 230 holds 65. At least 1 is
  // needed, or the first line would already ask for a new page.
  const int perPage = std::max(1, static_cast<int>(job.pageHeightTwips() / step));
  int row = 0;
  showBusy(true);
  forEachLine(*model, start, end, [&](const std::string& line) {
    // The page is changed before a line is drawn and not after one, so 65 lines on a page of 65
    // leave no blank page behind.
    if (row == perPage) {
      job.newPage();
      row = 0;
    }
    job.text(0, row * step, fromAnsi(line).toStdString());
    ++row;
    return true;
  });
  const print::PrintResult done = job.end();
  showBusy(false);
  if (!done.ok) ui::showMessageBox(fmt::format("{}-{}", done.error, kPrinterError), ui::kIconInformation, "Print Error");
}

}  // namespace vor::nissel

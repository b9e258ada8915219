/*
 * Asks the operator for a file, a printer, a color or a font and hands the answer back as a plain
 * result. Each public show function takes the installed hook's answer if there is a hook, else
 * runs a modal toolkit dialog where one can be shown, else keeps the default result, which counts
 * as cancelled. It then puts the result in order for a cancel and passes it through one last step
 * that may turn the cancel into an exception. File dialogs also parse the filter text first and
 * share the directory of the last accepted file, kept under a mutex.
 */
#include "platform/ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QFormLayout>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QThread>

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "platform/ui/hook.h"
#include "platform/values/errors.h"

namespace vor::ui {
namespace {

// Guards g_lastDir. It is not recursive, so it must not be held while a dialog runs.
std::mutex g_dialogMutex;
QString g_lastDir;  // where the previous file dialog was left

// Strips spaces and tabs alone; a line break stays. The result points into the caller's text and
// must not outlive it.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Keeps empty parts, so n separators give n + 1 parts: "a||b" gives "a", "" and "b", and an empty
// text gives one empty part. The parts are views into `s`.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

// Characters a pattern may hold: what a file name glob needs, and nothing
// that the file dialog's own filter syntax gives a meaning (blank, brackets
// of the description, '/').
bool usablePattern(std::string_view p) {
  for (unsigned char c : p) {
    // Letters and digits are the ASCII ones, so a pattern with any byte of a multi-byte UTF-8
    // character is refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_.,*?#-[]@{}!<>$%&=^~:").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Throws for a cancel if the request asked for an error; the result is then lost to the caller,
// who otherwise reads the cancel from its flag.
template <class R>
R finish(R result, bool cancelError) {
  if (result.cancelled && cancelError) throw values::RuntimeError(values::err::DialogCancelled);
  return result;
}

// Widgets may be used only on the application object's thread. On another thread, or with no
// application, the show functions report a cancel instead of opening a window.
bool canShowDialogs() {
  auto* app = QCoreApplication::instance();
  return !headless() && app && QThread::currentThread() == app->thread();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Patterns are joined by blanks, as the toolkit's filter syntax wants: "Text" with "*.txt" and
// "*.log" becomes "Text (*.txt *.log)".
QString filterLabel(const FilterEntry& e) {
  QStringList patterns;
  for (const auto& p : e.patterns) patterns << qs(p);
  // The dialog hides the bracketed patterns (HideNameFilterDetails), so the
  // list shows the description exactly as the program wrote it.
  return qs(e.description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The choice's own delete (the Delete key in its lists, Delete in its
// context menu) asks for each selected entry and deletes only on an explicit
// Yes: a question ended any other way (Esc, a close from outside) keeps the
// file.
void deleteOnlyOnYes(QFileDialog& dlg) {
  auto* list = dlg.findChild<QListView*>(QStringLiteral("listView"));
  auto* model = dlg.findChild<QFileSystemModel*>();
  // Both children are looked up inside the toolkit's own dialog. If either is not found, the
  // dialog keeps its built-in delete.
  if (!list || !model) return;
  // The question below runs its own event loop, in which the dialog may go away. The list and the
  // model go with it, so `owner` is tested before they are touched.
  QPointer<QFileDialog> owner(&dlg);
  const auto remove = [owner, list, model] {
    if (!owner || model->isReadOnly() || !list->selectionModel()) return;
    // Removing an entry shifts the rows after it; persistent indexes follow their entries, where
    // plain ones would go stale.
    QList<QPersistentModelIndex> rows;
    for (const QModelIndex& i : list->selectionModel()->selectedRows()) rows.append(i);
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
      const QPersistentModelIndex index = *it;
      // An entry may have vanished while an earlier question was open.
      if (!index.isValid() || index == list->rootIndex()) continue;
      QMessageBox question(QMessageBox::Warning, QFileDialog::tr("Delete"),
                           QFileDialog::tr("Are you sure you want to delete '%1'?").arg(model->fileName(index)),
                           QMessageBox::Yes | QMessageBox::No, owner);
      // Enter pressed without looking keeps the file.
      question.setDefaultButton(QMessageBox::No);
      question.exec();
      // Anything but Yes ends the whole run: with three entries selected, a No to the first
      // question leaves all three.
      if (!owner || !index.isValid() || question.clickedButton() != question.button(QMessageBox::Yes)) return;
      // rmdir removes an empty directory only, so a folder with contents stays even after a Yes.
      if (model->isDir(index)) QDir().rmdir(model->filePath(index));
      else model->remove(index);
    }
  };
  for (QShortcut* shortcut : dlg.findChildren<QShortcut*>()) {
    if (shortcut->key() != QKeySequence(QKeySequence::Delete)) continue;
    // The dialog's own handler has to go first, or one key press would run both deletes.
    QObject::disconnect(shortcut, nullptr, &dlg, nullptr);
    QObject::connect(shortcut, &QShortcut::activated, &dlg, remove);
  }
  if (auto* action = dlg.findChild<QAction*>(QStringLiteral("qt_delete_action"))) {
    QObject::disconnect(action, nullptr, &dlg, nullptr);
    QObject::connect(action, &QAction::triggered, &dlg, remove);
  }
}

FileDialogResult runFileDialog(const FileDialogRequest& r, const ParsedFilter& filter) {
  QFileDialog dlg(QApplication::activeWindow());
  dlg.setObjectName(QLatin1String(kFileDialogName));
  // The delete handling below needs the toolkit's own child widgets, which a native dialog does
  // not have.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  // Lets "*.txt" match "README.TXT" as well.
  dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
  const bool save = r.kind == FileDialogKind::Save;
  dlg.setWindowTitle(r.title.empty() ? (save ? QStringLiteral("Save As") : QStringLiteral("Open")) : qs(r.title));
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a new name, so the must-exist flag counts for opening alone.
  dlg.setFileMode(!save && (r.flags & cdl::OFNFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !(r.flags & cdl::OFNOverwritePrompt));
  if (!r.defaultExt.empty()) {
    QString ext = qs(r.defaultExt);
    while (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
  }
  QStringList labels;
  for (const auto& e : filter.entries) labels << filterLabel(e);
  if (!labels.isEmpty()) {
    dlg.setNameFilters(labels);
    // The request counts filters from 1. With three labels, 0 or 4 falls back to the first.
    const int index = r.filterIndex >= 1 && r.filterIndex <= labels.size() ? r.filterIndex : 1;
    dlg.selectNameFilter(labels[index - 1]);
  }
  QString dir = qs(r.initDir);
  QString name = qs(r.fileName);
  // A path in the file name wins over the initial directory: "/data/in/a.txt" opens "/data/in"
  // with "a.txt" selected.
  if (name.contains(QLatin1Char('/'))) {
    const QFileInfo fi(name);
    dir = fi.path();
    name = fi.fileName();
  }
  {
    // The inner scope frees the lock before exec(), whose event loop may open another file dialog
    // on this thread; that one would deadlock here.
    std::lock_guard lk(g_dialogMutex);
    if (dir.isEmpty()) dir = g_lastDir;
  }
  if (!dir.isEmpty()) dlg.setDirectory(dir);
  if (!name.isEmpty()) dlg.selectFile(name);

  deleteOnlyOnYes(dlg);
  FileDialogResult result;
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return result;
  const QString path = dlg.selectedFiles().front();
  result.cancelled = false;
  result.fileName = path.toStdString();
  result.fileTitle = QFileInfo(path).fileName().toStdString();
  // The dialog names the entry in effect by its label or, with the details
  // hidden, by the description alone.
  const QString chosen = dlg.selectedNameFilter();
  // The index leaves 0 at the first match, which ends the loop, so of two entries with the same
  // description the earlier one is reported.
  for (qsizetype i = 0; i < labels.size() && result.filterIndex == 0; ++i) {
    if (chosen == labels[i] || chosen == qs(filter.entries[static_cast<size_t>(i)].description)) {
      result.filterIndex = static_cast<int>(i) + 1;
    }
  }
  std::lock_guard lk(g_dialogMutex);
  // A cancelled dialog returned earlier, so browsing without accepting does not change the
  // remembered directory.
  g_lastDir = QFileInfo(path).path();
  return result;
}

FileDialogResult showFile(FileDialogRequest request) {
  // Parsed even when a hook answers, because the returned filter index is checked against the
  // number of entries.
  const ParsedFilter filter = parseFilter(request.filter);
  // A program's own fault, not the operator's: said where its developer looks.
  if (!filter.error.empty()) std::fprintf(stderr, "%s in \"%s\"\n", filter.error.c_str(), request.filter.c_str());
  FileDialogResult result;
  if (UiHook* hook = installedHook()) result = hook->fileDialog(request);
  else if (canShowDialogs()) result = runFileDialog(request, filter);
  if (result.cancelled) {
    // Drops whatever a hook filled in beside the cancel, and gives the caller its own filter index
    // back.
    result = FileDialogResult{};
    result.filterIndex = request.filterIndex;
  } else {
    if (result.fileTitle.empty()) result.fileTitle = QFileInfo(qs(result.fileName)).fileName().toStdString();
    const int count = static_cast<int>(filter.entries.size());
    // With two entries, 0 or 3 becomes 1; with no entries the index is 0.
    if (result.filterIndex < 1 || result.filterIndex > count) result.filterIndex = count > 0 ? 1 : 0;
  }
  return finish(std::move(result), request.cancelError);
}

PrinterDialogResult runPrinterDialog(const PrinterDialogRequest& r) {
  QDialog dlg(QApplication::activeWindow());
  dlg.setWindowTitle(r.title.empty() ? QStringLiteral("Print Setup") : qs(r.title));
  auto* form = new QFormLayout(&dlg);
  auto* list = new QComboBox(&dlg);
  list->setObjectName(QStringLiteral("cboPrinters"));
  for (const auto& p : r.printers) list->addItem(qs(p));
  const int current = list->findText(qs(r.printer), Qt::MatchExactly);
  // A printer that is not in the list falls back to the first. An empty list has no current entry,
  // which is why OK is disabled and the index is tested again after exec().
  list->setCurrentIndex(current >= 0 ? current : 0);
  form->addRow(QStringLiteral("&Name:"), list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!r.printers.empty());
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  form->addRow(buttons);
  PrinterDialogResult result;
  if (dlg.exec() == QDialog::Accepted && list->currentIndex() >= 0) {
    result.cancelled = false;
    result.printer = list->currentText().toStdString();
  }
  return result;
}

ColorDialogResult runColorDialog(const ColorDialogRequest& r) {
  QColorDialog dlg(QApplication::activeWindow());
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  // The request's color counts only with the flag set; otherwise the choice starts at black.
  dlg.setCurrentColor((r.flags & cdl::CCRGBInit) ? fromBgr(r.color) : QColor(Qt::black));
  ColorDialogResult result;
  if (dlg.exec() == QDialog::Accepted) {
    result.cancelled = false;
    result.color = toBgr(dlg.selectedColor());
  }
  return result;
}

FontDialogResult runFontDialog(const FontDialogRequest& r) {
  QFont initial;
  if (!r.fontName.empty()) initial.setFamily(qs(r.fontName));
  // A size of 0 or less keeps the default font's size.
  if (r.fontSize > 0) initial.setPointSizeF(r.fontSize);
  initial.setBold(r.bold);
  initial.setItalic(r.italic);
  initial.setUnderline(r.underline);
  initial.setStrikeOut(r.strikethru);
  QFontDialog dlg(initial, QApplication::activeWindow());
  dlg.setOption(QFontDialog::DontUseNativeDialog, true);
  if (r.flags & cdl::CFFixedPitchOnly) dlg.setOption(QFontDialog::MonospacedFonts, true);
  if (r.flags & cdl::CFScalableOnly) dlg.setOption(QFontDialog::ScalableFonts, true);
  FontDialogResult result;
  if (dlg.exec() == QDialog::Accepted) {
    const QFont f = dlg.selectedFont();
    result.cancelled = false;
    result.fontName = f.family().toStdString();
    result.fontSize = static_cast<float>(f.pointSizeF());
    result.bold = f.bold();
    result.italic = f.italic();
    result.underline = f.underline();
    result.strikethru = f.strikeOut();
    // The font dialog offers no color, so the request's is passed through.
    result.color = r.color;
  }
  return result;
}

}  // namespace

// Reads pairs of description and patterns: "Text|*.txt; *.log|All|*.*" gives "Text" with "*.txt"
// and "*.log", and "All" with "*". Faults do not stop the parse; they are gathered into `error`
// while the usable entries are still returned.
ParsedFilter parseFilter(std::string_view filter) {
  ParsedFilter out;
  if (trimBlanks(filter).empty()) return out;
  std::vector<std::string_view> parts = splitOn(filter, '|');
  // "Text (*.txt)|*.txt|" ends in a separator: nothing follows it.
  if (parts.size() % 2 == 1 && trimBlanks(parts.back()).empty()) parts.pop_back();
  std::vector<std::string> faults;
  for (size_t i = 0; i < parts.size(); i += 2) {
    // Counts entries as written, from 1, so a dropped entry does not renumber the later ones in
    // the messages.
    const int number = static_cast<int>(i / 2) + 1;
    const std::string_view description = trimBlanks(parts[i]);
    if (i + 1 >= parts.size()) {
      faults.push_back(fmt::format("entry {} (\"{}\") has no pattern", number, description));
      break;
    }
    FilterEntry entry;
    for (std::string_view p : splitOn(parts[i + 1], ';')) {
      p = trimBlanks(p);
      if (p.empty()) continue;
      if (!usablePattern(p)) {
        faults.push_back(fmt::format("entry {}: pattern \"{}\" cannot match a file name", number, p));
        // Costs the entry this pattern alone; if no other is left, the entry is dropped below with
        // a second fault.
        continue;
      }
      // On Windows "*.*" matches every name, those without a point too.
      entry.patterns.emplace_back(p == "*.*" ? std::string_view("*") : p);
    }
    if (entry.patterns.empty()) {
      faults.push_back(fmt::format("entry {} (\"{}\") has no usable pattern", number, description));
      continue;
    }
    if (description.empty()) {
      // An entry without a description shows its patterns instead, such as "*.c;*.h".
      for (size_t k = 0; k < entry.patterns.size(); ++k) entry.description += (k ? ";" : "") + entry.patterns[k];
    } else {
      entry.description = std::string(description);
    }
    out.entries.push_back(std::move(entry));
  }
  for (size_t k = 0; k < faults.size(); ++k) out.error += (k ? "; " : "") + faults[k];
  if (!out.error.empty()) out.error = "filter: " + out.error;
  return out;
}

FileDialogResult showOpen(FileDialogRequest request) {
  request.kind = FileDialogKind::Open;
  return showFile(std::move(request));
}

FileDialogResult showSave(FileDialogRequest request) {
  request.kind = FileDialogKind::Save;
  return showFile(std::move(request));
}

PrinterDialogResult showPrinter(const PrinterDialogRequest& request) {
  PrinterDialogResult result;
  if (UiHook* hook = installedHook()) result = hook->printerDialog(request);
  else if (canShowDialogs()) result = runPrinterDialog(request);
  // A hook may have named a printer along with the cancel.
  if (result.cancelled) result.printer.clear();
  return finish(std::move(result), request.cancelError);
}

ColorDialogResult showColor(const ColorDialogRequest& request) {
  ColorDialogResult result;
  if (UiHook* hook = installedHook()) result = hook->colorDialog(request);
  else if (canShowDialogs()) result = runColorDialog(request);
  if (result.cancelled) result.color = request.color;
  return finish(result, request.cancelError);
}

FontDialogResult showFont(const FontDialogRequest& request) {
  FontDialogResult result;
  if (UiHook* hook = installedHook()) result = hook->fontDialog(request);
  else if (canShowDialogs()) result = runFontDialog(request);
  if (result.cancelled) {
    // Hands the request's font back, so a caller that copies the fields after a cancel changes
    // nothing. The values are matched by position and must follow the order of the struct's
    // members.
    result = FontDialogResult{true,           request.fontName,  request.fontSize,   request.bold,
                              request.italic, request.underline, request.strikethru, request.color};
  }
  return finish(std::move(result), request.cancelError);
}

// Red sits in the low byte: red 255, green 128, blue 0 gives 0x0080FF, or 33023. The top byte
// stays 0, so the value is not negative; alpha is dropped.
std::int32_t toBgr(const QColor& color) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(color.blue()) << 16) |
                                   (static_cast<std::uint32_t>(color.green()) << 8) |
                                   static_cast<std::uint32_t>(color.red()));
}

// Undoes toBgr: 0x0080FF gives red 255, green 128, blue 0. The top byte is ignored and the color
// is opaque.
QColor fromBgr(std::int32_t bgr) {
  const auto v = static_cast<std::uint32_t>(bgr);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace vor::ui

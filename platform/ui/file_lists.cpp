/*
 * Fills three Qt list widgets from the drive map and the file system. Folder texts pass through
 * folderOf, which converts, checks and canonicalizes them before the folder and file lists change
 * path_, so a throw there leaves those two as they were. Both rebuild their rows from path_, which
 * stays empty until the first SetPath, and call their handlers after the refill. The drive list
 * instead knows a drive by the first word of its row, keeps the folder as the row's data, and
 * reports through Qt's index signal, muted while it refills.
 */
#include "platform/ui/file_lists.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/values/errors.h"

namespace vor::ui {
namespace {

namespace fs = std::filesystem;

QString q(const std::string& s) { return QString::fromStdString(s); }

values::RuntimeError deviceUnavailable() { return values::RuntimeError(kDeviceUnavailable); }
values::RuntimeError pathNotFound() { return values::RuntimeError(values::err::PathNotFound); }

// Looks at the first two characters alone, so "C:\x" and "c: [/srv]" both pass. The cast matters
// because isalpha is undefined for negative char values.
bool hasDrive(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// A folder text as a canonical absolute folder; throws as the lists do.
std::string folderOf(std::string_view text) {
  const auto converted = paths::toLinux(text);
  if (!converted) {
    // The two drive map failures become error 68; any other conversion failure becomes 76.
    const auto code = converted.error().code;
    if (code == paths::PathErrc::UnmappedDrive || code == paths::PathErrc::BadDriveMapping) throw deviceUnavailable();
    throw pathNotFound();
  }
  // The error_code overloads keep filesystem_error from escaping, so callers meet RuntimeError for
  // a folder that cannot be reached.
  std::error_code ec;
  const fs::path absolute = fs::absolute(*converted, ec);
  if (ec || !fs::is_directory(absolute, ec)) throw pathNotFound();
  // Resolves links and dots, so two spellings of one folder compare equal in SetPath.
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) throw pathNotFound();
  std::string s = canonical.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// ---- drive list ------------------------------------------------------------------------

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
  // Filling before the connect keeps the first index changes from reaching the handler.
  Refresh();
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (!refilling_ && onChange) onChange();
  });
}

void DriveListBox::Refresh() {
  // The choice is remembered by name, not by index, because letters may come or go between
  // refills.
  const std::string before = count() > 0 ? Drive() : std::string("/");
  refilling_ = true;
  clear();
  addItem(QStringLiteral("/"), QStringLiteral("/"));
  const auto map = paths::defaultDriveMap();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto folder = map(letter);
    if (!folder) continue;
    const std::string name(1, static_cast<char>(std::tolower(letter)));
    // The row reads like "c: [/srv/c]". The space after the colon is what lets the first word
    // serve as the drive's name.
    addItem(q(name + ": [" + *folder + "]"), q(*folder));
  }
  // Row 0 is "/", so a drive that has left the map falls back to it.
  int keep = 0;
  for (int i = 0; i < count(); ++i)
    if (itemText(i).section(QLatin1Char(' '), 0, 0).toStdString() == before) keep = i;
  setCurrentIndex(keep);
  refilling_ = false;
}

std::string DriveListBox::Drive() const {
  return currentText().section(QLatin1Char(' '), 0, 0).toStdString();
}

std::string DriveListBox::RootFolder() const { return currentData().toString().toStdString(); }

void DriveListBox::SetDrive(std::string_view text) {
  std::string wanted;
  if (!text.empty() && text[0] == '/') {
    // Any text that starts with a slash picks the "/" row, "/srv/data" included.
    wanted = "/";
  } else if (hasDrive(text)) {
    wanted = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])))) + ":";
  } else {
    throw deviceUnavailable();
  }
  // The map may have changed since the list was filled.
  Refresh();
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).section(QLatin1Char(' '), 0, 0).toStdString() != wanted) continue;
    std::error_code ec;
    // Mapped letters are listed without a look at the disk, so whether the folder exists is tested
    // here, before the choice moves.
    if (!fs::is_directory(itemData(i).toString().toStdString(), ec)) throw deviceUnavailable();
    // refilling_ is false again by now, so a changed index reaches onChange; setting the same
    // index emits nothing.
    setCurrentIndex(i);
    return;
  }
  throw deviceUnavailable();
}

// ---- folder list ---------------------------------------------------------------------

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent) {
  // A double click opens the folder, as the operator expects of the list.
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    try {
      // The path is copied out of the item first, because fill() clears the list and deletes that
      // item.
      SetPath(item->data(Qt::UserRole).toString().toStdString());
    } catch (const std::exception&) {
      // A folder that went away meanwhile: the list stays.
    }
  });
}

void DirListBox::SetPath(std::string_view text) {
  const std::string folder = folderOf(text);
  // The same folder is not read again here; Refresh does that, without calling the handler.
  if (folder == path_) return;
  path_ = folder;
  fill();
  if (onChange) onChange();
}

void DirListBox::Refresh() { fill(); }

void DirListBox::fill() {
  clear();
  if (path_.empty()) return;
  // The folders above, each indented one step further, then the folder's own.
  std::vector<fs::path> chain;
  // Climbs until a path is its own parent, which is the root. "/srv/data" gives the chain "/",
  // "/srv", "/srv/data".
  for (fs::path p(path_);; p = p.parent_path()) {
    chain.insert(chain.begin(), p);
    if (p == p.parent_path()) break;
  }
  int depth = 0;
  for (const auto& p : chain) {
    // The root has an empty filename, so its whole path is shown.
    const std::string name = p == p.root_path() ? p.string() : p.filename().string();
    auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + q(name), this);
    item->setData(Qt::UserRole, q(p.string()));
    ++depth;
  }
  // Must come before the subfolders are added, while the last row is still the folder itself.
  setCurrentRow(count() - 1);
  std::vector<std::string> subfolders;
  std::error_code ec;
  // A folder that cannot be read, or a failing step, ends the loop and keeps the names found so
  // far.
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // A separate error code, so an entry whose kind cannot be read is skipped without ending the
    // loop.
    std::error_code kind;
    if (it->is_directory(kind)) subfolders.push_back(name);
  }
  // Directory order is unspecified; this sorts by byte value, so "B" comes before "a".
  std::sort(subfolders.begin(), subfolders.end());
  for (const auto& name : subfolders) {
    // depth now equals the length of the chain, one step past the folder's own row: 3 for
    // "/srv/data", so six spaces.
    auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + q(name), this);
    item->setData(Qt::UserRole, q((fs::path(path_) / name).string()));
  }
}

// ---- file list ---------------------------------------------------------------------------

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void FileListBox::SetPath(std::string_view text) {
  const std::string folder = folderOf(text);
  // Unlike the folder list, the same folder is read again here, but the handler runs just for a
  // real change.
  const bool changed = folder != path_;
  path_ = folder;
  Refresh();
  if (changed && onPathChange) onPathChange();
}

void FileListBox::Refresh() {
  clear();
  if (path_.empty()) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    // Follows links: a link to a regular file is listed, a dangling one is not.
    if (it->is_regular_file(kind)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) addItem(q(name));
}

// Reads the rows, not the disk, so the names are those of the last Refresh.
std::vector<std::string> FileListBox::FileNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < count(); ++i) names.push_back(item(i)->text().toStdString());
  return names;
}

}  // namespace vor::ui

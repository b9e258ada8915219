/*
 * Shows the files of the message log folder in a dialog and leaves the chosen path, name and
 * result code in members for the caller. The constructor does all the setup: it reads the folder
 * once into two hidden lists, restores column widths and placement, and has fill turn the names
 * into rows. Highlighting a row fills the name box, and both ways of opening read the name back
 * from that box. Widths and placement are written once, on whichever closing path comes first.
 */
#include "executive/ostran/custom_select_file.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>

#include "platform/paths/paths.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/geometry.h"
#include "platform/ui/item_choice.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"

namespace vor::ostran {

namespace {

constexpr const char* kSection = "ZepFP";

// The setting member is the name a column's width is stored under, and it can differ from the key:
// the size column uses "FileSize".
struct Column {
  const char* caption;
  const char* key;
  const char* setting;
};
constexpr Column kColumns[] = {{"File Name", "Name", "Name"},
                               {"Modified", "Modified", "Modified"},
                               {"File Size", "Size", "FileSize"},
                               {"Created", "Created", "Created"},
                               {"Accessed", "Access", "Accessed"}};

// Empty parts are kept: "a//b" split at '/' gives three parts, and an empty text gives one empty
// part. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Pads on the left to two characters: "7" becomes "07", "12" stays, and an empty text becomes
// "00".
std::string twoDigits(std::string_view s) { return s.size() < 2 ? std::string(2 - s.size(), '0') + std::string(s) : std::string(s); }

// Text that is no number and a conversion that throws both give nullopt, so a damaged setting
// makes the callers fall back on their defaults.
std::optional<double> numberSetting(const std::string& text) {
  try {
    const values::Variant v{text};
    if (!values::isNumber(v)) return std::nullopt;
    return values::toDouble(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The runtime's general date text of a file time.
std::string generalDate(std::chrono::system_clock::time_point t) {
  return values::toText(values::Variant::date(values::oleFromTimePoint(t)));
}

std::chrono::system_clock::time_point fromFileTime(std::int64_t sec, std::int64_t nsec) {
  // Added up in nanoseconds first, then cut to the system clock's own tick.
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
}

struct FileTimes {
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified, created, accessed;
};

// Uses statx because plain stat reports no birth time. With flags 0 a symbolic link is followed,
// so the figures are those of its target. Gives nullopt when the call fails, for example for a
// file deleted meanwhile.
std::optional<FileTimes> fileTimes(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
  FileTimes t;
  t.size = sx.stx_size;
  t.modified = fromFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  t.accessed = fromFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  // File systems that keep no birth time: the last status change stands in.
  t.created = (sx.stx_mask & STATX_BTIME) ? fromFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                           : fromFileTime(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
  return t;
}

std::string trimmed(std::string_view s) { return values::trimBlanks(std::string(s)); }

}  // namespace

// Puts the year first so that text order follows the date. "3/7/2024 2:05:09 PM" splits at '/'
// into "3", "7" and "2024 2:05:09 PM", and the result is "20240307 2:05:09 PM". The clock is
// carried over as written, and only when the text has exactly three parts between blanks;
// otherwise the result ends after the separating blank. A text without two slashes gets an empty
// date.
std::string SortableTimeText(std::string_view generalDate) {
  std::string date;
  if (const auto parts = split(generalDate, '/'); parts.size() == 3)
    date = std::string(parts[2].substr(0, 4)) + twoDigits(parts[0]) + twoDigits(parts[1]);
  std::string clock;
  if (const auto parts = split(generalDate, ' '); parts.size() == 3) clock = std::string(parts[1]) + " " + std::string(parts[2]);
  return date + " " + clock;
}

frmCustomSelectFile::frmCustomSelectFile(std::string app, const std::string& installPath, QWidget* parent)
    : QDialog(parent), app_(std::move(app)) {
  setObjectName(QStringLiteral("frmCustomSelectFile"));
  setWindowTitle(QStringLiteral("Select Message Log File"));

  // The fallback, kept only when toLinux below finds no path.
  std::string folder = paths::join(installPath, "MessageLogFile/");
  if (auto p = paths::toLinux("MessageLogFile\\", installPath)) folder = p->string();
  // Chosen paths are built as folder_ + name with nothing in between, so this text has to end in a
  // separator.
  folder_ = trimmed(folder);

  Dir1 = new QListWidget(this);
  Dir1->setObjectName(QStringLiteral("Dir1"));
  File1 = new QListWidget(this);
  File1->setObjectName(QStringLiteral("File1"));
  // These two lists are never shown; they only hold the folder and the file names that fill reads.
  Dir1->hide();
  File1->hide();
  txtFolder = new QLineEdit(this);
  txtFolder->setObjectName(QStringLiteral("txtFolder"));
  txtFolder->setReadOnly(true);
  FilePropertiesList = new QTreeWidget(this);
  FilePropertiesList->setObjectName(QStringLiteral("FilePropertiesList"));
  FilePropertiesList->setRootIsDecorated(false);
  Label1 = new QLabel(QStringLiteral("Message log folder:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  lblFileName = new QLabel(QStringLiteral("File Name:"), this);
  lblFileName->setObjectName(QStringLiteral("lblFileName"));
  txtFileNameSelected = new QLineEdit(this);
  txtFileNameSelected->setObjectName(QStringLiteral("txtFileNameSelected"));
  cmdOpen = new QPushButton(QStringLiteral("&Open"), this);
  cmdOpen->setObjectName(QStringLiteral("cmdOpen"));
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(txtFolder, 0, 1, 1, 3);
  grid->addWidget(FilePropertiesList, 1, 0, 1, 4);
  grid->addWidget(lblFileName, 2, 0);
  grid->addWidget(txtFileNameSelected, 2, 1);
  grid->addWidget(cmdOpen, 2, 2);
  grid->addWidget(cmdCancel, 2, 3);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);
  setMinimumSize(values::pixelsFromTwips(6000), values::pixelsFromTwips(4000));

  // 1. The folder.
  Dir1->addItem(QString::fromStdString(folder_));
  txtFolder->setText(QString::fromStdString(folder_));
  // Takes files only, no subfolders, in name order, which is also the order of the rows until a
  // header is clicked. A folder that does not exist yields no rows.
  for (const QString& name : QDir(QString::fromStdString(folder_)).entryList(QDir::Files, QDir::Name))
    File1->addItem(name);

  // 2.-3. The columns.
  FilePropertiesList->clear();
  FilePropertiesList->setColumnCount(5);
  QStringList captions;
  for (const Column& c : kColumns) captions << QString::fromUtf8(c.caption);
  FilePropertiesList->setHeaderLabels(captions);
  FilePropertiesList->header()->setSectionsClickable(true);
  for (int i = 0; i < 5; ++i) {
    // A width that was never saved reads as 2000, which is in range, so column 0 then gets 2000 as
    // well. The fallback of 3000 for column 0 and 2000 for the others applies to stored text that
    // is no number or lies outside 1 to 5000: "6000" for column 1 becomes 2000.
    const auto width = numberSetting(settings::readUserSetting(app_, kSection, kColumns[i].setting, "2000"));
    const double twips = (!width || *width < 1 || *width > 5000) ? (i == 0 ? 3000 : 2000) : *width;
    ui::setColumnWidthTwips(*FilePropertiesList->header(), i, twips);
  }
  QFont font = FilePropertiesList->font();
  font.setPointSize(8);
  FilePropertiesList->setFont(font);

  // 4. Placement.
  auto saved = [&](const char* key) { return numberSetting(settings::readUserSetting(app_, kSection, key, "1000")).value_or(1000); };
  // Missing or unreadable values count as 1000 twips. That is below the minimum of 6000 by 4000
  // set above, so a first run opens at the minimum size.
  resize(std::max(minimumWidth(), values::pixelsFromTwips(saved("frmW"))),
         std::max(minimumHeight(), values::pixelsFromTwips(saved("frmH"))));
  move(values::pixelsFromTwips(saved("frmL")), values::pixelsFromTwips(saved("frmT")));

  // 5. The rows.
  fill();

  connect(FilePropertiesList->header(), &QHeaderView::sectionClicked, this, [this](int column) { columnClick(column); });
  // The name box follows the highlighted row, whatever moved the highlight,
  // and is emptied when no row is highlighted any more; a name typed after
  // that is the one opened.
  ui::onItemChosen(FilePropertiesList, [this](QTreeWidgetItem* item) {
    if (item) {
      itemClick(FilePropertiesList->indexOfTopLevelItem(item));
      return;
    }
    txtFileNameSelected->clear();
    ChosenLogFilePath.clear();
    ChosenLogFileName.clear();
  });
  connect(FilePropertiesList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { doubleClick(); });
  // The name box is read before open, so the chosen path and name are already set when accept ends
  // the dialog.
  connect(cmdOpen, &QPushButton::clicked, this, [this] {
    ChooserResult = 1;
    takeNameBox();
    open();
  });
  // Clears the choice, so the caller finds no path or name left from a highlighted row.
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    ChooserResult = 0;
    ChosenLogFilePath.clear();
    ChosenLogFileName.clear();
    reject();
  });
}

// Appends rows without clearing the tree, so a second call would list each file twice; the
// constructor calls it once.
void frmCustomSelectFile::fill() {
  for (int i = 0; i < File1->count(); ++i) {
    const std::string name = File1->item(i)->text().toStdString();
    const std::string full = paths::join(Dir1->item(0)->text().toStdString(), name);
    const auto times = fileTimes(full);
    // A file that vanished after the folder was read, or whose data cannot be had, is left out.
    if (!times) continue;
    // Passing the tree as parent appends the row and gives the tree ownership.
    auto* row = new QTreeWidgetItem(FilePropertiesList);
    row->setText(0, QString::fromStdString(name));
    row->setText(1, QString::fromStdString(SortableTimeText(generalDate(times->modified))));
    row->setText(2, QString::number(times->size));
    row->setText(3, QString::fromStdString(SortableTimeText(generalDate(times->created))));
    row->setText(4, QString::fromStdString(SortableTimeText(generalDate(times->accessed))));
  }
}

// One direction flag serves all columns and flips on each click: if a click on one column sorts
// ascending, the next click sorts descending, even on another column.
void frmCustomSelectFile::columnClick(int column) {
  sortKey_ = column;
  descending_ = !descending_;
  FilePropertiesList->sortItems(sortKey_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void frmCustomSelectFile::itemClick(int row) {
  QTreeWidgetItem* item = FilePropertiesList->topLevelItem(row);
  // topLevelItem returns null for an index out of range, including the -1 of an item not found at
  // top level.
  if (!item) return;
  const std::string name = item->text(0).toStdString();
  txtFileNameSelected->setText(item->text(0));
  // The path takes the name without its outer blanks, while ChosenLogFileName keeps it as
  // displayed.
  ChosenLogFilePath = folder_ + trimmed(name);
  ChosenLogFileName = name;
}

// Relies on the highlight having filled the name box already; the item that was double-clicked is
// not looked at here.
void frmCustomSelectFile::doubleClick() {
  ChooserResult = 1;
  takeNameBox();
  open();
}

void frmCustomSelectFile::takeNameBox() {
  // The file opened is the one the name box shows: the highlighted row's,
  // or a name typed over it.
  const std::string name = txtFileNameSelected->text().toStdString();
  ChosenLogFilePath = folder_ + trimmed(name);
  ChosenLogFileName = name;
}

// With an empty name box the dialog stays open after the message. Only emptiness is tested, so
// whether a typed name exists is for the caller to find out.
void frmCustomSelectFile::open() {
  if (txtFileNameSelected->text().isEmpty()) {
    ui::showMessageBox(kNoFileSelected, ui::kOkOnly | ui::kIconInformation);
    return;
  }
  accept();
}

// Reached from closeEvent and from done, and closing the window can pass through both, since
// QDialog's closeEvent rejects a visible dialog. The flag lets only the first call write.
void frmCustomSelectFile::saveSettings() {
  if (saved_) return;
  saved_ = true;
  for (int i = 0; i < 5; ++i)
    settings::writeUserSetting(app_, kSection, kColumns[i].setting,
                          values::toText(values::Variant{ui::columnWidthTwips(*FilePropertiesList->header(), i)}));
  // Stored in whole twips, the unit the constructor converts back to pixels; the cast drops any
  // fraction.
  settings::writeUserSetting(app_, kSection, "frmH", std::to_string(static_cast<long>(values::twipsFromPixels(height()))));
  settings::writeUserSetting(app_, kSection, "frmW", std::to_string(static_cast<long>(values::twipsFromPixels(width()))));
  settings::writeUserSetting(app_, kSection, "frmL", std::to_string(static_cast<long>(values::twipsFromPixels(x()))));
  settings::writeUserSetting(app_, kSection, "frmT", std::to_string(static_cast<long>(values::twipsFromPixels(y()))));
}

void frmCustomSelectFile::closeEvent(QCloseEvent* event) {
  saveSettings();
  QDialog::closeEvent(event);
}

// accept and reject both end in done, so this override also covers Open, Cancel and the Escape
// key, which need not raise a close event.
void frmCustomSelectFile::done(int result) {
  saveSettings();
  QDialog::done(result);
}

}  // namespace vor::ostran

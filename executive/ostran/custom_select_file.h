// frmCustomSelectFile: a chooser of the daily message log files in the
// install's "MessageLogFile/" folder, listed with their times in sortable
// form and their sizes. It records the choice in ChooserResult,
// ChosenLogFilePath and ChosenLogFileName. Column widths and the window's
// placement are kept in the program's settings, section "ZepFP".
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace vor::ostran {

inline constexpr std::string_view kNoFileSelected = "No file selected";

// A time as the runtime prints a date ("3/7/2005 4:05:09 PM", midnight
// "3/7/2005") rewritten as year, month and day without separators, a
// blank, the clock time and the day half ("20050307 4:05:09 PM"). The date
// part is built only from a text of exactly three "/" parts, the clock part
// only from exactly three blank-separated parts; a missing part leaves its
// blank ("20050307 " at midnight).
std::string SortableTimeText(std::string_view generalDate);

class frmCustomSelectFile : public QDialog {
 public:
  // `app`: the program's settings name; `installPath` ends in "/".
  frmCustomSelectFile(std::string app, const std::string& installPath, QWidget* parent = nullptr);

  // The choice: 0 cancelled, 1 opened.
  std::int16_t ChooserResult = 0;
  std::string ChosenLogFilePath;
  std::string ChosenLogFileName;

  QListWidget* Dir1 = nullptr;
  QListWidget* File1 = nullptr;
  QLineEdit* txtFolder = nullptr;
  QTreeWidget* FilePropertiesList = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lblFileName = nullptr;
  QLineEdit* txtFileNameSelected = nullptr;
  QPushButton* cmdOpen = nullptr;
  QPushButton* cmdCancel = nullptr;

  // Column sort: the key (0-based column) and whether it is descending.
  int sortKey() const { return sortKey_; }
  bool sortDescending() const { return descending_; }
  void columnClick(int column);
  // A row chosen by a click / a double click on the list.
  void itemClick(int row);
  void doubleClick();
  // The chosen file becomes the one the name box names.
  void takeNameBox();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void fill();
  void open();
  void saveSettings();

  std::string app_;
  std::string folder_;
  int sortKey_ = 0;
  bool descending_ = false;
  bool saved_ = false;
};

}  // namespace vor::ostran

// FindForm, "Find What in File": the viewer window's modeless find box. It
// searches the view forward from the end of the last match, reports the end
// of the text in its own window and starts again from the top, and keeps a
// short list of search strings in the machine hive (subkeys FINDDATA and
// DATAITEMS of the suite's key). It has no owner window and stays on top;
// each viewer window has its own box and its own find state.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace vor::nissel {

class frmViewer;

// The kept strings and their number as the machine hive holds them. Reads
// open the key read-only; a write that the hive refuses stores nothing.
namespace findstore {
inline constexpr std::string_view kKey = "SOFTWARE\\BRAKMOOR\\Vor";
// The list size; nullopt when the key cannot be opened or the value is not
// a number. A missing value counts 5.
std::optional<std::int32_t> readListSize();
void writeListSize(std::int32_t size);
// The kept strings as stored: nullopt when the key cannot be opened; a
// missing value counts "DATA".
std::optional<std::string> readList();
void writeList(const std::string& stored);
}  // namespace findstore

class FindForm : public QWidget {
 public:
  explicit FindForm(frmViewer& viewer);
  ~FindForm() override;

  // The search state.
  std::int32_t FindStartPos = 0;
  std::int32_t FindHitCount = 0;

  void FindNext_Click();
  void CancelFind_Click();
  void Command1_Click();
  void FindText_LostFocus();
  void mnuSaveSelection_Click();
  void mnuclear_Click();
  void setListSize(std::int32_t size);

  QComboBox* findText() const { return FindText; }
  QMenu* selectionMenu() const { return mnuSelectionOption; }
  std::vector<std::string> listItems() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void GetFindListSize();
  void SaveFindListSize();
  void LoadFindList();
  void SaveFindList();
  void ClearFindList();
  void markListSize();

  frmViewer& viewer_;
  QLabel* FindLabel = nullptr;
  QComboBox* FindText = nullptr;
  QCheckBox* chWholeWord = nullptr;
  QCheckBox* chkMatchCase = nullptr;
  QPushButton* FindNext = nullptr;
  QPushButton* CancelFind = nullptr;
  QPushButton* Command1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* txtFoundMsg = nullptr;
  QMenu* mnuSelectionOption = nullptr;
  QAction* mnuSave5 = nullptr;
  QAction* mnuSave10 = nullptr;
  QAction* mnuSave20 = nullptr;
};

}  // namespace vor::nissel

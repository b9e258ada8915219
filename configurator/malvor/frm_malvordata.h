// frmMalvordata, the configurator's main window: the device list ListView1
// and the message list MessageList lying over it, the button column, the
// status bar VorStatusBar and the menus File, View, Options and Help. It
// runs the program's load (administrator check, database selection, first
// fill of the list) and its orderly close, the device commands (add, edit,
// the two-step delete) and the menu commands.
//
// Object names: ListView1, MessageList, lblSummaryStatement, Line1, cmdAdd,
// cmdEdit, cmdDelete, cmdConfirmDelete, cmdOK, cmdCancel, VorStatusBar (its
// first panel VorStatusBarPanel1); menus mnuFile, mnuView, mnuOptions,
// mnuHelp, mnuFont, and an action per command (mnuNew, mnuOpen, mnuExit,
// mnuMessageSum, mnuConfDev, mnuRefresh, mnuEditSG, mnuEditREG,
// mnuLyr2Button, mnuLyr2Func, mnuColorMap, mnuEnableOpr, mnuLyr1Func,
// mnuNemDB, mnuInc, mnuDEC, mnuclear, mnuTopics, mnuAbout).
#pragma once

#include <QIcon>
#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configurator/malvor/malvor.h"
#include "configurator/malvor/shell_logic.h"
#include "platform/db/db.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace vor::about {
class frmAbout;
}

namespace vor::malvor {

class frmDataBaseSelection;

class frmMalvordata : public QMainWindow {
 public:
  explicit frmMalvordata(Malvor& m);
  ~frmMalvordata() override;

  // The load event: placement, layout, administrator check, database
  // selection, the first fill of the list, the caption. May end the program.
  void Load();

  // Opens the database at `path`, rebuilds the columns, fills the list and
  // restores sort and selection.
  void SetViewData(const std::string& path);
  // Closes and reopens the database at ConfigDatabasePath and reloads the rows.
  void RefreshDataView(std::int32_t refreshType);
  void SetMessageList(const std::string& message, const std::string& label);
  void AppendMessageLine(const std::string& text);
  // Appends `text` to the message list as it stands (the caller's own line).
  void AppendMessageText(const std::string& text);
  void SetStatusPanel1(const std::string& text);
  // The device list sorted by its first column, then by its sort setting.
  void ResortDeviceList();
  void ProcessErr(std::int32_t errType, const std::string& description);
  // Status panel 1 = text, then a message line with the label.
  void Report(const std::string& text, const std::string& label);
  // The steps after a database was chosen: the "Data Base Installed" line,
  // SetViewData and the report of the opening.
  void AnnounceDatabase();
  void SetDatabaseCaption();

  // The query-unload event with its unload mode (0 the user, 1 the
  // program, 2 the session ending, 3 task manager, 4 owner, 5 other): true
  // when the window may close; the close-down runs then.
  bool QueryUnload(int unloadMode);
  // The close-down has run.
  bool Unloaded() const { return closed_; }

  // What tests and the other windows read.
  const std::string& MessageListText() const { return messageText_; }
  std::string StatusPanel1() const;
  const std::vector<std::string>& OldList() const { return oldList_; }
  const std::vector<std::string>& NewList() const { return newList_; }
  int SelectedDeviceIndex() const { return m_.SelectedDeviceIndex; }
  bool DeleteArmed() const { return armedEmulatorId_.has_value(); }
  int DeviceListSortKey() const { return sortKey_; }
  int DeviceListSortOrder() const { return sortOrder_; }
  const LayoutMargins& Margins() const { return margins_; }
  QTreeWidget* ListView1() const { return list_; }
  frmDataBaseSelection* DatabaseSelection();

  // Menu commands and the window's buttons.
  void mnuNew_Click();
  void mnuMessageSum_Click();
  void mnuConfDev_Click();
  void mnuEditSG_Click();
  void mnuEditREG_Click();
  void mnuFontSize(bool increase);
  void mnuAbout_Click();
  void mnuColorMap_Click();
  void mnuEnableOpr_Click();
  void mnuNemDB_Click();
  void mnuclear_Click();
  // The key editors: the Lyr2 user buttons (`buttons`) or function keys,
  // and the Lyr1 function keys. One editor of each at a time.
  void OpenLyr2KeyEditor(bool buttons);
  void mnuLyr1Func_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

  // The device commands.
  void cmdAdd_Click();
  void cmdEdit_Click();
  // Opens the device editor for CurrentEmulatorID (the list's double
  // click, Edit, and another program's request).
  void DisplayEdit();
  // A mouse press on Delete arms the delete of the selected device; a
  // click on it that no press came before (the keyboard) cancels it.
  void cmdDelete_MouseDown();
  void cmdDelete_Click();
  // A press on Confirm Delete: 1 (left) deletes, 2 (right) cancels, any
  // other button only refreshes; then the same row is selected again.
  void cmdConfirmDelete_MouseDown(int button);

  // What the public classes do on the configurator (the callers' own
  // bus names decide whether a key editor's "done" counts). They throw
  // vor::bus::Error to fail the call.
  void AllfunctionsDone(const QString& caller);
  void Lyr1AllfunctionsDone(const QString& caller);
  void ViewScheduleInformation(const std::string& deviceType, std::int32_t emulatorId);
  void ViewFTFinalDetail();
  void GetFTDetailForEditing(const std::string& deviceType, std::int32_t emulatorId);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void buildControls();
  void restorePlacement();
  void layoutAtLoad();
  void layoutOnResize();
  void applyLayout(const ShellLayout& layout);
  void setDeviceButtonsEnabled(bool enabled);
  void showView(bool messages);
  void refuse(const std::string& reason);
  bool administratorCheck(bool* failed = nullptr);
  void refuseCommand(const std::string& reason);
  void DeleteDeviceCascade(int button);
  void keyEditorGone(bool lyr2, const QString& server);

  // One row of ConfigurationData as the list shows it.
  struct ListRow {
    std::string id;  // EmulatorID as text
    bool nullType = false;
    QString opened, refreshed;  // column 0 as SetViewData and RefreshDataView write it
    QString title, nemId, windowTitle, idText;
    int icon = 8;
  };
  static ListRow readListRow(db::Recordset& rs);
  // The rows the list was last filled from, in the recordset's order, with
  // the file's state they were all read at. A fill that finds the file of
  // `path` in that state again (or in the state right after this window's
  // own delete from it) takes them instead of reading every row again: no
  // one committed anything to the file in between.
  struct ListSnapshot {
    std::string path;
    std::optional<db::FileState> state;
    std::vector<ListRow> rows;
    // This window's delete committed on `state`: the state it made and the
    // ID it removed.
    std::optional<db::FileState> afterOwnDelete;
    std::string deletedId;
    // The order showRows last gave these rows, and the sort it was for.
    struct Sort {
      int key, order;
      bool opened, firstByType;
      bool operator==(const Sort&) const = default;
    };
    std::optional<Sort> sortedBy;
    std::vector<std::size_t> order;
  };
  const std::vector<ListRow>* unchangedRows(const std::string& path, const std::optional<db::FileState>& state);
  void keepRows(const std::string& path, const std::optional<db::FileState>& before,
                const std::optional<db::FileState>& after, std::vector<ListRow> rows);
  // Adds one item per row in the order the list's sorts give (column 0
  // ascending first when `firstByType`, then the sort column and order);
  // column 0 as SetViewData writes it when `opened`. The rows' order.
  std::vector<std::size_t> showRows(const std::vector<ListRow>& rows, bool opened, bool firstByType);
  // Leaves the recordset past its last row, where a walk over every row leaves it.
  static void moveBeyondLastRow(db::Recordset& rs);
  void columnClicked(int column);
  // The highlight moved to `item` (null: off every row), whatever moved it.
  void itemChosen(QTreeWidgetItem* item);
  // The device of `item` (none when null) becomes the current device, as
  // the device commands and the device editor read it.
  void chooseDevice(QTreeWidgetItem* item);
  // A device command takes the highlighted row as its device: false when
  // no row is highlighted.
  bool chooseHighlightedDevice();
  // Ends an armed delete because another row was chosen, and says so.
  void disarmDelete();
  // The emulator ID of the highlighted row as the list shows it, "" when none.
  QString highlightedDeviceId() const;
  // Highlights the row of device `id`, or none when it is not listed.
  void highlightDevice(const QString& id);
  void saveSettings();
  void unloadOtherWindows();
  void notifyExecutive();
  void setMessageText(std::string text);

  enum Button { kAdd, kEdit, kDelete, kConfirmDelete, kOK, kCancel };

  Malvor& m_;
  QWidget* client_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPlainTextEdit* messageList_ = nullptr;
  QLabel* lblSummaryStatement_ = nullptr;
  QFrame* line1_ = nullptr;
  QPushButton* buttons_[6] = {};  // cmdAdd, cmdEdit, cmdDelete, cmdConfirmDelete, cmdOK, cmdCancel
  int buttonWidth_ = 75;  // the column's width, from its widest caption
  QStatusBar* statusBar_ = nullptr;
  QLabel* panel1_ = nullptr;
  QMenu *mnuFile_ = nullptr, *mnuView_ = nullptr, *mnuOptions_ = nullptr, *mnuHelp_ = nullptr;
  QAction *mnuMessageSum_ = nullptr, *mnuConfDev_ = nullptr, *mnuEditSG_ = nullptr, *mnuEditREG_ = nullptr;
  QAction *mnuLyr2Button_ = nullptr, *mnuLyr2Func_ = nullptr, *mnuLyr1Func_ = nullptr;

  std::string messageText_;
  std::vector<std::string> oldList_, newList_;
  ListSnapshot listRows_;
  // From the mouse press on Delete until that button's click is handled.
  bool deletePressed_ = false;
  // The device an armed delete is for, and its type as its row showed it.
  std::optional<std::int32_t> armedEmulatorId_;
  std::string armedDeviceType_;
  // The device the next refill highlights, when it is not the highlighted
  // one (a delete empties the list before it refills it).
  std::optional<QString> refillKeeps_;
  int sortKey_ = 0, sortOrder_ = 0;
  LayoutMargins margins_;
  bool laidOut_ = false;
  bool closing_ = false;
  bool closed_ = false;
  frmDataBaseSelection* selection_ = nullptr;
  std::unique_ptr<about::frmAbout> about_;
};

// The images of the device list, by icon index (1 to 10; 9 is unused).
QIcon DeviceIcon(int index);

}  // namespace vor::malvor

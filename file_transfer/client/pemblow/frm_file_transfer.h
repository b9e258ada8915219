// frmFileTransfer, the classic window of the file transfer client: a tool
// bar, the tab control FTTab with its four pages (file options, automated
// directive, manual directive, memory read), the message pane TransMsg and
// the status area. It stays loaded for the program's life: its window
// procedure takes the server's notices (ClientState::MainWindowProc) and its
// Timer1 ticks the deferred-event pump, also while it is hidden.
//
// Object names, as an operator's test finds them: Picture2 with cmdBrowseFile4,
// cmdCatalog, Command1, cmdOK, cmdAbort, cmdMediaStatus, Line1, Line2; FTTab;
// TransMsg; Picture1 with ftStatusBar, ProgressBar1, lblProgress; on the pages
// Frame1 (Label1, cbVolume, Label2, cbFileName, lblCount, txtCount, cmdRename,
// cmdDelete), Frame3 (Label4, cbNTPath, cmdBrowseNTPath, lblWinNTfile,
// cbNTFile, cmdBrowseNTFile), Frame2 (chkStripCntrlChar, chkOverWrite,
// chkStripRecordType, chkLinkLoad, ChkTimeStamp), cmdSend, cmdReceive;
// lblDirectivePath, txtDirectivePath, Frame7 (lblStartTime, txtTime, lblColon,
// lblOnDate, txtDate, lblBackSlash), Frame5 (optOnce, optEvery, optdayofWeek,
// optWeekofMonth, optDay, txtEveryHour, cmbotimeselector, lblOfEM,
// txtDayofMonth), Frame6 (optTransActDisable, optTransActEnable), Frame8
// (chkDayofWeek), Frame9 (chkWeekofMonth, lblDayofWeek, ComboDayofWeek);
// Frame10 (Label3, manDirectivePath, cmdBrowseDir, cmdView, cmdExec);
// lblDeviceNumber, txtDeviceNumber, lblNumWords, txtNumWords, cmdHelp,
// opt24Bit, opt32Bit, cmdMemoryRead, Frame4 (lblWinNTfolder, cbNTPath1,
// cmdBrowseNTPath1, lblWinNTFile1, cbNTFile1, cmdBrowseNTFile1),
// chkOverWrite1, chkTimeStamp1; never shown: lblNemID, txtNemID, lblDBRef_ID,
// txtNemPortNumber, lblNemAddr, txtNem_IP_Addr, txtStartAddr,
// MultiSelectlist. Control arrays (txtTime, txtDate, chkDayofWeek,
// chkWeekofMonth) share their name; the property "Index" tells the elements
// apart. Menus mnuviewer (mnuBtoV, mnuNTSel, mnuLog, mnuExit), mnuOpt
// (mnuTooltips, mnuDefaultView with mnuZepExplorer and mnuZepFTView), mnuView
// (mnuVDetail), mnuCommands (mnuMediaStatus, mnucatalog, mnuSend, mnureceive,
// mnuRename, mnuDelete, mnuAbortZepconnection), mnuAbout (mnuUsing,
// mnuFTAbout).
#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_transfer/client/common/client_state.h"
#include "platform/ui/geometry.h"
#include "viewer/nisselkit/nissel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTabWidget;
class QPlainTextEdit;

namespace vor::pemblow {

class frmCatalogListing;
class frmViewMedia;

class frmFileTransfer : public QMainWindow, public ClassicView {
 public:
  explicit frmFileTransfer(ClientState& state);
  ~frmFileTransfer() override;

  // ---- ClassicView ---------------------------------------------------------
  void Load() override;
  std::uint32_t hWnd() const override { return hwnd_; }
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  void Show() override;
  void Hide() override;
  void Refresh() override;
  void SetFocus() override;
  void Unload() override;
  void PostToSelf(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) override;
  void AppendTransMsg(const std::string& text) override;
  void ScrollTransMsgToEnd() override;
  std::string Text(std::string_view control) const override;
  void SetText(std::string_view control, const std::string& text) override;
  void SetEnabled(std::string_view control, bool enabled) override;
  void SetVisible(std::string_view control, bool visible) override;
  bool Checked(std::string_view menuItem) const override;
  bool BoxTicked(std::string_view checkBox) const override;
  void SetChecked(std::string_view menuItem, bool checked) override;
  void SetProgressRange(std::int64_t minimum, std::int64_t maximum) override;
  void SetProgressValue(std::int64_t value) override;
  int SelectedTab() const override;
  void SelectTab(int tab) override;
  void SetTabEnabled(int tab, bool enabled) override;
  void FixNTFile1List() override;
  nisselkit::Nissel& Nissel1() override { return nissel1_; }

  // ---- the window's own ----------------------------------------------------
  // Shows the schedule row "<EmulatorDirectiveID>:<slot>" of the open table
  // on the "Automated Directive" page; failures go to the status line.
  void GetCurrentData(db::Recordset& schedules, std::int16_t slot);
  // Enables or disables the five schedule control groups.
  void EnableScheduleControls(bool enabled);
  // The close request's steps (never refused): settings saved, the server
  // stopped, the media copy deleted, the databases closed.
  void Form_QueryUnload();

  // ---- fields and their recent-entry lists ---------------------------------------
  // Validates a volume text; an accepted one that is not empty goes to the
  // top of the volume list.
  void FixVloumeListentry(const std::string& volume);
  void FixNTFileSave();
  // The memory read folder, ending in "/", at the top of this window's list
  // and of the explorer's.
  void FixNTPath1List();
  void BrowseCatalogDatabase();
  // The volume and the catalog type handed to the request's server.
  void SetCatalogTransferValues();

  // ---- requests ---------------------------------------------------------------------
  void cmdSend_Click();
  void cmdReceive_Click();
  // Starts a receive of the file name field's entry (or list) for the
  // emulation; the volume handed over is always cbVolume's.
  void ProcessReceiveCommand(std::int32_t emulatorId, const std::string& volume);
  void SetSendTransferValues();
  // True when every field the request kind (1 to 8) needs is sound; the
  // first that is not is shown and focused.
  bool ValidatePrimaryInputData(std::int32_t kind);
  // The configuration row's node address as one number, -1 when it is not
  // one.
  std::int32_t ExtractAddressFromDBString(const std::string& address);
  // The schedule page's directive file, run (deferred-event slot 1).
  void ProcessExecute();
  void cmdAbort_Click();
  // "Abort Connection" of the menus.
  void AbortProcessing();
  void cmdOK_Click();
  void cmdMemoryRead_Click();
  int AddressErrorCount() const { return addressErrorCount_; }

  // ---- catalog, media status, delete and rename (frm_file_transfer_catalog.cpp)
  void cmdCatalog_Click();
  // Also run by the explorer.
  void ProcessCatalogReguest();
  void cmdMediaStatus_Click();
  // Also run by the explorer and the media status menu (no busy guard).
  void ProcessMediaStatus();
  void cmdDelete_Click();
  void cmdRename_Click();

  // ---- menus, tabs and the listing windows (frm_file_transfer_menus.cpp) ------------
  void mnuBtoV_Click();
  void mnuNTSel_Click();
  void mnuLog_Click();
  void mnuTooltips_Click();
  void mnuUsing_Click();
  void mnuFTAbout_Click();
  void FTTab_Click(std::int16_t previousTab);
  void TransMsg_DblClick();
  // The catalog listing of the open catalog database, loaded (its list
  // filled) when it is not; none when its load failed.
  frmCatalogListing* LoadCatalogListing();
  frmCatalogListing* CatalogListingWindow() const { return catalogListing_.get(); }
  void UnloadCatalogListing();
  // The media status view, loaded; shown modally and unloaded when
  // `modal`, else left loaded unshown (the explorer unloads it).
  void ShowMediaView(bool modal);
  frmViewMedia* MediaViewWindow() const { return mediaView_.get(); }
  void UnloadMediaView();
  void SetItalic(std::string_view control, bool italic) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // How long lines added to the message pane wait to be painted together.
  static constexpr int kTransMsgPaintPaceMs = 20;

  QObject* named(std::string_view control) const;
  void buildToolBar(QWidget* client);
  void buildTabs(QWidget* client);
  void buildFileOptionsPage(QWidget* page);
  void buildSchedulePage(QWidget* page);
  void buildManualDirectivePage(QWidget* page);
  void buildMemoryReadPage(QWidget* page);
  void buildHiddenFields(QWidget* client);
  void buildMenus();
  void layoutClientArea();
  // A load step: a failure is reported once (the start-up's box) and the
  // next step runs.
  void loadStep(const std::function<void()>& step);
  void restorePosition();
  void saveRecentList(const char* combo);

  // Requests (frm_file_transfer_requests.cpp).
  void connectRequests();
  QComboBox* comboBox(const char* name) const;
  bool boxSet(const char* name) const;
  void focusField(const char* name);
  // The list update of a recent-entry box with its field's text.
  void fixList(const char* combo, bool keepLastEmpty, bool upperCase);
  void cbFileName_LostFocus();
  void cbFileName_Click();
  void cbVolume_Change();
  void FixNTPathList();
  void FixDirectivePathList();
  void browseFile(const char* combo, const char* folderCombo);
  void browseFolder(const char* combo, const char* section);
  void browseDirective();
  void ShowValidationWarning(const std::string& text);
  void SetReceiveTransferValues();
  // A send or single receive needs "name.password"; false when it has none
  // (and said so).
  bool zepEntryHasPoint();
  void RunManualDirective();
  void runDirective(const std::string& path, bool probe);
  bool directiveFileMissing(const std::string& path);
  bool serverStillAnswers();
  void cmdView_Click();
  void Command1_Click();
  void cmdHelp_Click();
  bool ValidateMemoryReadEntry();
  void requestError(const std::exception& e, const char* title, int style);
  // The hidden receive list shows the client's MultiSelectlist and writes
  // what it is given back into it.
  void bindReceiveList();
  void connectCatalogRequests();
  // Empty the table of the catalog or media copy.
  void ClearCatalogItems();
  void ClearMediaItems();
  void connectMenus();
  void applyToolTips(bool enabled);

  ClientState& state_;
  std::uint32_t hwnd_ = 0;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool syncingReceiveList_ = false;
  std::int16_t addressErrorCount_ = 0;
  std::optional<ui::Placement> placeWhenShown_;
  nisselkit::Nissel nissel1_;

  QWidget* client_ = nullptr;
  QWidget* picture1_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QPlainTextEdit* transMsg_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::array<QLineEdit*, 3> txtTime_{};
  std::array<QLineEdit*, 3> txtDate_{};
  std::array<QCheckBox*, 7> chkDayofWeek_{};
  std::array<QCheckBox*, 5> chkWeekofMonth_{};
  std::array<QRadioButton*, 5> repeatOptions_{};

  // The schedule control groups, in the order of insertion.
  std::vector<QWidget*> WeekOfMonthGroup, DayOfWeekGroup, RepeatIntervalGroup, StartDateTimeGroup,
      AutomaticSchedulingGroup;

  std::unique_ptr<frmCatalogListing> catalogListing_;
  std::unique_ptr<frmViewMedia> mediaView_;
};

// The program's session ends (TERM, INT, HUP): each of the client's windows
// closes as its own close does (its settings saved, the server told to
// abort), none refusing, and the program quits once they have closed (after
// the boxes open now have ended).
void EndSession(ClientState& client);

}  // namespace vor::pemblow

// frmAdvanced, the explorer window of the file transfer client: the tool
// strip Toolbar1 with the five option boxes, the workstation pane NTHolder
// (Drive1, Dir1, Dir2, File1, File2, FileSystemNTFS, FileSystemZepSort, the
// panels frmWKS and frmMANDIR, the folder splitter NTSplitter), the catalog
// pane ZepHolder (lblVList, cmbVolume, lblTitle, ZepView), the view tabs
// ViewSelect, the splitters MsgSplitter and NTZepSplitter with their ghosts,
// the message pane FTmsgBox and the status bar StatusBar1 (panels
// "StatusBar1Panel1" to "StatusBar1Panel6"), and the menu bar.
//
// A thin view: where things go is ExplorerLayout's (Qt-free), the state is
// the client's (ClientState). Loaded by the client core on first reference;
// its close ends the client.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/common/explorer_layout.h"
#include "file_transfer/client/common/explorer_settings.h"
#include "file_transfer/client/common/explorer_transfers.h"
#include "file_transfer/client/common/explorer_views.h"

class QCheckBox;
class QComboBox;
class QMimeData;
class QTabBar;
class QTextEdit;

#include <QTreeWidget>

#include "platform/ui/file_lists.h"

namespace vor::pemblow {

class SplitterBar;
class frmFileTransfer;

// The explorer's views as drag sources: the data a drag carries is made by
// the window (the catalog view's list, the workstation views' files).
class DragTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  std::function<QMimeData*()> dragData;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
};

class DragFileList : public ui::FileListBox {
 public:
  using ui::FileListBox::FileListBox;
  std::function<QMimeData*()> dragData;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

class frmAdvanced : public QMainWindow, public ExplorerView {
 public:
  explicit frmAdvanced(ClientState& state);
  ~frmAdvanced() override;

  // ---- ExplorerView ------------------------------------------------------------
  void Load() override;
  void Hide() override;
  void SetCaption(const std::string& caption) override;
  void SetIconImage(int image) override;
  void Show() override;
  void SetFocus() override;
  void Unload() override;
  Geometry GetGeometry() const override;
  void Move(const Geometry& g) override;
  void AppendFTmsgBox(const std::string& text) override;
  void SetPanelText(int panel, const std::string& text) override;
  void SetEnabled(std::string_view control, bool enabled) override;
  void SetAbortPicture(int image) override;
  void RefreshFileList() override;
  void AddRecentEntry(std::string_view combo, const std::string& text) override;
  bool ZepViewHasColumns() const override;
  // Builds the catalog view's columns from their saved widths.
  void SetupZepView() override;
  void ClearZepView() override;
  void AddZepViewRow(const std::array<std::string, 7>& cells) override;
  void SetZepViewManualDrop() override;
  std::string VolumeText() const override;
  void SetVolumeText(const std::string& text) override;
  std::string FolderPath() const override;
  std::vector<std::string> FileListNames() const override;
  void ClearVolumeList() override;
  void AddVolumeEntry(const std::string& volume) override;
  std::vector<std::string> VolumeEntries() const override;
  void ShowZepHolderActive() override;
  void RefreshCatalogView() override;

  // ---- public members of the window ----------------------------------------------
  // The activation: the explorer has been activated since the classic
  // window loaded.
  void Form_Activate();
  // The close request; true when it is refused.
  bool Form_QueryUnload();

  std::string PanelText(int panel) const;
  // The layout as the window holds it, and the numbers it lays out with.
  const ExplorerLayout& Layout() const { return layout_; }
  Frame CurrentFrame() const;
  // The icon shown on cmdAbort and the title bar, as picture numbers.
  int AbortPicture() const { return abortPicture_; }
  int IconImage() const { return iconImage_; }

  // ---- the workstation views and the view tabs ----------------------------------------
  // The tab strip's click for tab `tab` (1 to 6).
  void ViewSelect_Click(int tab);
  // Both list views rebuilt for the current folder (after a delete).
  void FillFileSystemViews();
  // The refresh command (F5) for the view that has the focus.
  void mnuRefresh_Click();
  // The refresh of the catalog view: the catalog of cmbVolume's volume.
  void refreshCatalog();

  // ---- the catalog pane ---------------------------------------------------------------
  void cmbVolume_Click();
  void cmdMediaStatus_Click();
  void mnuMStatus_Click();
  void BrowseCatalogDatabase();
  // Shows a catalog database file in the catalog view (or the listing);
  // `storeParts`: opened from the catalog folder list.
  void ShowCatalogBrowse(const std::string& path, const std::string& name, bool storeParts);
  void mnuZepZep_Click() override;

  // ---- file operations (frm_advanced_transfers.cpp) ------------------------------------
  // The Editing menu, acting on the control that has the focus.
  void mnucopy_Click();
  void mnuCut_Click();
  void mnuPaste_Click();
  void mnuDelete_Click();
  void mnuRename_Click();
  void mnuFileProperties_Click();
  // Readies the classic window for a receive of MultiSelectlist into `folder`.
  void SetUpListReceive(const std::string& folder);
  // The drops: `data` as it arrived, `fromZepView` when the drag left the
  // catalog view.
  void ZepView_OLEDragDrop(const QMimeData& data, bool fromZepView);
  void Workstation_OLEDragDrop(const QMimeData& data);
  // The drag of catalog items: the list written once, before the drag.
  QMimeData* ZepViewDragData();

  // Opening documents.
  void File1_DblClick();
  void File2_DblClick();
  void FileSystemView_DblClick();
  void cmdView_Click();
  void cmdViewNTFile_Click();
  void FTmsgBox_DblClick();
  void StatusBar1_PanelClick(int panel, int button);
  void mnuFTLog_Click();
  // The transfer log in the viewer; a failure is shown in a box.
  void viewDirectiveLog();
  void mnuUsing_Click();

  // The manual directive panel and server control.
  void cmdBrowseDir_Click();
  void FixDirectivePathList();
  void ExecuteManualDirective();
  void AbortServerConnection();
  void cmdExitFT_Click();
  void mnuEview_Click();
  void Command1_Click();
  void mnuabout_Click();
  // The properties window while it is open.
  QWidget* FilePropertiesWindow() const;

  // ---- the memory read panel ----------------------------------------------------------
  bool ValidateMemoryReadEntry();
  void cmdMemoryRead_Click();
  void SetMemoryReadFile(const std::string& name) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void buildToolbar();
  void buildWorkstationPane();
  void buildPanels();
  void buildCatalogPane();
  void buildBottom();
  void buildSplitters();
  void connectOptions();
  void watchClassicWindow();

  QWidget* widget(std::string_view name) const;
  QAction* action(std::string_view name) const;
  QWidget* classicWindow() const;
  QCheckBox* classicBox(const char* name) const;
  void applyLayout();
  void runResizeLayout();
  // Builds the view's columns with their stored or default widths; which
  // of them took a stored width.
  std::vector<bool> setupListColumns(QTreeWidget* view, std::string_view section, const std::vector<ColumnSpec>& columns);
  void saveListColumns(QTreeWidget* view, std::string_view section, const std::vector<ColumnSpec>& columns);
  void loadRecentEntries(QComboBox* box, std::string_view section);
  std::vector<std::string> comboEntries(const char* name) const;

  // Splitter drags.
  void splitterPress(Splitter s, int button);
  void splitterMove(Splitter s, int button, double x, double y);
  void splitterRelease(Splitter s, int button);
  bool& dragFlag(Splitter s);
  // The left button released over the classic window or the catalog view.
  void leftButtonReleasedElsewhere();

  // Option boxes and items, and the tab commands.
  void optionBoxChanged(const char* box);
  void optionItemChosen(const char* item);
  void classicBoxChanged(const char* box);
  void tabCommand(int tab, bool tabsView);

  // The change handlers of Drive1 and Dir1.
  void Drive1_Change();
  void Dir1_Change();

  // The file operations (frm_advanced_transfers.cpp).
  void connectTransfers();
  bool transferEvent(QObject* watched, QEvent* event);
  // Whether a drag carrying `data` onto `target` (the catalog view or a
  // workstation view) is one the view acts on when dropped.
  bool takesDrop(const QWidget* target, const QMimeData& data, bool fromZepView) const;
  std::vector<std::string> selectedFileNames(const QWidget* view) const;
  std::vector<ZepItem> selectedZepItems() const;
  void putFileList(const std::string& text);
  // The selection as a list on the clipboard (a cut one when `cut`); false
  // with a status text when there is none or it cannot be listed.
  bool putWorkstationSelection(const QWidget* view, bool cut, const char* noneSelected);
  void putZepSelection(bool cut);
  std::string fileListOnClipboard() const;
  void clearClipboard();
  bool zepListAccepted(const FileList& list);
  void pasteIntoFolder();
  void pasteOntoZepView();
  void sendWorkstationFiles(const std::vector<std::string>& paths);
  void copyZepFilesHere(const FileList& list);
  void receiveList(std::int32_t emulatorId, const std::string& volume);
  void workstationDelete(QWidget* view, const std::string& folder);
  void zepDelete();
  void workstationRename();
  void zepRename();
  // Opens one document; true when the handler goes on with the next name.
  bool openDocument(const std::string& folder, const std::string& name, QWidget* from);
  void viewInViewer(const std::function<void(AutomationObject&)>& call);

  // The views (frm_advanced_views.cpp).
  void connectViews();
  bool viewEvent(QObject* watched, QEvent* event);
  std::string activeControlName() const;
  std::string clipboardText() const;
  void showSelectionStatus(ui::FileListBox* list, bool withCount);
  void workstationMouseDown(QWidget* view, int button, QPoint at);
  void zepViewMouseDown(int button, QPoint at);
  void applyMenuStates(EditSource source);
  void headerClicked(QTreeWidget* view, int column);
  void sortView(QTreeWidget* view);
  void folderRule();
  void showTabControls(int tab);
  // One fill of a workstation view at a time: a new fill, a tab switch or a
  // folder change stops the running one, whose rows go.
  void fillWorkstationView(QTreeWidget* view);
  void stopFill();
  std::string typeDescription(const std::string& path);
  void setPaneFocused(bool focused);
  frmFileTransfer* classic() const;
  void memoryFileLostFocus();
  void memoryFolderLostFocus();
  void directivePathLostFocus();
  void addRecentNoCase(const char* combo);
  void browseMemoryFolder();
  void browseMemoryFile();

  ClientState& state_;
  std::uint32_t hwnd_ = 0;
  bool loaded_ = false;
  bool unloaded_ = false;
  ExplorerLayout layout_;
  std::map<std::string, QWidget*, std::less<>> placed_;
  std::vector<QIcon> images_;
  int abortPicture_ = 0;
  int iconImage_ = 0;
  // The placement last asked for, in twips: kept while the window's pixels
  // still agree with it, so that a 10-twip nudge is not lost to rounding.
  std::optional<Geometry> asked_;

  QWidget* client_ = nullptr;
  QWidget* toolbar_ = nullptr;
  QWidget* statusBar_ = nullptr;
  std::vector<QWidget*> panels_;
  QTextEdit* messagePane_ = nullptr;
  QTabBar* viewSelect_ = nullptr;
  QTreeWidget* zepView_ = nullptr;
  QTreeWidget* ntfsView_ = nullptr;
  QTreeWidget* sortView_ = nullptr;
  ui::DriveListBox* drive1_ = nullptr;
  ui::DirListBox* dir1_ = nullptr;
  ui::FileListBox* file1_ = nullptr;
  ui::DirListBox* dir2_ = nullptr;
  ui::FileListBox* file2_ = nullptr;
  std::map<QTreeWidget*, ViewSort> sorts_;
  int fillGeneration_ = 0;
  QTreeWidget* filling_ = nullptr;
  bool zepSortDue_ = false;
  std::map<QString, QString> typeNames_;
  int statusBarButton_ = 0;
  bool dropTaken_ = false;  // the answer to the drag that entered a view last
  QPointer<QDialog> properties_;
};

}  // namespace vor::pemblow

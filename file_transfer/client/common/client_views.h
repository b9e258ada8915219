// What the file transfer client's core sees of the things around it: the
// classic window frmFileTransfer and the explorer window frmAdvanced (each a
// view the windows implement), the late-bound automation objects it creates
// (the file transfer server, the viewer's connection class), and the parts of
// a request's end that belong to the catalog, media and multi-file windows.
// Qt-free: the windows live in file_transfer/client/pemblow.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/variant.h"

namespace vor::nisselkit {
class Nissel;
}

namespace vor::pemblow {

// One reference to an automation object, called late-bound by member name.
// A failing call throws values::RuntimeError with the runtime's number and
// text (462 when the server has gone, 91 when nothing is held).
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  virtual values::Variant Call(std::string_view member, std::vector<values::Variant> args = {}) = 0;
  // The process that serves the object; 0 when it is not known.
  virtual pid_t Process() const = 0;
};

// Creates a new object by ProgID; throws values::RuntimeError (429 when the
// class cannot be created). Releasing is dropping the last reference.
using ObjectFactory = std::function<std::shared_ptr<AutomationObject>(std::string_view progId)>;

// The classic main window, frmFileTransfer, as the core drives it. Controls
// are addressed by their names (the window's object names): text boxes and
// combo boxes by Text/SetText, any control or menu item by SetEnabled,
// SetVisible, SetChecked. A value a control cannot take throws
// values::RuntimeError (380), as the control did.
class ClassicView {
 public:
  virtual ~ClassicView() = default;

  // The load event: runs once, right after the window is made, when the
  // core first touches it.
  virtual void Load() = 0;

  // The window's handle in the window broker: the window the server's
  // notices are posted to.
  virtual std::uint32_t hWnd() const = 0;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Refresh() = 0;
  virtual void SetFocus() = 0;
  // Unloads the window (its close request runs).
  virtual void Unload() = 0;
  // Posts a message to the window itself, as any process would.
  virtual void PostToSelf(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) = 0;

  // The message pane TransMsg: text added at its end, the caret put after
  // it so that the pane shows its end.
  virtual void AppendTransMsg(const std::string& text) = 0;
  virtual void ScrollTransMsgToEnd() = 0;

  virtual std::string Text(std::string_view control) const = 0;
  virtual void SetText(std::string_view control, const std::string& text) = 0;
  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
  virtual void SetVisible(std::string_view control, bool visible) = 0;
  virtual bool Checked(std::string_view menuItem) const = 0;
  // A check box that is ticked or grayed (its value is not 0).
  virtual bool BoxTicked(std::string_view checkBox) const = 0;
  virtual void SetChecked(std::string_view menuItem, bool checked) = 0;

  // ProgressBar1.
  virtual void SetProgressRange(std::int64_t minimum, std::int64_t maximum) = 0;
  virtual void SetProgressValue(std::int64_t value) = 0;

  // The tab control FTTab.
  virtual int SelectedTab() const = 0;
  virtual void SelectTab(int tab) = 0;
  virtual void SetTabEnabled(int tab, bool enabled) = 0;

  // The recent-entry list of the memory read file box cbNTFile1, kept
  // unique with the box's text first.
  virtual void FixNTFile1List() = 0;

  // The viewer support control the window carries.
  virtual nisselkit::Nissel& Nissel1() = 0;

  // A text control's font set in italic or upright (the file name box shows
  // a chosen list in italic).
  virtual void SetItalic(std::string_view control, bool italic) {
    (void)control;
    (void)italic;
  }
};

// The explorer window, frmAdvanced, as the core drives it; bound by the
// program once the explorer exists.
class ExplorerView {
 public:
  virtual ~ExplorerView() = default;

  // The load event, run once when the core first references the window.
  virtual void Load() {}
  virtual void Hide() {}
  virtual void SetCaption(const std::string& caption) = 0;
  // The title bar icon: picture `image` of the explorer's ImageList1.
  virtual void SetIconImage(int image) = 0;
  virtual void Show() = 0;
  virtual void SetFocus() = 0;
  virtual void Unload() = 0;

  // Outer geometry in twips.
  struct Geometry {
    double left = 0, top = 0, width = 0, height = 0;
  };
  virtual Geometry GetGeometry() const = 0;
  virtual void Move(const Geometry& g) = 0;

  // The message pane FTmsgBox, as TransMsg.
  virtual void AppendFTmsgBox(const std::string& text) = 0;
  // Panel `panel` (from 1) of the status bar StatusBar1.
  virtual void SetPanelText(int panel, const std::string& text) = 0;
  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
  // The Abort button cmdAbort shows picture `image` of the main window's
  // ImageList1.
  virtual void SetAbortPicture(int image) = 0;
  // The NT file list File1 reads its folder again.
  virtual void RefreshFileList() = 0;
  // A new entry at the top of the explorer's recent-entry box `combo`, which
  // then shows it.
  virtual void AddRecentEntry(std::string_view combo, const std::string& text) {
    (void)combo;
    (void)text;
  }

  // ---- the catalog view ZepView ------------------------------------------------
  // Whether the view has its column headers.
  virtual bool ZepViewHasColumns() const { return false; }
  // Builds the view's columns from their saved widths (and empties it).
  virtual void SetupZepView() {}
  virtual void ClearZepView() {}
  // One row: the name, then password, file type, created, accessed,
  // written and pages.
  virtual void AddZepViewRow(const std::array<std::string, 7>& cells) { (void)cells; }
  // Drops on the view are handled by code from now on.
  virtual void SetZepViewManualDrop() {}
  // The volume box cmbVolume.
  virtual std::string VolumeText() const { return {}; }
  virtual void SetVolumeText(const std::string& text) { (void)text; }
  // The volume box's list: emptied, an entry added at its end, its entries.
  virtual void ClearVolumeList() {}
  virtual void AddVolumeEntry(const std::string& volume) { (void)volume; }
  virtual std::vector<std::string> VolumeEntries() const { return {}; }
  // The picture box ZepHolder takes the colour of an active title bar.
  virtual void ShowZepHolderActive() {}
  // Asks for the catalog of the volume in cmbVolume again, as the refresh
  // command in the catalog view does; after the event under way.
  virtual void RefreshCatalogView() {}

  // ---- the workstation views ------------------------------------------------------
  // The folder of Dir1 and the names File1 lists there, in list order.
  virtual std::string FolderPath() const { return {}; }
  virtual std::vector<std::string> FileListNames() const { return {}; }

  // ---- the memory read panel and the hand-over ---------------------------------------
  // The memory file the server named, into the panel's file box cbNTFile1.
  virtual void SetMemoryReadFile(const std::string& name) { (void)name; }
  // The reset of the Zep work folder when the classic window hands over.
  virtual void mnuZepZep_Click() {}
};

// What the end of a request hands on to windows and runs that other parts of
// the client own (the catalog and media databases and their windows, the
// multi-file runs, the directive run of the main window). The core fills the
// steps that are its own (the databases, the multi-file runs) when it is
// made; a test may put its own in their place. An empty function is a step
// that does nothing yet.
struct RequestSeams {
  std::function<void()> OpenMediaDatabase;
  // Opens a catalog database and makes it the next catalog request's; false
  // when it did not open (it has said why).
  std::function<bool(const std::string& path)> OpenCatalogDatabase;
  std::function<void()> BuildCatalogItemList;
  // The media status view: loaded unshown for the explorer, or shown modally.
  std::function<void(bool modal)> ShowMediaView;
  // The catalog listing, shown modally.
  std::function<void()> ShowCatalogListing;
  // Closes the catalog listing window when it is open.
  std::function<void()> CloseCatalogListing;
  // The memory read help window, shown modally.
  std::function<void()> ShowMemoryHelp;
  std::function<void()> CloseCatalogDatabase;
  // The next step of a multiple delete, and the continuation of a multiple
  // send when a file's request has ended.
  std::function<void()> DeleteMultipleZepFiles;
  std::function<void()> ContinueMultipleSend;
  // The main window's ProcessExecute.
  std::function<void()> ProcessExecute;
  // The delete confirmation frmYesNoAllDelete and the rename box frmRename,
  // shown modally; they answer through DeleteAnswer, DeleteYesToAll and
  // RenameText.
  std::function<void()> ShowYesNoAllDelete;
  std::function<void()> ShowRename;
  // The clipboard file list on the system clipboard (the text of its
  // private type; empty when the clipboard holds none), putting one there
  // (with the same plain text beside it), and emptying the clipboard.
  std::function<std::string()> ClipboardText;
  std::function<void(const std::string& list)> SetClipboardList;
  std::function<void()> ClearClipboard;
};

// What the explorer's frame calls that the classic window's side owns; an
// empty function does nothing yet.
struct ExplorerSeams {
  // Creates and empties the staging folder ZepTmp.
  std::function<void()> PrepareStagingFolder;
  // Unloads the media view frmViewMedia.
  std::function<void()> UnloadMediaView;
};

}  // namespace vor::pemblow

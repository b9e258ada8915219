// The catalog listing of one volume and what it hands to the classic window:
// the list filled from the open catalog copy in a chosen order, the
// operator's selection turned into entries (one "NAME  .PASSWD" entry, or a
// list of "NAME  _PASSWD_VOLUME:TYPE" entries for a receive of several
// files), the column sort with its directions shared by every listing of
// the process, the two-key custom sort's query, and the media status lines'
// volume names. Qt-free: the window frmCatalogListing is a view over
// CatalogListing.
//
//   CatalogListing listing(client, view);
//   if (!listing.LoadCatalogList()) ...;   // said so in its box
//   listing.ProcessCatalogSelection();     // after the operator's click
//   listing.Ok();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "file_transfer/client/common/client_state.h"

namespace vor::pemblow {

// The eight sortable columns, in the order the column buttons and the
// custom sort number them.
inline constexpr int kCatalogColumns = 8;
inline constexpr std::array<std::string_view, kCatalogColumns> kCatalogSortFields{
    "CatNumber", "CatName", "CatPassword", "CatPages", "CatFileType", "CatCreated", "CatAccessed", "CatWritten"};
inline constexpr std::array<std::string_view, kCatalogColumns> kCatalogColumnCaptions{
    "NO", "NAME", "PASSWORD", "PAGES", "FILETYPE", "CREATED", "ACCESSED", "WRITTEN"};
// The custom sort's key boxes: columns 1 to 7.
inline constexpr std::array<std::string_view, 7> kCustomSortKeys{"NAME",    "PASSWORD", "PAGES",  "FILETYPE",
                                                                 "CREATED", "ACCESSED", "WRITTEN"};

inline constexpr std::string_view kCatalogEntryMissing = "FileName Missing from DataBase";
inline constexpr std::string_view kSelectionAborted = "Selection process aborted";
inline constexpr std::string_view kCustomSortFinished = "Finished with custom sort";
inline constexpr std::string_view kViewerErrorTitle = "Error connecting to Nissel Object.";
// Above this many selected rows the hand-over can be aborted.
inline constexpr int kAbortableSelection = 100;

// The query of the listing in catalog number order, of a column sort, and
// of a two-key sort. Only these fixed texts ever reach the database: a
// column outside 0 to 7 throws std::out_of_range. Two equal keys have no
// query.
std::string CatalogOrderQuery();
std::string ColumnSortQuery(int column, bool ascending);
std::optional<std::string> CustomSortQuery(int primary, bool primaryAscending, int secondary, bool secondaryAscending);

// The directions of the column buttons: one per column, all false (the
// next click sorts ascending) when the program starts, shared by every
// listing of the process.
std::array<bool, kCatalogColumns>& ColumnSortAscending();

// The entries handed over: name and password padded to six (a longer one is
// not cut); the workstation file name joins them unpadded.
std::string SingleSelectEntry(std::string_view name, std::string_view password);
std::string MultiSelectEntry(std::string_view name, std::string_view password, std::string_view volume,
                             std::string_view fileType);
std::string WorkstationFileName(std::string_view name, std::string_view password, std::string_view volume);

// "Please Wait. Processing Selection( P) Total Count= D".
std::string SelectionProgressText(std::int32_t position, std::int32_t done);

// The volume name of a media status line (characters 13 to 18) when it is a
// volume line (the name holds a D or a V, in either case); none for a line
// shorter than 18 characters or one without a volume.
std::optional<std::string> MediaLineVolume(std::string_view line);

// A viewer object (Nissel.C_FTConnection) made for `call` and released after
// it; a failure to make it or in the call is shown in the viewer box.
void CallViewer(ClientState& state, const std::function<void(AutomationObject&)>& call);
// The viewer box: `text` under the title "Error connecting to Nissel Object.".
void ViewerBox(const std::string& text);

// The listing window as CatalogListing drives it. Controls are named as in
// the window: txtVolume, txtTimeStamp, txtFileName, txtCount, cmdOK,
// cmdAbort.
class CatalogListingView {
 public:
  virtual ~CatalogListingView() = default;
  // The list box CatSelection.
  virtual void ClearList() = 0;
  virtual void AddListRows(const std::vector<std::string>& rows) = 0;
  virtual int RowCount() const = 0;
  virtual int SelectedCount() const = 0;
  virtual bool RowSelected(int row) const = 0;
  virtual std::string RowText(int row) const = 0;
  virtual void DeselectRow(int row) = 0;
  // Selects `row` beside the rows selected; `current` makes it the row the
  // keys move from.
  virtual void SelectRow(int row, bool current) = 0;
  // The row the keys move from; -1 for none.
  virtual int CurrentRow() const = 0;

  virtual std::string Text(std::string_view control) const = 0;
  virtual void SetText(std::string_view control, const std::string& text) = 0;
  // An entry and CR LF at the end of txtFileName.
  virtual void AppendFileName(const std::string& entry) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetEnabled(std::string_view control, bool enabled) = 0;
  virtual void SetVisible(std::string_view control, bool visible) = 0;
  // Lets the window's pending events run (Abort, clicks, key releases).
  virtual void processPendingEvents() = 0;
  // Hides the window; it stays loaded.
  virtual void Hide() = 0;
};

class CatalogListing {
 public:
  CatalogListing(ClientState& state, CatalogListingView& view) : state_(state), view_(view) {}

  // The list in catalog number order, the volume and time stamp of the
  // first row, and the index of the catalog's lines. False (after the
  // "Volume has no files" box) when the catalog is empty or unreadable.
  bool LoadCatalogList();
  // Hands the list's selection to the classic window. Never runs inside
  // itself: a second call while one runs returns at once.
  void ProcessCatalogSelection();
  std::string BuildSingleSelectEntry(const std::string& line);
  std::string BuildMultiSelectEntry(const std::string& line);
  // A column button: the column's direction turned over, the list refilled
  // in that order. A failure shows in the status text and keeps the list.
  void SortByColumn(int column);
  // Refills the list from `query` (one of the fixed queries above), the
  // lines selected before selected again wherever they land; the list is
  // kept when it fails, and the failure is thrown.
  void FillList(const std::string& query);
  void ClearCatalogSelection();
  // Abort Selection.
  void AbortSelection();
  // Ok: first the lines selected on screen handed over when they are not
  // the ones handed over last (a right-click, a Ctrl+click whose key is
  // still down); then the volume to the classic window, the catalog closed,
  // the window hidden. Cancel: the same after the hand-over is cleared,
  // without the volume.
  void Ok();
  void Cancel();
  // The handed-over entries in the file viewer; a failure in the viewer
  // box.
  void ViewFileNames();

  bool LoadFailed = false;
  bool SelectionBusy = false;
  bool SelectionAbortRequested = false;
  std::int32_t SelectionPosition = 0;

 private:
  struct CatalogRow {
    std::string name, password, fileType;
  };
  // First and last row of the catalog holding a line.
  struct IndexedLine {
    CatalogRow first, last;
  };
  void buildIndex();
  std::vector<std::string> queryLines(const std::string& query, std::string* volume, std::string* timeStamp);
  void clearMainSelection();
  void runSelection();
  // The lines of the rows selected on screen, sorted.
  std::vector<std::string> selectedLines() const;

  ClientState& state_;
  CatalogListingView& view_;
  std::unordered_map<std::string, IndexedLine> index_;
  // The lines whose entries the last hand-over holds, sorted.
  std::vector<std::string> handedLines_;
  // Refills of the list so far: a hand-over that a refill meets starts again.
  int refills_ = 0;
};

}  // namespace vor::pemblow

/*
 * Reads the catalog table into a list of text lines, re-sorts that list by running a new query,
 * and hands the selected lines to the main window. Loading also builds an index from line text to
 * name, password and type, so a selected line is resolved by its text whatever the sort order. The
 * multiple hand-over lets events run between rows, which means a re-sort or an abort can arrive in
 * the middle of it; a refill counter and an abort flag report this back to the loop. The lines
 * last handed over are remembered, and confirming compares them with the current selection.
 */
#include "file_transfer/client/common/catalog_listing.h"

#include <algorithm>
#include <stdexcept>

#include "file_transfer/client/common/transfer_rules.h"
#include "platform/db/errors.h"
#include "platform/ui/message_box.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::pemblow {
namespace {

constexpr std::string_view kQueryHead = "SELECT * FROM KestraCatalogItems ORDER BY ";

// The column indexes the sort field table through at(), so a column outside it throws instead of
// producing a broken query. A negative column turns into a huge index and throws as well.
std::string orderTerm(int column, bool ascending) {
  return std::string(kCatalogSortFields.at(static_cast<std::size_t>(column))) + (ascending ? " ASC" : " DESC");
}

// A field's text; a field without a value reads as empty.
std::string fieldText(const db::Recordset& rows, const char* field) {
  const values::Variant& v = rows.Fields(field).Value();
  if (v.isNull() || v.isEmpty()) return {};
  return values::toText(v);
}

}  // namespace

std::string CatalogOrderQuery() { return std::string(kQueryHead) + orderTerm(0, true); }

std::string ColumnSortQuery(int column, bool ascending) { return std::string(kQueryHead) + orderTerm(column, ascending); }

// Sorting twice by one column has no meaning, so equal columns yield no query. Otherwise the
// secondary column only orders rows that tie on the primary one.
std::optional<std::string> CustomSortQuery(int primary, bool primaryAscending, int secondary, bool secondaryAscending) {
  if (primary == secondary) return std::nullopt;
  return std::string(kQueryHead) + orderTerm(primary, primaryAscending) + ", " + orderTerm(secondary, secondaryAscending);
}

// One array for the whole process, so the directions outlive a single listing. All start as false,
// and since SortByColumn flips before it queries, the first sort of a column is ascending.
std::array<bool, kCatalogColumns>& ColumnSortAscending() {
  static std::array<bool, kCatalogColumns> ascending{};
  return ascending;
}

std::string SingleSelectEntry(std::string_view name, std::string_view password) {
  return PadZepField(name) + "." + PadZepField(password);
}

// Unlike the single entry, this one carries volume and file type along, because one list can hold
// files of different types.
std::string MultiSelectEntry(std::string_view name, std::string_view password, std::string_view volume,
                             std::string_view fileType) {
  return PadZepField(name) + "_" + PadZepField(password) + "_" + PadZepField(volume) + ":" + std::string(fileType);
}

// The parts go in unpadded: BIG, PW and D00001 give BIG_PW_D00001.
std::string WorkstationFileName(std::string_view name, std::string_view password, std::string_view volume) {
  return std::string(name) + "_" + std::string(password) + "_" + std::string(volume);
}

std::string SelectionProgressText(std::int32_t position, std::int32_t done) {
  // Numbers with a blank where a sign would be.
  return "Please Wait. Processing Selection(" + values::signedNumberText(values::Variant(position)) + ")" +
         " Total Count=" + values::signedNumberText(values::Variant(done));
}

// The volume sits in characters 12 to 17, hence the minimum length of 18. One D or V in either
// case anywhere in those six characters is enough: twelve blanks followed by D00001 give D00001,
// while 000001 in the same place gives nothing. The six characters are returned untrimmed.
std::optional<std::string> MediaLineVolume(std::string_view line) {
  if (line.size() < 18) return std::nullopt;
  const std::string name(line.substr(12, 6));
  if (name.find_first_of("DdVv") == std::string::npos) return std::nullopt;
  return name;
}

// ---- the listing ----------------------------------------------------------------------------

std::vector<std::string> CatalogListing::queryLines(const std::string& query, std::string* volume,
                                                    std::string* timeStamp) {
  db::Recordset rows = state_.CatalogDatabase.OpenRecordset(query, db::dbOpenDynaset);
  std::vector<std::string> lines;
  try {
    // The count only tells an empty result from a filled one and sizes the reservation; the loop
    // itself ends on Eof.
    if (rows.RecordCount() > 0) {
      lines.reserve(static_cast<std::size_t>(rows.RecordCount()));
      for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) lines.push_back(fieldText(rows, "CataLogItem"));
    }
    // FillList passes null for both, so a re-sort that finds no rows returns an empty list instead
    // of failing here.
    if (volume || timeStamp) {
      // An empty catalog has no first row: this is where it fails.
      rows.MoveFirst();
      if (volume) *volume = fieldText(rows, "CatVolume");
      if (timeStamp) *timeStamp = fieldText(rows, "CatTimeStamp");
    }
  } catch (...) {
    // The recordset is closed on the failing path too, before the error travels on to the caller.
    rows.Close();
    throw;
  }
  rows.Close();
  return lines;
}

void CatalogListing::buildIndex() {
  index_.clear();
  // The catalog's rows in the order of the open recordset: the first row
  // holding a line is what a single selection takes, the last what a
  // multiple one takes.
  db::Recordset& rows = state_.CatalogRecordset;
  if (rows.RecordCount() <= 0) return;
  for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
    CatalogRow row{fieldText(rows, "CatName"), fieldText(rows, "CatPassword"), fieldText(rows, "CatFileType")};
    // With three rows sharing one line, first stays row one and last ends as row three. The row is
    // copied into the pair, so it is still intact for the move below when the line was already
    // there.
    auto [at, added] = index_.try_emplace(fieldText(rows, "CataLogItem"), IndexedLine{row, row});
    if (!added) at->second.last = std::move(row);
  }
}

// LoadFailed is set up front and cleared only after the last step, so leaving at any point in
// between counts as a failed load.
bool CatalogListing::LoadCatalogList() {
  LoadFailed = true;
  try {
    std::string volume, timeStamp;
    // The query runs before the view is cleared, so if it fails the lines already shown stay.
    std::vector<std::string> lines = queryLines(CatalogOrderQuery(), &volume, &timeStamp);
    view_.ClearList();
    view_.AddListRows(lines);
    view_.SetText("txtVolume", volume);
    view_.SetText("txtTimeStamp", timeStamp);
    buildIndex();
  } catch (const std::exception& e) {
    // An empty catalog has no first row; any other failure says what failed.
    const std::string text = FaultNumber(e) == db::err::NoCurrentRecord
                                 ? std::string("Volume has no files")
                                 : "The catalog list could not be loaded: " + FaultDescription(e);
    ui::showMessageBox(text, ui::kIconInformation | ui::kSetForeground, "Sort Startup Error");
    return false;
  }
  LoadFailed = false;
  return true;
}

void CatalogListing::FillList(const std::string& query) {
  // Queried before anything is touched: if this throws, the list, its selection and the refill
  // counter are unchanged, and SortByColumn shows the fault in the status text.
  std::vector<std::string> lines = queryLines(query, nullptr, nullptr);
  // The records selected stay selected in the new order, each line as often
  // as it was selected, and the row the keys moved from stays theirs.
  std::vector<std::string> selected = selectedLines();
  const int currentRow = view_.CurrentRow();
  const bool currentSelected = currentRow >= 0 && view_.RowSelected(currentRow);
  const std::string current = currentSelected ? view_.RowText(currentRow) : std::string();
  // Tells a hand-over further up the call stack that its row numbers no longer match the list.
  ++refills_;
  view_.ClearList();
  view_.AddListRows(lines);
  bool currentPlaced = !currentSelected;
  for (int row = 0; row < static_cast<int>(lines.size()) && !selected.empty(); ++row) {
    // The binary search relies on selectedLines() being sorted, and erasing one element keeps it
    // so. Each match uses up one copy: with A, B, B selected and the new order B, A, B, B, the
    // first three rows are selected and the fourth is not.
    const auto at = std::lower_bound(selected.begin(), selected.end(), lines[static_cast<std::size_t>(row)]);
    if (at == selected.end() || *at != lines[static_cast<std::size_t>(row)]) continue;
    selected.erase(at);
    // Only the first row matching the former current line becomes current. If the current row was
    // not selected before, currentPlaced starts as true and no row gets that role.
    const bool makeCurrent = !currentPlaced && lines[static_cast<std::size_t>(row)] == current;
    currentPlaced = currentPlaced || makeCurrent;
    view_.SelectRow(row, makeCurrent);
  }
}

// Duplicates are kept and the result is sorted, so two selections compare equal whatever order the
// list shows them in.
std::vector<std::string> CatalogListing::selectedLines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < view_.RowCount(); ++row)
    if (view_.RowSelected(row)) lines.push_back(view_.RowText(row));
  std::sort(lines.begin(), lines.end());
  return lines;
}

void CatalogListing::SortByColumn(int column) {
  auto& ascending = ColumnSortAscending().at(static_cast<std::size_t>(column));
  ascending = !ascending;
  try {
    FillList(ColumnSortQuery(column, ascending));
  } catch (const std::exception& e) {
    view_.SetStatusText(FaultDescription(e));
  }
}

// Takes the first catalog row holding the line. A line missing from the index returns the marker
// text and leaves the main window untouched.
std::string CatalogListing::BuildSingleSelectEntry(const std::string& line) {
  const auto found = index_.find(line);
  if (found == index_.end()) return std::string(kCatalogEntryMissing);
  const CatalogRow& row = found->second.first;
  const std::string entry = SingleSelectEntry(row.name, row.password);
  auto& main = state_.frmFileTransfer();
  main.SetText("cbFileName", entry);
  state_.SelectedZepFileType = row.fileType;
  main.SetText("cbNTFile", WorkstationFileName(row.name, row.password, view_.Text("txtVolume")));
  main.SetItalic("cbFileName", false);
  // Undoes the disabling that BuildMultiSelectEntry leaves behind after an earlier multiple
  // selection.
  for (const char* control : {"lblWinNTfile", "cbNTFile", "cmdBrowseNTFile"}) main.SetEnabled(control, true);
  return entry;
}

// Takes the last catalog row holding the line. It runs once per selected row and sets the main
// window's fields to the same values each time; only the returned entry differs. The file type
// travels inside that entry, not through SelectedZepFileType.
std::string CatalogListing::BuildMultiSelectEntry(const std::string& line) {
  const auto found = index_.find(line);
  if (found == index_.end()) return std::string(kCatalogEntryMissing);
  const CatalogRow& row = found->second.last;
  auto& main = state_.frmFileTransfer();
  main.SetText("cbFileName", std::string(kListMarker));
  main.SetItalic("cbFileName", true);
  main.SetEnabled("lblWinNTfile", false);
  main.SetText("cbNTFile", "");
  main.SetEnabled("cbNTFile", false);
  main.SetEnabled("cmdBrowseNTFile", false);
  return MultiSelectEntry(row.name, row.password, view_.Text("txtVolume"), row.fileType);
}

void CatalogListing::clearMainSelection() {
  auto& main = state_.frmFileTransfer();
  for (const char* control : {"txtCount", "cbFileName", "cbNTFile"}) main.SetText(control, "");
}

// The hand-over lets events run, and these can lead back here; SelectionBusy turns such a nested
// call away. When runSelection throws, its own finish step is skipped, so the handler re-enables
// the button and clears the flag itself.
void CatalogListing::ProcessCatalogSelection() {
  if (SelectionBusy) return;
  try {
    runSelection();
  } catch (const std::exception& e) {
    // What was handed over so far stays; the list stays as it is.
    view_.SetStatusText(FaultDescription(e));
    view_.SetEnabled("cmdOK", true);
    SelectionBusy = false;
  }
}

void CatalogListing::runSelection() {
  view_.SetEnabled("cmdOK", false);
  SelectionAbortRequested = false;
  SelectionBusy = true;
  view_.SetText("txtFileName", "");
  SelectionPosition = 0;
  view_.SetText("txtCount", "");
  clearMainSelection();
  state_.MultiSelectlist.Clear();
  handedLines_.clear();
  // A difference from this value after events have run means that FillList replaced the rows in
  // the meantime.
  const int refillsAtStart = refills_;
  bool refilled = false;
  const auto finish = [&] {
    view_.SetEnabled("cmdOK", true);
    SelectionBusy = false;
    // The list was refilled while the events ran: the rows walked are not
    // the rows shown, so what is selected now is handed over afresh.
    if (refilled) runSelection();
  };

  if (view_.SelectedCount() == 1) {
    for (int row = 0; row < view_.RowCount(); ++row) {
      if (view_.SelectedCount() > 1) break;
      if (!view_.RowSelected(row)) continue;
      ++SelectionPosition;
      const std::string count = std::to_string(SelectionPosition);
      state_.frmFileTransfer().SetText("txtCount", count);
      view_.SetText("txtCount", count);
      const std::string entry = BuildSingleSelectEntry(view_.RowText(row));
      view_.AppendFileName(entry);
      state_.MultiSelectlist.append(entry);
      handedLines_ = {view_.RowText(row)};
      return finish();
    }
  }

  SelectionPosition = 0;
  std::int32_t done = 0;
  // The button is shown only above the limit, and events are run at once so that it can appear
  // before the loop starts.
  if (view_.SelectedCount() > kAbortableSelection) {
    view_.SetVisible("cmdAbort", true);
    view_.processPendingEvents();
  }
  // With nothing selected neither branch runs, and the call amounts to clearing the earlier
  // hand-over.
  if (view_.SelectedCount() > 1) {
    view_.SetText("txtFileName", "");
    state_.MultiSelectlist.Clear();
    const std::string total = std::to_string(view_.SelectedCount());
    view_.SetText("txtCount", total);
    state_.frmFileTransfer().SetText("txtCount", total);
    // The entries go to the classic window's list together: the list box
    // bound to it is refilled on every change.
    std::vector<std::string> entries, lines;
    const auto dropEntries = [&] {
      view_.SetText("txtFileName", "");
      entries.clear();
      lines.clear();
      state_.MultiSelectlist.Clear();
    };
    for (int row = 0; row < view_.RowCount(); ++row) {
      // Read again for every row because the events below can change the selection. Once as many
      // rows are done as are selected, the rest need no visit: with rows 0, 4 and 9 selected, the
      // loop stops at row 10. A count of zero means everything was deselected meanwhile, as
      // AbortSelection does, so the collected entries are dropped.
      const int selected = view_.SelectedCount();
      if (selected <= done) {
        if (selected == 0) {
          view_.SetStatusText(std::string(kSelectionAborted));
          dropEntries();
        }
        break;
      }
      if (SelectionAbortRequested) {
        dropEntries();
        break;
      }
      if (!view_.RowSelected(row)) continue;
      const std::string line = view_.RowText(row);
      const std::string entry = BuildMultiSelectEntry(line);
      ++done;
      // The position is the row's one-based place in the whole list, while done counts the
      // selected rows: row index 4 as the second selected row gives position 5 and count 2.
      SelectionPosition = row + 1;
      // Sorting, deselecting and aborting take effect here, in the middle of the loop. The refill
      // check has to follow directly, before the entry is added.
      view_.processPendingEvents();
      if (refills_ != refillsAtStart) {
        dropEntries();
        refilled = true;
        break;
      }
      view_.SetStatusText(SelectionProgressText(SelectionPosition, done));
      view_.AppendFileName(entry);
      entries.push_back(entry);
      lines.push_back(line);
    }
    if (!entries.empty()) {
      state_.MultiSelectlist.Assign(std::move(entries));
      // Sorted the way selectedLines() sorts, since Ok compares the two vectors element by
      // element.
      std::sort(lines.begin(), lines.end());
      handedLines_ = std::move(lines);
    }
  }
  finish();
}

void CatalogListing::ClearCatalogSelection() {
  for (int row = 0; row < view_.RowCount() && view_.SelectedCount() > 0; ++row)
    if (view_.RowSelected(row)) view_.DeselectRow(row);
  // Events set off by the deselecting run before the fields are emptied, so whatever they write is
  // wiped by the lines below.
  view_.processPendingEvents();
  state_.MultiSelectlist.Clear();
  handedLines_.clear();
  view_.SetText("txtFileName", "");
  clearMainSelection();
  view_.SetText("txtCount", "");
  view_.SetStatusText("");
}

void CatalogListing::AbortSelection() {
  // Set before the clearing, because ClearCatalogSelection runs events itself.
  SelectionAbortRequested = true;
  view_.SetVisible("cmdAbort", false);
  ClearCatalogSelection();
}

void CatalogListing::Ok() {
  // The hand-over follows a plain left click or a key's release; a
  // selection changed in another way is handed over now, so that what the
  // classic window receives is what the list shows selected.
  if (selectedLines() != handedLines_) ProcessCatalogSelection();
  // The hand-over steps do not write the volume to the main window, so it is copied here.
  state_.frmFileTransfer().SetText("cbVolume", view_.Text("txtVolume"));
  view_.SetStatusText("");
  state_.CloseCatalogDatabase();
  view_.Hide();
  state_.frmFileTransfer().SetFocus();
}

// Closes the same way as Ok, but empties the selection and the main window's fields first.
void CatalogListing::Cancel() {
  ClearCatalogSelection();
  state_.CloseCatalogDatabase();
  view_.Hide();
  state_.frmFileTransfer().SetFocus();
}

void CatalogListing::ViewFileNames() {
  CallViewer(state_, [&](AutomationObject& MessageViewer) {
    // The text is what the hand-over appended to the file name field, so the viewer shows the
    // entries and not the list lines.
    MessageViewer.Call("ViewSelectedMessageList", {values::Variant(view_.Text("txtFileName"))});
    MessageViewer.Call("SetFormatASCII");
  });
}

void ViewerBox(const std::string& text) {
  ui::showMessageBox(text, ui::kIconExclamation | ui::kSetForeground, kViewerErrorTitle);
}

void CallViewer(ClientState& state, const std::function<void(AutomationObject&)>& call) {
  try {
    // A missing factory is raised as an error inside the try, so it ends in the same message box
    // as a failing creation or a fault within the call. The viewer reference is held for the
    // duration of the call and dropped on return.
    if (!state.services().createObject) throw values::RuntimeError(values::err::CannotCreateObject);
    std::shared_ptr<AutomationObject> viewer = state.services().createObject(kViewerProgId);
    call(*viewer);
  } catch (const std::exception& e) {
    ViewerBox(FaultDescription(e));
  }
}

}  // namespace vor::pemblow

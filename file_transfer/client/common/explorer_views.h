// The explorer's views without the window: the rows its two workstation
// list views build from a folder's files, the sort each view keeps, the
// texts of its status panels, the menu states of its views, the view tabs
// with what each shows, and the entries of the memory read panel and the
// volume box. Qt-free; frmAdvanced shows what these answer.
//
//   auto facts = ReadWorkstationFile(folder + "/" + name);
//   if (facts) view.add(NtfsRow(*facts, typeOf(name)));
//   if (auto row = ZepSortRow(name)) sortView.add(*row);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::pemblow {

// ---- rows ------------------------------------------------------------------------

// What the NTFS view shows of one workstation file; the dates in the
// runtime's general date-and-time form.
struct WorkstationFile {
  std::string name;
  std::uint64_t size = 0;
  std::string created, accessed, modified;
};

// The facts of the regular file at `path`; none when there is no such file.
// "Created" is the file's birth time where the file system keeps one, else
// its last modification.
std::optional<WorkstationFile> ReadWorkstationFile(const std::string& path);

// The six cells of an NTFS row: name, size padded to 12 (then two blanks),
// type description, created, accessed, modified.
inline constexpr int kNtfsSizeColumn = 1;
std::array<std::string, 6> NtfsRow(const WorkstationFile& file, const std::string& typeDescription);

// The Zep-sort row of a file named NAME_PASSWORD_VOLUME[.ext] (or with a
// fourth "_" field, not shown): the whole name, then name, password and
// the volume cut before its first ".". None for any other number of fields.
std::optional<std::array<std::string, 4>> ZepSortRow(std::string_view fileName);

// The padded size text's order: by the number it shows.
bool SizeCellLess(std::string_view a, std::string_view b);

// ---- sort ------------------------------------------------------------------------

// A view's sort: every header click makes its column the sort column and
// flips the order, whichever column was sorted before.
struct ViewSort {
  int column = 0;
  bool descending = false;
  // Sorted since the first click.
  bool active = false;
  void Click(int clicked) {
    column = clicked;
    descending = !descending;
    active = true;
  }
};

// ---- status texts ------------------------------------------------------------------

// "NTFS View  3 of  12": each number with its sign blank.
std::string FillProgressText(std::string_view view, std::int64_t position, std::int64_t count);
std::string FileSizeText(std::uint64_t size);
std::string LastModifiedText(const std::string& modified);
std::string FileCountText(std::int64_t count);

// ---- menu states -----------------------------------------------------------------

// The views whose mouse button sets the Editing menu.
enum class EditSource { File1, File2, ListView };

struct EditingMenuStates {
  bool propertiesVisible = true;
  bool propertiesEnabled = true;
  bool copyCut = true;
  bool paste = false;
  bool rename = true;
  bool remove = true;
};
EditingMenuStates WorkstationMenuStates(EditSource source, bool clipboardHasText);

// Paste on the catalog view: enabled for the explorer's file lists, disabled
// for another text of several ";" fields, unchanged (none) otherwise.
std::optional<bool> ZepViewPasteState(std::string_view clipboardText);

// ---- view tabs -------------------------------------------------------------------

struct ViewTab {
  const char* caption;
  const char* toolTip;
  // What lblFileSystemSelection shows; null: left as it is.
  const char* label;
};
inline constexpr int kViewTabs = 6;
// Tabs 1 to 6 at [0] to [5].
const std::array<ViewTab, kViewTabs>& ViewTabs();
// The controls a tab switch shows or hides, and whether tab `tab` (1 to 6)
// shows `control`.
const std::vector<const char*>& TabControls();
bool TabShows(int tab, std::string_view control);
// The folder the catalog databases live in.
std::string CatalogFolder(const std::string& installPath);

// ---- entries ---------------------------------------------------------------------

// The memory file name: the text before its first "." and ".mem".
std::string MemoryFileName(std::string_view text);
// The recent-entry list holds `text` in any letter case.
bool RecentListHolds(const std::vector<std::string>& entries, std::string_view text);
// A volume the explorer asks for: one to six letters or digits.
bool VolumeRequestable(std::string_view text);
// A file name typed into the panel: one component, no folder.
bool SingleFileName(std::string_view text);
// The "_" fields of a catalog database's file name (empty fields count).
std::vector<std::string> CatalogNameFields(std::string_view fileName);

}  // namespace vor::pemblow

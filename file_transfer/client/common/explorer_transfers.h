// The explorer's file operations without the window: the clipboard file
// list (the one codec every writer and reader of the list uses), the kinds
// of documents a double-click opens, the copy and move of workstation files
// between folders, the guards of the workstation delete, the checks of a
// rename, and the recent list of the manual directive panel. Qt-free;
// frmAdvanced and the client core call these.
//
//   const auto list = ParseFileList(clipboard);
//   if (list && list->kind == FileList::Kind::Workstation)
//     const auto done = PasteWorkstationFiles(*list, folder);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::pemblow {

// ---- the clipboard file list ---------------------------------------------------------

inline constexpr std::string_view kWorkstationListMarker = "NTFILES";
inline constexpr std::string_view kZepListMarker = "ZepFILES";
inline constexpr std::string_view kCutMarker = "CUTSOURCE";
// The list travels in this clipboard type beside the plain text; plain text
// alone is never taken for a list.
inline constexpr std::string_view kFileListMimeType = "application/x-vor-file-list";

// A catalog item as the catalog view shows it.
struct ZepItem {
  std::string name, password, fileType;
};
// NAME  _PASSWD_VOLUME:TYPE, name, password and trimmed volume padded to six.
std::string ZepListEntry(const ZepItem& item, std::string_view volumeText);
// NAME.PASSWORD.TYPE as shown.
std::string ZepDeleteEntry(const ZepItem& item);

// A list made from a selection: the text, the Zep entries, or why it
// cannot be written (a status text).
struct BuiltList {
  std::string text;
  std::vector<std::string> entries;
  std::string refusal;
  bool ok() const { return refusal.empty(); }
};
BuiltList BuildWorkstationList(std::string_view folder, const std::vector<std::string>& names, bool cut);
BuiltList BuildZepList(std::int32_t emulatorId, std::string_view volumeText, const std::vector<ZepItem>& items, bool cut);

// A list read back. A workstation list: the source folder and the names
// (each one path component); the cut marker counts only as the field after
// the final ";", so a file of any name reads back as a name. A Zep list: the emulator ID (as written and as
// a number), the volume as written, the entries (fields 3 to the second-to-
// last, each in the fixed layout). None for any other text.
struct FileList {
  enum class Kind { Workstation, Zep } kind = Kind::Workstation;
  bool cut = false;
  std::string folder;
  std::vector<std::string> names;
  std::string emulatorIdText;
  std::int32_t emulatorId = 0;
  std::string volume;
};
std::optional<FileList> ParseFileList(std::string_view text);

// ---- documents -------------------------------------------------------------------------

// The text after the first "." in lower case; empty for a name without ".".
std::string DocumentKind(std::string_view name);
enum class DocumentAction { NoKind, Viewer, ViewerLog, Shell, Catalog, Invalid };
DocumentAction DocumentActionFor(std::string_view name);
// The message pane lines for a shell result of 32 or less.
std::string ShellFailureLines(int result);
// The memory read file is over the size that earns a question first.
inline constexpr std::uint64_t kLargeViewFile = 4000000;

// ---- copy and move between folders -------------------------------------------------

// The outcome of a paste into a folder: the message pane lines, and the
// failure that stopped it (empty when none).
struct FolderPaste {
  std::vector<std::string> lines;
  std::string failure;
  std::size_t copied = 0;
};
// Copies every file of a workstation list into `target` (overwriting), each
// first to a hidden temporary name and then renamed into place; a file that
// is the target itself (same file, by identity) is skipped and kept. A cut
// list's sources are removed once every file has been copied, never one
// that was skipped or after a failed copy.
FolderPaste PasteWorkstationFiles(const FileList& list, const std::string& target);

// ---- delete ----------------------------------------------------------------------------

inline constexpr std::string_view kCatalogTemplateName = "KestraCatalog.mdb";
enum class DeleteVerdict { Template, InUse, ReadOnly, Delete };
// Whether a workstation file may go: the template by name, the media copy
// and the open catalog copy by identity (a link or another spelling of the
// path protects them as well), a file without any write permission bit.
DeleteVerdict CheckWorkstationDelete(const std::string& name, const std::string& path,
                                     const std::vector<std::string>& protectedPaths);
// The same file on disk (links followed); false when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// ---- rename ----------------------------------------------------------------------------

// A new workstation name: one path component, no existing file of that name
// in `folder` (other than the file itself). Empty when it may be used, else
// the refusal.
std::string WorkstationRenameRefusal(const std::string& folder, const std::string& oldName, const std::string& newName);
// NAME.PASSWORD with 1 to 6 and 0 to 6 Zep characters (capitals, digits).
bool ZepRenameTextValid(std::string_view text);

// ---- the manual directive panel ----------------------------------------------------------

// The path box's list after a directive file was chosen: `chosen` once at
// the top (its case kept), empty entries gone except the last, entries equal
// to it in any case gone.
std::vector<std::string> FixDirectivePathList(std::vector<std::string> entries, const std::string& chosen);

}  // namespace vor::pemblow

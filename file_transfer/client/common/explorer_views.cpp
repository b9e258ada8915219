/*
 * Turns file facts, names, clipboard text and tab numbers into the rows, texts and switches the
 * explorer shows. ReadWorkstationFile collects the facts of one file, NtfsRow lays them out as
 * cells, and SizeCellLess orders the padded size cells by their number. The tab functions rest on
 * fixed tables and control names that must agree with each other. Only ReadWorkstationFile touches
 * the disk; the others work from their arguments and constants.
 */
#include "file_transfer/client/common/explorer_views.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "file_transfer/client/common/transfer_rules.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/strings.h"
#include "platform/values/variant.h"

namespace vor::pemblow {
namespace {

std::string generalDate(const struct statx_timestamp& t) {
  // The cast is needed where the system clock ticks more coarsely than nanoseconds, since that
  // conversion is not implicit.
  const auto tp = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  return values::toText(values::Variant::date(values::oleFromTimePoint(tp)));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool digitsOnly(std::string_view s) {
  // isdigit is undefined for negative values, so the bytes are taken as unsigned char.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<WorkstationFile> ReadWorkstationFile(const std::string& path) {
  struct statx st {};
  // Without a no-follow flag, statx reports a link's target: the row then shows the size and dates
  // of the target under the name of the link.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.stx_mode)) return std::nullopt;
  WorkstationFile f;
  const auto slash = path.find_last_of('/');
  f.name = slash == std::string::npos ? path : path.substr(slash + 1);
  f.size = st.stx_size;
  // Some file systems record no creation time. The returned mask tells whether stx_btime was
  // filled in; if not, the modification time is shown in its place.
  f.created = generalDate((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
  f.accessed = generalDate(st.stx_atime);
  f.modified = generalDate(st.stx_mtime);
  return f;
}

std::array<std::string, 6> NtfsRow(const WorkstationFile& file, const std::string& typeDescription) {
  // The order must match NTFSColumns(), as the cells carry no keys of their own.
  return {file.name, PadToWidth(std::to_string(file.size), 12), typeDescription, file.created, file.accessed, file.modified};
}

std::optional<std::array<std::string, 4>> ZepSortRow(std::string_view fileName) {
  const auto fields = values::splitAt(fileName, "_");
  if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
  const std::string& third = fields[2];
  // With three fields the volume still carries the extension and is cut at its first point; with
  // four it stands alone and the last field is ignored. "ABC_PW_VOL1.dat" and "ABC_PW_VOL1_4.dat"
  // both give VOL1.
  const std::string volume = fields.size() == 3 ? third.substr(0, third.find('.')) : third;
  return std::array<std::string, 4>{std::string(fileName), fields[0], fields[1], volume};
}

bool SizeCellLess(std::string_view a, std::string_view b) {
  a = trimmed(a);
  b = trimmed(b);
  if (!digitsOnly(a) || !digitsOnly(b)) return a < b;
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // With leading zeros gone, the number with more digits is larger, and at equal length text order
  // is number order. So "950" comes before "1200", and no conversion can overflow.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string FillProgressText(std::string_view view, std::int64_t position, std::int64_t count) {
  const auto str = [](std::int64_t n) { return values::signedNumberText(values::Variant(static_cast<double>(n))); };
  return std::string(view) + str(position) + " of " + str(count);
}

std::string FileSizeText(std::uint64_t size) {
  // A double holds whole numbers exactly up to 2^53, about 9 million gigabytes.
  return "File size=" + values::signedNumberText(values::Variant(static_cast<double>(size)));
}

std::string LastModifiedText(const std::string& modified) { return "Last Modified: " + modified; }

std::string FileCountText(std::int64_t count) { return "Files =" + std::to_string(count); }

EditingMenuStates WorkstationMenuStates(EditSource source, bool clipboardHasText) {
  // Fields not set below keep the defaults of EditingMenuStates, so a change to those defaults
  // changes these menus too.
  EditingMenuStates s;
  if (source == EditSource::File2) {
    s.propertiesEnabled = false;
    s.copyCut = false;
    s.paste = false;
    s.rename = false;
    return s;
  }
  s.paste = clipboardHasText;
  return s;
}

std::optional<bool> ZepViewPasteState(std::string_view clipboardText) {
  if (clipboardText.empty()) return std::nullopt;
  const auto fields = values::splitAt(clipboardText, ";");
  if (fields.size() < 2) return std::nullopt;
  // Only the marker is checked: "ZepFILES;x" gives true though ParseFileList refuses it, and "a;b"
  // gives false. Text without a ";" has already returned nullopt, which is a different answer from
  // false.
  return fields[0] == "NTFILES" || fields[0] == "ZepFILES";
}

const std::array<ViewTab, kViewTabs>& ViewTabs() {
  // TabShows counts from 1, so entry 0 here is its tab 1. The third text is null for the last two
  // tabs and must be tested before it is used.
  static const std::array<ViewTab, kViewTabs> tabs{{
      {"File System (Names)", "Select File System w/Files Only", "File System( Files Only )"},
      {"Files w/Properties", "Select File System w/NTFS Properties", "File System NTFS Properties(F5 Refresh)"},
      {"Files w/Zep Sort ", "Select File System w/Zep Sorted ", "File System w/Zep Sort(F5 Refresh)"},
      {"ZepCatalogs", "Select ZepCatalog folder", "ZepCatalogs(.ldb is the active database)"},
      {"Zep Read Memory", "Select Zep Read Memory", nullptr},
      {"Manual Directive", "Select to test a directive file", nullptr},
  }};
  return tabs;
}

const std::vector<const char*>& TabControls() {
  // TabShows compares these exact texts; a name added here without a branch there is shown on no
  // tab.
  static const std::vector<const char*> controls{"Drive1", "Dir1", "File1", "FileSystemNTFS", "FileSystemZepSort",
                                                  "Dir2", "File2", "frmWKS", "frmMANDIR"};
  return controls;
}

bool TabShows(int tab, std::string_view control) {
  // Without this test, tab 0 would pass the "<=" comparisons below.
  if (tab < 1 || tab > kViewTabs) return false;
  if (control == "Drive1") return tab <= 4;
  if (control == "Dir1") return tab <= 3;
  if (control == "File1") return tab == 1;
  if (control == "FileSystemNTFS") return tab == 2;
  if (control == "FileSystemZepSort") return tab == 3;
  if (control == "Dir2" || control == "File2") return tab == 4;
  if (control == "frmWKS") return tab == 5;
  if (control == "frmMANDIR") return tab == 6;
  return false;
}

// No separator is added, so installPath must already end with one.
std::string CatalogFolder(const std::string& installPath) { return installPath + "ZepCatalogs"; }

// Everything from the first point on is replaced: "dump.v2.bin" becomes "dump.mem", and a name
// without a point just gains ".mem".
std::string MemoryFileName(std::string_view text) { return std::string(text.substr(0, text.find('.'))) + ".mem"; }

bool RecentListHolds(const std::vector<std::string>& entries, std::string_view text) {
  // Case is folded as in FixDirectivePathList, so both agree on which entries are equal.
  const std::string wanted = values::toUpperCase(text);
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return values::toUpperCase(e) == wanted; });
}

bool VolumeRequestable(std::string_view text) {
  // The limit of 0x80 keeps out letters that isalnum accepts beyond ASCII in some locales.
  return !text.empty() && text.size() <= 6 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; });
}

bool SingleFileName(std::string_view text) {
  if (text == "." || text == "..") return false;
  // Unlike singleComponent, this also refuses "\" and control characters, while an empty text
  // passes.
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20; });
}

std::vector<std::string> CatalogNameFields(std::string_view fileName) { return values::splitAt(fileName, "_"); }

}  // namespace vor::pemblow

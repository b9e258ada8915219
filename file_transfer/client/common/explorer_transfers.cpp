/*
 * Writes and reads the ";"-separated file list, pastes workstation files, and decides whether a
 * delete, a rename or a document may go ahead. A list travels from the two Build functions as text
 * to ParseFileList, which checks each part again because the text may come from elsewhere, and a
 * workstation result then feeds PasteWorkstationFiles. Refusals and failures come back as texts,
 * verdicts or nullopt for the caller to show. No state is kept between calls; the checks that look
 * at files see the disk as it is at that moment.
 */
#include "file_transfer/client/common/explorer_transfers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "file_transfer/client/common/transfer_rules.h"
#include "platform/launch/launch.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "platform/values/variant.h"

namespace vor::pemblow {
namespace {

namespace fs = std::filesystem;

// The fixed offsets in zepListEntry rest on this width, so the two must change together.
constexpr std::size_t kZepFieldMax = 6;

bool decimalDigits(std::string_view text) {
  // Empty text is refused, so a caller that passes this test has at least one digit to convert.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One component of a path: never empty, ".", "..", nor holding a separator.
bool singleComponent(std::string_view name) {
  // These rules keep a name from the clipboard directly inside its folder once pathIn joins the
  // two. A zero byte is refused as well, because it would end the path early in calls that take a
  // C string.
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\0'; });
}

// Printable without the list's own separators or a folder separator.
bool plainZepField(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Blanks are allowed because shorter fields are padded with them. Bytes above 0x7F fail
    // whether char is signed or not.
    return c >= 0x20 && c < 0x7F && c != '/' && c != '\\' && c != ';' && c != '_' && c != ':';
  });
}

// NAME  _PASSWD_VOLUME:TYPE
bool zepListEntry(std::string_view e) {
  // The name fills 0 to 5, the password 7 to 12, the volume 14 to 19, and the type starts at 21.
  // "ABC   _PW    _VOL001:4" has 22 characters, the shortest that fits. The size is tested first
  // so that e[20] is never read past the end.
  if (e.size() < 22 || e[6] != '_' || e[13] != '_' || e[20] != ':') return false;
  return plainZepField(e.substr(0, 6)) && plainZepField(e.substr(7, 6)) && IsZepVolume(e.substr(14, 6)) &&
         decimalDigits(e.substr(21)) && e.substr(21).size() <= 9;
}

std::string pathIn(const std::string& folder, const std::string& name) {
  // The root folder already ends in "/", so "/" and "a.txt" give "/a.txt" and not "//a.txt".
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

// ---- the list ---------------------------------------------------------------------------

std::string ZepListEntry(const ZepItem& item, std::string_view volumeText) {
  // The type goes last and unpadded, so its length moves no other field. BuildZepList refuses a
  // longer name, password or volume before it calls this.
  return PadZepField(item.name) + "_" + PadZepField(item.password) + "_" + PadZepField(values::trimBlanks(volumeText)) + ":" +
         item.fileType;
}

std::string ZepDeleteEntry(const ZepItem& item) { return item.name + "." + item.password + "." + item.fileType; }

BuiltList BuildWorkstationList(std::string_view folder, const std::vector<std::string>& names, bool cut) {
  BuiltList list;
  // A ";" would shift the fields on reading: the folder "/a;b" would come back as folder "/a" with
  // a file "b".
  if (folder.find(';') != std::string_view::npos) {
    list.refusal = "Folder name holds a \";\" and cannot be listed: " + std::string(folder);
    return list;
  }
  // A cut of a.txt in /data ends up as "NTFILES;/data;a.txt;CUTSOURCE"; a copy ends at the last
  // ";".
  list.text = std::string(kWorkstationListMarker) + ";" + std::string(folder) + ";";
  for (const auto& name : names) {
    if (name.find(';') != std::string::npos) {
      list.refusal = "File name holds a \";\" and cannot be listed: " + name;
      // The names added so far are dropped, so a refused list cannot be used in part.
      list.text.clear();
      return list;
    }
    list.text += name + ";";
  }
  if (cut) list.text += kCutMarker;
  return list;
}

BuiltList BuildZepList(std::int32_t emulatorId, std::string_view volumeText, const std::vector<ZepItem>& items, bool cut) {
  BuiltList list;
  // Entries of earlier items may already be in the list when a later one is refused; clearing both
  // forms keeps a refusal from carrying half a selection.
  const auto refuse = [&](const std::string& why) {
    list.refusal = why;
    list.text.clear();
    list.entries.clear();
    return list;
  };
  // The ";" test takes the volume untrimmed because that is how it goes into the list's third
  // field. The length test takes it trimmed, as ZepListEntry writes it.
  if (volumeText.find(';') != std::string_view::npos) return refuse("Volume holds a \";\": " + std::string(volumeText));
  if (values::trimBlanks(volumeText).size() > kZepFieldMax)
    return refuse("Zep field longer than 6 characters: " + std::string(volumeText));
  list.text = std::string(kZepListMarker) + ";" + values::signedNumberText(values::Variant(emulatorId)) + ";" + std::string(volumeText) + ";";
  for (const auto& item : items) {
    for (const std::string* field : {&item.name, &item.password, &item.fileType})
      if (field->find(';') != std::string::npos) return refuse("Zep field holds a \";\": " + *field);
    for (const std::string* field : {&item.name, &item.password})
      if (field->size() > kZepFieldMax) return refuse("Zep field longer than 6 characters: " + *field);
    const std::string entry = ZepListEntry(item, volumeText);
    list.entries.push_back(entry);
    list.text += entry + ";";
  }
  if (cut) list.text += kCutMarker;
  return list;
}

std::optional<FileList> ParseFileList(std::string_view text) {
  const auto fields = values::splitAt(text, ";");
  // Text without any ";" has only one field and ends here.
  if (fields.size() < 2) return std::nullopt;
  FileList list;
  if (fields[0] == kWorkstationListMarker) {
    list.kind = FileList::Kind::Workstation;
    list.folder = fields[1];
    // Only an absolute folder is accepted, since a relative one would depend on the working
    // directory of the process that pastes.
    if (list.folder.empty() || list.folder[0] != '/' || list.folder.find('\0') != std::string::npos) return std::nullopt;
    // Every name is followed by ";", so the names end before the last
    // field: that field is empty after a copy and the cut marker after a
    // cut. Only there is the marker read, so a file of that name is a name.
    const std::size_t last = fields.size() - 1;
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string& f = fields[i];
      if (f.empty()) continue;
      // "NTFILES;/d;CUTSOURCE;" is a copy of a file called CUTSOURCE, because its last field is
      // the empty one. "NTFILES;/d;CUTSOURCE" is a cut without names.
      if (i == last && f == kCutMarker) {
        list.cut = true;
        continue;
      }
      // A text without the final ";" still names its last file.
      if (!singleComponent(f)) return std::nullopt;
      list.names.push_back(f);
    }
    return list;
  }
  if (fields[0] != kZepListMarker || fields.size() < 3) return std::nullopt;
  list.kind = FileList::Kind::Zep;
  list.emulatorIdText = fields[1];
  const std::string id = values::trimBlanks(fields[1]);
  const bool negative = !id.empty() && id[0] == '-';
  const std::string_view digits = negative ? std::string_view(id).substr(1) : std::string_view(id);
  // Ten digits are enough for "-2147483648" and too few to overflow stoll, which would throw. A
  // value such as 9999999999 passes here and is refused by the range test below.
  if (!decimalDigits(digits) || digits.size() > 10) return std::nullopt;
  const long long value = std::stoll(id);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  list.emulatorId = static_cast<std::int32_t>(value);
  if (!IsZepVolume(fields[2])) return std::nullopt;
  list.volume = fields[2];
  list.cut = fields.back() == kCutMarker;
  // The last field is what follows the last ";" (or the cut marker): never an entry.
  for (std::size_t i = 3; i + 1 < fields.size(); ++i) {
    // One malformed entry rejects the whole list; it is not skipped.
    if (!zepListEntry(fields[i])) return std::nullopt;
    list.names.push_back(fields[i]);
  }
  return list;
}

// ---- documents ------------------------------------------------------------------------------

std::string DocumentKind(std::string_view name) {
  // The first point counts, not the last: "a.v2.txt" has the kind "v2.txt", which
  // DocumentActionFor finds Invalid.
  const auto point = name.find('.');
  if (point == std::string_view::npos) return {};
  return values::toLowerCase(name.substr(point + 1));
}

DocumentAction DocumentActionFor(std::string_view name) {
  const std::string kind = DocumentKind(name);
  // An empty kind alone cannot tell "report" from "report.", so the point is looked for again: the
  // first is NoKind, the second Invalid.
  if (name.find('.') == std::string_view::npos) return DocumentAction::NoKind;
  // The kind ignores case but the log's name does not: "ftdirectivelog.dat" opens in the plain
  // Viewer.
  if (kind == "dat" || kind == "mem" || kind == "bin" || kind == "lld")
    return name == "FTDirectiveLog.dat" ? DocumentAction::ViewerLog : DocumentAction::Viewer;
  if (kind == "txt") return DocumentAction::Shell;
  if (kind == "mdb") return DocumentAction::Catalog;
  return DocumentAction::Invalid;
}

std::string ShellFailureLines(int result) {
  std::string lines = "ShellExecute error = " + std::to_string(result) + "\r\n";
  const std::string_view text = launch::shellErrorText(result);
  if (!text.empty()) lines += "ShellExecute error = " + std::string(text) + "\r\n";
  return lines;
}

// ---- copy and move ----------------------------------------------------------------------------

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must agree.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Works in two passes: every file is copied first, and only then are the sources of a cut removed.
// A failure ends the call without undoing anything, so `copied` and `lines` still tell what was
// done before it. If the copying fails, a cut has removed no source.
FolderPaste PasteWorkstationFiles(const FileList& list, const std::string& target) {
  FolderPaste out;
  std::vector<std::string> copiedSources;
  const bool sameFolder = SameFile(list.folder, target);
  for (const auto& name : list.names) {
    const std::string source = pathIn(list.folder, name);
    const std::string destination = pathIn(target, name);
    // For a cut this skip also saves the file: copied onto itself and then removed as a source, it
    // would be gone. A destination that does not exist yet is never the same file, so the copy
    // goes on.
    if (sameFolder || SameFile(source, destination)) continue;
    std::error_code ec;
    // fs::status follows links, so a link to a regular file is copied as that file. A folder or a
    // missing source ends the whole paste.
    if (!fs::is_regular_file(fs::status(source, ec))) {
      out.failure = "Not a file: " + source;
      return out;
    }
    // A half-written copy never stands under the file's own name.
    const std::string temporary = pathIn(target, "." + name + ".vor-copy-" + std::to_string(::getpid()));
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    // The temporary file lies in the target folder, so the rename stays on one file system and
    // replaces an existing destination in a single step. It runs only after a good copy, and ec
    // then stands for whichever step failed.
    if (!ec) fs::rename(temporary, destination, ec);
    if (ec) {
      // The cleanup gets its own error code, so ec keeps the reason for the message.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      out.failure = "Copy of " + source + " failed: " + ec.message();
      return out;
    }
    ++out.copied;
    copiedSources.push_back(source);
    out.lines.push_back("Source file-" + source + " to " + "Destination file-" + destination + "\r\n");
  }
  if (!list.cut) return out;
  for (const auto& source : copiedSources) {
    std::error_code ec;
    // A source that has already gone is no error for fs::remove, so the loop continues and reports
    // it as deleted.
    fs::remove(source, ec);
    if (ec) {
      out.failure = "Removal of " + source + " failed: " + ec.message();
      return out;
    }
    out.lines.push_back("Deleted source file-" + source + "\r\n");
  }
  return out;
}

// ---- delete -----------------------------------------------------------------------------------

DeleteVerdict CheckWorkstationDelete(const std::string& name, const std::string& path,
                                     const std::vector<std::string>& protectedPaths) {
  // The order decides which reason is given: a protected file without write permission is InUse,
  // not ReadOnly. The template is matched by exact name in whatever folder it lies.
  if (name == kCatalogTemplateName) return DeleteVerdict::Template;
  // Comparing the texts as well protects a path that cannot be found on disk, where SameFile is
  // false. Empty entries protect nothing.
  for (const auto& p : protectedPaths)
    if (!p.empty() && (p == path || SameFile(p, path))) return DeleteVerdict::InUse;
  struct stat st {};
  // lstat looks at a link itself and not at its target, so links, folders and missing paths pass
  // on to Delete. Mode 0444 & 0222 is 0 and gives ReadOnly; 0644 & 0222 leaves 0200 and passes.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return DeleteVerdict::ReadOnly;
  return DeleteVerdict::Delete;
}

// ---- rename ---------------------------------------------------------------------------------

std::string WorkstationRenameRefusal(const std::string& folder, const std::string& oldName, const std::string& newName) {
  if (!singleComponent(newName)) return "Not a file name: " + newName;
  if (newName == oldName) return {};
  const std::string target = pathIn(folder, newName);
  // With lstat a dangling link still occupies its name: SameFile is false for it, so the new name
  // is refused.
  struct stat st {};
  // Another spelling of the same file (a name differing in case on a folder
  // that ignores case) is the file itself.
  if (::lstat(target.c_str(), &st) == 0 && !SameFile(target, pathIn(folder, oldName)))
    return "A file named " + newName + " already exists";
  return {};
}

bool ZepRenameTextValid(std::string_view text) {
  const auto point = text.find('.');
  if (point == std::string_view::npos) return false;
  // The split is at the first point, so a second one lands in the password and fails zepChars.
  // "ABC.12" and "ABC." are valid, while "ABC" and ".12" are not.
  const std::string_view name = text.substr(0, point), password = text.substr(point + 1);
  const auto zepChars = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  };
  return !name.empty() && name.size() <= kZepFieldMax && password.size() <= kZepFieldMax && zepChars(name) && zepChars(password);
}

// ---- the manual directive panel -----------------------------------------------------------------

std::vector<std::string> FixDirectivePathList(std::vector<std::string> entries, const std::string& chosen) {
  // Without a choice the list comes back unchanged, empty entries included.
  if (chosen.empty()) return entries;
  // After an erase the next entry moves into position i, so i advances only when an entry stays.
  // From "", "a", "" this leaves "a", "".
  for (std::size_t i = 0; i < entries.size();) {
    if (entries[i].empty() && i + 1 < entries.size())
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  const std::string key = values::toUpperCase(chosen);
  // Equal entries go before the insert, or the new one would be erased with them. Choosing "A" for
  // "a", "" gives "A", "".
  std::erase_if(entries, [&](const std::string& e) { return values::toUpperCase(e) == key; });
  entries.insert(entries.begin(), chosen);
  return entries;
}

}  // namespace vor::pemblow

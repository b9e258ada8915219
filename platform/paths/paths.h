// Windows-style paths as the suite's registry values, databases, directive
// files and programs write them ("Bin\MalvorDB.mdb", an install folder ending
// in "\", "C:\Vor\EchoPrint\", "Bin\Brimso.exe") turned into Linux paths, in
// one place; and names that come from outside (a node, the clipboard, typed
// text, a directive line) confined to the folder they are meant for.
//
// Conversion rules (toLinux):
// - "\" and "/" both separate components; repeated separators count as one;
//   a trailing separator is kept ("Bin\" gives ".../Bin/").
// - Each component is looked up in the folder reached so far without regard
//   to ASCII letter case. When several entries match (a folder holding both
//   "Bin" and "bin"), the one first in byte order wins, whatever the spelling
//   asked for, so "bin\x" and "Bin\x" always name the same file.
// - A component that does not exist keeps its spelling, except the suite's
//   own folder names (knownFolders()), which take their proper spelling, so
//   that a folder created from the result is "ZepTmp" however the caller
//   spelled it. Letters outside ASCII compare exactly.
// - "<Name>.exe" (any case) as the last component becomes the program
//   "<Name>".
// - "." is dropped and ".." goes up one folder, by the text (as Windows does),
//   never above the root of the drive or of "/".
// - "C:\...": the drive letter is looked up in the drive map (by default the
//   values of HKLM\SOFTWARE\BRAKMOOR\Vor\DriveMap, value name the letter, data
//   the absolute Linux folder standing for the drive's root). A drive without
//   a mapping is an error (UnmappedDrive): guessing a folder for "C:\" would
//   let a stale path from an old Windows installation write anywhere. "C:x"
//   counts as "C:\x". A text beginning with a single "\" lies on the current
//   drive, taken to be C:.
// - A text beginning with "/" is a Linux path already and is resolved as one.
// - Any other text is relative: it resolves against `base` (usually the
//   install folder) when one is given, else against the current folder (and
//   the result stays relative).
// - The base and a drive's mapped folder are taken as they are; only the
//   components of the text are resolved.
// - Errors: empty text, NUL bytes, UNC names ("\\server\share").
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vor::paths {

// Registry key (machine hive) that holds the drive map.
inline constexpr std::string_view kDriveMapKey = "SOFTWARE\\BRAKMOOR\\Vor\\DriveMap";

enum class PathErrc {
  Empty,           // no text, or a name that names no file ("", ".", ".\")
  NulByte,         // a NUL byte in the text
  Unc,             // "\\server\share": no such thing here
  UnmappedDrive,   // a drive letter without an entry in the drive map
  BadDriveMapping, // the drive map names no absolute folder for the drive
  Absolute,        // confine: an absolute name
  DriveLetter,     // confine: a name beginning with a drive letter
  ParentComponent, // confine: a ".." component
  TooLong,         // confine: a component over 255 bytes or a path over 4095
  SymlinkEscape,   // confine: a symbolic link inside the folder leads out of it
  BadFolder,       // confine: no folder given
};

struct PathError {
  PathErrc code;
  std::string message;  // for the operator: says what was wrong with which text
};

// Thrown by Result::value() when there is no value; nothing else in this
// library throws on account of its input.
class PathException : public std::runtime_error {
 public:
  explicit PathException(PathError e) : std::runtime_error(e.message), error_(std::move(e)) {}
  const PathError& error() const { return error_; }

 private:
  PathError error_;
};

// A value or the reason there is none.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(PathError error) : v_(std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  const T& value() const {
    if (!has_value()) throw PathException(std::get<1>(v_));
    return std::get<0>(v_);
  }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  // Only when !has_value().
  const PathError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, PathError> v_;
};

// The drive map: upper-case drive letter -> the folder standing for the
// drive's root, or nothing when the drive is not mapped.
using DriveMap = std::function<std::optional<std::string>(char drive)>;

// The map toLinux uses when the caller gives none. Until a test or program
// installs another, it is the machine hive's map: string values under
// kDriveMapKey named by the drive letter ("C" -> "/srv/vor-c"), read afresh
// on every lookup.
DriveMap defaultDriveMap();
// Installs `map` as the process's default; an empty function restores the
// machine hive's map.
void setDefaultDriveMap(DriveMap map);

// The suite's folders below the install folder, in their proper spelling.
const std::array<std::string_view, 8>& knownFolders();

// The Linux path of a Windows-style (or Linux) path text; see the rules above.
Result<std::filesystem::path> toLinux(std::string_view text, const std::filesystem::path& base = {},
                                      const DriveMap& drives = {});

// The path to show the operator: the Linux path when the text converts, else
// the text as it stands (so a message can still say what was configured).
std::string forDisplay(std::string_view text, const std::filesystem::path& base = {},
                       const DriveMap& drives = {});

// Whether the text names something that exists (a folder, for isFolder),
// found without regard to case. False also when the text does not convert.
bool exists(std::string_view text, const std::filesystem::path& base = {}, const DriveMap& drives = {});
bool isFolder(std::string_view text, const std::filesystem::path& base = {}, const DriveMap& drives = {});

// Joins a folder text and a name the way the programs build paths: a folder
// that ends in "\" or "/" (as the install folder does) is followed directly
// by the name, without doubling the separator; any other folder gets the
// separator it already uses ("/" for a Linux path, else "\"). An empty
// folder gives the name.
std::string join(std::string_view folder, std::string_view name);

// A path text cut into its parts; "\" and "/" both separate.
// "C:\IN\DATA.BIN" -> {"C:", "\IN\", "DATA", ".BIN"}.
struct PathParts {
  std::string drive;      // "C:" or empty
  std::string folder;     // up to and including the last separator, or empty
  std::string name;       // file name before its last "."
  std::string extension;  // from the last "." of the file name on, or empty
};
PathParts split(std::string_view text);
// The file name: name and extension ("" when the text ends in a separator).
std::string fileName(std::string_view text);
// Drive and folder: the text up to and including the last separator.
std::string folderOf(std::string_view text);

// The folder of the running program's executable (the install's Bin for the
// suite's programs); empty when the system cannot tell.
std::filesystem::path programFolder();

// The path of `name` inside `folder`, or why the name may not be used there.
// The name may hold subfolders ("sub\x.txt") and is resolved without regard
// to case like toLinux, but it may not leave the folder: absolute names,
// drive letters, ".." components, NUL bytes and empty names are refused, and
// so is a name reaching through a symbolic link inside the folder whose
// target lies outside it (existing or not, since writing through a dangling
// link would create its target). Never throws.
Result<std::filesystem::path> confine(const std::filesystem::path& folder, std::string_view name);

}  // namespace vor::paths

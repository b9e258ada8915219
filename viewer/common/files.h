// File access shared by the data file support libraries: the path texts
// their callers hand over (Windows-style or Linux) made into Linux paths, and
// files opened the ways the readers open them. The originals opened every
// file shared with other readers and writers; Linux needs no share modes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vor::viewer {

// The Linux path of a caller's path text, or nothing when it names no
// possible file (empty, a NUL byte, an unmapped drive, a UNC name).
std::optional<std::string> linuxPath(std::string_view text);

// Opens an existing file for reading. A folder is refused, as Windows
// refuses to open one as a file. -1 on failure.
int openForReading(std::string_view text);

// Creates or empties a file for reading and writing. -1 on failure.
int createOrEmpty(std::string_view text);

// Opens a file for reading and writing, creating it empty when it is
// missing and never emptying it. -1 on failure.
int openOrCreate(std::string_view text);

// Whether the find-first search of Windows finds an entry for the text: the
// file or folder itself, or, when the last component holds "*" or "?", any
// entry of its folder that the pattern matches without regard to case.
bool anyEntryMatches(std::string_view text);

}  // namespace vor::viewer

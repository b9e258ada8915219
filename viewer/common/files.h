// File access shared by the data file support libraries: the path texts
// their callers hand over (Windows-style or Linux) made into Linux paths, and
// files opened the ways the readers open them. Every file is open to other
// readers and writers at once; Linux needs no share modes for that.
// Only regular files are opened: a FIFO, a device or a socket could block a
// reader for ever or feed it without end.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vor::viewer {

// The Linux path of a caller's path text, or nothing when it names no
// possible file (empty, a NUL byte, an unmapped drive, a UNC name).
std::optional<std::string> linuxPath(std::string_view text);

// Why an open failed: anything but a regular file (a folder apart) is told
// apart, so that readers can say so.
enum class OpenError { None, Failed, NotRegular };

// Opens an existing file for reading. A folder is refused, as Windows
// refuses to open one as a file. -1 on failure.
int openForReading(std::string_view text, OpenError* error = nullptr);

// Creates or empties a file for reading and writing. -1 on failure.
int createOrEmpty(std::string_view text);

// Opens a file for reading and writing, creating it empty when it is
// missing and never emptying it. -1 on failure.
int openOrCreate(std::string_view text);

// An output written whole or not at all: the text goes into a new file in
// the target's folder, which takes the target's place only on commit();
// without one the new file is removed and the target stays as it was, or
// absent. A target that is a symbolic link is replaced where the link
// points; one that is not a regular file is refused. A target that this
// user may write in a folder that takes no new file is written in place:
// the text waits in a temporary file and is copied over the target on
// commit().
class ReplacingOutput {
 public:
  ReplacingOutput() = default;
  ~ReplacingOutput();
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  // The new file's descriptor (its mode that of the target, or 0666 less
  // the umask), or -1 when the text names no possible file or something
  // other than a regular file, or the folder takes no new file.
  int create(std::string_view text);
  // Whether the target exists, and then its device and inode.
  bool target(dev_t& dev, ino_t& ino) const;
  // Renames the new file (closed by now) into place; false when it could
  // not be, the new file then removed.
  bool commit();
  // After a failed conversion: the target becomes an empty file, so nobody
  // takes the previous document's text for this one's.
  bool commitEmpty();

 private:
  void discard();
  bool copyOver();

  std::string target_;
  std::string temporary_;
  int held_ = -1;  // the temporary text to copy over a target in place
  bool targetExists_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Whether the find-first search of Windows finds an entry for the text: the
// file or folder itself, or, when the last component holds "*" or "?", any
// entry of its folder that the pattern matches without regard to case.
bool anyEntryMatches(std::string_view text);

}  // namespace vor::viewer

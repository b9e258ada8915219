// The echo file every echoing program writes (the typers, the Lyr1 station,
// the console, the line printer's server): where the file of the day lies,
// the one writer that appends the echoed texts to it, and the words the
// programs use about texts it could not write. Qt-free.
//
// The writer's rule: a text the file did not take whole keeps only its
// unwritten rest, in front of the texts after it, and the next pass goes on
// from there, so the file never holds a text twice nor a text cut for good
// (a pass that ends part way through a line completes that line first).
// At the close, when the rest of a text cannot be written, the file is cut
// back to its last whole line; a writer that finds its file not ending in a
// line end starts on a new line. The rest of a cut line goes only into the
// file that holds its head: a file that is not the one the writer left (the
// user removed, emptied or replaced it, or something else wrote to it)
// starts with a whole line, the rest counted with the lines let go. Every
// echo file is CR LF: a line is whole
// once its LF is in the file.
// Producers only add to the list under its lock; the writer takes the whole
// list out under the lock and writes outside it, so a slow disk never makes
// a producer wait longer than a list swap.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/paths/paths.h"

namespace vor::echo {

// The Linux path of the echo file named `echoFileName` (a folder and the
// file name built from node ID, type word, port and date). The folder part
// goes through the paths rules (a relative folder lies below `base`, the
// install folder); the file name is confined to that folder. A node ID or
// type word holding "/", "\" or ".." is refused: it comes from the
// configuration, not from the operator, and must not move the file.
paths::Result<std::filesystem::path> echoFilePath(std::string_view echoFileName, std::string_view nodeId,
                                                  std::string_view typeWord, const std::filesystem::path& base);

// Opens `path` for appending, created when missing (mode 0644 less the
// umask), never truncated; -1 with errno set when it cannot be. Only a
// regular file is opened.
int openForAppend(const std::filesystem::path& path);

// Appends `text` to the file at `path`; false when it cannot be opened or
// written (nothing is then written partially on purpose).
bool appendToFile(const std::filesystem::path& path, std::string_view text);

// "Echo file - N older lines were dropped while they could not be written":
// what every program says, where it says it, of texts the bound let go.
std::string droppedText(std::size_t lines);
// "N lines of the echo file were not written (cause): file", the cause left
// out when there is none: what a close says of texts it could not write.
// The cause comes before the file's name: a long name is cut at the end of
// a message log record.
std::string unwrittenText(std::size_t lines, std::string_view cause, std::string_view file);
// "Echo file not written (cause): file", or without ": file" when `file` is
// empty: what every program says, wherever it says it, when the echo file
// cannot be written (the cause first, for the same reason).
std::string notWrittenText(std::string_view cause, std::string_view file = {});

// Texts the writer's list keeps while the file cannot be written; beyond
// either bound the oldest go (never the newest, never the rest of a text the
// file holds in part), and the next pass says how many.
struct EchoBounds {
  std::size_t texts = 100000;
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
};

class EchoFileWriter {
 public:
  using Bounds = EchoBounds;
  static constexpr std::size_t kDefaultBound = EchoBounds{}.texts;

  // What a pass has to say, for the program's own window.
  using Report = std::function<void(const std::string&)>;
  // The system call a pass writes with (as ::write); tests give one that
  // takes fewer bytes than asked or fails part way.
  using Write = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

  // How a pass ended.
  enum class Outcome {
    Nothing,     // nothing was listed
    Written,     // every listed text is in the file
    NewFailure,  // the file could not be opened or written, said now
    Failing,     // the same failure again, said before
  };
  enum class Failure { None, Open, Write };
  struct Pass {
    Outcome outcome = Outcome::Nothing;
    Failure failure = Failure::None;  // what failed in this pass
    std::size_t dropped = 0;          // texts the bound let go or a cut took off, since the last pass that said so
    // The file they were cut from when it is not the one this pass wrote
    // (the last day's): its shown name as its passes gave it, else its
    // path; empty otherwise.
    std::string droppedFrom;
  };

  explicit EchoFileWriter(Bounds bounds = {});
  explicit EchoFileWriter(std::size_t texts) : EchoFileWriter(Bounds{texts}) {}

  void setWrite(Write write) { write_ = std::move(write); }

  // A producer's text and its line end, written later as they stand (one
  // text).
  void append(std::string_view text, std::string_view end = {});
  // The words of the open failure's line ("<stamp> <words> - <name> ").
  void setOpenFailureWords(std::string words) { openFailure_ = std::move(words); }
  // The write failure's line from the stamp, the cause and the shown name;
  // "<stamp> Echo write file failed- <name> " with CR LF unless set.
  using WriteFailureLine = std::function<std::string(const std::string& stamp, const std::string& cause,
                                                     const std::string& shownName)>;
  void setWriteFailureLine(WriteFailureLine line) { writeFailureLine_ = std::move(line); }
  // Echo switched off: what is not yet written goes (all but the rest of a
  // text the file holds in part, which the next pass completes), and so
  // does the memory of a failure said (the next failure is said again).
  void clear();
  // Texts listed (a text written in part counts as one).
  std::size_t pending() const;
  // What a close has to count: the texts listed, those dropped that no pass
  // has said yet, and those the close's cut took off the file.
  std::size_t unwritten() const;
  // The longest time a producer waited for the list lock.
  std::chrono::nanoseconds longestWait() const;

  // One pass: every listed text, and those added while it runs, appended to
  // the file `target` names, opened once. Texts the bound let go are said
  // first ("<stamp> " + droppedText + " \r\n") and counted in the result. A
  // failure to open or to write is reported once, however many passes meet
  // it, until a pass writes what it found listed (an open alone proves
  // nothing: on a full disk the open succeeds and the writes fail), as
  // "<stamp> <open failure words> - <shownName> " or "<stamp> Echo write
  // file failed- <shownName> " with CR LF; what was not written stays
  // listed, in order, for the next pass. Without `report` nothing is said
  // and the result alone tells.
  //
  // A pass to another file than the last (the day changed) while the last
  // holds a text in part cuts that file back as finish() does, and says
  // what it took off with the texts the bound let go.
  //
  // The first pass on a file (at the start, after a change of day) looks at
  // its end: a file that does not end in a line end (a run before this one
  // ended part way through a line) gets one first ("\n" after a lone CR,
  // CR LF otherwise), so no line of this run joins a line of an earlier one.
  // So does a pass that finds the file not as this writer left it (another
  // file in its place, or a size other than where its last write ended);
  // the rest of a text cut in the file it left then goes, and is counted
  // and said with the texts let go.
  Pass pass(const paths::Result<std::filesystem::path>& target, const std::string& stamp = {},
            const std::string& shownName = {}, const Report& report = {});
  // The close's pass: as pass(), and when texts are left (the disk is full,
  // the rest of a text cannot be written) the file is cut back to its last
  // whole line, never below where this writer found the file it now holds
  // (a file emptied or made anew is cut from its start). What the cut takes
  // off, the rest of the text it held in part and the texts written whole
  // since the last line end, goes from the list and is counted by
  // unwritten() with the texts still listed. The cut needs no room on the
  // disk.
  Pass finish(const paths::Result<std::filesystem::path>& target, const std::string& stamp = {},
              const std::string& shownName = {}, const Report& report = {});
  // Why the last pass failed (the system's text), or "" after one that wrote;
  // the system's error number, 0 when there is none.
  std::string failure() const;
  int failureCode() const;

 private:
  void trimLocked();
  // Looks at the end of the file `fd` holds (its status `st`) when it is not
  // the one written last: where this writer found it and whether a line end
  // is owed.
  void meetFile(int fd, const struct stat& st, const std::filesystem::path& path, const std::string& shownName);
  // Whether the file at `path` with status `st` is the one this writer left:
  // the same file, ending where its last write ended.
  bool sameFile(const std::filesystem::path& path, const struct stat& st) const;
  // The rest of a text the last file holds in part goes, counted with the
  // texts let go; `from` names that file when it is not the one written now.
  void dropRest(const std::string& from);
  // After the first `texts` texts of `sizes`, laid out in `written`, went
  // into the file whole: how many of them its last line end leaves open.
  void countOpenTexts(std::string_view written, const std::deque<std::size_t>& sizes, std::size_t texts);
  // Cuts the file back to its last whole line (finish(), and a change of
  // day while the last file holds a text in part).
  void cutBack(const std::filesystem::path& path, bool closing);

  // The listed texts, one after another from buffer_[head_] on (what lies
  // before head_ has gone), and each text's size, in order: one buffer, so
  // that a text costs an append and a pass writes the buffer as it lies.
  struct List {
    std::string buffer;
    std::size_t head = 0;
    std::deque<std::size_t> sizes;
    std::size_t bytes() const { return buffer.size() - head; }
  };

  mutable std::mutex mutex_;
  List list_;  // under mutex_, and all below up to the writer's own
  // The first text of list_ is the rest of one the file holds in part.
  bool restFirst_ = false;
  Bounds bounds_;
  std::size_t dropped_ = 0;
  std::size_t cutOff_ = 0;
  std::string droppedFrom_;  // the file a cut took dropped_ from, when not the current one
  std::chrono::nanoseconds longestWait_{0};
  Failure shown_ = Failure::None;
  std::string cause_;  // read by whoever closes
  int code_ = 0;
  // Used by the writer only.
  std::string openFailure_ = "Echo file failed to open";
  WriteFailureLine writeFailureLine_;
  Write write_;
  // The file written last (its path, its shown name, which file it is and
  // where this writer's last write ended), its size when this writer met
  // it, the line end still owed before the first text, and how many texts
  // written whole lie after its last line end (the cut at the close takes
  // them).
  std::filesystem::path file_;
  std::string fileShown_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t end_ = 0;
  off_t floor_ = 0;
  std::string lineEndOwed_;
  std::size_t openTexts_ = 0;
};

// What a program logs of the texts a pass let go: droppedText and the file
// they were meant for, the pass's own (`file`, as the program shows it)
// unless they were cut from the last day's.
std::string droppedText(const EchoFileWriter::Pass& pass, std::string_view file);

}  // namespace vor::echo

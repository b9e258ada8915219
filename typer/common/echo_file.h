// The typer's echo to file without a window: where the file of the day lies,
// and the list of echoed texts with the writer that appends them to it.
// Producers (the window's thread) only add to the list under its lock; the
// writer takes the whole list out under the lock and writes outside it, so
// a slow disk never makes a producer wait longer than a list swap. Qt-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/paths/paths.h"

namespace vor::typer {

// The Linux path of the echo file named `echoFileName` (as MakeEchoFileName
// built it from FilePath, node ID, type word, port and date). The folder part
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

class EchoFileWriter {
 public:
  // Texts the list keeps while the file cannot be written; beyond it the
  // oldest go, and the next pass says how many.
  static constexpr std::size_t kDefaultBound = 100000;

  // What a pass has to say, for the paper window.
  using Report = std::function<void(const std::string&)>;

  // How a pass ended.
  enum class Outcome {
    Nothing,     // nothing was listed
    Written,     // every listed text is in the file
    NewFailure,  // the file could not be opened or written, said now
    Failing,     // the same failure again, said before
  };

  explicit EchoFileWriter(std::size_t bound = kDefaultBound) : bound_(bound) {}

  // A producer's text, written later as it stands.
  void append(std::string text);
  // The words of the open failure's line ("<stamp> <words> - <name> ").
  void setOpenFailureWords(std::string words) { openFailure_ = std::move(words); }
  // Echo switched off: what is not yet written goes, and so does the memory
  // of a failure said (the next failure is said again).
  void clear();
  std::size_t pending() const;
  // The longest time a producer waited for the list lock.
  std::chrono::nanoseconds longestWait() const;

  // One pass: every listed text, and those added while it runs, appended to
  // the file `target` names, opened once. `stamp` and `shownName` fill the
  // messages (the time stamp and the echo file name last stored). A failure
  // to open or to write is reported once, however many passes meet it,
  // until a pass writes what it found listed (an open alone proves nothing:
  // on a full disk the open succeeds and the writes fail); the texts not
  // written stay listed, in order, for the next pass.
  Outcome pass(const paths::Result<std::filesystem::path>& target, const std::string& stamp,
               const std::string& shownName, const Report& report);
  // Why the last pass failed (the system's text), or "" after one that wrote;
  // the system's error number, 0 when there is none.
  std::string failure() const;
  int failureCode() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> list_;
  std::size_t bound_;
  std::size_t dropped_ = 0;
  std::chrono::nanoseconds longestWait_{0};
  enum class Failure { None, Open, Write };
  Failure shown_ = Failure::None;  // under mutex_
  std::string cause_;              // under mutex_: read by whoever closes
  int code_ = 0;                   // under mutex_
  // Used by the writer only.
  std::string openFailure_ = "Echo file failed to open";
};

}  // namespace vor::typer

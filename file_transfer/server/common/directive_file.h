// Directive files: batches of receives, sends and memory reads written one
// entry a line ("[RECEIVE] = ABC.PW.D00001;ABC.TXT"). This is the reading
// and parsing side, free of the server: the line reader, the tokenizer, the
// parser's state table, the NT name rule of an entry, the default folder of
// [DIR] and the texts of the error report. The server's runner
// (directive_request.cpp) drives it line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vor::hoxley {

// A line longer than this is refused as too complex (error 14).
inline constexpr std::size_t kMaxDirectiveLine = 4096;
inline constexpr std::size_t kMaxDirectiveTokens = 50;
// A directive file larger than this is refused when it is opened.
inline constexpr std::size_t kMaxDirectiveFileSize = 16 * 1024 * 1024;

// The lines of a directive file. Opened read-only and without blocking on
// a fifo or device: only a regular file is accepted.
class DirectiveReader {
 public:
  // False with the system's error number (errno) and its text.
  bool open(const std::string& path, int& cause, std::string& error);
  void close();
  bool isOpen() const { return open_; }
  // The next line that is no comment (empty, or beginning with "*"); CR
  // before LF dropped. Nullopt at the end of the file.
  std::optional<std::string> nextDirectiveLine();

 private:
  std::string text_;
  std::size_t at_ = 0;
  bool open_ = false;
};

enum class TokenKind { Word, Separator, Sign, Other };

struct DirectiveToken {
  std::string text;
  TokenKind kind;
  // The character index that error reports point at: just after a word,
  // at any other token.
  std::size_t position;
};

// Splits an upper-cased directive line. False (error 14) past
// kMaxDirectiveTokens tokens; `tooMany` then gives the position of the
// first token too many.
bool TokenizeDirectiveLine(std::string_view line, std::vector<DirectiveToken>& tokens, std::size_t& tooMany);

enum class EntryKind : int { None = 0, Receive = 1, Send = 2, Memory = 4, End = 5, Flags = 6, Dir = 7 };

// The options of a line or the defaults: O, S, R, L and D.
struct DirectiveFlags {
  bool overwrite = true;
  bool stripControl = false;
  bool stripRecord = false;
  bool linkLoad = false;
  bool appendDate = false;
  // "O+,S-,R-,L-,D-,"
  std::string text() const;
};

// The default drive and folder that [DIR] sets. The folder is a Linux path
// ending in "/"; the drive stays empty unless a line names one.
struct DirectiveDefaults {
  std::string drive;
  std::string folder;
  std::string text() const { return drive + folder; }
};

// One parsed line.
struct DirectiveEntry {
  EntryKind kind = EntryKind::None;
  std::string volume, name, password;  // six characters each, blanks kept
  std::string ntPath, ntFile;
  std::int32_t start = 0, device = 0, length = 0;
  int format = 24;
  DirectiveFlags flags;  // the defaults with the line's own flags applied
};

// Parses one upper-cased line with the current defaults. [FLAGS] changes
// `flags` in `defaults`; [DIR] changes the drive and folder (checked to
// exist). 0 on success, else the error code with `position` set.
int ParseDirectiveLine(std::string_view line, DirectiveDefaults& defaults, DirectiveFlags& defaultFlags,
                       DirectiveEntry& entry, std::size_t& position);

// The NT path and file of an entry from the name its line gives (empty
// when none): 0, or error 12 (a send without a file name) or 9 (a name
// that does not convert to a path here).
int ResolveEntryNTName(DirectiveEntry& entry, std::string_view given, const DirectiveDefaults& defaults);

// [DIR]: the new default drive and folder, which must exist. 0, or 10 with
// the defaults unchanged.
int SetDefaultDirectory(std::string_view path, DirectiveDefaults& defaults);

// The two status lines of an error report: the caret under `position` of
// the logged line "<number>. <line>", then the code's text.
std::vector<std::string> ReportDirectiveError(int code, std::size_t position, int lineNumber);
std::string_view DirectiveErrorText(int code);

}  // namespace vor::hoxley

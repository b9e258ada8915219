// The file viewer's decisions that need no window: which documents it takes
// and how it lists them, the texts of its status panels, its command line,
// the recent-document list, the ring-log names the open dialog knows and
// the window placement rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vor::nissel {

// Panel 7 texts (each with two trailing blanks).
inline constexpr std::string_view kOctalLabel = "Kestra OCTAL Format  ";
inline constexpr std::string_view kHexLabel = "Kestra HEX Format  ";
inline constexpr std::string_view kRawHexLabel = "Kestra RAW HEX Format  ";
inline constexpr std::string_view kAsciiLabel = "ASCII Documents  ";
inline constexpr std::string_view kDmpsaveLabel = "DMPSAVE Documents  ";

// Panel 2 texts.
inline constexpr std::string_view kProcessing = "Processing Request";
inline constexpr std::string_view kLoading = "Loading file";
inline constexpr std::string_view kDone = "Done";
inline constexpr std::string_view kFailed = "Process Request Failed";

// CurrentViewFormat.
enum ViewFormat : std::int16_t { kOctal = 1, kHex = 2, kRawHex = 3, kAscii = 4, kBinaryOctal = 5 };

// CurrentViewKind: what the window shows and what its deferred load runs.
enum ViewKind : std::int32_t {
  kNothing = 0,
  kDocument = 1,
  kLogFile = 2,
  kDiskServerLogFile = 5,
  kQfile = 6,
  kGlobalLog = 7,
  kDiskServerLocal = 8,
  kTuvexLocal = 9,
};

bool containsNoCase(std::string_view text, std::string_view part);
// The position of `part` in `text` compared without regard to case.
std::size_t findNoCase(std::string_view text, std::string_view part);

// True when the name holds ".mem", ".bin", ".lld", ".txt" or ".dat"
// anywhere, in any case.
bool IsValidFileExtension(std::string_view name);

// How a document is listed, by the last three characters of its path:
// "mem"/"MEM" an octal memory image listing, "bin"/"BIN" an octal binary
// file listing, anything else the file itself as text.
struct DocumentFormat {
  ViewFormat viewFormat;     // kOctal, kBinaryOctal or kAscii
  std::int16_t outPutFormat; // handed to the control
  bool octalMark;            // the Octal entry is marked, else ASCII
  std::string_view label;
  bool convert;              // listed through the control
};
DocumentFormat formatByName(std::string_view path);

// Panels 3 to 6 for a memory image's header fields.
struct DocumentInfo {
  std::string device, start, length, format;
};
DocumentInfo documentInfo(std::int32_t logicalDevice, std::int32_t startAddress, std::int32_t dataLength,
                          std::int16_t sourceDataFormat);

// Panel 1 after load: the clipboard's state as a code (1 text, 2 bitmap,
// 4 device-independent bitmap, 8 rich text, summed) and its text.
std::string_view clipboardText(int code);

// The command line: the process's arguments joined by blanks, as the
// program saw its command line.
enum class StartKind { Register, Unregister, Embedding, Document, Empty };
struct StartRequest {
  StartKind kind = StartKind::Empty;
  std::string document;  // for Document: the path, quotes removed
};
StartRequest parseCommandLine(std::string_view commandLine);

// The recent-document list after the box's text `text` is put at its head:
// empty entries and entries equal to the text (exactly) removed, the text
// inserted first (also when empty).
std::vector<std::string> updateRecentList(std::vector<std::string> list, const std::string& text);
inline constexpr std::size_t kRecentEntriesKept = 30;

// The window's position and size in twips, as stored.
struct ViewerPlacement {
  double top = 10, left = 10, width = 5000, height = 10000;
};
// The stored placement made to fit: a negative top or left becomes 10, a
// width or height beyond the screen becomes the screen's less 500.
ViewerPlacement fitToScreen(ViewerPlacement p, double screenWidth, double screenHeight);

// The open dialog's filter, and its folder and file name before any choice.
extern const std::string kOpenFilter;
inline constexpr std::string_view kDefaultOpenFolder = "Brakmoor\\Kestra\\";
inline constexpr std::string_view kDefaultOpenFileName = "Brakmoor\\Kestra\\*.*";

// What choosing a file in the open dialog asks for: one of the three ring
// logs by its exact name, or an ordinary document.
struct OpenChoice {
  ViewKind kind = kDocument;     // kGlobalLog, kDiskServerLocal, kTuvexLocal or kDocument
  std::string localLogReadFile;  // the text file beside a disk server or Tuvex log
  std::string localLogDatFile;
};
// `title` is the chosen file's name (compared exactly), `path` its full path.
OpenChoice openChoice(std::string_view title, std::string_view path);

// The open dialog's first folder: the box's text before its file name when
// it has one, else the stored folder.
std::string initialFolder(std::string_view boxText, std::string_view storedFolder);

}  // namespace vor::nissel

/*
 * Answers the viewer's questions about names, formats, panel texts, the command line and window
 * placement from the arguments alone. No function keeps state or touches a window or a file, so
 * they can be called in any order. Text searches share one case folding: the extension test, the
 * log paths and the first folder all go through findNoCase. Format choice and log titles are
 * compared exactly instead.
 */
#include "viewer/nissel/viewer_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/paths/paths.h"

namespace vor::nissel {

namespace {

// Folds only A to Z, whatever the locale; bytes above 0x7F pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// A whole number with a blank where a minus sign would go.
std::string withSignBlank(std::int32_t v) { return v < 0 ? std::to_string(v) : " " + std::to_string(v); }

// The octal digits of a Long: the two's complement bits of a negative one.
std::string octal(std::int32_t v) { return fmt::format("{:o}", static_cast<std::uint32_t>(v)); }

}  // namespace

// Folding keeps one character for one, so the position also holds in the unfolded text and callers
// may cut there.
std::size_t findNoCase(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                              [](char a, char b) { return lower(a) == lower(b); });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool containsNoCase(std::string_view text, std::string_view part) {
  return findNoCase(text, part) != std::string_view::npos;
}

bool IsValidFileExtension(std::string_view name) {
  for (std::string_view ext : {".mem", ".bin", ".lld", ".txt", ".dat"})
    if (containsNoCase(name, ext)) return true;
  return false;
}

DocumentFormat formatByName(std::string_view path) {
  // No dot is required, and a path under three characters is compared whole. Mixed case such as
  // "a.Mem" falls through to the text listing.
  const std::string_view last = path.size() >= 3 ? path.substr(path.size() - 3) : path;
  if (last == "mem" || last == "MEM") return {kOctal, 1, true, kOctalLabel, true};
  if (last == "bin" || last == "BIN") return {kBinaryOctal, 5, true, kOctalLabel, true};
  return {kAscii, 4, false, kAsciiLabel, false};
}

// A start address of 8 reads "Start Address = 10 ", and -1 reads 37777777777. A device of 1 gets
// two blanks before its digit, the first being the sign's place.
DocumentInfo documentInfo(std::int32_t logicalDevice, std::int32_t startAddress, std::int32_t dataLength,
                          std::int16_t sourceDataFormat) {
  return {"Logical device = " + withSignBlank(logicalDevice) + " ", "Start Address = " + octal(startAddress) + " ",
          "Data length = " + octal(dataLength) + " ", "Data Format = " + withSignBlank(sourceDataFormat) + " "};
}

std::string_view clipboardText(int code) {
  // Both bitmap bits count as one bitmap, so 6 (2 + 4) reads like 2. Rich text hides plain text: 9
  // (8 + 1) reads like 8. The default takes 10 to 15, where rich text meets a bitmap bit.
  switch (code) {
    case 0:
      return "There is nothing on the Clipboard.";
    case 1:
      return "The Clipboard contains only text.";
    case 2:
    case 4:
    case 6:
      return "The Clipboard contains only a bitmap.";
    case 3:
    case 5:
    case 7:
      return "The Clipboard contains text and a bitmap.";
    case 8:
    case 9:
      return "The Clipboard contains only rich text.";
    default:
      return "The Clipboard contains rich text and a bitmap.";
  }
}

StartRequest parseCommandLine(std::string_view commandLine) {
  if (commandLine.empty()) return {};
  const std::string low = lowered(commandLine);
  if (low == "-regserver") return {StartKind::Register, {}};
  // Removing the classes again is what an uninstaller asks for.
  if (low == "-unregserver") return {StartKind::Unregister, {}};
  // Unlike the two switches above, this one must match in case; "-embedding" is taken as a
  // document path.
  if (commandLine == "-Embedding") return {StartKind::Embedding, {}};
  if (commandLine.front() == '"') {
    // The text between the first and the last character: a missing closing
    // quote costs the last character.
    const std::string_view inner = commandLine.size() >= 2 ? commandLine.substr(1, commandLine.size() - 2) : "";
    return {StartKind::Document, std::string(inner)};
  }
  return {StartKind::Document, std::string(commandLine)};
}

std::vector<std::string> updateRecentList(std::vector<std::string> list, const std::string& text) {
  // Erasing before the insert leaves the text in the list once, at its head. The list is not cut
  // to kRecentEntriesKept here.
  std::erase_if(list, [&](const std::string& e) { return e.empty() || e == text; });
  list.insert(list.begin(), text);
  return list;
}

ViewerPlacement fitToScreen(ViewerPlacement p, double screenWidth, double screenHeight) {
  if (p.top < 0) p.top = 10;
  if (p.left < 0) p.left = 10;
  // A width equal to the screen's stays; 20000 on a screen of 15360 becomes 14860.
  if (p.width > screenWidth) p.width = screenWidth - 500;
  if (p.height > screenHeight) p.height = screenHeight - 500;
  return p;
}

// Labels and patterns alternate between the bars. The first entry covers the same five extensions
// as IsValidFileExtension.
const std::string kOpenFilter =
    "All Ferrule (*.bin;*.lld;*.mem;*.dat;*.txt)|*.bin;*.lld;*.mem;*.dat;*.txt|"
    "Binary Files (*.bin)|*.bin|Link Load Files (*.lld)|*.lld|Memory Files"
    "(*.mem)|*.mem"
    "|Message Log Files (*.dat)|*.dat"
    "|Text Files (*.txt)|*.txt";

OpenChoice openChoice(std::string_view title, std::string_view path) {
  OpenChoice c;
  if (title == "FTDirectiveLog.dat") {
    // The global log needs only its kind; both file names stay empty.
    c.kind = kGlobalLog;
    return c;
  }
  struct Local {
    std::string_view name, readName;
    ViewKind kind;
  };
  for (const Local& l : {Local{"DiskServerLog.dat", "DiskServerLogRead.txt", kDiskServerLocal},
                         Local{"TuvexLog.dat", "TuvexLogRead.txt", kTuvexLocal}}) {
    if (title != l.name) continue;
    const std::size_t p = findNoCase(path, l.name);
    c.kind = l.kind;
    // "D:\logs\TuvexLog.dat" gives "D:\logs\TuvexLogRead.txt". If the path lacks the name, p is
    // npos and the read name follows the whole path.
    c.localLogReadFile = std::string(path.substr(0, p)) + std::string(l.readName);
    c.localLogDatFile = std::string(path);
    return c;
  }
  return c;
}

std::string initialFolder(std::string_view boxText, std::string_view storedFolder) {
  const std::string title = paths::fileName(boxText);
  if (!title.empty()) {
    const std::size_t p = findNoCase(boxText, title);
    // Keeps the separator before the name. A text that starts with its file name gives an empty
    // folder, not the stored one.
    if (p != std::string_view::npos) return std::string(boxText.substr(0, p));
  }
  return std::string(storedFolder);
}

}  // namespace vor::nissel

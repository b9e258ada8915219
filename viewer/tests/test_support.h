// Fixtures for the data file support library tests: documents built byte by
// byte as the file transfer server writes them, files in the test's scratch
// folder, a Nissel that records its events, and the outside dump tools.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/support/file_size_limit.h"
#include "viewer/nisselkit/nissel.h"

namespace vor::viewertest {

std::string scratch();
// A fresh folder below the scratch folder.
std::string freshFolder(std::string_view name);
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The names in a folder, sorted (hidden ones too).
std::vector<std::string> entriesOf(const std::string& folder);

// While it lives, this process may write no file beyond `bytes` (a write
// past it fails with EFBIG, as on a full disk, instead of raising SIGXFSZ).
using testsupport::FileSizeLimit;

// The 48-byte memory image header, "%02i %9o %9o %i %s %s %2s".
std::string memHeader(int device, std::uint32_t start, std::uint32_t length, int wordSize,
                      std::string_view date = "08/27/2004", std::string_view time = "14:03:22");
// A header with its fields given as text, for bad fields.
std::string memHeaderFields(std::string_view device, std::string_view start, std::string_view length,
                            std::string_view wordSize);
std::string words24(std::initializer_list<std::uint32_t> words);
std::string words24(const std::vector<std::uint32_t>& words);
std::string words32(std::initializer_list<std::uint32_t> words);

// "QX710 binary file type:%05i".
std::string binHeader(int type);
// One record: the byte count (3 per word) little-endian, then the words.
std::string binRecord(const std::vector<std::uint32_t>& words);

// QFILE control words.
constexpr std::uint32_t literal(std::uint32_t c) { return c; }
constexpr std::uint32_t repeat(std::uint32_t c) { return 0x800000u | c; }
constexpr std::uint32_t endOfRecord() { return 0xC00000u; }

// A Nissel whose events are kept in `events`.
struct RecordingNissel {
  RecordingNissel();
  nisselkit::Nissel nissel;
  std::vector<std::string> events;
};

// Runs a program (no shell) with the file as standard input; its standard
// output, or nothing when the program is not installed.
std::optional<std::string> runTool(const std::vector<std::string>& argv, const std::string& inputFile);

}  // namespace vor::viewertest

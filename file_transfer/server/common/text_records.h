// What a receive does with the records of a text file (file type 130): the
// choice of the file's extension, the link-load format test and conversion,
// and the cleaning of ordinary text records. Records are byte vectors that
// are changed in place; results are the length to write (the record's
// first bytes), or -1 for a record that leaves no line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "file_transfer/server/common/file_names.h"

namespace vor::hoxley {

inline constexpr std::uint32_t kTextFileType = 130;
inline constexpr const char* kNotLinkLoadLine = "Linkload processing requested but file not a linkload file";

// The record begins with "%%%" and its bytes 9-12 are 01 "H" 00 blank.
bool IsLinkLoadFile(std::span<const std::uint8_t> record);

// Removes a leading "%%%%" record header (9 bytes) when asked, every byte
// other than TAB, LF, FF, CR and 0x20-0x7F when asked, and trailing NULs.
int CleanTextRecord(std::vector<std::uint8_t>& record, bool stripRecord, bool stripControl);

// The receive's options as the extension choice may change them.
struct TextOptions {
  bool linkLoad = false;
  bool stripRecord = false;
  bool stripControl = false;
};

struct ExtensionChoice {
  std::string extension;  // ".BIN", ".TXT" or ".LLD"
  bool linkLoadMark = false;
};
// The extension of a received file from its type and first record. A
// link-load file clears the strip options whenever any option is set.
ExtensionChoice ChooseReceiveExtension(std::uint32_t fileType, std::span<const std::uint8_t> firstRecord,
                                       TextOptions& options, const LogLine& log);

// Turns the records of a link-load file into text lines, one call per
// record. The mark goes when the file turns out not to be one; the caller
// then cleans the record as ordinary text instead.
class LinkLoadConverter {
 public:
  explicit LinkLoadConverter(bool mark = true) : mark_(mark) {}
  int ConvertLinkLoadRecord(std::vector<std::uint8_t>& record, const LogLine& log);
  bool mark() const { return mark_; }
  void reset(bool mark) {
    mark_ = mark;
    records_ = 0;
  }

 private:
  bool mark_;
  std::uint64_t records_ = 0;
};

}  // namespace vor::hoxley

/*
 * Prepares received records for writing. The first record and the file type decide the extension
 * and whether the file counts as link-load. Records then go through CleanTextRecord(), or through
 * a LinkLoadConverter, which keeps state from record to record and so needs them in file order.
 */
#include "file_transfer/server/common/text_records.h"

#include <algorithm>

namespace vor::hoxley {
namespace {

bool beginsWith(std::span<const std::uint8_t> r, std::string_view prefix) {
  return r.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), r.begin());
}

bool hasLinkLoadMarker(std::span<const std::uint8_t> r) {
  return r.size() > 12 && r[9] == 0x01 && r[10] == 'H' && r[11] == 0x00 && r[12] == ' ';
}

void dropTrailingNuls(std::vector<std::uint8_t>& r) {
  while (!r.empty() && r.back() == 0) r.pop_back();
}

void dropFront(std::vector<std::uint8_t>& r, std::size_t n) {
  r.erase(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(std::min(n, r.size())));
}

}  // namespace

bool IsLinkLoadFile(std::span<const std::uint8_t> record) {
  return beginsWith(record, "%%%") && hasLinkLoadMarker(record);
}

int CleanTextRecord(std::vector<std::uint8_t>& record, bool stripRecord, bool stripControl) {
  // Done before the control filter, which could remove bytes among these nine and make the fixed
  // count cut into the text.
  if (stripRecord && beginsWith(record, "%%%%")) dropFront(record, 9);
  if (stripControl)
    std::erase_if(record, [](std::uint8_t c) {
      return !(c == '\t' || c == '\n' || c == '\f' || c == '\r' || (c >= 0x20 && c <= 0x7F));
    });
  dropTrailingNuls(record);
  return static_cast<int>(record.size());
}

ExtensionChoice ChooseReceiveExtension(std::uint32_t fileType, std::span<const std::uint8_t> firstRecord,
                                       TextOptions& options, const LogLine& log) {
  if (fileType != kTextFileType) return {".BIN", false};
  const bool linkLoadFile = IsLinkLoadFile(firstRecord);
  if (linkLoadFile && (options.linkLoad || options.stripControl || options.stripRecord)) {
    options.stripControl = false;
    options.stripRecord = false;
  }
  // The mark is set for .LLD too; it tells what the file is, not whether conversion was asked for.
  if (linkLoadFile) return {options.linkLoad ? ".TXT" : ".LLD", true};
  if (options.linkLoad) log(kNotLinkLoadLine);
  return {".TXT", false};
}

int LinkLoadConverter::ConvertLinkLoadRecord(std::vector<std::uint8_t>& record, const LogLine& log) {
  const bool first = records_++ == 0;
  // The steps below change the record in place; this copy lets notLinkLoad() give it back as it
  // came.
  const std::vector<std::uint8_t> received = record;
  const auto notLinkLoad = [&] {
    mark_ = false;
    log(kNotLinkLoadLine);
    record = received;
    return static_cast<int>(record.size());
  };

  if (!beginsWith(record, "%%%")) {
    if (first) return notLinkLoad();
  } else if (first) {
    if (hasLinkLoadMarker(record)) return -1;  // the file's header record
    return notLinkLoad();
  } else {
    dropFront(record, 9);
  }
  if (!record.empty() && record.front() == 0x01) return -1;
  if (auto nul = std::find(record.begin(), record.end(), 0); nul != record.end()) record.erase(nul);

  // The limit applies to the length as received, before the header and NUL were taken out: 246
  // passes, 247 clears the mark.
  if (received.size() <= 246 && mark_) {
    if (record.size() >= 1 && record[0] == 0x02) {
      // After 02, an "I" costs five bytes, so 02 "I" and three more before "A" leave "A"; anything
      // else leaves no line.
      if (record.size() < 2 || record[1] != 'I') return -1;
      dropFront(record, 5);
    }
    // Positions 22 and 116 count in the record as already shortened, so these steps must follow
    // the removals above.
    if (record.size() > 22 && record[22] == 0x02) record.erase(record.begin() + 22);
    if (!record.empty() && record[0] == 0x02) record[0] = ' ';
    if (record.size() > 116 && record[116] != 0 && record[116] != '\n' && record[116] != '\r') record.resize(116);
    dropTrailingNuls(record);
    return static_cast<int>(record.size());
  }
  // Too long for a link-load line: not a link-load file after all; the
  // record goes out as it came.
  return notLinkLoad();
}

}  // namespace vor::hoxley

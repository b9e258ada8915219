/*
 * Turns the ring log into a text file with one line per kept record. extractRingLog creates the
 * extract, writes the header line if the filter has one, then passes the ring's records through
 * extractLine and writes what comes back. extractLine returns views into the record, so a line
 * must be used before the record goes away. The title is converted once, up front, because
 * matching works on Windows-1252 bytes.
 */
#include "viewer/nisselkit/log_extract.h"

#include <algorithm>

#include "executive_services/common/ring_log.h"
#include "platform/values/codepage.h"
#include "viewer/common/files.h"
#include "viewer/nisselkit/streams.h"

namespace vor::nisselkit {

namespace {

constexpr std::string_view kServerTag = "Hoxley:";
constexpr std::string_view kExecutiveTag = "VorExec:";
constexpr std::string_view kStatusTag = "ZepStatus:";
constexpr std::string_view kServerTitle = "Hoxley";
constexpr std::string_view kExecutiveTitle = "VorExec";
constexpr std::size_t kHeaderLimit = 255;

// The text from the second character after the end of the first `tag` on,
// or nothing when the text does not hold the tag.
std::optional<std::string_view> cutAfter(std::string_view text, std::string_view tag) {
  // With the tag "Hoxley:", the record "Hoxley: up" is cut at 0 + 7 + 1 = 8 and gives "up". A
  // record that ends with its tag gives an empty line: without the min, substr would throw for a
  // start beyond the size.
  const std::size_t at = text.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(std::min(text.size(), at + tag.size() + 1));
}

std::string_view withoutExecutiveTag(std::string_view record) {
  return cutAfter(record, kExecutiveTag).value_or(record);
}

}  // namespace

LogFilter filterForTitle(std::string_view title) {
  if (title == kServerTitle) return LogFilter::Server;
  if (title == kExecutiveTitle) return LogFilter::Executive;
  return LogFilter::Title;
}

std::optional<std::string> headerLine(LogFilter filter, std::string_view title) {
  if (filter == LogFilter::All || filter == LogFilter::Server) return std::nullopt;
  std::string line = "Searching for any:";
  line += filter == LogFilter::Executive ? kExecutiveTitle : title;
  // One byte is one character in Windows-1252, so the cut cannot split a character. The prefix
  // takes 18, which leaves 237 for the title.
  if (line.size() > kHeaderLimit) line.resize(kHeaderLimit);
  return line;
}

std::optional<std::string_view> extractLine(LogFilter filter, std::string_view record, std::string_view title) {
  switch (filter) {
    case LogFilter::All:
      // The order of this list decides, not the place in the record: "VorExec: Hoxley: up" gives
      // "up".
      for (std::string_view tag : {kServerTag, kExecutiveTag, kStatusTag})
        if (auto line = cutAfter(record, tag)) return line;
      return record;
    case LogFilter::Server:
      // The search text has no colon, so "Hoxley: up" is cut at 0 + 6 + 1 = 7 and keeps its blank.
      return cutAfter(withoutExecutiveTag(record), kServerTitle);
    case LogFilter::Executive:
      return cutAfter(record, kExecutiveTag);
    case LogFilter::Title: {
      const std::string_view text = withoutExecutiveTag(record);
      if (text.find(title) == std::string_view::npos) return std::nullopt;
      return text;
    }
  }
  return std::nullopt;
}

ExtractResult extractRingLog(std::string_view ringFile, std::string_view extractFile, LogFilter filter,
                             std::string_view titleUtf8) {
  const std::string title = values::toWindows1252(titleUtf8);
  const int fd = viewer::createOrEmpty(extractFile);
  if (fd < 0) return ExtractResult::ExtractNotWritten;
  FileOutput out(fd);
  bool written = true;
  std::string flat;
  // FileError is caught here so that it does not pass through forEachRecord. After a failure the
  // remaining records are still visited but no longer written.
  auto writeLine = [&](std::string_view line) {
    if (!written) return;
    // One record, one line: a line break inside a record would let its
    // writer forge lines that seem to come from another program.
    flat.assign(line);
    std::replace_if(flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    try {
      out.write(flat);
      out.write("\r\n");
    } catch (const FileError&) {
      written = false;
    }
  };
  if (auto header = headerLine(filter, title)) writeLine(*header);

  const auto ring = viewer::linuxPath(ringFile);
  bool damaged = false;
  const bool read = ring && ringlog::forEachRecord(
                                *ring,
                                [&](std::string_view record) {
                                  if (auto line = extractLine(filter, record, title)) writeLine(*line);
                                },
                                &damaged);
  if (written) {
    // Output is buffered, so a failed write may show only at close. The result is chosen after it,
    // and a write failure outranks a ring failure.
    try {
      out.close();
    } catch (const FileError&) {
      written = false;
    }
  }
  if (!written) return ExtractResult::ExtractNotWritten;
  if (!read) return ExtractResult::RingNotRead;
  return damaged ? ExtractResult::RingIndexDamaged : ExtractResult::Written;
}

}  // namespace vor::nisselkit

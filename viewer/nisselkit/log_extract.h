// The ring log's text extract: every record of the ring file, oldest first,
// as CR LF lines of Windows-1252 text, with the source tags cut off, all of
// them or only the records of one source. Each record is one line: a CR or
// LF inside a record is written as a blank. The ring file itself is read
// through the ring log library (under its lock).
//
// A record is "cut after a tag" when it is kept from the second character
// after the tag on: the tag, the blank that follows it and anything before
// it go.
//
// | filter    | header line                  | record kept when      | line written                        |
// |-----------|------------------------------|-----------------------|-------------------------------------|
// | All       | none                         | always                | cut after "Hoxley:", else "VorExec:",|
// |           |                              |                       | else "ZepStatus:"; else whole       |
// | Server    | none                         | it holds "Hoxley" (*) | from the 2nd character after        |
// |           |                              |                       | "Hoxley" on                         |
// | Executive | "Searching for any:VorExec"  | it holds "VorExec:"   | cut after "VorExec:"                |
// | Title     | "Searching for any:" + title | it holds the title (*)| the text (*)                        |
// (*) after a record holding "VorExec:" has been cut after it.
// Searches find the first occurrence and respect case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vor::nisselkit {

enum class LogFilter { All, Server, Executive, Title };

// The filter a window title selects: "Hoxley" the file transfer server's
// records, "VorExec" the executive's, any other text the records holding it.
LogFilter filterForTitle(std::string_view title);

// The header line's text (without CR LF) for a filter that has one, at most
// 255 characters; the title is Windows-1252 bytes.
std::optional<std::string> headerLine(LogFilter filter, std::string_view title);

// The line a record gives, or nothing when the filter drops it. Record and
// title are Windows-1252 bytes.
std::optional<std::string_view> extractLine(LogFilter filter, std::string_view record, std::string_view title);

enum class ExtractResult {
  Written,
  ExtractNotWritten,  // the extract could not be created or written
  RingNotRead,        // the ring file could not be opened
  RingIndexDamaged,   // written, but the ring's index was damaged: the
                      // records came from record 0, not oldest first
};

// Writes the extract file. The title is UTF-8 (as every text of the suite)
// and is compared in its Windows-1252 form. At most the ring's 20000 records
// are read, whatever its index says.
ExtractResult extractRingLog(std::string_view ringFile, std::string_view extractFile, LogFilter filter,
                             std::string_view titleUtf8);

}  // namespace vor::nisselkit

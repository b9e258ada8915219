// The line printer's record files: one printed line per 132-byte record of
// 8-bit text, without line end or terminator; record n (from 1) lies at
// byte (n - 1) * 132. Both record readers (Nissel's and LPSupport's) read
// them through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vor::viewer {

constexpr std::size_t kPrinterRecordSize = 132;

// Up to 132 bytes of record `number` of an open file: fewer when the file
// ends inside the record, none when the record lies wholly beyond it.
// Nothing when the record number is 0 or less (a position before the start
// of the file) or the read fails.
std::optional<std::string> readPrinterRecord(int fd, std::int32_t number);

// The text of a record as the readers give it out: its bytes up to the
// first NUL, Windows-1252 made UTF-8.
std::string printerRecordText(std::string_view bytes);

}  // namespace vor::viewer

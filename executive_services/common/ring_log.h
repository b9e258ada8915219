// The ring log: the one fixed-size file ("Bin/FTDirectiveLog.dat") in which
// the suite keeps its programs' message lines, and the only code that reads
// or writes it. Layout, 5,120,004 bytes:
//   bytes 0-3   next-record index, signed 32-bit little-endian, 0..19999;
//               once the ring has wrapped it names the oldest record
//   4 + 256*n   record n (n = 0..19999): Windows-1252 text padded with NUL
//               bytes; a text of 256 bytes or more keeps its first 256 and
//               has no NUL; a never-written or cleared record is all NUL
// Every append and clear holds an exclusive lock on the file, every reading
// pass a shared one (open-file-description fcntl locks, so threads of one
// process exclude each other too): two writers never fill the same record
// and a reader never sees a half-written record or a half-moved index.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vor::ringlog {

constexpr int kRecordCount = 20000;
constexpr std::size_t kRecordSize = 256;
constexpr std::size_t kIndexSize = 4;
constexpr std::size_t kFileSize = kIndexSize + kRecordCount * kRecordSize;  // 5,120,004

// Message types of the message log server's clients.
constexpr int kTypeFileTransferServer = 1;
constexpr int kTypeExecutive = 100;
constexpr int kTypeStation = 0;

// Ring file and extract paths below an install folder (which ends in "/").
std::string ringFilePath(const std::string& installFolder);
std::string extractFilePath(const std::string& installFolder);

// Time stamps of a record, from local time:
// the message log server's "MM/dd/yyyy hh:mm:ss tt " (23 characters) and
// the status service's "MM/dd/yyyy hh:mm:ss tt" (22 characters).
std::string messageLogStamp(std::chrono::system_clock::time_point when);
std::string statusServiceStamp(std::chrono::system_clock::time_point when);

// Record texts (UTF-8; converted to Windows-1252 when written).
//   type 1:    "Hoxley: " + stamp + " " + message
//   type 100:  "VorExec: " + stamp + " " + message
//   otherwise: stamp + message
std::string messageLogRecord(std::string_view message, int type, std::string_view stamp);
//   "ZepStatus: " + stamp + " " + message
std::string statusServiceRecord(std::string_view message, std::string_view stamp);

// Appends one record: lock, read the index (a short read or an index outside
// 0..19999 counts as 0), write the record there, move the index on (19999 is
// followed by 0), unlock, close. The file is never created: when it cannot
// be opened the record is dropped and false comes back. An append that
// fails part way (a full disk) puts the slot back as it was and gives false.
// After false, errno says why.
// Every function here opens only a regular file: anything else in the
// ring's place counts as a file that cannot be opened.
bool append(const std::string& ringFile, std::string_view recordTextUtf8);

// Calls `record` with the text of every non-empty record (Windows-1252
// bytes, up to the first NUL, at most 256), oldest first: from the index to
// record 19999, then from record 0 to the index. Records beyond the end of a
// short file are empty; a record cut by the end of the file holds the bytes
// that exist. At most 20000 records are read whatever the index says (a bad
// index counts as 0). False when the file cannot be opened. `indexDamaged`,
// when given, tells whether the index was short or outside the ring (the
// records were then read from record 0).
bool forEachRecord(const std::string& ringFile, const std::function<void(std::string_view)>& record,
                   bool* indexDamaged = nullptr);

// Empties every record and sets the index to 1, as the configurator's clear
// does (the writers then continue at record 1): 20000 blocks of 256 zero
// bytes from byte 0, then the index. The last 4 bytes of a full file keep
// what they held, behind the NUL that now starts record 19999; a shorter
// file grows to 5,120,000 bytes. A missing file is left missing. False
// when the file cannot be opened or written.
bool clear(const std::string& ringFile);

// Makes a new, empty ring file (index 0) for an installation. Existing files
// are left alone. False when it cannot be created.
bool create(const std::string& ringFile);

}  // namespace vor::ringlog

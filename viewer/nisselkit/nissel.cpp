#include "viewer/nisselkit/nissel.h"

#include <unistd.h>

#include <fmt/format.h>

#include "executive_services/common/ring_log.h"
#include "platform/paths/paths.h"
#include "viewer/common/files.h"
#include "viewer/common/printer_record.h"
#include "viewer/nisselkit/dmpsave.h"
#include "viewer/nisselkit/log_extract.h"

namespace vor::nisselkit {

namespace {

bool sameLettersNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::int16_t toBoolean(bool value) { return value ? -1 : 0; }

// Closes an output after a failure, keeping what it holds; a second failure
// has nothing more to tell.
void closeQuietly(FileOutput& out) {
  try {
    out.close();
  } catch (const FileError&) {
  }
}

}  // namespace

void Nissel::raise(std::string text) {
  if (GetErrorDescription) GetErrorDescription(text);
}

bool Nissel::openFiles(int& outFd, int& inFd) {
  outFd = viewer::createOrEmpty(m_OutPutFileName);
  if (outFd < 0) {
    raise("Failed to open OutPut File - " + m_OutPutFileName);
    return false;
  }
  inFd = viewer::openForReading(m_InPutFileName);
  if (inFd < 0) {
    ::close(outFd);
    raise("Failed to open Input File - " + m_InPutFileName);
    return false;
  }
  if (OutputOpened) OutputOpened(outFd);
  return true;
}

std::int32_t Nissel::ParseFile() {
  const std::string extension = paths::split(m_InPutFileName).extension;
  int outFd = -1, inFd = -1;
  if (!openFiles(outFd, inFd)) return 0;
  FileOutput out(outFd);
  FileInput in(inFd);
  try {
    std::int32_t result = 0;
    if (sameLettersNoCase(extension, ".MEM")) {
      result = parseMem(in, out);
    } else if (sameLettersNoCase(extension, ".BIN")) {
      if (listBinFile(in, out, state_))
        result = 1;
      else
        raise(fmt::format("Unable to process {} - not a compatable binary file!.", m_InPutFileName));
    }
    out.close();
    return result;
  } catch (const FileError&) {
    closeQuietly(out);
    raise("Failed to parse File - " + m_InPutFileName);
    return 0;
  }
}

std::int32_t Nissel::parseMem(ByteInput& in, TextOutput& out) {
  const char* error = nullptr;
  switch (listMemFile(in, out, state_)) {
    case MemResult::Listed:
      return 1;
    case MemResult::NoHeader:
      error = "Error no header found on file - ";
      break;
    case MemResult::BadDevice:
      error = "Error invalid logical device for file - ";
      break;
    case MemResult::BadStartAddress:
      error = "Error invalid start address for file - ";
      break;
    case MemResult::BadDataLength:
      error = "Error invalid data length for file - ";
      break;
    case MemResult::BadFormat:
      error = "Error bad format for file - ";
      break;
  }
  raise(error + m_InPutFileName);
  return 0;
}

std::string Nissel::GetLPDisplayLineItem(std::int32_t RecordNum, const std::string& LPDisplayPath) {
  m_LPDisplayPath = LPDisplayPath;
  const int fd = viewer::openOrCreate(m_LPDisplayPath);
  if (fd < 0) return "Failed to open file";
  const auto bytes = viewer::readPrinterRecord(fd, RecordNum);
  ::close(fd);
  if (!bytes) return "Received some kind of error";
  return viewer::printerRecordText(*bytes);
}

std::int16_t Nissel::GetDirectiveLogFileInfo(const std::string& dirlogfile, const std::string& dirlogReadFile) {
  return toBoolean(extractRingLog(dirlogfile, dirlogReadFile, LogFilter::All, {}) == ExtractResult::Written);
}

std::int16_t Nissel::EmulatorLogFileAllMessages(const std::string& dirlogfile, const std::string& dirlogReadFile) {
  return GetDirectiveLogFileInfo(dirlogfile, dirlogReadFile);
}

std::int16_t Nissel::ThisEmulatorLogFileMessagesOnly(const std::string& dirlogfile, const std::string& dirlogReadFile,
                                                     const std::string& idEmulatorWindowTitle) {
  const LogFilter filter = filterForTitle(idEmulatorWindowTitle);
  return toBoolean(extractRingLog(dirlogfile, dirlogReadFile, filter, idEmulatorWindowTitle) ==
                   ExtractResult::Written);
}

std::int16_t Nissel::ClearFTLogFile(const std::string& FTFilePath) {
  const auto path = viewer::linuxPath(FTFilePath);
  return toBoolean(path && ringlog::clear(*path));
}

std::int16_t Nissel::IsFileNameValid(const std::string& m_FileName) {
  return viewer::anyEntryMatches(m_FileName) ? 1 : 0;
}

std::int16_t Nissel::CheckIfBinIsQFILE(const std::string& FileToCheck) {
  if (!viewer::anyEntryMatches(FileToCheck)) return 0;
  const int fd = viewer::openForReading(FileToCheck);
  if (fd < 0) return 0;
  FileInput in(fd);
  state_.recordMode = true;
  state_.recordBytesLeft = 0;
  state_.sourceDataFormat = 24;
  try {
    unsigned char header[kBinHeaderSize];
    if (!isBinHeader(header, in.read(header, sizeof header))) return 0;
    if (isQfileType(header)) return -1;
    WordReader reader(in, state_);
    return toBoolean(qfileTest(reader) == QfileLook::Passes);
  } catch (const FileError&) {
    return 0;
  }
}

std::int16_t Nissel::ProcessDMPSAVEFile(const std::string& DMPSAVEfile, const std::string& DMPSAVEReadFile) {
  m_InPutFileName = DMPSAVEfile;
  m_OutPutFileName = DMPSAVEReadFile;
  if (!viewer::anyEntryMatches(m_InPutFileName)) {
    raise("BAD DMPSAVE File path or name - " + m_InPutFileName);
    return 0;
  }
  int outFd = -1, inFd = -1;
  if (!openFiles(outFd, inFd)) return 0;
  FileOutput out(outFd);
  FileInput in(inFd);
  try {
    unsigned char header[kBinHeaderSize];
    if (!isBinHeader(header, in.read(header, sizeof header))) {
      raise(fmt::format("Unable to process {} - not a compatable binary file!.", m_InPutFileName));
      return 0;
    }
    state_.recordMode = true;
    state_.recordBytesLeft = 0;
    state_.sourceDataFormat = 24;

    bool expand = isQfileType(header);
    if (!expand) {
      raise(fmt::format("The file {} - is not tagged as a type 513 binary QFILE!...", m_InPutFileName));
      WordReader reader(in, state_);
      switch (qfileTest(reader)) {
        case QfileLook::Passes:
          raise(fmt::format("The file {} - appears to be a QFILE, however type is not 513", m_InPutFileName));
          expand = true;
          break;
        case QfileLook::Fails:
          listBinFile(in, out, state_);
          break;
        case QfileLook::TooFewWords:
          break;
      }
    }
    if (expand && listDmpsave(in, out, state_) == DmpsaveEnd::ShortRecord) {
      closeQuietly(out);
      raise(fmt::format("The file {} - has a record shorter than the words read from it; conversion stopped.",
                        m_InPutFileName));
      return 0;
    }
    out.close();
    return -1;
  } catch (const FileError&) {
    closeQuietly(out);
    raise("Exception error. Processing DMPSAVE file failed.");
    return 0;
  }
}

}  // namespace vor::nisselkit

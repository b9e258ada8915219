#include "viewer/nisselkit/nissel.h"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/paths/paths.h"
#include "viewer/common/files.h"
#include "viewer/common/printer_record.h"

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

std::int32_t Nissel::ParseFile() {
  const std::string extension = paths::split(m_InPutFileName).extension;
  const int outFd = viewer::createOrEmpty(m_OutPutFileName);
  if (outFd < 0) {
    raise("Failed to open OutPut File - " + m_OutPutFileName);
    return 0;
  }
  FileOutput out(outFd);
  const int inFd = viewer::openForReading(m_InPutFileName);
  if (inFd < 0) {
    raise("Failed to open Input File - " + m_InPutFileName);
    return 0;
  }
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

std::int16_t Nissel::IsFileNameValid(const std::string& m_FileName) {
  return viewer::anyEntryMatches(m_FileName) ? 1 : 0;
}

}  // namespace vor::nisselkit

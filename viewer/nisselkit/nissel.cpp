/*
 * Carries out the control's calls: listing documents, extracting or clearing the ring log, and
 * reading printer records. The two listing calls share one path: openFiles yields two descriptors,
 * FileOutput and FileInput take them over, a parser fills the output, and only a closed output is
 * committed. Reader settings live in state_, which outlasts a call, so one call's word size or
 * record mode is still there for the next unless it sets its own. Problems with documents reach
 * the host as texts through GetErrorDescription.
 */
#include "viewer/nisselkit/nissel.h"

#include <sys/stat.h>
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

// Folds only a-z, so the result does not depend on the locale.
bool sameLettersNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::int16_t toBoolean(bool value) { return value ? -1 : 0; }

// Closes an output after a failure; a second failure has nothing more to
// tell (the output is thrown away anyway).
void closeQuietly(FileOutput& out) {
  try {
    out.close();
  } catch (const FileError&) {
  }
}

// An output that refuses to grow beyond a bound: what an expansion may
// write is checked as it is handed to the file.
class BoundedOutput : public FileOutput {
 public:
  BoundedOutput(int fd, std::uint64_t bound) : FileOutput(fd), bound_(bound) {}
  bool exceeded() const { return exceeded_; }

 protected:
  // Counts a block before writing it, so the block that would cross the bound is not written at
  // all. Text still in the buffer is not counted until it is flushed, so the bound can also be hit
  // in close(). exceeded_ lets the caller tell this FileError from a real write error.
  void drain(const char* p, std::size_t n) override {
    written_ += n;
    if (written_ > bound_) {
      exceeded_ = true;
      throw FileError("the listing outgrew its bound");
    }
    FileOutput::drain(p, n);
  }

 private:
  std::uint64_t bound_;
  std::uint64_t written_ = 0;
  bool exceeded_ = false;
};

// A failed fstat counts as size 0, which makes the listing bound 0.
std::uint64_t fileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

std::uint64_t listingBound(std::uint64_t inputBytes) {
  // Comparing with the quotient keeps the multiplication from overflowing. The quotient is 2^28 /
  // 2^14 = 16384: an input of 1000 bytes may list to 16,384,000 bytes, and one of 16384 bytes or
  // more gets the cap.
  if (inputBytes >= kMaxListingBytes / kMaxListingPerInputByte) return kMaxListingBytes;
  return inputBytes * kMaxListingPerInputByte;
}

std::uint32_t ErrorEvent::connect(Sink sink) {
  sinks_.emplace_back(nextCookie_, std::move(sink));
  // Counting starts at 1 and disconnecting does not turn it back, so the cookie of a removed sink
  // is not handed straight to the next one.
  return nextCookie_++;
}

bool ErrorEvent::disconnect(std::uint32_t cookie) {
  return std::erase_if(sinks_, [cookie](const auto& s) { return s.first == cookie; }) > 0;
}

void ErrorEvent::raise(std::string text) const {
  // A sink may connect or disconnect others while it runs: those called are
  // the ones connected when the event was raised.
  const auto sinks = sinks_;
  // Calling an empty std::function would throw, so a sink connected without a target is skipped.
  for (const auto& [cookie, sink] : sinks)
    if (sink) sink(text);
}

void Nissel::raise(std::string text) { GetErrorDescription.raise(std::move(text)); }

// On success the caller owns both descriptors and must close them. On false they are already
// closed, so the caller must not wrap or close them.
bool Nissel::openFiles(viewer::ReplacingOutput& output, int& outFd, int& inFd) {
  outFd = output.create(m_OutPutFileName);
  if (outFd < 0) {
    raise("Failed to open OutPut File - " + m_OutPutFileName);
    return false;
  }
  viewer::OpenError why = viewer::OpenError::None;
  inFd = viewer::openForReading(m_InPutFileName, &why);
  if (inFd < 0) {
    ::close(outFd);
    output.commitEmpty();
    raise((why == viewer::OpenError::NotRegular ? "Input File is not a regular file - "
                                                : "Failed to open Input File - ") +
          m_InPutFileName);
    return false;
  }
  // Listing a document into itself would destroy it before it is read.
  struct stat in {};
  dev_t dev = 0;
  ino_t ino = 0;
  // Device and inode are compared rather than names, so another path or a link to the same file is
  // caught too. This branch leaves the output uncommitted, since its name leads to the input
  // document.
  if (output.target(dev, ino) && ::fstat(inFd, &in) == 0 && in.st_dev == dev && in.st_ino == ino) {
    ::close(outFd);
    ::close(inFd);
    raise("Input File is also the OutPut File - " + m_InPutFileName);
    return false;
  }
  if (OutputOpened) OutputOpened(outFd);
  return true;
}

// The extension alone selects the parser. Any extension other than the two gives 0 without raising
// an error text.
std::int32_t Nissel::ParseFile() {
  const std::string extension = paths::split(m_InPutFileName).extension;
  viewer::ReplacingOutput output;
  int outFd = -1, inFd = -1;
  if (!openFiles(output, outFd, inFd)) return 0;
  FileOutput out(outFd);
  FileInput in(inFd);
  try {
    std::int32_t result = 0;
    if (sameLettersNoCase(extension, ".MEM")) {
      result = parseMem(in, out);
    } else if (sameLettersNoCase(extension, ".BIN")) {
      if (ParseBinFile(in, out, state_))
        result = 1;
      else
        raise(fmt::format("Unable to process {} - not a compatable binary file!.", m_InPutFileName));
    }
    // Closing flushes the last buffered text, so it has to come before the commit: a write error
    // found here goes to the handler below instead of leaving a cut listing in place.
    out.close();
    if (result != 1) {
      output.commitEmpty();
      return result;
    }
    if (!output.commit()) {
      raise("Failed to open OutPut File - " + m_OutPutFileName);
      return 0;
    }
    return result;
  } catch (const FileError&) {
    // Also right when close() itself threw: the descriptor is then either still open and closed
    // now, or already given up, and the second error is swallowed.
    closeQuietly(out);
    output.commitEmpty();
    raise("Failed to parse File - " + m_InPutFileName);
    return 0;
  }
}

std::int32_t Nissel::parseMem(ByteInput& in, TextOutput& out) {
  const char* error = nullptr;
  // Every result other than Listed must set error, because the raise below joins it to a string
  // and needs a non-null pointer.
  switch (ParseMemFile(in, out, state_)) {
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

// Failures come back as the returned text; no event is raised.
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
  // Only Written counts as true. A damaged ring index gives 0 although the extract has been
  // written.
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
  // With no bytes left in a record, the reader takes the next two bytes as a record count, which
  // is what follows the 28-byte header. The host sees the word size 24 through SourceDataFormat
  // afterwards.
  state_.recordMode = true;
  state_.recordBytesLeft = 0;
  state_.sourceDataFormat = 24;
  try {
    unsigned char header[kBinHeaderSize];
    if (!isBinHeader(header, in.read(header, sizeof header))) return 0;
    // The type in the header settles it; the words are examined only for other types.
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
  viewer::ReplacingOutput output;
  int outFd = -1, inFd = -1;
  if (!openFiles(output, outFd, inFd)) return 0;
  const std::uint64_t bound = listingBound(fileSize(inFd));
  BoundedOutput out(outFd, bound);
  FileInput in(inFd);
  try {
    unsigned char header[kBinHeaderSize];
    if (!isBinHeader(header, in.read(header, sizeof header))) {
      closeQuietly(out);
      output.commitEmpty();
      raise(fmt::format("Unable to process {} - not a compatable binary file!.", m_InPutFileName));
      return 0;
    }
    state_.recordMode = true;
    state_.recordBytesLeft = 0;
    state_.sourceDataFormat = 24;

    bool expand = isQfileType(header);
    if (!expand) {
      // This text is a notice, not a failure: the call goes on and can still return -1.
      raise(fmt::format("The file {} - is not tagged as a type 513 binary QFILE!...", m_InPutFileName));
      WordReader reader(in, state_);
      // qfileTest reads from the same input and state_, so code after it must not assume the
      // position just behind the header. With too few words nothing is listed, yet the empty
      // output is committed and the call returns -1.
      switch (qfileTest(reader)) {
        case QfileLook::Passes:
          raise(fmt::format("The file {} - appears to be a QFILE, however type is not 513", m_InPutFileName));
          expand = true;
          break;
        case QfileLook::Fails:
          ParseBinFile(in, out, state_);
          break;
        case QfileLook::TooFewWords:
          break;
      }
    }
    // What was listed before the short record is given up, not committed.
    if (expand && ListDmpsave(in, out, state_) == DmpsaveEnd::ShortRecord) {
      closeQuietly(out);
      output.commitEmpty();
      raise(fmt::format("The file {} - has a record shorter than the words read from it; conversion stopped.",
                        m_InPutFileName));
      return 0;
    }
    out.close();
    if (!output.commit()) {
      raise("Failed to open OutPut File - " + m_OutPutFileName);
      return 0;
    }
    return -1;
  } catch (const FileError&) {
    closeQuietly(out);
    output.commitEmpty();
    // Both causes arrive as FileError; the flag picks the message.
    if (out.exceeded()) {
      raise(fmt::format("The file {} - expands to more than {} bytes; conversion stopped.", m_InPutFileName, bound));
    } else {
      raise("Exception error. Processing DMPSAVE file failed.");
    }
    return 0;
  }
}

}  // namespace vor::nisselkit

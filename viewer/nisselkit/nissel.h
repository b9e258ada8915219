// Nissel: the file parsing control of Nisselkit, the engine behind the
// suite's views of transferred documents and logs. Each member does its work
// inside the call, opening and closing its own files:
// - ParseFile lists a memory image (.MEM) in octal, hexadecimal or raw
//   hexadecimal, or a binary file (.BIN) in octal (viewer/nisselkit/listings.h);
// - ProcessDMPSAVEFile expands a QFILE/DMPSAVE document, CheckIfBinIsQFILE
//   recognises one (viewer/nisselkit/dmpsave.h);
// - the log members turn the ring log into its text extract, ClearFTLogFile
//   empties it (viewer/nisselkit/log_extract.h);
// - GetLPDisplayLineItem reads one line printer record.
// Failures of the document members are reported through the event
// GetErrorDescription and their results; nothing is shown to the operator.
// Booleans are -1/0, except IsFileNameValid's 1/0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/common/files.h"
#include "viewer/nisselkit/listings.h"

namespace vor::nisselkit {

// The connection list of the event GetErrorDescription: every host that
// connects a sink hears every raise, in the order the sinks were connected,
// the text passed on by reference from one to the next (a sink may change
// it; the control reads nothing back).
class ErrorEvent {
 public:
  using Sink = std::function<void(std::string& ErrorDescription)>;
  // The cookie disconnects the sink again.
  std::uint32_t connect(Sink sink);
  bool disconnect(std::uint32_t cookie);
  void raise(std::string text) const;

 private:
  std::vector<std::pair<std::uint32_t, Sink>> sinks_;
  std::uint32_t nextCookie_ = 1;
};

// The most a QFILE expansion may write for an input of `inputBytes`: a
// multiple of the input, and never more than an absolute cap. The largest
// memory of the machine (addresses below octal 100230000, about 2^24 words)
// lists in about 230 MB, under the cap; a real dump of that memory holds far
// more than the cap's share of literal words (at least cap / multiple =
// 16 KiB of input). A document that expands beyond is no dump.
inline constexpr std::uint64_t kMaxListingPerInputByte = 16384;
inline constexpr std::uint64_t kMaxListingBytes = std::uint64_t{256} << 20;
std::uint64_t listingBound(std::uint64_t inputBytes);

class Nissel {
 public:
  // Dispatch IDs of INissel, for hosts that call members by number.
  enum DispId : int {
    kSourceDataFormat = 1,
    kOutPutFormat = 2,
    kInPutFileName = 3,
    kOutPutFileName = 4,
    kLogicalDevice = 5,
    kStartAddress = 6,
    kDataLength = 7,
    kParseFile = 8,
    kGetLPDisplayLineItem = 9,
    kGetDirectiveLogFileInfo = 10,
    kIsFileNameValid = 11,
    kSetMemoryStartAddress = 12,
    kProcessDMPSAVEFile = 13,
    kCheckIfBinIsQFILE = 14,
    kEmulatorLogFileAllMessages = 15,
    kThisEmulatorLogFileMessagesOnly = 16,
    kClearFTLogFile = 17,
  };
  // Dispatch ID of the event GetErrorDescription.
  static constexpr int kGetErrorDescriptionEvent = 1;

  // The event: the message text, passed by reference; the control reads
  // nothing back. A host without a sink loses the texts.
  ErrorEvent GetErrorDescription;

  // Called with the output's descriptor once ParseFile or ProcessDMPSAVEFile
  // has its output open, before anything is written to it; valid only
  // during the call. A host that shows a listing while it is being written
  // opens its own reader on it here.
  std::function<void(int fd)> OutputOpened;

  // Word size of the last document (24 or 32), cut to 16 bits.
  std::int16_t SourceDataFormat() const { return static_cast<std::int16_t>(state_.sourceDataFormat); }
  void SourceDataFormat(std::int16_t value) { state_.sourceDataFormat = value; }
  // Listing of memory images: 1 octal, 2 hexadecimal, 3 raw hexadecimal;
  // any other value lists nothing.
  std::int16_t OutPutFormat() const { return static_cast<std::int16_t>(state_.outPutFormat); }
  void OutPutFormat(std::int16_t value) { state_.outPutFormat = value; }
  void InPutFileName(const std::string& value) { m_InPutFileName = value; }
  void OutPutFileName(const std::string& value) { m_OutPutFileName = value; }
  // From the last memory image's header; StartAddress is 0 after a .BIN,
  // QFILE or DMPSAVE document.
  std::int32_t LogicalDevice() const { return state_.logicalDevice; }
  std::int32_t StartAddress() const { return state_.startAddress; }
  std::int32_t DataLength() const { return state_.dataLength; }

  // Lists InPutFileName into OutPutFileName by its extension, ".MEM" or
  // ".BIN" in any case. 1 when listed, 0 otherwise. The listing replaces the
  // output only when complete: a failure leaves the output as it was. An
  // input that is also the output is refused before anything is written.
  std::int32_t ParseFile();

  // Record `RecordNum` (from 1) of a line printer display file, created
  // empty when missing: its text up to the first NUL; "Failed to open file"
  // or "Received some kind of error" (a record number of 0 or less).
  std::string GetLPDisplayLineItem(std::int32_t RecordNum, const std::string& LPDisplayPath);

  // The ring log into its extract: every record, tags cut off. True when the
  // extract was written in full; false when the ring file could not be
  // opened (the extract is then empty) or the extract could not be written.
  std::int16_t GetDirectiveLogFileInfo(const std::string& dirlogfile, const std::string& dirlogReadFile);
  std::int16_t EmulatorLogFileAllMessages(const std::string& dirlogfile, const std::string& dirlogReadFile);
  // The same, limited to one source: "Hoxley", "VorExec" or the records
  // that hold the title; a header line names the title searched for.
  std::int16_t ThisEmulatorLogFileMessagesOnly(const std::string& dirlogfile, const std::string& dirlogReadFile,
                                               const std::string& idEmulatorWindowTitle);
  // Empties the ring log (records zeroed, writers go on at record 1) under
  // its lock; a missing file stays missing. False when the file could not
  // be opened or written.
  std::int16_t ClearFTLogFile(const std::string& FTFilePath);

  // 1 when a directory entry matches the name (wildcards allowed in its last
  // component), 0 otherwise.
  std::int16_t IsFileNameValid(const std::string& m_FileName);

  // First address of the next octal listing only; -1 for none.
  void SetMemoryStartAddress(std::int32_t StartAddress) { state_.memoryStartAddress = StartAddress; }

  // Expands a QFILE into an octal listing; another .BIN document gets the
  // plain .BIN listing. Sets InPutFileName and OutPutFileName. True when the
  // document has a .BIN header and was processed. The output is replaced
  // only when complete, as with ParseFile; an expansion that grows past
  // listingBound() of its input stops with an error and leaves no output.
  std::int16_t ProcessDMPSAVEFile(const std::string& DMPSAVEfile, const std::string& DMPSAVEReadFile);
  // True when the file is a .BIN document of type 513 or looks like a QFILE.
  std::int16_t CheckIfBinIsQFILE(const std::string& FileToCheck);

 private:
  void raise(std::string text);
  // Starts the replacement of the output file, then opens the input file,
  // raising the error for the one that fails (nothing stays open then). An
  // input that is the output itself is refused.
  bool openFiles(viewer::ReplacingOutput& output, int& outFd, int& inFd);
  std::int32_t parseMem(ByteInput& in, TextOutput& out);

  std::string m_InPutFileName;
  std::string m_OutPutFileName;
  std::string m_LPDisplayPath;
  ReaderState state_;
};

}  // namespace vor::nisselkit

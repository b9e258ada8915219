// CHoxleyDlg: sending an NT file to the attached computer, block by block
// as the node asks for them.
#include <fmt/format.h>

#include "file_transfer/server/common/dlg_common.h"
#include "file_transfer/server/common/file_names.h"
#include "file_transfer/server/common/hoxley_dlg.h"
#include "file_transfer/server/common/server_messages.h"
#include "platform/paths/paths.h"

namespace vor::hoxley {

namespace {

using namespace std::chrono_literals;
using namespace dlg;
namespace lp = linkpackets;

}  // namespace

// Opens the file, settles its type and arms the send; no record is read yet. Blocks are made one
// at a time in sendNextBlock(), when a step packet of phase '1' asks for them.
void CHoxleyDlg::sendStart() {
  operation_ = Operation::Send;
  std::string name = request_.NTFile;
  ConvertNTName(name, [this](const std::string& l) { LogServerStatus(l); });
  LogServerStatus("Sending NTfile:" + paths::join(request_.NTPath, name) + " to Zep file:" + request_.ZepFileName +
                  "." + request_.ZepPassword + "." + request_.ZepVolume);

  std::filesystem::path path;
  std::string error;
  int cause = 3;  // a name that leaves the folder is a bad path
  // When the name does not resolve, open() is not reached and cause stays 3; a failing open() puts
  // its own number there.
  if (!ResolveNTFile(request_.NTPath, name, path, error) || !sendFile_.open(path, cause, error)) {
    request_.ErrorStatusText = fmt::format("Send Open File exception: {} {}", cause, error);
    EndEntry(1, kOutcomeFailed);
    return;
  }
  NotifyClient(WM_FT_TOTAL, sendFile_.size());
  NotifyClient(WM_FT_PROGRESS, 0);
  std::uint32_t fileType = 0;
  const SendFile::Header header = sendFile_.readHeader(fileType);
  if (header == SendFile::Header::Failed) request_.ErrorStatusText = "Send failed with I/O exception: " + sendFile_.error();
  if (header == SendFile::Header::Empty)
    request_.ErrorStatusText = "ERROR: File contains no data. Send Request Aborted!";
  // The file type travels in 16 bits of the operation word.
  if (header == SendFile::Header::Records && fileType > 0xFFFF)
    request_.ErrorStatusText = fmt::format("ERROR: File type {} of the file's header is above 65535. Send Request Aborted!",
                                           fileType);
  // fileType is 0 after Failed or Empty and 130 for text, so the size test can hold only for a
  // type taken from a header.
  if (header == SendFile::Header::Failed || header == SendFile::Header::Empty || fileType > 0xFFFF) {
    sendFile_.close();
    EndEntry(1, kOutcomeFailed);
    return;
  }
  request_.ZepFileType = static_cast<std::int32_t>(fileType);
  // Blocks are numbered from 1; the number moves on once a block has been sent.
  nextBlock_ = 1;
  armOperation(Operation::Send, 0);
}

bool CHoxleyDlg::sendSendRequest() {
  const std::uint8_t flags = lp::flagByte(request_.StripRecordFlag, request_.OverWriteFlag, request_.StripContrlChar);
  // The cast loses nothing, as sendStart() has refused types above 65535. The word is kept in
  // sendOperation_ because each data block repeats it.
  sendOperation_ = lp::sendOperation(flags, static_cast<std::uint16_t>(request_.ZepFileType));
  return sendNamedRequest(flags, sendOperation_, "Failed to Xmit Init S0 Packet Err= {}-{}");
}

void CHoxleyDlg::sendStepPacket(std::span<const std::uint8_t> packet) {
  // A packet that comes after the exchange has ended must not start another block or end the entry
  // a second time.
  if (exchange_ == Exchange::Idle) return;
  const std::optional<char> phase = stepPhase(packet, "Send", 'M');
  if (!phase) return;
  // Phase '1' asks for a block; any other phase that stepPhase() lets through completes the send.
  if (*phase == '1') {
    exchange_ = Exchange::Running;
    sendNextBlock();
    return;
  }
  LogServerStatus("Send successful!");
  closeOutputFile();
  exchange_ = Exchange::Idle;
  EndEntry(0, kOutcomeDone);
}

// Sends one block per call and then returns to wait for the node's next packet. Each failure sets
// the exchange to Idle before ending the entry, so that later step packets are ignored.
void CHoxleyDlg::sendNextBlock() {
  lp::SendBlock& block = sendBlock_;
  const auto fileType = static_cast<std::uint32_t>(request_.ZepFileType);
  // sendBlock_ is a member so that the storage of its records serves again from block to block.
  const SendFile::BlockEnd end = sendFile_.nextBlock(fileType, block.records);
  if (end == SendFile::BlockEnd::TooLong || end == SendFile::BlockEnd::Broken || end == SendFile::BlockEnd::Failed) {
    // What was read of the block is not sent: the node is told to give up.
    const std::string why = sendFile_.error();
    closeOutputFile();
    exchange_ = Exchange::Idle;
    SendAbortPacket('M', lp::kAbortStatus);
    // nextBlock() gives no text for TooLong, so the line names the file type instead.
    if (end == SendFile::BlockEnd::TooLong) {
      const char* kind = fileType == 130 ? "130" : fileType == kRecordFileType ? "512" : "'Non Standard'";
      LogServerStatus(fmt::format("Aborting type {} Send Funtion - Buffer Full", kind));
    } else if (end == SendFile::BlockEnd::Broken) {
      request_.ErrorStatusText = "ERROR: The record file is damaged: " + why + ". Send Request Aborted!";
    } else {
      request_.ErrorStatusText = "Send failed with I/O exception: " + why;
    }
    // Holds the server's thread, so the entry ends two seconds after the abort packet was handed
    // over.
    host_.pause(2s);
    EndEntry(1, kOutcomeFailed);
    return;
  }
  // The last block can have no records, yet it must go out, as it carries the end mark.
  block.last = end == SendFile::BlockEnd::Last;
  block.operation = sendOperation_;
  block.block = nextBlock_;
  // Checked for each block, before the three fields are packed into it.
  if (!checkZepFields()) {
    request_.ErrorStatusText.clear();
    closeOutputFile();
    exchange_ = Exchange::Idle;
    EndEntry(1, kOutcomeFailed);
    return;
  }
  block.name = field6(request_.ZepFileName);
  block.password = field6(request_.ZepPassword);
  block.volume = field6(request_.ZepVolume);
  // Counts bytes read, including a record held over for the next block, so it can run ahead of
  // what the blocks have carried.
  NotifyClient(WM_FT_PROGRESS, sendFile_.bytesRead());
  std::int32_t error = 0;
  if (!sendPacket(block, &error)) {
    request_.ErrorStatusText = fmt::format("Send failure: SendData returned:{} {}", link_.GetLinkErrorText(error), error);
    closeOutputFile();
    exchange_ = Exchange::Idle;
    // A link failure ends with 3 and the unrecoverable outcome, where trouble with the file ends
    // with 1 and a plain failure.
    EndEntry(3, kOutcomeUnrecoverable);
    return;
  }
  ++nextBlock_;
}

}  // namespace vor::hoxley

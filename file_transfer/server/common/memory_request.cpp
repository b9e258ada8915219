// CHoxleyDlg: reading words of memory of the attached computer into a
// memory image file.
#include <fmt/format.h>
#include <fmt/printf.h>

#include "file_transfer/server/common/dlg_common.h"
#include "file_transfer/server/common/file_names.h"
#include "file_transfer/server/common/hoxley_dlg.h"
#include "file_transfer/server/common/memory_image.h"
#include "file_transfer/server/common/server_messages.h"

namespace vor::hoxley {

namespace {

using namespace std::chrono_literals;
using namespace dlg;
namespace lp = linkpackets;

}  // namespace

// The device is checked before armOperation. In a directive run a refused device ends just this
// entry, through its slot, so the run itself is not ended here; a single request has no later
// entry and ends at once.
void CHoxleyDlg::memoryStart() {
  if (!IsMemoryDevice(request_.DeviceNumber)) {
    LogServerStatus(
        fmt::format("Invalid logical device {} requested. Memory transfer aborted!", request_.DeviceNumber));
    if (directiveRunning_) {
      slots_.arm(kSlotEntryEnded, 10);
      return;
    }
    // A single request ends here, and its client hears of it.
    NotifyClient(WM_FT_PHASE_DONE);
    requestEndedHere();
    return;
  }
  armOperation(Operation::Memory, kMemoryRead);
}

bool CHoxleyDlg::sendMemoryRequest() {
  const std::uint8_t flags = lp::flagByte(request_.StripRecordFlag, request_.OverWriteFlag, request_.StripContrlChar);
  std::int32_t error = 0;
  if (!sendPacket(lp::MemoryRequest{flags, static_cast<std::uint32_t>(request_.DeviceNumber),
                                    static_cast<std::uint32_t>(request_.StartAddr),
                                    static_cast<std::uint32_t>(request_.Wordlength)},
                  &error)) {
    // The exchange state is set only after a successful send, so this path leaves it as it was and
    // ends the entry as unrecoverable.
    request_.ErrorStatusText = fmt::format("{}-{}", link_.GetLinkErrorText(error), error);
    EndEntry(3, kOutcomeUnrecoverable);
    return false;
  }
  // AwaitFirst makes memoryPacket treat the next data block as the one that names and opens the
  // file.
  exchange_ = Exchange::AwaitFirst;
  nextBlock_ = 1;
  NotifyClient(WM_FT_DATA_BLOCK);
  return true;
}

void CHoxleyDlg::memoryPacket(std::span<const std::uint8_t> packet) {
  // Each way a transfer ends in this function or its helpers sets Idle, so packets that arrive
  // late are dropped here and cannot reach a closed file.
  if (exchange_ == Exchange::Idle) return;
  const KeptBlock kept(block_);
  std::string error;
  if (!lp::decodeNodePacket(packet, kept.packet, error)) return abortForBadPacket("Memory transfer", error, 'R');
  // The node may answer with a status instead of data, at the start or between blocks. Either way
  // the transfer is over, and the status code decides the outcome passed to EndEntry.
  if (const auto* status = std::get_if<lp::StatusPacket>(&kept.packet)) {
    closeOutputFile();
    exchange_ = Exchange::Idle;
    const std::int32_t outcome = ReportNodeStatus(lp::statusCode(status->status));
    LogServerStatus("Memory transfer failed!");
    EndEntry(2, outcome);
    return;
  }
  const auto* block = std::get_if<lp::MemoryBlock>(&kept.packet);
  if (!block) return;
  if (exchange_ == Exchange::AwaitFirst) {
    // Checked before memoryFirstBlock, so a transfer that starts with the wrong block creates no
    // file.
    if (block->block != 1)
      return abortForBadPacket("Memory transfer", fmt::format("the first block is numbered {}", block->block), 'R');
    // On false the helper has already set Idle and ended the entry; ending it here again would
    // report it twice.
    if (!memoryFirstBlock(*block)) return;
    exchange_ = Exchange::Running;
  }
  // Blocks must come without gap or repeat. Block 1 passes here too and raises nextBlock_ to 2;
  // after block 2 the value is 3, and a second block 2 or a block 4 aborts.
  if (block->block != nextBlock_)
    return abortForBadPacket("Memory transfer",
                             fmt::format("block {} came where block {} was due", block->block, nextBlock_), 'R');
  ++nextBlock_;
  if (!writeWords(*block, packet)) return;
  // Progress counts words, not bytes, to match the total announced from the node's word count.
  progress_ += static_cast<std::int64_t>(block->words.size());
  NotifyClient(WM_FT_PROGRESS, progress_);
  // The acknowledgement waits until output_ has accepted the words, so a block that could not be
  // written is not acknowledged.
  SendAck('M');
  if (!block->last) return;
  LogServerStatus("Memory transfer successful!");
  exchange_ = Exchange::Idle;
  error.clear();
  if (!output_.close(error)) return memoryWriteFailed(error);
  EndEntry(0, kOutcomeDone);
}

// Prepares everything the words need: checked date and time, file name, open file and header. Each
// false return has already ended the entry.
bool CHoxleyDlg::memoryFirstBlock(const lp::MemoryBlock& block) {
  // Must come before CompactDate and CompactTime, which pick characters by position and whose
  // results may become part of a file name.
  if (const std::string refused = RefusedMemoryDateTime(block.date, block.time); !refused.empty()) {
    exchange_ = Exchange::Idle;
    SendAbortPacket('R', lp::kAbortStatus);
    request_.ErrorStatusText = "Memory transfer failed: " + refused;
    EndEntry(1, kOutcomeFailed);
    return false;
  }
  const std::string date = SafeNameFromFields(CompactDate(block.date));
  const std::string time = SafeNameFromFields(CompactTime(block.time));
  // Address and count each come as two parts, the high one worth 2^24: startHigh 1 and startLow 5
  // give 16777221. Widening to 64 bits first keeps the shift from losing bits.
  const std::uint64_t start = (std::uint64_t(block.startHigh) << 24) + block.startLow;
  const std::uint64_t count = (std::uint64_t(block.countHigh) << 24) + block.countLow;
  memoryFormat_ = request_.Save24Bit ? 24 : 32;

  if (!request_.NTFile.empty()) {
    // The conversion works on a copy, so the name in the request stays as it was given.
    std::string name = request_.NTFile;
    ConvertNTName(name, [this](const std::string& l) { LogServerStatus(l); });
    ntName_ = name;
    StripKnownExtension(ntName_);
    // A base name left as DUMP, with date 20240315 and time 101530, gives
    // DUMP_20240315_101530.MEM.
    if (request_.AppendDateFlag) ntName_ += "_" + date + "_" + time;
    ntName_ += ".MEM";
  } else {
    ntName_ = MemoryImageName(block.device, start, count, memoryFormat_, request_.AppendDateFlag, date, time);
  }
  setCorrectedName();

  const OpenResult opened =
      openOutputFile(request_.TransferType == kMemoryRead, "Memory transfer failed with I/O exception: ");
  if (opened != OpenResult::Opened) {
    exchange_ = Exchange::Idle;
    SendAbortPacket('R', lp::kAbortStatus);
    host_.pause(2s);
    // A skipped file is no I/O failure, so it passes text choice 0 where a failed open passes 1;
    // both count as a failed outcome.
    EndEntry(opened == OpenResult::Failed ? 1 : 0, kOutcomeFailed);
    return false;
  }
  const std::string header = MemoryImageHeader(request_.DeviceNumber, start, count, memoryFormat_, block.date, block.time);
  std::string error;
  // The header has to be the first write, since the words follow directly behind it.
  if (!output_.write(std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()), error)) {
    memoryWriteFailed(error);
    return false;
  }
  LogServerStatus("Saving memory transfer to: " + request_.CorrectedNTFileName);
  LogServerStatus(fmt::sprintf("Device:%02i Start:%o Length:%o Format:%i     Kestra Time:%s %s", request_.DeviceNumber,
                               start, count, memoryFormat_, block.date, block.time));
  NotifyClient(WM_FT_FILE_NAMED);
  NotifyClient(WM_FT_TOTAL, static_cast<std::int64_t>(count));
  progress_ = 0;
  NotifyClient(WM_FT_PROGRESS, 0);
  return true;
}

bool CHoxleyDlg::writeWords(const lp::MemoryBlock& block, std::span<const std::uint8_t> packet) {
  std::string error;
  // 24-bit words go into the image as the node sends them, three bytes
  // each, high byte first: the packet ends in exactly those bytes.
  const bool asSent = memoryFormat_ == 24 && packet.size() >= 3 * block.words.size();
  // Two words take the packet's last 6 bytes, with no copy or conversion. When the shortcut does
  // not apply, last(0) gives an empty span that is replaced below.
  std::span<const std::uint8_t> bytes = packet.last(asSent ? 3 * block.words.size() : 0);
  if (!asSent) {
    // imageWords_ is a member so that its storage serves the next block; clearing it keeps the
    // previous block's words out of this one.
    imageWords_.clear();
    AppendImageWords(block.words, memoryFormat_, imageWords_);
    bytes = imageWords_;
  }
  if (output_.write(bytes, error)) return true;
  memoryWriteFailed(error);
  return false;
}

// Also reached when the final close fails. That close has already removed the temporary file, and
// discard then does nothing. A file that existed under the target name is left untouched.
void CHoxleyDlg::memoryWriteFailed(const std::string& error) {
  output_.discard();
  exchange_ = Exchange::Idle;
  request_.ErrorStatusText = "Memory transfer failed with I/O exception: \r\n" + error;
  LogServerStatus(request_.ErrorStatusText);
  EndEntry(1, kOutcomeFailed);
}

}  // namespace vor::hoxley

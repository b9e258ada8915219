// CHoxleyDlg: the requests that move no file data. A volume's catalog and
// the media status go line by line into the databases the client named,
// through the configuration data control; a delete or a rename acts on one
// file of the attached computer.
#include <fmt/format.h>

#include "file_transfer/server/common/dlg_common.h"
#include "file_transfer/server/common/file_names.h"
#include "file_transfer/server/common/hoxley_dlg.h"
#include "file_transfer/server/common/server_messages.h"
#include "platform/values/codepage.h"

namespace vor::hoxley {

namespace {

using namespace dlg;
namespace lp = linkpackets;

// The longest catalog or media line the node sends (27 units of 3).
constexpr std::size_t kLongestEntry = 81;

}  // namespace

// ---- catalog and media status ----------------------------------------------------

void CHoxleyDlg::catalogStart() {
  // Cleared here and not in catalogBlock, which runs once for each block of the answer and would
  // drop the lines of the blocks before.
  config_.ClearCatalogDataBaseItems();
  armOperation(Operation::Catalog, kCatalog);
}

void CHoxleyDlg::mediaStart() {
  config_.ResetMediaItemCount();
  // The lines of every block of the answer are kept: the table is emptied
  // once, here.
  config_.ClearMediaDataBaseItems(request_.MediaDBPath);
  armOperation(Operation::Media, kMediaStatus);
}

// False means that the request has already been ended here. True means that it is still open, even
// when the packet could not be sent.
bool CHoxleyDlg::sendCatalogRequest() {
  mediaMode_ = false;
  if (!CheckZepField("volume", request_.ZepVolume, [this](const std::string& l) { LogServerStatus(l); })) {
    LogServerStatus("Catalog request failed - shutting down");
    requestEndedHere();
    return false;
  }
  request_.NTFile.clear();
  request_.NTPath.clear();
  request_.ZepFileName.clear();
  request_.ZepPassword.clear();
  std::int32_t error = 0;
  // The exchange moves on only once the packet has gone, since catalogPacket drops what arrives
  // while it is idle. The count starts at 1, the number the first block must carry.
  if (sendPacket(lp::CatalogRequest{field6(request_.ZepVolume)}, &error)) {
    exchange_ = Exchange::AwaitFirst;
    nextBlock_ = 1;
  } else {
    LogServerStatus(fmt::format("Error sending data for catalog function: {}-{}", link_.GetLinkErrorText(error), error));
  }
  NotifyClient(WM_FT_DATA_BLOCK);
  // Watched either way: a request whose packet did not go ends with the
  // watchdog rather than never.
  return true;
}

// Sends the same kind of packet as a catalog request, with a fixed name in place of the volume.
// mediaMode_ then makes the shared packet handlers write to the media database. Unlike
// sendCatalogRequest, a failed send ends the request at once.
bool CHoxleyDlg::sendMediaRequest() {
  mediaMode_ = true;
  std::int32_t error = 0;
  if (!sendPacket(lp::CatalogRequest{std::string(lp::kMediaStatusVolume)}, &error)) {
    LogServerStatus("Media Status - Failed to Xmit Init C0 Packet Err=" +
                    fmt::format("Initial Media request failed {}-{}", link_.GetLinkErrorText(error), error));
    requestEndedHere();
    return false;
  }
  exchange_ = Exchange::AwaitFirst;
  nextBlock_ = 1;
  NotifyClient(WM_FT_DATA_BLOCK);
  return true;
}

const char* CHoxleyDlg::catalogDoneLine() const {
  return mediaMode_ ? "***DONE PROCESSING MEDIA REQUEST***" : "***DONE PROCESSING CATALOG REQUEST***";
}

// Takes the answers to both requests. The exchange goes from AwaitFirst to Running with block 1
// and to Idle with the last block, a status or a bad packet. A packet that is neither a status nor
// a catalog block is passed over without an acknowledgement.
void CHoxleyDlg::catalogPacket(std::span<const std::uint8_t> packet) {
  if (exchange_ == Exchange::Idle) return;
  const auto decoded = lp::decodeNodePacket(packet);
  const auto bad = [this](const std::string& why) {
    LogServerStatus(std::string(mediaMode_ ? "Media status" : "Catalog") +
                    " failed: the node sent a packet that does not hold what it says (" +
                    PrintableNodeText(why) + ").");
    LogServerStatus("Sending Abort packet to Zep");
    // The abort has to go out before catalogStopped closes the link. Its result is not looked at,
    // as the request ends either way.
    sendPacket(lp::AbortRequest{});
    catalogStopped();
  };
  if (!decoded) return bad(decoded.error);
  if (const auto* status = std::get_if<lp::StatusPacket>(&*decoded.packet)) {
    ReportNodeStatus(lp::statusCode(status->status));
    catalogStopped();
    return;
  }
  const auto* block = std::get_if<lp::CatalogBlock>(&*decoded.packet);
  if (!block) return;
  // The total comes from the first block only, so its number is checked before the client is told
  // a total and a progress of 0.
  if (exchange_ == Exchange::AwaitFirst) {
    if (block->block != 1) return bad(fmt::format("the first block is numbered {}", block->block));
    NotifyClient(WM_FT_TOTAL, block->totalEntries);
    catalogEntries_ = 0;
    NotifyClient(WM_FT_PROGRESS, 0);
    exchange_ = Exchange::Running;
  }
  if (block->block != nextBlock_)
    return bad(fmt::format("block {} came where block {} was due", block->block, nextBlock_));
  // Blocks must come without gaps or repeats: after block 3 the count is 4, so a second block 3
  // ends the request just as a block 5 would.
  ++nextBlock_;
  catalogBlock(*block);
  // Acknowledged only after catalogBlock has handed over the lines and closed the database.
  SendAck('C');
  if (block->last) {
    // Idle at once, so that packets after the last block are dropped. The link is still open here:
    // closing it and telling the client are left to catalogEnd.
    exchange_ = Exchange::Idle;
    slots_.arm(kSlotCatalogEnd, 10);
  }
}

void CHoxleyDlg::catalogBlock(const lp::CatalogBlock& block) {
  // The volume named by the node replaces the one asked for, and the catalog lines below are saved
  // under it.
  request_.ZepVolume = block.volume;
  if (mediaMode_) config_.OpenKestraMediaStatusDataBase(request_.MediaDBPath);
  else config_.OpenKestraCatalogDataBase(request_.KestraCatalogName);
  int index = 0;
  for (const std::string& entry : block.entries) {
    ++index;
    // The store cuts its columns by position: a longer line loses nothing.
    if (entry.size() > kLongestEntry)
      LogServerStatus(fmt::format("Warning: line {} of block {} holds {} characters, more than {}; it is stored whole.",
                                  index, block.block, entry.size(), kLongestEntry));
    const std::string text = values::fromWindows1252(entry);
    if (mediaMode_) {
      config_.SaveMediaStatusLineItemToDataBase(text);
    } else {
      NotifyClient(WM_FT_DATA_BLOCK);
      config_.SaveCatalogLineItemToDataBase(text, request_.ZepVolume);
    }
    ++catalogEntries_;
    // The step is counted within the block but the figure sent is the running total: with blocks
    // of 25 lines the client sees 10 and 20, then 35 and 45.
    if (index % 10 == 0) NotifyClient(WM_FT_PROGRESS, catalogEntries_);
  }
  if (mediaMode_) config_.CloseKestraMediaStatusDataBase();
  else config_.CloseKestraCatalogDataBase();
}

// A status or a bad packet of the node ends the request where it stands.
void CHoxleyDlg::catalogStopped() {
  exchange_ = Exchange::Idle;
  closeLink();
  NotifyClient(WM_FT_PHASE_DONE);
  LogServerStatus(catalogDoneLine());
  requestEndedHere();
}

// The regular end after the last block. Unlike catalogStopped it also sends the client the message
// that the catalog or media list is done, and it finishes through endOfRequest.
void CHoxleyDlg::catalogEnd() {
  slots_.disarm(kSlotCatalogEnd);
  closeLink();
  NotifyClient(WM_FT_PHASE_DONE);
  LogServerStatus(catalogDoneLine());
  NotifyClient(mediaMode_ ? WM_FT_MEDIA_DONE : WM_FT_CATALOG_DONE);
  endOfRequest();
}

// ---- delete and rename -----------------------------------------------------------

void CHoxleyDlg::fileOperationPacket(std::span<const std::uint8_t> packet) {
  // Handles the node's answers to a delete and a rename, which differ only in their texts, the two
  // rename fields and the way they end. Phase '1' is answered with the confirmation that names the
  // file; another phase returned by stepPhase means that the node has done the work.
  if (exchange_ == Exchange::Idle) return;
  const bool rename = operation_ == Operation::Rename;
  const std::optional<char> phase = stepPhase(packet, rename ? "Rename" : "Delete", 0);
  if (!phase) return;
  if (*phase == '1') {
    // Checked before anything is confirmed, so that a bad field never reaches the node.
    if (!checkZepFields(rename)) {
      request_.ErrorStatusText.clear();
      exchange_ = Exchange::Idle;
      EndEntry(1, kOutcomeFailed);
      return;
    }
    lp::Confirmation confirmation{sendOperation_, field6(request_.ZepFileName), field6(request_.ZepPassword),
                                  field6(request_.ZepVolume), rename, {}, {}};
    if (rename) {
      confirmation.renameText1 = field6(request_.RenameText1);
      confirmation.renameText2 = field6(request_.RenameText2);
    }
    std::int32_t error = 0;
    if (!sendPacket(confirmation, &error)) {
      request_.ErrorStatusText += fmt::format("{} failure: SendData returned:{} {}", rename ? "Rename" : "Delete",
                                              link_.GetLinkErrorText(error), error);
      LogServerStatus(request_.ErrorStatusText);
      exchange_ = Exchange::Idle;
      EndEntry(3, kOutcomeUnrecoverable);
      return;
    }
    exchange_ = Exchange::Running;
    return;
  }
  // Set before the end is reported, so that a further packet is dropped by the test at the top.
  exchange_ = Exchange::Idle;
  if (rename) {
    LogServerStatus("Rename successful!");
    EndEntry(0, kOutcomeDone);
    return;
  }
  LogServerStatus(fmt::format("Delete successful file = {}.{}.{}", request_.ZepFileName, request_.ZepPassword,
                              request_.ZepVolume));
  NotifyClient(WM_FT_PHASE_DONE);
  // The link stays up: the client ends the server.
  requestEndedHere();
}

}  // namespace vor::hoxley

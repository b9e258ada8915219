#include "testing/nemsim/file_transfer.h"

#include <algorithm>

namespace vor::nemsim {

namespace lp = linkpackets;

namespace {

constexpr std::size_t kRecordsAt = 54;

void add24(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t by) {
  const std::uint32_t v = ((std::uint32_t(p[at]) << 16) | (std::uint32_t(p[at + 1]) << 8) | p[at + 2]) + by;
  p[at] = static_cast<std::uint8_t>(v >> 16);
  p[at + 1] = static_cast<std::uint8_t>(v >> 8);
  p[at + 2] = static_cast<std::uint8_t>(v);
}

PacketAnswer status(std::uint32_t code) {
  return {{lp::encode(lp::NodePacket{lp::StatusPacket{'R', '1', code}})}, std::nullopt, 0};
}

}  // namespace

std::vector<std::uint8_t> ZepFile::record(std::uint64_t index) const {
  if (index < records.size()) return records[index];
  const std::uint64_t r = index - records.size();
  std::vector<std::uint8_t> out(fillSize);
  for (std::uint32_t i = 0; i < fillSize; ++i) out[i] = fillByte(r, i);
  return out;
}

std::uint64_t ZepFile::byteCount() const {
  std::uint64_t n = fillCount * fillSize;
  for (const auto& r : records) n += r.size();
  return n;
}

FileTransferNode::FileTransferNode(std::vector<ZepVolume> volumes) : volumes_(std::move(volumes)) {}

PacketAnswer FileTransferNode::answer(const std::vector<std::uint8_t>& packet) {
  std::lock_guard lk(mutex_);
  const auto decoded = lp::decodeServerPacket(packet);
  if (!decoded) return {{lp::encode(lp::NodePacket{lp::StatusPacket{'E', '1', kBadMessage}})}, std::nullopt, 0};
  const lp::ServerPacket& p = *decoded.packet;
  if (const auto* r = std::get_if<lp::ReceiveRequest>(&p)) return start(*r);
  if (const auto* a = std::get_if<lp::Acknowledgement>(&p)) {
    ++acks_;
    if (a->letter == 'R' && transfer_) return nextBlock();
    return {};
  }
  if (std::holds_alternative<lp::TransferAbort>(p) || std::holds_alternative<lp::AbortRequest>(p)) {
    ++aborts_;
    transfer_.reset();
    return {};
  }
  // Catalogs, sends and memory reads are not served here.
  return {{lp::encode(lp::NodePacket{lp::StatusPacket{'E', '1', kBadMessage}})}, std::nullopt, 0};
}

PacketAnswer FileTransferNode::start(const lp::ReceiveRequest& request) {
  requests_.push_back(request);
  transfer_.reset();
  const ZepVolume* volume = nullptr;
  for (const auto& v : volumes_)
    if (lp::nameField(v.id) == request.volume) volume = &v;
  if (!volume) return status(kNoSuchVolume);
  const ZepFile* file = nullptr;
  for (const auto& f : volume->files)
    if (lp::nameField(f.name) == request.name && lp::nameField(f.password) == request.password) file = &f;
  if (!file) return status(kNoSuchFile);
  auto seen = std::find_if(requestsOfFile_.begin(), requestsOfFile_.end(), [&](const auto& e) { return e.first == file; });
  if (seen == requestsOfFile_.end()) seen = requestsOfFile_.insert(requestsOfFile_.end(), {file, 0});
  transfer_ = Transfer{file, 0, 1, ++seen->second};
  return nextBlock();
}

PacketAnswer FileTransferNode::nextBlock() {
  Transfer& t = *transfer_;
  const ZepFile& file = *t.file;
  const std::uint32_t block = t.nextBlock++;
  const TransferFault* fault = nullptr;
  for (const auto& f : file.faults)
    if (f.block == block && (f.times == 0 || t.request <= f.times)) fault = &f;

  using Kind = TransferFault::Kind;
  if (fault && fault->kind == Kind::Status) {
    transfer_.reset();
    return status(fault->status);
  }
  if (fault && fault->kind == Kind::Quiet) return {};
  if (fault && (fault->kind == Kind::Silence || fault->kind == Kind::Reset)) {
    transfer_.reset();
    return {{}, fault->kind == Kind::Silence ? LinkFault::Silence : LinkFault::Reset, 0};
  }

  lp::ReceiveBlock b;
  b.fileType = file.type;
  b.date = file.date;
  const std::uint64_t unit = file.type == 130 ? 1024 : 768;
  b.size = static_cast<std::uint32_t>(std::min<std::uint64_t>((file.byteCount() + unit - 1) / unit, 0xFFFFFF));
  b.block = block;
  std::size_t size = kRecordsAt;
  while (t.nextRecord < file.recordCount()) {
    std::vector<std::uint8_t> r = file.record(t.nextRecord);
    if (!b.records.empty() && size + 3 + r.size() > lp::kMaxPacketSize) break;
    size += 3 + r.size();
    b.records.push_back(std::move(r));
    ++t.nextRecord;
  }
  b.last = t.nextRecord == file.recordCount();
  std::vector<std::uint8_t> bytes = lp::encode(lp::NodePacket{b});
  if (b.last) transfer_.reset();
  if (fault && fault->kind == Kind::LieCount) add24(bytes, 51, 1);
  if (fault && fault->kind == Kind::LieLength) add24(bytes, b.records.empty() ? 51 : kRecordsAt, 1);
  if (fault && fault->kind == Kind::LieWord) add24(bytes, 9, 3);
  return {{std::move(bytes)}, std::nullopt, 0};
}

std::vector<lp::ReceiveRequest> FileTransferNode::receiveRequests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

int FileTransferNode::acknowledgements() const {
  std::lock_guard lk(mutex_);
  return acks_;
}

int FileTransferNode::aborts() const {
  std::lock_guard lk(mutex_);
  return aborts_;
}

}  // namespace vor::nemsim

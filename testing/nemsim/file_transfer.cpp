/*
 * Plays the node's side of file transfers over volumes and memory devices held in memory. Each
 * packet from a station enters through answer(), which decodes it and either starts a transfer,
 * moves the current one on, or ends it. One transfer at a time lives in transfer_: receives,
 * memory dumps and catalogs advance a block per acknowledgement, while sends, deletes and renames
 * advance through step(), which changes the volumes at its final phase. Planned faults are looked
 * up before each block or step and can replace the answer or falsify its bytes. The public calls
 * take mutex_; the helpers rely on answer() holding it.
 */
#include "testing/nemsim/file_transfer.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "platform/clock/clock.h"

namespace vor::nemsim {

namespace lp = linkpackets;

namespace {

// Byte offsets in an encoded block where its first record or entry begins, with that item's
// three-byte length. They must agree with what lp::encode lays out, as must the bare offsets 9,
// 30, 51 and 57 used further down.
constexpr std::size_t kRecordsAt = 54;
constexpr std::size_t kEntriesAt = 33;

// Adds to a three-byte big-endian number in place, wrapping at 24 bits: 00 00 FF plus 1 becomes 00
// 01 00. The caller makes sure that at + 2 lies within the packet.
void add24(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t by) {
  const std::uint32_t v = ((std::uint32_t(p[at]) << 16) | (std::uint32_t(p[at + 1]) << 8) | p[at + 2]) + by;
  p[at] = static_cast<std::uint8_t>(v >> 16);
  p[at + 1] = static_cast<std::uint8_t>(v >> 8);
  p[at + 2] = static_cast<std::uint8_t>(v);
}

PacketAnswer status(char letter, std::uint32_t code) {
  return {{lp::encode(lp::NodePacket{lp::StatusPacket{letter, '1', code}})}, std::nullopt, 0};
}

PacketAnswer packet(std::vector<std::uint8_t> bytes) { return {{std::move(bytes)}, std::nullopt, 0}; }

// Takes off trailing spaces alone, so leading and inner ones stay; a field of nothing but spaces
// becomes empty.
std::string trimmed(const std::string& field) {
  const auto end = field.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

// Rounds up to whole units, 1024 bytes for type 130 and 768 for the rest: 769 bytes of another
// type make 2, and an empty file makes 0.
std::uint64_t pagesOf(const ZepFile& file) {
  const std::uint64_t unit = file.type == 130 ? 1024 : 768;
  return (file.byteCount() + unit - 1) / unit;
}

// Today as the node dates a file it takes (YYYYMMDD, local time).
std::string arrivalDate() {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock::Clock::current().wallNow());
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace

std::vector<std::uint8_t> ZepFile::record(std::uint64_t index) const {
  std::vector<std::uint8_t> out;
  recordInto(index, out);
  return out;
}

// The explicit records come first, then the generated ones, numbered from 0 again in r. The result
// goes into the caller's vector so that its storage is reused from record to record. The index is
// not checked against the record count.
void ZepFile::recordInto(std::uint64_t index, std::vector<std::uint8_t>& out) const {
  if (index < records.size()) {
    out.assign(records[index].begin(), records[index].end());
    return;
  }
  const std::uint64_t r = index - records.size();
  // fillByte(r, i) is 13 * (i + k) (mod 256) for k = 197 * fillByte(r, 0),
  // 197 being 13's inverse: a record is a stretch of one sequence, copied
  // rather than made byte by byte, so that a big generated file costs the
  // node little more than a copy.
  static constexpr std::size_t kLongest = 256 + kMaxRecordSize;
  // Built once at first use. Its length leaves room for the largest start, 255, followed by a
  // record of kMaxRecordSize bytes.
  static const std::vector<std::uint8_t> sequence = [] {
    std::vector<std::uint8_t> s(kLongest);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<std::uint8_t>(k * 13);
    return s;
  }();
  // The cast keeps the product modulo 256, which is what makes 197 work as the inverse. A first
  // byte of 26 gives 5122, which is 2 modulo 256, and sequence[2] is indeed 26.
  const std::size_t k = static_cast<std::uint8_t>(fillByte(r, 0) * 197u);
  if (k + fillSize <= sequence.size()) {
    out.assign(sequence.begin() + static_cast<std::ptrdiff_t>(k),
               sequence.begin() + static_cast<std::ptrdiff_t>(k + fillSize));
    return;
  }
  // Reached when fillSize runs past the kept sequence; the bytes are then worked out one at a
  // time, with the same values.
  out.resize(fillSize);
  for (std::uint32_t i = 0; i < fillSize; ++i) out[i] = fillByte(r, i);
}

std::uint64_t ZepFile::byteCount() const {
  std::uint64_t n = fillCount * fillSize;
  for (const auto& r : records) n += r.size();
  return n;
}

// The number and the page count are capped at 999999 so that they cannot outgrow their
// six-character columns.
std::string CatalogLine(std::size_t number, const ZepFile& file) {
  return fmt::format("{:>6}   {:<6}   {:<6}   {:>6}   {:>6}    {:<8} {:<8} {:<8}", std::min<std::size_t>(number, 999999),
                     file.name, file.password, std::min<std::uint64_t>(pagesOf(file), 999999), file.type, file.date,
                     file.date, file.date);
}

std::string MediaLine(std::size_t number, const ZepVolume& volume) {
  std::uint64_t used = 0;
  for (const auto& f : volume.files) used += pagesOf(f);
  // Each volume is taken to hold 50000 pages. The test comes before the subtraction because the
  // numbers are unsigned and a fuller volume would wrap round to a huge free count.
  const std::uint64_t free = used < 50000 ? 50000 - used : 0;
  // The modulo keeps both numbers within four digits; volume 1 shows 1 and 20.
  return lp::padToUnits(fmt::format("{:>4}  {:>4}  {:<6}  {:>8}  {:>6}  {:>8}", number % 10000, (number + 19) % 10000,
                                    volume.id, free, 0, "00:00:00"));
}

FileTransferNode::FileTransferNode(std::vector<ZepVolume> volumes, std::vector<MemoryDevice> memory)
    : volumes_(std::move(volumes)), memory_(std::move(memory)) {}

void FileTransferNode::setClock(std::string date, std::string time) {
  std::lock_guard lk(mutex_);
  date_ = std::move(date);
  time_ = std::move(time);
  clockSet_ = true;
}

// At least one entry per block: with zero, nextLine would stand still and a catalog would go on in
// empty blocks without reaching its last one.
void FileTransferNode::setCatalogBlockEntries(std::size_t entries) {
  std::lock_guard lk(mutex_);
  catalogBlockEntries_ = std::max<std::size_t>(entries, 1);
}

// Holds the lock for the whole packet, so the helpers below must not lock again. An empty answer
// means that nothing is sent back.
PacketAnswer FileTransferNode::answer(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lk(mutex_);
  auto decoded = lp::decodeServerPacket(bytes);
  // A packet that does not decode leaves the running transfer as it was.
  if (!decoded) return status('E', kBadMessage);
  lp::ServerPacket& p = *decoded.packet;
  // Counted even when no transfer is running, and not answered.
  if (std::holds_alternative<lp::TransferAbort>(p) || std::holds_alternative<lp::AbortRequest>(p)) {
    ++aborts_;
    transfer_.reset();
    return {};
  }
  if (const auto* a = std::get_if<lp::Acknowledgement>(&p)) {
    ++acks_;
    using Kind = Transfer::Kind;
    // Moves the transfer on if the letter fits its kind. The acknowledgement of a last block finds
    // no transfer, since nextBlock() has already ended it, and so gets no answer.
    if (transfer_ && ((a->letter == 'R' && transfer_->kind == Kind::Receive) ||
                      (a->letter == 'M' && transfer_->kind == Kind::Memory) ||
                      (a->letter == 'C' && transfer_->kind == Kind::Catalog)))
      return nextBlock();
    return {};
  }
  if (auto* b = std::get_if<lp::SendBlock>(&p)) return takeBlock(std::move(*b));
  if (const auto* c = std::get_if<lp::Confirmation>(&p)) return confirm(*c);
  // A request: whatever ran before is over.
  requests_.push_back(p);
  transfer_.reset();
  const auto* named = std::get_if<lp::SendRequest>(&p);
  // Pooled record storage is kept from one send to the next; any other request, deletes (0x44) and
  // renames (0x84) included, lets the memory go.
  if (!named || (named->operation >> 16) == 0x44 || (named->operation >> 16) == 0x84) recordPool_.clear();
  if (const auto* r = std::get_if<lp::ReceiveRequest>(&p)) return startReceive(*r);
  if (const auto* m = std::get_if<lp::MemoryRequest>(&p)) return startMemory(*m);
  if (const auto* c = std::get_if<lp::CatalogRequest>(&p)) return startCatalog(*c);
  return startNamed(std::get<lp::SendRequest>(p));
}

// Compares in the form names have in packets: nameField brings the stored name to that form, and
// the request's field is used as it came.
ZepVolume* FileTransferNode::findVolume(const std::string& field) {
  for (auto& v : volumes_)
    if (lp::nameField(v.id) == field) return &v;
  return nullptr;
}

ZepFile* FileTransferNode::findFile(ZepVolume& volume, const std::string& name, const std::string& password) {
  for (auto& f : volume.files)
    if (lp::nameField(f.name) == name && lp::nameField(f.password) == password) return &f;
  return nullptr;
}

// Returns 1 for a subject's first request. Receives, deletes and renames of a file share one
// count, and so do catalogs of a volume and sends to it.
int FileTransferNode::countRequest(const std::string& subject) { return ++requestsOf_[subject]; }

// A fault with times 0 applies to every request, otherwise to the first so many: with times 2,
// requests 1 and 2 meet it and the third goes through. If several fit the block, the last in the
// list wins. Needs a transfer in place.
const TransferFault* FileTransferNode::faultNow(std::uint32_t block) const {
  const TransferFault* fault = nullptr;
  for (const auto& f : transfer_->faults)
    if (f.block == block && (f.times == 0 || transfer_->request <= f.times)) fault = &f;
  return fault;
}

// The answer a fault gives in place of the node's own, if it gives one; a
// lie is told by the caller on the packet it built.
std::optional<PacketAnswer> FileTransferNode::faultAnswer(const TransferFault* fault, char letter) {
  if (!fault) return std::nullopt;
  using Kind = TransferFault::Kind;
  switch (fault->kind) {
    case Kind::Status: {
      // Copied out first: the fault lies in the transfer's own list, which the reset destroys.
      const std::uint32_t code = fault->status;
      transfer_.reset();
      return status(letter, code);
    }
    // The transfer stays, so a later acknowledgement can still move it on.
    case Kind::Quiet: return PacketAnswer{};
    case Kind::Silence:
    case Kind::Reset: {
      // Worked out before the reset for the same reason as the status code above.
      const LinkFault how = fault->kind == Kind::Silence ? LinkFault::Silence : LinkFault::Reset;
      transfer_.reset();
      return PacketAnswer{{}, how, 0};
    }
    default: return std::nullopt;
  }
}

// ---- what the node sends block by block --------------------------------------

PacketAnswer FileTransferNode::startReceive(const lp::ReceiveRequest& request) {
  receiveRequests_.push_back(request);
  ZepVolume* volume = findVolume(request.volume);
  if (!volume) return status('R', kNoSuchVolume);
  const ZepFile* file = findFile(*volume, request.name, request.password);
  if (!file) return status('R', kNoSuchFile);
  Transfer t;
  t.kind = Transfer::Kind::Receive;
  // Points into the volume's files rather than copying. That holds because the files change here
  // when a send, delete or rename commits, and such a request has by then replaced this transfer.
  t.file = file;
  t.faults = file->faults;
  t.request = countRequest("F:" + volume->id + "/" + file->name + "/" + file->password);
  transfer_ = std::move(t);
  return nextBlock();
}

PacketAnswer FileTransferNode::startMemory(const lp::MemoryRequest& request) {
  const auto device = std::find_if(memory_.begin(), memory_.end(),
                                   [&](const MemoryDevice& d) { return d.device == request.device; });
  // Added in 64 bits so that a range near the top of the address space cannot wrap and pass. A
  // range ending exactly at the device's word count is allowed.
  if (device == memory_.end() || std::uint64_t(request.startAddress) + request.wordCount > device->words)
    return status('M', kBadAddress);
  Transfer t;
  t.kind = Transfer::Kind::Memory;
  // A copy of the device, so the blocks to come do not depend on the iterator.
  t.memory = *device;
  t.faults = device->faults;
  t.request = countRequest(fmt::format("M:{}", device->device));
  t.startAddress = t.nextAddress = request.startAddress;
  t.wordCount = request.wordCount;
  t.endAddress = request.startAddress + request.wordCount;
  transfer_ = std::move(t);
  return nextBlock();
}

PacketAnswer FileTransferNode::startCatalog(const lp::CatalogRequest& request) {
  Transfer t;
  t.kind = Transfer::Kind::Catalog;
  t.volume = request.volume;
  // The media status lists the volumes themselves. It takes no faults and is not counted.
  if (request.volume == lp::kMediaStatusVolume) {
    for (std::size_t i = 0; i < volumes_.size(); ++i) t.lines.push_back(MediaLine(i + 1, volumes_[i]));
  } else {
    const ZepVolume* volume = findVolume(request.volume);
    if (!volume) return status('C', kNoSuchVolume);
    t.faults = volume->faults;
    t.request = countRequest("V:" + volume->id);
    // All lines are made now, so every block of this catalog shows the volume as it stood at the
    // request.
    for (std::size_t i = 0; i < volume->files.size(); ++i) t.lines.push_back(CatalogLine(i + 1, volume->files[i]));
  }
  transfer_ = std::move(t);
  // A volume without files is refused instead of sending an empty block, but a fault planned for
  // block 1 still goes first. A media status without volumes does go on and sends one block with
  // no entries.
  if (transfer_->lines.empty() && request.volume != lp::kMediaStatusVolume) {
    const TransferFault* fault = faultNow(1);
    if (auto a = faultAnswer(fault, 'C')) return *a;
    transfer_.reset();
    return status('C', kEmptyCatalog);
  }
  return nextBlock();
}

// Builds the transfer's next block and ends the transfer with the last one. The block number is
// used up before the fault is looked at, while the data position is not: after a quiet block, the
// next acknowledgement brings the same records, words or entries under the following number.
PacketAnswer FileTransferNode::nextBlock() {
  Transfer& t = *transfer_;
  const std::uint32_t block = t.nextBlock++;
  const TransferFault* fault = faultNow(block);
  using Kind = TransferFault::Kind;
  const char letter = t.kind == Transfer::Kind::Receive ? 'R' : t.kind == Transfer::Kind::Memory ? 'M' : 'C';
  // Must return at once, as the transfer that t refers to may be gone.
  if (auto a = faultAnswer(fault, letter)) return *a;
  const std::optional<Kind> lie = fault ? std::optional(fault->kind) : std::nullopt;

  std::vector<std::uint8_t> bytes;
  bool last = false;
  if (t.kind == Transfer::Kind::Receive) {
    const ZepFile& file = *t.file;
    // Made in the storage of the block before.
    auto* kept = std::get_if<lp::ReceiveBlock>(&receiveBlock_);
    lp::ReceiveBlock& b = kept ? *kept : receiveBlock_.emplace<lp::ReceiveBlock>();
    b.fileType = file.type;
    b.date = file.date;
    const std::uint64_t unit = file.type == 130 ? 1024 : 768;
    // Capped at the largest value 24 bits can hold.
    b.size = static_cast<std::uint32_t>(std::min<std::uint64_t>((file.byteCount() + unit - 1) / unit, 0xFFFFFF));
    b.block = block;
    std::size_t size = kRecordsAt;
    std::size_t n = 0;
    while (t.nextRecord < file.recordCount()) {
      // Records left from the block before are overwritten in place; the list grows when this
      // block needs more of them.
      if (n == b.records.size()) b.records.emplace_back();
      std::vector<std::uint8_t>& r = b.records[n];
      file.recordInto(t.nextRecord, r);
      // A record that does not fit is dropped by the resize below and made again for the next
      // block. The first is taken whatever its size, so every block moves on. Two records of 80
      // bytes bring the size to 54 + 83 + 83 = 220.
      if (n > 0 && size + 3 + r.size() > lp::kMaxPacketSize) break;
      size += 3 + r.size();
      ++n;
      ++t.nextRecord;
    }
    b.records.resize(n);
    // An empty file gives one block without records, already marked as the last.
    last = b.last = t.nextRecord == file.recordCount();
    const bool noRecords = n == 0;
    bytes = lp::encode(receiveBlock_);
    if (lie == Kind::LieCount) add24(bytes, 51, 1);
    // Without records there is no first length to falsify, so the count is raised instead.
    if (lie == Kind::LieLength) add24(bytes, noRecords ? 51 : kRecordsAt, 1);
  } else if (t.kind == Transfer::Kind::Memory) {
    lp::MemoryBlock b;
    b.date = date_;
    b.time = time_;
    b.device = t.memory.device;
    // Addresses and counts travel as a high byte and 24 low bits: 0x01000002 becomes 1 and 2.
    b.startHigh = t.startAddress >> 24;
    b.startLow = t.startAddress & 0xFFFFFF;
    b.countHigh = t.wordCount >> 24;
    b.countLow = t.wordCount & 0xFFFFFF;
    b.block = block;
    // The 64-bit sum keeps an address near the top from wrapping before the smaller value is
    // chosen.
    const std::uint32_t end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(t.endAddress, std::uint64_t(t.nextAddress) + kMaxBlockWords));
    const std::uint32_t from = t.nextAddress;
    // A device with no words set individually holds its fill pattern throughout, so the words are
    // left out of the packet here and added as ready bytes after encoding.
    const bool filled = t.memory.set.empty();
    if (!filled) {
      b.words.reserve(end - from);
      for (std::uint32_t a = from; a < end; ++a) b.words.push_back(t.memory.word(a));
    }
    t.nextAddress = end;
    last = b.last = t.nextAddress == t.endAddress;
    bytes = lp::encode(lp::NodePacket{std::move(b)});
    if (filled) {
      // The words as they travel, from the device's fill kept as bytes: the
      // block is the header's and those bytes, its count and length word
      // grown by them.
      const std::vector<std::uint8_t>& fill = fillBytes(t.memory.device, end);
      bytes.insert(bytes.end(), fill.begin() + 3 * std::ptrdiff_t(from), fill.begin() + 3 * std::ptrdiff_t(end));
      // For 100 words the count grows by 100 and the length word by 300, as each word travels in
      // three bytes.
      add24(bytes, 57, end - from);
      add24(bytes, 9, 3 * (end - from));
    }
    if (lie == Kind::LieCount) add24(bytes, 57, 1);
    // The length word grows along with the stray byte, so the two agree, but the data no longer
    // divides into three-byte words.
    if (lie == Kind::LieLength) {
      bytes.push_back(0);
      add24(bytes, 9, 1);
    }
  } else {
    lp::CatalogBlock b;
    b.volume = t.volume;
    // The total over the whole catalog, not the number in this block.
    b.totalEntries = static_cast<std::uint32_t>(t.lines.size());
    b.block = block;
    for (std::size_t n = 0; n < catalogBlockEntries_ && t.nextLine < t.lines.size(); ++n)
      b.entries.push_back(lp::padToUnits(t.lines[t.nextLine++]));
    last = b.last = t.nextLine == t.lines.size();
    bytes = lp::encode(lp::NodePacket{b});
    if (lie == Kind::LieCount) add24(bytes, 30, 1);
    if (lie == Kind::LieLength) add24(bytes, b.entries.empty() ? 30 : kEntriesAt, 1);
  }
  // The length word now claims three bytes more than the packet has.
  if (lie == Kind::LieWord) add24(bytes, 9, 3);
  // Comes after the last use of t, which refers into the transfer.
  if (last) transfer_.reset();
  return packet(std::move(bytes));
}

// Keeps one device's fill from address 0 on, so that a word's bytes start at three times its
// address: address 256 at byte 768. It is extended when a request reaches further and started
// afresh for another device. The reference is good until the next call.
const std::vector<std::uint8_t>& FileTransferNode::fillBytes(std::uint32_t device, std::uint32_t end) {
  if (fillDevice_ != device) {
    fill_.clear();
    fillDevice_ = device;
  }
  fill_.reserve(3 * std::size_t(end));
  for (auto a = static_cast<std::uint32_t>(fill_.size() / 3); a < end; ++a) {
    const std::uint32_t w = MemoryDevice::fillWord(device, a);
    fill_.insert(fill_.end(), {static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w)});
  }
  return fill_;
}

// ---- what the node takes: sends, deletes, renames ------------------------------

PacketAnswer FileTransferNode::startNamed(const lp::SendRequest& request) {
  ZepVolume* volume = findVolume(request.volume);
  if (!volume) return status('S', kNoSuchVolume);
  Transfer t;
  t.named = request;
  // The high half of the operation selects the kind: 0x44 deletes, 0x84 renames, and anything else
  // is a send. The low half gives the file type of a send.
  const std::uint32_t kind = request.operation >> 16;
  if (kind == 0x44 || kind == 0x84) {
    const ZepFile* file = findFile(*volume, request.name, request.password);
    if (!file) return status('S', kNoSuchFile);
    t.kind = kind == 0x44 ? Transfer::Kind::Delete : Transfer::Kind::Rename;
    // Deletes and renames take the file's own faults; a send takes the volume's, since its file
    // need not exist yet.
    t.faults = file->faults;
    t.request = countRequest("F:" + volume->id + "/" + file->name + "/" + file->password);
  } else {
    // Bit 4 of the option lets a send replace a file of the same name and password; without it the
    // send is refused before any block is taken.
    const bool overwrite = request.option & 4;
    if (findFile(*volume, request.name, request.password) && !overwrite) return status('S', kFileExists);
    t.kind = Transfer::Kind::Send;
    t.faults = volume->faults;
    t.request = countRequest("V:" + volume->id);
    t.incoming.name = trimmed(request.name);
    t.incoming.password = trimmed(request.password);
    t.incoming.type = request.operation & 0xFFFF;
    // Rearranges a ten-character date by position: 03/15/2024 becomes 20240315. Without a set
    // clock, or with a date of another length, today's date is used.
    t.incoming.date = clockSet_ && date_.size() == 10 ? date_.substr(6, 4) + date_.substr(0, 2) + date_.substr(3, 2)
                                                      : arrivalDate();
  }
  transfer_ = std::move(t);
  return step('1', {});
}

// Takes one block of a send. With no send under way it is refused and whatever else is running
// stays; a block that names another file or comes out of turn ends the send, and the records taken
// so far are lost.
PacketAnswer FileTransferNode::takeBlock(lp::SendBlock&& block) {
  if (!transfer_ || transfer_->kind != Transfer::Kind::Send) return status('S', kOutOfOrder);
  Transfer& t = *transfer_;
  if (block.operation != t.named.operation || block.name != t.named.name || block.password != t.named.password ||
      block.volume != t.named.volume) {
    transfer_.reset();
    return status('S', kBadMessage);
  }
  // The numbers must follow one another without a gap, so a repeated block is refused like a
  // skipped one.
  if (block.block != t.nextIncoming++) {
    transfer_.reset();
    return status('S', kOutOfOrder);
  }
  for (auto& r : block.records) {
    // A pooled record is used when its storage is large enough to be filled without allocating;
    // otherwise the incoming record is moved in.
    if (!recordPool_.empty() && recordPool_.back().capacity() >= r.size()) {
      t.incoming.records.push_back(std::move(recordPool_.back()));
      recordPool_.pop_back();
      t.incoming.records.back().assign(r.begin(), r.end());
    } else {
      t.incoming.records.push_back(std::move(r));
    }
  }
  if (!block.last) return step('1', {});
  // The file appears in the volume here, all at once. If a fault takes the place of this answer,
  // the commit does not run and an old file stays as it was.
  return step('5', [this] {
    Transfer& done = *transfer_;
    ZepVolume* volume = findVolume(done.named.volume);
    if (!volume) return;
    if (ZepFile* old = findFile(*volume, done.named.name, done.named.password)) {
      // The records of the file it replaces hold the next send's records,
      // so that sending a big file again and again does not make and free
      // its records each time.
      if (recordPool_.empty()) recordPool_ = std::move(old->records);
      *old = std::move(done.incoming);
    } else {
      volume->files.push_back(std::move(done.incoming));
    }
  });
}

// Carries out the delete or rename announced before, provided the confirmation repeats the same
// operation and names. The file is looked up again here because the transfer keeps its names and
// not a pointer to it.
PacketAnswer FileTransferNode::confirm(const lp::Confirmation& confirmation) {
  if (!transfer_ || (transfer_->kind != Transfer::Kind::Delete && transfer_->kind != Transfer::Kind::Rename))
    return status('S', kOutOfOrder);
  const Transfer& t = *transfer_;
  const bool rename = t.kind == Transfer::Kind::Rename;
  if (confirmation.rename != rename || confirmation.operation != t.named.operation ||
      confirmation.name != t.named.name || confirmation.password != t.named.password ||
      confirmation.volume != t.named.volume) {
    transfer_.reset();
    return status('S', kBadMessage);
  }
  ZepVolume* volume = findVolume(t.named.volume);
  ZepFile* file = volume ? findFile(*volume, t.named.name, t.named.password) : nullptr;
  if (!file) {
    transfer_.reset();
    return status('S', kNoSuchFile);
  }
  if (!rename) {
    // The captured pointers stay good because step() runs the commit within this same call, before
    // anything else can change the list.
    return step('5', [volume, file] {
      volume->files.erase(volume->files.begin() + (file - volume->files.data()));
    });
  }
  const ZepFile* taken = findFile(*volume, confirmation.renameText1, confirmation.renameText2);
  // Renaming a file to the name and password it already has is allowed.
  if (taken && taken != file) {
    transfer_.reset();
    return status('S', kFileExists);
  }
  return step('5', [file, name = trimmed(confirmation.renameText1), password = trimmed(confirmation.renameText2)] {
    file->name = name;
    file->password = password;
  });
}

// Answers one step of a send, delete or rename. The order matters: a fault that replaces the
// answer returns before the commit, and the commit runs before the reset because a send's commit
// moves its file out of the transfer. A falsified answer still commits.
PacketAnswer FileTransferNode::step(char phase, const std::function<void()>& commit) {
  Transfer& t = *transfer_;
  // Here the fault's block number counts answers: the reply to the request takes the first, the
  // reply to a send's first data block the second.
  const TransferFault* fault = faultNow(t.nextBlock++);
  if (auto a = faultAnswer(fault, 'S')) return *a;
  const std::optional<TransferFault::Kind> lie = fault ? std::optional(fault->kind) : std::nullopt;
  std::vector<std::uint8_t> bytes = lp::encode(lp::NodePacket{lp::StepPacket{'S', phase}});
  using Kind = TransferFault::Kind;
  // A step packet carries no records to miscount, so both lies add three zero bytes that its
  // length word does not cover.
  if (lie == Kind::LieCount || lie == Kind::LieLength) bytes.resize(bytes.size() + 3, 0);
  if (lie == Kind::LieWord) add24(bytes, 9, 3);
  if (commit) commit();
  if (phase == '5') transfer_.reset();
  return packet(std::move(bytes));
}

// ---- what the tests look at -----------------------------------------------------

std::vector<lp::ReceiveRequest> FileTransferNode::receiveRequests() const {
  // Like the calls below, this hands out a copy made under the lock, so a test can look while the
  // node's thread is answering.
  std::lock_guard lk(mutex_);
  return receiveRequests_;
}

// Holds what starts a transfer, refused requests included; blocks, confirmations, acknowledgements
// and aborts are not in it.
std::vector<lp::ServerPacket> FileTransferNode::requests() const {
  std::lock_guard lk(mutex_);
  return requests_;
}

// Counts every acknowledgement decoded, also those that moved nothing on.
int FileTransferNode::acknowledgements() const {
  std::lock_guard lk(mutex_);
  return acks_;
}

int FileTransferNode::aborts() const {
  std::lock_guard lk(mutex_);
  return aborts_;
}

// A send still under way does not show here until its last block has been committed.
std::vector<ZepVolume> FileTransferNode::volumes() const {
  std::lock_guard lk(mutex_);
  return volumes_;
}

}  // namespace vor::nemsim

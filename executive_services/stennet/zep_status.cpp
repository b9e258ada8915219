/*
 * Runs status queries over a list of nodes on a worker thread and answers questions about their
 * ports from the decoded replies. Loading fills the queue; a run takes the queue whole, asks the
 * nodes one after another, and turns a good reply into a record and a failure into a log line.
 * mutex_ guards the queue, the records and the run flags. It is released while a node is being
 * waited for, so loading and reading go on meanwhile. busy_ marks the span of the worker's runs
 * and keeps a second worker from starting beside it.
 */
#include "executive_services/stennet/zep_status.h"

#include <cerrno>

#include <fmt/format.h>

#include "executive_services/common/ring_log.h"
#include "platform/net/net.h"
#include "platform/values/codepage.h"
#include "platform/threads/thread_start.h"

namespace vor::zepstat {
namespace {

using namespace nodequery;

constexpr int kLastDevicePort = kFirstDevicePort + 10 * (kSlotCount - 1);  // 50630

// A 32-bit big-endian field of the body; bytes beyond the body read as zero.
std::uint32_t bodyWord(std::span<const std::uint8_t> body, std::size_t offset) {
  // Example: if only the bytes 01 02 remain at offset, the result is 0x01020000.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (offset + i < body.size() ? body[offset + i] : 0);
  return v;
}

PortRecord portRecord(int port, std::uint32_t state, const Connection& c) {
  PortRecord r;
  r.port = port;
  // The node's own number, kept whole: the executive tells 0 and -1 apart
  // from other values.
  r.state = static_cast<std::int32_t>(state);
  r.description = values::fromWindows1252(c.description);
  r.address = addressText(c.workstationAddress);
  return r;
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Where a port's answer lives: a slot, a Lyr2 channel, or nowhere.
struct Place {
  bool channel = false;
  int index = 0;
};

// Example: 50451 is group 1, channel 1 and gives channel index 1 * 4 + 1 = 5; 50020 gives slot 2;
// 50447 belongs to a Lyr2 port but to no channel and gives nothing.
std::optional<Place> placeOf(std::int32_t port) {
  // Checked first so that no arithmetic on the port can overflow below.
  if (port < kFirstDevicePort || port > kLastDevicePort) return std::nullopt;
  if (auto ch = lyr2ChannelOfPort(port)) return Place{true, ch->group * kLyr2Channels + ch->channel};
  auto slot = slotOfPort(port);
  if (!slot || *slot == kSystemSlot || isLyr2Port(port)) return std::nullopt;
  return Place{false, *slot};
}

}  // namespace

NemStatusRecord decodeRecord(std::string nodeId, std::span<const std::uint8_t> body) {
  const StatusBody decoded(body);
  NemStatusRecord r;
  r.nodeId = std::move(nodeId);
  r.nodeName = values::fromWindows1252(decoded.nodeName());
  r.nodeAddress = addressText(decoded.nodeAddress());
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const int port = kFirstDevicePort + 10 * slot;
    if (slot == kSystemSlot) continue;
    if (isLyr2Port(port)) {
      const int group = slot - kLyr2FirstSlot;
      for (int k = 0; k < kLyr2Channels; ++k) {
        // A group's four states take 16 bytes, 4 for each channel: group 2, channel 3 lies 44
        // bytes past the start of the table.
        const std::uint32_t state = bodyWord(body, StatusBody::kLyr2StateOffset + 16 * group + 4 * k);
        r.channels[group * kLyr2Channels + k] = portRecord(port + k, state, decoded.lyr2(group, k));
      }
      continue;
    }
    const std::uint32_t state = bodyWord(body, StatusBody::kSlotStateOffset + 4 * slot);
    r.ports[slot] = portRecord(port, state, decoded.slot(slot));
  }
  return r;
}

DeviceAnswer answerFor(const std::vector<NemStatusRecord>& records, std::string_view nodeName, std::int32_t port) {
  DeviceAnswer a;
  // Tested before the port, so with no records even a port outside the plan gives -1; with records
  // it gives status 0 and answered false.
  if (records.empty()) {
    a.status = -1;
    return a;
  }
  const auto place = placeOf(port);
  if (!place) return a;
  for (const auto& record : records) {
    // Only the record's name is folded, so a nodeName with a letter from a to z matches nothing.
    if (upperAscii(record.nodeName) != nodeName) continue;
    const PortRecord& p = place->channel ? record.channels[place->index] : record.ports[place->index];
    a.answered = true;
    a.connected = p.state;
    if (p.state != 0) {
      a.description = p.description;
      a.address = p.address;
    } else {
      a.address = addressText(0);
    }
    return a;
  }
  return a;
}

int errnoFromWsa(int wsa) {
  switch (wsa) {
    case net::kWsaEINTR: return EINTR;
    case net::kWsaEACCES: return EACCES;
    case net::kWsaEFAULT: return EFAULT;
    case net::kWsaEINVAL: return EINVAL;
    case net::kWsaEMFILE: return EMFILE;
    case net::kWsaEWOULDBLOCK: return EWOULDBLOCK;
    case net::kWsaEINPROGRESS: return EINPROGRESS;
    case net::kWsaEALREADY: return EALREADY;
    case net::kWsaENOTSOCK: return ENOTSOCK;
    case net::kWsaEMSGSIZE: return EMSGSIZE;
    case net::kWsaEADDRINUSE: return EADDRINUSE;
    case net::kWsaEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case net::kWsaENETDOWN: return ENETDOWN;
    case net::kWsaENETUNREACH: return ENETUNREACH;
    case net::kWsaENETRESET: return ENETRESET;
    case net::kWsaECONNABORTED: return ECONNABORTED;
    case net::kWsaECONNRESET: return ECONNRESET;
    case net::kWsaENOBUFS: return ENOBUFS;
    case net::kWsaEISCONN: return EISCONN;
    case net::kWsaENOTCONN: return ENOTCONN;
    case net::kWsaESHUTDOWN: return ESHUTDOWN;
    case net::kWsaETIMEDOUT: return ETIMEDOUT;
    case net::kWsaECONNREFUSED: return ECONNREFUSED;
    case net::kWsaEHOSTDOWN: return EHOSTDOWN;
    case net::kWsaEHOSTUNREACH: return EHOSTUNREACH;
    default: return wsa;
  }
}

std::string failureMessage(const ExchangeResult& failed, const std::string& address) {
  const int err = errnoFromWsa(failed.error);
  switch (failed.failedStep) {
    case Step::Socket: return fmt::format(" socket failure err={}", err);
    case Step::Connect: return fmt::format(" Connect Err = {} IPAddr = {}", err, address);
    // The connect call only starts the connection: a node that refuses it
    // or cannot be reached shows in the wait for it to complete, and is
    // still the connect's failure. A wait that runs out or fails otherwise
    // is the wait's own.
    case Step::WritableWait:
      // The case is chosen by the Winsock number but the text carries the errno: 10061 logs a
      // Connect line with 111, 10060 a Select line with 110.
      switch (failed.error) {
        case net::kWsaECONNREFUSED:
        case net::kWsaEHOSTUNREACH:
        case net::kWsaENETUNREACH:
        case net::kWsaECONNRESET:
        case net::kWsaECONNABORTED: return fmt::format(" Connect Err = {} IPAddr = {}", err, address);
        default: return fmt::format(" Select Err = {} IPAddr = {}", err, address);
      }
    // Setting the don't-linger option readies the send.
    case Step::Option:
    case Step::Send: return fmt::format(" Send Err = {} IPAddr = {}", err, address);
    case Step::RestReceive: return fmt::format(" Recv Err = {} IPAddr {}", err, address);
    case Step::HeaderWait:
    case Step::HeaderReceive:
    case Step::RestWait:
    case Step::None: break;
  }
  return fmt::format(" Recv Err = {} IPAddr = {}", err, address);
}

// ---------------------------------------------------------------------------

ZepStatus::ZepStatus(Options options) : options_(std::move(options)) {}

ZepStatus::~ZepStatus() {
  {
    std::lock_guard lk(mutex_);
    stopping_ = true;
  }
  // Joined outside the lock, because run() needs mutex_ to finish. Unlike stop(), this wait has no
  // grace period.
  if (worker_.joinable()) worker_.join();
}

void ZepStatus::loadNems(std::string nodeId, std::string address) {
  std::lock_guard lk(mutex_);
  queries_.push_back({std::move(nodeId), std::move(address)});
}

void ZepStatus::getAllNemInfo(std::int32_t clientWindow) {
  std::thread finished;
  {
    std::lock_guard lk(mutex_);
    clientWindow_ = clientWindow;
    if (stopping_) return;
    if (busy_) {
      // A flag, not a count: three requests during one run lead to a single further run.
      rerun_ = true;
      return;
    }
    // Set under the lock before the worker starts, so a second request cannot start another worker
    // and isDataReady() cannot report an idle service before the run begins.
    busy_ = true;
    // The previous run's worker has cleared busy_ as its last act; it is
    // joined outside the lock.
    finished = std::move(worker_);
    // worker_ must be empty here, since assigning to a joinable std::thread ends the process. The
    // new thread waits at the top of run() until this block releases mutex_.
    worker_ = threads::spawn("vor-node-status", [this] { run(); });
  }
  if (finished.joinable()) finished.join();
}

bool ZepStatus::isDataReady() const {
  std::lock_guard lk(mutex_);
  return !busy_;
}

DeviceAnswer ZepStatus::isDeviceConnected(std::string_view nodeName, std::int32_t port) const {
  // During a run this answers from the records gathered so far, which may be none.
  std::lock_guard lk(mutex_);
  return answerFor(records_, nodeName, port);
}

std::vector<NemStatusRecord> ZepStatus::records() const {
  std::lock_guard lk(mutex_);
  return records_;
}

std::size_t ZepStatus::queuedNodes() const {
  std::lock_guard lk(mutex_);
  return queries_.size();
}

bool ZepStatus::stop(clock::Duration grace) {
  std::thread worker;
  {
    std::unique_lock lk(mutex_);
    stopping_ = true;
    // The wait gives up the lock so that run() can clear busy_. On a timeout worker_ stays in
    // place, still to be joined by the destructor.
    if (!clock::Clock::current().waitFor(lk, idle_, grace, [this] { return !busy_; })) return false;
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
  return true;
}

void ZepStatus::run() {
  std::unique_lock lk(mutex_);
  for (;;) {
    // The nodes loaded so far make this run; nodes loaded from here on wait
    // for the next one.
    std::deque<Entry> nodes;
    nodes.swap(queries_);
    rerun_ = false;
    // Cleared at the start, so earlier answers are gone at once, even for nodes that fail this
    // time.
    records_.clear();
    for (const Entry& node : nodes) {
      if (stopping_) break;
      lk.unlock();
      auto record = query(node);
      lk.lock();
      if (record) records_.push_back(std::move(*record));
    }
    // Tested under the same hold of the lock that clears busy_: a request comes either before, and
    // sets rerun_, or after, and starts a new worker, so none is lost short of a stop.
    if (!rerun_ || stopping_) break;
  }
  busy_ = false;
  idle_.notify_all();
}

// Called without the lock, so it reads only the caller's entry and the constant options_.
std::optional<NemStatusRecord> ZepStatus::query(const Entry& node) const {
  ExchangeOptions options;
  options.writableWait = options_.nodeWait;
  options.readableWait = options_.nodeWait;
  const ExchangeResult r = exchangeWithNode(node.address, makeRequest(kCommandStatus), options);
  if (!r.ok) {
    writeStatusLog(failureMessage(r, node.address));
    return std::nullopt;
  }
  // The id is the one loaded, not taken from the reply. subspan() requires a reply of at least
  // kHeaderSize bytes.
  return decodeRecord(node.id, std::span<const std::uint8_t>(r.reply).subspan(kHeaderSize));
}

void ZepStatus::writeStatusLog(const std::string& message) const {
  if (options_.ringFile.empty()) return;
  const auto stamp = ringlog::statusServiceStamp(clock::Clock::current().wallNow());
  ringlog::append(options_.ringFile, ringlog::statusServiceRecord(message, stamp));
}

}  // namespace vor::zepstat

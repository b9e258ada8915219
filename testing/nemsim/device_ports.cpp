/*
 * Plays the node's side of a framed TCP link protocol, so that stations can be tested against
 * planned answers, scripts and faults. One thread, serve, accepts connections and reads them
 * through onReadable and onFrame, which pass greetings to onHello and record data before answering
 * it. Replies collect in a link's out buffer and leave through writeOut, though queueData and
 * sendPaced also write straight to the socket. Calls from other threads share the ports and links
 * with serve under mutex_, and those that queue output or a fault wake it. drop marks a link Dead
 * and leaves its removal to serve.
 */
#include "testing/nemsim/device_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <fmt/format.h>

#include "executive_services/common/node_query.h"
#include "outside/link_control/link_errors.h"
#include "platform/clock/clock.h"

namespace vor::nemsim {

using linkcontrol::Frame;
using linkcontrol::FrameType;
using linkcontrol::Hello;
using linkcontrol::HelloStep;

namespace {

// An Open step whose Confirm does not come within this is dropped.
constexpr auto kOpenedFor = std::chrono::seconds(30);
// A connection without a whole hello after this long is dropped, so that
// idle connections cannot use up the node's descriptors.
constexpr auto kHelloWithin = std::chrono::seconds(5);
// After a failed accept (no descriptors left, say) a port rests this long
// instead of being polled, and so spun on, while the connection waits.
constexpr auto kAcceptRest = std::chrono::milliseconds(100);
// What each port keeps of what stations sent: the most recent bytes, and
// the most recent packets up to about as many bytes.
constexpr std::size_t kRecordingWindow = 1 << 20;
// The longest that serve and sendPaced wait in one poll. It also bounds how late a script's pause,
// a greeting deadline or a resting port is noticed, since none of these wakes the poll.
constexpr int kServeSliceMs = 20;

clock::SteadyTime steadyNow() { return clock::Clock::current().steadyNow(); }

// accept4 is called without SOCK_NONBLOCK, and Linux does not pass the listener's flag on to the
// new socket. Without this the plain recv and send calls could block while mutex_ is held, and
// stop every link with them.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// How a Lyr2 station's link-start request begins: the three zero bytes of
// every station message, the header of a message the station itself causes
// (0x80, 1, the channel), the cursor address of the screen's top left ('y'
// E0 00) and function code 9.
constexpr std::size_t kLinkStartSize = 11;
// Byte i + 5 is the channel and is not compared, so a request for whatever channel matches. The
// caller must make sure that i + kLinkStartSize bytes are there, as nothing here checks the end of
// b.
bool isLinkStartAt(const std::vector<std::uint8_t>& b, std::size_t i) {
  static constexpr std::uint8_t kHead[] = {0, 0, 0, 0x80, 1};
  static constexpr std::uint8_t kTail[] = {0x79, 0xE0, 0x00, 0x1B, 0x09};
  return std::equal(std::begin(kHead), std::end(kHead), b.begin() + static_cast<std::ptrdiff_t>(i)) &&
         std::equal(std::begin(kTail), std::end(kTail), b.begin() + static_cast<std::ptrdiff_t>(i + 6));
}

}  // namespace

// The middle range takes every twentieth port: 50040 is a link port (20 % 20 is 0), 50030 is not
// (10 % 20 is 10). Outside it, only the three named ports and those with a Lyr2 channel count.
bool isLinkPort(int port) {
  if (port == 50000 || port == 50010 || port == kFileTransferPort) return true;
  if (port >= 50020 && port <= 50420) return (port - 50020) % 20 == 0;
  return nodequery::lyr2ChannelOfPort(port).has_value();
}

std::vector<int> linkPorts() {
  std::vector<int> out;
  for (int p = nodequery::kFirstDevicePort; p < 50640; ++p)
    if (isLinkPort(p)) out.push_back(p);
  return out;
}

// One port's plan, answers and recordings. A setter or start makes it, whichever comes first, and
// stop closes only its socket, so plans and counts outlast a stop. Links point to their port, so
// it must not be removed while one is left.
struct DevicePorts::Port {
  int number = 0;
  int listenFd = -1;
  // Starts at the clock's epoch, so that a new port is polled at once.
  clock::SteadyTime restUntil{};
  PortPlan plan;
  std::vector<std::uint8_t> answer;
  std::vector<std::uint8_t> linkStartAnswer;
  int linkStarts = 0;
  PacketHandler packetHandler;
  PacketAnswerer answerer;
  std::vector<HelloRefusal> refusals;
  std::vector<int> refused;  // hellos refused so far, per refusal
  // The recent window of what came: trimmed back to the window once twice
  // its size, so that trimming costs little per byte.
  std::vector<std::uint8_t> received;
  std::deque<std::vector<std::uint8_t>> packets;
  std::vector<std::uint8_t> spare;  // storage of a packet that left the window
  std::size_t packetBytes = 0;
  std::vector<HelloSeen> hellos;
  int links = 0;
  int polls = 0;
  int closes = 0;
};

// One connection. It goes from Greeting to Up, by way of Opened if the station asks for a ticket
// first. Silent still holds the port and records data but answers nothing; Closing waits for the
// queued output to leave; Dead has no descriptor and is about to be erased.
struct DevicePorts::Link {
  enum class Phase { Greeting, Opened, Up, Silent, Closing, Dead };
  int fd = -1;
  Port* port = nullptr;
  Phase phase = Phase::Greeting;
  linkcontrol::FrameReader reader;
  std::vector<std::uint8_t> out;
  // How much of out the socket has taken already. The bytes from here on are pending, and outAt
  // equal to out.size() means nothing waits.
  std::size_t outAt = 0;
  std::int32_t ticket = -1;
  clock::SteadyTime acceptedAt{};
  bool helloSeen = false;
  clock::SteadyTime openedAt{};
  std::string workstation;
  bool resetWhenFlushed = false;
  bool deaf = false;  // reads nothing more
  std::vector<ScriptStep> script;
  std::size_t scriptAt = 0;
  std::optional<std::size_t> repeatFrom;
  clock::SteadyTime resumeAt{};
  // Kept per link and not per frame, so that a CR at the end of one frame and the LF at the start
  // of the next still count as one line end.
  bool midLine = false;  // a line of the station's begun, not yet ended
  // The last bytes of a Lyr2 station's, in which a link-start request may
  // have begun.
  std::vector<std::uint8_t> heard;
};

DevicePorts::DevicePorts(std::string address, std::string nemid)
    : address_(std::move(address)), nemid_(std::move(nemid)) {}

DevicePorts::~DevicePorts() { stop(); }

// An empty list means every link port. Call it only when no serve thread is running: assigning to
// a std::thread that is still joinable ends the program.
bool DevicePorts::start(const std::vector<int>& wanted, std::string* error) {
  const std::vector<int> numbers = wanted.empty() ? linkPorts() : wanted;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  std::uint32_t ip = 0;
  std::string why;
  if (!net::parseIPv4(address_, ip, &why)) {
    if (error) *error = "bad address " + address_ + ": " + why;
    return false;
  }
  sa.sin_addr.s_addr = htonl(ip);
  std::lock_guard lk(mutex_);
  for (int n : numbers) {
    if (!isLinkPort(n)) {
      if (error) *error = fmt::format("{} is not a link port of the node port plan", n);
      return false;
    }
    // A setter may have made this port already; its plan and answers are then kept.
    auto& port = ports_[n];
    if (!port) port = std::make_unique<Port>();
    port->number = n;
    // A failed socket call needs no check of its own: bind on descriptor -1 fails too and is
    // reported below.
    port->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(port->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sa.sin_port = htons(static_cast<std::uint16_t>(n));
    if (::bind(port->listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(port->listenFd, 64) != 0) {
      // The text is made before the sockets are closed, because close may change errno.
      if (error) *error = fmt::format("cannot listen on {}:{}: {}", address_, n, std::strerror(errno));
      for (auto& [_, p] : ports_)
        if (p->listenFd >= 0) ::close(p->listenFd), p->listenFd = -1;
      return false;
    }
  }
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  quit_ = false;
  // The new thread's first step is to take mutex_, so it waits until this call has returned and
  // the set-up is complete.
  thread_ = std::thread([this] { serve(); });
  return true;
}

// The join happens without mutex_, which serve needs to get as far as seeing quit_. Holding it
// here would leave both threads waiting. Since the packet handlers run on the serve thread, they
// must not call this. A second call finds no thread, links or descriptors left and does nothing.
void DevicePorts::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lk(mutex_);
      quit_ = true;
    }
    wake();
    thread_.join();
  }
  std::lock_guard lk(mutex_);
  for (auto& l : links_)
    if (l->fd >= 0) ::close(l->fd);
  links_.clear();
  for (auto& [_, p] : ports_)
    if (p->listenFd >= 0) ::close(p->listenFd), p->listenFd = -1;
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
}

// The eventfd adds up what is written, and serve's one read sets it back to zero, so several wakes
// before a pass cost a single pass.
void DevicePorts::wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

// The greeting policy counts from the next hello, but the script only from the next link, because
// linkUp copies it. Before start this makes a port without a socket, which serve passes over.
void DevicePorts::setPlan(int port, PortPlan plan) {
  std::lock_guard lk(mutex_);
  auto& p = ports_[port];
  if (!p) p = std::make_unique<Port>(), p->number = port;
  p->plan = std::move(plan);
}

void DevicePorts::setAnswer(int port, std::vector<std::uint8_t> answer) {
  std::lock_guard lk(mutex_);
  auto& p = ports_[port];
  if (!p) p = std::make_unique<Port>(), p->number = port;
  p->answer = std::move(answer);
}

// With an empty answer the link-start requests are still counted, but get no reply.
void DevicePorts::setLinkStartAnswer(int port, std::vector<std::uint8_t> answer) {
  std::lock_guard lk(mutex_);
  auto& p = ports_[port];
  if (!p) p = std::make_unique<Port>(), p->number = port;
  p->linkStartAnswer = std::move(answer);
}

void DevicePorts::setHelloRefusals(int port, std::vector<HelloRefusal> refusals) {
  std::lock_guard lk(mutex_);
  auto& p = ports_[port];
  if (!p) p = std::make_unique<Port>(), p->number = port;
  p->refusals = std::move(refusals);
  // One counter for each refusal, all from zero: onHello indexes both vectors with the same i, so
  // their sizes must stay equal.
  p->refused.assign(p->refusals.size(), 0);
}

void DevicePorts::setPacketHandler(int port, PacketHandler handler) {
  std::lock_guard lk(mutex_);
  auto& p = ports_[port];
  if (!p) p = std::make_unique<Port>(), p->number = port;
  p->packetHandler = std::move(handler);
}

// While an answerer is set, the port's packet handler is not called. Either one runs on the serve
// thread with mutex_ held, so it should return soon and must not wait for a thread that needs this
// object.
void DevicePorts::setPacketAnswerer(int port, PacketAnswerer answerer) {
  std::lock_guard lk(mutex_);
  auto& p = ports_[port];
  if (!p) p = std::make_unique<Port>(), p->number = port;
  p->answerer = std::move(answerer);
}

void DevicePorts::setLog(Log log) {
  std::lock_guard lk(mutex_);
  log_ = std::move(log);
}

// Called with mutex_ held, mostly on the serve thread but also on that of a sendPaced caller,
// whose writeOut may drop the link.
void DevicePorts::log(const std::string& line) {
  if (log_) log_(line);
}

// The caller must hold mutex_, and the pointer is good only as long as it does. At most one link
// can match, since onHello refuses a hello while this finds one. A Silent link counts too, so
// callers that send check for Up themselves.
DevicePorts::Link* DevicePorts::upLink(int port) const {
  for (const auto& l : links_)
    if (l->port->number == port && (l->phase == Link::Phase::Up || l->phase == Link::Phase::Silent)) return l.get();
  return nullptr;
}

bool DevicePorts::linked(int port) const {
  std::lock_guard lk(mutex_);
  return upLink(port) != nullptr;
}

// True means that the bytes were handed to the socket or queued, not that the station has them. A
// Silent link gives false.
bool DevicePorts::send(int port, std::span<const std::uint8_t> bytes) {
  {
    std::lock_guard lk(mutex_);
    Link* l = upLink(port);
    if (!l || l->phase != Link::Phase::Up) return false;
    queueData(*l, bytes);
  }
  wake();
  return true;
}

// Blocks the caller until the socket has taken everything, including what was queued before, and
// so keeps a large transfer from piling up in out. Gives false as soon as the link is no longer Up
// or the node stops; part of the bytes may have gone by then. Empty input just waits for the queue
// to empty.
bool DevicePorts::sendPaced(int port, std::span<const std::uint8_t> bytes) {
  std::unique_lock lk(mutex_);
  for (std::size_t at = 0;;) {
    // Looked up anew on each turn: while the lock was released below, serve may have erased the
    // link.
    Link* l = upLink(port);
    if (quit_ || !l || l->phase != Link::Phase::Up) return false;
    if (l->outAt == l->out.size()) {
      if (at == bytes.size()) return true;
      const std::size_t before = at;
      at += writeData(*l, bytes.subspan(at));
      // After progress the loop looks again, as a frame cut short may now be queued. Without
      // progress it falls through to the wait.
      if (at != before) continue;
    } else {
      // What the socket would not take waits: written from here as soon as
      // it takes more, without a hand-over to the serve thread.
      writeOut(*l);
      if (l->phase != Link::Phase::Up || l->outAt == l->out.size()) continue;
    }
    // The socket is full.
    pollfd p{l->fd, POLLOUT, 0};
    // Released for the wait, or serve could not read, answer or drop links until this station
    // takes more.
    lk.unlock();
    // In slices: a link dropped meanwhile is seen when the lock is back.
    ::poll(&p, 1, kServeSliceMs);
    lk.lock();
  }
}

void DevicePorts::queueData(Link& link, std::span<const std::uint8_t> bytes) {
  // Written directly only when nothing is pending; otherwise these bytes would overtake frames
  // already queued. What the socket does not take is framed into out by the loop below.
  std::size_t at = link.outAt == link.out.size() ? writeData(link, bytes) : 0;
  for (; at < bytes.size(); at += linkcontrol::kMaxDataSize)
    linkcontrol::appendFrame(link.out, FrameType::Data,
                             bytes.subspan(at, std::min(linkcontrol::kMaxDataSize, bytes.size() - at)));
}

// Returns how many of the bytes are dealt with, in the socket or, for a frame cut short, in out.
// Nothing may be pending in out on entry, or the rest of a cut frame would land behind other
// frames. The caller must offer the remaining bytes again.
std::size_t DevicePorts::writeData(Link& link, std::span<const std::uint8_t> bytes) {
  // A few frames at a time, built in one buffer kept for the purpose and
  // handed to the socket in one call.
  constexpr std::size_t kFramesPerWrite = 6;
  std::size_t at = 0;
  while (at < bytes.size() && link.fd >= 0) {
    // The buffer belongs to the whole object, not to the link, so this too relies on mutex_ being
    // held.
    staging_.clear();
    std::size_t upTo = at;
    for (std::size_t frames = 0; upTo < bytes.size() && frames < kFramesPerWrite; ++frames) {
      const std::size_t n = std::min(linkcontrol::kMaxDataSize, bytes.size() - upTo);
      linkcontrol::appendFrame(staging_, FrameType::Data, bytes.subspan(upTo, n));
      upTo += n;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    const ssize_t put = ::send(link.fd, staging_.data(), staging_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A failure is the serve thread's to find, with the frames queued.
    if (put <= 0) break;
    if (static_cast<std::size_t>(put) == staging_.size()) {
      at = upTo;
      continue;
    }
    // Cut short: past the frames that went whole; the rest of the one it
    // stopped in goes first in the queue.
    for (std::size_t frameAt = 0;;) {
      const std::size_t n = std::min(linkcontrol::kMaxDataSize, bytes.size() - at);
      const std::size_t frameEnd = frameAt + linkcontrol::kFrameHeaderSize + n;
      // Example with three full frames of F bytes each, header included. If put is F + 10, the
      // first went whole and F - 10 bytes of the second are queued, so two frames count as done.
      // If put is exactly F, nothing is queued and one counts.
      if (static_cast<std::size_t>(put) < frameEnd) {
        if (static_cast<std::size_t>(put) > frameAt) {
          link.out.insert(link.out.end(), staging_.begin() + put, staging_.begin() + static_cast<std::ptrdiff_t>(frameEnd));
          at += n;
        }
        return at;
      }
      frameAt = frameEnd;
      at += n;
    }
  }
  return at;
}

bool DevicePorts::sendValue(int port, std::uint16_t value) {
  {
    std::lock_guard lk(mutex_);
    Link* l = upLink(port);
    if (!l || l->phase != Link::Phase::Up) return false;
    // High byte first: 0x1234 goes out as 0x12, 0x34.
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    linkcontrol::appendFrame(l->out, FrameType::Value, payload);
  }
  wake();
  return true;
}

// Unlike send, this also reaches a Silent link, so a silence can be followed by a reset or close.
// The fault is only prepared here; the woken serve thread carries it out.
bool DevicePorts::inject(int port, LinkFault fault, std::int32_t code) {
  {
    std::lock_guard lk(mutex_);
    Link* l = upLink(port);
    if (!l) return false;
    applyFault(*l, fault, code);
  }
  wake();
  return true;
}

// Gives a copy, so the caller can read it while serve records more. An unknown port gives an empty
// result, as in the other readers below.
std::vector<std::uint8_t> DevicePorts::received(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? std::vector<std::uint8_t>{} : it->second->received;
}

std::vector<std::vector<std::uint8_t>> DevicePorts::packets(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  if (it == ports_.end()) return {};
  return {it->second->packets.begin(), it->second->packets.end()};
}

int DevicePorts::acceptFailures() const {
  std::lock_guard lk(mutex_);
  return acceptFailures_;
}

std::vector<HelloSeen> DevicePorts::hellos(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? std::vector<HelloSeen>{} : it->second->hellos;
}

// Counts links that have come up since the port was made, not whether one is up now; linked tells
// that.
int DevicePorts::links(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second->links;
}

int DevicePorts::polls(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second->polls;
}

int DevicePorts::linkStarts(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second->linkStarts;
}

int DevicePorts::closes(int port) const {
  std::lock_guard lk(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second->closes;
}

void DevicePorts::queue(Link& link, const std::vector<std::uint8_t>& frame) {
  link.out.insert(link.out.end(), frame.begin(), frame.end());
}

// The Link object stays in links_, because serve may be holding pointers to it; serve erases it at
// the start of its next pass. The phase is tested before it turns Dead, so that connections which
// never got past the greeting end without a log line.
void DevicePorts::drop(Link& link, const std::string& why) {
  if (link.fd >= 0) ::close(link.fd);
  link.fd = -1;
  if (link.phase != Link::Phase::Greeting && link.phase != Link::Phase::Opened)
    log(fmt::format("{}: link from {} ended: {}", link.port->number, link.workstation, why));
  link.phase = Link::Phase::Dead;
}

// The code is used for Close alone. Reset, Hangup and Close all go through Closing and differ in
// what is sent: an abrupt reset, an ordinary end, or a Close frame and then an ordinary end.
void DevicePorts::applyFault(Link& link, LinkFault fault, std::int32_t code) {
  switch (fault) {
    case LinkFault::Reset:
    case LinkFault::Hangup:
    case LinkFault::Close:
      if (fault == LinkFault::Close) queue(link, linkcontrol::encodeNumberFrame(FrameType::Close, code));
      // Broken once what is queued has gone out, so a script's last words
      // arrive before its fault.
      link.phase = Link::Phase::Closing;
      link.resetWhenFlushed = fault == LinkFault::Reset;
      break;
    case LinkFault::Silence:
      // What is on its way still goes; nothing more follows.
      link.phase = Link::Phase::Silent;
      break;
    case LinkFault::Deaf:
      // serve stops asking for input on this link, so what the station sends stays in the socket.
      // Output and the script go on.
      link.deaf = true;
      break;
    case LinkFault::BadLength: {
      // A header alone, with no payload behind it. The link stays Up, which leaves the reaction to
      // the station.
      const std::uint8_t header[8] = {linkcontrol::kFrameMagic0, linkcontrol::kFrameMagic1, linkcontrol::kFrameVersion,
                                      static_cast<std::uint8_t>(FrameType::Data), 0x00, 0xFF, 0xFF, 0xFF};
      link.out.insert(link.out.end(), std::begin(header), std::end(header));
      break;
    }
  }
}

void DevicePorts::linkUp(Link& link) {
  link.phase = Link::Phase::Up;
  link.port->links++;
  // A copy, so that a setPlan during the link neither changes the running script nor invalidates
  // its position.
  link.script = link.port->plan.script;
  link.scriptAt = 0;
  link.repeatFrom.reset();
  link.midLine = false;
  link.heard.clear();
  link.resumeAt = steadyNow();
  log(fmt::format("{}: link from {} up", link.port->number, link.workstation));
  play(link);
}

// Plays the steps that are due and stops at a pause, at the end or when a fault ends the Up phase.
// With the steps A, Repeat, B, Pause, repeatFrom becomes 2: A goes once, then B again after each
// pause. The part after a Repeat must hold a pause or such a fault, or the loop would not end
// while mutex_ is held.
void DevicePorts::play(Link& link) {
  while (link.phase == Link::Phase::Up && steadyNow() >= link.resumeAt) {
    if (link.scriptAt >= link.script.size()) {
      if (!link.repeatFrom) break;
      link.scriptAt = *link.repeatFrom;
    }
    const ScriptStep& step = link.script[link.scriptAt++];
    switch (step.kind) {
      case ScriptStep::Kind::Repeat:
        link.repeatFrom = link.scriptAt;
        break;
      case ScriptStep::Kind::Bytes:
        for (std::size_t at = 0; at < step.bytes.size(); at += linkcontrol::kMaxDataSize)
          linkcontrol::appendFrame(
              link.out, FrameType::Data,
              std::span(step.bytes).subspan(at, std::min(linkcontrol::kMaxDataSize, step.bytes.size() - at)));
        break;
      case ScriptStep::Kind::Pause:
        // Counted from the moment the step is played, so a repeated part drifts by the time that
        // serve wakes late.
        link.resumeAt = steadyNow() + step.pause;
        break;
      case ScriptStep::Kind::Value: {
        const auto v = static_cast<std::uint16_t>(step.number);
        const std::uint8_t payload[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        linkcontrol::appendFrame(link.out, FrameType::Value, payload);
        break;
      }
      case ScriptStep::Kind::Fault:
        applyFault(link, step.fault, step.number);
        break;
    }
  }
}

// The cases are tried in order: the port's policy, a planned refusal, a port in use, then the step
// itself. An undecodable hello is refused before all this and is not recorded.
void DevicePorts::onHello(Link& link, const Frame& frame) {
  Port& port = *link.port;
  std::string why;
  auto hello = linkcontrol::decodeHello(frame.payload, &why);
  if (!hello) {
    queue(link, linkcontrol::encodeNumberFrame(FrameType::Refuse, linkcontrol::ERR_CM_MSG_SIZE));
    link.phase = Link::Phase::Closing;
    log(fmt::format("{}: bad hello: {}", port.number, why));
    return;
  }
  HelloSeen seen{*hello, HelloSeen::Answer::None, 0};
  link.workstation = hello->workstation.empty() ? "?" : hello->workstation;
  auto refuse = [&](std::int32_t code) {
    queue(link, linkcontrol::encodeNumberFrame(FrameType::Refuse, code));
    link.phase = Link::Phase::Closing;
    seen.answer = HelloSeen::Answer::Refused;
    seen.code = code;
    log(fmt::format("{}: hello from {} refused with {:#x}", port.number, link.workstation, code));
  };
  // A refusal planned for the first hellos of this step, if one is left.
  std::optional<std::int32_t> planned;
  // The first matching entry with a count left is used up, so two entries for one step work one
  // after the other. With times 2 for Open, two Opens are refused and the third goes on. The count
  // is spent even when the port's policy decides the answer.
  for (std::size_t i = 0; i < port.refusals.size() && !planned; ++i)
    if (port.refusals[i].step == hello->step && port.refused[i] < port.refusals[i].times) {
      ++port.refused[i];
      planned = port.refusals[i].code;
    }
  if (port.plan.hello == HelloPolicy::Silent) {
    // Hears the hello and never answers it.
  } else if (port.plan.hello == HelloPolicy::Refuse) {
    refuse(port.plan.refuseCode);
  } else if (planned) {
    refuse(*planned);
  } else if (upLink(port.number)) {
    // Checked at every step, so of two stations holding tickets the first to confirm gets the port
    // and the other is refused here.
    refuse(linkcontrol::ERR_DEV_INUSE);
  } else if (hello->step == HelloStep::Open) {
    if (link.phase != Link::Phase::Greeting) {
      refuse(linkcontrol::ERR_MSG_TYPE);  // a second Open on one connection
      port.hellos.push_back(seen);
      return;
    }
    link.ticket = nextTicket_;
    // Stays between 17 and 1000019, so the multiplication cannot overflow 32 bits. For example,
    // 100 is followed by 717.
    nextTicket_ = nextTicket_ * 7 % 1000003 + 17;
    link.phase = Link::Phase::Opened;
    link.openedAt = steadyNow();
    queue(link, linkcontrol::encodeNumberFrame(FrameType::Ticket, link.ticket));
    seen.answer = HelloSeen::Answer::Ticket;
    seen.code = link.ticket;
  } else if (hello->step == HelloStep::Confirm && (link.phase != Link::Phase::Opened || hello->ticket != link.ticket)) {
    // A ticket is good only on the connection that received it.
    refuse(linkcontrol::ERR_WRONG_INT);
  } else {
    const std::string nemid = nemid_.substr(0, linkcontrol::kMaxNemidSize);
    // Queued before linkUp, which starts the script at once; the station must see the Accept ahead
    // of the script's first bytes.
    queue(link, linkcontrol::encodeFrame(FrameType::Accept, std::span(reinterpret_cast<const std::uint8_t*>(nemid.data()), nemid.size())));
    seen.answer = HelloSeen::Answer::Accepted;
    port.hellos.push_back(seen);
    linkUp(link);
    return;
  }
  port.hellos.push_back(seen);
}

void DevicePorts::onFrame(Link& link, Frame& frame) {
  Port& port = *link.port;
  const bool up = link.phase == Link::Phase::Up || link.phase == Link::Phase::Silent;
  // In the cases below a return means the frame was dealt with, while a break leads to the Close
  // at the end.
  switch (frame.type) {
    case FrameType::Hello:
      link.helloSeen = true;
      if (link.phase == Link::Phase::Greeting || link.phase == Link::Phase::Opened) return onHello(link, frame);
      break;
    case FrameType::Data:
      if (!up) break;
      record(port, frame.payload);
      if (!port.answer.empty() && link.phase == Link::Phase::Up) {
        // One answer for each line ended; CR LF ends one line.
        for (const std::uint8_t b : frame.payload) {
          if (b == '\r' || b == '\n') {
            // For "AB", CR, LF the CR sends the answer and clears midLine, so the LF sends none.
            // An LF alone is answered only after some text, a CR even on an empty line.
            if (link.midLine || b == '\r') queueData(link, port.answer);
            link.midLine = false;
          } else {
            link.midLine = true;
          }
        }
      }
      if (nodequery::lyr2ChannelOfPort(port.number) && link.phase == Link::Phase::Up) heardFromLyr2(link, frame.payload);
      if (port.answerer && link.phase == Link::Phase::Up) {
        PacketAnswer answer = port.answerer(frame.payload);
        // Each packet becomes one Data frame and is not split as queueData would do. A fault is
        // applied after them, so they still reach the station before a close or reset.
        for (const auto& packet : answer.packets) linkcontrol::appendFrame(link.out, FrameType::Data, packet);
        if (answer.fault) applyFault(link, *answer.fault, answer.faultCode);
      } else if (port.packetHandler && link.phase == Link::Phase::Up)
        for (const auto& answer : port.packetHandler(frame.payload))
          linkcontrol::appendFrame(link.out, FrameType::Data, answer);
      return;
    case FrameType::Poll:
      if (!up) break;
      if (link.phase == Link::Phase::Up) {
        port.polls++;
        queue(link, linkcontrol::encodeFrame(FrameType::PollReply, frame.payload));
      }
      return;
    case FrameType::Close:
      port.closes++;
      drop(link, "closed by the station");
      return;
    default:
      break;
  }
  // A frame out of place: the node ends the link with its reason.
  queue(link, linkcontrol::encodeNumberFrame(FrameType::Close, linkcontrol::ERR_MSG_TYPE));
  link.phase = Link::Phase::Closing;
}

// Finds link-start requests even when they are spread over several frames. If 4 bytes of a request
// come first, they stay in heard, and the 7 that follow complete it. Of 30 bytes without a request
// the last 10 stay, one fewer than a whole request, so none is missed or counted twice.
void DevicePorts::heardFromLyr2(Link& link, const std::vector<std::uint8_t>& payload) {
  Port& port = *link.port;
  std::vector<std::uint8_t>& heard = link.heard;
  heard.insert(heard.end(), payload.begin(), payload.end());
  std::size_t keepFrom = 0;
  for (std::size_t i = 0; i + kLinkStartSize <= heard.size(); ++i) {
    if (!isLinkStartAt(heard, i)) continue;
    port.linkStarts++;
    if (!port.linkStartAnswer.empty()) queueData(link, port.linkStartAnswer);
    i += kLinkStartSize - 1;
    keepFrom = i + 1;
  }
  // What may still be the beginning of a request stays for the next bytes.
  if (heard.size() >= kLinkStartSize) keepFrom = std::max(keepFrom, heard.size() - (kLinkStartSize - 1));
  heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(std::min(keepFrom, heard.size())));
}

void DevicePorts::record(Port& port, const std::vector<std::uint8_t>& payload) {
  port.received.insert(port.received.end(), payload.begin(), payload.end());
  if (port.received.size() > 2 * kRecordingWindow)
    port.received.erase(port.received.begin(),
                        port.received.end() - static_cast<std::ptrdiff_t>(kRecordingWindow));
  // The copy goes into the storage of a packet that left the window, so
  // that a long transfer does not allocate for every packet.
  port.spare.assign(payload.begin(), payload.end());
  port.packets.push_back(std::move(port.spare));
  // After the move the vector's contents are unspecified; clearing gives it a known state.
  port.spare.clear();
  port.packetBytes += payload.size();
  // The newest packet stays even if it alone exceeds the window.
  while (port.packets.size() > 1 && port.packetBytes > kRecordingWindow) {
    port.packetBytes -= port.packets.front().size();
    port.spare = std::move(port.packets.front());
    port.packets.pop_front();
  }
}

// Reads once per pass, at most 64 KiB, so that one busy station does not keep the others waiting.
// Whole frames are handled before an error that the reader found behind them.
void DevicePorts::onReadable(Link& link) {
  std::uint8_t chunk[64 * 1024];
  const ssize_t n = ::recv(link.fd, chunk, sizeof chunk, 0);
  if (n == 0) return drop(link, "the station hung up");
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    return drop(link, std::strerror(errno));
  }
  if (link.phase == Link::Phase::Closing) return;  // said our last word; hear no more
  std::vector<Frame> frames;
  const std::int32_t err = link.reader.feed(std::span(chunk, static_cast<std::size_t>(n)), frames);
  for (auto& f : frames) {
    // An earlier frame of the same chunk may have ended the link; the rest is then ignored.
    if (link.phase == Link::Phase::Dead || link.phase == Link::Phase::Closing) return;
    onFrame(link, f);
  }
  if (err && link.phase != Link::Phase::Dead) {
    const std::int32_t code = link.reader.wrongVersion() ? linkcontrol::ERR_HDR_REV
                              : err == linkcontrol::E_INVALID_MSG_TYPE || err == linkcontrol::E_INVALID_MSG_IDENT
                                  ? linkcontrol::ERR_MSG_TYPE
                                  : linkcontrol::ERR_CM_MSG_SIZE;
    // A station still greeting is told with Refuse, a later one with Close.
    const bool greeting = link.phase == Link::Phase::Greeting;
    queue(link, linkcontrol::encodeNumberFrame(greeting ? FrameType::Refuse : FrameType::Close, code));
    link.phase = Link::Phase::Closing;
    log(fmt::format("{}: garbled frame from the station ({}); link ended", link.port->number, err));
  }
}

// Sends until the queue is empty or the socket is full, and is where a Closing link is finally
// closed, once nothing is left to send. The link may be Dead on return, so callers must check its
// phase before using it further.
void DevicePorts::writeOut(Link& link) {
  while (link.outAt < link.out.size()) {
    const ssize_t n = ::send(link.fd, link.out.data() + link.outAt, link.out.size() - link.outAt, MSG_NOSIGNAL);
    if (n > 0) {
      link.outAt += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    return drop(link, n < 0 ? std::strerror(errno) : "write failed");
  }
  if (link.outAt == link.out.size()) {
    link.out.clear();
    link.outAt = 0;
    if (link.phase == Link::Phase::Closing && link.resetWhenFlushed) {
      // Lingering for zero seconds makes close send a reset instead of the normal end of a
      // connection.
      linger hard{1, 0};
      ::setsockopt(link.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      drop(link, "reset");
    } else if (link.phase == Link::Phase::Closing) {
      ::shutdown(link.fd, SHUT_WR);
      drop(link, "closed by the node");
    }
  } else if (link.outAt > (1u << 20) && link.outAt * 2 > link.out.size()) {
    // Only once more than half has been sent, so fewer bytes are moved than are dropped: with 3
    // MiB queued and 2 MiB sent, 1 MiB is moved. Doing it after each write would copy a long queue
    // over and over.
    link.out.erase(link.out.begin(), link.out.begin() + static_cast<std::ptrdiff_t>(link.outAt));
    link.outAt = 0;
  }
}

void DevicePorts::accept(Port& port) {
  for (;;) {
    const int fd = ::accept4(port.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return;
      // The connection stays queued; the port waits before it tries again
      // and the node goes on serving its links meanwhile.
      ++acceptFailures_;
      port.restUntil = steadyNow() + kAcceptRest;
      // The count runs over all ports. Logging the first failure and then each hundredth keeps a
      // lasting shortage from flooding the log.
      if (acceptFailures_ == 1 || acceptFailures_ % 100 == 0)
        log(fmt::format("{}: cannot accept a connection: {}", port.number, std::strerror(errno)));
      return;
    }
    setNonBlocking(fd);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->port = &port;
    link->acceptedAt = steadyNow();
    links_.push_back(std::move(link));
  }
}

// Each pass advances scripts and deadlines and builds the poll set under the lock, waits without
// it, then takes it again to handle what came. The pointers in polled survive the wait because
// Dead links are erased only here, before the set is built.
void DevicePorts::serve() {
  std::vector<pollfd> fds;
  std::vector<Port*> listening;
  std::vector<Link*> polled;
  for (;;) {
    fds.clear();
    listening.clear();
    polled.clear();
    {
      std::lock_guard lk(mutex_);
      if (quit_) return;
      const auto now = steadyNow();
      for (auto& l : links_) {
        if (l->phase == Link::Phase::Up) play(*l);
        if (l->phase == Link::Phase::Opened && now - l->openedAt >= kOpenedFor) drop(*l, "ticket not confirmed");
        if (l->phase == Link::Phase::Greeting && !l->helloSeen && now - l->acceptedAt >= kHelloWithin)
          drop(*l, "no hello");
      }
      std::erase_if(links_, [](const auto& l) { return l->phase == Link::Phase::Dead; });
      fds.push_back({wakeFd_, POLLIN, 0});
      for (auto& [_, p] : ports_)
        if (p->listenFd >= 0 && now >= p->restUntil) {
          fds.push_back({p->listenFd, POLLIN, 0});
          listening.push_back(p.get());
        }
      for (auto& l : links_) {
        // POLLOUT is asked for only while output is pending, since an idle socket is nearly always
        // writable and poll would return at once. A deaf link may ask for nothing, but poll still
        // reports its hang-up.
        const short events = static_cast<short>((l->deaf ? 0 : POLLIN) | (l->outAt < l->out.size() ? POLLOUT : 0));
        fds.push_back({l->fd, events, 0});
        polled.push_back(l.get());
      }
    }
    const int n = ::poll(fds.data(), fds.size(), kServeSliceMs);
    if (n < 0 && errno != EINTR) return;
    std::lock_guard lk(mutex_);
    if (quit_) return;
    if (n > 0) {
      if (fds[0].revents) {
        std::uint64_t v;
        (void)!::read(wakeFd_, &v, sizeof v);
      }
      for (std::size_t i = 0; i < listening.size(); ++i)
        if (fds[1 + i].revents & POLLIN) accept(*listening[i]);
      for (std::size_t i = 0; i < polled.size(); ++i) {
        Link& l = *polled[i];
        // The set holds the wake descriptor, the listening ports, then the links: with 3 ports
        // listening, link 2 is at index 6. Links accepted just above are not in it and wait for
        // the next pass.
        const short rev = fds[1 + listening.size() + i].revents;
        // sendPaced may have dropped the link during the unlocked wait, or its descriptor may be
        // closed already.
        if (l.phase == Link::Phase::Dead) continue;
        if (l.deaf && (rev & (POLLHUP | POLLERR))) drop(l, "the station hung up");
        else if (!l.deaf && (rev & (POLLIN | POLLHUP | POLLERR))) onReadable(l);
        if (l.phase != Link::Phase::Dead && (rev & POLLOUT)) writeOut(l);
      }
    }
    // What was queued meanwhile goes out at once, and a link told to close
    // with nothing left to say closes now.
    for (auto& l : links_)
      if (l->phase != Link::Phase::Dead && (l->outAt < l->out.size() || l->phase == Link::Phase::Closing))
        writeOut(*l);
  }
}

}  // namespace vor::nemsim

#include "outside/link_control/link_control.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vor::linkcontrol {
namespace {

// Messages of the control's own window; wParam is the link's generation, so
// that what an old link posted never reaches the host after a new connect.
constexpr std::uint32_t kMsgData = windows::WM_USER + 0x131;
constexpr std::uint32_t kMsgTransmit = windows::WM_USER + 0x132;
constexpr std::uint32_t kMsgError = windows::WM_USER + 0x133;
constexpr std::uint32_t kMsgValue = windows::WM_USER + 0x134;
constexpr std::uint32_t kMsgUp = windows::WM_USER + 0x135;

std::uint32_t noticeOf(FailureClass cls) {
  switch (cls) {
    case FailureClass::NoAnswer: return WM_LINK_NO_ANSWER;
    case FailureClass::Refused: return WM_LINK_REFUSED;
    case FailureClass::Lost: break;
  }
  return WM_LINK_LOST;
}

std::int32_t clampCount(std::size_t n) {
  return static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ErrorKind errorKind(std::int32_t code) {
  if (code == 0) return kNoError;
  const std::int64_t c = std::llabs(static_cast<std::int64_t>(code));
  if (c >= 10000 && c < 12000) return kLinkFault;  // Winsock
  if (c >= 0x8000 && c <= 0x80C0 && c % 0x10 == 0) return kNodeRefused;
  // The link's own codes that mean the link is gone or cannot be trusted:
  // time-outs of the connect messages (9030-9050), a garbled stream
  // (9140-9200), no answer (9210-9240) and the ends of a link.
  switch (c) {
    case 9030: case 9031: case 9032: case 9033: case 9040: case 9041: case 9050: case E_NOT_CONNECTED:
    case E_CONNECTION_CLOSED: case E_BAD_BUFFER_RECEIVED: case E_INVALID_MSG_IDENT: case E_INVALID_MSG_TYPE:
    case 9170: case 9180: case E_INVALID_MSG_DATALEN_LOW: case E_INVALID_MSG_DATALEN_HIGH:
    case E_CONNECT_NO_RESPONSE: case 9211: case 9230: case E_POLL_TIMEOUT: case E_POLL_BAD_ID:
    case E_Nem_CLOSED_CONNECTION:
      return kLinkFault;
    default:
      return kOtherError;
  }
}

LinkControl::LinkControl()
    : self_("Vor_comm", [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return onMessage(m, w, l); },
            windows::WindowOptions{0, true}) {}

LinkControl::~LinkControl() {
  // The watch before the socket it watches; the worker before the window:
  // it must post nothing once the window has gone.
  readable_.reset();
  link_.reset();
  self_.reset();
}

void LinkControl::setEvents(Events events) {
  events_ = std::move(events);
  hearsTransmit_ = static_cast<bool>(events_.transmitReady);
}

LinkControl::LinkState LinkControl::linkState() const {
  if (!link_) return LinkState::Down;
  switch (link_->state()) {
    case StationLink::State::Connecting: return LinkState::Connecting;
    case StationLink::State::Opened: return LinkState::Opened;
    case StationLink::State::Up: return LinkState::Up;
    default: return LinkState::Down;
  }
}

std::uint32_t LinkControl::pollsAnswered() const { return link_ ? link_->pollsAnswered() : 0; }

void LinkControl::postSelf(std::uint32_t msg, std::uint32_t generation, std::int64_t lParam) {
  windows::post(self_.handle(), msg, generation, lParam);
}

void LinkControl::postHost(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (const auto h = host_.load()) windows::post(h, msg, wParam, lParam);
}

void LinkControl::dropLink() {
  if (readable_) {
    // Not deleted here: this may run inside the watch's own signal.
    readable_->setEnabled(false);
    readable_.release()->deleteLater();
  }
  if (link_) link_->close();
  link_.reset();
  ++generation_;
  dataQueued_ = false;
  valuesPosted_ = 0;
  transmitQueued_ = false;
}

void LinkControl::newLink(std::uint32_t address, std::uint16_t port, bool packets) {
  dropLink();
  const std::uint32_t gen = generation_;
  StationLink::Callbacks cb;
  cb.up = [this, gen, port](const std::string& nemid) {
    {
      std::lock_guard lk(nemidMutex_);
      nemid_ = nemid;
    }
    postHost(WM_LINK_CONNECTED, port, 0);
    postSelf(kMsgUp, gen);
  };
  cb.data = [this, gen] {
    if (!dataQueued_.exchange(true)) postSelf(kMsgData, gen);
  };
  cb.drained = [this, gen] {
    // A host without the event is not woken for it: on a packet link that
    // is a message to the UI thread for every block it sends.
    if (hearsTransmit_ && !transmitQueued_.exchange(true)) postSelf(kMsgTransmit, gen);
  };
  cb.value = [this, gen](std::uint16_t v) {
    ++valuesPosted_;
    postSelf(kMsgValue, gen, v);
  };
  cb.failed = [this, gen, port](const LinkFailure& f) {
    // The event first, so a host that handles both sees the reason before
    // the notice.
    if (f.established)
      postSelf(kMsgError, gen, (static_cast<std::int64_t>(f.kind) << 32) | static_cast<std::uint32_t>(f.code));
    postHost(noticeOf(f.cls), port, f.code);
  };
  link_ = std::make_unique<StationLink>(address, port, packets, std::move(cb));
}

std::int32_t LinkControl::ConnectLink(std::int32_t address, std::int32_t port, std::int32_t deviceClass,
                                      std::int32_t arg4, std::int32_t arg5, std::int32_t version, std::int32_t arg7,
                                      std::int32_t arg8) {
  const auto state = linkState();
  if (state == LinkState::Connecting || state == LinkState::Up) {
    postHost(WM_LINK_ALREADY_CONNECTED, port, 0);
    return -E_ALREADY_CONNECTED;
  }
  if (address == 0) return -net::kWsaEADDRNOTAVAIL;
  if (port <= 0 || port > 65535) return -net::kWsaEINVAL;
  lastConnect_ = {address, port, deviceClass, arg4, arg5, version, arg7, arg8};
  newLink(static_cast<std::uint32_t>(address), static_cast<std::uint16_t>(port), deviceClass == kPacketDeviceClass);
  Hello hello;
  hello.step = HelloStep::Open;
  hello.args = lastConnect_;
  const GreetResult r = link_->greet(hello);
  return r.ok ? r.ticket : r.failure.code;
}

std::int32_t LinkControl::ConnectLinkShort(std::int32_t address, std::int32_t port, std::int32_t ticket,
                                           const std::string& workstation) {
  const auto state = linkState();
  if (state == LinkState::Up || state == LinkState::Connecting) {
    postHost(WM_LINK_ALREADY_CONNECTED, port, 0);
    return state == LinkState::Up ? 0 : -E_ALREADY_CONNECTED;
  }
  if (address == 0) return -net::kWsaEADDRNOTAVAIL;
  if (port <= 0 || port > 65535) return -net::kWsaEINVAL;
  if (workstation.size() > kMaxWorkstationSize) return -E_MESSAGE_TOO_LONG;
  const bool opened = state == LinkState::Opened && link_->address() == static_cast<std::uint32_t>(address) &&
                      link_->port() == port;
  if (!opened)
    newLink(static_cast<std::uint32_t>(address), static_cast<std::uint16_t>(port),
            lastConnect_[2] == kPacketDeviceClass);
  Hello hello;
  hello.step = HelloStep::Confirm;
  hello.args = lastConnect_;
  hello.args[0] = address;
  hello.args[1] = port;
  hello.ticket = ticket;
  hello.workstation = workstation;
  const GreetResult r = link_->greet(hello);
  if (!r.ok) return r.failure.code;
  {
    std::lock_guard lk(nemidMutex_);
    nemid_ = r.nemid;
  }
  link_->run();
  watchSocket();
  return 0;
}

std::int32_t LinkControl::ConnectLinkText(std::int32_t address, std::int32_t port, std::int32_t deviceClass,
                                          std::int32_t arg4, std::int32_t arg5, std::int32_t version,
                                          std::int32_t arg7, std::int32_t arg8, const std::string& workstation) {
  const auto state = linkState();
  if (state != LinkState::Down) {
    postHost(WM_LINK_ALREADY_CONNECTED, port, 0);
    return 0;
  }
  if (address == 0) return -net::kWsaEADDRNOTAVAIL;
  if (port <= 0 || port > 65535) return -net::kWsaEINVAL;
  if (workstation.size() > kMaxWorkstationSize) return -E_MESSAGE_TOO_LONG;
  lastConnect_ = {address, port, deviceClass, arg4, arg5, version, arg7, arg8};
  newLink(static_cast<std::uint32_t>(address), static_cast<std::uint16_t>(port), deviceClass == kPacketDeviceClass);
  Hello hello;
  hello.step = HelloStep::Single;
  hello.args = lastConnect_;
  hello.workstation = workstation;
  link_->start(hello);
  return 0;
}

std::int32_t LinkControl::ReadLinkData(std::vector<std::uint8_t>& data, std::int32_t maxCount, std::int32_t* count) {
  std::int32_t n = 0;
  if (maxCount <= 0) n = -E_ARRAY_ZERO_LENGTH;
  else if (link_) n = link_->read(data, maxCount);
  if (count) *count = std::max(n, 0);
  // A link held back at its unread limit reads again once below it.
  if (n > 0 && readable_ && !readable_->isEnabled() && link_->wantsHostRead()) readable_->setEnabled(true);
  return n;
}

std::int32_t LinkControl::SendLinkData(const std::vector<std::uint8_t>& data, std::int32_t count) {
  if (count <= 0 || data.empty()) return -E_ARRAY_ZERO_LENGTH;
  if (!link_) return -E_NOT_CONNECTED;
  // A count beyond the array sends the array: nothing past it is read.
  const std::size_t n = std::min(static_cast<std::size_t>(count), data.size());
  return link_->send(std::span(data.data(), n));
}

std::int32_t LinkControl::CloseLink() {
  dropLink();
  return 0;
}

std::string LinkControl::GetLinkNemid() const {
  std::lock_guard lk(nemidMutex_);
  return nemid_;
}

std::int32_t LinkControl::GetLinkErrorText(std::int32_t code, std::string& text) const {
  const std::int64_t c = std::llabs(static_cast<std::int64_t>(code));
  text = nodeerrors::errorText(c > std::numeric_limits<std::int32_t>::max() ? code : static_cast<std::int32_t>(c),
                               nodeerrors::Variant::Driver);
  return errorKind(code);
}

bool LinkControl::SetLinkWindow(windows::Handle window) {
  if (window == 0 || !windows::isWindow(window)) return false;
  host_ = window;
  return true;
}

bool LinkControl::onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (static_cast<std::uint32_t>(wParam) != generation_) return true;  // from a link that has gone
  switch (msg) {
    case kMsgData:
      raiseDataAvailable();
      return true;
    case kMsgTransmit:
      transmitQueued_ = false;
      if (events_.transmitReady) events_.transmitReady();
      return true;
    case kMsgError:
      if (events_.linkError)
        events_.linkError(static_cast<std::int32_t>(lParam >> 32), static_cast<std::int32_t>(lParam & 0xFFFFFFFF));
      return true;
    case kMsgValue:
      --valuesPosted_;
      if (events_.linkValue) events_.linkValue(static_cast<std::int32_t>(lParam));
      return true;
    case kMsgUp:
      watchSocket();
      return true;
    default:
      return false;
  }
}

void LinkControl::watchSocket() {
  if (!link_ || readable_ || !link_->hostTakesReading()) return;
  readable_ = std::make_unique<QSocketNotifier>(link_->fd(), QSocketNotifier::Read);
  QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { onReadable(); });
}

void LinkControl::onReadable() {
  if (!link_ || !readable_) return;
  const StationLink::HostRead r = link_->readHere();
  if (!r.more) readable_->setEnabled(false);
  // Raised here, on the UI thread that read the bytes, unless an event for
  // earlier bytes is on its way or being raised (it takes these too), or a
  // value that came first is still on its way (the event then follows it).
  if (!r.data || dataQueued_.exchange(true)) return;
  if (valuesPosted_ > 0) postSelf(kMsgData, generation_);
  else raiseDataAvailable();
}

void LinkControl::raiseDataAvailable() {
  // The flag stays set while the host reads, so the worker posts nothing
  // more until the host has taken all there was or stopped taking.
  const std::uint32_t gen = generation_;
  const auto rowEnds = std::chrono::steady_clock::now() + kRowTime;
  for (int raised = 0;; ++raised) {
    if (!link_ || !events_.dataAvailable) {
      dataQueued_ = false;
      return;
    }
    if (link_->available() == 0) {
      dataQueued_ = false;
      // Bytes the worker added before it could see the flag down are the
      // host's to take now, unless the worker has posted for them.
      if (link_->available() == 0 || dataQueued_.exchange(true)) return;
    }
    if (raised == kEventsInARow || (raised % 16 == 15 && std::chrono::steady_clock::now() >= rowEnds)) {
      // The rest after whatever else the host has queued.
      postSelf(kMsgData, gen);
      return;
    }
    const std::uint64_t readsBefore = link_->reads();
    const std::uint64_t arrivalsBefore = link_->arrivals();
    events_.dataAvailable(clampCount(link_->available()));
    // The handler may have closed the link or connected anew (the new link
    // has a flag of its own); one that read nothing waits for more bytes,
    // which may have come while it ran.
    if (gen != generation_ || !link_) return;
    if (link_->reads() == readsBefore) {
      dataQueued_ = false;
      if (link_->arrivals() != arrivalsBefore && !dataQueued_.exchange(true)) postSelf(kMsgData, gen);
      return;
    }
  }
}

}  // namespace vor::linkcontrol

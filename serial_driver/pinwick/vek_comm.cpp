#include "serial_driver/pinwick/vek_comm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/serial/port_table.h"
#include "platform/settings/settings.h"
#include "serial_driver/dialogs/dialogs.h"
#include "serial_driver/pinwick/part_files.h"
#include "serial_driver/pinwick/xmodem.h"
#include "platform/threads/thread_start.h"

namespace vor::pinwick {

using namespace serialdriver;
using serial::Error;
using serial::kOk;

namespace {

// The driver's signed time-out record and the port's unsigned one.
COMMPORTTIMEOUTS toRecord(const serial::CommTimeouts& t) {
  return {static_cast<std::int32_t>(t.ReadIntervalTimeout), static_cast<std::int32_t>(t.ReadTotalTimeoutMultiplier),
          static_cast<std::int32_t>(t.ReadTotalTimeoutConstant), static_cast<std::int32_t>(t.WriteTotalTimeoutMultiplier),
          static_cast<std::int32_t>(t.WriteTotalTimeoutConstant)};
}

serial::CommTimeouts fromRecord(const COMMPORTTIMEOUTS& r) {
  return {static_cast<std::uint32_t>(r.ReadIntervalTimeout), static_cast<std::uint32_t>(r.ReadTotalTimeoutMultiplier),
          static_cast<std::uint32_t>(r.ReadTotalTimeoutConstant),
          static_cast<std::uint32_t>(r.WriteTotalTimeoutMultiplier),
          static_cast<std::uint32_t>(r.WriteTotalTimeoutConstant)};
}

constexpr std::int32_t kKsrConnection = 101;
constexpr std::int32_t kNemConfigConnection = 100;
constexpr std::uint32_t kPurgeAll =
    serial::PURGE_TXABORT | serial::PURGE_RXABORT | serial::PURGE_TXCLEAR | serial::PURGE_RXCLEAR;

COMMDCB toRecord(const serial::Dcb& d, std::int32_t reserved, std::int32_t reserved1) {
  COMMDCB r;
  r.DCBlength = static_cast<std::int32_t>(d.DCBlength);
  r.BaudRate = static_cast<std::int32_t>(d.BaudRate);
  r.fBinary = static_cast<std::int32_t>(d.fBinary);
  r.fParity = static_cast<std::int32_t>(d.fParity);
  r.fOutxCtsFlow = static_cast<std::int32_t>(d.fOutxCtsFlow);
  r.fOutxDsrFlow = static_cast<std::int32_t>(d.fOutxDsrFlow);
  r.fDtrControl = static_cast<std::int32_t>(d.fDtrControl);
  r.fDsrSensitivity = static_cast<std::int32_t>(d.fDsrSensitivity);
  r.fTXContinueOnXoff = static_cast<std::int32_t>(d.fTXContinueOnXoff);
  r.fOutX = static_cast<std::int32_t>(d.fOutX);
  r.fInX = static_cast<std::int32_t>(d.fInX);
  r.fErrorChar = static_cast<std::int32_t>(d.fErrorChar);
  r.fNull = static_cast<std::int32_t>(d.fNull);
  r.fRtsControl = static_cast<std::int32_t>(d.fRtsControl);
  r.fAbortOnError = static_cast<std::int32_t>(d.fAbortOnError);
  r.fDummy2 = static_cast<std::int32_t>(d.fDummy2);
  r.wReserved = reserved;
  r.XonLim = d.XonLim;
  r.XoffLim = d.XoffLim;
  r.ByteSize = d.ByteSize;
  r.Parity = d.Parity;
  r.StopBits = d.StopBits;
  r.XonChar = d.XonChar;
  r.XoffChar = d.XoffChar;
  r.ErrorChar = d.ErrorChar;
  r.EofChar = d.EofChar;
  r.EvtChar = d.EvtChar;
  r.wReserved1 = reserved1;
  return r;
}

// Every member but DCBlength and the reserved ones, each cut to its width.
void fromRecord(const COMMDCB& r, serial::Dcb& d) {
  auto bits = [](std::int32_t v, std::uint32_t mask) { return static_cast<std::uint32_t>(v) & mask; };
  d.BaudRate = static_cast<std::uint32_t>(r.BaudRate);
  d.fBinary = bits(r.fBinary, 1);
  d.fParity = bits(r.fParity, 1);
  d.fOutxCtsFlow = bits(r.fOutxCtsFlow, 1);
  d.fOutxDsrFlow = bits(r.fOutxDsrFlow, 1);
  d.fDtrControl = bits(r.fDtrControl, 3);
  d.fDsrSensitivity = bits(r.fDsrSensitivity, 1);
  d.fTXContinueOnXoff = bits(r.fTXContinueOnXoff, 1);
  d.fOutX = bits(r.fOutX, 1);
  d.fInX = bits(r.fInX, 1);
  d.fErrorChar = bits(r.fErrorChar, 1);
  d.fNull = bits(r.fNull, 1);
  d.fRtsControl = bits(r.fRtsControl, 3);
  d.fAbortOnError = bits(r.fAbortOnError, 1);
  d.fDummy2 = bits(r.fDummy2, 0x1FFFF);
  d.XonLim = static_cast<std::uint16_t>(r.XonLim);
  d.XoffLim = static_cast<std::uint16_t>(r.XoffLim);
  d.ByteSize = r.ByteSize;
  d.Parity = r.Parity;
  d.StopBits = r.StopBits;
  d.XonChar = r.XonChar;
  d.XoffChar = r.XoffChar;
  d.ErrorChar = r.ErrorChar;
  d.EofChar = r.EofChar;
  d.EvtChar = r.EvtChar;
}

}  // namespace

VekComm::VekComm() = default;

VekComm::~VekComm() {
  closeConnection();
  if (xmodem_.joinable()) xmodem_.join();
}

// --- properties -----------------------------------------------------------

std::string VekComm::CommPort() const { return commPort_; }
void VekComm::CommPort(std::string name) { commPort_ = std::move(name); }
std::int32_t VekComm::FlowControl() const { return flowControl_; }
std::int32_t VekComm::BaudRate() const { return baudRate_; }

void VekComm::BaudRate(std::int32_t rate) {
  static constexpr std::int32_t kRates[] = {110,   300,   600,   1200,  2400,  4800,   9600,  14400,
                                            19200, 38400, 56000, 57600, 115200, 128000, 256000};
  baudRate_ = std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates) ? rate : 2400;
}

std::uint8_t VekComm::Parity() const { return parity_; }
void VekComm::Parity(std::uint8_t parity) { parity_ = parity; }
std::int16_t VekComm::IsActive() const { return isActive_; }
std::uint8_t VekComm::StopBits() const { return stopBits_; }
void VekComm::StopBits(std::uint8_t stopBits) { stopBits_ = stopBits; }
std::uint8_t VekComm::ByteSize() const { return byteSize_; }
void VekComm::ByteSize(std::uint8_t byteSize) { byteSize_ = byteSize; }

void VekComm::takeProperties(const serial::Dcb& d) {
  baudRate_ = static_cast<std::int32_t>(d.BaudRate);
  byteSize_ = d.ByteSize;
  parity_ = d.Parity;
  stopBits_ = d.StopBits;
}

// --- open and close -------------------------------------------------------

void VekComm::CloseKSRConnection() { closeConnection(); }
std::int32_t VekComm::OpenKSRConnection() { return openConnection(kKsrConnection, true); }
std::int32_t VekComm::OpenNemConfigConnection() { return openConnection(kNemConfigConnection, false); }
void VekComm::CloseNemConfigConnection() { closeConnection(); }

std::int32_t VekComm::openConnection(std::int32_t kind, bool setUp) {
  if (isActive_) return kAlreadyOpen;
  if (commPort_.empty()) return kNoPortName;
  connectionKind_ = kind;
  // Set whatever the outcome: the client closes before it tries again.
  isActive_ = -1;
  // A reader that closed its own connection from inside the callback has
  // ended since; it is joined here.
  if (reader_.joinable()) reader_.join();
  if (xmodem_.joinable()) xmodem_.join();

  if (const Error e = port_.open(commPort_); e != kOk) return failed(e, kOpenFailed);
  if (setUp) {
    port_.purge(kPurgeAll);
    port_.clearError(nullptr, nullptr);
    serial::Dcb d;
    if (const Error e = port_.getState(d); e != kOk) {
      lastSystemError_ = e;
      port_.close();
      return kGetStateFailed;
    }
    settings_ = d;
    takeProperties(d);
    flowControl_ = classifyFlow(d);
    // The port's own settings, applied again unchanged.
    if (const Error e = port_.setState(settings_); e != kOk) return failed(e, kSetStateFailed);
  }

  stop_.reset();
  gate_.set();
  {
    std::lock_guard lk(sendMutex_);
    sendReady_ = false;
    sendFree_ = true;
    sendStopping_ = false;
  }
  running_ = true;
  const bool raise = kind == kNemConfigConnection;
  reader_ = vor::threads::spawn("vor-line-reader", [this, raise] {
    if (raise) {
      // One step above normal where the system lets us; an unprivileged
      // process cannot, and the reader works the same without.
      const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
      ::setpriority(PRIO_PROCESS, tid, ::getpriority(PRIO_PROCESS, tid) - 1);
    }
    readerMain();
  });
  writer_ = vor::threads::spawn("vor-line-writer", [this] { writerMain(); });
  return kStatusOk;
}

void VekComm::closeConnection() {
  running_ = false;
  {
    std::lock_guard lk(sendMutex_);
    sendStopping_ = true;
  }
  sendCv_.notify_all();
  stop_.set();
  const auto self = std::this_thread::get_id();
  if (xmodem_.joinable() && xmodem_.get_id() != self) xmodem_.join();
  // From inside the data callback the reader cannot be joined: it leaves
  // its loop when the callback returns, and the next open joins it.
  if (reader_.joinable() && reader_.get_id() != self) reader_.join();
  if (writer_.joinable()) writer_.join();
  if (port_.isOpen()) {
    port_.purge(kPurgeAll);
    port_.escape(serial::CLRDTR);
    port_.close();
  }
  stop_.reset();
  gate_.set();
  {
    std::lock_guard lk(sendMutex_);
    sendReady_ = false;
    sendFree_ = true;
    sendStopping_ = false;
    sendCount_ = 0;
  }
  isActive_ = 0;
}

// --- methods that open the port themselves --------------------------------

std::int32_t VekComm::failed(serial::Error e, std::int32_t status) {
  lastSystemError_ = e;  // for GetErrorDescription
  return status;
}

std::int32_t VekComm::openForMethod(const std::string& portName, serial::Port& port) {
  if (const Error e = port.open(portName); e != kOk) return failed(e, kOpenFailed);
  return kStatusOk;
}

std::string VekComm::GetErrorDescription(std::int32_t errNumber) const {
  return statusDescription(errNumber, lastSystemError_);
}

std::int32_t VekComm::GetCommPortTimeOuts(const std::string&, COMMPORTTIMEOUTS& timeouts) {
  if (commPort_.empty()) return kNoPortName;
  serial::Port port;
  if (openForMethod(commPort_, port) != kStatusOk) return kOpenFailed;
  serial::CommTimeouts t;
  if (const Error e = port.getTimeouts(t); e != kOk) return failed(e, kReadTimeoutsFailed);
  timeouts = toRecord(t);
  return kStatusOk;
}

std::int32_t VekComm::SetCommPortTimeOuts(const std::string& commPort, COMMPORTTIMEOUTS& timeouts) {
  if (isActive_) return kAlreadyInitialized;
  if (commPort.empty()) return kNoPortName;
  serial::Port port;
  // The property's port, not the argument's: the argument only has to be non-empty.
  if (openForMethod(commPort_, port) != kStatusOk) return kOpenFailed;
  serial::CommTimeouts t = fromRecord(timeouts);
  if (const Error e = port.setTimeouts(t); e != kOk) return failed(e, kWriteTimeoutsFailed);
  port.getTimeouts(t);
  timeouts = toRecord(t);
  return kStatusOk;
}

std::int32_t VekComm::GetCommPortState(const std::string& commPort, COMMDCB& dcb) {
  if (isActive_) return kAlreadyInitialized;
  if (commPort.empty()) return kNoPortName;
  serial::Port port;
  if (openForMethod(commPort, port) != kStatusOk) return kOpenFailed;
  std::int32_t status = kStatusOk;
  serial::Dcb d;
  port.clearError(nullptr, nullptr);
  if (const Error e = port.getState(d); e != kOk) {
    lastSystemError_ = e;
    status = kGetStateFailed;
  } else {
    settings_ = d;
  }
  dcb = toRecord(settings_, dcb.wReserved, dcb.wReserved1);
  commPort_ = commPort;
  takeProperties(settings_);
  return status;
}

std::int32_t VekComm::changeState(const std::string& portName, const std::function<void(serial::Dcb&)>& change) {
  if (isActive_) return kAlreadyInitialized;
  if (portName.empty()) return kNoPortName;
  serial::Port port;
  if (openForMethod(portName, port) != kStatusOk) return kOpenFailed;
  serial::Dcb d;
  if (const Error e = port.getState(d); e != kOk) return failed(e, kGetStateFailed);
  change(d);
  settings_ = d;
  if (const Error e = port.setState(d); e != kOk) return failed(e, kSetStateFailed);
  return kStatusOk;
}

std::int32_t VekComm::SetCommPortState(const std::string& commPort, COMMDCB& dcb) {
  return changeState(commPort, [&](serial::Dcb& d) { fromRecord(dcb, d); });
}

std::int32_t VekComm::SetCommPortProperties() {
  return changeState(commPort_, [&](serial::Dcb& d) {
    d.BaudRate = static_cast<std::uint32_t>(baudRate_);
    d.ByteSize = byteSize_;
    d.Parity = parity_;
    d.StopBits = stopBits_;
    d.fDtrControl = serial::DTR_CONTROL_HANDSHAKE;
    flowControl_ = kFlowNone;
  });
}

std::int32_t VekComm::SetCommBuffers(const std::string& commPort, std::int32_t readBuffer, std::int32_t writeBuffer) {
  if (isActive_) return kAlreadyInitialized;
  if (commPort.empty()) return kNoPortName;
  serial::Port port;
  if (openForMethod(commPort, port) != kStatusOk) return kOpenFailed;
  if (const Error e = port.setupComm(static_cast<std::uint32_t>(readBuffer), static_cast<std::uint32_t>(writeBuffer));
      e != kOk) {
    lastSystemError_ = e;
    return kBufferSetupFailed;
  }
  return kStatusOk;
}

std::int32_t VekComm::GetAdvancedCommPortProperties(const std::string& commPort, COMMPORTPROPADVANCED& props) {
  if (isActive_) return kAlreadyInitialized;
  if (commPort.empty()) return kNoPortName;
  serial::Port port;
  if (openForMethod(commPort, port) != kStatusOk) return kOpenFailed;
  serial::CommProp p;
  if (const Error e = port.getProperties(p); e != kOk) {
    lastSystemError_ = e;
    props = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    return kGetPropertiesFailed;
  }
  auto i = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  props = {i(p.PacketLength), i(p.PacketVersion), i(p.ServiceMask), i(p.MaxTxQueue),     i(p.MaxRxQueue),
           i(p.MaxBaud),      i(p.ProvSubType),   i(p.ProvCapabilities), i(p.CurrentTxQueue), i(p.CurrentRxQueue)};
  return kStatusOk;
}

std::int32_t VekComm::GetFlowControlState(std::string& stateDescription, std::int32_t& value) {
  stateDescription = "INVALID STATE port open!";
  if (isActive_) return kAlreadyInitialized;
  if (commPort_.empty()) return kNoPortName;
  auto failure = [&](Error e) {
    lastSystemError_ = e;
    value = static_cast<std::int32_t>(e);
    stateDescription = fmt::format("{} Failed to GetFlowControlState error = {} \r\n",
                                   timeStamp(clock::Clock::current().wallNow()), static_cast<std::int32_t>(e));
  };
  serial::Port port;
  if (const Error e = port.open(commPort_); e != kOk) {
    failure(e);
    return kOpenFailed;
  }
  port.clearError(nullptr, nullptr);
  serial::Dcb d;
  const Error e = port.getState(d);
  port.close();
  if (e != kOk) {
    failure(e);
    return kGetStateFailed;
  }
  settings_ = d;
  flowControl_ = classifyFlow(d);
  value = flowControl_;
  stateDescription = flowText(flowControl_);
  return kStatusOk;
}

std::int32_t VekComm::SetFlowControlState(std::int32_t state) {
  if (isActive_) return kAlreadyInitialized;
  if (commPort_.empty()) return kNoPortName;
  serial::Port port;
  if (openForMethod(commPort_, port) != kStatusOk) return kOpenFailed;
  std::int32_t status = kStatusOk;
  serial::Dcb d;
  if (const Error e = port.getState(d); e != kOk) {
    lastSystemError_ = e;
    status = kGetStateFailed;
    d = settings_;  // goes on with the copy it has
  }
  d.fOutxCtsFlow = 0;
  d.fDsrSensitivity = 0;
  switch (state) {
    case 0:
      d.fOutxDsrFlow = 0, d.fDtrControl = serial::DTR_CONTROL_ENABLE, d.fOutX = 1, d.fInX = 1;
      break;
    case 1:
      d.fOutxDsrFlow = 1, d.fDtrControl = serial::DTR_CONTROL_HANDSHAKE, d.fOutX = 0, d.fInX = 0;
      break;
    default:
      d.fOutxDsrFlow = 0, d.fDtrControl = serial::DTR_CONTROL_ENABLE, d.fOutX = 0, d.fInX = 0;
      break;
  }
  d.fRtsControl = serial::RTS_CONTROL_ENABLE;
  settings_ = d;
  if (const Error e = port.setState(d); e != kOk) return failed(e, kSetStateFailed);
  return status;
}

std::int32_t VekComm::GetAnyReportedCommErrors(std::string& commErrDescription, std::int32_t& numberOfErrors) {
  if (!reportedErrors_.empty()) {
    commErrDescription = reportedErrors_.front();
    reportedErrors_.erase(reportedErrors_.begin());
  }
  numberOfErrors = static_cast<std::int32_t>(reportedErrors_.size());
  return kStatusOk;
}

std::int32_t VekComm::SetDefaultCommPortTimeOuts() {
  serial::Port port;
  if (const Error e = port.open(commPort_); e != kOk) return failed(e, static_cast<std::int32_t>(e));
  if (const Error e = port.setTimeouts(serial::nodeDefaultTimeouts()); e != kOk) return failed(e, static_cast<std::int32_t>(e));
  serial::Dcb d;
  if (const Error e = port.getState(d); e != kOk) return failed(e, kGetStateFailed);
  d.XonChar = 17;
  d.XoffChar = 19;
  d.fBinary = 1;
  d.fParity = 1;
  settings_ = d;
  if (const Error e = port.setState(d); e != kOk) return failed(e, kSetStateFailed);
  return kStatusOk;
}

// --- dialogs --------------------------------------------------------------

void VekComm::ViewCommPortSetupDialog() {
  PortSettings holder;
  holder.portName = commPort_;
  std::string address = nemTestAddress_;
  std::string name = nemTestName_;
  dialogs::runPortSetup(holder, nemSelections_, address, name);
  if (holder.portName != "COM0") {
    commPort_ = holder.portName;
    // Line values read from another port, or never read at all, are not
    // this port's: the properties keep what they had.
    if (!holder.portName.empty() && holder.settingsOf == holder.portName) {
      baudRate_ = holder.baudRate;
      byteSize_ = holder.dataBits;
      parity_ = holder.parity;
      stopBits_ = holder.stopBits;
      flowControl_ = holder.flowControl;
    }
  }
  nemTestAddress_ = address;
  nemTestName_ = name;
}

void VekComm::ViewTimeOutSettingsDialog() {
  if (commPort_.empty()) commPort_ = "COM1";
  PortSettings holder;
  holder.portName = commPort_;
  dialogs::runTimeouts(commPort_, holder);
  dialogTimeouts_ = holder.timeouts;
}

void VekComm::ViewFlowControlSettingsDialog() {
  if (commPort_.empty()) commPort_ = "COM1";
  dialogs::runFlowControl(commPort_);
}

// --- data path ------------------------------------------------------------

void VekComm::post(std::uint32_t msg, std::int64_t wParam) {
  const windows::Handle w = window_;
  if (!w) return;
  try {
    windows::post(w, msg, wParam, 0);
  } catch (...) {
    // No window broker in this process: the message is lost, as one to a
    // window that has gone.
  }
}

void VekComm::SetDataAvailableCallBack(DataCallback callbackFunction, windows::Handle hWindow) {
  window_ = hWindow;
  if (std::this_thread::get_id() == readerId_.load()) {
    // Inside the callback, which holds the delivery lock: the change is
    // made when it returns.
    pendingCallback_ = std::move(callbackFunction);
    callbackPending_ = true;
    return;
  }
  std::lock_guard lk(callbackMutex_);
  callback_ = std::move(callbackFunction);
}

void VekComm::deliver(const char* data, std::int32_t count) {
  std::lock_guard lk(callbackMutex_);
  if (callback_) {
    try {
      callback_(data, count);
    } catch (...) {
      // A client's exception must not end the reader thread (and with it
      // the program).
    }
  }
  if (callbackPending_) {
    callback_ = std::move(pendingCallback_);
    pendingCallback_ = nullptr;
    callbackPending_ = false;
  }
}

bool VekComm::waitGate() {
  for (;;) {
    pollfd fds[2] = {{gate_.fd(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents & POLLIN) return false;
    if (fds[0].revents & POLLIN) return true;
  }
}

void VekComm::readerMain() {
  readerId_ = std::this_thread::get_id();
  // One byte more than a delivery holds, always 0, so the data handed over
  // ends in a NUL whatever came.
  std::vector<char> collected(kReadBufferSize + 1, '\0');
  std::vector<char> chunk(kReadBufferSize);
  Error reported = kOk;
  int emptyEvents = 0;
  while (running_) {
    if (!waitGate()) break;
    std::uint32_t events = 0;
    const Error e = port_.waitEvent(serial::EV_RXCHAR | serial::EV_TXEMPTY, events, &stop_);
    if (e == serial::kErrorOperationAborted) continue;
    if (e != kOk) {
      // A hung-up or failing line is told once and looked at again now and
      // then, never in a tight loop.
      if (e != reported) post(WM_SERIAL_READ_ERROR, e);
      reported = e;
      stop_.wait(std::chrono::milliseconds(500));
      continue;
    }
    reported = kOk;
    if (!(events & serial::EV_RXCHAR)) continue;

    std::lock_guard input(inputMutex_);
    if (!gate_.isSet()) continue;  // an XMODEM receive owns the input now
    std::size_t count = 0;
    for (;;) {
      std::uint32_t waiting = 0;
      port_.clearError(nullptr, &waiting);
      if (waiting == 0) break;
      if (count == kReadBufferSize) {
        deliver(collected.data(), static_cast<std::int32_t>(count));
        std::memset(collected.data(), 0, count);
        count = 0;
      }
      const std::size_t want = std::min<std::size_t>(waiting, kReadBufferSize - count);
      const auto r = port_.read(chunk.data(), want, &stop_);
      std::memcpy(collected.data() + count, chunk.data(), r.count);
      count += r.count;
      if (r.error != kOk) {
        if (r.error != serial::kErrorOperationAborted) post(WM_SERIAL_READ_ERROR, r.error);
        break;
      }
      if (r.count == 0) break;
    }
    deliver(collected.data(), static_cast<std::int32_t>(count));
    std::memset(collected.data(), 0, count);
    // An event with nothing to read now and then is normal; many in a row
    // are not, and must not spin.
    emptyEvents = count == 0 ? emptyEvents + 1 : 0;
    if (emptyEvents >= 2) stop_.wait(std::chrono::milliseconds(10));
  }
  readerId_ = std::thread::id{};
}

void VekComm::writerMain() {
  std::array<std::uint8_t, kSendBufferSize> bytes{};
  while (running_) {
    if (!waitGate()) break;
    std::size_t count = 0;
    {
      std::unique_lock lk(sendMutex_);
      sendCv_.wait(lk, [&] { return sendReady_ || sendStopping_; });
      if (sendStopping_) break;
      sendReady_ = false;
      count = sendCount_;
      std::memcpy(bytes.data(), sendBuffer_.data(), count);
    }
    {
      std::unique_lock output(outputMutex_);
      // Taken before an XMODEM receive began: written after it.
      bool stopped = false;
      while (!gate_.isSet() && !stopped) {
        output.unlock();
        stopped = !waitGate();
        output.lock();
      }
      if (stopped) break;
      const auto r = port_.write(bytes.data(), count, &stop_);
      if (r.error != kOk && r.error != serial::kErrorOperationAborted) post(WM_SERIAL_WRITE_ERROR, r.error);
      if (r.error == kOk) port_.flush(&stop_);
    }
    {
      std::lock_guard lk(sendMutex_);
      sendFree_ = true;
    }
    sendCv_.notify_all();
  }
  {
    std::lock_guard lk(sendMutex_);
    sendFree_ = true;
  }
  sendCv_.notify_all();
}

std::int32_t VekComm::SendData(const std::uint8_t* sendData, std::int32_t bytetoWrite) {
  if (!isActive_ || !running_) return kSendPortClosed;
  if (bytetoWrite < 0 || static_cast<std::size_t>(bytetoWrite) > kSendBufferSize || (bytetoWrite > 0 && !sendData))
    return kSendPortClosed;
  std::unique_lock lk(sendMutex_);
  sendCv_.wait(lk, [&] { return sendFree_ || sendStopping_; });
  if (sendStopping_ || !running_) return kSendPortClosed;
  sendFree_ = false;
  if (bytetoWrite > 0) std::memcpy(sendBuffer_.data(), sendData, static_cast<std::size_t>(bytetoWrite));
  sendCount_ = static_cast<std::size_t>(bytetoWrite);
  sendReady_ = true;
  lk.unlock();
  sendCv_.notify_all();
  return kSendAccepted;
}

// --- XMODEM ---------------------------------------------------------------

namespace {

constexpr std::uint64_t kDefaultXmodemLimit = std::uint64_t(kDefaultXmodemLimitKB) * 1024;

// A new part file's name in `folder`.
std::filesystem::path partFileName(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return folder / PartFileName(::getpid(), counter++, random());
}

// Removes the part files in `folder` that this user's processes left when
// they died mid-receive. A file whose process lives, or may live (another
// user's, or a name not of this form), stays.
void removeStaleParts(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t owner = PartFileOwner(name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlink(it->path().c_str());
  }
}

// A receive's file: written where no one sees it and put in the target's
// place only when the transfer has ended whole, so that a sender that never
// begins, a cut transfer or one refused at the limit leaves the old file as
// it was and nothing of its own behind. Where the file system allows, the
// file has no name until the end (an unnamed temporary file in the target's
// folder), so that nothing is left even when the process dies; elsewhere it
// is a part file beside the target, which the next receive into that folder
// removes once its process has gone.
class ReceiveFile {
 public:
  ReceiveFile() = default;
  ~ReceiveFile() { discard(); }
  ReceiveFile(const ReceiveFile&) = delete;
  ReceiveFile& operator=(const ReceiveFile&) = delete;

  // False when the target cannot be written: an existing target that is no
  // regular file or may not be written, or a folder where no new file can
  // be made. A target reached through a link is replaced where it lies.
  bool create(const std::string& target) {
    discard();
    if (target.empty()) return false;
    std::string path = target;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
      if (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0) return false;
      char* real = ::realpath(target.c_str(), nullptr);
      if (!real) return false;
      path = real;
      std::free(real);
    } else if (errno != ENOENT) {
      return false;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    removeStaleParts(folder);
    // The new file keeps the old one's permissions, as when written in place.
    const auto keepMode = [&](int fd) {
      if (exists) (void)::fchmod(fd, old.st_mode & 07777);
    };
    if (const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); fd >= 0) {
      keepMode(fd);
      fd_ = fd;
      path_ = path;
      folder_ = folder;
      return true;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::filesystem::path candidate = partFileName(folder);
      const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
      if (fd < 0) return false;
      keepMode(fd);
      fd_ = fd;
      path_ = path;
      folder_ = folder;
      temporary_ = candidate.string();
      return true;
    }
    return false;
  }

  int fd() const { return fd_; }

  // Puts the file in the target's place: 0, or the Windows error (the
  // target then as it was).
  std::uint32_t commit() {
    if (fd_ < 0) return serial::kErrorInvalidHandle;
    std::uint32_t error = 0;
    if (::fsync(fd_) != 0) error = serial::errorFromErrno(errno);
    // An unnamed file gets a part file's name first: a link cannot replace
    // the target, the rename does so in one step.
    if (error == 0 && temporary_.empty()) error = linkUnnamed();
    if (::close(fd_) != 0 && error == 0) error = serial::errorFromErrno(errno);
    fd_ = -1;
    if (error == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = serial::errorFromErrno(errno);
    if (error != 0 && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }

  void discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

 private:
  std::uint32_t linkUnnamed() {
    const std::string self = fmt::format("/proc/self/fd/{}", fd_);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string candidate = partFileName(folder_).string();
      int r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
      // Without /proc the file itself is named (that needs the right to
      // look up any file, which a plain user may lack).
      if (r != 0 && errno == ENOENT) r = ::linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
      if (r == 0) {
        temporary_ = candidate;
        return 0;
      }
      if (errno != EEXIST && errno != EINTR) return serial::errorFromErrno(errno);
    }
    return serial::errorFromErrno(EEXIST);
  }

  int fd_ = -1;
  std::string path_;
  std::filesystem::path folder_;
  std::string temporary_;  // the part file's name; empty while the file has none
};

}  // namespace

std::uint64_t XmodemLimitBytes(const std::string& portName) {
  const auto canonical = serial::canonicalPortName(portName);
  if (!canonical) return kDefaultXmodemLimit;
  std::uint32_t kb = 0;
  if (settings::getDword(settings::HKLM, fmt::format("{}\\{}", serial::kPortsKey, *canonical), kXmodemLimitValue,
                         kb) == settings::kSuccess &&
      kb > 0)
    return std::uint64_t(kb) * 1024;
  return kDefaultXmodemLimit;
}

void VekComm::XMODEMTargetFile(std::string bstrFile) { xmodemTarget_ = std::move(bstrFile); }

void VekComm::XMODEMTransfer(bool bStat) {
  if (!bStat) {
    xmodemCancel_ = true;
    return;
  }
  if (xmodemRunning_) {
    post(WM_SERIAL_READ_ERROR, serial::kErrorBusy);
    return;
  }
  if (!running_ || !port_.isOpen()) {
    post(WM_SERIAL_READ_ERROR, serial::kErrorInvalidHandle);
    return;
  }
  if (xmodem_.joinable()) xmodem_.join();
  xmodemCancel_ = false;
  gate_.reset();
  {
    // A drain or a write under way ends first; from here on neither the
    // reader nor the writer touches the port until the gate opens.
    std::lock_guard input(inputMutex_);
    std::lock_guard output(outputMutex_);
  }
  port_.purge(kPurgeAll);
  xmodemRunning_ = true;
  xmodem_ = vor::threads::spawn(
      "vor-xmodem", [this, target = xmodemTarget_, limit = XmodemLimitBytes(commPort_)] { xmodemMain(target, limit); });
}

void VekComm::xmodemMain(std::string target, std::uint64_t limit) {
  class Sink : public XmodemSink {
   public:
    Sink(VekComm& c, int fd, std::uint64_t limit) : c_(c), fd_(fd), limit_(limit) {}
    void send(const std::uint8_t* bytes, std::size_t count) override {
      const auto r = c_.port_.write(bytes, count, &c_.stop_);
      if (r.error != kOk && r.error != serial::kErrorOperationAborted) c_.post(WM_SERIAL_WRITE_ERROR, r.error);
    }
    std::uint32_t store(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
      // A block that would take the file past the port's limit ends the
      // receive (a sender that never sends EOT fills no disk).
      if (offset > limit_ || count > limit_ - offset) return serial::kErrorFileTooLarge;
      std::size_t done = 0;
      while (done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? serial::errorFromErrno(errno) : serial::kErrorWriteFault;
        done += static_cast<std::size_t>(n);
      }
      return 0;
    }
    void progress(std::int64_t received) override { c_.post(WM_XMODEM_PROGRESS, received); }

   private:
    VekComm& c_;
    int fd_;
    std::uint64_t limit_;
  };

  ReceiveFile file;
  if (!file.create(target)) {
    gate_.set();
    xmodemRunning_ = false;
    post(WM_XMODEM_FILE_ERROR, 0);
    return;
  }
  Sink sink(*this, file.fd(), limit);
  XmodemReceiver rx(sink);
  auto& clk = clock::Clock::current();
  rx.start(clk.steadyNow());
  std::array<std::uint8_t, 1024> buffer{};
  bool cancelSeen = false;
  while (!rx.finished()) {
    if (xmodemCancel_ && !cancelSeen) {
      cancelSeen = true;
      rx.cancel(clk.steadyNow());
      continue;
    }
    // Sleep on the port until input comes or the receiver's next deadline,
    // in slices so that the suite's clock is looked at again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(rx.deadline() - clk.steadyNow());
    const auto slice = std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(100));
    const Error e = port_.waitInput(slice, &stop_);
    if (e == kOk) {
      std::uint32_t waiting = 0;
      port_.clearError(nullptr, &waiting);
      const auto r = port_.read(buffer.data(), std::min<std::size_t>(waiting, buffer.size()), &stop_);
      if (r.count) rx.feed(buffer.data(), r.count, clk.steadyNow());
      if (r.error != kOk) rx.abort(r.error);
    } else if (e != serial::kErrorTimeout) {
      rx.abort(e);  // closed (995), hung up, or a failing port
    }
    rx.tick(clk.steadyNow());
  }
  // Only a whole file replaces the target.
  std::uint32_t error = rx.state() == XmodemReceiver::State::Done ? file.commit() : rx.error();
  file.discard();
  if (rx.state() != XmodemReceiver::State::Done && error == 0) error = serial::kErrorGenFailure;
  gate_.set();
  xmodemRunning_ = false;
  // The client learns the end of every receive from the same message; a
  // failure is told just before it.
  if (error != 0) post(WM_SERIAL_READ_ERROR, error);
  post(WM_XMODEM_DONE, rx.received());
}

// --- node selections and test ---------------------------------------------

void VekComm::AddNemSelection(std::string nemSelection) { nemSelections_.push_back(std::move(nemSelection)); }
std::string VekComm::GetNemSelection() const { return "NONE SELECTED"; }
void VekComm::ClearNemSelection() { nemSelections_.clear(); }
std::string VekComm::GetNemTestIPAdrr() const { return nemTestAddress_; }
std::string VekComm::GetNemTestName() const { return nemTestName_; }
void VekComm::SetNemTestIPAdrr(std::string bstrIP) { nemTestAddress_ = std::move(bstrIP); }
void VekComm::SetNemTestName(std::string bstrName) { nemTestName_ = std::move(bstrName); }

}  // namespace vor::pinwick

#include "outside/brellan/brellan_app.h"

#include <cstdlib>

#include <fmt/format.h>

#include "configurator/common/install_settings.h"
#include "platform/paths/paths.h"
#include "platform/values/codepage.h"

namespace vor::brellan {
namespace {

// Messages the object posts to itself: a clock tick brought to the UI
// thread, and the deferred end after CloseServerApp.
constexpr std::uint32_t kMsgTick = windows::WM_USER + 0x140;
constexpr std::uint32_t kMsgClose = windows::WM_USER + 0x141;
constexpr auto kTickPeriod = std::chrono::milliseconds(250);
constexpr std::int32_t kReadChunk = 8192;

std::string clean(std::string s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  return out;
}

}  // namespace

namespace {
// The process's objects (UI thread only), for the end a signal asks for.
std::vector<BrellanApplication*>& liveObjects() {
  static std::vector<BrellanApplication*> live;
  return live;
}
}  // namespace

BrellanApplication::BrellanApplication(std::function<void()> onClose) : onClose_(std::move(onClose)) {
  liveObjects().push_back(this);
  self_ = windows::Window("", [this](std::uint32_t m, std::int64_t w, std::int64_t l) { return onMessage(m, w, l); },
                          windows::WindowOptions{.messageOnly = true});
  linkcontrol::LinkControl::Events events;
  events.dataAvailable = [this](std::int32_t) { readLink(); };
  events.linkError = [this](std::int32_t kind, std::int32_t) { lastErrorKind_ = kind; };
  link_.setEvents(std::move(events));
  link_.SetLinkWindow(self_.handle());
  const windows::Handle self = self_.handle();
  timer_ = clock::Clock::current().startTimer(kTickPeriod, [self] { windows::post(self, kMsgTick); });
}

BrellanApplication::~BrellanApplication() {
  std::erase(liveObjects(), this);
  clock::Clock::current().stopTimer(timer_);
  // A client that lets go without CloseServerApp.
  if (!closed_) finishEcho();
  link_.CloseLink();
}

std::span<const bus::Method<BrellanApplication>> BrellanApplication::methods() {
  using B = BrellanApplication;
  static const bus::Method<B> table[] = {
      {"StartBrellan", 1, &B::StartBrellan, 5, 5},
      {"GetLPDisplayString", 2, &B::GetLPDisplayString, 1, 1},
      {"GetLPEchoPrintData", 3, &B::GetLPEchoPrintData, 1, 1},
      {"GetCurrentEchoFilePath", 4, &B::GetCurrentEchoFilePath, 0, 0},
      {"SetEchoToFile", 5, &B::SetEchoToFile, 1, 1},
      {"SetEchoToPrinter", 6, &B::SetEchoToPrinter, 1, 1},
      {"AddToEchoFileList", 7, &B::AddToEchoFileList, 1, 1},
      {"GetStationId", 8, &B::GetStationId, 0, 0},
      {"Getmessages", 9, &B::Getmessages, 0, 0},
      {"CloseServerApp", 10, &B::CloseServerApp, 0, 0},
  };
  return table;
}

void BrellanApplication::notify(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  if (client_ != 0) windows::post(client_, msg, wParam, lParam);
}

bus::Value BrellanApplication::StartBrellan(bus::CallArgs& a) {
  client_ = static_cast<windows::Handle>(a.lng(1));
  emulatorId_ = a.lng(2);
  if (started_) return {};
  if (kestra_.LoadEmulatorData(fmt::format("{}:LINE PRINTER", emulatorId_)) == -1) {
    notify(WM_LP_FATAL_ERROR);
    return {};
  }
  installFolder_ = install::RegistryInstallPath();
  started_ = true;
  notify(WM_LP_STARTED);
  connect();
  return {};
}

void BrellanApplication::connect() {
  reconnectDue_ = false;
  const std::int32_t r = link_.ConnectLinkText(kestra_.KestraIPAddress(), kestra_.PortNo(), kLinePrinterClass, 1, 1,
                                               0, 1, 0, kestra_.WorkStationID());
  if (r != 0) {
    notify(WM_LP_NODE_ERROR, 3, r);
    reconnectDue_ = true;
    reconnectAt_ = clock::Clock::current().steadyNow() + kReconnectAfter;
  }
}

bool BrellanApplication::onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
  (void)wParam;
  switch (msg) {
    case kMsgTick: tick(); return true;
    case kMsgClose:
      if (onClose_) onClose_();
      return true;
    case linkcontrol::WM_LINK_CONNECTED: {
      if (closed_) return true;
      notify(WM_LP_LINK_UP);
      const std::string id = clean(link_.GetLinkNemid());
      const bool changed = id != stationId_;
      stationId_ = id;
      notify(WM_LP_CONNECTED, 0);
      if (changed) notify(WM_LP_CONNECTED, 1);
      return true;
    }
    case linkcontrol::WM_LINK_LOST:
    case linkcontrol::WM_LINK_NO_ANSWER:
    case linkcontrol::WM_LINK_REFUSED: {
      if (closed_) return true;
      // What arrived before the failure is still the printer's.
      readLink();
      std::int32_t kind = std::exchange(lastErrorKind_, 0);
      if (kind == 0) kind = msg == linkcontrol::WM_LINK_REFUSED ? 3 : 1;
      notify(WM_LP_LINK_DOWN);
      notify(WM_LP_NODE_ERROR, kind, lParam);
      reconnectDue_ = true;
      reconnectAt_ = clock::Clock::current().steadyNow() + kReconnectAfter;
      return true;
    }
    default: return false;
  }
}

void BrellanApplication::readLink() {
  std::size_t echoed = echoPrint_.size();
  for (int guard = 0; guard < 256; ++guard) {
    const std::int32_t n = link_.ReadLinkData(buffer_, kReadChunk);
    if (n <= 0) break;
    stream_.feed(std::span(buffer_.data(), static_cast<std::size_t>(n)),
                 [this](std::string line) { takeLine(std::move(line)); });
  }
  if (echoToPrinter_ && echoPrint_.size() != echoed)
    notify(WM_LP_PRINT_DATA, 0, static_cast<std::int64_t>(echoPrint_.size()));
}

void BrellanApplication::takeLine(std::string line) {
  if (echoToFile_) echoFile_.append(line, "\r\n");
  if (echoToPrinter_) echoPrint_.push(line);
  display_.push(std::move(line));
}

void BrellanApplication::tick() {
  if (closed_) return;
  if (reconnectDue_ && clock::Clock::current().steadyNow() >= reconnectAt_) connect();
  writeEcho();
}

paths::Result<std::filesystem::path> BrellanApplication::echoTarget() const {
  const std::string name = lineprinter::echoFileName(kestra_.FilePath(), kestra_.Kestra_Nem_ID(), kestra_.PortNo(),
                                                     clock::Clock::current().wallNow());
  std::filesystem::path base;
  if (!installFolder_.empty() && installFolder_ != "NO PATH")
    if (auto install = paths::toLinux(installFolder_)) base = *install;
  return echo::echoFilePath(name, kestra_.Kestra_Nem_ID(), "LP", base);
}

std::string BrellanApplication::echoFileShown() const {
  const auto target = echoTarget();
  return target ? target->string()
                : lineprinter::echoFileName(kestra_.FilePath(), kestra_.Kestra_Nem_ID(), kestra_.PortNo(),
                                            clock::Clock::current().wallNow());
}

// The cause comes before the file's name: a long name is cut at the end of
// the log's record.
void BrellanApplication::log(const std::string& text) {
  msgLog_.log(stationId_ + kestra_.WindowTitle() + " " + text);
}

void BrellanApplication::writeEcho(bool closing) {
  // The file's name comes from the row the start names: what the client
  // lists before it waits for the start instead of failing to open, which
  // would switch echo to file off for good.
  if (!started_ || !echoToFile_ || echoFile_.pending() == 0) return;
  // What the writer has to say goes to the client and the log, never into
  // the file.
  const echo::EchoFileWriter::Pass done = closing ? echoFile_.finish(echoTarget()) : echoFile_.pass(echoTarget());
  if (done.dropped > 0) log(echo::droppedText(done, echoFileShown()));
  if (done.outcome != echo::EchoFileWriter::Outcome::NewFailure) return;
  if (done.failure == echo::EchoFileWriter::Failure::Open) {
    // The client switches echo to file off when told; nothing more is kept.
    log(echo::unwrittenText(echoFile_.pending(), echoFile_.failure(), echoFileShown()));
    echoToFile_ = false;
    echoFile_.clear();
    notify(WM_LP_ECHO_FILE_OFF);
    return;
  }
  // The lines wait for the next tick's attempt; this failure is said once.
  log(echo::notWrittenText(echoFile_.failure(), echoFileShown()));
  notify(WM_LP_ECHO_FILE_ERROR, echoFile_.failureCode());
}

bus::Value BrellanApplication::GetLPDisplayString(bus::CallArgs& a) {
  auto line = display_.pop();
  if (!line) {
    a.set(0, std::int32_t{-1});
    return std::string();
  }
  a.set(0, static_cast<std::int32_t>(display_.size()));
  return values::fromWindows1252(*line);
}

bus::Value BrellanApplication::GetLPEchoPrintData(bus::CallArgs& a) {
  auto line = echoPrint_.pop();
  if (!line) {
    a.set(0, std::int32_t{-1});
    return std::string();
  }
  a.set(0, static_cast<std::int32_t>(echoPrint_.size()));
  return values::fromWindows1252(*line);
}

bus::Value BrellanApplication::GetCurrentEchoFilePath(bus::CallArgs&) {
  if (!started_) return std::string();
  auto target = echoTarget();
  return target ? target->string() : std::string();
}

bus::Value BrellanApplication::SetEchoToFile(bus::CallArgs& a) {
  echoToFile_ = a.lng(0) == 1;
  if (!echoToFile_) echoFile_.clear();
  return {};
}

bus::Value BrellanApplication::SetEchoToPrinter(bus::CallArgs& a) {
  echoToPrinter_ = a.lng(0) == 1;
  if (!echoToPrinter_) echoPrint_.clear();
  return {};
}

bus::Value BrellanApplication::AddToEchoFileList(bus::CallArgs& a) {
  // The client lists its lines only while its Echo To File is checked, and
  // a client that has just made this server lists some before it switches
  // echo on here: they wait for the echo (SetEchoToFile 0 drops them).
  echoFile_.append(values::toWindows1252(a.str(0)), "\r\n");
  // After the close no pass comes: the client's last lines (its window
  // shows the server's end, and a session's end closes both at once) are
  // written here, or the client hears that they were not.
  if (closed_) writeListedAfterClose();
  return {};
}

void BrellanApplication::writeListedAfterClose() {
  if (!started_ || !echoToFile_) {
    echoFile_.clear();
    throw bus::Error::server(kEchoLineNotWritten,
                             echo::notWrittenText(started_ ? "echo to file is off" : "the server closed unstarted"));
  }
  const echo::EchoFileWriter::Pass done = echoFile_.finish(echoTarget());
  if (done.dropped > 0) log(echo::droppedText(done, echoFileShown()));
  if (echoFile_.pending() == 0) return;
  // Said to the client, and to the log; the line goes, so that no later
  // write puts in the file what the client was told is not there.
  const std::string text = echo::notWrittenText(echoFile_.failure(), echoFileShown());
  log(text);
  echoFile_.clear();
  throw bus::Error::server(kEchoLineNotWritten, text);
}

bus::Value BrellanApplication::GetStationId(bus::CallArgs&) { return stationId_; }

bus::Value BrellanApplication::Getmessages(bus::CallArgs&) { return std::string(); }

bus::Value BrellanApplication::CloseServerApp(bus::CallArgs&) {
  close();
  return {};
}

bool BrellanApplication::closeAll() {
  const std::vector<BrellanApplication*> live = liveObjects();
  for (BrellanApplication* object : live) object->close();
  return !live.empty();
}

void BrellanApplication::close() {
  if (closed_) return;
  // Closed before anything waits: the close's waits serve the client's
  // calls, and a close asked for meanwhile finds it done, a line listed
  // meanwhile is written at once.
  closed_ = true;
  finishEcho();
  notify(WM_LP_TERMINATING);
  link_.CloseLink();
  windows::post(self_.handle(), kMsgClose);
}

void BrellanApplication::finishEcho() {
  writeEcho(true);
  if (echoToFile_ && echoFile_.unwritten() > 0)
    log(echo::unwrittenText(echoFile_.unwritten(), echoFile_.failure(), echoFileShown()));
}

bus::ServedClass brellanClass(std::function<void()> onClose) {
  bus::ServedClass served;
  served.entry.clsid = kClassId;
  served.entry.progIds = {kProgId};
  served.create = [onClose] { return std::make_unique<BrellanApplication>(onClose); };
  return served;
}

}  // namespace vor::brellan

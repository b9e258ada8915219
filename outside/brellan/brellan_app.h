// The line printer server stand-in, class "BrellanApp.Application": one
// object per process, one emulated line printer per object. It links to the
// printer's device port of the node (device class 2), cuts what the node
// prints into lines (line_printer/common), keeps them for the client's
// GetLPDisplayString, echoes them to the day's echo file and queues them for
// echo printing, and tells the client's window what happens through the
// notices 0x501 to 0x517. A lost link is connected again every few seconds.
//
// Every queue is bounded: display lines kDisplayBound, echo print lines
// kEchoPrintBound, lines waiting for the echo file
// echo::EchoFileWriter::kDefaultBound. Beyond a bound the oldest lines go
// and one line says how many.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config_control/malvordata/kestra_data.h"
#include "executive_services/common/message_log_client.h"
#include "line_printer/common/lp_core.h"
#include "outside/link_control/link_control.h"
#include "platform/bus/server.h"
#include "platform/clock/clock.h"
#include "platform/echo/echo_file.h"
#include "platform/windows/windows.h"

namespace vor::brellan {

inline constexpr std::uint32_t WM_LP_FATAL_ERROR = 0x501;
inline constexpr std::uint32_t WM_LP_STARTED = 0x502;
inline constexpr std::uint32_t WM_LP_NODE_ERROR = 0x503;
inline constexpr std::uint32_t WM_LP_TERMINATING = 0x504;
inline constexpr std::uint32_t WM_LP_CONNECTED = 0x507;
inline constexpr std::uint32_t WM_LP_LINK_UP = 0x510;
inline constexpr std::uint32_t WM_LP_LINK_DOWN = 0x511;
inline constexpr std::uint32_t WM_LP_PRINT_DATA = 0x515;
// The echo file could not be written (wParam the system's error number);
// the lines wait for the next attempt. Sent once for a run of failures.
inline constexpr std::uint32_t WM_LP_ECHO_FILE_ERROR = 0x516;
inline constexpr std::uint32_t WM_LP_ECHO_FILE_OFF = 0x517;

// The error of an AddToEchoFileList after the close whose line could not be
// written (device I/O error); its text is echo::notWrittenText's.
inline constexpr std::int32_t kEchoLineNotWritten = 57;

inline constexpr const char* kProgId = "BrellanApp.Application";
inline constexpr const char* kClassId = "{5B0E6C21-7D4A-4F3B-9C2E-52B7E11A0C52}";
// The device class of a line printer link.
inline constexpr std::int32_t kLinePrinterClass = 2;

class BrellanApplication : public bus::Dispatch<BrellanApplication> {
 public:
  static constexpr std::size_t kDisplayBound = 100000;
  static constexpr std::size_t kEchoPrintBound = 20000;
  // How long a lost or refused link waits before it is tried again.
  static constexpr std::chrono::seconds kReconnectAfter{5};

  // `onClose` runs (later, from the event loop) after CloseServerApp.
  explicit BrellanApplication(std::function<void()> onClose = {});
  ~BrellanApplication() override;

  static std::span<const bus::Method<BrellanApplication>> methods();

  bus::Value StartBrellan(bus::CallArgs& a);
  bus::Value GetLPDisplayString(bus::CallArgs& a);
  bus::Value GetLPEchoPrintData(bus::CallArgs& a);
  bus::Value GetCurrentEchoFilePath(bus::CallArgs& a);
  bus::Value SetEchoToFile(bus::CallArgs& a);
  bus::Value SetEchoToPrinter(bus::CallArgs& a);
  bus::Value AddToEchoFileList(bus::CallArgs& a);
  bus::Value GetStationId(bus::CallArgs& a);
  bus::Value Getmessages(bus::CallArgs& a);
  bus::Value CloseServerApp(bus::CallArgs& a);

  // Closes every object of the process as CloseServerApp closes it (the
  // lines waiting for the echo file written, the client told), each
  // running its `onClose` afterwards: the end of a process told to stop.
  // A closed object still serves its client: the echo lines it lists are
  // written as they come. False when there is no object.
  static bool closeAll();

  // For tests and the program: the client window notices go to.
  windows::Handle clientWindow() const { return client_; }
  bool linkUp() const { return link_.linkState() == linkcontrol::LinkControl::LinkState::Up; }

 private:
  void close();
  bool onMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);
  void notify(std::uint32_t msg, std::int64_t wParam = 0, std::int64_t lParam = 0);
  void connect();
  void readLink();
  void takeLine(std::string line);
  void tick();
  // A pass of the echo file; the close's leaves it ending in a whole line.
  void writeEcho(bool closing = false);
  // After the close: writes what is listed at once, or throws
  // kEchoLineNotWritten and lets it go.
  void writeListedAfterClose();
  // The last pass, whatever ends the object, and the count of what is lost.
  void finishEcho();
  paths::Result<std::filesystem::path> echoTarget() const;
  // The echo file as the messages name it.
  std::string echoFileShown() const;
  void log(const std::string& text);

  std::function<void()> onClose_;
  kestra::KestraData kestra_;
  linkcontrol::LinkControl link_;
  lineprinter::LpStream stream_;
  lineprinter::BoundedLines display_{kDisplayBound};
  lineprinter::BoundedLines echoPrint_{kEchoPrintBound};
  echo::EchoFileWriter echoFile_;
  msglog::MessageLog msgLog_{msglog::kEmulation, msglog::kRetryInterval};
  std::string installFolder_;
  windows::Handle client_ = 0;
  std::int32_t emulatorId_ = -1;
  bool started_ = false;
  bool closed_ = false;
  bool echoToFile_ = false;
  bool echoToPrinter_ = false;
  std::string stationId_;
  // The kind of the last LinkError event, for the notice that follows it.
  std::int32_t lastErrorKind_ = 0;
  clock::SteadyTime reconnectAt_{};
  bool reconnectDue_ = false;
  std::vector<std::uint8_t> buffer_;
  windows::Window self_;
  clock::TimerId timer_ = 0;
};

// The class as a server serves it.
bus::ServedClass brellanClass(std::function<void()> onClose);

}  // namespace vor::brellan

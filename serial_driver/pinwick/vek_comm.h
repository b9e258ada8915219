// VekComm: the serial port driver object. One object owns at most one
// serial port at a time: its clients (the serial typer, the console) set the
// port's name and line settings through its properties, open the port, get
// the bytes read from it through a data callback (on the driver's reader
// thread) and the driver's errors and progress as messages posted to their
// window, hand it bytes to write, receive files by XMODEM, and show its port
// setup, time-out and flow control dialogs.
//
// Members keep the names and the order of the driver's interface. Where the
// interface has an out-argument pStatus, the status is the return value;
// other out-arguments are references. Status codes and their texts:
// serial_driver/common/comm_status.h. Ports are "COM1".."COM8" (any COMn
// the machine hive maps), see platform/serial.
//
// Threads: an open starts a reader and a writer; an XMODEM receive runs on a
// thread of its own and holds the reader and writer back while it runs. A
// close wakes every wait, joins the threads and only then closes the port,
// so it returns promptly whatever the threads were waiting for. Members are
// meant to be called from one client thread (the UI thread); SendData and
// SetDataAvailableCallBack may be called from any thread.
//
// Messages posted to the client window (lParam 0):
//   0x517 WM_SERIAL_WRITE_ERROR  wParam Windows error: a write failed or
//                                timed out before all its bytes were written
//   0x518 WM_SERIAL_READ_ERROR   wParam Windows error: a read failed, the
//                                line hung up (1167, told once), or an
//                                XMODEM receive failed or was refused (see
//                                XMODEMTransfer)
//   0x519 WM_XMODEM_PROGRESS     wParam the received count after each block
//   0x520 WM_XMODEM_FILE_ERROR   the target file could not be created
//   0x521 WM_XMODEM_DONE         wParam the received count: the receive
//                                has ended (whole at EOT, or after the
//                                WM_SERIAL_READ_ERROR that says why not)
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/serial/event.h"
#include "platform/serial/port.h"
#include "platform/windows/windows.h"
#include "serial_driver/common/comm_status.h"

namespace vor::pinwick {

using serialdriver::PortSettings;

inline constexpr std::uint32_t WM_SERIAL_WRITE_ERROR = 0x517;
inline constexpr std::uint32_t WM_SERIAL_READ_ERROR = 0x518;
inline constexpr std::uint32_t WM_XMODEM_PROGRESS = 0x519;
inline constexpr std::uint32_t WM_XMODEM_FILE_ERROR = 0x520;
inline constexpr std::uint32_t WM_XMODEM_DONE = 0x521;

// The largest file an XMODEM receive on a port takes: the DWORD
// "XmodemLimitKB" (kilobytes) in the port's key of the machine hive
// (HKLM\SOFTWARE\BRAKMOOR\Vor\SerialPorts\COMn, beside its settings and
// time-outs); unset or 0 gives 16 MiB.
inline constexpr std::string_view kXmodemLimitValue = "XmodemLimitKB";
inline constexpr std::uint32_t kDefaultXmodemLimitKB = 16 * 1024;
std::uint64_t XmodemLimitBytes(const std::string& portName);

// The driver's records, field for field.
struct COMMPORTTIMEOUTS {
  std::int32_t ReadIntervalTimeout = 0;
  std::int32_t ReadTotalTimeoutMultiplier = 0;
  std::int32_t ReadTotalTimeoutConstant = 0;
  std::int32_t WriteTotalTimeoutMultiplier = 0;
  std::int32_t WriteTotalTimeoutConstant = 0;
};

struct COMMDCB {
  std::int32_t DCBlength = 0;
  std::int32_t BaudRate = 0;
  std::int32_t fBinary = 0;
  std::int32_t fParity = 0;
  std::int32_t fOutxCtsFlow = 0;
  std::int32_t fOutxDsrFlow = 0;
  std::int32_t fDtrControl = 0;
  std::int32_t fDsrSensitivity = 0;
  std::int32_t fTXContinueOnXoff = 0;
  std::int32_t fOutX = 0;
  std::int32_t fInX = 0;
  std::int32_t fErrorChar = 0;
  std::int32_t fNull = 0;
  std::int32_t fRtsControl = 0;
  std::int32_t fAbortOnError = 0;
  std::int32_t fDummy2 = 0;
  std::int32_t wReserved = 0;  // neither filled nor applied
  std::int32_t XonLim = 0;
  std::int32_t XoffLim = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;
  std::uint8_t StopBits = 0;
  std::uint8_t XonChar = 0;
  std::uint8_t XoffChar = 0;
  std::uint8_t ErrorChar = 0;
  std::uint8_t EofChar = 0;
  std::uint8_t EvtChar = 0;
  std::int32_t wReserved1 = 0;  // neither filled nor applied
};

struct COMMPORTPROPADVANCED {
  std::int32_t PacketLength = 0;
  std::int32_t PacketVersion = 0;
  std::int32_t ServiceMask = 0;
  std::int32_t MaxTxQueue = 0;
  std::int32_t MaxRxQueue = 0;
  std::int32_t MaxBaud = 0;
  std::int32_t ProvSubType = 0;
  std::int32_t ProvCapabilities = 0;
  std::int32_t CurrentTxQueue = 0;
  std::int32_t CurrentRxQueue = 0;
};

// The data callback: the bytes read during one port event and their count
// (0 is possible), on the driver's reader thread. The bytes belong to the
// driver and are valid during the call; data[count] is always 0. At most
// 50,000 bytes per call (more arrive in several calls).
using DataCallback = std::function<void(const char* data, std::int32_t count)>;

class VekComm {
 public:
  static constexpr const char* kClsid = "{FBABFDEF-580A-11D4-B878-0050DA0513E0}";
  static constexpr const char* kProgId = "Pinwick.VekComm.1";
  static constexpr const char* kVersionIndependentProgId = "Pinwick.VekComm";
  static constexpr std::size_t kSendBufferSize = 4096;
  static constexpr std::size_t kReadBufferSize = 50000;

  VekComm();
  ~VekComm();
  VekComm(const VekComm&) = delete;
  VekComm& operator=(const VekComm&) = delete;

  std::string CommPort() const;                 // 1
  void CommPort(std::string name);              // 2 (no check)
  std::int32_t FlowControl() const;             // 3
  std::int32_t BaudRate() const;                // 4
  // 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000,
  // 57600, 115200, 128000 or 256000; any other value stores 2400.
  void BaudRate(std::int32_t rate);             // 5
  std::uint8_t Parity() const;                  // 6
  void Parity(std::uint8_t parity);             // 7
  std::int16_t IsActive() const;                // 8: -1 from an open until the next close
  std::uint8_t StopBits() const;                // 9
  void StopBits(std::uint8_t stopBits);         // 10
  std::uint8_t ByteSize() const;                // 11
  void ByteSize(std::uint8_t byteSize);         // 12
  void CloseKSRConnection();                    // 13
  // Opens the named port with its own settings (which the properties then
  // report): 0, -118 already open (also after a failed open, until a close),
  // -112 no name, -101, -114, -115.
  std::int32_t OpenKSRConnection();             // 14
  std::string GetErrorDescription(std::int32_t errNumber) const;  // 15
  std::int32_t GetCommPortTimeOuts(const std::string& commPort, COMMPORTTIMEOUTS& timeouts);  // 16
  std::int32_t SetCommPortTimeOuts(const std::string& commPort, COMMPORTTIMEOUTS& timeouts);  // 17
  std::int32_t GetCommPortState(const std::string& commPort, COMMDCB& dcb);                   // 18
  std::int32_t SetCommPortState(const std::string& commPort, COMMDCB& dcb);                   // 19
  std::int32_t SetCommPortProperties();                                                       // 20
  std::int32_t SetCommBuffers(const std::string& commPort, std::int32_t readBuffer, std::int32_t writeBuffer);  // 21
  std::int32_t GetAdvancedCommPortProperties(const std::string& commPort, COMMPORTPROPADVANCED& props);        // 22
  std::int32_t GetFlowControlState(std::string& stateDescription, std::int32_t& value);        // 23
  std::int32_t SetFlowControlState(std::int32_t state);                                        // 24
  // Always status 0 and no errors: nothing fills the list.
  std::int32_t GetAnyReportedCommErrors(std::string& commErrDescription, std::int32_t& numberOfErrors);  // 25
  void ViewCommPortSetupDialog();               // 26
  void ViewTimeOutSettingsDialog();             // 27
  void ViewFlowControlSettingsDialog();         // 28
  // Status 0, a positive Windows error of the open or of the time-outs,
  // -114 or -115.
  std::int32_t SetDefaultCommPortTimeOuts();    // 29
  // Either may be empty / 0. When this returns, a delivery with the old
  // callback has ended and none will start (called from inside the
  // callback, it takes effect when the callback returns).
  void SetDataAvailableCallBack(DataCallback callbackFunction, windows::Handle hWindow);  // 30
  std::int32_t OpenNemConfigConnection();       // 31
  void CloseNemConfigConnection();              // 32
  // 1 when the bytes are handed to the writer (at most 4,096 of them; more
  // are refused with -1 as nothing of them could be written whole); -1 when
  // the port is not open or closes while this waits. Waits while the
  // previous bytes are still being written.
  std::int32_t SendData(const std::uint8_t* sendData, std::int32_t bytetoWrite);  // 33
  // TRUE starts an XMODEM receive into the target file; FALSE cancels the
  // running one (CAN to the sender, then the receive fails as cancelled).
  // A start while the port is not open is refused with
  // WM_SERIAL_READ_ERROR 6, while a receive runs with
  // WM_SERIAL_READ_ERROR 170; the running receive goes on. Every receive
  // that started ends with WM_XMODEM_DONE and the count received; one that
  // failed says why first with WM_SERIAL_READ_ERROR: 1460 the sender never
  // began or went silent, 1223 cancelled, 23 ten bad tries, 13 the two
  // sides lost step, 995 the port was closed, 223 the file would pass the
  // port's limit (XmodemLimitBytes; the sender is cancelled), or the error
  // of writing the file. The file is received under a temporary name in
  // the target's folder and takes the target's place only when the
  // transfer has ended whole: a failed receive leaves the target as it was.
  void XMODEMTransfer(bool bStat);              // 34
  void XMODEMTargetFile(std::string bstrFile);  // 35
  void AddNemSelection(std::string nemSelection);  // 36
  std::string GetNemSelection() const;          // 37: always "NONE SELECTED"
  void ClearNemSelection();                     // 38
  std::string GetNemTestIPAdrr() const;         // 39
  std::string GetNemTestName() const;           // 40
  void SetNemTestIPAdrr(std::string bstrIP);    // 41
  void SetNemTestName(std::string bstrName);    // 42

  // Connection kind of the last open: 101 KSR, 100 Nem configuration.
  std::int32_t connectionKind() const { return connectionKind_; }
  // The last time-outs the time-out dialog read or wrote.
  const serial::CommTimeouts& dialogTimeouts() const { return dialogTimeouts_; }

 private:
  std::int32_t openConnection(std::int32_t kind, bool setUp);
  void closeConnection();
  std::int32_t openForMethod(const std::string& portName, serial::Port& port);
  // A failed port call: its error kept, `status` answered.
  std::int32_t failed(serial::Error e, std::int32_t status);
  // Opens the port, reads its state, lets `change` adjust it, keeps it as
  // the driver's settings and writes it back; a status code.
  std::int32_t changeState(const std::string& portName, const std::function<void(serial::Dcb&)>& change);
  void readerMain();
  void writerMain();
  void xmodemMain(std::string target, std::uint64_t limit);
  bool waitGate();
  void deliver(const char* data, std::int32_t count);
  void post(std::uint32_t msg, std::int64_t wParam);
  void takeProperties(const serial::Dcb& dcb);

  // Properties and plain state (client thread).
  std::string commPort_;
  std::int32_t baudRate_ = 0;
  std::uint8_t byteSize_ = 0;
  std::uint8_t parity_ = 0;
  std::uint8_t stopBits_ = 0;
  std::int32_t flowControl_ = 0;
  std::atomic<std::int16_t> isActive_{0};
  std::int32_t connectionKind_ = 0;
  serial::Dcb settings_{};
  std::uint32_t lastSystemError_ = 0;
  std::vector<std::string> nemSelections_;
  std::string nemTestAddress_;
  std::string nemTestName_;
  std::vector<std::string> reportedErrors_;
  std::string xmodemTarget_;
  serial::CommTimeouts dialogTimeouts_{};

  // Shared with the threads.
  serial::Port port_;
  std::atomic<bool> running_{false};
  serial::Event stop_;        // set by a close: ends every wait
  serial::Event gate_{true};  // the I/O gate: cleared while XMODEM owns the port
  std::mutex inputMutex_;     // held by the reader while it drains the port
  std::mutex outputMutex_;    // held by the writer while it writes
  std::thread reader_, writer_, xmodem_;
  std::atomic<bool> xmodemRunning_{false};
  std::atomic<bool> xmodemCancel_{false};

  std::mutex sendMutex_;
  std::condition_variable sendCv_;
  bool sendReady_ = false;
  bool sendFree_ = true;
  bool sendStopping_ = false;
  std::array<std::uint8_t, kSendBufferSize> sendBuffer_{};
  std::size_t sendCount_ = 0;

  std::mutex callbackMutex_;  // held during a delivery
  DataCallback callback_;
  std::atomic<std::thread::id> readerId_{};
  bool callbackPending_ = false;  // a change made from inside the callback
  DataCallback pendingCallback_;
  std::atomic<windows::Handle> window_{0};
};

}  // namespace vor::pinwick

// The serial port records the programs were written against: the device
// control block (DCB), the port's time-outs and its capabilities, with the
// Windows coding of every field, the Windows error numbers the port layer
// reports, and the byte form in which the machine hive keeps a port's state
// between opens (the Windows in-memory layout, little-endian).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vor::serial {

// Windows error numbers (winerror.h) the port layer gives.
using Error = std::uint32_t;
inline constexpr Error kOk = 0;
inline constexpr Error kErrorInvalidFunction = 1;    // not a serial device
inline constexpr Error kErrorFileNotFound = 2;       // no such port or device
inline constexpr Error kErrorAccessDenied = 5;       // held by another open, or no permission
inline constexpr Error kErrorInvalidHandle = 6;      // the port is not open
inline constexpr Error kErrorNotEnoughMemory = 8;
inline constexpr Error kErrorInvalidData = 13;
inline constexpr Error kErrorCrc = 23;               // data error
inline constexpr Error kErrorWriteFault = 29;
inline constexpr Error kErrorReadFault = 30;
inline constexpr Error kErrorGenFailure = 31;
inline constexpr Error kErrorDiskFull = 112;
inline constexpr Error kErrorInvalidParameter = 87;
inline constexpr Error kErrorBusy = 170;
inline constexpr Error kErrorFileTooLarge = 223;  // past a size limit
inline constexpr Error kErrorOperationAborted = 995;  // a wait ended by its abort event
inline constexpr Error kErrorIoDevice = 1117;
inline constexpr Error kErrorDeviceNotConnected = 1167;  // the line hung up
inline constexpr Error kErrorCancelled = 1223;
inline constexpr Error kErrorTimeout = 1460;

// The Windows number for an errno of a device or file call.
Error errorFromErrno(int err);

// DCB field values.
inline constexpr std::uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
inline constexpr std::uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                               RTS_CONTROL_TOGGLE = 3;

// Byte size of a DCB as Windows lays it out (what DCBlength holds).
inline constexpr std::uint32_t kDcbSize = 28;

// The device control block, one member per field (the bit fields of the
// Windows record spread into whole numbers; each keeps only its own bits
// when encoded: one bit for the flags, two for fDtrControl and fRtsControl,
// seventeen for fDummy2).
struct Dcb {
  std::uint32_t DCBlength = kDcbSize;
  std::uint32_t BaudRate = 0;
  std::uint32_t fBinary = 0;
  std::uint32_t fParity = 0;
  std::uint32_t fOutxCtsFlow = 0;
  std::uint32_t fOutxDsrFlow = 0;
  std::uint32_t fDtrControl = 0;
  std::uint32_t fDsrSensitivity = 0;
  std::uint32_t fTXContinueOnXoff = 0;
  std::uint32_t fOutX = 0;
  std::uint32_t fInX = 0;
  std::uint32_t fErrorChar = 0;
  std::uint32_t fNull = 0;
  std::uint32_t fRtsControl = 0;
  std::uint32_t fAbortOnError = 0;
  std::uint32_t fDummy2 = 0;
  std::uint16_t wReserved = 0;
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;
  std::uint8_t StopBits = 0;
  std::uint8_t XonChar = 0;
  std::uint8_t XoffChar = 0;
  std::uint8_t ErrorChar = 0;
  std::uint8_t EofChar = 0;
  std::uint8_t EvtChar = 0;
  std::uint16_t wReserved1 = 0;

  friend bool operator==(const Dcb&, const Dcb&) = default;
};

// The 28 bytes of the Windows record; flag bits above their width are
// dropped.
std::string encodeDcb(const Dcb& dcb);
// nullopt unless exactly 28 bytes.
std::optional<Dcb> decodeDcb(std::string_view bytes);

// Whether a port could be set to these settings, as the Windows serial
// driver checks them: kOk or kErrorInvalidParameter (no baud rate, data bits
// outside 5-8, parity above 4, stop bits above 2, 1.5 stop bits with more
// than 5 data bits or 2 with 5, the same XON and XOFF character while either
// software flow control is on).
Error checkDcb(const Dcb& dcb);

struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;

  friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};
inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;

// Five little-endian 32-bit numbers (20 bytes); decode gives nullopt for
// any other size.
std::string encodeTimeouts(const CommTimeouts& t);
std::optional<CommTimeouts> decodeTimeouts(std::string_view bytes);

// The members of the Windows COMMPROP the programs read.
struct CommProp {
  std::uint32_t PacketLength = 0;
  std::uint32_t PacketVersion = 0;
  std::uint32_t ServiceMask = 0;
  std::uint32_t MaxTxQueue = 0;
  std::uint32_t MaxRxQueue = 0;
  std::uint32_t MaxBaud = 0;
  std::uint32_t ProvSubType = 0;
  std::uint32_t ProvCapabilities = 0;
  std::uint32_t CurrentTxQueue = 0;
  std::uint32_t CurrentRxQueue = 0;
};

// What a port that was never set up has: the Nem node's line settings
// (115200 baud, 8 data bits, no parity, one stop bit, no flow control, DTR
// and RTS on, XON 17 / XOFF 19) and time-outs (reads return at once with
// what is there, writes give up after 500 ms).
Dcb nodeDefaultDcb();
CommTimeouts nodeDefaultTimeouts();

// Port events (EV_*) and purge flags (PURGE_*), Windows numbering.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001;
inline constexpr std::uint32_t PURGE_RXABORT = 0x0002;
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;
// EscapeCommFunction codes.
inline constexpr std::uint32_t SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6;

}  // namespace vor::serial

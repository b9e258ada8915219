/*
 * Converts a port's line settings and time-outs to and from fixed little-endian byte strings,
 * tests settings for combinations that cannot be used, and maps errno values to Windows error
 * numbers. The encoders fill a string already at full size through the put helpers, and the
 * decoders test the size first and then read the same offsets through the get helpers. One table
 * of bit positions serves both directions of the flag word. Nothing here keeps state between
 * calls, and decoding does not run the settings check, so a caller who needs valid settings calls
 * it separately.
 */
#include "platform/serial/comm.h"

#include <cerrno>

namespace vor::serial {
namespace {

// Overwrites bytes in place and never grows the string, so out must already reach past at + 1.
void putU16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void putU32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint16_t getU16(std::string_view in, std::size_t at) {
  // Each char goes through uint8_t first: where char is signed, a byte such as 0x80 would
  // otherwise widen to a negative number and set the upper bits.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(in[at]) | static_cast<std::uint8_t>(in[at + 1]) << 8);
}

std::uint32_t getU32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  // Starts at the highest byte, so each shift by 8 makes room for the next lower one.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(in[at + i]);
  return v;
}

// Bit positions of the flag word at offset 8, as Windows declares the bit
// fields.
struct FlagBits {
  std::uint32_t Dcb::*field;
  int shift;
  std::uint32_t mask;
};
// The ranges must not overlap. Together they cover all 32 bits (the last is 15 + 17), so a decoded
// flag word encodes back to the same value.
constexpr FlagBits kFlagBits[] = {
    {&Dcb::fBinary, 0, 1},          {&Dcb::fParity, 1, 1},        {&Dcb::fOutxCtsFlow, 2, 1},
    {&Dcb::fOutxDsrFlow, 3, 1},     {&Dcb::fDtrControl, 4, 3},    {&Dcb::fDsrSensitivity, 6, 1},
    {&Dcb::fTXContinueOnXoff, 7, 1}, {&Dcb::fOutX, 8, 1},         {&Dcb::fInX, 9, 1},
    {&Dcb::fErrorChar, 10, 1},      {&Dcb::fNull, 11, 1},         {&Dcb::fRtsControl, 12, 3},
    {&Dcb::fAbortOnError, 14, 1},   {&Dcb::fDummy2, 15, 0x1FFFF},
};

}  // namespace

Error errorFromErrno(int err) {
  switch (err) {
    case 0: return kOk;
    case ENOENT: case ENXIO: case ENODEV: return kErrorFileNotFound;
    case EACCES: case EPERM: case EWOULDBLOCK: case EBUSY: case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOTTY: return kErrorInvalidFunction;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC: case EDQUOT: return kErrorDiskFull;
    case EIO: return kErrorIoDevice;
    case EISDIR: return kErrorAccessDenied;
    case ETIMEDOUT: return kErrorTimeout;
    case ECANCELED: return kErrorOperationAborted;
    // An errno not listed above still comes out as an error, never as kOk.
    default: return kErrorGenFailure;
  }
}

std::string encodeDcb(const Dcb& dcb) {
  std::string out(kDcbSize, '\0');
  putU32(out, 0, dcb.DCBlength);
  putU32(out, 4, dcb.BaudRate);
  std::uint32_t flags = 0;
  // The mask is applied before the shift, so an oversized value cannot spill into its neighbours.
  // With fBinary, fDtrControl and fRtsControl all 1 the word is 0x1 | 0x10 | 0x1000 = 0x1011.
  for (const auto& b : kFlagBits) flags |= (dcb.*b.field & b.mask) << b.shift;
  putU32(out, 8, flags);
  putU16(out, 12, dcb.wReserved);
  putU16(out, 14, dcb.XonLim);
  putU16(out, 16, dcb.XoffLim);
  const std::uint8_t bytes[] = {dcb.ByteSize, dcb.Parity,    dcb.StopBits, dcb.XonChar,
                                dcb.XoffChar, dcb.ErrorChar, dcb.EofChar,  dcb.EvtChar};
  for (std::size_t i = 0; i < sizeof bytes; ++i) out[18 + i] = static_cast<char>(bytes[i]);
  putU16(out, 26, dcb.wReserved1);
  return out;
}

std::optional<Dcb> decodeDcb(std::string_view in) {
  // The reads below index without a bounds check and rely on this test.
  if (in.size() != kDcbSize) return std::nullopt;
  Dcb d;
  d.DCBlength = getU32(in, 0);
  d.BaudRate = getU32(in, 4);
  const std::uint32_t flags = getU32(in, 8);
  for (const auto& b : kFlagBits) d.*b.field = (flags >> b.shift) & b.mask;
  d.wReserved = getU16(in, 12);
  d.XonLim = getU16(in, 14);
  d.XoffLim = getU16(in, 16);
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(in[at]); };
  d.ByteSize = byte(18);
  d.Parity = byte(19);
  d.StopBits = byte(20);
  d.XonChar = byte(21);
  d.XoffChar = byte(22);
  d.ErrorChar = byte(23);
  d.EofChar = byte(24);
  d.EvtChar = byte(25);
  d.wReserved1 = getU16(in, 26);
  return d;
}

Error checkDcb(const Dcb& d) {
  if (d.BaudRate == 0) return kErrorInvalidParameter;
  if (d.ByteSize < 5 || d.ByteSize > 8) return kErrorInvalidParameter;
  if (d.Parity > SPACEPARITY || d.StopBits > TWOSTOPBITS) return kErrorInvalidParameter;
  // Five data bits go with 1 or 1.5 stop bits, six to eight with 1 or 2.
  if (d.ByteSize == 5 && d.StopBits == TWOSTOPBITS) return kErrorInvalidParameter;
  if (d.ByteSize > 5 && d.StopBits == ONE5STOPBITS) return kErrorInvalidParameter;
  if ((d.fOutX || d.fInX) && d.XonChar == d.XoffChar) return kErrorInvalidParameter;
  return kOk;
}

std::string encodeTimeouts(const CommTimeouts& t) {
  std::string out(20, '\0');
  putU32(out, 0, t.ReadIntervalTimeout);
  putU32(out, 4, t.ReadTotalTimeoutMultiplier);
  putU32(out, 8, t.ReadTotalTimeoutConstant);
  putU32(out, 12, t.WriteTotalTimeoutMultiplier);
  putU32(out, 16, t.WriteTotalTimeoutConstant);
  return out;
}

std::optional<CommTimeouts> decodeTimeouts(std::string_view in) {
  if (in.size() != 20) return std::nullopt;
  // Filled by position, so the order must follow the member order of CommTimeouts.
  return CommTimeouts{getU32(in, 0), getU32(in, 4), getU32(in, 8), getU32(in, 12), getU32(in, 16)};
}

// Fields not set here keep the zeros of Dcb's own initialisers, and DCBlength its 28. The result
// passes checkDcb.
Dcb nodeDefaultDcb() {
  Dcb d;
  d.BaudRate = 115200;
  d.fBinary = 1;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.XonLim = 2048;
  d.XoffLim = 512;
  d.ByteSize = 8;
  d.Parity = NOPARITY;
  d.StopBits = ONESTOPBIT;
  d.XonChar = 17;
  d.XoffChar = 19;
  return d;
}

CommTimeouts nodeDefaultTimeouts() { return CommTimeouts{MAXDWORD, 0, 0, 0, 500}; }

}  // namespace vor::serial

/*
 * Finds the text for a numeric error by searching constant tables in an order that depends on the
 * variant. errorText first tries the texts peculiar to a variant, then the tables it shares with
 * others, and the first match wins, so a special text must be tested before the shared table that
 * holds the same code. The line printer branch returns on its own and never reaches the shared
 * part; Driver, Console and Typer go on through link, Winsock and node codes. The tables are
 * constant, so calls share no changing state.
 */
#include "serial_driver/common/node_errors.h"

#include <fmt/format.h>

namespace vor::nodeerrors {
namespace {

// One code and its text. The texts are string literals, which live as long as the program, so a
// pointer to one stays valid after the search returns.
struct Entry {
  std::int32_t code;
  const char* text;
};

// E_ codes (positive; the typers show them negative).
constexpr Entry kLinkCodes[] = {
    {9000, "E_MESSAGE_TOO_LONG"},
    {9010, "E_ALREADY_CONNECTED"},
    {9020, "E_COULD_NOT_SET_BLOCK"},
    {9030, "E_SEND_MSG_TIMEOUT"},
    {9031, "CONNECT_MSG(header only) send failed. "},
    {9032, "A setsockopt failed. Nem socket close."},
    {9033, "Failure during a send call for securitytoken."},
    {9040, "E_RECEIVE_MSG_TIMEOUT"},
    {9041, "CONNECTION MGR fail to return msg after initial request."},
    {9050, "E_EXPECTED_CONNECT_MSG"},
    {9060, "E_PARAM_NOT_BYTE_ARRAY"},
    {9070, "E_NOT_SINGLE_DIM"},
    {9080, "E_NO_MSG_AVAILABLE"},
    {9090, "E_ARRAY_ZERO_LENGTH"},
    {9100, "E_NOT_CONNECTED"},
    {9110, "E_MALLOC_FAILED"},
    {9120, "E_SEND_IN_PROGRESS"},
    {9130, "E_CONNECTION_CLOSED"},
    {9140, "E_BAD_BUFFER_RECEIVED"},
    {9150, "E_INVALID_MSG_IDENT"},
    {9160, "E_INVALID_MSG_TYPE"},
    {9170, "E_INVALID_MSG_DEVNUM"},
    {9180, "E_INVALID_MSG_CHANNEL"},
    {9190, "E_INVALID_MSG_DATALEN_LOW"},
    {9200, "E_INVALID_MSG_DATALEN_HIGH"},
    {9210, "E_CONNECT_NO_RESPONSE"},
    {9211, "E_CONNECT_MGR_NO_RESPONSE"},
    {9220, "E_POLL_NO_MEMORY"},
    {9230, "E_POLL_XMIT_FAIL"},
    {9240, "E_POLL_TIMEOUT"},
    {9250, "E_POLL_BAD_ID"},
    {9260, "E_SEND_QUE_FULL"},
    {9270, "E_Nem_CLOSED_CONNECTION"},
};

// Searched with the code's own sign for all four variants, the typers included. Texts that differ
// for one variant are not stored here but tested earlier in errorText: 10049 for the console and
// 10057 for the line printer. The tab that ends 10057 is part of the text.
constexpr Entry kWinsockCodes[] = {
    {10004, "WSAEINTR _Interrupted function call"},
    {10013, "WSAEACCES - permission denied"},
    {10014, "WSAEFAULT - bad address"},
    {10022, "WSAEINVAL - invalid argument"},
    {10024, "WSAEMFILE _ Too many open files"},
    {10035, "WSAEWOULDBLOCK _Resource temporarily unavailable"},
    {10036, "WSAEINPROGRESS _now in progress"},
    {10037, "WSAEALREADY _Operation already in progress"},
    {10038, "WSAENOTSOCK - socket operation on non-socket"},
    {10039, "WSAEDESTADDRREQ - destination address required"},
    {10040, "WSAEMSGSIZE _Message too long"},
    {10041, "WSAEPROTOTYPE - protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT - bad protocol option"},
    {10043, "WSAEPROTONOSUPPORT - protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT - socket type not supported"},
    {10045, "WSAEOPNOTSUPP - operation is not supported"},
    {10046, "WSAEPFNOSUPPORT - protocol family now supported"},
    {10047, "WSAEAFNOSUPPORT - address family not supported"},
    {10048, "WSAEADDRINUSE - address already in use"},
    {10049, "WSAEADDRNOTAVAIL - cannon assign requested address"},
    {10050, "WSAENETDOWN _Network is down"},
    {10051, "WSAENETUNREACH - network is unreachable"},
    {10052, "WSAENETRESET - network dropped connection on reset"},
    {10053, "WSAECONNABORTED - software casused connection abort"},
    {10054, "WSAECONNRESET - connection reset by peer"},
    {10055, "WSAENOBUFFS - no buffer space available"},
    {10056, "WSAEISCONN - socket is already connected"},
    {10057, "WSAENOTCONN _Socket is not connected\t"},
    {10058, "WSAESHUTDOWN - cannot send after socket shutdown"},
    {10060, "WSAETIMEDOUT - connection timed out"},
    {10061, "WSAECONNREFUSED - connection refused"},
    {10064, "WSAEHOSTDOWN - host is down"},
    {10065, "WSAEHOSTUNREACH - no route to host"},
    {10067, "WSAEPROCLIM _Too many process"},
    {10091, "WSASYSNOTREADY - network subsystem is unavailable"},
    {10092, "WSAVERNOTSUPPORTED - winsock.dll version out of range"},
    {10093, "WSAENOTINITIALISED - successful wsastartup not yet performed"},
    {10094, "WSAEDISCON - graceful shutdown in progress"},
    {10109, "WSATYPE_NOT_FOUND - class type not found"},
    {11001, "WSAHOST_NOT_FOUND - host not found"},
    {11002, "WSATRY_AGAIN _ Non-Authoritative host not found "},
    {11003, "WSANO_RECOVERY - this is a non-recoverable error"},
    {11004, "WSANO_DATA - valid name, no data record of requested type"},
};

// Used by every variant but the line printer. These are positive numbers in 32 bits (0x8000 is
// 32768), so a code sign-extended from 16 bits would be negative and find nothing. 0x8090 has the
// same text as link code 9040, which is why message type sits at 0x80C0 here and at 0x8090 in the
// line printer's table.
constexpr Entry kNodeCodes[] = {
    {0x8000, "ERR_TCPIP_ADDR   TCP/IP address is not in security table"},
    {0x8010, "ERR_DEV_NUM      Device number is to high"},
    {0x8020, "ERR_DEV_TYPE     Invalid device type requested"},
    {0x8030, "ERR_DEV_INUSE    Device is in use"},
    {0x8040, "ERR_DEV_NOT_EMUL Device is not emulated"},
    {0x8050, "ERR_CHAN_NUM     Chan number is in error"},
    {0x8060, "ERR_CM_MSG_SIZE  Comm message was the wrong size"},
    {0x8070, "ERR_REVISION     Version revision not supported"},
    {0x8080, "ERR_HDR_REV      Invalid header revision"},
    {0x8090, "E_RECEIVE_MSG_TIMEOUT"},
    {0x80A0, "ERR_NO_MSG_BUF   No message buffers are availble"},
    {0x80B0, "ERR_WRONG_INT    Unique integer was incorrect"},
    {0x80C0, "ERR_MSG_TYPE     Invalid message type"},
};

// The node codes as the line printer client numbers them.
constexpr Entry kLinePrinterNodeCodes[] = {
    {0x8000, "ERR_TCPIP_ADDR   TCP/IP address is not in security table"},
    {0x8010, "ERR_DEV_NUM      Device number is to high"},
    {0x8020, "ERR_DEV_TYPE     Invalid device type requested"},
    {0x8030, "ERR_DEV_INUSE    Device is in use"},
    {0x8040, "ERR_DEV_NOT_EMUL Device is not emulated"},
    {0x8050, "ERR_CHAN_NUM     Chan number is in error"},
    {0x8060, "ERR_CM_MSG_SIZE  Comm message was the wrong size"},
    {0x8070, "ERR_REVISION     Version revision not supported"},
    {0x8080, "ERR_HDR_REV      Invalid header revision"},
    {0x8090, "ERR_MSG_TYPE     Invalid message type"},
    {0x80A0, "ERR_NO_MSG_BUF   No message buffers are availble"},
    {0x80B0, "ERR_WRONG_INT    Unique integer was incorrect"},
    {0x80C0, "ERR_MG_MSG_SIZE  Message from Vor was > 8K"},
};

// The serial port driver's status codes, under the console's names.
constexpr Entry kConsoleSerialCodes[] = {
    {-100, "ERR_COMPORT_NOT_INITIALIZED"},
    {-101, "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE"},
    {-102, "ERR_COMMPORT_ALREADY_INITIALIZED"},
    {-103, "ERR_WRITE_OPERATION_ABORTED"},
    {-104, "ERR_WRITE_OPERATION_TIMEDOUT"},
    {-105, "ERR_WRITING_DATA_TO_PORT"},
    {-106, "ERR_WAIT_TIMEDOUT_IN_GENERIC_WRITE"},
    {-107, "ERR_WAITFAILED_IN_GENERIC_WRITE"},
    {-108, "ERR_GENERIC_WRITE_FAILED_BUT_NOT_DELAYED"},
    {-109, "ERR_GENERIC_WRITE_FAILED_RETURNED_IMMEDIATE"},
    {-110, "ERR_COMMPORT_READ_TIMEOUTS"},
    {-111, "ERR_COMMPORT_WRITE_TIMEOUTS"},
    {-112, "ERR_COMMPORT_PORT_NOT_DEFINED_OR_VALID"},
    {-113, "A setsockopt failed. Nem socket close."},
    {-114, "ERR_SETUPCOMM_BUFFERS_FAILED"},
    {-115, "ERR_SETCOMMSTATE_CALL_FAILED"},
    {-116, "ERR_GETCOMMPROPERTIES_CALL_FAILED"},
    {-117, "ERR_COMMPORT_NOT_SETUPOR_OPENED"},
    {-118, "ERR_COMMPORT_ALREADY_OPENED"},
};

// Linear search; the table's length is deduced from the array, so entries can be added without
// keeping a count or a sort order. If a code stood twice in a table, the first entry would win.
template <std::size_t N>
const char* find(const Entry (&table)[N], std::int32_t code) {
  for (const auto& e : table)
    if (e.code == code) return e.text;
  // Null means "not in this table" and lets the caller go on to the next one.
  return nullptr;
}

}  // namespace

std::string errorText(std::int32_t code, Variant variant) {
  // Complete in itself: each path through this block returns, so later changes to the shared
  // lookups below do not reach the line printer.
  if (variant == Variant::LinePrinter) {
    if (code == 9010) return "E_ALREADY_CONNECTED Emulated device already connected.";
    if (code == 10057) return "WSAENOTCONN _Socket is not connected    ";
    if (code == 9210) return "E_CONNNECT_NO_RESPONSE";
    // Keeps out link codes this client does not know: 9031 and 9211 fail the step of 10 and 9270
    // the upper bound. They then miss the other two tables as well and end as
    // NULL_ERROR_DESCRIPTION.
    if (code >= 9000 && code <= 9260 && code % 10 == 0)
      if (const char* t = find(kLinkCodes, code)) return t;
    if (const char* t = find(kWinsockCodes, code)) return t;
    if (const char* t = find(kLinePrinterNodeCodes, code)) return t;
    return "NULL_ERROR_DESCRIPTION";
  }
  // Only differences and additions are handled here. A code that matches none of them falls
  // through to the shared tables, so 9040 gets the same text as for the driver. 9032 and 10049
  // also stand in those tables with other texts and must be caught first.
  if (variant == Variant::Console) {
    if (code == 9032) return "E_FAILED_SETSOCKOPTION";
    if (code == 10049) return "WSAEADDRNOTAVAIL - can not assign requested address";
    if (const char* t = find(kConsoleSerialCodes, code)) return t;
  }
  // The sign decides for the typers: -9040 is negated and found as 9040, while a positive 9040
  // skips the link table, misses the other two and prints as hexadecimal. Driver and Console take
  // the else branch, where -9040 finds nothing.
  if (variant == Variant::Typer) {
    // The typers know the link's codes only as negative numbers.
    if (code < 0)
      if (const char* t = find(kLinkCodes, -code)) return t;
  } else if (const char* t = find(kLinkCodes, code)) {
    return t;
  }
  // From here the three remaining variants are treated alike until the text for an unknown code.
  if (const char* t = find(kWinsockCodes, code)) return t;
  if (const char* t = find(kNodeCodes, code)) return t;
  // The cast makes a negative code print as its 32-bit pattern: -1 gives ffffffff, where a signed
  // value would print as -1. The digits are lower case and without a prefix, so 9040 gives 2350.
  if (variant == Variant::Typer) return fmt::format("ERROR_CODE = {:x}", static_cast<std::uint32_t>(code));
  return "NULL_ERROR_DESCRIPTION";
}

}  // namespace vor::nodeerrors

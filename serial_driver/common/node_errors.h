// Texts of the errors a link to a Nem node can report: the node link's own
// E_ codes (9000-9270), the ERR_ codes the node returns (0x8000-0x80C0) and
// the Winsock numbers (10004-11004). One table, in the three forms the
// programs show it: the serial port driver's (also the link control's and
// the line printer client's base), the console's (a few texts differ and the
// serial driver's status codes are added) and the typers' (E_ codes are
// negative; unknown codes print "ERROR_CODE = %x").
// Texts are kept exactly as operators know them, misspellings included.
#pragma once

#include <cstdint>
#include <string>

namespace vor::nodeerrors {

enum class Variant { Driver, Console, Typer, LinePrinter };

// The text for `code`; never fails. Unknown codes give
// "NULL_ERROR_DESCRIPTION" (Driver, Console, LinePrinter) or
// "ERROR_CODE = <hex>" (Typer). The line printer client knows only the E_
// codes 9000-9260 in steps of 10, and its node codes follow one another
// without the Driver's gap at 0x8090.
std::string errorText(std::int32_t code, Variant variant = Variant::Driver);

// Codes the link reports.
constexpr std::int32_t E_MESSAGE_TOO_LONG = 9000;
constexpr std::int32_t E_ALREADY_CONNECTED = 9010;
constexpr std::int32_t E_SEND_MSG_TIMEOUT = 9030;
constexpr std::int32_t E_RECEIVE_MSG_TIMEOUT = 9040;
constexpr std::int32_t E_EXPECTED_CONNECT_MSG = 9050;
constexpr std::int32_t E_NO_MSG_AVAILABLE = 9080;
constexpr std::int32_t E_ARRAY_ZERO_LENGTH = 9090;
constexpr std::int32_t E_NOT_CONNECTED = 9100;
constexpr std::int32_t E_SEND_IN_PROGRESS = 9120;
constexpr std::int32_t E_CONNECTION_CLOSED = 9130;
constexpr std::int32_t E_BAD_BUFFER_RECEIVED = 9140;
constexpr std::int32_t E_INVALID_MSG_IDENT = 9150;
constexpr std::int32_t E_INVALID_MSG_TYPE = 9160;
constexpr std::int32_t E_INVALID_MSG_DATALEN_LOW = 9190;
constexpr std::int32_t E_INVALID_MSG_DATALEN_HIGH = 9200;
constexpr std::int32_t E_CONNECT_NO_RESPONSE = 9210;
constexpr std::int32_t E_CONNECT_MGR_NO_RESPONSE = 9211;
constexpr std::int32_t E_POLL_TIMEOUT = 9240;
constexpr std::int32_t E_POLL_BAD_ID = 9250;
constexpr std::int32_t E_SEND_QUE_FULL = 9260;
constexpr std::int32_t E_Nem_CLOSED_CONNECTION = 9270;

constexpr std::int32_t ERR_TCPIP_ADDR = 0x8000;
constexpr std::int32_t ERR_DEV_TYPE = 0x8020;
constexpr std::int32_t ERR_DEV_INUSE = 0x8030;
constexpr std::int32_t ERR_CM_MSG_SIZE = 0x8060;
constexpr std::int32_t ERR_HDR_REV = 0x8080;
constexpr std::int32_t ERR_WRONG_INT = 0x80B0;
constexpr std::int32_t ERR_MSG_TYPE = 0x80C0;

}  // namespace vor::nodeerrors

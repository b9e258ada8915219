// The node link error numbers the link control and the simulated node use,
// and the window notices the control posts to its host window. The texts
// live in serial_driver/common/node_errors.h; numbers it does not name are
// named here.
#pragma once

#include <cstdint>

#include "serial_driver/common/node_errors.h"

namespace vor::linkcontrol {

// The control reports every error as a negative number: -(E_ code),
// -(Winsock number) or -(the node's ERR_ code).
using nodeerrors::E_ALREADY_CONNECTED;
using nodeerrors::E_BAD_BUFFER_RECEIVED;
using nodeerrors::E_CONNECT_NO_RESPONSE;
using nodeerrors::E_CONNECTION_CLOSED;
using nodeerrors::E_EXPECTED_CONNECT_MSG;
using nodeerrors::E_INVALID_MSG_DATALEN_HIGH;
using nodeerrors::E_MESSAGE_TOO_LONG;
using nodeerrors::E_Nem_CLOSED_CONNECTION;
using nodeerrors::E_NOT_CONNECTED;
using nodeerrors::E_POLL_TIMEOUT;
using nodeerrors::E_SEND_QUE_FULL;
using nodeerrors::ERR_DEV_INUSE;
using nodeerrors::ERR_WRONG_INT;
inline constexpr std::int32_t E_ARRAY_ZERO_LENGTH = 9090;
inline constexpr std::int32_t E_INVALID_MSG_IDENT = 9150;
inline constexpr std::int32_t E_INVALID_MSG_TYPE = 9160;
inline constexpr std::int32_t E_INVALID_MSG_DATALEN_LOW = 9190;
inline constexpr std::int32_t E_POLL_BAD_ID = 9250;

inline constexpr std::int32_t ERR_DEV_TYPE = 0x8020;
inline constexpr std::int32_t ERR_CM_MSG_SIZE = 0x8060;
inline constexpr std::int32_t ERR_HDR_REV = 0x8080;
inline constexpr std::int32_t ERR_MSG_TYPE = 0x80C0;

// Notices to the window given to SetLinkWindow. wParam carries the node
// port, lParam the (negative) error number of a failure.
inline constexpr std::uint32_t WM_LINK_CONNECTED = 0x531;
// The link could not be made, or broke: reset, closed, garbled.
inline constexpr std::uint32_t WM_LINK_LOST = 0x532;
// The node did not answer in time: connect, hello or poll.
inline constexpr std::uint32_t WM_LINK_NO_ANSWER = 0x533;
// The node refused the hello or closed the link with a reason.
inline constexpr std::uint32_t WM_LINK_REFUSED = 0x534;
inline constexpr std::uint32_t WM_LINK_ALREADY_CONNECTED = 0x535;

}  // namespace vor::linkcontrol

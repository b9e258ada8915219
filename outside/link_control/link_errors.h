// The node link error numbers the link control and the simulated node use,
// and the window notices the control posts to its host window. Numbers and
// texts live in serial_driver/common/node_errors.h.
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
using nodeerrors::E_ARRAY_ZERO_LENGTH;
using nodeerrors::E_INVALID_MSG_DATALEN_LOW;
using nodeerrors::E_INVALID_MSG_IDENT;
using nodeerrors::E_INVALID_MSG_TYPE;
using nodeerrors::E_POLL_BAD_ID;
using nodeerrors::ERR_CM_MSG_SIZE;
using nodeerrors::ERR_DEV_TYPE;
using nodeerrors::ERR_HDR_REV;
using nodeerrors::ERR_MSG_TYPE;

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

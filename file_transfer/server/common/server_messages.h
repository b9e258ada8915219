// The numbers the file transfer server and its clients agree on: the notices
// it posts to its client's window, and the private messages its automation
// members and its own steps post to its hidden window.
#pragma once

#include <cstdint>
#include <string_view>

namespace vor::hoxley {

// Notices to the client window (lParam always 0).
inline constexpr std::uint32_t WM_FT_DATA_BLOCK = 0x500;
inline constexpr std::uint32_t WM_FT_MEDIA_DONE = 0x502;
inline constexpr std::uint32_t WM_FT_CATALOG_DONE = 0x505;
inline constexpr std::uint32_t WM_FT_RETRY_LIMIT = 0x507;
inline constexpr std::uint32_t WM_FT_FILE_NAMED = 0x508;
inline constexpr std::uint32_t WM_FT_STATUS = 0x511;
inline constexpr std::uint32_t WM_FT_REQUEST_ENDED = 0x512;
inline constexpr std::uint32_t WM_FT_TOTAL = 0x514;
inline constexpr std::uint32_t WM_FT_PROGRESS = 0x515;
inline constexpr std::uint32_t WM_FT_PHASE_DONE = 0x516;
inline constexpr std::uint32_t WM_FT_ERROR = 0x517;

// Private messages to the server's own window.
inline constexpr std::uint32_t WM_FT_RESET_NODE = 0x4D2;
inline constexpr std::uint32_t WM_FT_LOAD_EMULATOR = 0x4D7;
inline constexpr std::uint32_t WM_FT_START_REQUEST = 0x4D9;
inline constexpr std::uint32_t WM_FT_ABORT = 0x4DA;
inline constexpr std::uint32_t WM_FT_CLOSE = 0x4DB;
inline constexpr std::uint32_t WM_FT_CREATE_LOG_SERVER = 0x4DC;

inline constexpr std::uint32_t WM_CLOSE = 0x0010;

// The name of a notice, or empty for a number that is none.
constexpr std::string_view noticeName(std::uint32_t notice) {
  switch (notice) {
    case WM_FT_DATA_BLOCK: return "WM_FT_DATA_BLOCK";
    case WM_FT_MEDIA_DONE: return "WM_FT_MEDIA_DONE";
    case WM_FT_CATALOG_DONE: return "WM_FT_CATALOG_DONE";
    case WM_FT_RETRY_LIMIT: return "WM_FT_RETRY_LIMIT";
    case WM_FT_FILE_NAMED: return "WM_FT_FILE_NAMED";
    case WM_FT_STATUS: return "WM_FT_STATUS";
    case WM_FT_REQUEST_ENDED: return "WM_FT_REQUEST_ENDED";
    case WM_FT_TOTAL: return "WM_FT_TOTAL";
    case WM_FT_PROGRESS: return "WM_FT_PROGRESS";
    case WM_FT_PHASE_DONE: return "WM_FT_PHASE_DONE";
    case WM_FT_ERROR: return "WM_FT_ERROR";
    default: return {};
  }
}

// Request kinds (TransferType).
enum TransferKind : std::int32_t {
  kReceive = 1,
  kSend = 2,
  kCatalog = 3,
  kMemoryRead = 4,
  kMultipleReceive = 5,
  kDirective = 6,
  kMediaStatus = 8,
  kDelete = 9,
  kRename = 10,
};

}  // namespace vor::hoxley

// Yol's event log: YolCEvLog writes events under a registered event source
// to the system's event log, filters them by a logging level, names the
// calling program through an id string, shows an event's text in a message
// box that does not block the caller, and logs the codes of other sources as
// foreign events (id 0x2000FFFF) with their text formatted from that source's
// message library. It also registers sources and their message libraries.
//
// Event types follow the severity of the event id: 1 information (4),
// 2 warning (2), 3 error (1), 0 success (0). Errors are always logged,
// warnings from level 1, information from level 2 (the level after
// construction), success and audit events from level 3.
//
// The variadic forms take `count` insertion strings of type const char16_t*;
// more than 10 are cut to 10 before any is read. Texts may be null: a null
// box text shows no box.
#pragma once

#include <cstdint>
#include <string>

#include "yol_base.h"

namespace vor::yol {
struct EvLogAccess;
}

class YOL_API YolCEvLog {
 public:
  // Event types of the platform.
  static constexpr std::uint16_t kSuccess = 0;
  static constexpr std::uint16_t kError = 1;
  static constexpr std::uint16_t kWarning = 2;
  static constexpr std::uint16_t kInformation = 4;
  static constexpr std::uint16_t kAuditSuccess = 8;
  static constexpr std::uint16_t kAuditFailure = 16;
  // At most this many insertion strings reach an event.
  static constexpr std::uint16_t kMaxStrings = 10;

  YolCEvLog();
  ~YolCEvLog();
  YolCEvLog(const YolCEvLog&) = delete;
  YolCEvLog& operator=(const YolCEvLog&) = delete;

  // Logs the system's text of the last error (YolGetLastError) after `text`,
  // as event 0 (a success event: only at level 3 or more); returns that
  // error number.
  std::uint32_t LogError(const char16_t* text);
  std::uint32_t LogError(const char16_t* text, std::uint16_t category);

  YOL_BOOL LogEv(const char16_t* text, std::uint32_t eventId, std::uint16_t count, ...);
  YOL_BOOL LogEv(const char16_t* text, std::uint32_t eventId, std::uint32_t dataSize, const void* data,
                 std::uint16_t count, ...);
  YOL_BOOL LogEv(const char16_t* text, std::uint32_t eventId);
  YOL_BOOL LogEvent(const char16_t* text, std::uint32_t eventId, std::uint16_t count, std::uint16_t category, ...);
  YOL_BOOL LogEvent(const char16_t* text, std::uint32_t eventId, std::uint32_t dataSize, const void* data,
                    std::uint16_t count, std::uint16_t category, ...);
  YOL_BOOL LogEvent(const char16_t* text, std::uint32_t eventId, std::uint16_t category);

  // Writes "EventMessageFile" (expandable; a bare file name gets the current
  // folder in front) and "TypesSupported" 7 under the source's key of
  // HKLM "SYSTEM\CurrentControlSet\Services\EventLog\Application". A source
  // name holding "/", "\" or ".." is refused.
  YOL_BOOL RegisterDLL(const char16_t* sourceName, const char16_t* libraryFile);
  // The source named for the code's subsystem (its first name).
  YOL_BOOL RegisterSource(YOL_RESULT code);
  YOL_BOOL RegisterSource(const char16_t* sourceName);
  // Text that heads the insertion strings of every event; null clears it.
  YOL_BOOL SetIdString(const char16_t* text);
  void SetLevel(std::int32_t level);

  // Explicit event type; the level still follows the id's type.
  YOL_BOOL Write(const char16_t* text, std::uint32_t eventId, std::uint16_t eventType, std::uint32_t dataSize,
                 const void* data, std::uint16_t count, ...);
  YOL_BOOL WriteEvent(const char16_t* text, std::uint32_t eventId, std::uint16_t eventType, std::uint32_t dataSize,
                      const void* data, std::uint16_t count, std::uint16_t category, ...);
  YOL_BOOL WriteEventInternal(const char16_t* text, std::uint32_t eventId, std::uint16_t eventType,
                              std::uint32_t dataSize, const void* data, std::uint16_t count, std::uint16_t category,
                              const char16_t* const* strings);

 private:
  friend struct vor::yol::EvLogAccess;
  enum class Form { Simple, Strings, Data };

  std::uint16_t GetEvType(std::uint32_t eventId) const;
  YOL_BOOL LoggingEnabled(std::uint32_t eventId) const;
  YOL_BOOL LoggingEnabledForType(std::uint16_t eventType) const;
  YOL_BOOL NonModalMsg(const char16_t* text, std::uint16_t eventType) const;
  YOL_BOOL LogEventInternal(const char16_t* text, std::uint32_t eventId, std::uint16_t count,
                            std::uint16_t category, const char16_t* const* strings);
  YOL_BOOL LogEventInternal(const char16_t* text, std::uint32_t eventId, std::uint32_t dataSize, const void* data,
                            std::uint16_t count, std::uint16_t category, const char16_t* const* strings);
  YOL_BOOL Report(const char16_t* text, std::uint32_t eventId, int explicitType, Form form, std::uint32_t dataSize,
                  const void* data, std::uint16_t count, std::uint16_t category, const char16_t* const* strings);
  bool OpenSource();
  void CloseSource();

  void* source_ = nullptr;  // the registered source; null until one is
  std::int32_t level_ = 2;
  std::u16string sourceName_;
  std::u16string idString_;
  bool hasName_ = false;
  bool hasIdString_ = false;
};

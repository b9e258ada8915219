// Errors of the bus layer, with the error numbers the callers know and the
// standard text of each number (values::standardErrorText), so that a caller
// logs and shows a bus fault like any other numbered error ("Error 462 - The
// server is gone or cannot be reached").
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vor::bus {

enum class ErrorKind {
  ServerUnavailable,   // the server has gone or was never there (462)
  Busy,                // the server is alive but did not answer in time, or refused the call
  ObjectNotSet,        // a call on a reference that holds no object (91)
  UnknownMember,       // no member of that name or dispatch ID (438)
  BadArguments,        // wrong number or type of arguments (450, 13, 449, 6, 94)
  ClassNotRegistered,  // no such ProgID or class ID in the class table (429)
  CannotCreate,        // registered, but the server could not be started or refused (429)
  Disconnected,        // the server lives but no longer has the object
  Server,              // the server's own error number and text
};

// Error numbers as the forms runtime reports them.
namespace errnum {
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kObjectNotSet = 91;
inline constexpr std::int32_t kInvalidUseOfNull = 94;
inline constexpr std::int32_t kCannotCreate = 429;
inline constexpr std::int32_t kUnknownMember = 438;
inline constexpr std::int32_t kAutomationError = 440;
inline constexpr std::int32_t kArgumentNotOptional = 449;
inline constexpr std::int32_t kWrongArgumentCount = 450;
inline constexpr std::int32_t kServerUnavailable = 462;
inline constexpr std::int32_t kCallRejected = -2147418111;  // RPC_E_CALL_REJECTED, 0x80010001
inline constexpr std::int32_t kDisconnected = -2147417848;  // RPC_E_DISCONNECTED, 0x80010108
}  // namespace errnum

class Error : public std::runtime_error {
 public:
  // `text` is the description a caller shows; `detail` says what exactly
  // went wrong, for logs and for whoever writes the calling code.
  Error(ErrorKind kind, std::int32_t number, std::string text, std::string detail = {});

  ErrorKind kind() const { return kind_; }
  std::int32_t number() const { return number_; }
  const std::string& text() const { return text_; }
  const std::string& detail() const { return detail_; }

  // The usual error of each kind, with the runtime's number and text.
  static Error serverUnavailable(std::string detail = {});
  static Error busy(std::string detail = {});
  static Error objectNotSet(std::string detail = {});
  static Error unknownMember(std::string_view member);
  static Error classNotRegistered(std::string_view classId);
  static Error cannotCreate(std::string_view classId, std::string detail);
  static Error disconnected(std::string detail = {});
  static Error wrongArgumentCount(std::string detail = {});
  static Error typeMismatch(std::string detail = {});
  static Error argumentNotOptional(std::string detail = {});
  static Error overflow(std::string detail = {});
  static Error invalidUseOfNull(std::string detail = {});
  // A server's own error: its number and text reach the caller unchanged.
  static Error server(std::int32_t number, std::string text);

  // Name of the kind as it appears in bus error names
  // ("com.brakmoor.vor.Error.ServerUnavailable").
  static std::string_view kindName(ErrorKind kind);
  static std::optional<ErrorKind> kindFromName(std::string_view name);

 private:
  ErrorKind kind_;
  std::int32_t number_;
  std::string text_;
  std::string detail_;
};

}  // namespace vor::bus

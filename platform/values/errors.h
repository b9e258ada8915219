// The suite's numbered errors: a number and its standard text, as the
// programs show them (error 13, "Type mismatch"). Every conversion here
// throws RuntimeError; other libraries (db, bus, ui) reuse the type for the
// numbers they raise, or derive from it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vor::values {

// Error numbers the suite raises or tests for.
namespace err {
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int DivisionByZero = 11;
inline constexpr int TypeMismatch = 13;
inline constexpr int FileNotFound = 53;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int ObjectNotSet = 91;
inline constexpr int InvalidUseOfNull = 94;
inline constexpr int ObjectRequired = 424;
inline constexpr int CannotCreateObject = 429;
inline constexpr int NoSuchMember = 438;
inline constexpr int AutomationError = 440;
inline constexpr int ServerUnavailable = 462;
inline constexpr int DialogCancelled = 32755;  // common dialog with "cancel raises an error"
}  // namespace err

// The standard text of `number`; "The program or an object reported an
// error" for a number without a text of its own.
std::string_view standardErrorText(int number);

class RuntimeError : public std::runtime_error {
 public:
  // With the standard text of the number.
  explicit RuntimeError(int number);
  RuntimeError(int number, std::string description);

  int number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }

 private:
  int number_;
  std::string description_;
};

}  // namespace vor::values

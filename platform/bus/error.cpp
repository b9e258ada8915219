/*
 * Builds the errors that the bus layer throws and maps their kinds to and from names. The named
 * constructors pair a kind with its number and text, partly from values::standardErrorText and
 * partly written here, and leave the caller to supply the detail. The kind is what tells errors
 * apart when they share a number, and the number when they share a kind.
 */
#include "platform/bus/error.h"

#include <array>
#include <utility>

#include "platform/values/errors.h"

namespace vor::bus {
namespace {

// Makes the what() string, with the detail in brackets only when there is one: "The object is not
// set" alone, or "The object is not set (no form)" for the detail "no form".
std::string errorWhat(const std::string& text, const std::string& detail) {
  return detail.empty() ? text : text + " (" + detail + ")";
}

constexpr std::array<std::pair<ErrorKind, std::string_view>, 9> kKindNames{{
    {ErrorKind::ServerUnavailable, "ServerUnavailable"},
    {ErrorKind::Busy, "Busy"},
    {ErrorKind::ObjectNotSet, "ObjectNotSet"},
    {ErrorKind::UnknownMember, "UnknownMember"},
    {ErrorKind::BadArguments, "BadArguments"},
    {ErrorKind::ClassNotRegistered, "ClassNotRegistered"},
    {ErrorKind::CannotCreate, "CannotCreate"},
    {ErrorKind::Disconnected, "Disconnected"},
    {ErrorKind::Server, "Server"},
}};

}  // namespace

// The base class is initialised first, so errorWhat reads text and detail before the members below
// move them away. Moving either one earlier would leave what() without it.
Error::Error(ErrorKind kind, std::int32_t number, std::string text, std::string detail)
    : std::runtime_error(errorWhat(text, detail)),
      kind_(kind),
      number_(number),
      text_(std::move(text)),
      detail_(std::move(detail)) {}

Error Error::serverUnavailable(std::string detail) {
  return Error(ErrorKind::ServerUnavailable, errnum::kServerUnavailable,
               std::string(values::standardErrorText(errnum::kServerUnavailable)), std::move(detail));
}

Error Error::busy(std::string detail) {
  return Error(ErrorKind::Busy, errnum::kCallRejected, "The server refused the call while busy", std::move(detail));
}

Error Error::objectNotSet(std::string detail) {
  return Error(ErrorKind::ObjectNotSet, errnum::kObjectNotSet, "The object is not set",
               std::move(detail));
}

Error Error::unknownMember(std::string_view member) {
  return Error(ErrorKind::UnknownMember, errnum::kUnknownMember, std::string(values::standardErrorText(errnum::kUnknownMember)),
               "no member '" + std::string(member) + "'");
}

// Has the same number, 429, and the same text as cannotCreate; only the kind and the detail show
// whether the class was unknown or its creation failed.
Error Error::classNotRegistered(std::string_view classId) {
  return Error(ErrorKind::ClassNotRegistered, errnum::kCannotCreate, "The object cannot be created",
               "class '" + std::string(classId) + "' is not registered");
}

Error Error::cannotCreate(std::string_view classId, std::string detail) {
  return Error(ErrorKind::CannotCreate, errnum::kCannotCreate, "The object cannot be created",
               std::string(classId) + ": " + detail);
}

Error Error::disconnected(std::string detail) {
  return Error(ErrorKind::Disconnected, errnum::kDisconnected,
               "The object is no longer there on its server", std::move(detail));
}

// This and the four argument errors below share the kind BadArguments, so code that needs to know
// which of them it caught has to look at number().
Error Error::wrongArgumentCount(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kWrongArgumentCount,
               std::string(values::standardErrorText(errnum::kWrongArgumentCount)), std::move(detail));
}

Error Error::typeMismatch(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kTypeMismatch, std::string(values::standardErrorText(errnum::kTypeMismatch)), std::move(detail));
}

Error Error::argumentNotOptional(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kArgumentNotOptional, std::string(values::standardErrorText(errnum::kArgumentNotOptional)), std::move(detail));
}

Error Error::overflow(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kOverflow, std::string(values::standardErrorText(errnum::kOverflow)), std::move(detail));
}

Error Error::invalidUseOfNull(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kInvalidUseOfNull, std::string(values::standardErrorText(errnum::kInvalidUseOfNull)), std::move(detail));
}

// Sets no detail, so what() is exactly the text given. The number is passed on unchecked and may
// equal one from errnum; kind() still says Server.
Error Error::server(std::int32_t number, std::string text) {
  return Error(ErrorKind::Server, number, std::move(text));
}

// A value outside the table is named "Server", so there is always a name to send. The way back is
// stricter: kindFromName matches case exactly and returns nullopt for a name it doesn't know.
std::string_view Error::kindName(ErrorKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "Server";
}

std::optional<ErrorKind> Error::kindFromName(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

}  // namespace vor::bus

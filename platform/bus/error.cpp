#include "platform/bus/error.h"

#include <array>
#include <utility>

namespace vor::bus {
namespace {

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

Error::Error(ErrorKind kind, std::int32_t number, std::string text, std::string detail)
    : std::runtime_error(errorWhat(text, detail)),
      kind_(kind),
      number_(number),
      text_(std::move(text)),
      detail_(std::move(detail)) {}

Error Error::serverUnavailable(std::string detail) {
  return Error(ErrorKind::ServerUnavailable, errnum::kServerUnavailable,
               "The remote server machine does not exist or is unavailable", std::move(detail));
}

Error Error::busy(std::string detail) {
  return Error(ErrorKind::Busy, errnum::kCallRejected, "Call was rejected by callee.", std::move(detail));
}

Error Error::objectNotSet(std::string detail) {
  return Error(ErrorKind::ObjectNotSet, errnum::kObjectNotSet, "The object is not set",
               std::move(detail));
}

Error Error::unknownMember(std::string_view member) {
  return Error(ErrorKind::UnknownMember, errnum::kUnknownMember, "Object doesn't support this property or method",
               "no member '" + std::string(member) + "'");
}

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
               "Automation error The object invoked has disconnected from its clients.", std::move(detail));
}

Error Error::wrongArgumentCount(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kWrongArgumentCount,
               "Wrong number of arguments or invalid property assignment", std::move(detail));
}

Error Error::typeMismatch(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kTypeMismatch, "Type mismatch", std::move(detail));
}

Error Error::argumentNotOptional(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kArgumentNotOptional, "Argument not optional", std::move(detail));
}

Error Error::overflow(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kOverflow, "Overflow", std::move(detail));
}

Error Error::invalidUseOfNull(std::string detail) {
  return Error(ErrorKind::BadArguments, errnum::kInvalidUseOfNull, "Invalid use of Null", std::move(detail));
}

Error Error::server(std::int32_t number, std::string text) {
  return Error(ErrorKind::Server, number, std::move(text));
}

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

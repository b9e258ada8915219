/*
 * Turns a caught exception into a number, description and source, and those into one of three
 * report texts. FaultOf tells the kinds apart by dynamic_cast, so callers need only one catch of
 * std::exception.
 */
#include "config_control/malvordata/faults.h"

#include "platform/db/errors.h"
#include "platform/paths/paths.h"
#include "platform/values/errors.h"

#include <fmt/format.h>

namespace vor::kestra {

namespace {
constexpr std::int32_t kInternalError = 51;  // an internal fault
}

Fault FaultOf(const std::exception& e) {
  // Only a database error brings its own source; the other kinds are reported under the control's.
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return {d->number(), d->description(), d->source()};
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e))
    return {r->number(), r->description(), std::string(kControlSource)};
  if (const auto* p = dynamic_cast<const paths::PathException*>(&e))
    return {db::err::InvalidPath, p->error().message, std::string(kControlSource)};
  return {kInternalError, e.what(), std::string(kControlSource)};
}

std::string CodedText(const Fault& f) { return fmt::format("{}-{}\r\nSource={}", f.description, f.number, f.source); }

std::string NumberedText(const Fault& f) {
  // For 3051 this gives "<description>-3051-"; CodedText has no dash after the number.
  return fmt::format("{}-{}-\r\nSource={}", f.description, f.number, f.source);
}

std::string LoaderText(const Fault& f, std::string_view step) {
  return fmt::format("Fill Data Structure Err={}-{}", f.description, step);
}

}  // namespace vor::kestra

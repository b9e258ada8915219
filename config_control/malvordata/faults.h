// What the control tells its host about a failure, through its event GetErr:
// one text and a number. Failures of the database layer and the runtime
// carry a number, a description and the kind of object that failed; the
// control's three text forms are built from them.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace vor::kestra {

// The GetErr event: the error text and its lParam.
using ErrorSink = std::function<void(const std::string& message, std::int32_t lParam)>;

// The source named for failures that are the control's own.
inline constexpr std::string_view kControlSource = "Malvordata";

struct Fault {
  std::int32_t number = 0;
  std::string description;
  std::string source;
};

// The number, description and source of a caught failure (a database error,
// a runtime error, or any other exception as an internal error, 51).
Fault FaultOf(const std::exception& e);

// "<description>-<number>" CRLF "Source=<source>": catalog, media status and
// function key operations, reported with a fixed lParam.
std::string CodedText(const Fault& f);
// "<description>-<number>-" CRLF "Source=<source>": loading a row, the
// database location, file name stamps; the lParam is the number.
std::string NumberedText(const Fault& f);
// "Fill Data Structure Err=<description>-<step>": the row loader.
std::string LoaderText(const Fault& f, std::string_view step);

}  // namespace vor::kestra

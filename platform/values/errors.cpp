#include "platform/values/errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vor::values {

namespace {

struct ErrorText {
  int number;
  std::string_view text;
};

// Sorted by number.
constexpr std::array kErrorTexts{
    ErrorText{5, "Invalid procedure call or argument"},
    ErrorText{6, "Overflow"},
    ErrorText{7, "Out of memory"},
    ErrorText{9, "Subscript out of range"},
    ErrorText{10, "This array is fixed or temporarily locked"},
    ErrorText{11, "Division by zero"},
    ErrorText{13, "Type mismatch"},
    ErrorText{14, "Out of string space"},
    ErrorText{28, "Out of stack space"},
    ErrorText{48, "Error in loading DLL"},
    ErrorText{51, "Internal error"},
    ErrorText{52, "Bad file name or number"},
    ErrorText{53, "File not found"},
    ErrorText{54, "Bad file mode"},
    ErrorText{55, "File already open"},
    ErrorText{57, "Device I/O error"},
    ErrorText{58, "File already exists"},
    ErrorText{61, "Disk full"},
    ErrorText{62, "Input past end of file"},
    ErrorText{63, "Bad record number"},
    ErrorText{67, "Too many files"},
    ErrorText{68, "Device unavailable"},
    ErrorText{70, "Permission denied"},
    ErrorText{71, "Disk not ready"},
    ErrorText{74, "Can't rename with different drive"},
    ErrorText{75, "Path/File access error"},
    ErrorText{76, "Path not found"},
    ErrorText{91, "The object is not set"},
    ErrorText{93, "Invalid pattern string"},
    ErrorText{94, "Invalid use of Null"},
    ErrorText{424, "Object required"},
    ErrorText{429, "The object cannot be created"},
    ErrorText{430, "Class does not support Automation or does not support expected interface"},
    ErrorText{438, "Object doesn't support this property or method"},
    ErrorText{440, "Automation error"},
    ErrorText{449, "Argument not optional"},
    ErrorText{450, "Wrong number of arguments or invalid property assignment"},
    ErrorText{458, "Variable uses an Automation type not supported"},
    ErrorText{462, "The remote server machine does not exist or is unavailable"},
    ErrorText{32755, "Cancel was selected."},
};

constexpr std::string_view kUnknownErrorText = "Application-defined or object-defined error";

}  // namespace

std::string_view standardErrorText(int number) {
  const auto it = std::lower_bound(kErrorTexts.begin(), kErrorTexts.end(), number,
                                   [](const ErrorText& e, int n) { return e.number < n; });
  if (it != kErrorTexts.end() && it->number == number) return it->text;
  return kUnknownErrorText;
}

RuntimeError::RuntimeError(int number) : RuntimeError(number, std::string(standardErrorText(number))) {}

RuntimeError::RuntimeError(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

}  // namespace vor::values

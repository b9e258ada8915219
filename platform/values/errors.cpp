/*
 * Supplies the standard description for a runtime error number and builds the RuntimeError
 * exceptions that carry number and text. An exception made from a number alone looks its text up
 * in a constant table, while one made with a description keeps the caller's words. A number that
 * is not in the table still gets a general text, so the lookup does not fail.
 */
#include "platform/values/errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vor::values {

namespace {

// The search in standardErrorText relies on ascending numbers, so a new entry must go in at its
// place in the order.
struct ErrorText {
  int number;
  std::string_view text;
};

// Sorted by number.
constexpr std::array kErrorTexts{
    ErrorText{5, "The call or one of its arguments is not valid"},
    ErrorText{6, "The value is out of range for its type"},
    ErrorText{7, "There is not enough memory"},
    ErrorText{9, "The index is out of range"},
    ErrorText{10, "The array's size cannot be changed"},
    ErrorText{11, "A number was divided by zero"},
    ErrorText{13, "Type mismatch"},
    ErrorText{14, "There is not enough memory for the text"},
    ErrorText{28, "The call stack is full"},
    ErrorText{48, "A library could not be loaded"},
    ErrorText{51, "An internal fault occurred"},
    ErrorText{52, "The file name or number is not valid"},
    ErrorText{53, "The file was not found"},
    ErrorText{54, "The file is not open for this kind of access"},
    ErrorText{55, "The file is already open"},
    ErrorText{57, "The device failed to read or write"},
    ErrorText{58, "A file with that name already exists"},
    ErrorText{61, "The disk is full"},
    ErrorText{62, "Reading went past the end of the file"},
    ErrorText{63, "The record number is not valid"},
    ErrorText{67, "Too many files are open"},
    ErrorText{68, "The device is not available"},
    ErrorText{70, "Access was refused"},
    ErrorText{71, "The disk is not ready"},
    ErrorText{74, "A file cannot be renamed onto another drive"},
    ErrorText{75, "The path or file cannot be accessed"},
    ErrorText{76, "The path was not found"},
    ErrorText{91, "The object is not set"},
    ErrorText{93, "The pattern is not valid"},
    ErrorText{94, "A Null value cannot be used here"},
    ErrorText{424, "An object is needed here"},
    ErrorText{429, "The object cannot be created"},
    ErrorText{430, "The object does not offer the expected interface"},
    ErrorText{438, "The object has no such property or method"},
    ErrorText{440, "The call to the object failed"},
    ErrorText{449, "A required argument is missing"},
    ErrorText{450, "The number of arguments or the property assignment is wrong"},
    ErrorText{458, "The value has a type the object does not support"},
    ErrorText{462, "The server is gone or cannot be reached"},
    ErrorText{32755, "The dialog was cancelled"},
};

// Shared by all numbers without an entry, so the number itself is what tells such errors apart.
constexpr std::string_view kUnknownErrorText = "The program or an object reported an error";

}  // namespace

// Finds the text by binary search. The view returned points at a string literal and stays valid
// for the whole run.
std::string_view standardErrorText(int number) {
  const auto it = std::lower_bound(kErrorTexts.begin(), kErrorTexts.end(), number,
                                   [](const ErrorText& e, int n) { return e.number < n; });
  // lower_bound gives the first entry not below the number, so a gap has to be ruled out: 8 lands
  // on the entry for 9 and gets the general text. A number above 32755 lands on the end.
  if (it != kErrorTexts.end() && it->number == number) return it->text;
  return kUnknownErrorText;
}

RuntimeError::RuntimeError(int number) : RuntimeError(number, std::string(standardErrorText(number))) {}

// The base class is initialised first and takes its own copy of the description; only then is the
// parameter moved into description_, so both hold the full text.
RuntimeError::RuntimeError(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

}  // namespace vor::values

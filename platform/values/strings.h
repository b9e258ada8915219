// Text functions on UTF-8 text counted in characters (code points), with
// positions counted from 1: what the programs cut, trim, search, split and
// join their texts with. An ill-formed UTF-8 byte counts as one character and
// is kept as it is.
//
// | function                                | rule                                                        |
// |-----------------------------------------|-------------------------------------------------------------|
// | charCount("Ärger")                      | 5 characters                                                |
// | leadingChars(s, n), trailingChars(s, n) | first / last n characters; n beyond the length: all of s;   |
// |                                         | n < 0: error 5                                              |
// | substring(s, start[, length])           | from character `start` (1-based); start beyond the end: ""; |
// |                                         | start < 1 or length < 0: error 5                            |
// | trimBlanks(s)                           | s without the blanks (U+0020) at either end; tabs and NBSP  |
// |                                         | stay                                                        |
// | toUpperCase, toLowerCase                | ASCII, Latin-1, Latin Extended-A (so all of Windows-1252),  |
// |                                         | Greek and Cyrillic letters; ß, ı, İ unchanged               |
// | findPosition([start,] s1, s2)           | 1-based position of s2 in s1 from `start`, 0 if absent;     |
// |                                         | s1 "" -> 0; s2 "" -> start (0 when start > charCount(s1));  |
// |                                         | start < 1: error 5; Text compare ignores case (toUpperCase) |
// | splitAt(s, delim)                       | the pieces between the delimiters: "" -> no piece;          |
// |                                         | "a..b" at "." -> "a", "", "b"; an empty delimiter -> s whole |
// | replaceAll(s, find, with)               | every occurrence, left to right; empty find -> s            |
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace vor::values {

enum class CompareMethod { Binary, Text };

std::int64_t charCount(std::string_view s);
std::string leadingChars(std::string_view s, std::int64_t n);
std::string trailingChars(std::string_view s, std::int64_t n);
std::string substring(std::string_view s, std::int64_t start);
std::string substring(std::string_view s, std::int64_t start, std::int64_t length);

std::string trimBlanks(std::string_view s);

std::string toUpperCase(std::string_view s);
std::string toLowerCase(std::string_view s);

std::int64_t findPosition(std::string_view s1, std::string_view s2, CompareMethod compare = CompareMethod::Binary);
std::int64_t findPosition(std::int64_t start, std::string_view s1, std::string_view s2,
                   CompareMethod compare = CompareMethod::Binary);

std::vector<std::string> splitAt(std::string_view s, std::string_view delimiter = " ");
std::string replaceAll(std::string_view s, std::string_view find, std::string_view with);

}  // namespace vor::values

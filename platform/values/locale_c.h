// The texts of the one locale the suite formats in: the C locale's English
// (United States) names and designators, the texts the suite's files and
// listings are written in. Shared by the date pictures and the date text reader.
#pragma once

#include <array>
#include <string_view>

namespace vor::values::c_locale {

inline constexpr std::array<std::string_view, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
inline constexpr std::array<std::string_view, 12> kMonthAbbrevs{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Index 0 is Sunday.
inline constexpr std::array<std::string_view, 7> kDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};
inline constexpr std::array<std::string_view, 7> kDayAbbrevs{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::string_view kAm = "AM";
inline constexpr std::string_view kPm = "PM";
inline constexpr std::string_view kEra = "A.D.";

// ASCII case and letters, independent of the process locale (a Qt program
// sets the user's locale, and a Turkish one would turn "I" into a dotless i).
inline constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace vor::values::c_locale

// Language ids (the platform's LANGID: primary language in bits 9-0,
// sublanguage in bits 15-10) of POSIX locales: the user's and the system's
// default languages of the library's message lookups and resource modules.
#pragma once

#include <cstdint>
#include <string_view>

namespace vor::yol {

inline constexpr std::uint16_t kLangEnglishUs = 0x0409;

// The language id of a locale name ("de_CH.UTF-8", "fr", "C"): the table's
// entry for language and territory, else the language's default entry,
// else 0x0409. "C", "POSIX" and "" are 0x0409.
std::uint16_t langIdOfLocale(std::string_view locale);

// The user's default language: the locale of messages in the environment
// (LC_ALL, LC_MESSAGES, LANG, the first that is set and not empty).
std::uint16_t userDefaultLangId();
// The system's default language: LANG of the system's locale settings
// (/etc/default/locale, /etc/locale.conf), else 0x0409.
std::uint16_t systemDefaultLangId();

}  // namespace vor::yol

// The resource module of the support library Yol: its string table (and,
// later, the Pek dialog's template and icon). Resources are data compiled
// into the library; nothing here is ever loaded or run as code.
#pragma once

#include <optional>
#include <string_view>

namespace vor::yol_rc {

// Ids of the string table entries the library uses.
inline constexpr unsigned kStringMessageNotFound = 3;
inline constexpr unsigned kStringCallerOfLibrary = 5;

// The text of string table entry `id`; nullopt for an id the module lacks.
std::optional<std::u16string_view> loadString(unsigned id);

}  // namespace vor::yol_rc

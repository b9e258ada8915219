// The Lyr2 station's function codes and their names: the fixed catalogue the
// key editors show in their "Function Code" columns and turn back into codes
// when they save. A code is 16-bit signed; -1 binds no function.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vor::keys {

inline constexpr std::int16_t kNoFunction = -1;
inline constexpr std::string_view kNoName = "N/A";
inline constexpr std::string_view kUnassign = "UNASSIGN";

struct NamedFunction {
  std::int16_t code;
  std::string_view name;
};

// The 77 named functions by code.
std::span<const NamedFunction> FunctionCatalogue();
// The 78 choices in the order the drop-down lists are filled: the 77 names,
// then "UNASSIGN".
std::span<const std::string_view> FunctionChoiceList();
// The name of `code`, or "N/A" when the catalogue has none (every negative
// code and every code above 256 included).
std::string FunctionNameOfCode(std::int16_t code);
// The code of a name matched whole and with case; -1 for any other text.
std::int16_t FunctionCodeOfName(std::string_view name);

}  // namespace vor::keys

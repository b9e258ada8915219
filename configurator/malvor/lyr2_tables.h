// The two Lyr2 station tables the configurator edits as forms, without the
// forms: the operator toolbar's visibility (OperatorToolbarVisible, one row
// per button in table order) and the print colour map (Lyr2PrintColorMap,
// one colour per row in table order). Rows are matched by their position in
// the table, never by a name or caption. Rows beyond the forms' buttons are
// neither read nor written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "configurator/common/config_schema.h"
#include "platform/db/db.h"

namespace vor::malvor {

// ---- operator toolbar ------------------------------------------------------------

inline constexpr std::string_view kToolbarTable = "OperatorToolbarVisible";
inline constexpr int kToolbarButtonCount = 22;

struct ToolbarButtonLook {
  std::string_view caption;
  std::string_view toolTip;
  bool arrow = false;  // the caption is an arrow of the symbol font
};
// UserBtn 0 to 21 as the station shows them. Buttons 20 and 21 are the up
// and down arrows.
extern const std::array<ToolbarButtonLook, kToolbarButtonCount> kToolbarButtons;

// The stored visibility of each button: true or false, nothing for Null.
using ToolbarVisibility = std::array<std::optional<bool>, kToolbarButtonCount>;
// None when the table has fewer rows than buttons.
std::optional<ToolbarVisibility> ReadToolbarVisibility(db::Recordset& table);
// Writes each button's visibility into its row; false (nothing written) when
// the table has fewer rows than buttons.
bool WriteToolbarVisibility(db::Recordset& table, const std::array<bool, kToolbarButtonCount>& visible);

// ---- print colour map ------------------------------------------------------------

inline constexpr std::string_view kColorMapTable = "Lyr2PrintColorMap";
inline constexpr int kPrintColorCount = 16;
using PrintColors = std::array<std::int32_t, kPrintColorCount>;  // 0x00BBGGRR each

// The form's default print colours: normal intensity 0 to 7, low 8 to 15,
// the values a new table starts with.
inline constexpr PrintColors kDefaultPrintColors = [] {
  PrintColors colors{};
  for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = configdb::kLyr2PrintColorMap[i].value;
  return colors;
}();
static_assert(configdb::kLyr2PrintColorMap.size() == kPrintColorCount);

enum class ColorMapRead {
  Loaded,      // every colour read
  TooFewRows,  // fewer rows than colours
  BadValue,    // a negative or empty colour stopped the reading
};
// Reads the colours in table order into `colors`; on anything but Loaded
// the caller shows the defaults instead.
ColorMapRead ReadColorMap(db::Recordset& table, PrintColors& colors);
// Writes each colour into its row; false (nothing written) when the table
// has fewer rows than colours.
bool WriteColorMap(db::Recordset& table, const PrintColors& colors);

}  // namespace vor::malvor

// The detail sheet's rules without its window: the label captions, the 28
// fields of one configuration row copied into the sheet's controls (the
// typer beep number as a text, the colour names also as swatch colours),
// and which controls a device type greys out, empties or hides. The sheet
// is reached through SheetControls, by the controls' names, so that the
// same rules drive the window and the tests' tables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/db.h"

namespace vor::ostran {

inline constexpr std::string_view kDetailCaption = "Kestra Vor Configuration - Edit Vor Emulated Device";

// The controls of the sheet by name. setText on a label sets its caption;
// a control that refuses a value throws (the masked address box does).
class SheetControls {
 public:
  virtual ~SheetControls() = default;
  virtual void setText(std::string_view control, const std::string& text) = 0;
  virtual std::string text(std::string_view control) const = 0;
  virtual void setEnabled(std::string_view control, bool on) = 0;
  virtual void setVisible(std::string_view control, bool on) = 0;
  // A swatch's background colour, BBGGRR.
  virtual void setSwatch(std::string_view swatch, std::uint32_t bbggrr) = 0;
  virtual void setChecked(std::string_view control, bool on) = 0;
};

// The swatch colour a colour field's text gives: a name of the colour
// table, "Custom" with the number from its eighth character on (white when
// shorter than 8), nullopt for a text that leaves the swatch as it was.
// Throws values::RuntimeError for a custom number that is no colour (6 beyond
// a whole number, 380 outside 0..FFFFFF): the swatch then stays as it was.
std::optional<std::uint32_t> SwatchColour(std::string_view text);

// The typer beep text of a WindowHandle number; nullopt keeps the box's text.
std::optional<std::string_view> TyperBeepText(std::int32_t value);

// The fifteen captions the sheet's load writes.
void FillDetailLabels(SheetControls& sheet);
// Enables the 33 controls of the enable-all step.
void EnableDetailFields(SheetControls& sheet);
// Copies the current row of `rs` into the sheet and applies the group
// rules and the device type's layout. Every failing step is logged as
// "<description>, Err Number=<n>" and the next step runs.
void LoadEmulatorDetail(db::Recordset& rs, SheetControls& sheet, const std::function<void(const std::string&)>& log);

}  // namespace vor::ostran

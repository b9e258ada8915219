// The resource module of the support library Yol: its string table, the Pek
// dialog's template and its icon. Resources are data compiled
// into the library; nothing here is ever loaded or run as code.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vor::yol_rc {

// Ids of the string table entries the library uses.
inline constexpr unsigned kStringMessageNotFound = 3;
inline constexpr unsigned kStringCallerOfLibrary = 5;

// The text of string table entry `id`; nullopt for an id the module lacks.
std::optional<std::u16string_view> loadString(unsigned id);

// Dialog templates: sizes and places in dialog units.
inline constexpr unsigned kDialogPekError = 131;
inline constexpr unsigned kIconPekError = 130;

enum class ControlKind { DefaultPushButton, PushButton, StaticText, Icon };

struct DialogControl {
  int id;  // -1: none
  ControlKind kind;
  std::u16string_view text;
  unsigned icon;  // the icon resource of an Icon control
  int x, y, width, height;  // an icon's width and height come from the icon
};

struct DialogTemplate {
  std::u16string_view caption;
  std::u16string_view font;
  int pointSize;
  int x, y, width, height;
  std::span<const DialogControl> controls;
};

std::optional<DialogTemplate> loadDialog(unsigned id);

// An icon as XPM text (rows of the picture, usable by any XPM reader);
// empty for an id the module lacks.
std::span<const char* const> loadIconXpm(unsigned id);

}  // namespace vor::yol_rc

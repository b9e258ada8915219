/*
 * Finds a text by scanning a small constant table of id and text pairs; the returned view points
 * at a string literal, so it stays valid for the whole run.
 */
#include "outside/yol_rc/yol_rc.h"

#include <array>
#include <utility>

namespace vor::yol_rc {
namespace {

constexpr std::array<std::pair<unsigned, std::u16string_view>, 2> kStrings = {{
    {kStringMessageNotFound, u"<Could not find the message for the following Error Code>"},
    {kStringCallerOfLibrary, u"\"%1\" is the caller of this DLL"},
}};

}  // namespace

std::optional<std::u16string_view> loadString(unsigned id) {
  for (const auto& [key, text] : kStrings) {
    if (key == id) return text;
  }
  return std::nullopt;
}

}  // namespace vor::yol_rc

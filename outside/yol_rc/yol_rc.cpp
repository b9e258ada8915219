#include "outside/yol_rc/yol_rc.h"

#include <array>
#include <utility>

namespace vor::yol_rc {
namespace {

constexpr std::array<std::pair<unsigned, std::u16string_view>, 2> kStrings = {{
    {kStringMessageNotFound, u"<Could not find the message for the following Error Code>"},
    {kStringCallerOfLibrary, u"\"%1\" is the caller of this DLL"},
}};

constexpr std::array<DialogControl, 4> kPekErrorControls = {{
    {1, ControlKind::DefaultPushButton, u"Copy valid chars", 0, 188, 6, 71, 14},
    {2, ControlKind::PushButton, u"Cancel", 0, 189, 25, 70, 14},
    {1002, ControlKind::StaticText, u"Invalid Pek characters are included.", 0, 37, 10, 130, 8},
    {-1, ControlKind::Icon, u"", kIconPekError, 10, 14, 0, 0},
}};

// A warning sign: a yellow triangle with a black border and mark.
const char* const kPekErrorIcon[] = {
    "32 32 3 1",
    ". c None",
    "k c #000000",
    "y c #FFD800",
    "................................",
    "................................",
    "................................",
    "...............kk...............",
    "...............kk...............",
    "..............kkkk..............",
    "..............kyyk..............",
    ".............kkyykk.............",
    ".............kyyyyk.............",
    "............kkyyyykk............",
    "............kyykkyyk............",
    "...........kkyykkyykk...........",
    "...........kyyykkyyyk...........",
    "..........kkyyykkyyykk..........",
    "..........kyyyykkyyyyk..........",
    ".........kkyyyykkyyyykk.........",
    "........kkyyyyykkyyyyykk........",
    "........kkyyyyykkyyyyykk........",
    ".......kkyyyyyykkyyyyyykk.......",
    ".......kyyyyyyykkyyyyyyyk.......",
    "......kkyyyyyyykkyyyyyyykk......",
    "......kyyyyyyyykkyyyyyyyyk......",
    ".....kkyyyyyyyyyyyyyyyyyykk.....",
    ".....kyyyyyyyyyyyyyyyyyyyyk.....",
    "....kkyyyyyyyyykkyyyyyyyyykk....",
    "....kyyyyyyyyyykkyyyyyyyyyyk....",
    "...kkyyyyyyyyyyyyyyyyyyyyyykk...",
    "...kyyyyyyyyyyyyyyyyyyyyyyyyk...",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
    "................................",
    "................................"
};

}  // namespace

std::optional<DialogTemplate> loadDialog(unsigned id) {
  if (id != kDialogPekError) return std::nullopt;
  return DialogTemplate{u"Pek String Input Error", u"System", 10, 34, 22, 271, 47, kPekErrorControls};
}

std::span<const char* const> loadIconXpm(unsigned id) {
  if (id != kIconPekError) return {};
  return kPekErrorIcon;
}

std::optional<std::u16string_view> loadString(unsigned id) {
  for (const auto& [key, text] : kStrings) {
    if (key == id) return text;
  }
  return std::nullopt;
}

}  // namespace vor::yol_rc

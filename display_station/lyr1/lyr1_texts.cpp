#include "display_station/lyr1/lyr1_texts.h"

#include <array>
#include <utility>

namespace vor::lyr1 {

namespace {

// The items with hints, in the order of the menus.
constexpr std::array<std::pair<std::string_view, const char*>, 22> kHints{{
    {"mnuEtoFile", "Send Kestra data to a file."},
    {"mnuEtoPrinter", "Send Kestra data to a printer."},
    {"mnuPrintBuf", "Send data in the print buffer to the printer."},
    {"mnuOpenEchoFile", "Open Echo file in Notepad."},
    {"mnuExit", "Quit Lyr1 Application"},
    {"mnuCopy", "Copy the selection to the clipboard."},
    {"mnuPaste", "Paste clipboard data to the display."},
    {"mnuPtoFile", "Paste selection to a file."},
    {"mnuPtoPrinter", "Paste selection to the printer."},
    {"mnuSelAll", "Select the entire display."},
    {"mnuMax", "Maximize the display."},
    {"mnuMidsize", "Set display to Midsize."},
    {"mnuQtrScreen", "Set display to quarter screen."},
    {"mnuMinimize", "Minimize window."},
    {"mnuToggleScrollMode", "Toggle scroll mode/wrap mode."},
    {"mnuDetail", "Display Lyr1 Configuration Data."},
    {"mnuPLM", "Display Log Options."},
    {"idAllEmulatorMsgs", "Display All Emulator Messages."},
    {"idThisEmulatorMsgsOnly", "Display Messages for this Emulator Only."},
    {"mnuFunctionKeys", "Configure Lyr1 Assignable Function Keys."},
    {"mnuUsing", "Lyr1 Help."},
    {"mnuAbout", "Display Lyr1 About Box."},
}};

}  // namespace

std::string PasteToFileName(std::string_view chosen) {
  const std::size_t nameStart = chosen.find_last_of('/') == std::string_view::npos ? 0 : chosen.find_last_of('/') + 1;
  const std::size_t lastFive = chosen.size() > 5 ? chosen.size() - 5 : 0;
  const std::size_t point = chosen.find('.', std::max(nameStart, lastFive));
  std::string name(point == std::string_view::npos ? chosen : chosen.substr(0, point));
  return name + ".txt";
}

const char* menuHint(std::string_view item) {
  for (const auto& [name, hint] : kHints)
    if (name == item) return hint;
  return nullptr;
}

std::uint16_t menuCommandId(std::string_view item) {
  for (std::size_t i = 0; i < kHints.size(); ++i)
    if (kHints[i].first == item) return static_cast<std::uint16_t>(i + 1);
  return 0;
}

const char* menuItemOfCommand(std::uint16_t id) {
  return id >= 1 && id <= kHints.size() ? kHints[id - 1].first.data() : nullptr;
}

}  // namespace vor::lyr1

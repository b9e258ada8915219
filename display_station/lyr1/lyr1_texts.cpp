/*
 * Turns names, codes and sizes into file names, command numbers and rectangles, without touching a
 * window. One table of menu items serves both the hints and the command numbers, so its order
 * fixes the numbers in both directions. The placement functions work in twips and depend on
 * nothing but their arguments.
 */
#include "display_station/lyr1/lyr1_texts.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace vor::lyr1 {

namespace {

// The items with hints, in the order of the menus.
constexpr std::array<std::pair<std::string_view, const char*>, 22> kHints{{
    {"mnuEtoFile", "Send Kestra data to a file."},
    {"mnuEtoPrinter", "Send Kestra data to a printer."},
    {"mnuPrintBuf", "Send data in the print buffer to the printer."},
    {"mnuOpenEchoFile", "Open Echo file in the text editor."},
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
  // The search starts at the later of the file name's start and the fifth character from the end.
  // "/a.b/report.txt" is cut at index 11 and gets ".txt" back, while "notes.backup" has its point
  // too early and becomes "notes.backup.txt".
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
  // The number is the table position plus one, which leaves 0 free for "no such item". A row put
  // in the middle renumbers all rows after it.
  for (std::size_t i = 0; i < kHints.size(); ++i)
    if (kHints[i].first == item) return static_cast<std::uint16_t>(i + 1);
  return 0;
}

const char* menuItemOfCommand(std::uint16_t id) {
  // data() ends in a zero here because the table's views are made from string literals.
  return id >= 1 && id <= kHints.size() ? kHints[id - 1].first.data() : nullptr;
}

std::string echoNodeText(std::string_view node) {
  std::string text;
  // Works byte by byte, so a character of two bytes in UTF-8 becomes two underscores and counts
  // twice towards the 32.
  for (const char c : node.substr(0, 32)) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    text += kept ? c : '_';
  }
  return text;
}

std::string echoFileName(std::string_view filePath, std::string_view node, std::int32_t port, const std::tm& day) {
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 give 20240105.
  return fmt::format("{}{}_Ly1_{}_{:04}{:02}{:02}.txt", filePath, echoNodeText(node), port, day.tm_year + 1900,
                     day.tm_mon + 1, day.tm_mday);
}

TwipRect controlRect(Layout layout, int innerWidth) {
  switch (layout) {
    // Centred, then 100 twips to the left: an inner width of 15000 gives a left of 1350.
    case Layout::Full: return {(innerWidth - 12100) / 2 - 100, 0, 12100, 11600};
    case Layout::Mid: return {0, 0, 12100, 11570};
    case Layout::Quarter: return {(innerWidth - 8520) / 2, 0, 8520, 8700};
  }
  return {};
}

TwipRect midWindow(int screenWidth) { return {(screenWidth - kMidWindowWidth) / 2, 0, kMidWindowWidth, kMidWindowHeight}; }

std::optional<TwipPoint> quarterCorner(int quadrant, int screenWidth, int usableHeight) {
  switch (quadrant) {
    case 0: return TwipPoint{0, 0};
    case 1: return TwipPoint{screenWidth / 2, 0};
    case 2: return TwipPoint{0, usableHeight - kQuarterWindowHeight};
    case 3: return TwipPoint{screenWidth / 2, usableHeight - kQuarterWindowHeight};
    default: return std::nullopt;
  }
}

Layout resizeLayout(bool maximized, int windowWidth, int screenWidth) {
  if (maximized) return Layout::Full;
  // The limit itself still counts as Quarter: on a screen of 30720 twips a window of 15660 is
  // Quarter and one of 15661 is Mid.
  return screenWidth / 2 + 300 >= windowWidth ? Layout::Quarter : Layout::Mid;
}

StartPlacement startPlacement(bool alwaysOnTop, int startSize, int quadrant, int screenWidth, int usableHeight) {
  StartPlacement p;
  if (!alwaysOnTop) return p;
  switch (startSize) {
    case 0:
      p.topmost = true;
      p.move = TwipPoint{0, 0};
      break;
    case 1: {
      // The quadrant's corner at a quarter of the screen; another quadrant
      // code leaves the window as it is.
      p.topmost = true;
      const TwipPoint corners[] = {{0, 0}, {screenWidth / 2, 0}, {0, usableHeight / 2}, {screenWidth / 2, usableHeight / 2}};
      if (quadrant >= 0 && quadrant <= 3) {
        p.move = corners[quadrant];
        p.size = TwipPoint{screenWidth / 2, usableHeight / 2};
      }
      break;
    }
    case 2: p.minimize = true; break;
    case 3:
      p.topmost = true;
      p.move = TwipPoint{2955, 30};
      break;
    default: break;
  }
  return p;
}

}  // namespace vor::lyr1

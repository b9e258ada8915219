// The explorer window's geometry as numbers: every pane, bar and control of
// frmAdvanced as a box in twips (each in its container's coordinates), the
// start-up placement, the resize layout, the three splitter drags and their
// relayouts. The window copies the boxes onto its widgets; everything that
// decides where things go lives here, Qt-free, so that it can be tested and
// measured alone.
//
//   ExplorerLayout m = ExplorerLayout::Designed();
//   InitialLayout(m, {.W = 11520, .T = 450, .S = 8670}, saved);
//   if (ResizeLayout(m, {...}, flags)) post WM_FTRESTOREEXPLORER;
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vor::pemblow {

struct Box {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// The boxes by control name. A placement that asks for a negative width or
// height is refused, since no box can have one: the box keeps its old value
// and the caller goes on.
class ExplorerLayout {
 public:
  // The window's designed geometry: what the controls have before the
  // start-up places them.
  static ExplorerLayout Designed();

  Box& at(std::string_view control);
  const Box& at(std::string_view control) const;
  bool has(std::string_view control) const;

  void setLeft(std::string_view c, double v) { at(c).left = v; }
  void setTop(std::string_view c, double v) { at(c).top = v; }
  // False when refused (a negative size).
  bool setWidth(std::string_view c, double v);
  bool setHeight(std::string_view c, double v);

  double left(std::string_view c) const { return at(c).left; }
  double top(std::string_view c) const { return at(c).top; }
  double width(std::string_view c) const { return at(c).width; }
  double height(std::string_view c) const { return at(c).height; }

  // The end point x of the line SPLine along the tool strip.
  double lineX2 = 0;
  // The designed size of the window (outer, twips) and its strip and status
  // bar heights.
  double designedWidth = 0, designedHeight = 0;

  const std::map<std::string, Box, std::less<>>& boxes() const { return boxes_; }

 private:
  std::map<std::string, Box, std::less<>> boxes_;
};

// W: the window's outer width; T: the height of the tool strip Toolbar1; S:
// the top of the status bar StatusBar1 (client coordinates).
struct Frame {
  double W = 0, T = 0, S = 0;
};

// The splitter positions read from the settings at start-up, each as the
// text stored (none when the key is missing).
struct SavedSplitters {
  std::optional<std::string> message, pane, folder;
};

// The splitter rule of the start-up: no saved value keeps the computed
// position, a numeric one replaces it, anything else gives the fallback.
double RestoredSplitter(const std::optional<std::string>& saved, double computed, double fallback);

inline constexpr double kMessageSplitterFallback = 5400;
inline constexpr double kPaneSplitterFallback = 4400;
inline constexpr double kFolderSplitterFallback = 2050;
inline constexpr double kBarThickness = 74;
inline constexpr double kViewSelectHeight = 360;

// The start-up's placement of the splitters, the message pane and the two
// panes (with the three positions restored), in the start-up's order.
void InitialLayout(ExplorerLayout& m, const Frame& f, const SavedSplitters& saved);

// Where ViewSelect goes (start-up, resize layout, message relayout).
void PlaceViewSelect(ExplorerLayout& m);

enum class WindowState { Normal, Minimized, Maximized };

struct ResizeInput {
  Frame frame;
  WindowState state = WindowState::Normal;
  double screenHeight = 0;
  // The explorer has been activated since the classic window loaded.
  bool activated = false;
};

// The resize layout. `wasMaximized` is ExplorerWasMaximized, kept by the
// caller between layouts. True when the return from the maximised state
// must be told to the classic window (WM_FTRESTOREEXPLORER).
bool ResizeLayout(ExplorerLayout& m, const ResizeInput& in, bool& wasMaximized);

// ---- splitters ---------------------------------------------------------------------

enum class Splitter { Message, Pane, Folder };

struct SplitterNames {
  const char* bar;
  const char* ghost;
};
SplitterNames NamesOf(Splitter s);

// The lowest and highest ghost positions at this moment.
struct Limits {
  double lowest = 0, highest = 0;
};
Limits GhostLimits(const ExplorerLayout& m, Splitter s, const Frame& f);

// A pointer at `offset` twips inside the bar: the ghost's new edge (its top
// for the message splitter, its left for the others), rounded half to even
// and held inside the limits, the lowest tested first.
double GhostPosition(const ExplorerLayout& m, Splitter s, const Frame& f, double offset);

// The press: the ghost takes the bar's box, 20 twips shorter.
void PlaceGhost(ExplorerLayout& m, Splitter s);
// A move: the ghost's edge goes to `position`.
void MoveGhost(ExplorerLayout& m, Splitter s, double position);
// The ghost's edge, where a release drops the bar.
double GhostEdge(const ExplorerLayout& m, Splitter s);

void ApplyMessageSplitter(ExplorerLayout& m, double position, const Frame& f);
// The focus walk of a drop while the memory read tab is shown is the
// window's.
void ApplyPaneSplitter(ExplorerLayout& m, double position, const Frame& f);
void ApplyFolderSplitter(ExplorerLayout& m, double position);

// The view tabs' placement of the memory read and manual directive panels
// over the workstation pane, and of their browse buttons and boxes.
void PlaceMemoryReadPanel(ExplorerLayout& m);
void PlaceDirectivePanel(ExplorerLayout& m);

}  // namespace vor::pemblow

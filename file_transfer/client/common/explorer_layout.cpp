/*
 * Computes where every control of the explorer window goes, as boxes in twips kept in a map by
 * control name. Designed fills the map, InitialLayout places the boxes once from the frame and the
 * saved splitter positions, and ResizeLayout does it again for a new window size. A splitter drag
 * runs PlaceGhost, then GhostPosition and MoveGhost for a pointer move, and hands GhostEdge to the
 * matching Apply function. The steps share the map and read boxes that earlier steps have just
 * written, so their order within a function matters.
 */
#include "file_transfer/client/common/explorer_layout.h"

#include <stdexcept>

#include "platform/values/convert.h"
#include "platform/values/variant.h"

namespace vor::pemblow {
namespace {

// Rounds half to even, so 5850.5 becomes 5850 and 5851.5 becomes 5852.
double whole(double x) { return values::roundHalfEven(x); }

}  // namespace

// The one place that adds boxes; the rest of the code looks them up and throws on a missing name.
// Some of these sizes are read by later steps and not set by them, such as the height 315 of
// cmbVolume and Drive1 or the width 1110 of the browse buttons, so a change here moves other
// controls too.
ExplorerLayout ExplorerLayout::Designed() {
  ExplorerLayout m;
  m.designedWidth = 11400;
  m.designedHeight = 8700;
  const double W = m.designedWidth;
  auto& b = m.boxes_;
  // The window's own controls.
  b["Toolbar1"] = {0, 0, W, 450};
  b["StatusBar1"] = {0, 7800, W, 330};
  b["MsgSplitter"] = {0, 6500, W, kBarThickness};
  b["FTmsgBox"] = {15, 6590, W - 150, 1200};
  b["NTHolder"] = {10, 450, W / 2 - 10, 5650};
  b["NTZepSplitter"] = {W / 2, 450, kBarThickness, 6030};
  b["ZepHolder"] = {W / 2 + 74, 450, W / 2 - 225, 6035};
  b["ViewSelect"] = {0, 6160, W / 2, kViewSelectHeight};
  b["picMsgSplitter"] = {0, 6500, W, 54};
  b["picSplitterNTZep"] = {W / 2, 450, kBarThickness, 6010};
  b["picNTSplitter"] = {2050, 450, kBarThickness, 5630};
  b["List1"] = {0, 0, 1200, 600};
  // Inside Toolbar1.
  b["SPLine"] = {0, 0, W, 0};
  // Inside NTHolder.
  b["Drive1"] = {0, 0, 2040, 315};
  b["Dir1"] = {0, 335, 2040, 5230};
  b["Dir2"] = {0, 335, 2040, 5230};
  b["NTSplitter"] = {2050, 450, kBarThickness, 5650};
  b["lblFileSystemSelection"] = {2154, 40, 3000, 210};
  // These four share one box because they occupy the same place in the pane; the relayouts
  // likewise treat them as a group.
  for (const char* list : {"File1", "File2", "FileSystemNTFS", "FileSystemZepSort"}) b[list] = {2114, 250, 3500, 5390};
  b["frmWKS"] = {30, 0, 5600, 5680};
  b["frmMANDIR"] = {30, 0, 5600, 5680};
  // Inside the memory read panel frmWKS.
  b["lblDeviceNumber"] = {120, 360, 1400, 255};
  b["txtDeviceNumber"] = {1600, 330, 900, 315};
  b["lblNumWords"] = {120, 780, 1400, 255};
  b["txtNumWords"] = {1600, 750, 900, 315};
  b["lblStartAddr"] = {120, 1200, 1400, 255};
  b["txtStartAddr"] = {1600, 1170, 900, 315};
  b["opt24Bit"] = {2700, 330, 2200, 255};
  b["opt32Bit"] = {2700, 690, 2200, 255};
  b["lblWinNTfolder"] = {120, 1700, 1400, 255};
  b["cbNTPath1"] = {120, 1980, 3125, 315};
  b["cmdBrowseNTPath1"] = {3285, 1980, 1110, 315};
  b["lblWinNTFile1"] = {120, 2400, 1400, 255};
  b["cbNTFile1"] = {120, 2680, 3125, 315};
  b["cmdBrowseNTFile1"] = {3285, 2680, 1110, 315};
  b["cmdMemoryRead"] = {120, 3200, 1800, 480};
  b["cmdHelp"] = {2100, 3200, 1110, 480};
  b["cmdViewNTFile"] = {3330, 3200, 1110, 480};
  b["Label1"] = {2700, 1100, 2200, 255};
  // Inside the manual directive panel frmMANDIR.
  b["Label2"] = {120, 300, 3000, 255};
  b["Label3"] = {120, 700, 3000, 255};
  b["manDirectivePath"] = {120, 980, 3500, 315};
  b["cmdBrowseDir"] = {3975, 980, 1350, 315};
  b["cmdView"] = {120, 1460, 1800, 360};
  b["cmdExec"] = {2040, 1460, 1800, 360};
  // Inside ZepHolder.
  b["lblVList"] = {60, 60, 700, 255};
  b["cmbVolume"] = {860, 10, 1100, 315};
  b["lblTitle"] = {2060, 60, 2500, 255};
  b["ZepView"] = {0, 355, W / 2 - 285, 5580};
  m.lineX2 = W;
  return m;
}

// The reference points into the map, so a write through it skips the negative size check of
// setWidth and setHeight. An unknown name throws instead of creating an empty box.
Box& ExplorerLayout::at(std::string_view control) {
  const auto it = boxes_.find(control);
  if (it == boxes_.end()) throw std::out_of_range("no control " + std::string(control));
  return it->second;
}

const Box& ExplorerLayout::at(std::string_view control) const {
  const auto it = boxes_.find(control);
  if (it == boxes_.end()) throw std::out_of_range("no control " + std::string(control));
  return it->second;
}

bool ExplorerLayout::has(std::string_view control) const { return boxes_.find(control) != boxes_.end(); }

// Zero is accepted. The size is tested before the name is looked up, so a negative width returns
// false even for an unknown control. The layouts ignore the result, which leaves a refused box at
// its last valid size while the steps after it still run.
bool ExplorerLayout::setWidth(std::string_view c, double v) {
  if (v < 0) return false;
  at(c).width = v;
  return true;
}

bool ExplorerLayout::setHeight(std::string_view c, double v) {
  if (v < 0) return false;
  at(c).height = v;
  return true;
}

double RestoredSplitter(const std::optional<std::string>& saved, double computed, double fallback) {
  if (!saved) return computed;
  const values::Variant v(*saved);
  if (!values::isNumber(v)) return fallback;
  return values::toDouble(v);
}

// Reads NTHolder's width and the message splitter's top, so both must be final before the call. A
// splitter at 8096 puts the tabs at 7756.
void PlaceViewSelect(ExplorerLayout& m) {
  m.setLeft("ViewSelect", 0);
  m.setWidth("ViewSelect", m.width("NTHolder"));
  m.setHeight("ViewSelect", kViewSelectHeight);
  m.setTop("ViewSelect", m.top("MsgSplitter") - 340);
}

// Needs a layout that already holds the designed boxes, since it reads sizes it does not set, such
// as ViewSelect's height. The numbers in the comments below assume W 11520, T 450, S 8670 and
// nothing saved.
void InitialLayout(ExplorerLayout& m, const Frame& f, const SavedSplitters& saved) {
  const double W = f.W, T = f.T, S = f.S;
  // 1
  m.setHeight("MsgSplitter", kBarThickness);
  m.setLeft("MsgSplitter", 0);
  m.setWidth("MsgSplitter", W);
  // The computed position leaves 500 twips for the message pane: 8670 - 74 - 500 = 8096. It is
  // stored first so that the next line can pass it on as the value to keep when nothing is saved.
  m.setTop("MsgSplitter", S - kBarThickness - 500);
  m.setTop("MsgSplitter", RestoredSplitter(saved.message, m.top("MsgSplitter"), kMessageSplitterFallback));
  const double divide = m.top("MsgSplitter");
  // 2
  m.setWidth("NTSplitter", kBarThickness);
  // 3
  m.setLeft("FTmsgBox", 15);
  m.setWidth("FTmsgBox", W - 150);
  m.setTop("FTmsgBox", divide + kBarThickness + 15);
  m.setHeight("FTmsgBox", S - divide - kBarThickness);
  // 4
  m.setTop("NTHolder", T);
  m.setLeft("NTHolder", 10);
  // 8096 - 450 - 360 - 20 = 7266: the room between the tool strip and the splitter, less the view
  // tabs and a small gap.
  m.setHeight("NTHolder", divide - T - m.height("ViewSelect") - 20);
  m.setWidth("NTHolder", W / 2 - 10);
  // 5
  m.setLeft("NTZepSplitter", m.width("NTHolder"));
  m.setLeft("NTZepSplitter", RestoredSplitter(saved.pane, m.left("NTZepSplitter"), kPaneSplitterFallback));
  m.setWidth("NTZepSplitter", kBarThickness);
  m.setTop("NTZepSplitter", T);
  m.setHeight("NTZepSplitter", divide - T);
  // 6
  m.setTop("ZepHolder", T);
  m.setLeft("ZepHolder", m.left("NTZepSplitter") + kBarThickness);
  // 11520 - 5750 - 225 = 5545.
  m.setWidth("ZepHolder", W - m.width("NTHolder") - 225);
  m.setHeight("ZepHolder", divide - T - 15);
  // 7 to 10
  m.setTop("lblVList", 60);
  m.setLeft("lblVList", 60);
  m.setTop("cmbVolume", 10);
  // 60 + 700 + 100 = 860, the designed place; the title then starts at 860 + 1100 + 100 = 2060.
  m.setLeft("cmbVolume", m.left("lblVList") + m.width("lblVList") + 100);
  m.setWidth("cmbVolume", 1100);
  m.setTop("lblTitle", 60);
  m.setLeft("lblTitle", m.left("cmbVolume") + 1100 + 100);
  m.setTop("ZepView", m.top("cmbVolume") + m.height("cmbVolume") + 30);
  m.setLeft("ZepView", 0);
  m.setWidth("ZepView", m.width("ZepHolder") - 60);
  m.setHeight("ZepView", m.height("ZepHolder") - 100);
  // 11
  m.setHeight("NTSplitter", m.height("NTHolder"));
  m.setTop("NTSplitter", T);
  // Dir1 still has its earlier width here, 2040 as designed, which gives 2050. The loop below sets
  // Dir1 to the splitter's position, so moving this line after it would shift the bar by 10.
  m.setLeft("NTSplitter", m.width("Dir1") + 10);
  m.setLeft("NTSplitter", RestoredSplitter(saved.folder, m.left("NTSplitter"), kFolderSplitterFallback));
  // 12, 13
  m.setTop("Drive1", 0);
  m.setLeft("Drive1", 0);
  m.setWidth("Drive1", m.left("NTSplitter"));
  for (const char* dir : {"Dir1", "Dir2"}) {
    m.setTop(dir, m.height("Drive1") + 20);
    m.setLeft(dir, 0);
    m.setWidth(dir, m.left("NTSplitter"));
    m.setHeight(dir, m.height("NTHolder") - 420);
  }
  // 14 to 16
  const double listsLeft = m.width("Dir1") + m.width("NTSplitter");
  const double listsWidth = m.width("NTHolder") - m.width("NTSplitter") - m.width("Dir1") - 25;
  m.setTop("lblFileSystemSelection", 40);
  m.setLeft("lblFileSystemSelection", listsLeft + 40);
  for (const char* list : {"File1", "File2"}) {
    m.setTop(list, 250);
    m.setLeft(list, listsLeft);
    m.setWidth(list, listsWidth);
    m.setHeight(list, m.height("NTHolder") - 220);
  }
  for (const char* view : {"FileSystemNTFS", "FileSystemZepSort"}) {
    m.setTop(view, 250);
    m.setLeft(view, listsLeft);
    m.setWidth(view, listsWidth);
    m.setHeight(view, m.height("NTHolder") - 260);
  }
}

// Works from the splitter positions already in the layout, so positions restored or dragged
// earlier carry over. Heights that turn negative in a very small window are refused and keep their
// old value.
bool ResizeLayout(ExplorerLayout& m, const ResizeInput& in, bool& wasMaximized) {
  const double W = in.frame.W, T = in.frame.T, S = in.frame.S;
  bool post = false;
  // Read afresh at each use, because the splitter can move twice below, once for an activated
  // explorer and once for a maximized one.
  const auto divide = [&] { return m.top("MsgSplitter"); };
  // 1, 2
  m.setHeight("MsgSplitter", kBarThickness);
  m.setLeft("MsgSplitter", 0);
  m.setWidth("MsgSplitter", W);
  // Once activated, the message pane keeps its height and the panes above take up the change: with
  // a pane of 500, S going from 8670 to 9000 moves the bar from 8096 to 8426. Before that the bar
  // stays put and the message pane's height changes instead.
  if (in.activated) m.setTop("MsgSplitter", S - m.height("MsgSplitter") - m.height("FTmsgBox"));
  // 3 to 5
  m.setTop("FTmsgBox", divide() + m.height("MsgSplitter") + 15);
  m.setHeight("FTmsgBox", S - divide() - m.height("MsgSplitter"));
  m.setLeft("FTmsgBox", 15);
  m.setWidth("FTmsgBox", W - 150);
  // 6
  if (in.state == WindowState::Maximized) {
    // Maximized, the bar is placed from the screen height instead of S, and the message pane is
    // moved after it with its height unchanged. This must precede the pane heights below, which
    // depend on the bar.
    wasMaximized = true;
    m.setTop("MsgSplitter", in.screenHeight - m.height("FTmsgBox") - 1500);
    m.setTop("FTmsgBox", divide() + m.height("MsgSplitter") + 15);
  } else if (in.state == WindowState::Normal && wasMaximized) {
    // Clearing the flag makes the return be reported once. A minimized window touches neither
    // branch, so going from maximized to minimized to normal still reports it.
    wasMaximized = false;
    post = true;
  }
  // 7 to 11
  m.setTop("NTHolder", T);
  m.setLeft("NTHolder", 0);
  m.setHeight("NTHolder", divide() - T - m.height("ViewSelect") - 20);
  // The width follows the pane splitter's position, and the widths of ZepHolder, the lists and the
  // panels below are all derived from it.
  m.setWidth("NTHolder", m.left("NTZepSplitter"));
  m.setHeight("NTZepSplitter", divide() - T - 20);
  m.setWidth("ZepHolder", W - m.width("NTHolder") - 225);
  // 12 to 15
  m.setTop("lblFileSystemSelection", 40);
  m.setLeft("lblFileSystemSelection", m.width("NTSplitter") + m.width("Dir1") + 40);
  const auto sizeList = [&](const char* list) {
    m.setWidth(list, m.width("NTHolder") - m.width("NTSplitter") - m.width("Dir1") - 25);
    m.setHeight(list, m.height("NTHolder") - 260);
  };
  sizeList("File1");
  for (const char* panel : {"frmWKS", "frmMANDIR"}) {
    m.setWidth(panel, m.width("NTHolder") - 60);
    m.setHeight(panel, m.height("NTHolder") + 30);
  }
  for (const char* list : {"File2", "FileSystemNTFS", "FileSystemZepSort"}) sizeList(list);
  // 16 to 20
  m.setWidth("ZepView", m.width("ZepHolder") - 60);
  // Must come before ZepView's height, which is what remains of ZepHolder under the volume box.
  m.setHeight("ZepHolder", divide() - T - 15);
  m.setHeight("ZepView", m.height("ZepHolder") - m.height("cmbVolume") - 100);
  for (const char* dir : {"Dir1", "Dir2"}) m.setHeight(dir, m.height("NTHolder") - 420);
  m.setHeight("NTSplitter", m.height("NTHolder"));
  // 21, 22
  m.lineX2 = W;
  PlaceViewSelect(m);
  return post;
}

// ---- splitters ---------------------------------------------------------------------

SplitterNames NamesOf(Splitter s) {
  switch (s) {
    case Splitter::Message: return {"MsgSplitter", "picMsgSplitter"};
    case Splitter::Pane: return {"NTZepSplitter", "picSplitterNTZep"};
    case Splitter::Folder: return {"NTSplitter", "picNTSplitter"};
  }
  // Reached only for a value outside the enumeration; at() then throws, as no box has an empty
  // name.
  return {"", ""};
}

// The pane and folder bars limit each other, so that the lists between them keep some width. With
// the folder bar at 2050 the pane bar stops at 2650, leaving lists of 2650 - 74 - 2050 - 25 = 501.
// The message bar stops at S - 374, which leaves the message pane 300 high.
Limits GhostLimits(const ExplorerLayout& m, Splitter s, const Frame& f) {
  switch (s) {
    case Splitter::Message: return {1500, f.S - m.height("MsgSplitter") - 300};
    case Splitter::Pane: return {m.left("NTSplitter") + 600, f.W - 1000};
    case Splitter::Folder: return {300, m.left("NTZepSplitter") - 500};
  }
  return {};
}

// The offset counts from the bar, which stays still while the ghost moves, so successive moves do
// not add up. A pane bar at 5750 with offset 100.5 gives 5850. If a small window makes the limits
// cross, a candidate below the lowest gives the lowest and any other gives the highest.
double GhostPosition(const ExplorerLayout& m, Splitter s, const Frame& f, double offset) {
  const Box& bar = m.at(NamesOf(s).bar);
  const double candidate = whole((s == Splitter::Message ? bar.top : bar.left) + offset);
  const Limits limits = GhostLimits(m, s, f);
  if (candidate < limits.lowest) return limits.lowest;
  if (candidate > limits.highest) return limits.highest;
  return candidate;
}

void PlaceGhost(ExplorerLayout& m, Splitter s) {
  const auto names = NamesOf(s);
  // A copy, while the ghost is a reference, so the assignments below change only the ghost's box.
  const Box bar = m.at(names.bar);
  Box& ghost = m.at(names.ghost);
  ghost.left = bar.left;
  ghost.top = bar.top;
  ghost.width = bar.width;
  // Written directly into the box, so the negative size check is made here. A message bar 74 high
  // gives a ghost of 54; a bar lower than 20 leaves the ghost's height as it was.
  if (bar.height - 20 >= 0) ghost.height = bar.height - 20;
}

// Does no clamping of its own; GhostPosition supplies a position already held within the limits.
void MoveGhost(ExplorerLayout& m, Splitter s, double position) {
  Box& ghost = m.at(NamesOf(s).ghost);
  (s == Splitter::Message ? ghost.top : ghost.left) = position;
}

double GhostEdge(const ExplorerLayout& m, Splitter s) {
  const Box& ghost = m.at(NamesOf(s).ghost);
  return s == Splitter::Message ? ghost.top : ghost.left;
}

// The bar takes the position as given and the panes are reckoned from it rounded. For 6000 with T
// 450 and S 8670, the message pane starts at 6089 and is 2596 high, and NTHolder becomes 5170
// high. NTHolder and ZepHolder are sized before the controls inside them.
void ApplyMessageSplitter(ExplorerLayout& m, double position, const Frame& f) {
  const double n = whole(position);
  const double T = f.T;
  // 1, 2
  m.setTop("MsgSplitter", position);
  m.setHeight("MsgSplitter", kBarThickness);
  m.setLeft("MsgSplitter", 0);
  m.setWidth("MsgSplitter", f.W);
  m.setLeft("FTmsgBox", 15);
  m.setTop("FTmsgBox", m.height("MsgSplitter") + n + 15);
  m.setHeight("FTmsgBox", f.S - n - m.height("MsgSplitter"));
  // 3, 4
  m.setTop("NTHolder", T);
  m.setLeft("NTHolder", 0);
  m.setHeight("NTHolder", n - T - m.height("ViewSelect") - 20);
  for (const char* list : {"File1", "File2", "FileSystemNTFS", "FileSystemZepSort"})
    m.setHeight(list, m.height("NTHolder") - 260);
  // 5, 6
  m.setHeight("ZepHolder", n - T - 15);
  m.setHeight("ZepView", m.height("ZepHolder") - m.height("cmbVolume") - 100);
  m.setWidth("ZepView", m.width("ZepHolder") - 60);
  // 7, 8
  for (const char* dir : {"Dir1", "Dir2"}) m.setHeight(dir, m.height("NTHolder") - 420);
  m.setHeight("NTSplitter", m.height("NTHolder"));
  m.setHeight("NTZepSplitter", m.height("ZepHolder"));
  // 9, 10
  PlaceViewSelect(m);
  for (const char* panel : {"frmWKS", "frmMANDIR"}) {
    m.setWidth(panel, m.width("NTHolder") - 60);
    m.setHeight(panel, m.height("NTHolder") + 30);
  }
}

// For 6000 in a window 11520 wide, NTHolder becomes 6000 wide, and ZepHolder starts at 6074 with a
// width of 5295. The folder bar does not move, so the lists take up the whole change on their
// side.
void ApplyPaneSplitter(ExplorerLayout& m, double position, const Frame& f) {
  const double n = whole(position);
  // 1 to 3
  m.setLeft("NTZepSplitter", n);
  m.setWidth("NTHolder", n);
  m.setLeft("ZepHolder", n + kBarThickness);
  m.setWidth("ZepHolder", whole(f.W - m.width("NTHolder") - 225));
  // 4, 5
  for (const char* list : {"File1", "File2", "FileSystemNTFS", "FileSystemZepSort"})
    m.setWidth(list, m.width("NTHolder") - m.width("NTSplitter") - m.width("Dir1") - 25);
  m.setWidth("ZepView", m.width("ZepHolder") - 60);
  m.setWidth("ViewSelect", m.width("NTHolder"));
  // 6 to 8
  m.setWidth("frmWKS", m.width("NTHolder") - 60);
  m.setHeight("frmWKS", m.height("NTHolder") + 30);
  for (const char* browse : {"cmdBrowseNTPath1", "cmdBrowseNTFile1"}) {
    m.setLeft(browse, m.width("NTHolder") - m.width(browse) - 275);
    // The buttons follow the pane's right edge but stop at their designed place, reached when the
    // pane is 4670 wide: 4670 - 1110 - 275 = 3285. The boxes then keep their designed width, 3285
    // - 120 - 40 = 3125.
    if (m.left(browse) < 3285) m.setLeft(browse, 3285);
  }
  m.setWidth("cbNTPath1", m.left("cmdBrowseNTPath1") - m.left("cbNTPath1") - 40);
  // Measured from the first browse button as well; both buttons have the same designed width and
  // so the same left edge.
  m.setWidth("cbNTFile1", m.left("cmdBrowseNTPath1") - m.left("cbNTFile1") - 40);
  // 9, 10
  m.setWidth("frmMANDIR", m.width("NTHolder") - 60);
  m.setHeight("frmMANDIR", m.height("NTHolder") + 30);
  m.setLeft("cmdBrowseDir", m.width("NTHolder") - m.width("cmdBrowseDir") - 275);
  m.setWidth("manDirectivePath", m.left("cmdBrowseDir") - m.left("manDirectivePath") - 40);
}

// The folder lists get their new width first, because the file lists take their left edge and
// width from Dir1. For 3000 in a pane 5750 wide, the file lists start at 3074 and are 2651 wide,
// so their right edge stays at 5725.
void ApplyFolderSplitter(ExplorerLayout& m, double position) {
  const double n = whole(position);
  m.setLeft("NTSplitter", n);
  for (const char* c : {"Dir1", "Dir2", "Drive1"}) m.setWidth(c, m.left("NTSplitter"));
  for (const char* list : {"File1", "File2", "FileSystemZepSort", "FileSystemNTFS"})
    m.setLeft(list, m.width("Dir1") + m.width("NTSplitter"));
  m.setLeft("lblFileSystemSelection", m.width("Dir1") + m.width("NTSplitter") + 40);
  for (const char* list : {"File1", "File2", "FileSystemNTFS", "FileSystemZepSort"})
    m.setWidth(list, m.width("NTHolder") - m.width("NTSplitter") - m.width("Dir1") - 25);
}

// Takes its size from NTHolder, so the pane must be laid out first. A pane 5750 wide puts the
// browse buttons at 4365 and makes the boxes 4205 wide.
void PlaceMemoryReadPanel(ExplorerLayout& m) {
  const double pane = m.width("NTHolder");
  m.setTop("frmWKS", -105);
  m.setLeft("frmWKS", 0);
  m.setWidth("frmWKS", pane - 60);
  m.setHeight("frmWKS", m.height("NTHolder") + 30);
  for (const char* browse : {"cmdBrowseNTPath1", "cmdBrowseNTFile1"}) m.setLeft(browse, pane - m.width(browse) - 275);
  for (const char* box : {"cbNTPath1", "cbNTFile1"}) m.setWidth(box, m.left("cmdBrowseNTPath1") - m.left(box) - 40);
}

// Same scheme as the memory read panel: in a pane 5750 wide the browse button goes to 5750 - 1350
// - 275 = 4125, and the path box becomes 4125 - 120 - 40 = 3965 wide. The button is moved first
// because the box ends 40 twips before it.
void PlaceDirectivePanel(ExplorerLayout& m) {
  const double pane = m.width("NTHolder");
  m.setTop("frmMANDIR", -105);
  m.setLeft("frmMANDIR", 0);
  m.setWidth("frmMANDIR", pane - 60);
  m.setHeight("frmMANDIR", m.height("NTHolder") + 30);
  m.setLeft("cmdBrowseDir", pane - m.width("cmdBrowseDir") - 275);
  m.setWidth("manDirectivePath", m.left("cmdBrowseDir") - m.left("manDirectivePath") - 40);
}

}  // namespace vor::pemblow

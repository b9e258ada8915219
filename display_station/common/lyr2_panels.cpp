/*
 * Lays out the station's button panels from fixed tables and small formulas, with no window
 * involved. The three builder functions run once, at the first PanelButtons call, and their lists
 * are then handed out by reference. The user button and graphic key places are computed from an
 * index instead, and the user buttons share the row heights of the tables. A button is identified
 * by its array name together with its index, so OperatorPosition must give the same pairs as the
 * operator table. Indices or panels out of range mostly give an empty rectangle, name or list
 * rather than an error.
 */
#include "display_station/common/lyr2_panels.h"

namespace vor::station {
namespace {

// Shared by the three tables and OperatorPosition, so a button found by position has the same
// array name as its table entry.
constexpr std::string_view kBtn = "UserBtn";
constexpr std::string_view kUp = "\u25B2";
constexpr std::string_view kDown = "\u25BC";

// Buttons stand in three rows, or as tall buttons over two.
constexpr int kTop = 150, kMiddle = 520, kBottom = 900;
// A normal button in the bottom row ends at 900 + 375 = 1275, and so does a lower tall one at 720
// + 555, which leaves 60 twips to the panel's lower edge at 1335. An upper tall button ends at
// 705, 15 above the lower one.
constexpr int kHeight = 375, kTallHeight = 555, kTallUpper = 150, kTallLower = 720;

// Left edge and width in twips, shared by the buttons that stand above each other; the row gives
// the rest of the place.
struct Column {
  int left;
  int width;
};
// Joins a column with a row. at({120, 975}, 520) gives left 120, top 520, width 975 and height
// 375; tall buttons pass their own height.
constexpr TwipsRect at(Column c, int top, int height = kHeight) { return {c.left, top, c.width, height}; }

// The first 22 entries stand in the order of operator positions 0 to 21, with UserBtnReadLine 0 in
// the ninth place, and the entries with indices 64 to 66 follow. UserBtn 8 is not here: that index
// belongs to a button of the batch table, so it must not be reused. Tags are empty throughout,
// which means these buttons send the cursor line.
std::vector<PanelButton> operatorButtons() {
  constexpr Column A{120, 975}, B{1200, 975}, C{2280, 975}, D{3345, 540}, E{3980, 780}, F{4860, 800}, G{5775, 800},
      H{6720, 495}, I{7360, 915};
  return {
      {kBtn, 0, "Emerg Alms", at(A, kTop), 78, "", "Emergency Alarms Display \"XX1\""},
      {kBtn, 1, "Alarm Sum", at(A, kMiddle), 77, "", "Alarm Summary Display \"XX2\""},
      {kBtn, 2, "Drennet Errs", at(A, kBottom), 101, "", "Process Interface Errors Display \"XX6\""},
      {kBtn, 3, "Msg Summ", at(B, kTop), 68, "", "Message Summary Display \"XX3\""},
      {kBtn, 4, "Periph Stat", at(B, kMiddle), 105, "", "Peripheral Status Display \"XX7\""},
      {kBtn, 5, "Drennet Stat", at(B, kBottom), 104, "", "Process Interface Status Display \"XX5\""},
      {kBtn, 6, "Assoc Disp", at(C, kTop), 73, "", "Associated Display "},
      {kBtn, 7, "Prev Disp", at(C, kMiddle), 74, "", "Previous Display "},
      {"UserBtnReadLine", 0, "Disp Other", at(C, kBottom), 75, "", "Display Other "},
      {kBtn, 9, "Page Fwd ", at(D, kTallUpper, kTallHeight), 72, "", "Page Forward "},
      {kBtn, 10, "Page Back", at({3350, D.width}, kTallLower, kTallHeight), 71, "", "Page Back"},
      {kBtn, 11, "SCAN", at(E, kTop), 10, "", "On Scan toggle"},
      {kBtn, 12, "MAN", at(E, kMiddle), 25, "", "Set Manual Mode"},
      {kBtn, 13, "CASC", at(E, kBottom), 27, "", "Set Cascade Mode"},
      {kBtn, 14, "PVS", at(F, kTop), 17, "", "Process Special"},
      {kBtn, 15, "AUTO", at(F, kMiddle), 26, "", "Set Auto Mode"},
      {kBtn, 16, "COMP", at(F, kBottom), 28, "", "Set Comp Mode"},
      {kBtn, 17, "PV", at(G, kTop), 12, "", "View/Change PV"},
      {kBtn, 18, "SP", at(G, kMiddle), 98, "", "View/Change SP"},
      {kBtn, 19, "OP", at(G, kBottom), 99, "", "View/Change OP"},
      {kBtn, 20, kUp, at(H, kTallUpper, kTallHeight), 30, "", "", true},
      {kBtn, 21, kDown, at(H, kTallLower, kTallHeight), 96, "", "", true},
      {kBtn, 64, "DISPLAY", at(I, kTop), 9, "", "Display"},
      {kBtn, 65, "CHANGE", at(I, kMiddle), 24, "", "Change/Select"},
      {kBtn, 66, "ENTER", at(I, kBottom), 103, "", "Enter"},
  };
}

// Indices 22 to 48 each occur once but not in rising order, so a place in the vector says nothing
// about the index: look a button up by its index field. Entries with the same code differ by their
// tag. IPT and DST both send code 24, and only the text tells the host which is meant.
std::vector<PanelButton> engineerButtons() {
  constexpr Column A{120, 760}, B{1020, 760}, C{1920, 760}, D{2805, 760}, E{3700, 735}, F{4575, 720}, G{5595, 920},
      H{6645, 800}, I{7560, 760};
  return {
      {kBtn, 43, "PVC", at(A, kTop), 18, "", "PV Coefficients "},
      {kBtn, 42, "AGC", at(A, kMiddle), 19, "", "Control Algorythms Coeffiecients"},
      {kBtn, 41, "IPT", at(A, kBottom), 24, "IPT", "Input Words "},
      {kBtn, 40, "DST", at(B, kTop), 24, "DST", "Input Destination Words "},
      {kBtn, 39, "OPT", at(B, kMiddle), 24, "OPT", "Output Words "},
      {kBtn, 38, "BPL", at(B, kBottom), 24, "BPL", "BPL Catalog "},
      {kBtn, 37, "SWT", at(C, kTop), 24, "SWT", "Switch Words "},
      {kBtn, 22, "DTA", at(C, kMiddle), 24, "DTA", "Data Words "},
      {kBtn, 36, "TUN", at(C, kBottom), 11, "", "Tuning Constants "},
      {kBtn, 35, "TAG", at(D, kTop), 110, "", "Engineering Tag Display"},
      {kBtn, 34, "ASC", at(D, kMiddle), 24, "ASC", "ASCII String Parameter "},
      {kBtn, 33, "AFD", at(D, kBottom), 9, "XX16", "Alarm Function Changes Display"},
      {kBtn, 32, "HST", at(E, kTop), 114, "", "Point Record History "},
      {kBtn, 31, "PLT", at(E, kMiddle), 112, "", "Point Record Plot "},
      {kBtn, 30, "HPD", at(E, kBottom), 24, "HPD", "Point Record History Plot"},
      {kBtn, 29, "TAL", at(F, kTop), 24, "TAL", "Tag Alarm History "},
      {kBtn, 28, "TFC", at(F, kMiddle), 24, "TFC", "Tag Function Change History "},
      {kBtn, 27, "HISRL", at(F, kBottom), 9, "XX114", "History Recall Log "},
      {kBtn, 26, "Supv Pgm", at(G, kTop), 9, "XX8", "Supervisory Program Catalog \"XX8\""},
      {kBtn, 25, "Disp Bldr", at(G, kMiddle), 9, "XX9", "Display Builder \"XX9\""},
      {kBtn, 23, "Trend Pen", at(G, kBottom), 9, "XX10", "Trend Pens Catalog \"XX10\""},
      {kBtn, 24, "Gen Act", at(H, kTop), 9, "XX11", "General Action Display \"XX11\""},
      {kBtn, 44, "TPC", at(H, kMiddle), 9, "XX12", "TPC Display \"XX12\""},
      {kBtn, 45, "Func Cat", at(H, kBottom), 9, "XX13", "Functions Catalog  \"XX13\""},
      {kBtn, 48, "XX15", at(I, kTop), 9, "XX15", "Console Programs  \"XX15\""},
      {kBtn, 47, "PSW", at(I, kMiddle), 24, "PSW", "Password Function"},
      {kBtn, 46, "BTN", at(I, kBottom), 119, "BTN", "Button Assignment "},
  };
}

// Columns with fewer than three buttons use tops of their own: 350 and 720 for a pair, 540 for a
// single one. The indices are 49 to 63, then 67, 68 and 8, which keeps them apart from those of
// the other two tables under the same array name.
std::vector<PanelButton> batchButtons() {
  constexpr Column A{120, 975}, B{1200, 975}, C{2280, 975}, D{3345, 975}, E{4440, 975}, F{5580, 975}, G{6660, 495},
      H{7290, 975};
  return {
      {kBtn, 49, "Seq Msg", at(A, 350), 9, "XXS", "Sequence Message Display"},
      {kBtn, 50, "Confirm", at(A, 720), 92, "", "Sequence Message Confirm"},
      {kBtn, 51, "Off", at(B, kTop), 20, "", "Sequence Slot State = Off"},
      {kBtn, 52, "Ready", at(B, kMiddle), 21, "", "Sequence Slot State = Ready"},
      {kBtn, 53, "Normal", at(B, kBottom), 22, "", "Sequence Slot State = Normal"},
      {kBtn, 54, "Restart", at(C, kTop), 14, "", "Sequence Slot State = Restart"},
      {kBtn, 55, "Hold", at(C, kMiddle), 15, "", "Sequence Slot State = Hold"},
      {kBtn, 56, "Shutdown", at(C, kBottom), 13, "", "Sequence Slot State = Shutdown"},
      {kBtn, 57, "EMSD", at(D, 540), 29, "", "Sequence Slot State = Emergency Shutdown"},
      {kBtn, 58, "Single-Step", at(E, kTop), 25, "", "Sequence Mode = Single-Step"},
      {kBtn, 59, "Semi-Auto", at(E, kMiddle), 26, "", "Sequence Mode = Semi-Automatic"},
      {kBtn, 60, "Automatic", at(E, kBottom), 27, "", "Sequence Mode = Automatic"},
      {kBtn, 61, "Step Phase", at(F, kTop), 116, "", "Sequence Step by Phase"},
      {kBtn, 62, "Step Stmt", at(F, kMiddle), 118, "", "Sequence Step by Statement"},
      {kBtn, 63, "Step Step", at(F, kBottom), 117, "", "Sequence Step by Step"},
      {kBtn, 67, kUp, at(G, kTallUpper, kTallHeight), 30, "", "", true},
      {kBtn, 68, kDown, at(G, kTallLower, kTallHeight), 96, "", "", true},
      {kBtn, 8, "Seq Attr", at(H, 540), 16, "", "Sequence Attribute"},
  };
}

}  // namespace

// None and values outside the enumeration give an empty name.
std::string_view PanelFrameName(Panel panel) {
  switch (panel) {
    case Panel::Operator: return "OperatorBTNFrame";
    case Panel::Engineer: return "EngineerBTNFrame";
    case Panel::User: return "UserDefinedFrame";
    case Panel::Batch: return "BatchFrame";
    case Panel::Graphic: return "GraphicFrame";
    default: return "";
  }
}

// The graphic panel is wider because its ten keys in a row end at 30 + 840 * 9 + 830 = 8420, just
// past the normal width of 8415.
TwipsRect PanelSize(Panel panel) {
  if (panel == Panel::None) return {};
  return {0, 0, panel == Panel::Graphic ? kGraphicPanelWidth : kPanelWidth, kPanelHeight};
}

// The lists are function-local statics: built once, even when threads race for the first call, and
// kept until the program ends, so callers may hold the reference. Their texts are views of string
// literals and need no owner. User and Graphic get the empty list since their places come from the
// functions below.
const std::vector<PanelButton>& PanelButtons(Panel panel) {
  static const std::vector<PanelButton> none, op = operatorButtons(), eng = engineerButtons(), batch = batchButtons();
  switch (panel) {
    case Panel::Operator: return op;
    case Panel::Engineer: return eng;
    case Panel::Batch: return batch;
    default: return none;
  }
}

// Three buttons fill a column before the next begins. Button 7 has column 7 / 3 = 2 and row 7 % 3
// = 1, so it stands at left 2180, top 520.
TwipsRect UserButtonPlace(int i) {
  static constexpr int kLefts[] = {140, 1150, 2180, 3195, 4210, 5240, 6255, 7280};
  static constexpr int kTops[] = {kTop, kMiddle, kBottom};
  // Must come before the lookups: the eight left edges cover only indices 0 to 23.
  if (i < 0 || i >= 24) return {};
  return {kLefts[i / 3], kTops[i % 3], 975, kHeight};
}

// Ten keys to a row. Key 23 has column 3 and row 2, so left is 30 + 840 * 3 = 2550 and top is 120
// + 300 * 2 = 720. The last row ends at 1020 + 285 = 1305, inside the panel height.
TwipsRect GraphicKeyPlace(int i) {
  if (i < 0 || i >= kGraphicKeys) return {};
  return {30 + 840 * (i % 10), 120 + 300 * (i / 10), 830, 285};
}

// There is no range check here: k is passed through as the index, so the caller keeps it within 0
// to 21.
ButtonRef OperatorPosition(int k) {
  if (k == 8) return {"UserBtnReadLine", 0};
  return {kBtn, k};
}

}  // namespace vor::station

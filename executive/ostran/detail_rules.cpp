/*
 * Copies one configuration row into the sheet's named controls, then lays the sheet out for the
 * row's device type. LoadEmulatorDetail runs the whole path in small guarded steps, so an
 * unreadable field or a refusing control costs only its own step. Values go in first and the
 * layout comes last, because the layout empties boxes that the copy has just filled. The sheet
 * itself carries state between the two halves: the device type and the colour names are read back
 * from the controls, not from the row. The tables below decide which controls each step touches.
 */
#include "executive/ostran/detail_rules.h"

#include <cmath>
#include <exception>

#include "executive/ostran/ostran_api.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"

namespace vor::ostran {

namespace {

// The low byte is red and the high byte blue, so "Red" is 0x0000FF and "Blue" is 0xFF0000. Names
// are compared exactly, case included.
struct NamedColour {
  std::string_view name;
  std::uint32_t bbggrr;
};
constexpr NamedColour kColours[] = {{"White", 0xFFFFFF}, {"Red", 0x0000FF},   {"Blue", 0xFF0000},
                                    {"Yellow", 0x00FFFF}, {"Green", 0x00FF00}, {"Cyan", 0xFFFF00},
                                    {"Black", 0x000000}, {"Magenta", 0xFF00FF}};

constexpr std::string_view kFillCaptions[][2] = {
    {"lblWS_ID", "Workstation ID:"},        {"lblDeviceTitle", "Device Title:"},
    {"lblDeviceType", "Device Types:"},     {"lblDevicechan", "Lyr-2 Channel:"},
    {"lblPortNumber", "Nem Port No.:"},     {"lblNemAddr", "Nem IP Addr:"},
    {"lblNemName", "Nem Identifier:"},      {"lblFFBehavior", "FF Behavior:"},
    {"lblStartScrn", "Startup Scrn. Size:"}, {"lblQTRScrn", "QTR Scrn.Quandrant:"},
    {"lblEchoPrint", "Echo Print"},         {"lblLocalPrinter", "Associated Printer ID:"},
    {"lblFileCapture", "File Capture:"},    {"lblAutoStart", "Auto Start ?:"},
    {"lblUserClose", "User Close ?:"},
};

// Controls missing from this list keep the enabled state they had. The typer beep pair is one such
// case: the typer layouts switch it on themselves.
constexpr std::string_view kEnableAll[] = {
    "txtScrnbuffer",  "lblScrnBuffer",   "comboFFBehavior", "lblFFBehavior",      "txtPrintBuffer", "lblPrintBuffer",
    "comboEchoPrint", "lblEchoPrint",    "comboLocalPrinter", "lblLocalPrinter",  "comboFileCapture",
    "lblFileCapture", "txtFilePath",     "lblFilePath",     "txtWS_ID",           "lblWS_ID",       "txtDeviceTitle",
    "lblDeviceTitle", "lblNemAddr",      "txtNem_IP_Addr",  "lblDevicechan",      "lblPortNumber",  "txtPortNumber",
    "lblAutoStart",   "combAutoStart",   "lblUserClose",    "comboUserClose",     "lblHideMenu",    "comboHideMenu",
    "lblStartScrn",   "comboStartScrnSize", "lblQTRScrn",   "comboQTRScrn",
};

constexpr std::string_view kKeyboardGroup[] = {"lblKeyType", "lblKeyboard", "comboKeyType", "comboKeyUse"};
constexpr std::string_view kColourGroup[] = {"lblInputText", "comboInputText", "lblOutText",
                                             "comboOutPutText", "lblOuputBkgd", "comboOutPutBkgd"};

// The label "lblPrintBuffer" is also a marker here: when the loop in LoadEmulatorDetail reaches
// it, the label's caption is rewritten before it is greyed.
constexpr std::string_view kTransferDisabled[] = {
    "txtTyperBeep",   "lblTyperBeepBehavior", "lblDevicechan",   "lblPortNumber",    "txtPortNumber",
    "lblAutoStart",   "combAutoStart",        "lblUserClose",    "comboUserClose",   "lblHideMenu",
    "comboHideMenu",  "lblStartScrn",         "comboStartScrnSize", "lblQTRScrn",    "comboQTRScrn",
    "comboLyr2Chan",  "lblScrnBuffer",        "txtScrnbuffer",   "lblPrintBuffer",   "txtPrintBuffer",
    "lblFFBehavior",  "comboFFBehavior",      "lblEchoPrint",    "comboEchoPrint",   "lblLocalPrinter",
    "comboLocalPrinter", "lblFileCapture",    "comboFileCapture", "lblFilePath",     "txtFilePath",
};
constexpr std::string_view kTransferHidden[] = {"lblInputText",    "comboInputText", "lblOutText",
                                                "comboOutPutText", "lblOuputBkgd",   "comboOutPutBkgd",
                                                "Input",           "Output",         "BackGround"};

// Fields copied only when not null (the box keeps what it shows otherwise).
struct KeptField {
  // The pair also serves the later field tables, where a null field empties the box instead of
  // keeping it.
  std::string_view field, control;
};
constexpr KeptField kKeptFields[] = {
    {"Kestra_Nem_IP_Address", "txtNem_IP_Addr"}, {"Kestra_Nem_ID", "txtNem_ID_Name"},
    {"Device_Title", "txtDeviceTitle"},          {"Port_Numbers", "txtPortNumber"},
    {"Screen_Buffer_Size", "txtScrnbuffer"},     {"Print_Buffer_Size", "txtPrintBuffer"},
    {"FileCapture_Path", "txtFilePath"},         {"Workstation_ID", "txtWS_ID"},
};

}  // namespace

// The number is decimal text starting at index 7, one character after "Custom". "Custom 255" gives
// 255, which is 0x0000FF and shows red; "Custom 65280" gives 0x00FF00, green.
std::optional<std::uint32_t> SwatchColour(std::string_view text) {
  for (const NamedColour& c : kColours)
    if (c.name == text) return c.bbggrr;
  if (!text.starts_with("Custom")) return std::nullopt;
  // This test must precede the substr(7) below: for the bare six-letter "Custom" that call would
  // throw std::out_of_range.
  if (text.size() < 8) return 0xFFFFFF;
  const std::int32_t number = values::toLong(values::Variant{values::leadingNumber(text.substr(7))});
  // The sign is tested before the cast, since a negative number would turn into a huge unsigned
  // colour. 16777215 is the last number accepted; 16777216 throws.
  if (number < 0 || number > 0xFFFFFF) throw values::RuntimeError(380);
  return static_cast<std::uint32_t>(number);
}

std::optional<std::string_view> TyperBeepText(std::int32_t value) {
  switch (value) {
    case 0: return "Never Beep";
    case 1: return "Always Beep";
    case 2: return "Beep when not minimized";
    // An unknown number leaves the old text standing, unlike a null field, for which the caller
    // empties the box.
    default: return std::nullopt;
  }
}

void FillDetailLabels(SheetControls& sheet) {
  for (const auto& [label, caption] : kFillCaptions) sheet.setText(label, std::string(caption));
}

void EnableDetailFields(SheetControls& sheet) {
  for (std::string_view c : kEnableAll) sheet.setEnabled(c, true);
}

// Reads the row the recordset stands on and never moves it, so the caller positions `rs` first.
// Only exceptions derived from std::exception are held back by the steps; others leave the
// function.
void LoadEmulatorDetail(db::Recordset& rs, SheetControls& sheet, const std::function<void(const std::string&)>& log) {
  // Each step on its own: a failure is logged and the next step runs.
  auto step = [&](auto&& f) {
    try {
      f();
      return true;
    } catch (const std::exception& e) {
      // An empty std::function throws when called, so without this test a sheet loaded without a
      // log would fail inside the handler.
      if (log) log(ErrorLine(e));
      return false;
    }
  };
  // A field's value; a failing read counts as null.
  auto field = [&](std::string_view name) {
    values::Variant v = values::Variant::null();
    step([&] { v = rs.Fields(name).Value(); });
    return v;
  };
  // Null, a failed read and a failed conversion all end as empty text, so the box is emptied
  // rather than left with the previous row's value.
  auto textOrEmpty = [&](std::string_view name) {
    const values::Variant v = field(name);
    std::string out;
    if (!v.isNull()) step([&] { out = values::toText(v); });
    return out;
  };

  // Rows 1 to 8: the null test and the copy are separate steps, so a field
  // that cannot be read fails (and is logged) twice.
  for (const KeptField& f : kKeptFields) {
    // Starting at false sends a failed null test on to the copy; starting at true would skip the
    // copy.
    bool isNull = false;
    step([&] { isNull = rs.Fields(f.field).Value().isNull(); });
    if (!isNull) step([&] { sheet.setText(f.control, values::toText(rs.Fields(f.field).Value())); });
  }

  {
    const values::Variant v = field("ConfiguredWindowTitle");
    step([&] { sheet.setText("txtWindowTitle", v.isNull() ? std::string("Window Title") : values::toText(v)); });
  }
  constexpr KeptField kTexts[] = {
      {"Lyr2_Channel", "comboLyr2Chan"},      {"FormFeed", "comboFFBehavior"},
      {"Startup_Screen_Size", "comboStartScrnSize"}, {"QRT_Size_Quadrant", "comboQTRScrn"},
      {"Echo_Print", "comboEchoPrint"},       {"Local_Printer", "comboLocalPrinter"},
      {"Auto_Start", "combAutoStart"},        {"User_Close", "comboUserClose"},
  };
  for (const KeptField& f : kTexts) {
    const std::string t = textOrEmpty(f.field);
    step([&] { sheet.setText(f.control, t); });
  }
  {
    const values::Variant v = field("WindowHandle");
    if (v.isNull()) {
      step([&] { sheet.setText("txtTyperBeep", ""); });
    } else {
      // The conversion sits inside the step, so a value that is no whole number is logged and the
      // box keeps its text.
      step([&] {
        if (auto beep = TyperBeepText(values::toLong(v))) sheet.setText("txtTyperBeep", std::string(*beep));
      });
    }
  }
  for (const KeptField& f : {KeptField{"Hide_Menu_Bar", "comboHideMenu"}, KeptField{"Device_Type", "combDeviceType"},
                             KeptField{"File_Capture", "comboFileCapture"}}) {
    const std::string t = textOrEmpty(f.field);
    step([&] { sheet.setText(f.control, t); });
  }
  struct ColourField {
    std::string_view field, control, swatch;
    bool whiteWhenNull;
  };
  for (const ColourField& c : {ColourField{"Background_Color", "comboOutPutBkgd", "BackGround", true},
                               ColourField{"Output_Text_Color", "comboOutPutText", "Output", false},
                               ColourField{"Input_Text_Color", "comboInputText", "Input", false}}) {
    const values::Variant v = field(c.field);
    if (v.isNull()) {
      step([&] { sheet.setText(c.control, ""); });
      // Only the background swatch goes back to white on null. The two text swatches keep the
      // colour they had.
      if (c.whiteWhenNull) step([&] { sheet.setSwatch(c.swatch, 0xFFFFFF); });
      continue;
    }
    step([&] { sheet.setText(c.control, values::toText(v)); });
    step([&] {
      // The colour follows what the box shows after the copy. If the copy failed, the old text
      // decides; if the text gives no colour or throws, the swatch is not touched.
      if (auto colour = SwatchColour(sheet.text(c.control))) sheet.setSwatch(c.swatch, *colour);
    });
  }
  for (const KeptField& f : {KeptField{"Engineer_KBD_Map_File", "txtKeyboardLayout"},
                             KeptField{"Lyr2KBD_Function", "comboKeyUse"}, KeptField{"Lyr2KBD_Type", "comboKeyType"}}) {
    const std::string t = textOrEmpty(f.field);
    step([&] { sheet.setText(f.control, t); });
  }
  {
    bool ticked = true;  // a read that fails ticks it
    step([&] {
      const values::Variant& v = rs.Fields("AlWaysOnTop").Value();
      // `ticked` is assigned only once the whole expression has succeeded, so a failed conversion
      // also leaves it true. Null gives false.
      ticked = !v.isNull() && values::toBool(v);
    });
    step([&] { sheet.setChecked("chkAlwaysOnTop", ticked); });
    step([&] { sheet.setEnabled("chkAlwaysOnTop", false); });
  }

  std::string type;
  // If this read fails, `type` stays empty: the sheet then counts as not Lyr-2 and no layout
  // branch below applies.
  step([&] { type = sheet.text("combDeviceType"); });
  const bool lyr2 = type == "Lyr-2";
  // Keyboard group.
  for (std::string_view c : kKeyboardGroup) {
    step([&] { sheet.setEnabled(c, lyr2); });
    step([&] { sheet.setVisible(c, lyr2); });
  }
  if (!lyr2)
    for (std::string_view c : {"txtKeyboardLayout", "comboKeyUse", "comboKeyType"})
      step([&] { sheet.setText(c, ""); });
  // Colour group.
  if (lyr2) {
    // The swatches were coloured further up and are not reset here, so they keep the row's colours
    // although the boxes are emptied.
    for (std::string_view c : kColourGroup) step([&] { sheet.setEnabled(c, false); });
    for (std::string_view c : {"comboOutPutBkgd", "comboOutPutText", "comboInputText"})
      step([&] { sheet.setText(c, ""); });
  }

  auto off = [&](std::string_view c) { step([&] { sheet.setEnabled(c, false); }); };
  auto on = [&](std::string_view c) { step([&] { sheet.setEnabled(c, true); }); };
  auto empty = [&](std::string_view c) { step([&] { sheet.setText(c, ""); }); };
  const std::string printCaption = "Print Buffer(Lines):";
  if (lyr2) {
    // Enabling must come before the switching off below, or it would undo it. It runs as one step:
    // a control that throws ends the pass, and those after it in the table stay as they were.
    step([&] { EnableDetailFields(sheet); });
    off("txtScrnbuffer"), empty("txtScrnbuffer"), off("lblScrnBuffer");
    off("comboFFBehavior"), empty("comboFFBehavior"), off("lblFFBehavior");
    off("txtPrintBuffer");
    step([&] { sheet.setText("lblPrintBuffer", printCaption); });
    off("lblPrintBuffer");
    off("comboEchoPrint"), empty("comboEchoPrint"), off("lblEchoPrint");
    on("comboLocalPrinter"), on("lblLocalPrinter");
    off("comboFileCapture"), off("lblFileCapture"), empty("comboFileCapture");
    empty("txtFilePath"), off("txtFilePath"), off("lblFilePath");
    on("lblHideMenu"), on("comboHideMenu");
  } else if (type == "Lyr-1" || type == "RO TYPER" || type == "I/O TYPER" || type == "LINE PRINTER") {
    step([&] { EnableDetailFields(sheet); });
    step([&] { sheet.setText("lblPrintBuffer", printCaption); });
    off("txtTyperBeep"), off("lblTyperBeepBehavior");
    // The beep pair is switched off for all four types first and then on again for the two typers,
    // so "Lyr-1" and "LINE PRINTER" end with it greyed.
    if (type == "I/O TYPER" || type == "RO TYPER") on("txtTyperBeep"), on("lblTyperBeepBehavior");
    off("lblHideMenu"), off("comboHideMenu");
    off("lblDevicechan"), off("comboLyr2Chan"), empty("comboLyr2Chan");
  } else if (type == "FILE TRANSFER") {
    for (std::string_view c : kTransferDisabled) {
      if (c == "lblPrintBuffer") step([&] { sheet.setText("lblPrintBuffer", printCaption); });
      off(c);
    }
    // Hiding the colour rows and their swatches also clears the place the OK button moves to on a
    // file transfer sheet.
    for (std::string_view c : kTransferHidden) step([&] { sheet.setVisible(c, false); });
  }
}

}  // namespace vor::ostran

/*
 * Loads the button, function key, print colour and toolbar tables from the station's database, and
 * turns a pressed key or button into the request to send. Open, Read and Close run in that order,
 * and their database actions go through step, which logs a failure and lets the caller carry on,
 * so one bad field or table does not cost the rest. The request functions use no database: they
 * take a function code and a text and decide on the code byte and whether the text or the cursor
 * line goes with it.
 */
#include "display_station/common/lyr2_operator.h"

#include <fmt/format.h>

#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

namespace vor::station {
namespace {

constexpr const char* kOpening = " Lyr2 Error Opening DataBase = ";
constexpr const char* kReading = " Lyr2 Error Reading Database = ";
constexpr const char* kClosing = " Lyr2 Error Closing DataBase = ";

// An exception of neither kind is logged as -1.
int errorNumber(const std::exception& e) {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->number();
  if (const auto* r = dynamic_cast<const values::RuntimeError*>(&e)) return r->number();
  return -1;
}

// A table's text field: one blank for Null.
std::string textOf(const values::Variant& v) { return v.isNull() ? std::string(" ") : values::toText(v); }

// For log lines written outside step, where an exception from the conversion would end the whole
// read.
std::string valueText(const values::Variant& v) {
  if (v.isNull()) return "Null";
  try {
    return values::toText(v);
  } catch (const std::exception&) {
    return "?";
  }
}

}  // namespace

// Runs one action and turns a std::exception into a log line with its error number. False means
// the action stopped part way, so what it was to assign keeps its earlier value.
template <class F>
bool ButtonDataBase::step(const char* what, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    if (log_) log_(what + values::signedNumberText(values::Variant(static_cast<std::int32_t>(errorNumber(e)))));
    return false;
  }
}

bool ButtonDataBase::Open(const std::function<std::string()>& path) {
  // What a failed open left behind goes now.
  buttons_ = keys_ = toolbar_ = colours_ = db::Recordset();
  database_ = db::Database();
  ws_ = db::Workspace();
  bool ok = true;
  // The &= does not short-circuit: every step is tried and logged even after a failure. False
  // therefore means at least one step failed, not that no table is open.
  ok &= step(kOpening, [&] { ws_ = db::CreateWorkspace("", "admin", "", db::dbUseJet); });
  std::string file;
  ok &= step(kOpening, [&] { file = path(); });
  ok &= step(kOpening, [&] { database_ = ws_.OpenDatabase(file, false, false); });
  ok &= step(kOpening, [&] { buttons_ = database_.OpenRecordset("Buttons", db::dbOpenTable); });
  ok &= step(kOpening, [&] { keys_ = database_.OpenRecordset("FunctionKeys", db::dbOpenTable); });
  ok &= step(kOpening, [&] { toolbar_ = database_.OpenRecordset("OperatorToolbarVisible", db::dbOpenTable); });
  ok &= step(kOpening, [&] { colours_ = database_.OpenRecordset("Lyr2PrintColorMap", db::dbOpenTable); });
  return ok;
}

void ButtonDataBase::readButtons(ButtonTables& tables) {
  // A failure here is just logged; the end test below decides whether there is a row to read.
  step(kReading, [&] { buttons_.MoveFirst(); });
  for (;;) {
    bool end = true;
    if (!step(kReading, [&] { end = buttons_.Eof(); }) || end) return;
    values::Variant number;
    // If this read fails, number stays Null and the row is skipped below.
    step(kReading, [&] { number = buttons_.Fields("ButtonNumber").Value(); });
    int b = -1;
    try {
      // Button numbers count from 1 and the array from 0: number 1 fills index 0, while 0 gives -1
      // and is skipped.
      if (!number.isNull() && values::isNumber(number)) b = values::toLong(number) - 1;
    } catch (const std::exception&) {
      b = -1;
    }
    if (b < 0 || b >= kUserButtons) {
      if (log_) log_(fmt::format(" Lyr2 Error Reading Database: Buttons row with ButtonNumber {} names no button; skipped", valueText(number)));
    } else {
      UserButton& button = tables.buttons[static_cast<std::size_t>(b)];
      // Each field has its own step, so a bad one leaves the others readable. When two rows name
      // the same button, the later row's values replace the earlier ones.
      step(kReading, [&] {
        const values::Variant& v = buttons_.Fields("FunctionCode").Value();
        // A code that is not a number becomes -1, for which keyRequest asks for no send.
        button.FunctionCode = values::isNumber(v) ? values::toLong(v) : -1;
      });
      step(kReading, [&] { button.Caption = textOf(buttons_.Fields("ButtonCaption").Value()); });
      step(kReading, [&] { button.StringToSend = textOf(buttons_.Fields("StringToSend").Value()); });
      step(kReading, [&] { button.ToolTip = textOf(buttons_.Fields("ToolTip").Value()); });
    }
    // A row that cannot be left would be read for ever.
    if (!step(kReading, [&] { buttons_.MoveNext(); })) return;
  }
}

void ButtonDataBase::readFunctionKeys(ButtonTables& tables) {
  step(kReading, [&] { keys_.MoveFirst(); });
  for (;;) {
    bool end = true;
    if (!step(kReading, [&] { end = keys_.Eof(); }) || end) return;
    values::Variant number;
    step(kReading, [&] { number = keys_.Fields("keycodereference").Value(); });
    FunctionKeyEntry* entry = nullptr;
    try {
      // The key table itself decides which key codes it knows; a null entry means the row is
      // skipped.
      if (!number.isNull() && values::isNumber(number)) entry = tables.keys.entry(values::toLong(number));
    } catch (const std::exception&) {
      entry = nullptr;
    }
    if (!entry) {
      if (log_)
        log_(fmt::format(" Lyr2 Error Reading Database: FunctionKeys row with keycodereference {} names no key; skipped",
                         valueText(number)));
    } else {
      step(kReading, [&] {
        const values::Variant& v = keys_.Fields("FunctionCode").Value();
        entry->FunctionCode = values::isNumber(v) ? values::toInt(v) : std::int16_t{-1};
      });
      step(kReading, [&] { entry->Text = textOf(keys_.Fields("FunctionKey_Text").Value()); });
    }
    if (!step(kReading, [&] { keys_.MoveNext(); })) return;
  }
}

void ButtonDataBase::Read(ButtonTables& tables, bool isEngineer, const Hide& hide) {
  readButtons(tables);
  readFunctionKeys(tables);

  // Exactly 16 colours whatever the table holds: a missing row leaves black.
  tables.printColors = PrintColorMap{};
  PrintColorMap& map = *tables.printColors;
  step(kReading, [&] { colours_.MoveFirst(); });
  // Colours go by row order: the first row is colour 0. A Null, negative or unreadable value
  // leaves that entry at its default, and the walk still moves on to the next row.
  for (int i = 0; i < kPrintColours; ++i) {
    step(kReading, [&] {
      const values::Variant& v = colours_.Fields("ColorValue").Value();
      if (!v.isNull() && values::toDouble(v) >= 0) map[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(values::toLong(v));
    });
    step(kReading, [&] { colours_.MoveNext(); });
  }

  // Engineers are offered every operator button; a hidden one stays hidden
  // until the station starts again.
  if (isEngineer) return;
  step(kReading, [&] { toolbar_.MoveFirst(); });
  // Row order gives the position here too. A button is hidden just on a readable false; Null or a
  // failed read leaves it shown.
  for (int k = 0; k < kOperatorPositions; ++k) {
    step(kReading, [&] {
      const values::Variant& v = toolbar_.Fields("Visible").Value();
      if (!v.isNull() && !values::toBool(v) && hide) hide(k);
    });
    step(kReading, [&] { toolbar_.MoveNext(); });
  }
}

// Recordsets are closed before their database, and the database before its workspace. A failed
// close is logged and the next one still tried.
void ButtonDataBase::Close() {
  step(kClosing, [&] { buttons_.Close(); });
  step(kClosing, [&] { keys_.Close(); });
  step(kClosing, [&] { database_.Close(); });
  step(kClosing, [&] { ws_.Close(); });
  buttons_ = keys_ = toolbar_ = colours_ = db::Recordset();
  database_ = db::Database();
  ws_ = db::Workspace();
}

// ---- requests ---------------------------------------------------------------------------

std::int16_t FunctionKeyNumberToCode(std::string_view text) {
  // Maps 1-36 to 32-67, 37-48 to 80-91, 49-50 to 100-101 and 51-60 to 104-113, and leaves 128-255
  // unchanged; "37" gives 80. Other numbers, and text that is no number, give 0, which keyRequest
  // takes as no key.
  const values::Variant trimmed(values::trimBlanks(text));
  if (!values::isNumber(trimmed)) return 0;
  int n = 0;
  try {
    n = values::toInt(trimmed);
  } catch (const std::exception&) {
    return 0;
  }
  if (n >= 1 && n <= 36) return static_cast<std::int16_t>(n + 31);
  if (n >= 37 && n <= 48) return static_cast<std::int16_t>(n + 43);
  if (n == 49 || n == 50) return static_cast<std::int16_t>(n + 51);
  if (n >= 51 && n <= 60) return static_cast<std::int16_t>(n + 53);
  if (n >= 128 && n <= 255) return static_cast<std::int16_t>(n);
  return 0;
}

// Twelve keys in four shift states give 1 to 48: key code 114 is 3 alone and 15 with shift 1.
// Combined states such as 3 give 0.
int FunctionKeyNumber(std::int16_t keyCode, std::int16_t shift) {
  if (keyCode < 112 || keyCode > 123) return 0;
  switch (shift) {
    case 0: return keyCode - 111;
    case 1: return keyCode - 99;
    case 2: return keyCode - 87;
    case 4: return keyCode - 75;
    default: return 0;
  }
}

namespace {

// A key or user button: code 256 names a station key in its text; a blank
// text (or a station key) sends the cursor line.
OperatorRequest keyRequest(std::int32_t code, const std::string& text) {
  OperatorRequest r;
  if (code < 0) return r;
  // Only the low byte is kept, so 256 would become 0; the branch below replaces it by the code its
  // text names, or gives up.
  r.fc = static_cast<std::uint8_t>(code & 0xFF);
  std::int16_t k = 0;
  if (code == 256) {
    k = FunctionKeyNumberToCode(text);
    if (k <= 0) return r;
    r.fc = static_cast<std::uint8_t>(k);
  }
  r.send = true;
  // For a station key the text was the key's number, so it is not sent. A Null text was read from
  // the table as one blank and so also means the cursor line. Other text goes out with its blanks.
  if (values::trimBlanks(text).empty() || k > 0) r.cursorLine = true;
  else r.text = text;
  return r;
}

}  // namespace

OperatorRequest FunctionKeyRequest(const FunctionKeyEntry& entry) { return keyRequest(entry.FunctionCode, entry.Text); }

OperatorRequest UserButtonRequest(std::int32_t functionCode, const std::string& tag) {
  return keyRequest(functionCode, tag);
}

// Unlike keyRequest, this one sends for every code, gives 256 no special meaning, and takes a tag
// of blanks as text; just an empty tag means the cursor line.
OperatorRequest PanelButtonRequest(std::int32_t functionCode, const std::string& tag) {
  OperatorRequest r;
  r.send = true;
  r.fc = static_cast<std::uint8_t>(functionCode & 0xFF);
  if (tag.empty()) r.cursorLine = true;
  else r.text = tag;
  return r;
}

}  // namespace vor::station

/*
 * Holds the captions and tips of the toolbar buttons and moves two settings tables, button
 * visibility and print colours, between the database and fixed-size arrays. Rows are matched by
 * position alone: record n, in the recordset's order, belongs to entry n. The functions refuse a
 * table with too few rows before touching it and ignore extra rows; the writers edit existing rows
 * and add none. Recordset errors pass through to the caller.
 */
#include "configurator/malvor/lyr2_tables.h"

#include "platform/values/convert.h"

namespace vor::malvor {

// Only the last two entries, the up and down triangles, set the third member.
const std::array<ToolbarButtonLook, kToolbarButtonCount> kToolbarButtons{{
    {"Emerg Alms", "Emergency Alarms Display \"XX1\""},
    {"Alarm Sum", "Alarm Summary Display \"XX2\""},
    {"Drennet Errs", "Process Interface Errors Display \"XX6\""},
    {"Msg Summ", "Message Summary Display \"XX3\""},
    {"Periph Stat", "Peripheral Status Display \"XX7\""},
    {"Drennet Stat", "Process Interface Status Display \"XX5\""},
    {"Assoc Disp", "Associated Display "},
    {"Prev Disp", "Previous Display "},
    {"Disp Other", "Display Other "},
    {"Page Fwd ", "Page Forward "},
    {"Page Back", "Page Back"},
    {"SCAN", "On Scan toggle"},
    {"MAN", "Set Manual Mode"},
    {"CASC", "Set Cascade Mode"},
    {"PVS", "Process Special"},
    {"AUTO", "Set Auto Mode"},
    {"COMP", "Set Comp Mode"},
    {"PV", "View/Change PV"},
    {"SP", "View/Change SP"},
    {"OP", "View/Change OP"},
    {"\u25B2", "Digital Status Change", true},
    {"\u25BC", "Digital Status Change", true},
}};

std::optional<ToolbarVisibility> ReadToolbarVisibility(db::Recordset& table) {
  if (table.RecordCount() < kToolbarButtonCount) return std::nullopt;
  // Starts all false, so a row whose Visible is Null reads as hidden.
  ToolbarVisibility visible{};
  table.MoveFirst();
  for (int n = 0; n < kToolbarButtonCount && !table.Eof(); ++n, table.MoveNext()) {
    const values::Variant v = table.Fields("Visible").Value();
    if (!v.isNull()) visible[static_cast<std::size_t>(n)] = values::toBool(v);
  }
  return visible;
}

bool WriteToolbarVisibility(db::Recordset& table, const std::array<bool, kToolbarButtonCount>& visible) {
  if (table.RecordCount() < kToolbarButtonCount) return false;
  table.MoveFirst();
  for (int n = 0; n < kToolbarButtonCount && !table.Eof(); ++n, table.MoveNext()) {
    // Each row gets its own Edit and Update; no transaction is opened here.
    table.Edit();
    table.Fields("Visible") = visible[static_cast<std::size_t>(n)];
    table.Update();
  }
  return true;
}

ColorMapRead ReadColorMap(db::Recordset& table, PrintColors& colors) {
  if (table.RecordCount() < kPrintColorCount) return ColorMapRead::TooFewRows;
  // Filled in place of colors, which changes only after the whole loop has passed: a Null or
  // negative value in the fifth row leaves the caller's colours as they were.
  PrintColors read = colors;
  table.MoveFirst();
  for (int i = 0; i < kPrintColorCount && !table.Eof(); ++i, table.MoveNext()) {
    const values::Variant v = table.Fields("ColorValue").Value();
    if (v.isNull() || v.isEmpty()) return ColorMapRead::BadValue;
    const std::int32_t value = values::toLong(v);
    if (value < 0) return ColorMapRead::BadValue;
    read[static_cast<std::size_t>(i)] = value;
  }
  colors = read;
  return ColorMapRead::Loaded;
}

bool WriteColorMap(db::Recordset& table, const PrintColors& colors) {
  if (table.RecordCount() < kPrintColorCount) return false;
  table.MoveFirst();
  for (int i = 0; i < kPrintColorCount && !table.Eof(); ++i, table.MoveNext()) {
    table.Edit();
    table.Fields("ColorValue") = colors[static_cast<std::size_t>(i)];
    table.Update();
  }
  return true;
}

}  // namespace vor::malvor

/*
 * Keeps the explorer window's placement, splitters, recent entries and column widths as text under
 * kProgramName. Reads go through StoredSetting and numbers are written through SettingNumber, so
 * both directions share one text form. Column widths depend on the tables here: a table's
 * settingsKey names the value for both loading and saving, and its default fills in when no number
 * is stored. No setting is cached, so a load reflects what the settings hold at that moment.
 */
#include "file_transfer/client/common/explorer_settings.h"

#include "file_transfer/client/common/client_state.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"

namespace vor::pemblow {

std::string SettingNumber(double value) { return values::toText(values::Variant(value)); }

std::optional<std::string> StoredSetting(std::string_view section, std::string_view key) {
  // The first name that matches in any case wins. An existing key with an empty value is returned
  // as empty text, so nullopt means the key is missing.
  for (auto& [name, value] : settings::listUserSettings(kProgramName, section))
    if (values::toUpperCase(name) == values::toUpperCase(key)) return std::move(value);
  return std::nullopt;
}

SavedSplitters LoadSavedSplitters() {
  SavedSplitters saved;
  saved.message = StoredSetting("MsgSplitter", "MsgSplitter");
  saved.pane = StoredSetting("NTZepSplitter", "NTZepSplitter");
  saved.folder = StoredSetting("NTSplitter", "NTSplitter");
  return saved;
}

void SaveSplitters(double messageTop, double paneLeft, double folderLeft) {
  settings::writeUserSetting(kProgramName, "NTSplitter", "NTSplitter", SettingNumber(folderLeft));
  settings::writeUserSetting(kProgramName, "NTZepSplitter", "NTZepSplitter", SettingNumber(paneLeft));
  settings::writeUserSetting(kProgramName, "MsgSplitter", "MsgSplitter", SettingNumber(messageTop));
}

ExplorerView::Geometry ClampedForSaving(const ExplorerView::Geometry& g) {
  ExplorerView::Geometry c = g;
  if (c.top < 0) c.top = 0;
  if (c.left < 0) c.left = 0;
  // The replacement is larger than the limit: 999 is saved as 2000, while 1000 stays 1000.
  if (c.width < 1000) c.width = 2000;
  if (c.height < 1000) c.height = 2000;
  return c;
}

void SaveExplorerGeometry(const ExplorerView::Geometry& g) {
  const auto c = ClampedForSaving(g);
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Top", SettingNumber(c.top));
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Left", SettingNumber(c.left));
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Width", SettingNumber(c.width));
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Height", SettingNumber(c.height));
}

void SaveRecentEntries(std::string_view section, const std::vector<std::string>& entries, EmptyEntries empties) {
  // This test must come before the delete, or an empty list would wipe the section it is meant to
  // leave alone. With Skipped the code goes on, deletes the section and writes nothing.
  if (entries.empty() && empties == EmptyEntries::Written) return;
  // Clearing first removes indexes left by a longer list: after five entries, saving three would
  // otherwise leave ItemIndex3 and ItemIndex4 behind.
  settings::deleteUserSettings(kProgramName, section);
  for (std::size_t n = 0; n < entries.size() && n < static_cast<std::size_t>(kRecentListLimit); ++n) {
    // n still advances over a skipped entry, so "a", "", "b" is stored as ItemIndex0 and
    // ItemIndex2, and the limit counts positions, not written keys.
    if (entries[n].empty() && empties == EmptyEntries::Skipped) continue;
    settings::writeUserSetting(kProgramName, section, "ItemIndex" + std::to_string(n), entries[n]);
  }
}

const std::vector<ColumnSpec>& NTFSColumns() {
  // Widths are stored under the third text, which can differ from the second ("FType" and
  // "FileType"). Changing the third makes widths already saved under it unreachable.
  static const std::vector<ColumnSpec> columns{
      {"File Name", "Name", "Name", 200, false},        {"File Size", "Size", "FileSize", 200, true},
      {"File Type", "FType", "FileType", 200, false},   {"Created", "Created", "Created", 200, false},
      {"Accessed", "Access", "Accessed", 200, false},   {"Modified", "Modified", "Modified", 200, false},
  };
  return columns;
}

const std::vector<ColumnSpec>& SortColumns() {
  static const std::vector<ColumnSpec> columns{
      {"File Name", "FileName", "FileName", 1000, false},
      {"Zep File Name", "ZepName", "ZepName", 1000, false},
      {"Password", "Password", "Password", 1000, false},
      {"Volume", "Volume", "Volume", 1000, false},
  };
  return columns;
}

const std::vector<ColumnSpec>& ZepColumns() {
  static const std::vector<ColumnSpec> columns{
      {"File Name", "Name", "Name", 1000, false},       {"Password", "PWord", "Password", 1000, false},
      {"File Type", "FType", "FileType", 1000, true},   {"Date Created", "Created", "Created", 1000, false},
      {"Accessed", "Access", "Accessed", 1000, false},  {"Written", "Wnt", "Wnt", 1000, false},
      {"File Pages", "No", "No", 1000, true},
  };
  return columns;
}

std::optional<double> StoredColumnWidth(std::string_view section, const ColumnSpec& column) {
  const auto stored = StoredSetting(section, column.settingsKey);
  if (!stored) return std::nullopt;
  const values::Variant v(*stored);
  // Text that is no number stops here; the try block below is still needed for numbers outside the
  // range of toLong.
  if (!values::isNumber(v)) return std::nullopt;
  try {
    return values::toLong(v);
  } catch (const std::exception&) {
    // A number no width can be (overflow) counts as no number.
    return std::nullopt;
  }
}

double SavedColumnWidth(std::string_view section, const ColumnSpec& column) {
  // The default replaces only a missing or unusable value. A stored 0 is a number and wins over
  // it.
  return StoredColumnWidth(section, column).value_or(column.defaultWidth);
}

void SaveColumnWidths(std::string_view section, const std::vector<ColumnSpec>& columns,
                      const std::vector<double>& widths) {
  // Widths are matched to columns by position, so they must come in the table's order. With six
  // columns and four widths, the last two settings stay as they were.
  for (std::size_t i = 0; i < columns.size() && i < widths.size(); ++i)
    settings::writeUserSetting(kProgramName, section, columns[i].settingsKey, SettingNumber(widths[i]));
}

}  // namespace vor::pemblow

// What the explorer window keeps in the user's settings (application
// "Pemblow"): its placement with the clamps of its unload, its splitter
// positions, its recent-entry lists and the column tables of its three list
// views with their saved widths. Qt-free. Settings are read as text and
// parsed here; nothing read from them is trusted as a number or a path.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_transfer/client/common/client_views.h"
#include "file_transfer/client/common/explorer_layout.h"

namespace vor::pemblow {

// A number as the settings keep it ("5400", "8.25", "-120").
std::string SettingNumber(double value);

// The value of (section, key) when the key exists, whatever it holds.
std::optional<std::string> StoredSetting(std::string_view section, std::string_view key);

// The three splitter positions as stored ("MsgSplitter", "NTZepSplitter",
// "NTSplitter", each under the key of its section's name).
SavedSplitters LoadSavedSplitters();
void SaveSplitters(double messageTop, double paneLeft, double folderLeft);

// The placement the unload saves: a negative top or left as 0, a width or
// height under 1000 as 2000.
ExplorerView::Geometry ClampedForSaving(const ExplorerView::Geometry& g);
void SaveExplorerGeometry(const ExplorerView::Geometry& g);

// How a recent-entry list is written on unload.
enum class EmptyEntries {
  // Written with an empty value; an empty list leaves the section as it was.
  Written,
  // No key for that index (the numbering keeps the gap); an empty list
  // clears the section.
  Skipped,
};
// The section is replaced by "ItemIndex0" to "ItemIndex19".
void SaveRecentEntries(std::string_view section, const std::vector<std::string>& entries, EmptyEntries empties);

// A list view column: header, key, settings key, default width, right
// aligned.
struct ColumnSpec {
  const char* header;
  const char* key;
  const char* settingsKey;
  double defaultWidth;
  bool rightAligned;
};
const std::vector<ColumnSpec>& NTFSColumns();  // section "FileSystemNTFS"
const std::vector<ColumnSpec>& SortColumns();  // section "FSZepSort"
const std::vector<ColumnSpec>& ZepColumns();   // section "ZepView"
inline constexpr std::string_view kNTFSSection = "FileSystemNTFS";
inline constexpr std::string_view kSortSection = "FSZepSort";
inline constexpr std::string_view kZepSection = "ZepView";
inline constexpr double kListFontSize = 8.25;

// A column's stored width as a whole number of twips; none when the key is
// missing or holds no number (the next save writes a number again).
std::optional<double> StoredColumnWidth(std::string_view section, const ColumnSpec& column);
// The stored width, else the column's default.
double SavedColumnWidth(std::string_view section, const ColumnSpec& column);
void SaveColumnWidths(std::string_view section, const std::vector<ColumnSpec>& columns,
                      const std::vector<double>& widths);

}  // namespace vor::pemblow

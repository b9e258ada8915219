// The suite's three database files as data: the configuration database
// (shared "Bin\MalvorDB.mdb" and the per-user copies), the node address
// database and the catalog template, each a list of tables with their fields
// (engine types, sizes, required, zero-length, default) and named indexes in
// the order the programs know them, plus the rows a new file starts with.
// The same data builds the files and lets tests and the upgrade tool compare
// a file against what it should hold.
#pragma once

#include "platform/db/db.h"
#include "platform/values/variant.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vor::configdb {

struct ColumnSpec {
  std::string name;
  db::DataType type = db::DataType::Text;
  int size = 0;  // text only; 0 for the other types
  int attributes = 0;
  bool required = false;
  bool allowZeroLength = false;
  values::Variant defaultValue;  // Empty: none
};

struct IndexSpec {
  std::string name;
  std::vector<std::string> fields;
  bool primary = false;
  bool unique = false;
};

struct TableSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
  std::vector<IndexSpec> indexes;
  // Kept by older configuration databases only; the upgrade drops it and a
  // new file never has it.
  bool legacy = false;
};

// Table lists, in the order a new file creates them.
const std::vector<TableSpec>& ConfigurationTables();  // with KeyboardFileNames (legacy) last
const std::vector<TableSpec>& NodeAddressTables();    // NemData
const std::vector<TableSpec>& CatalogTables();        // KestraCatalogItems, MediaItems
// The definition of `table` (any letter case) in `tables`, or nullptr.
const TableSpec* FindTable(const std::vector<TableSpec>& tables, std::string_view table);

// Makes `table` in `db` with its fields and indexes.
void CreateTable(db::Database& db, const TableSpec& table);

// Rows written into a new table, and the upgrade steps recorded in Version.
inline constexpr int kLy1FunctionKeyRows = 48;
inline constexpr int kOperatorToolbarRows = 22;
inline constexpr int kButtonRows = 24;
inline constexpr int kFunctionKeyRows = 48;
inline constexpr std::int32_t kNoFunctionCode = -1;
inline constexpr std::string_view kVersionLy1FunctionKeys = "2.2.10 Upgrade New Lyr1 Function Key Table";
inline constexpr std::string_view kVersionOperatorToolbar = "2.2.11 Upgrade Added OperatorToolbarVisible table";

struct PrintColor {
  std::string_view name;
  std::int32_t value;  // a colour reference: red in the low byte, then green, then blue
};
// The Lyr2 print colour map a new table starts with, one row per print
// colour in table order: the station and the configurator's form take row i
// as print colour i (0 to 7 normal intensity, 8 to 15 low), so row i holds
// the value of display colour i and is named after it. A fresh map prints
// every colour as itself and equals the form's "Restore Default Print
// Colors".
inline constexpr std::array<PrintColor, 16> kLyr2PrintColorMap{{
    {"Black", 0x000000},   {"Red", 0x0000FF},    {"Green", 0x00FF00},   {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},    {"Magenta", 0xFF00FF}, {"Cyan", 0xFFFF00},   {"White", 0xFFFFFF},
    {"lBlack", 0x000000},  {"lRed", 0x0000B4},   {"lGreen", 0x008000},  {"lYellow", 0x008080},
    {"lBlue", 0xB40000},   {"lMagenta", 0x800080}, {"lCyan", 0x808000}, {"lWhite", 0xC0C0C0},
}};

using RowValues = std::vector<std::pair<std::string, values::Variant>>;
// The rows a new `table` of a configuration database starts with, in table
// order (auto-numbered fields are left to the table). `stamp` is the
// LastUpDate of the Version rows. No rows for tables that start empty.
std::vector<RowValues> DefaultRows(std::string_view table, const std::string& stamp);
// Appends the rows one by one (AddNew, fields, Update).
void WriteRows(db::Database& db, std::string_view table, const std::vector<RowValues>& rows);

// The Version rows' time stamp: the local date and time, each as the system
// writes it (short date, long time), joined by "--": "3/7/2001--2:05:09 PM".
std::string VersionTimeStamp(std::chrono::system_clock::time_point when);

// Builds a new database file at `path` (which must not exist): every table of
// `tables` except the legacy ones, then the default rows (configuration
// database only), in one transaction.
void CreateConfigurationDatabase(const std::string& path, const std::string& stamp);
void CreateNodeAddressDatabase(const std::string& path);
void CreateCatalogTemplate(const std::string& path);

}  // namespace vor::configdb

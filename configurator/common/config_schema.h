// The suite's three database files as data: the configuration database
// (shared "Bin\MalvorDB.mdb" and the per-user copies), the node address
// database and the catalog template, each a list of tables with their fields
// (engine types, sizes, required, zero-length, default) and named indexes in
// the order the programs know them, plus the rows a new file starts with.
// The same data builds the files and lets tests and the upgrade tool compare
// a file against what it should hold.
#pragma once

#include "platform/db/db.h"
#include "platform/vbrt/variant.h"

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
  vbrt::Variant defaultValue;  // Empty: none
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
// Stored exactly so, also where a name and its value disagree ("lRed" repeats
// 255, "lCyan" is a dark red): the Lyr2 station prints with these values.
inline constexpr std::array<PrintColor, 16> kLyr2PrintColorMap{{
    {"Red", 255},          {"Cyan", 16776960},   {"Blue", 16711680},  {"White", 16777215},
    {"Black", 0},          {"Green", 65280},     {"Yellow", 65535},   {"Magenta", 16711935},
    {"lRed", 255},         {"lCyan", 180},       {"lBlue", 32768},    {"lWhite", 32896},
    {"lBlack", 11796480},  {"lGreen", 8388736},  {"lYellow", 8421376}, {"lMagenta", 12632260},
}};

using RowValues = std::vector<std::pair<std::string, vbrt::Variant>>;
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

// The Lyr2 keyboard's two tables in the configuration database, as the key
// editors keep them in memory: 24 user buttons (Buttons, by ButtonNumber)
// and 48 function keys (FunctionKeys, by keycodereference). The editors
// never add or delete rows; a row outside the numbers is left alone.
//
// Every failure is reported through the caller's sink with the text the
// editors show in their status bars; nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/db.h"

namespace vor::keys {

inline constexpr int kButtonCount = 24;
inline constexpr int kFunctionKeyCount = 48;
// The keys the station's operating system keeps for itself: Alt + F4, Alt + F6.
inline constexpr std::string_view kReservedText = "NT Reserved";
bool IsReservedKey(int key);
// "F1".."F12", "Shift + F1".., "Ctrl + F1".., "Alt + F1".. for keys 1 to 48.
std::string KeyLabel(int key);

struct ButtonEntry {
  std::int16_t FunctionCode = 0;
  std::string StringToSend;
  std::string ButtonCaption;
  std::string ToolTip;
  bool operator==(const ButtonEntry&) const = default;
};
struct FunctionKeyEntry {
  std::string FunctionKey_Text;
  std::int16_t FunctionCode = 0;
  bool operator==(const FunctionKeyEntry&) const = default;
};
using ButtonEntries = std::array<ButtonEntry, kButtonCount>;             // [0] is button 1
using FunctionKeyEntries = std::array<FunctionKeyEntry, kFunctionKeyCount>;  // [0] is key 1

using Report = std::function<void(const std::string& text)>;

// The text size of a table's field (the editors hold their cells to it);
// 255 when it cannot be read.
struct TextSizes {
  int ButtonCaption = 255, ToolTip = 255, StringToSend = 255, FunctionKey_Text = 255;
};

// Whether `path` is one the configurator may hand the editors: an absolute
// path of an existing regular file that opens as a configuration database
// holding `tables`. The reason when it is not.
std::optional<std::string> CheckConfigDatabase(const std::string& path, std::initializer_list<std::string_view> tables);

class KeyStore {
 public:
  // Opens the database and both tables. On failure reports "Error Opening
  // DataBase=<description>", leaves nothing open and returns false.
  bool Open(const std::string& path, const Report& report);
  bool IsOpen() const;
  // Reads both tables into the entries; a Null text reads as one blank, a
  // code that is no number (or does not fit 16 bits) as -1; an entry whose
  // row is missing keeps its value. A failing table reports "Error Reading
  // Database" and leaves its entries as they were. A text longer than its
  // field holds (a file written by something else) is held to the field's
  // size, so that the editors stay usable and Save can store it; the
  // result counts the texts held, per table. A byte that is no UTF-8 reads
  // as U+FFFD, one per byte, as the editors show and save it.
  struct Held {
    int buttons = 0, keys = 0;
  };
  Held Read(ButtonEntries& buttons, FunctionKeyEntries& keys, const Report& report);
  TextSizes Sizes() const;
  // Writes every row of the table from the entries in one transaction; on
  // any failure nothing is written and the description is returned.
  std::optional<std::string> SaveButtons(const ButtonEntries& buttons);
  std::optional<std::string> SaveFunctionKeys(const FunctionKeyEntries& keys);
  // Closes the tables, the database and the workspace; every step runs,
  // each failure reports "Error Closing DataBase=<description>" and makes
  // the result false. Harmless when nothing is open.
  bool Close(const Report& report);

  ~KeyStore();

 private:
  db::Workspace workspace_;
  db::Database database_;
  db::Recordset buttons_;
  db::Recordset keys_;
};

}  // namespace vor::keys

// What the Lyr2 operator's keys and buttons ask the host for, without a
// window: the installation's button and function key tables as the station
// reads them from the configuration database, and the rules that turn a
// function key, a panel button or a user-defined button into a request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/db.h"

namespace vor::station {

inline constexpr int kUserButtons = 24;
inline constexpr int kFunctionKeys = 48;
inline constexpr int kPrintColours = 16;
inline constexpr int kOperatorPositions = 22;

// A user-defined button as the station holds it; before any table row it
// shows its design values.
struct UserButton {
  std::string Caption = "-----";
  std::string ToolTip = "User Defined Button";
  std::int32_t FunctionCode = 20;
  std::string StringToSend;
  bool operator==(const UserButton&) const = default;
};

struct FunctionKeyEntry {
  std::string Text;
  std::int16_t FunctionCode = 0;
  bool operator==(const FunctionKeyEntry&) const = default;
};

// Entries 1 to 48; anything else is no entry at all.
class FunctionKeyTable {
 public:
  const FunctionKeyEntry* entry(int n) const { return n >= 1 && n <= kFunctionKeys ? &keys_[n - 1] : nullptr; }
  FunctionKeyEntry* entry(int n) { return n >= 1 && n <= kFunctionKeys ? &keys_[n - 1] : nullptr; }

 private:
  std::array<FunctionKeyEntry, kFunctionKeys> keys_{};
};

using PrintColorMap = std::array<std::uint32_t, kPrintColours>;  // 0x00BBGGRR

// Everything the tables fill. The print colour map exists only once a read
// has built it.
struct ButtonTables {
  std::array<UserButton, kUserButtons> buttons{};
  FunctionKeyTable keys;
  std::optional<PrintColorMap> printColors;
};

// The configuration database's four tables, opened, read and closed as
// one station start-up or reload does it. Every step catches its own
// failure, logs one line and goes on with the next step.
class ButtonDataBase {
 public:
  // `log` gets the line without the window caption in front.
  using Log = std::function<void(const std::string& text)>;
  // Hides position k (0-21) of the operator panel.
  using Hide = std::function<void(int position)>;

  explicit ButtonDataBase(Log log) : log_(std::move(log)) {}

  // `path` is asked for as one of the steps (the configuration control may
  // fail). True when every step succeeded.
  bool Open(const std::function<std::string()>& path);
  // Applies the tables: user buttons and function keys by their numbers,
  // the first 16 print colours and, for a user who is not an engineer, the
  // first 22 operator panel visibilities.
  void Read(ButtonTables& tables, bool isEngineer, const Hide& hide);
  void Close();

 private:
  template <class F>
  bool step(const char* what, F&& f);
  void readButtons(ButtonTables& tables);
  void readFunctionKeys(ButtonTables& tables);

  Log log_;
  db::Workspace ws_;
  db::Database database_;
  db::Recordset buttons_, keys_, toolbar_, colours_;
};

// The function code of a station key number held in a text: 1-36 -> 32-67,
// 37-48 -> 80-91, 49-50 -> 100-101, 51-60 -> 104-113, 128-255 as they are;
// anything else (not a number included) 0.
std::int16_t FunctionKeyNumberToCode(std::string_view text);

// The entry number (1-48) of F1-F12 (key codes 112-123) alone, with Shift
// (1), Ctrl (2) or Alt (4); 0 for anything else.
int FunctionKeyNumber(std::int16_t keyCode, std::int16_t shift);

// A request as the handlers send it: the function code and either the
// cursor line or a text sent from column 0, line 0.
struct OperatorRequest {
  bool send = false;
  std::uint8_t fc = 0;
  bool cursorLine = false;
  std::string text;
};

// A function key's entry: nothing for a negative code, or for code 256
// with a text that is no station key number.
OperatorRequest FunctionKeyRequest(const FunctionKeyEntry& entry);
// A button of the operator, engineer or batch panel: its display name, or
// the cursor line when it has none (a blank is a name).
OperatorRequest PanelButtonRequest(std::int32_t functionCode, const std::string& tag);
// A user-defined button: as a function key, its text trimmed for the test.
OperatorRequest UserButtonRequest(std::int32_t functionCode, const std::string& tag);

}  // namespace vor::station

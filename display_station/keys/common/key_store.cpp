/*
 * Moves button and function key rows between two database tables and two fixed arrays, using the
 * number stored in each row to pick the array element. Open fills four handles from workspace to
 * tables, the reads and saves walk the two table handles from their first row, and Close releases
 * the tables before the database and the workspace. Reads and saves share those handles and their
 * current row, so one walk must finish before another starts on the same table. Exceptions from
 * the database calls end here as a report, a returned description or a default value.
 */
#include "display_station/keys/common/key_store.h"

#include <filesystem>
#include <fmt/format.h>

#include "platform/values/convert.h"

namespace vor::keys {

namespace fs = std::filesystem;

bool IsReservedKey(int key) { return key == 40 || key == 42; }

std::string KeyLabel(int key) {
  static constexpr const char* kPrefix[] = {"F", "Shift + F", "Ctrl + F", "Alt + F"};
  if (key < 1 || key > kFunctionKeyCount) return {};
  // Twelve keys share a prefix. Key 13 gives 12 / 12 = 1 and 12 % 12 + 1 = 1, "Shift + F1"; key 42
  // gives 41 / 12 = 3 and 41 % 12 + 1 = 6, "Alt + F6". The range check above keeps the prefix
  // index within 0 to 3.
  return fmt::format("{}{}", kPrefix[(key - 1) / 12], (key - 1) % 12 + 1);
}

namespace {

std::string describe(const std::exception& e) { return e.what(); }

// Whether a handle holds an object (a default-made one throws on use).
template <class H>
bool holds(const H& h) {
  try {
    (void)h.Name();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The blank that stands for Null is ordinary text from here on, so saving the entries as read
// stores a blank where the Null was.
std::string textOf(const db::Field& f) {
  const values::Variant& v = f.Value();
  return v.isNull() ? std::string(" ") : values::toText(v);
}

// `text` held to what a field of `size` takes (see db::HeldToFieldSize);
// counts a cut in `held`.
std::string heldTo(std::string text, int size, int& held) {
  bool cut = false;
  text = db::HeldToFieldSize(std::move(text), size, &cut);
  if (cut) ++held;
  return text;
}

std::int16_t codeOf(const db::Field& f) {
  const values::Variant& v = f.Value();
  if (v.isNull() || !values::isNumber(v)) return -1;
  try {
    const std::int32_t n = values::toLong(v);
    // The range is checked before narrowing because a bare cast would wrap: 70000 would become
    // 4464, a different code, instead of -1.
    if (n < INT16_MIN || n > INT16_MAX) return -1;
    return static_cast<std::int16_t>(n);
  } catch (const std::exception&) {
    return -1;
  }
}

// The row's number as an index of `count` entries, or -1.
int indexOf(const db::Field& f, int count) {
  const values::Variant& v = f.Value();
  if (v.isNull() || !values::isNumber(v)) return -1;
  try {
    const std::int32_t n = values::toLong(v);
    // With 24 entries, 1 gives 0 and 24 gives 23, while 0 and 25 give -1, which the callers take
    // as a row to skip.
    return n >= 1 && n <= count ? n - 1 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

int sizeOf(const db::Recordset& rs, std::string_view field) {
  try {
    const int size = rs.Fields(field).Size();
    // A size of zero or less counts as unknown, so the limit passed to heldTo is always positive.
    return size > 0 ? size : 255;
  } catch (const std::exception&) {
    return 255;
  }
}

// Runs `writeRows` on the open database in one transaction.
template <class F>
std::optional<std::string> inTransaction(db::Database& database, F&& writeRows) {
  // Beginning has its own try block: if it fails there is no transaction of ours to roll back, and
  // the error is returned at once.
  try {
    database.BeginTrans();
  } catch (const std::exception& e) {
    return describe(e);
  }
  try {
    writeRows();
    // The commit is inside the try block, so a failed commit is rolled back like a failed row.
    database.CommitTrans();
    return std::nullopt;
  } catch (const std::exception& e) {
    // An error from the rollback is dropped, so the caller gets the description of the failure
    // that caused it.
    try {
      database.Rollback();
    } catch (const std::exception&) {
    }
    return describe(e);
  }
}

}  // namespace

std::optional<std::string> CheckConfigDatabase(const std::string& path,
                                               std::initializer_list<std::string_view> tables) {
  const fs::path p(path);
  if (path.empty() || !p.is_absolute()) return fmt::format("\"{}\" is not an absolute path", path);
  // With an error code, status reports a failure through ec instead of throwing; this part runs
  // outside the try block below.
  std::error_code ec;
  const auto status = fs::status(p, ec);
  if (ec || !fs::exists(status)) return fmt::format("\"{}\" does not exist", path);
  if (!fs::is_regular_file(status)) return fmt::format("\"{}\" is not a file", path);
  try {
    db::Workspace ws = db::CreateWorkspace("", "admin", "");
    db::Database d = ws.OpenDatabase(path, false, true);
    // Opening each table is the test that it exists; a missing one throws and becomes the returned
    // reason.
    for (auto table : tables) d.OpenRecordset(table, db::dbOpenTable).Close();
    d.Close();
    ws.Close();
  } catch (const std::exception& e) {
    return fmt::format("\"{}\" is not a configuration database: {}", path, e.what());
  }
  return std::nullopt;
}

// After an explicit Close the handles are empty, so this second call has nothing to do.
KeyStore::~KeyStore() {
  Close([](const std::string&) {});
}

bool KeyStore::IsOpen() const { return holds(database_) && holds(buttons_) && holds(keys_); }

bool KeyStore::Open(const std::string& path, const Report& report) {
  // Opening again first drops whatever this store still held, without reporting errors from that.
  Close([](const std::string&) {});
  try {
    workspace_ = db::CreateWorkspace("", "admin", "");
    database_ = workspace_.OpenDatabase(path);
    buttons_ = database_.OpenRecordset("Buttons", db::dbOpenTable);
    keys_ = database_.OpenRecordset("FunctionKeys", db::dbOpenTable);
    return true;
  } catch (const std::exception& e) {
    report("Error Opening DataBase=" + describe(e));
    // Open may have failed halfway, for example with Buttons open and FunctionKeys missing, so the
    // handles already filled are released here.
    Close([](const std::string&) {});
    return false;
  }
}

KeyStore::Held KeyStore::Read(ButtonEntries& buttons, FunctionKeyEntries& keys, const Report& report) {
  const TextSizes sizes = Sizes();
  Held held;
  try {
    int heldHere = 0;
    // Rows go into a copy that replaces the caller's entries only after the whole table is read,
    // so a failure halfway changes nothing. The copy starts from the caller's values, which is how
    // an entry without a row keeps its own. If two rows carry the same number, the later one read
    // wins.
    ButtonEntries read = buttons;
    for (buttons_.MoveFirst(); !buttons_.Eof(); buttons_.MoveNext()) {
      const int i = indexOf(buttons_.Fields("ButtonNumber"), kButtonCount);
      if (i < 0) continue;
      auto& e = read[static_cast<std::size_t>(i)];
      e.FunctionCode = codeOf(buttons_.Fields("FunctionCode"));
      e.ButtonCaption = heldTo(textOf(buttons_.Fields("ButtonCaption")), sizes.ButtonCaption, heldHere);
      e.StringToSend = heldTo(textOf(buttons_.Fields("StringToSend")), sizes.StringToSend, heldHere);
      e.ToolTip = heldTo(textOf(buttons_.Fields("ToolTip")), sizes.ToolTip, heldHere);
    }
    buttons = read;
    held.buttons = heldHere;
  } catch (const std::exception&) {
    report("Error Reading Database");
  }
  // The function keys are read even when the buttons failed. On a store that is not open both
  // parts fail, so the same text is reported twice.
  try {
    int heldHere = 0;
    FunctionKeyEntries read = keys;
    for (keys_.MoveFirst(); !keys_.Eof(); keys_.MoveNext()) {
      const int i = indexOf(keys_.Fields("keycodereference"), kFunctionKeyCount);
      if (i < 0) continue;
      auto& e = read[static_cast<std::size_t>(i)];
      e.FunctionCode = codeOf(keys_.Fields("FunctionCode"));
      e.FunctionKey_Text = heldTo(textOf(keys_.Fields("FunctionKey_Text")), sizes.FunctionKey_Text, heldHere);
    }
    keys = read;
    held.keys = heldHere;
  } catch (const std::exception&) {
    report("Error Reading Database");
  }
  return held;
}

TextSizes KeyStore::Sizes() const {
  TextSizes s;
  if (!IsOpen()) return s;
  s.ButtonCaption = sizeOf(buttons_, "ButtonCaption");
  s.ToolTip = sizeOf(buttons_, "ToolTip");
  s.StringToSend = sizeOf(buttons_, "StringToSend");
  s.FunctionKey_Text = sizeOf(keys_, "FunctionKey_Text");
  return s;
}

// The table's rows drive the loop, so an entry whose row is missing is not written and gives no
// error. This save and SaveFunctionKeys commit separately: if the second fails, the first stays
// stored.
std::optional<std::string> KeyStore::SaveButtons(const ButtonEntries& buttons) {
  if (!IsOpen()) return std::string("the database is not open");
  return inTransaction(database_, [&] {
    for (buttons_.MoveFirst(); !buttons_.Eof(); buttons_.MoveNext()) {
      const int i = indexOf(buttons_.Fields("ButtonNumber"), kButtonCount);
      if (i < 0) continue;
      const auto& e = buttons[static_cast<std::size_t>(i)];
      buttons_.Edit();
      buttons_.Fields("FunctionCode") = static_cast<std::int32_t>(e.FunctionCode);
      buttons_.Fields("ButtonCaption") = e.ButtonCaption;
      buttons_.Fields("StringToSend") = e.StringToSend;
      buttons_.Fields("ToolTip") = e.ToolTip;
      buttons_.Update();
    }
  });
}

std::optional<std::string> KeyStore::SaveFunctionKeys(const FunctionKeyEntries& keys) {
  if (!IsOpen()) return std::string("the database is not open");
  return inTransaction(database_, [&] {
    for (keys_.MoveFirst(); !keys_.Eof(); keys_.MoveNext()) {
      const int i = indexOf(keys_.Fields("keycodereference"), kFunctionKeyCount);
      if (i < 0) continue;
      const auto& e = keys[static_cast<std::size_t>(i)];
      keys_.Edit();
      keys_.Fields("FunctionCode") = static_cast<std::int32_t>(e.FunctionCode);
      keys_.Fields("FunctionKey_Text") = e.FunctionKey_Text;
      keys_.Update();
    }
  });
}

bool KeyStore::Close(const Report& report) {
  bool ok = true;
  auto step = [&](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      ok = false;
      report("Error Closing DataBase=" + describe(e));
    }
  };
  // Handles that hold nothing are passed over, so closing a store that was only partly opened
  // reports no false errors.
  if (holds(buttons_)) step([&] { buttons_.Close(); });
  if (holds(keys_)) step([&] { keys_.Close(); });
  if (holds(database_)) step([&] { database_.Close(); });
  if (holds(workspace_)) step([&] { workspace_.Close(); });
  // The handles are emptied even if a step failed, so IsOpen is false afterwards and Open can
  // start afresh.
  buttons_ = {};
  keys_ = {};
  database_ = {};
  workspace_ = {};
  return ok;
}

}  // namespace vor::keys

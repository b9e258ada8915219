/*
 * Moves the function keys between the table Ly1FunctionKeys and an array, one recordset row per
 * key. Reading and saving both take the key number from the row itself through keyOf, so the order
 * of the rows does not matter. Exceptions are caught here and reach the caller as a description,
 * with no value meaning success.
 */
#include "outside/lyr1_config/lyr1_keys.h"

#include "platform/values/convert.h"

namespace vor::lyr1 {

bool IsUnusedKey(int key) { return key == 1 || key == 25 || key == 37 || key == 42; }

namespace {

// The key of the recordset's row, or -1 beyond the 48.
int keyOf(const db::Recordset& rs) {
  const auto& v = rs.Fields("KeyCodeReference").Value();
  if (v.isNull() || !values::isNumber(v)) return -1;
  const std::int32_t n = values::toLong(v);
  // Key 48 gives array index 47, the last one; a row numbered 0 or 49 gives -1 and both loops skip
  // it.
  return n >= 1 && n <= kLyr1KeyCount ? n : -1;
}

}  // namespace

std::string HeldToField(std::string text, int size, int* held) {
  bool cut = false;
  text = db::HeldToFieldSize(std::move(text), size, &cut);
  // The count is added to what the caller already has, so one counter can run over many texts.
  if (cut && held) ++*held;
  return text;
}

std::optional<std::string> ReadLyr1Keys(const std::string& path, Lyr1Keys& keys, int* textSize, int* held) {
  try {
    db::Workspace ws = db::CreateWorkspace("", "admin", "");
    db::Database d = ws.OpenDatabase(path, false, true);
    db::Recordset rs = d.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable);
    int size = rs.Fields("FunctionKey_Text").Size();
    if (size <= 0) size = kLyr1TextSize;
    if (textSize) *textSize = size;
    int heldHere = 0;
    // Filled as a copy, so a failure halfway leaves the caller's keys untouched, and a key without
    // a row keeps the value it came with.
    Lyr1Keys read = keys;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      const int k = keyOf(rs);
      if (k < 0) continue;
      auto& e = read[static_cast<std::size_t>(k - 1)];
      const auto& text = rs.Fields("FunctionKey_Text").Value();
      // A text longer than its field (written by other software) is cut
      // to it, so that the keys can be saved again.
      e.Text = HeldToField(text.isNull() ? std::string() : values::toText(text), size, &heldHere);
      const auto& transmit = rs.Fields("Transmit").Value();
      e.Transmit = !transmit.isNull() && values::toBool(transmit);
    }
    rs.Close();
    d.Close();
    ws.Close();
    keys = read;
    if (held) *held = heldHere;
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::optional<std::string> SaveLyr1Keys(const std::string& path, const Lyr1Keys& keys) {
  try {
    db::Workspace ws = db::CreateWorkspace("", "admin", "");
    db::Database d = ws.OpenDatabase(path);
    db::Recordset rs = d.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable);
    std::optional<std::string> failure;
    d.BeginTrans();
    try {
      for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        const int k = keyOf(rs);
        if (k < 0) continue;
        const auto& e = keys[static_cast<std::size_t>(k - 1)];
        rs.Edit();
        rs.Fields("FunctionKey_Text") = e.Text;
        rs.Fields("Transmit") = e.Transmit;
        rs.Update();
      }
      d.CommitTrans();
    } catch (const std::exception& e) {
      // Kept instead of returned, so that the database is still closed below; a failing rollback
      // does not replace this first description.
      failure = e.what();
      try {
        d.Rollback();
      } catch (const std::exception&) {
      }
    }
    d.Close();
    ws.Close();
    return failure;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace vor::lyr1

// frmConfigFunctionKey, "Function Key Configuration": the 48 function key
// combinations of the Lyr2 station bound to a function and a text. Alt + F4
// and Alt + F6 are the operating system's and cannot be edited.
#pragma once

#include "display_station/keys/zandorkeys/key_grid_form.h"

namespace vor::keys {

class frmConfigFunctionKey : public KeyGridForm {
 public:
  explicit frmConfigFunctionKey(KeyEditors& owner);
  // Builds the grid and fills it from the key store.
  void Load();
  // Where ShowFKeyConfig (shown) or loading (not) puts the window.
  void Place(bool shown);

 protected:
  bool Editable(int row) const override { return !IsReservedKey(row); }
  bool TextColumn(int column) const override { return column == 2; }
  int ColumnAfterEnter(int column) const override { return column == 2 ? 1 : 2; }
  bool Capitals(int) const override { return true; }
  int TextSize(int) const override { return sizes_.FunctionKey_Text; }
  std::optional<std::string> Write(KeyStore& store) override;
  int EditorNumber() const override { return 1; }

 private:
  TextSizes sizes_;
};

}  // namespace vor::keys

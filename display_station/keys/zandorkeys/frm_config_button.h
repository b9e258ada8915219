// frmConfigButton, "User Defined Button Configuration": the Lyr2 station's
// 24 user buttons, each a caption of at most 8 characters, a tip, a function
// and a text to send.
#pragma once

#include "display_station/keys/zandorkeys/key_grid_form.h"

namespace vor::keys {

inline constexpr int kCaptionMax = 8;

class frmConfigButton : public KeyGridForm {
 public:
  explicit frmConfigButton(KeyEditors& owner);
  void Load();
  // 800 by 400 when shown by ShowButtonConfig, 745 by 400 while loading.
  void Place(bool topmost, bool loading);

 protected:
  bool TextColumn(int column) const override { return column == 1 || column == 2 || column == 4; }
  int ColumnAfterEnter(int column) const override { return column == 4 ? 1 : column + 1; }
  bool Capitals(int column) const override { return column == 4; }
  int TextSize(int column) const override;
  bool StoreText(int row, int column, const QString& text) override;
  void StoreChoice(int row, const QString& choice) override;
  std::optional<std::string> Write(KeyStore& store) override;
  int EditorNumber() const override { return 2; }

 private:
  TextSizes sizes_;
};

}  // namespace vor::keys

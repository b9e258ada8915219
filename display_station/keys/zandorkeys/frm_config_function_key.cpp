/*
 * Lists the function key combinations one to a grid row, with the function and text bound to each,
 * and saves the edited rows. Load fills the cells from the session after the store has been read
 * into it; Write goes the other way, to the store first and then to the session. Reserved keys are
 * listed with a fixed text, and Editable keeps the base form from opening an editor on them.
 */
#include "display_station/keys/zandorkeys/frm_config_function_key.h"

#include <QComboBox>
#include <QTableWidget>

#include "display_station/keys/common/function_catalogue.h"
#include "display_station/keys/zandorkeys/key_editors.h"

namespace vor::keys {

// Column 1 is edited through the list, which keeps the order of the function catalogue instead of
// being sorted.
frmConfigFunctionKey::frmConfigFunctionKey(KeyEditors& owner)
    : KeyGridForm(owner, Design{"Function Key Configuration",
                                {{"Function Key", 1500}, {"Function Code", 2200}, {"Text String", 3000}},
                                kFunctionKeyCount,
                                1,
                                false,
                                QRect(360, 255, 7035, 4725),
                                QRect(1215, 5280, 1200, 375),
                                QRect(5160, 5295, 1200, 375),
                                "Save Changes",
                                "No Changes Will Be Saved",
                                "Exit Function Key Configuration",
                                "Error OnClick Event=",
                                "Error MSFlexGrid1_EnterCell Event=",
                                "Error MSFlexGrid1_LeaveCell Event="}) {
  setObjectName(QStringLiteral("frmConfigFunctionKey"));
}

void frmConfigFunctionKey::Place(bool shown) {
  const auto& s = owner_.session;
  SetTopmost(shown);
  setGeometry(s.FKeyLeft, s.FKeyTop, shown ? 525 : 470, 450);
  show();
}

// LoadStep runs the onLoadStep hook and then the step, and shows the text of an exception in the
// status bar, where a later failure replaces it.
void frmConfigFunctionKey::Load() {
  // A failing step is reported and loading goes on with the next one.
  LoadStep("grid", [&] { BuildGrid(); });
  // ShowFKeyConfig sets the requested position only after loading, so this uses the one the
  // session already has; Place(true) then moves the window and widens it from 470 to 525.
  LoadStep("place", [&] { Place(false); });
  LoadStep("store", [&] { ReadStore(sizes_); });
  LoadStep("topmost", [&] { SetTopmost(true); });
  for (int r = 1; r <= kFunctionKeyCount; ++r) {
    // Grid row 0 is the header, so row 48 shows FunctionKeys[47].
    const auto& e = owner_.session.FunctionKeys[static_cast<std::size_t>(r - 1)];
    LoadStep("label", [&] { SetTextMatrix(r, 0, QString::fromStdString(KeyLabel(r))); });
    LoadStep("function", [&] { SetTextMatrix(r, 1, QString::fromStdString(FunctionNameOfCode(e.FunctionCode))); });
    LoadStep("text", [&] {
      // Making a reserved cell current below runs the leave and enter handlers, but both return at
      // once for a row that is not editable.
      if (!IsReservedKey(r)) {
        SetTextMatrix(r, 2, QString::fromStdString(e.FunctionKey_Text));
        return;
      }
      SetTextMatrix(r, 2, QString::fromUtf8(kReservedText.data(), static_cast<int>(kReservedText.size())));
      // The reserved key becomes the current cell (so the last one, Alt +
      // F6, stays current) without being selected, so that its label shows
      // red; the view stays at the top, as the grid does not follow its
      // current cell by itself.
      grid_->setCurrentCell(r - 1, 0, QItemSelectionModel::NoUpdate);
      grid_->item(r - 1, 0)->setForeground(QColor(255, 0, 0));
    });
  }
  LoadStep("rows", [&] {
    FitRows();
    grid_->scrollToTop();
  });
  owner_.session.GridChanged = false;
}

std::optional<std::string> frmConfigFunctionKey::Write(KeyStore& store) {
  FunctionKeyEntries rows = owner_.session.FunctionKeys;
  for (int k = 1; k <= kFunctionKeyCount; ++k) {
    auto& e = rows[static_cast<std::size_t>(k - 1)];
    e.FunctionCode = FunctionCodeOfName(TextMatrix(k, 1).toStdString());
    e.FunctionKey_Text = TextMatrix(k, 2).toStdString();
  }
  // The session is replaced only after a successful save, so a failed one leaves it as it was.
  if (auto failure = store.SaveFunctionKeys(rows)) return failure;
  owner_.session.FunctionKeys = rows;
  return std::nullopt;
}

}  // namespace vor::keys

/*
 * Shows the user buttons one to a grid row, lets them be edited and writes them back. Load reads
 * the store into the shared session and copies the session's entries into the cells. From then on
 * the cells hold the edits: the base form calls StoreText or StoreChoice as a cell is left, and
 * Write once Save is confirmed. Write turns the cells into entries again, and the session takes
 * them only after the store has.
 */
#include "display_station/keys/zandorkeys/frm_config_button.h"

#include <QComboBox>
#include <QTableWidget>

#include "display_station/keys/common/function_catalogue.h"
#include "display_station/keys/zandorkeys/key_editors.h"
#include "platform/ui/message_box.h"

namespace vor::keys {

// Positions and widths are in twips, 15 to a pixel, so the first column's 900 is 60 pixels. Column
// 3 is the one edited through the list, which is sorted here.
frmConfigButton::frmConfigButton(KeyEditors& owner)
    : KeyGridForm(owner, Design{"User Defined Button Configuration",
                                {{"Button #", 900},
                                 {"Button Caption", 1400},
                                 {"Button Tip String", 3200},
                                 {"Function Code", 2200},
                                 {"Text String", 3200}},
                                kButtonCount,
                                3,
                                true,
                                QRect(345, 360, 11220, 4005),
                                QRect(3480, 4725, 1300, 375),
                                QRect(6990, 4725, 1300, 375),
                                nullptr,
                                nullptr,
                                "Exit Button Configuration",
                                "Error On OkClick Event=",
                                "Error On MSFlexGrid1_EnterCell Event=",
                                "Error On MSFlexGrid1_LeaveCell Event="}) {
  setObjectName(QStringLiteral("frmConfigButton"));
}

void frmConfigButton::Place(bool topmost, bool loading) {
  const auto& s = owner_.session;
  SetTopmost(topmost);
  setGeometry(s.ButtonLeft, s.ButtonTop, loading ? 745 : 800, 400);
  show();
}

int frmConfigButton::TextSize(int column) const {
  switch (column) {
    case 1: return sizes_.ButtonCaption;
    case 2: return sizes_.ToolTip;
    default: return sizes_.StringToSend;
  }
}

void frmConfigButton::Load() {
  BuildGrid();
  Place(false, true);
  // A store that does not open does not stop the loading: the rows then show what the session
  // already held.
  ReadStore(sizes_);
  Place(true, true);
  for (int n = 1; n <= kButtonCount; ++n) {
    const auto& e = owner_.session.Buttons[static_cast<std::size_t>(n - 1)];
    SetTextMatrix(n, 0, QString::number(n));
    grid_->item(n - 1, 0)->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetTextMatrix(n, 3, QString::fromStdString(FunctionNameOfCode(e.FunctionCode)));
    SetTextMatrix(n, 4, QString::fromStdString(e.StringToSend));
    SetTextMatrix(n, 1, QString::fromStdString(e.ButtonCaption));
    SetTextMatrix(n, 2, QString::fromStdString(e.ToolTip));
  }
  FitRows();
  // Cancel asks for confirmation only when this is set, and the shared session may still carry it
  // from an earlier editor.
  owner_.session.GridChanged = false;
}

// Called as a text cell is left. A caption of 8 characters is stored; one of 9 is refused and the
// cell keeps its previous text.
bool frmConfigButton::StoreText(int row, int column, const QString& text) {
  if (column == 1 && text.size() > kCaptionMax) {
    // The window takes its loading size around the warning.
    Place(false, true);
    ui::showMessageBox("Button Caption Too Long - 8 Character Maximum", ui::kOkOnly);
    Place(true, true);
    return false;
  }
  return KeyGridForm::StoreText(row, column, text);
}

// Unassigning empties the caption, tip and text cells directly, without going through StoreText.
void frmConfigButton::StoreChoice(int row, const QString& choice) {
  if (choice == QLatin1String(kUnassign.data(), static_cast<int>(kUnassign.size()))) {
    SetTextMatrix(row, 1, {});
    SetTextMatrix(row, 2, {});
    SetTextMatrix(row, 4, {});
  }
  KeyGridForm::StoreChoice(row, choice);
}

std::optional<std::string> frmConfigButton::Write(KeyStore& store) {
  ButtonEntries rows = owner_.session.Buttons;
  for (int n = 1; n <= kButtonCount; ++n) {
    auto& e = rows[static_cast<std::size_t>(n - 1)];
    e.FunctionCode = FunctionCodeOfName(TextMatrix(n, 3).toStdString());
    e.ButtonCaption = TextMatrix(n, 1).toStdString();
    e.StringToSend = TextMatrix(n, 4).toStdString();
    e.ToolTip = TextMatrix(n, 2).toStdString();
  }
  // On failure the session keeps its old entries, and the form stays open with the edits still in
  // its cells.
  if (auto failure = store.SaveButtons(rows)) return failure;
  owner_.session.Buttons = rows;
  return std::nullopt;
}

}  // namespace vor::keys

// A control's change handler runs for every change of its value, whether
// the operator made it or code set it, and only when the value really
// changed; the programs' handlers rely on both (a value set by code mirrors
// itself into a partner control through the handler). These connect a
// handler with those rules, so that code setting a value runs the same
// handler as the operator typing it.
//
// The pattern behind them: connect to the Qt signal that fires for both
// sources (QLineEdit::textChanged, QAbstractButton::toggled,
// QComboBox::currentIndexChanged), never to the operator-only ones
// (textEdited, clicked, activated), and do not block signals around a
// programmatic change whose handler is meant to run.
#pragma once

#include <QMetaObject>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLineEdit;

namespace vor::ui {

// Change of a text box (MaskedEdit included): typed, pasted or setText.
QMetaObject::Connection onChange(QLineEdit* edit, std::function<void()> handler);

// Change of an editable combo box's text: typed, setEditText or
// setCurrentText. Choosing an entry of the list, by the operator or by code,
// is the box's Click (onClick), not a Change.
// Note: Qt makes the first entry added to an empty editable combo box
// current and shows its text (that raises Click).
void onChange(QComboBox* combo, std::function<void()> handler);

// Click of a combo box: the chosen entry (its current index) changed, by
// the operator or by setCurrentIndex.
QMetaObject::Connection onClick(QComboBox* combo, std::function<void()> handler);

// Click of a check box (its value changed either way) or of an option button
// (it became the chosen one), by the operator or by setChecked.
QMetaObject::Connection onClick(QAbstractButton* button, std::function<void()> handler);

}  // namespace vor::ui

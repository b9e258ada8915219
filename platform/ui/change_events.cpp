#include "platform/ui/change_events.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <memory>

namespace vor::ui {

QMetaObject::Connection onChange(QLineEdit* edit, std::function<void()> handler) {
  return QObject::connect(edit, &QLineEdit::textChanged, edit, [handler = std::move(handler)] { handler(); });
}

void onChange(QComboBox* combo, std::function<void()> handler) {
  // QComboBox shows a chosen entry's text (editTextChanged) before it
  // announces the new index, so at that moment the index already differs
  // from the last one announced: that marks a list choice.
  auto announced = std::make_shared<int>(combo->currentIndex());
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [announced](int index) { *announced = index; });
  QObject::connect(combo, &QComboBox::editTextChanged, combo,
                   [combo, announced, handler = std::move(handler)](const QString& text) {
                     const int index = combo->currentIndex();
                     if (index >= 0 && index != *announced && combo->itemText(index) == text) return;
                     handler();
                   });
}

QMetaObject::Connection onClick(QComboBox* combo, std::function<void()> handler) {
  return QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [handler = std::move(handler)] { handler(); });
}

QMetaObject::Connection onClick(QAbstractButton* button, std::function<void()> handler) {
  return QObject::connect(button, &QAbstractButton::toggled, button,
                          [button, handler = std::move(handler)](bool checked) {
                            if (checked || !button->autoExclusive()) handler();
                          });
}

}  // namespace vor::ui

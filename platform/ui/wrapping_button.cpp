/*
 * Paints a push button in two passes when its caption is too wide for one line, and otherwise
 * leaves the painting to QPushButton.
 */
#include "platform/ui/wrapping_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace vor::ui {

WrappingButton::WrappingButton(QWidget* parent) : QPushButton(parent) { setProperty("wrapsCaption", true); }

void WrappingButton::paintEvent(QPaintEvent* event) {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  QString plain = text();
  plain.remove(QLatin1Char('&'));
  // A caption that fits on one line is drawn as any button draws it.
  if (text().isEmpty() || !option.icon.isNull() || fontMetrics().horizontalAdvance(plain) <= contents.width()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  const QString caption = option.text;
  // Cleared so that the style draws the bare button; the copy keeps its "&", which kCaptionFlags
  // turns into an underline.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  painter.drawItemText(contents, kCaptionFlags, palette(), isEnabled(), caption, QPalette::ButtonText);
}

}  // namespace vor::ui

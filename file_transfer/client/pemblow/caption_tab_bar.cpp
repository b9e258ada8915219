/*
 * Measures and paints tabs whose captions are broken onto two lines. The size hint and the
 * painting both take their text from ShownText, so the room reserved fits what is drawn, while
 * tabText keeps the caption as given.
 */
#include "file_transfer/client/pemblow/caption_tab_bar.h"

#include <QFontMetrics>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>
#include <climits>

namespace vor::pemblow {

CaptionTabBar::CaptionTabBar(QWidget* parent) : QTabBar(parent) {
  setElideMode(Qt::ElideNone);
  setUsesScrollButtons(false);
  setExpanding(false);
}

QString CaptionTabBar::ShownText(int index) const {
  const QStringList words = tabText(index).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // With fewer than two words there is no place to break; a blank caption gives an empty text.
  if (words.size() < 2) return words.join(QLatin1Char(' '));
  const QFontMetrics metrics = fontMetrics();
  QString shown;
  int narrowest = INT_MAX;
  // Each gap between words is tried and the one whose wider line is narrowest wins, the earliest
  // on a tie. With letters of equal width, "File System (Names)" breaks after "System": 11 against
  // 7, where the other break gives 14.
  for (qsizetype split = 1; split < words.size(); ++split) {
    const QString first = words.mid(0, split).join(QLatin1Char(' '));
    const QString second = words.mid(split).join(QLatin1Char(' '));
    const int width = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    if (width < narrowest) {
      narrowest = width;
      shown = first + QLatin1Char('\n') + second;
    }
  }
  return shown;
}

QSize CaptionTabBar::tabSizeHint(int index) const {
  QStyleOptionTab option;
  initStyleOption(&option, index);
  option.text = ShownText(index);
  // This measures line by line, so the width is that of the wider line and the height covers both.
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
  const QSize icon = option.icon.isNull() ? QSize(0, 0) : option.iconSize;
  // The gap the style leaves between a tab's picture and its text.
  const int iconGap = option.icon.isNull() ? 0 : 4;
  const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
  const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
  const QSize contents(text.width() + icon.width() + iconGap + hframe, std::max(text.height(), icon.height()) + vframe);
  return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

// Never narrower than the whole caption.
QSize CaptionTabBar::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void CaptionTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const auto draw = [&](int index) {
    QStyleOptionTab option;
    initStyleOption(&option, index);
    option.text = ShownText(index);
    painter.drawControl(QStyle::CE_TabBarTab, option);
  };
  // The current tab last, over the edges of its neighbours.
  for (int i = 0; i < count(); ++i)
    if (i != currentIndex()) draw(i);
  if (currentIndex() >= 0) draw(currentIndex());
}

}  // namespace vor::pemblow

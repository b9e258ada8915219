#include "testing/support/cut_texts.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTextDocument>

namespace vor::testsupport {

std::vector<std::string> CutTexts(QWidget* window, Headers headers) {
  std::vector<std::string> cut;
  // A parent clips its children: a control reaching out of any widget it
  // lies in, up to the window, is cut (on the left or above as much as on
  // the right or below).
  auto outside = [window](QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
      if (!p->rect().contains(QRect(w->mapTo(p, QPoint(0, 0)), w->size()))) return true;
      if (p == window) break;
    }
    return false;
  };
  auto check = [&](QWidget* w, QString text, int needed, int room) {
    if (needed > room || outside(w)) cut.push_back(w->objectName().toStdString() + ": " + text.toStdString());
  };
  auto plain = [](QString t) { return t.remove(QLatin1Char('&')); };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      if (b->text().isEmpty()) continue;
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
      check(b, b->text(), b->fontMetrics().horizontalAdvance(plain(b->text())), contents.width());
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      auto* b = static_cast<QAbstractButton*>(w);
      if (!b->text().isEmpty()) check(b, b->text(), b->sizeHint().width(), b->width());
    } else if (auto* h = qobject_cast<QHeaderView*>(w); h && headers == Headers::Check) {
      // Each section's text; where sections are highlighted, the current
      // one's is drawn bold.
      QFont font = h->font();
      if (h->highlightSections()) font.setBold(true);
      const QFontMetrics metrics(font);
      const QString view = h->parentWidget() ? h->parentWidget()->objectName() : h->objectName();
      for (int i = 0; i < h->count(); ++i) {
        const QString text = h->model() ? h->model()->headerData(i, h->orientation()).toString() : QString();
        if (h->isSectionHidden(i) || text.isEmpty()) continue;
        QStyleOptionHeader option;
        option.initFrom(h);
        option.text = text;
        option.rect = h->orientation() == Qt::Horizontal ? QRect(0, 0, h->sectionSize(i), h->height())
                                                         : QRect(0, 0, h->width(), h->sectionSize(i));
        const QRect label = h->style()->subElementRect(QStyle::SE_HeaderLabel, &option, h);
        if (metrics.horizontalAdvance(text) > label.width())
          cut.push_back(view.toStdString() + ": " + text.toStdString());
      }
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      // A status bar's panels show what fits of a passing text.
      bool panel = false;
      for (QWidget* p = l->parentWidget(); p && p != window && !panel; p = p->parentWidget())
        panel = qobject_cast<QStatusBar*>(p) != nullptr;
      if (panel) continue;
      if (l->wordWrap() || l->text().isEmpty() || l->text().contains(QLatin1Char('\n')) || l->pixmap().isNull() == false)
        continue;
      if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
        continue;
      check(l, l->text(), l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width() - 2 * l->margin());
    }
  }
  return cut;
}

}  // namespace vor::testsupport

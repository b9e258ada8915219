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
#include <QTreeView>

#include "platform/ui/column_widths.h"

namespace vor::testsupport {

std::vector<std::string> CutTexts(QWidget* window) {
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
      if (b->property("wrapsCaption").toBool()) {
        // Broken at blanks: a word wider than the button, or more lines
        // than its height holds, is cut.
        const QRect lines = b->fontMetrics().boundingRect(contents, Qt::AlignCenter | Qt::TextWordWrap, plain(b->text()));
        check(b, b->text(), lines.height() > contents.height() ? contents.width() + 1 : lines.width(), contents.width());
      } else {
        check(b, b->text(), b->fontMetrics().horizontalAdvance(plain(b->text())), contents.width());
      }
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      auto* b = static_cast<QAbstractButton*>(w);
      if (!b->text().isEmpty()) check(b, b->text(), b->sizeHint().width(), b->width());
    } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
      // A section's caption as the header lays it out: within its margins,
      // beside the sort arrow of the sorted section, in the section's font,
      // bold where the section is highlighted for a selection in it.
      auto highlighted = [h](int i) {
        if (!h->highlightSections() || !h->selectionModel()) return false;
        for (const QModelIndex& at : h->selectionModel()->selectedIndexes())
          if ((h->orientation() == Qt::Horizontal ? at.column() : at.row()) == i) return true;
        return false;
      };
      for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i) || h->sectionSize(i) == 0 || !h->model()) continue;
        // A width the user chose is kept whatever it cuts.
        if (ui::columnWidthIsUsers(*h, i)) continue;
        QStyleOptionHeader option;
        option.initFrom(h);
        option.state |= h->orientation() == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None;
        option.orientation = h->orientation();
        option.section = i;
        option.text = h->model()->headerData(i, h->orientation()).toString();
        option.rect = h->orientation() == Qt::Horizontal ? QRect(0, 0, h->sectionSize(i), h->height())
                                                          : QRect(0, 0, h->width(), h->sectionSize(i));
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == i)
          option.sortIndicator = h->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                               : QStyleOptionHeader::SortUp;
        const QVariant role = h->model()->headerData(i, h->orientation(), Qt::FontRole);
        QFont font = role.canConvert<QFont>() ? role.value<QFont>().resolve(h->font()) : h->font();
        if (highlighted(i)) font.setBold(true);
        const QFontMetrics metrics(font);
        const int room = h->style()->subElementRect(QStyle::SE_HeaderLabel, &option, h).width();
        if (!option.text.isEmpty() && metrics.horizontalAdvance(option.text) > room)
          cut.push_back(h->parentWidget()->objectName().toStdString() + ": " + option.text.toStdString());
      }
    } else if (auto* v = qobject_cast<QTreeView*>(w)) {
      // The cells of a list: a column narrower than a cell's text cuts it.
      QAbstractItemModel* model = v->model();
      for (int c = 0; model && c < model->columnCount(); ++c) {
        if (v->isColumnHidden(c) || v->columnWidth(c) == 0 || ui::columnWidthIsUsers(*v->header(), c)) continue;
        const int tree = v->treePosition() < 0 ? v->header()->logicalIndex(0) : v->treePosition();
        const int indent = c == tree && v->rootIsDecorated() ? v->indentation() : 0;
        for (int r = 0; r < model->rowCount(); ++r) {
          const QModelIndex index = model->index(r, c);
          const QString text = index.data().toString();
          if (!text.isEmpty() && v->sizeHintForIndex(index).width() + indent > v->columnWidth(c)) {
            cut.push_back(v->objectName().toStdString() + ": " + text.toStdString());
            break;
          }
        }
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

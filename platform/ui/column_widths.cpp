#include "platform/ui/column_widths.h"

#include <QTreeView>

#include <algorithm>

namespace vor::ui {

namespace {

// Widens the list's own columns to their texts and records the widths they
// end with; `users` marks the columns whose widths are the user's.
void fitOwnColumns(QTreeView& view, const std::vector<bool>& users) {
  QHeaderView& header = *view.header();
  QVariantList given;
  for (int c = 0; c < header.count(); ++c) {
    const bool user = c < static_cast<int>(users.size()) && users[static_cast<std::size_t>(c)];
    // A column hidden or given no width is meant not to show.
    if (!user && !header.isSectionHidden(c) && header.sectionSize(c) > 0) {
      // The cells' need through the view's base, where it is public.
      const int cells = static_cast<const QAbstractItemView&>(view).sizeHintForColumn(c);
      const int needed = std::max(header.sectionSizeHint(c), cells);
      if (header.sectionSize(c) < needed) header.resizeSection(c, needed);
    }
    given.push_back(user ? -1 : header.sectionSize(c));
  }
  header.setProperty(kListColumnWidthsProperty, given);
}

}  // namespace

void fitColumnsToTexts(QTreeView& view, const std::vector<bool>& stored) { fitOwnColumns(view, stored); }

void refitColumnsToTexts(QTreeView& view) {
  const QHeaderView& header = *view.header();
  std::vector<bool> users;
  for (int c = 0; c < header.count(); ++c) users.push_back(columnWidthIsUsers(header, c));
  fitOwnColumns(view, users);
}

}  // namespace vor::ui

// Whose a list view's column widths are. A width read from the user's
// settings, or one the user has set since the columns were built, is the
// user's: the list keeps it, whatever it cuts. A column with no stored width
// is the list's own: it opens wide enough for its caption and its cells, and
// keeps fitting them as rows come and go or the font changes, until the user
// sets its width.
#pragma once

#include <QHeaderView>
#include <QVariant>

#include <vector>

class QTreeView;

namespace vor::ui {

// The header's record: per column, the width the list last gave a column of
// its own, or -1 for a width that is the user's.
inline constexpr char kListColumnWidthsProperty[] = "vorListColumnWidths";

// Once the columns are built with their stored or default widths:
// `stored[c]` tells whether column c took its width from the settings (a
// column past the end of `stored` did not). Widens each of the list's own
// shown columns (not hidden, not of width 0) that is narrower than its
// caption (with room for the sort arrow) or one of its cells needs; never
// narrows one.
void fitColumnsToTexts(QTreeView& view, const std::vector<bool>& stored);
// The same for the columns that are still the list's own, after rows came
// or went or the font changed; a column the user has set since is left as
// it is, and from then on is the user's.
void refitColumnsToTexts(QTreeView& view);

// Whether the column's width is the user's (see above). A list built
// without fitColumnsToTexts tells nothing: its widths count as its own. A
// stretched last section follows the view, not the user.
inline bool columnWidthIsUsers(const QHeaderView& header, int column) {
  const QVariantList given = header.property(kListColumnWidthsProperty).toList();
  if (column < 0 || column >= given.size()) return false;
  const int width = given[column].toInt();
  if (width < 0) return true;
  if (header.stretchLastSection() && header.logicalIndex(header.count() - 1) == column) return false;
  return header.sectionSize(column) != width;
}

}  // namespace vor::ui

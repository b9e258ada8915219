#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace vor::ui {

// Where Tab (Shift+Tab: `back`) goes in a grid of editable cells: the next
// cell after (row, column) in reading order, from a row's last column to the
// next row's first (back: the other way), that `takesInput`; rows run from
// `firstRow` to `lastRow`, columns from 0 to `columns` - 1. None past the
// first or last such cell: what Tab does there (leave the grid, keep the
// current cell) is the caller's.
inline std::optional<std::pair<int, int>> tabCell(int row, int column, int firstRow, int lastRow, int columns,
                                                  bool back, const std::function<bool(int, int)>& takesInput) {
  if (columns <= 0) return std::nullopt;
  const int step = back ? -1 : 1;
  for (int cell = row * columns + column + step; cell >= firstRow * columns && cell < (lastRow + 1) * columns;
       cell += step)
    if (takesInput(cell / columns, cell % columns)) return std::pair{cell / columns, cell % columns};
  return std::nullopt;
}

}  // namespace vor::ui

// The ways people move a list's highlight, each followed by the list's
// command, which must act on the row highlighted on screen when it is given
// (or on nothing when no row is highlighted): a left, right or middle click,
// a press dragged over rows, a release that falls a few pixels into the next
// row, the keys, Ctrl+click and Ctrl+Space taking the highlight off, a
// click on no row, a sort, a refill, a command that ends (Edit, Cancel) and
// a delete armed on one row before another is chosen.
//
// A list's test gives the list, how a row's record key reads on screen, and
// its command; each case says what it did, what was highlighted and what
// the command acted on when they differ.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/item_choice.h"

namespace vor::testsupport {

struct ListUnderTest {
  QAbstractItemView* view = nullptr;
  // The record key (its ID) of a row, as the row shows it.
  std::function<std::string(const QModelIndex&)> keyOf;
  // Gives the command and returns the key of the record it acted on, ""
  // when it acted on none.
  std::function<std::string()> command;
  // Optional: the list's own sort (a header click).
  std::function<void()> sort;
  // Optional: the program's refill of the list.
  std::function<void()> refill;
  // Optional: a command that ends and leaves the list as the program leaves
  // it (Edit, then Cancel in the editor).
  std::function<void()> commandThatEnds;
  // Optional: arms a delete on the highlighted row, and confirms an armed
  // delete as it stands (the key of the record it deleted, "" for none).
  // The case chooses another row in between: the confirm must delete the
  // row highlighted or nothing, never the armed one.
  std::function<void()> armDelete;
  std::function<std::string()> confirm;
  // Optional: puts back what the command changed, before the next case.
  std::function<void()> restore;
  // A list whose command acts on every row selected on screen (several may
  // be): the command returns the keys of the rows it acted on in the list's
  // order, one a line, and each case checks them against the rows selected.
  bool severalRows = false;
};

namespace list_cases {

inline QModelIndex row(const QAbstractItemView* view, int n) { return view->model()->index(n, 0); }

// A point of a row where the list shows it: a little into its first column
// (the middle of a row wider than the list lies beyond its right edge).
inline QPoint shownPoint(const QAbstractItemView* view, const QModelIndex& index) {
  const QRect rect = view->visualRect(index);
  return QPoint(rect.left() + std::min(12, rect.width() / 2), rect.center().y());
}
inline QPoint shownPoint(const QTreeWidget* view, const QTreeWidgetItem* item) {
  return shownPoint(view, view->indexFromItem(item));
}

inline QPoint middleOf(const QAbstractItemView* view, int n) { return shownPoint(view, row(view, n)); }

inline std::string highlightedKey(const ListUnderTest& list) {
  if (list.severalRows) {
    // The rows selected, in the order the list shows them.
    QModelIndexList rows = list.view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [&list](const QModelIndex& a, const QModelIndex& b) {
      return list.view->visualRect(a).top() < list.view->visualRect(b).top();
    });
    std::string keys;
    for (const QModelIndex& index : rows) keys += (keys.empty() ? "" : "\n") + list.keyOf(index);
    return keys;
  }
  const QModelIndex index = ui::highlightedIndex(list.view);
  return index.isValid() ? list.keyOf(index) : std::string();
}

inline void click(const ListUnderTest& list, int n, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = {}) {
  QTest::mouseClick(list.view->viewport(), button, modifiers, middleOf(list.view, n));
}

// A press on row `from`, moved in steps to `to` (its point `at`), released there.
inline void drag(const ListUnderTest& list, int from, QPoint at) {
  QWidget* viewport = list.view->viewport();
  const QPoint start = middleOf(list.view, from);
  QTest::mousePress(viewport, Qt::LeftButton, {}, start);
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(viewport, start + (at - start) * step / 4);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

}  // namespace list_cases

// Runs every case on `list`, which must show at least four rows, all in
// view. Each case begins with a left click on a row, the choice it moves on from.
inline void runListCases(const ListUnderTest& list) {
  using namespace list_cases;
  ASSERT_GE(list.view->model()->rowCount(), 4) << "the list needs four rows for its cases";
  struct Case {
    std::string name;
    int firstClick;
    std::function<void()> move;
    bool mustMove;  // the way moves the highlight off the first row
    bool armed = false;  // a delete is armed on the first row's record
  };
  QWidget* view = list.view;
  std::vector<Case> cases = {
      {"a right-click on another row", 0, [&] { click(list, 2, Qt::RightButton); }, true},
      {"a middle click on another row", 0, [&] { click(list, 1, Qt::MiddleButton); }, true},
      {"a press dragged over two rows", 0, [&] { drag(list, 0, middleOf(list.view, 2)); }, true},
      {"a click released 6 pixels into the next row", 1,
       [&] { drag(list, 1, list.view->visualRect(row(list.view, 2)).topLeft() + QPoint(8, 6)); }, true},
      {"Down", 0, [&] { QTest::keyClick(view, Qt::Key_Down); }, true},
      {"End", 0, [&] { QTest::keyClick(view, Qt::Key_End); }, true},
      {"Ctrl+click on the highlighted row", 1, [&] { click(list, 1, Qt::LeftButton, Qt::ControlModifier); }, true},
      {"Ctrl+Space on the highlighted row", 1, [&] { QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier); }, true},
      {"a click on no row", 1,
       [&] {
         list.view->scrollToTop();
         const QPoint below(4, list.view->viewport()->height() - 2);
         if (list.view->indexAt(below).isValid())
           ADD_FAILURE() << "the list shows no room below its rows for a click on no row";
         QTest::mouseClick(list.view->viewport(), Qt::LeftButton, {}, below);
       },
       false},
  };
  if (list.sort) cases.push_back({"a sort", 1, list.sort, false});
  if (list.refill) cases.push_back({"a refill", 1, list.refill, false});
  if (list.commandThatEnds) cases.push_back({"a command that ended", 1, list.commandThatEnds, false});
  if (list.sort && list.commandThatEnds)
    cases.push_back({"a sort, then a command that ended", 1,
                     [&] {
                       list.sort();
                       list.commandThatEnds();
                     },
                     false});
  if (list.armDelete && list.confirm) {
    cases.push_back({"a delete armed, then a click on another row", 1,
                     [&] {
                       list.armDelete();
                       click(list, 3);
                     },
                     true, true});
    cases.push_back({"a delete armed, then a right-click on another row", 1,
                     [&] {
                       list.armDelete();
                       click(list, 3, Qt::RightButton);
                     },
                     true, true});
    cases.push_back({"a delete armed, then Down", 1,
                     [&] {
                       list.armDelete();
                       QTest::keyClick(view, Qt::Key_Down);
                     },
                     true, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("after " + c.name);
    view->setFocus();
    list.view->scrollToTop();
    click(list, c.firstClick);
    const std::string first = highlightedKey(list);
    ASSERT_FALSE(first.empty()) << "a left click on row " << c.firstClick << " highlighted nothing";
    c.move();
    QApplication::processEvents();
    const std::string highlighted = highlightedKey(list);
    if (c.mustMove) {
      EXPECT_NE(highlighted, first) << "the way did not move the highlight off " << first << ": the case proves nothing";
    }
    if (c.armed) {
      const std::string deleted = list.confirm();
      EXPECT_NE(deleted, first) << "the delete armed on " << first << " survived the choice of another row";
      EXPECT_TRUE(deleted.empty() || deleted == highlighted)
          << "the confirm deleted " << deleted << " with " << (highlighted.empty() ? "no row" : highlighted)
          << " highlighted";
    } else {
      const std::string actedOn = list.command();
      EXPECT_EQ(actedOn, highlighted) << "the command acted on " << (actedOn.empty() ? "nothing" : actedOn)
                                      << " with " << (highlighted.empty() ? "no row" : highlighted) << " highlighted";
    }
    if (list.restore) list.restore();
  }
}

}  // namespace vor::testsupport

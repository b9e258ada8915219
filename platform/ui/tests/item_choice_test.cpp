#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/item_choice.h"
#include "testing/support/app_support.h"
#include "testing/support/list_cases.h"

namespace {

using vor::testsupport::AppFirst;

// Enough rows that Page Down moves by a page, not to the end.
const std::vector<std::string> kRows = {"Alpha",  "Bravo",   "Charlie", "Delta", "Echo",    "Foxtrot", "Golf",
                                        "Hotel",  "India",   "Juliett", "Kilo",  "Lima",    "Mike",    "November",
                                        "Oscar",  "Papa",    "Quebec",  "Romeo", "Sierra",  "Tango",   "Uniform",
                                        "Victor", "Whiskey", "Xray",    "Yankee", "Zulu"};

// One list of either kind in a dialog with a default button, its choices
// written down as the handler saw them: the row's text and whether that row
// was the selected one when the handler ran.
struct ChoiceList {
  QDialog window;
  QAbstractItemView* view = nullptr;
  QPushButton* ok = nullptr;
  std::vector<std::string> chosen;
  bool selectedWhenChosen = true;
  int okClicks = 0;

  std::function<std::string()> current;
  std::function<void(int)> setCurrentByCode;
  std::function<void()> refillByCode;
  std::function<QRect(int)> rowRect;

  explicit ChoiceList(bool tree) {
    auto* layout = new QVBoxLayout(&window);
    if (tree) {
      auto* list = new QTreeWidget(&window);
      list->setColumnCount(1);
      list->setRootIsDecorated(false);
      const auto fill = [list] {
        list->clear();
        for (const std::string& row : kRows) new QTreeWidgetItem(list, {QString::fromStdString(row)});
      };
      fill();
      vor::ui::onItemChosen(list, [this](QTreeWidgetItem* item) {
        chosen.push_back(item ? item->text(0).toStdString() : std::string());
        selectedWhenChosen = selectedWhenChosen && (!item || item->isSelected());
      });
      view = list;
      current = [list] { return list->currentItem() ? list->currentItem()->text(0).toStdString() : std::string(); };
      setCurrentByCode = [list](int row) { list->setCurrentItem(list->topLevelItem(row)); };
      refillByCode = [list, fill] {
        vor::ui::HighlightByCode byCode(list);
        fill();
        list->setCurrentItem(list->topLevelItem(3));
      };
      rowRect = [list](int row) { return list->visualItemRect(list->topLevelItem(row)); };
    } else {
      auto* list = new QListWidget(&window);
      const auto fill = [list] {
        list->clear();
        for (const std::string& row : kRows) list->addItem(QString::fromStdString(row));
      };
      fill();
      vor::ui::onItemChosen(list, [this](QListWidgetItem* item) {
        chosen.push_back(item ? item->text().toStdString() : std::string());
        selectedWhenChosen = selectedWhenChosen && (!item || item->isSelected());
      });
      view = list;
      current = [list] { return list->currentItem() ? list->currentItem()->text().toStdString() : std::string(); };
      setCurrentByCode = [list](int row) { list->setCurrentRow(row); };
      refillByCode = [list, fill] {
        vor::ui::HighlightByCode byCode(list);
        fill();
        list->setCurrentRow(3);
      };
      rowRect = [list](int row) { return list->visualItemRect(list->item(row)); };
    }
    ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &window, [this] { ++okClicks; });
    layout->addWidget(view);
    layout->addWidget(ok);
    window.resize(240, 200);
    window.show();
    view->setFocus();
  }

  void click(int row) { QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowRect(row).center()); }
};

class ItemChoice : public AppFirst<>, public ::testing::TestWithParam<bool> {};

// The operator's way to a row, and what the handler must then have been
// told: each key that moves the highlight chooses the highlighted row once,
// a key that moves nothing chooses nothing.
TEST_P(ItemChoice, AClickOrAKeyThatMovesTheHighlightChoosesTheHighlightedRow) {
  ChoiceList list(GetParam());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window)) << "the list's window was never shown";

  list.click(1);
  EXPECT_EQ(list.chosen, std::vector<std::string>{"Bravo"}) << "one click chooses its row once";

  struct Case {
    const char* way;
    std::function<void(QWidget*)> press;
    std::string highlighted;  // "" for "wherever the list put it, another row than before"
  };
  const std::vector<Case> cases = {
      {"Down", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }, "Charlie"},
      {"Down again", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }, "Delta"},
      {"Up", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Up); }, "Charlie"},
      {"End", [](QWidget* w) { QTest::keyClick(w, Qt::Key_End); }, "Zulu"},
      {"Home", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Home); }, "Alpha"},
      {"Page Down", [](QWidget* w) { QTest::keyClick(w, Qt::Key_PageDown); }, ""},
      {"a typed letter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_K); }, "Kilo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    const std::string before = list.current();
    list.chosen.clear();
    c.press(list.view);
    const std::string highlighted = list.current();
    if (!c.highlighted.empty()) EXPECT_EQ(highlighted, c.highlighted) << "the key did not move the highlight there";
    EXPECT_NE(highlighted, before);
    EXPECT_EQ(list.chosen, std::vector<std::string>{highlighted}) << "the highlighted row is the chosen one";
  }
  EXPECT_TRUE(list.selectedWhenChosen) << "a handler ran before its row was selected";

  list.chosen.clear();
  QTest::keyClick(list.view, Qt::Key_End);
  list.chosen.clear();
  QTest::keyClick(list.view, Qt::Key_Down);
  EXPECT_EQ(list.current(), "Zulu");
  EXPECT_TRUE(list.chosen.empty()) << "Down on the last row moved nothing, yet chose " << list.chosen.front();
}

// Code that refills the list under a HighlightByCode tells nothing of the
// rows it passes through; the row it leaves highlighted is the choice, and
// the next move is measured from it. Code without a hold that moves the
// highlight has moved the choice, and says so.
TEST_P(ItemChoice, CodeUnderAHoldTellsNothingAndTheRowItLeavesIsTheChoice) {
  ChoiceList list(GetParam());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window)) << "the list's window was never shown";

  list.refillByCode();
  EXPECT_EQ(list.current(), "Delta");
  EXPECT_TRUE(list.chosen.empty()) << "a refill under a hold told " << list.chosen.front();
  list.click(3);
  EXPECT_EQ(list.chosen, std::vector<std::string>{"Delta"}) << "a click on the highlighted row tells it again";

  list.chosen.clear();
  list.setCurrentByCode(5);
  EXPECT_EQ(list.chosen, std::vector<std::string>{"Foxtrot"}) << "code moved the highlight without a word";
  list.click(2);
  EXPECT_EQ(list.chosen, (std::vector<std::string>{"Foxtrot", "Charlie"}));
}

// What the handler was told last is what the list highlights, whatever way
// the highlight went: every way of the shared table of list cases.
TEST_P(ItemChoice, TheRowToldLastIsTheRowHighlightedAfterEveryWay) {
  ChoiceList list(GetParam());
  list.window.resize(240, 800);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window)) << "the list's window was never shown";
  vor::testsupport::ListUnderTest under;
  under.view = list.view;
  under.keyOf = [](const QModelIndex& index) { return index.data().toString().toStdString(); };
  under.command = [&list] { return list.chosen.empty() ? std::string() : list.chosen.back(); };
  vor::testsupport::runListCases(under);
  EXPECT_TRUE(list.selectedWhenChosen) << "a handler ran before its row was selected";
}

// A key the list has no use for still reaches the window around it: Return
// presses the dialog's default button, as it does under an ordinary list.
TEST_P(ItemChoice, AKeyTheListIgnoresGoesOnToItsWindow) {
  ChoiceList list(GetParam());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window)) << "the list's window was never shown";
  list.click(1);
  list.chosen.clear();
  QTest::keyClick(list.view, Qt::Key_Return);
  EXPECT_EQ(list.okClicks, 1) << "Return never reached the default button";
  EXPECT_TRUE(list.chosen.empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, ItemChoice, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TreeWidget" : "ListWidget");
                         });

}  // namespace

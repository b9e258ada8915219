// The Lyr1 function key configurator: its form over the user's database, and
// the built program opened by the configurator's Lyr1 item.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gmock/gmock.h>

#include <cstdlib>

#include "configurator/malvor/malvor_classes.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "display_station/keys/tests/cell_pastes.h"
#include "display_station/keys/tests/foreign_texts.h"
#include "display_station/keys/tests/operator_keys.h"
#include "outside/lyr1_config/lyr1_config.h"
#include "platform/bus/server.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"

namespace vor::lyr1 {
namespace {

using malvor::test::Install;
using testsupport::Named;

std::string sqlite(const std::string& statement) {
  auto run = testsupport::runProgram("sqlite3", {Install() + "Bin/MalvorDB.mdb", statement});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run.out;
}

class Lyr1ConfigTest : public malvor::test::ShellTest {
 protected:
  void TearDown() override {
    Lyr1Editor::instance().Unload();
    QApplication::processEvents();
  }
  // The editor shown and made the active window, as the operator's click on it does.
  void showActive(frmLyr1FunctionKeys*& form) {
    Lyr1Editor::instance().Show(100, 120);
    form = Lyr1Editor::instance().Form();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(keys::test::activate(form));
  }
};

TEST_F(Lyr1ConfigTest, TheFormSavesTextsAndTransmitFlagsOfTheUsedKeys) {
  auto& editor = Lyr1Editor::instance();
  editor.Show(100, 120);
  frmLyr1FunctionKeys* form = editor.Form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Lyr1 Function Key Configuration");
  auto* grid = Named<QTableWidget>(form, "MSFlexGrid1");
  ASSERT_EQ(grid->rowCount(), 48);
  EXPECT_EQ(grid->item(12, 0)->text(), "Shift + F1");
  for (int unused : {1, 25, 37, 42}) EXPECT_FALSE(grid->item(unused - 1, 1)->flags() & Qt::ItemIsEditable) << unused;
  EXPECT_TRUE(grid->item(1, 1)->flags() & Qt::ItemIsEditable);

  grid->item(1, 1)->setText(QStringLiteral("LOGON"));
  grid->item(1, 2)->setCheckState(Qt::Checked);
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT FunctionKey_Text, Transmit FROM Ly1FunctionKeys WHERE KeyCodeReference = 2;"), "LOGON|-1");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM Ly1FunctionKeys WHERE FunctionKey_Text <> '';"), "1");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return editor.Form() == nullptr; }));
  EXPECT_FALSE(editor.EditorOpen);
}

// Texts written by other software may be longer than the text field; the
// database counts UTF-16 units, so a character beyond the Basic
// Multilingual Plane counts two.
class Lyr1KeyStoreTexts : public Lyr1ConfigTest {};

TEST_F(Lyr1KeyStoreTexts, OverLongAndNonBmpTextsLoadCutToTheFieldAndSave) {
  ASSERT_EQ(sqlite("SELECT COUNT(*) FROM Ly1FunctionKeys WHERE KeyCodeReference BETWEEN 1 AND 6;"), "6");
  const std::string smile = "char(128512)";  // U+1F600: two units
  const auto smiles = [&](int n) { return "replace(printf('%.*c', " + std::to_string(n) + ", 'x'), 'x', " + smile + ")"; };
  sqlite("UPDATE Ly1FunctionKeys SET FunctionKey_Text = printf('%.*c', 300, 'u') WHERE KeyCodeReference = 1;"  // a key not used
         "UPDATE Ly1FunctionKeys SET FunctionKey_Text = printf('%.*c', 100000, 'k') WHERE KeyCodeReference = 2;"
         "UPDATE Ly1FunctionKeys SET FunctionKey_Text = " + smiles(200) + " WHERE KeyCodeReference = 3;"
         "UPDATE Ly1FunctionKeys SET FunctionKey_Text = 'a' || " + smiles(127) + " WHERE KeyCodeReference = 4;"
         "UPDATE Ly1FunctionKeys SET FunctionKey_Text = 'ab' || " + smiles(127) + " WHERE KeyCodeReference = 5;"
         "UPDATE Ly1FunctionKeys SET FunctionKey_Text = printf('%.*c', 255, 'f') WHERE KeyCodeReference = 6;");
  const std::string bytesOfText = "SELECT length(CAST(FunctionKey_Text AS BLOB)) FROM Ly1FunctionKeys WHERE KeyCodeReference = ";

  // The store: each text cut to the field, between characters.
  struct Held {
    int key;
    std::size_t characters;  // code points
    std::size_t bytes;       // UTF-8
  };
  const Held expected[] = {
      {1, 255, 255},       // cut
      {2, 255, 255},       // cut
      {3, 127, 127 * 4},   // cut: 254 units, the next character would not fit
      {4, 128, 1 + 127 * 4},  // 255 units: whole
      {5, 128, 2 + 126 * 4},  // cut: 'ab' and 126 characters, 254 units
      {6, 255, 255},       // whole
  };
  Lyr1Keys keys{};
  int size = 0, held = 0;
  ASSERT_FALSE(ReadLyr1Keys(Install() + "Bin/MalvorDB.mdb", keys, &size, &held));
  EXPECT_EQ(size, 255);
  EXPECT_EQ(held, 4);
  for (const Held& h : expected) {
    SCOPED_TRACE(h.key);
    const std::string& text = keys[static_cast<std::size_t>(h.key - 1)].Text;
    EXPECT_EQ(text.size(), h.bytes);
    EXPECT_EQ(QString::fromStdString(text).toUcs4().size(), static_cast<qsizetype>(h.characters));
  }
  EXPECT_EQ(keys[2].Text.substr(0, 4), "\xF0\x9F\x98\x80");

  // The editor says so once and saves what it shows.
  auto& editor = Lyr1Editor::instance();
  editor.Show(100, 120);
  frmLyr1FunctionKeys* form = editor.Form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->StatusText(), "4 texts were longer than their columns hold and were cut to fit");
  auto* grid = Named<QTableWidget>(form, "MSFlexGrid1");
  EXPECT_EQ(grid->item(2, 1)->text().size(), 254);  // UTF-16 units, as the field's editor counts
  grid->item(6, 1)->setText(QStringLiteral("LOGON"));
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_TRUE(testsupport::pumpUntil([&] { return editor.Form() == nullptr; })) << form->StatusText().toStdString();
  EXPECT_EQ(sqlite("SELECT FunctionKey_Text FROM Ly1FunctionKeys WHERE KeyCodeReference = 7;"), "LOGON");
  for (const Held& h : expected) {
    SCOPED_TRACE(h.key);
    EXPECT_EQ(sqlite(bytesOfText + std::to_string(h.key) + ";"), std::to_string(h.bytes));
  }
  // Loaded again, nothing is cut any more.
  Lyr1Keys again{};
  ASSERT_FALSE(ReadLyr1Keys(Install() + "Bin/MalvorDB.mdb", again, nullptr, &held));
  EXPECT_EQ(held, 0);
  EXPECT_EQ(again[2].Text, keys[2].Text);
}

// Tab and Shift+Tab pass over the cells that take no input (the key names,
// the keys the station does not use), so what is typed after a Tab lands
// in a cell; past the last cell and before the first they leave the grid,
// the cell's edit kept, whether its editor was open or not.
class Lyr1EditorTabs : public Lyr1ConfigTest {};

TEST_F(Lyr1EditorTabs, TypingWithTabFillsTheKeysInTurn) {
  struct Cell {
    int key, column;
    const char* text;  // the text, or "on"/"off" for the Transmit box
  };
  struct Typing {
    const char* what;
    int key, column;  // where the typing starts
    const char* keys;
    std::vector<Cell> cells;
    int endKey, endColumn;
    const char* focus;  // the control that has the focus then (the grid: its editor too)
  };
  const Typing typings[] = {
      {"a key's Transmit box to the next key's text", 2, 1, "status one\tx y\tline3\t",
       {{2, 1, "status one"}, {2, 2, "on"}, {3, 1, "line3"}, {3, 2, "off"}}, 3, 2, "MSFlexGrid1"},
      {"over a key not used", 24, 2, "\tk26\t \b\b",
       {{24, 2, "off"}, {25, 1, ""}, {26, 1, "k26"}, {26, 2, "on"}}, 24, 2, "MSFlexGrid1"},
      {"a key's text back to the Transmit box before", 5, 1, "\b \tk5\t",
       {{4, 2, "on"}, {5, 1, "k5"}}, 5, 2, "MSFlexGrid1"},
      {"past the last key's Transmit box", 48, 1, "k48\t\tx", {{48, 1, "k48"}}, 48, 2, "cmdOK"},
      {"before the first key's text, its editor open", 2, 1, "k2\bx", {{2, 1, "k2"}}, 2, 1, "cmdCancel"},
  };
  frmLyr1FunctionKeys* form = nullptr;
  ASSERT_NO_FATAL_FAILURE(showActive(form));
  auto* grid = Named<QTableWidget>(form, "MSFlexGrid1");
  for (const Typing& t : typings) {
    SCOPED_TRACE(t.what);
    grid->setFocus();
    grid->setCurrentCell(t.key - 1, t.column);
    keys::test::operatorTypes(form, t.keys);
    EXPECT_EQ(grid->currentRow() + 1, t.endKey);
    EXPECT_EQ(grid->currentColumn(), t.endColumn);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ((focused == grid || grid->isAncestorOf(focused) ? grid : focused)->objectName().toStdString(), t.focus);
    EXPECT_EQ(grid->indexWidget(grid->currentIndex()), nullptr) << "an editor is left open";
    for (const Cell& c : t.cells) {
      const QTableWidgetItem* item = grid->item(c.key - 1, c.column);
      const std::string shown = c.column == 2 ? (item->checkState() == Qt::Checked ? "on" : "off")
                                              : item->text().toStdString();
      EXPECT_EQ(shown, c.text) << c.key << "," << c.column;
    }
  }
}

// Text pasted into a key's text, or dropped there, is a change: Cancel
// clicked then asks "Exit Without Saving ?", and told No keeps the text.
// The middle button runs on an X server of its own (editors_test.cpp).
class Lyr1ConfigPastes : public Lyr1ConfigTest {
 protected:
  using Way = keys::test::CellPaste;

  void pasteThenCancel(Way way) {
    auto& editor = Lyr1Editor::instance();
    frmLyr1FunctionKeys* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(showActive(form));
    auto* grid = Named<QTableWidget>(form, "MSFlexGrid1");
    grid->setFocus();
    grid->setCurrentCell(1, 1);
    grid->editItem(grid->item(1, 1));
    auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(box, nullptr) << "the key's text opened no editor";
    testsupport::putOnClipboard(QStringLiteral("ZQ"));
    keys::test::pasteInto(box, way, QStringLiteral("ZQ"));
    EXPECT_EQ(box->text().toStdString(), "ZQ");

    const auto boxes = ui.messageBoxes().size();
    auto* cancel = Named<QPushButton>(form, "cmdCancel");
    QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
    ASSERT_EQ(ui.messageBoxes().size(), boxes + 1) << "Cancel asked nothing";
    EXPECT_EQ(ui.messageBoxes().back().text, "Exit Without Saving ?");
    ASSERT_EQ(editor.Form(), form) << "No, the box's default, closed the editor";
    EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "ZQ");
    ui.answerMessageBox(ui::kAnswerYes);
    cancel->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return editor.Form() == nullptr; }));
    EXPECT_EQ(sqlite("SELECT FunctionKey_Text FROM Ly1FunctionKeys WHERE KeyCodeReference = 2;"), "");
    QApplication::clipboard()->clear();
  }
};

TEST_F(Lyr1ConfigPastes, APasteInAKeysTextIsAChangeCancelAsksAbout) {
  for (Way way : {Way::CtrlV, Way::ShiftInsert, Way::MenuPaste, Way::Drop}) {
    SCOPED_TRACE(keys::test::nameOf(way));
    pasteThenCancel(way);
  }
}

TEST_F(Lyr1ConfigPastes, ChildHalfUnderXvfbAMiddleButtonPasteIsAChange) {
  if (!std::getenv("VOR_KEYS_XVFB_CHILD")) GTEST_SKIP() << "started on an X server of its own by editors_test.cpp";
  ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection()) << "no X selection on this platform";
  pasteThenCancel(Way::MiddleButton);
}

// Texts whose bytes are no UTF-8 load as the editor shows them, one
// replacement character per such byte, held to the field as a save counts
// them, so that Save takes every text it loaded.
class Lyr1ForeignBytes : public Lyr1ConfigTest {};

TEST_F(Lyr1ForeignBytes, TextsThatAreNotUtf8LoadAsShownAndSave) {
  const auto texts = keys::test::ForeignTexts(
      std::stoi(sqlite("SELECT size FROM _vor_fields WHERE table_name = 'Ly1FunctionKeys' AND name = 'FunctionKey_Text';")));
  const int first = 2;  // the first key the station uses
  auto key = [&](std::size_t i) { return std::to_string(first + static_cast<int>(i)); };
  for (std::size_t i = 0; i < texts.size(); ++i)
    sqlite("UPDATE Ly1FunctionKeys SET FunctionKey_Text = CAST(X'" + keys::test::hexDigits(texts[i].stored) +
           "' AS TEXT) WHERE KeyCodeReference = " + key(i) + ";");
  auto& editor = Lyr1Editor::instance();
  editor.Show(100, 120);
  QPointer<frmLyr1FunctionKeys> form = editor.Form();
  ASSERT_NE(form, nullptr);
  auto* grid = Named<QTableWidget>(form, "MSFlexGrid1");
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(grid->item(first - 1 + static_cast<int>(i), 1)->text().toStdString(), texts[i].read) << texts[i].what;
  EXPECT_EQ(form->StatusText().toStdString(), "1 text was longer than its column holds and was cut to fit");
  ui.answerMessageBox(ui::kAnswerYes);
  Named<QPushButton>(form, "cmdOK")->click();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return editor.Form() == nullptr; }))
      << (form ? form->StatusText().toStdString() : std::string());
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(sqlite("SELECT hex(FunctionKey_Text) FROM Ly1FunctionKeys WHERE KeyCodeReference = " + key(i) + ";"),
              keys::test::hexDigits(texts[i].read))
        << texts[i].what;
}

TEST_F(Lyr1ConfigTest, TheConfiguratorsItemOpensTheProgramWhichReportsBack) {
  malvor::test::Shell shell;
  shell.Load();
  bus::Server configurator(std::string(malvor::kServerName), bus::ClassKind::WindowProgram,
                           malvor::ServedClasses(&shell.m));
  ASSERT_TRUE(configurator.start());
  std::vector<std::array<std::int64_t, 3>> got;
  windows::Window station("Lyr1 Port:50020", [&](std::uint32_t m, std::int64_t w, std::int64_t l) {
    got.push_back({m, w, l});
    return true;
  });
  QAction* item = Named<QAction>(shell.window.get(), "mnuLyr1Func");
  item->trigger();
  ASSERT_FALSE(item->isEnabled()) << shell.window->MessageListText();
  windows::Handle form = 0;
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return (form = windows::findExact("Lyr1 Function Key Configuration")) != 0; }));
  ASSERT_TRUE(windows::post(form, windows::WM_CLOSE));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return item->isEnabled() && !got.empty(); }));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front()[0], 0x529);
  EXPECT_EQ(got.front()[1], 69);
  EXPECT_TRUE(shell.m.Lyr1KeyEditor.isNothing());
  configurator.stop();
}

}  // namespace
}  // namespace vor::lyr1

// The Lyr1 function key configurator: its form over the user's database, and
// the built program opened by the configurator's Lyr1 item.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gmock/gmock.h>

#include "configurator/malvor/malvor_classes.h"
#include "configurator/malvor/tests/malvor_test_support.h"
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
  ui.answerMsgBox(ui::vbYes);
  Named<QPushButton>(form, "cmdOK")->click();
  EXPECT_EQ(sqlite("SELECT FunctionKey_Text, Transmit FROM Ly1FunctionKeys WHERE KeyCodeReference = 2;"), "LOGON|-1");
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM Ly1FunctionKeys WHERE FunctionKey_Text <> '';"), "1");
  EXPECT_TRUE(testsupport::pumpUntil([&] { return editor.Form() == nullptr; }, 10));
  EXPECT_FALSE(editor.EditorOpen);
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
      [&] { return (form = windows::findExact("Lyr1 Function Key Configuration")) != 0; }, 30));
  ASSERT_TRUE(windows::post(form, windows::WM_CLOSE));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return item->isEnabled() && !got.empty(); }, 30));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front()[0], 0x529);
  EXPECT_EQ(got.front()[1], 69);
  EXPECT_TRUE(shell.m.Lyr1KeyEditor.isNothing());
  configurator.stop();
}

}  // namespace
}  // namespace vor::lyr1

// The console closed from outside (the executive's posted close, the
// console's own close message, a posted system close) while its About box is open: the box ends,
// then the console shuts down once, by its own way out, and no box is left.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "system_emulator/tests/drovik_fixture.h"
#include "testing/support/close_with_a_box.h"

namespace vor::drovik::test {
namespace {

class CloseWithABoxOpen : public ConsoleTest {};

TEST_F(CloseWithABoxOpen, TheConsoleEndsItsAboutBoxAndShutsDownOnce) {
  const struct {
    std::uint32_t message;
    std::int64_t wParam;
  } closes[] = {{windows::WM_CLOSE, 0}, {WM_CONSOLE_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE}};
  for (const auto& [message, wParam] : closes) {
    SCOPED_TRACE(message);
    start();
    ASSERT_TRUE(drained());
    ASSERT_TRUE(testsupport::withABoxOpen(
        dlg,
        [d = dlg] {
          if (d) d->command(ID_ABOUT);
        },
        [&](QWidget* box) {
          windows::post(dlg->handle(), message, wParam, 0);
          // A box the close left open would hold the console's process.
          QTimer::singleShot(10000, box, [box] {
            ADD_FAILURE() << "the box outlived the close";
            box->close();
          });
        }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !dlg->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dlg->shutDownRuns(), 1);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    delete dlg.data();
  }
}

}  // namespace
}  // namespace vor::drovik::test

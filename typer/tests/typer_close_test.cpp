// The typer closed by the close the executive's Shutdown posts while one of
// its boxes is open: the box ends as cancelled, then the typer shuts down
// by its own close ("<caption> Shut Down" in the message log). Once the
// operator has sent a line the typer refuses the close, and its box stays.
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "platform/ui/message_box.h"
#include "testing/support/close_with_a_box.h"
#include "typer/common/typer_builds.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using testsupport::pumpUntil;

class CloseWithABoxOpen : public TyperTest {
 protected:
  void SetUp() override {
    TyperTest::SetUp();
    ui::setHeadlessOverride(false);
  }
  void TearDown() override {
    ui::setHeadlessOverride(std::nullopt);
    TyperTest::TearDown();
  }

  // Runs the typer's command `id` and, once its box is up, does `whileOpen`
  // from inside the box's loop. Returns whether the box was seen.
  bool withBoxOpen(int id, const std::function<void(QDialog*)>& whileOpen) {
    return testsupport::withABoxOpen(
        dlg,
        [d = dlg, id] {
          if (d) d->command(id);
        },
        [&](QWidget* box) { whileOpen(qobject_cast<QDialog*>(box)); });
  }

  bool shutDownLogged(const std::string& caption) {
    return pumpUntil([&] {
      const auto r = ringRecords();
      return std::any_of(r.begin(), r.end(), [&](const std::string& l) { return l.ends_with(caption + " Shut Down"); });
    });
  }
};

TEST_F(CloseWithABoxOpen, TheTyperEndsItsBoxAndShutsDownOnThePostedClose) {
  const struct {
    const char* name;
    int command;
  } boxes[] = {{"Print Setup", ID_PRINTER_SETUP}, {"the Selection Error box", ID_PASTE_TO_FILE}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.name);
    start();
    const std::string caption = dlg->caption();
    ASSERT_TRUE(withBoxOpen(box.command, [&](QDialog*) { windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0); }));
    EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(shutDownLogged(caption));
  }
}

TEST_F(CloseWithABoxOpen, TheTyperThatSentALineRefusesTheCloseAndKeepsItsBox) {
  ASSERT_TRUE(startLinked());
  ASSERT_TRUE(drained());
  QTest::keyClicks(dlg->paper(), "HELLO");
  QTest::keyClick(dlg->paper(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return dlg->inputSent(); }));
  bool stillOpen = false;
  std::unique_ptr<windows::Window> marker;
  ASSERT_TRUE(withBoxOpen(ID_PRINTER_SETUP, [&](QDialog* box) {
    // The close and then a marker, delivered in order: once the marker is
    // in, the close has been dealt with.
    marker = std::make_unique<windows::Window>("close marker", [box, &stillOpen](std::uint32_t, std::int64_t, std::int64_t) {
      stillOpen = box->isVisible();
      box->reject();
      return true;
    });
    windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0);
    windows::post(marker->handle(), 0x400, 0, 0);
  }));
  EXPECT_TRUE(pumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(stillOpen);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
}  // namespace vor::typer::test

// The typer closed by the close the executive's Shutdown posts while one of
// its boxes is open: the box ends as cancelled, then the typer shuts down
// by its own close ("<caption> Shut Down" in the message log). Once the
// operator has sent a line the typer refuses the close, and its box stays.
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "platform/ui/message_box.h"
#include "testing/support/close_with_a_box.h"
#include "typer/common/typer_builds.h"
#include "typer/common/vor_rich_edit.h"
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

// Calls `onClose` when the window it watches gets its close event.
class CloseWatch : public QObject {
 public:
  explicit CloseWatch(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) onClose_();
    return false;
  }

 private:
  std::function<void()> onClose_;
};

struct PostedClose {
  const char* name;
  std::uint32_t message;
  std::int64_t wParam;
};
const PostedClose kPostedCloses[] = {{"WM_CLOSE", windows::WM_CLOSE, 0},
                                     {"WM_SYSCOMMAND SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE}};

TEST_F(CloseWithABoxOpen, TheTyperEndsItsBoxAndShutsDownOnThePostedClose) {
  const struct {
    const char* name;
    int command;
  } boxes[] = {{"Print Setup", ID_PRINTER_SETUP}, {"the Selection Error box", ID_PASTE_TO_FILE}};
  for (const auto& posted : kPostedCloses) {
    for (const auto& box : boxes) {
      SCOPED_TRACE(std::string(box.name) + ", " + posted.name);
      start();
      const std::string caption = dlg->caption();
      ASSERT_TRUE(withBoxOpen(box.command, [&](QDialog*) { windows::post(dlg->handle(), posted.message, posted.wParam, 0); }));
      EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_TRUE(shutDownLogged(caption));
    }
  }
}

// The paper's context menu runs its own loop under the editor's event
// handler: the close ends it choosing nothing, and the typer goes once the
// menu's exec() has returned.
TEST_F(CloseWithABoxOpen, TheTyperEndsItsContextMenuAndShutsDownOnThePostedClose) {
  for (const auto& posted : kPostedCloses) {
    SCOPED_TRACE(posted.name);
    start();
    const std::string caption = dlg->caption();
    QPointer<CVorRichEdit> paper(dlg->paper());
    // Whether a popup was still up when the typer's own close ran.
    bool popupAtClose = false;
    CloseWatch watch([&] { popupAtClose = QApplication::activePopupWidget() != nullptr; });
    dlg->installEventFilter(&watch);
    ASSERT_TRUE(testsupport::withABoxOpen(
        paper,
        [paper] {
          if (!paper) return;
          // A right-click on the paper, as the viewport passes it on.
          const QPoint at(20, 20);
          QContextMenuEvent event(QContextMenuEvent::Mouse, at, paper->viewport()->mapToGlobal(at));
          QApplication::sendEvent(paper->viewport(), &event);
        },
        [&](QWidget* menu) {
          ASSERT_NE(qobject_cast<QMenu*>(menu), nullptr);
          windows::post(dlg->handle(), posted.message, posted.wParam, 0);
        }));
    EXPECT_TRUE(pumpUntil([&] { return dlg.isNull(); }));
    EXPECT_FALSE(popupAtClose);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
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

// The line printer window closed from outside while its Find box is open:
// the box ends as cancelled, then the window closes by its own close (its
// server told to close, and gone) and goes, as the program's window does.
// With User_Close off the posted close is refused and the box stays; the
// session's end (TERM) closes it all the same.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <memory>

#include "line_printer/tests/quorrel_fixture.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/windows.h"
#include "testing/support/close_with_a_box.h"

namespace vor::quorrel {
namespace {

using testsupport::pumpUntil;

class CloseWithABoxOpen : public QuorrelFixture {};

const testsupport::CloseWay kPostedClose{"the close the executive's Shutdown posts",
                                         [](QWidget*, windows::Handle h) { windows::post(h, windows::WM_CLOSE); }};
const testsupport::CloseWay kSystemClose{"the window menu's Close, posted", [](QWidget*, windows::Handle h) {
                                           windows::post(h, windows::WM_SYSCOMMAND, windows::SC_CLOSE);
                                         }};
const testsupport::CloseWay kSessionEnd{"TERM or the session's end",
                                        [](QWidget* w, windows::Handle) { static_cast<LPForm*>(w)->endSession(); }};

TEST_F(CloseWithABoxOpen, TheLinePrinterEndsItsFindBoxAndClosesItsServer) {
  const struct {
    const char* userClose;
    const testsupport::CloseWay& way;
  } cases[] = {{"YES", kPostedClose}, {"YES", kSystemClose}, {"YES", kSessionEnd}, {"NO", kSessionEnd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.way.name) + ", User_Close " + c.userClose);
    setRow("User_Close", std::string(c.userClose));
    form = std::make_unique<LPForm>();
    ASSERT_TRUE(form->Load("9:LINE PRINTER"));
    form->show();
    ASSERT_TRUE(pumpUntil([&] { return form->lampState() == 1; }));
    const pid_t server = form->serverProcess();
    ASSERT_NE(server, 0);
    // The program's window goes with its close.
    QPointer<LPForm> window(form.release());
    window->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(testsupport::closeWithABoxOpen(window, window->handle(), window->findChild<QAction*>("mnuFind"), c.way));
    EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(server); }));
    if (window) form.reset(window.data());
  }
}

// User_Close off: the posted close is refused while the Find box is open,
// and the box stays the operator's to answer.
TEST_F(CloseWithABoxOpen, TheLinePrinterThatRefusesTheCloseKeepsItsFindBox) {
  setRow("User_Close", std::string("NO"));
  form = std::make_unique<LPForm>();
  ASSERT_TRUE(form->Load("9:LINE PRINTER"));
  form->show();
  ASSERT_TRUE(pumpUntil([&] { return form->lampState() == 1; }));
  bool stillOpen = false;
  std::unique_ptr<windows::Window> marker;
  const testsupport::CloseWay refused{"posted close", [&](QWidget*, windows::Handle h) {
                                        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                                        ASSERT_TRUE(box);
                                        // The close and then a marker, delivered in order: once the
                                        // marker is in, the close has been dealt with.
                                        marker = std::make_unique<windows::Window>(
                                            "close marker", [box, &stillOpen](std::uint32_t, std::int64_t, std::int64_t) {
                                              stillOpen = box->isVisible();
                                              box->reject();
                                              return true;
                                            });
                                        windows::post(h, windows::WM_CLOSE);
                                        windows::post(marker->handle(), 0x400);
                                      }};
  ASSERT_TRUE(testsupport::closeWithABoxOpen(form.get(), form->handle(), form->findChild<QAction*>("mnuFind"), refused));
  EXPECT_TRUE(pumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(testsupport::processRunning(form->serverProcess()));
}

}  // namespace
}  // namespace vor::quorrel

// The Lyr2 station closed from outside with its About box open: the box
// ends, then the station shuts down by its own close ("Shut Down" in the
// message log) and the window goes, whichever way the close came.
#include <QDialog>

#include <memory>

#include "testing/support/close_with_a_box.h"
#include "display_station/tests/lyr2_fixture.h"
#include "platform/launch/launch.h"

namespace vor::lyr2 {
namespace {

class CloseWithABoxOpen : public Lyr2Wire {};

const testsupport::CloseWay kWays[] = {
    {"TERM, where main() asks for it",
     [](QWidget* w, windows::Handle) {
       static_cast<frmMain*>(w)->closeOnTerm();
       ::raise(SIGTERM);
     }},
    {"the close the executive's Shutdown posts", [](QWidget*, windows::Handle h) { windows::post(h, windows::WM_CLOSE); }},
};

TEST_F(CloseWithABoxOpen, TheLyr2StationEndsItsAboutBoxAndShutsDown) {
  testsupport::TermRestored restored;
  editRow("User_Close", std::string("YES"));
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    start();
    ASSERT_FALSE(HasFatalFailure());
    const int before = ringCount(" Shut Down");
    ASSERT_TRUE(testsupport::closeWithABoxOpen(win, win->handle(), win->menuItem("mnuHelpAbout"), way));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !win; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(" Shut Down") > before; }));
  }
}

// A station that refuses the executive's close keeps its box open and
// stays; the box is the operator's to answer.
TEST_F(CloseWithABoxOpen, TheLyr2StationThatRefusesTheCloseKeepsItsBox) {
  editRow("User_Close", std::string("NO"));
  start();
  ASSERT_FALSE(HasFatalFailure());
  bool stillOpen = false;
  std::unique_ptr<windows::Window> marker;
  const testsupport::CloseWay refused{
      "posted close", [&](QWidget*, windows::Handle h) {
        // The close and then a marker, delivered in order: once the marker
        // is in, the close has been dealt with.
        marker = std::make_unique<windows::Window>("close marker", [&stillOpen](std::uint32_t, std::int64_t,
                                                                                std::int64_t) {
          auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          stillOpen = box && box->isVisible();
          if (box) box->accept();
          return true;
        });
        windows::post(h, windows::WM_CLOSE);
        windows::post(marker->handle(), 0x400, 0, 0);
      }};
  ASSERT_TRUE(testsupport::closeWithABoxOpen(win, win->handle(), win->menuItem("mnuHelpAbout"), refused));
  EXPECT_TRUE(testsupport::pumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(stillOpen);
  ASSERT_TRUE(win);
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(ringCount(" Shut Down"), 0);
}

}  // namespace
}  // namespace vor::lyr2

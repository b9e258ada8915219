// The Lyr1 station closed from outside with its About box open: the box
// ends, then the station shuts down by its own close ("Shut Down" in the
// message log) and the window goes, whichever way the close came.
#include "testing/support/close_with_a_box.h"
#include "display_station/tests/lyr1_fixture.h"

namespace vor::lyr1 {
namespace {

class CloseWithABoxOpen : public Lyr1Wire {};

const testsupport::CloseWay kWays[] = {
    {"TERM, where main() asks for it",
     [](QWidget* w, windows::Handle) {
       static_cast<frmLyr1*>(w)->closeOnTerm();
       ::raise(SIGTERM);
     }},
    {"the close the executive's Shutdown posts", [](QWidget*, windows::Handle h) { windows::post(h, windows::WM_CLOSE); }},
};

TEST_F(CloseWithABoxOpen, TheLyr1StationEndsItsAboutBoxAndShutsDown) {
  testsupport::TermRestored restored;
  editRow("User_Close", values::Variant("YES"));
  // The station logs its shut-down under the node it linked to.
  startNode(nemsim::PortPlan{});
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !win->NodeIdentity().empty(); }));
    const int before = ringCount(" Shut Down");
    ASSERT_TRUE(testsupport::closeWithABoxOpen(win, win->handle(), win->menuItem("mnuAbout"), way));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !win; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount(" Shut Down") > before; }));
  }
}

}  // namespace
}  // namespace vor::lyr1

// The frame's rules without the frame, and the small routines of the
// shared module and the log file chooser: tables of cases.
#include "executive/ostran/frame_rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "executive/ostran/custom_select_file.h"
#include "executive/ostran/ostran_api.h"

namespace vor::ostran {
namespace {

// Checks rules that need no window, install or server: tables of inputs go through one function at
// a time, and the loops print the input beside a failure. Two tests work differently. The role is
// decided through questions that the test answers itself with lambdas, and the status bar clicks
// go to one object that carries a press from call to call, so there the order of the lines counts.
TEST(FramePlacement, SavedTextsOnAScreen) {
  // A screen of 12000 x 9000 twips.
  struct Case {
    const char *top, *left, *width, *height;
    FramePlacement placed;
  };
  // The fallback size comes from the screen: 12000 - 2000 = 10000 wide and 9000 - 100 = 8900 high;
  // top and left fall back to 10. Each value is judged by itself: in the "abc" row top and left
  // are replaced, while 1e3 is read as 1000 and &H10 as hexadecimal 16.
  const Case cases[] = {
      {"900", "1200", "9000", "7000", {900, 1200, 9000, 7000}},
      {"0", "0", "0", "0", {0, 0, 0, 0}},
      {"9000", "12000", "12000", "9000", {9000, 12000, 12000, 9000}},  // the screen's edges are kept
      {"-1", "-1", "-1", "-1", {10, 10, 10000, 8900}},                 // negative
      {"9001", "12001", "12001", "9001", {10, 0, 10000, 8900}},        // beyond the screen: left 0, top 10
      {"", "", "", "", {10, 10, 10000, 8900}},                         // not numbers
      {"abc", "12x", "1e3", "&H10", {10, 10, 1000, 16}},
      {"1234.5", "99.5", "5000.25", "4000.75", {1234.5, 99.5, 5000.25, 4000.75}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceFrame(c.top, c.left, c.width, c.height, 12000, 9000), c.placed)
        << c.top << "/" << c.left << "/" << c.width << "/" << c.height;
  EXPECT_EQ(PlacementText(7200), "7200");
  EXPECT_EQ(PlacementText(1234.5), "1234.5");
}

TEST(FontSize, StepsOfTheEmulationList) {
  // The limit is tested before the step of 2, not after it, so 19 passes 20 and lands on 21, and
  // the next increase brings it back to 20. Halves go to the even number first: 8.5 counts as 8
  // and gives 10, 9.5 counts as 10 and gives 12.
  const std::tuple<double, int, int> cases[] = {
      // size, increased, decreased
      {10, 12, 8}, {19, 21, 17}, {21, 20, 19}, {20, 20, 18}, {9, 11, 7},
      {7, 9, 8},   {8, 10, 8},   {8.5, 10, 8}, {9.5, 12, 8}, {40, 20, 38},
  };
  for (const auto& [size, up, down] : cases) {
    EXPECT_EQ(IncreasedFontSize(size), up) << size;
    EXPECT_EQ(DecreasedFontSize(size), down) << size;
  }
  // 19 -> 21 -> 20 and 9 -> 7 -> 8, as the operator sees it.
  EXPECT_EQ(IncreasedFontSize(IncreasedFontSize(19)), 20);
  EXPECT_EQ(DecreasedFontSize(DecreasedFontSize(9)), 8);
}

TEST(Role, OfTheLoggedOnUser) {
  struct Case {
    const char* name;
    int admin;  // 1 yes, 0 no, -1 the question fails
    std::vector<std::string> groups;
    std::vector<std::string> memberOf;
    bool failGroups;
    std::string text;
    bool engineer;
  };
  const Case cases[] = {
      {"administrator", 1, {"Eng"}, {"Eng"}, false, std::string(kRoleAdministrator), true},
      {"member of a listed group", 0, {"Ops", "Eng"}, {"Eng"}, false, std::string(kRoleEngineer), true},
      {"member of none", 0, {"Ops", "Eng"}, {"Other"}, false, std::string(kRoleOperator), false},
      {"no groups listed", 0, {}, {"Eng"}, false, std::string(kRoleOperator), false},
      {"empty group names are not asked", 0, {""}, {""}, false, std::string(kRoleOperator), false},
      {"failing questions count as no", -1, {"Eng"}, {"Eng"}, true, std::string(kRoleOperator), false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    RoleQuestions ask;
    // The throw stands for a question that cannot be answered; DecideRole has to absorb it, or the
    // last row would end the test.
    ask.isUserAdministrator = [&] {
      if (c.admin < 0) throw std::runtime_error("no security library");
      return c.admin == 1;
    };
    // The group is noted before the throw, so the list holds what was asked and not just what was
    // answered.
    ask.isUserInGroup = [&](const std::string& g) {
      asked.push_back(g);
      if (c.failGroups) throw std::runtime_error("no security library");
      return std::find(c.memberOf.begin(), c.memberOf.end(), g) != c.memberOf.end();
    };
    const Role role = DecideRole(ask, c.groups);
    EXPECT_EQ(role.text, c.text) << c.name;
    EXPECT_EQ(role.engineer, c.engineer) << c.name;
    if (c.admin == 0) {
      // Every non-empty group is asked, also after a yes.
      std::vector<std::string> expected;
      for (const auto& g : c.groups)
        if (!g.empty()) expected.push_back(g);
      EXPECT_EQ(asked, expected) << c.name;
    }
  }
  // Without the security library the user is an operator.
  EXPECT_EQ(DecideRole({}, {"Eng"}).text, kRoleOperator);
}

TEST(StatusBarClicks, Panel1ShowsOrClearsThePath) {
  using P = StatusBarClicks::Panel1;
  // One object serves the whole test, because each panel click uses up the recorded press and the
  // next line builds on that.
  StatusBarClicks clicks;
  clicks.mouseDown(kRightButton);
  EXPECT_EQ(clicks.panelClick(1), P::ShowPath);
  clicks.mouseDown(kLeftButton);
  EXPECT_EQ(clicks.panelClick(1), P::Clear);
  EXPECT_EQ(clicks.panelClick(1), P::ShowPath);  // no press recorded since the last click
  clicks.mouseDown(kLeftButton);
  clicks.mouseDown(4);  // the middle button leaves the left one recorded
  EXPECT_EQ(clicks.panelClick(1), P::Clear);
  clicks.mouseDown(kLeftButton);
  EXPECT_EQ(clicks.panelClick(2), std::nullopt);  // other panels change nothing...
  EXPECT_EQ(clicks.recordedButton(), -1);         // ...but forget the press
}

TEST(RefreshAndStartUp, SavedTexts) {
  // The checked item follows the exact text, not the period: " 5" still gives 5 * 60 = 300 seconds
  // but checks nothing. "2.5" rounds to the even 2 and gives 120. A text that is no number, or too
  // large, gives 1800 with no item.
  const std::tuple<const char*, std::int32_t, std::optional<int>> refresh[] = {
      {"0", 0, 0},       {"1", 60, 1},      {"5", 300, 2},          {"10", 600, 3},
      {"30", 1800, 4},   {"15", 900, {}},   {" 5", 300, {}},        {"abc", 1800, {}},
      {"", 1800, {}},    {"2.5", 120, {}},  {"99999999999", 1800, {}},
  };
  for (const auto& [text, period, item] : refresh) {
    const RefreshChoice c = RefreshFromSetting(text);
    EXPECT_EQ(c.periodSeconds, period) << text;
    EXPECT_EQ(c.checkedItem, item) << text;
  }
  // The text is rounded to a whole number and zero means minimized, so 0.4 does and 0.6 does not;
  // a text that is no number counts as zero.
  const std::pair<const char*, bool> state[] = {{"0", true}, {"", true}, {"x", true}, {"1", false},
                                                {"2", false}, {"-1", false}, {"0.4", true}, {"0.6", false}};
  for (const auto& [text, minimized] : state) EXPECT_EQ(StartsMinimized(text), minimized) << text;
}

TEST(Help, FailureBox) {
  EXPECT_EQ(HelpFailureTitle(2), "Help system return status:2");
  const std::string text = HelpFailureText("/opt/vor/Bin/User_CH04_EXEC.pdf");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "On-line help is not available.");
  EXPECT_NE(text.find("\r\nA PDF viewer may not be installed OR\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nthe Vor file: /opt/vor/Bin/User_CH04_EXEC.pdf is missing\r\n"), std::string::npos);
  EXPECT_NE(text.find("Please refer to printed user guide.\r\n\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

TEST(TrimIPAddress, Groups) {
  // A group that is missing or unreadable repeats the one before it, starting from 0. So "x.1.y.3"
  // becomes 0, 1, 1, 3, and "10.1.2" gets a second 2 at its end. Groups after the fourth are
  // dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"010.001.002.003", "10.1.2.3"}, {"10 .1. 2.3", "10.1.2.3"}, {"10.1.2", "10.1.2.2"},
      {"127.000.077.001", "127.0.77.1"}, {"", "0.0.0.0"},          {"x.1.y.3", "0.1.1.3"},
      {"1.2.3.4.5", "1.2.3.4"},          {"1.5.2.7", "1.5.2.7"},   {"255.255.255.255", "255.255.255.255"},
      {"99999999999.1.2.3", "0.1.2.3"},  {"1.2.3.", "1.2.3.3"},   {"1..3.4", "1.1.3.4"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(OstranApi::TrimIPAddress(text), trimmed) << text;
}

TEST(LogFileChooser, SortableTimes) {
  // The year goes first and month and day are padded to two digits, so that text order is date
  // order. The clock time is copied as it stands, and the space between the parts stays even when
  // both are dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"3/7/2005 4:05:09 PM", "20050307 4:05:09 PM"},
      {"12/25/2004 11:59:59 AM", "20041225 11:59:59 AM"},
      {"3/7/2005", "20050307 "},          // midnight: no clock time
      {"4:05:09 PM", " "},                // neither part has its three pieces
      {"3/7", " "},
      {"", " "},
  };
  for (const auto& [text, sortable] : cases) EXPECT_EQ(SortableTimeText(text), sortable) << text;
}

}  // namespace
}  // namespace vor::ostran

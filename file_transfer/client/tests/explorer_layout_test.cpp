// The explorer's geometry rules without a window: the start-up's splitter
// rule, the resize layout and its return from the maximised state, the
// ghost limits of the three splitter drags and their relayouts, and the
// settings the unload writes.
#include <gmock/gmock.h>

#include "file_transfer/client/common/client_state.h"
#include "file_transfer/client/common/explorer_layout.h"
#include "file_transfer/client/common/explorer_settings.h"
#include "platform/settings/user_settings.h"

namespace vor::pemblow::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The window is 11400 wide and 8000 to its status bar, so the computed message divide stands at
// 8000 - 574 = 7426 and the pane bar at 11400 / 2 - 10 = 5690. Expectations written as plain
// numbers, such as 8820 below, do not follow a change here.
constexpr double kW = 11400, kT = 450, kS = 8000;
const Frame kFrame{kW, kT, kS};

ExplorerLayout started(const SavedSplitters& saved = {}) {
  ExplorerLayout m = ExplorerLayout::Designed();
  InitialLayout(m, kFrame, saved);
  return m;
}

TEST(ExplorerLayout, StartUpRestoresEachSplitterByItsRule) {
  const ExplorerLayout computed = started();
  EXPECT_EQ(computed.top("MsgSplitter"), kS - 574);
  EXPECT_EQ(computed.left("NTZepSplitter"), kW / 2 - 10);
  EXPECT_EQ(computed.left("NTSplitter"), ExplorerLayout::Designed().width("Dir1") + 10);

  // Missing and unreadable values fall back differently: the message divide goes to 7426 when
  // nothing is saved but to 5400 for "letters" or an empty text, the pane bar to 5690 or 4400. The
  // folder bar gets 2050 either way, the designed column width of 2040 plus 10.
  struct Case {
    std::optional<std::string> saved;
    double message, pane, folder;
  };
  const Case cases[] = {
      {std::nullopt, kS - 574, kW / 2 - 10, 2050},
      {"letters", 5400, 4400, 2050},
      {"", 5400, 4400, 2050},
      {"6100", 6100, 6100, 6100},
      {"3000.5", 3000.5, 3000.5, 3000.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.value_or("(missing)"));
    const ExplorerLayout m = started({c.saved, c.saved, c.saved});
    EXPECT_EQ(m.top("MsgSplitter"), c.message);
    EXPECT_EQ(m.left("NTZepSplitter"), c.pane);
    EXPECT_EQ(m.left("NTSplitter"), c.folder);
    // What depends on the divides follows them.
    EXPECT_EQ(m.top("FTmsgBox"), c.message + 74 + 15);
    // Panes begin 74 past the edge of their bar, and the message pane another 15 lower: with
    // nothing saved the catalog pane starts at 5690 + 74 = 5764 and the message pane at 7426 + 89
    // = 7515.
    EXPECT_EQ(m.left("ZepHolder"), c.pane + 74);
    EXPECT_EQ(m.width("Dir1"), c.folder);
    EXPECT_EQ(m.left("File1"), c.folder + 74);
  }
}

TEST(ExplorerLayout, ResizingMovesTheMessageDivideOnlyOnceActivated) {
  for (const bool activated : {true, false}) {
    SCOPED_TRACE(activated ? "activated" : "not yet activated");
    ExplorerLayout m = started();
    bool wasMax = false;
    ResizeInput in{kFrame, WindowState::Normal, 11520, activated};
    // Settles the layout at the unchanged frame before the snapshot, so the differences measured
    // afterwards come from the added 100 and 300 alone.
    ResizeLayout(m, in, wasMax);
    const ExplorerLayout before = m;
    in.frame.S += 100;
    in.frame.W += 300;
    EXPECT_FALSE(ResizeLayout(m, in, wasMax));
    const double moved = activated ? 100 : 0;
    EXPECT_EQ(m.top("MsgSplitter"), before.top("MsgSplitter") + moved);
    EXPECT_EQ(m.top("ViewSelect"), before.top("ViewSelect") + moved);
    // The extra 100 goes to one side of the divide: once activated the divide moves down and the
    // message pane keeps its height (100 - 100), before that the divide stays and the pane grows
    // by 100.
    EXPECT_EQ(m.height("FTmsgBox"), before.height("FTmsgBox") + 100 - moved);
    EXPECT_EQ(m.height("NTHolder"), before.height("NTHolder") + moved);
    EXPECT_EQ(m.height("ZepHolder"), before.height("ZepHolder") + moved);
    EXPECT_EQ(m.height("NTZepSplitter"), before.height("NTZepSplitter") + moved);
    // Wider: the message pane, the bar and the catalog pane take it all.
    for (const char* c : {"FTmsgBox", "MsgSplitter", "ZepHolder"}) EXPECT_EQ(m.width(c), before.width(c) + 300) << c;
    EXPECT_EQ(m.lineX2, before.lineX2 + 300);
    for (const char* c : {"NTHolder", "File1", "FileSystemNTFS"}) EXPECT_EQ(m.width(c), before.width(c)) << c;
  }
}

TEST(ExplorerLayout, MaximisedTheDivideStandsAboveTheScreensBottom) {
  ExplorerLayout m = started();
  bool wasMax = false;
  ResizeInput in{kFrame, WindowState::Normal, 11520, true};
  // A divide at 8000 - 74 - 1200 = 6726 over a pane 1200 high fits the normal window; maximising
  // must replace the position but keep the height.
  m.setTop("MsgSplitter", kS - 74 - 1200);
  m.setHeight("FTmsgBox", 1200);
  in.state = WindowState::Maximized;
  EXPECT_FALSE(ResizeLayout(m, in, wasMax));
  // The position comes from the 11520 passed in, not from the frame's 8000: 11520 - 8820 leaves
  // 2700 below the divide, of which the pane takes 1200. The pane itself starts at 8820 + 74 + 15
  // = 8909.
  EXPECT_EQ(m.top("MsgSplitter"), 8820);
  EXPECT_EQ(m.top("FTmsgBox"), 8909);
  EXPECT_EQ(m.height("FTmsgBox"), 1200);
  EXPECT_EQ(m.top("ViewSelect"), 8820 - 340);
  EXPECT_TRUE(wasMax);
}

TEST(ExplorerLayout, OnlyAReturnFromMaximisedTellsTheClassicWindow) {
  using S = WindowState;
  struct Case {
    const char* name;
    std::vector<S> states;
    std::vector<bool> posts;
  };
  // A minimise in between must not lose the maximised mark, so the third row still reports at its
  // restore. The report itself uses the mark up, which is why the nudge in the first row gives
  // false.
  const Case cases[] = {
      {"maximise, restore, nudge", {S::Maximized, S::Normal, S::Normal}, {false, true, false}},
      {"minimise, restore", {S::Minimized, S::Normal}, {false, false}},
      {"maximised, minimised, restored", {S::Maximized, S::Minimized, S::Normal}, {false, false, true}},
      {"maximised twice", {S::Maximized, S::Maximized, S::Normal}, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExplorerLayout m = started();
    // The mark lives with the caller and has to be the same variable for the whole sequence, since
    // each answer depends on the states passed before it.
    bool wasMax = false;
    std::vector<bool> posts;
    for (S s : c.states) posts.push_back(ResizeLayout(m, {kFrame, s, 11520, true}, wasMax));
    EXPECT_EQ(posts, c.posts);
  }
}

TEST(ExplorerLayout, AWindowTooLowSkipsOnlyTheNegativeSizes) {
  ExplorerLayout m = started();
  bool wasMax = false;
  ResizeLayout(m, {kFrame, WindowState::Normal, 11520, false}, wasMax);
  const ExplorerLayout before = m;
  // The divide lies less than T + 380 below the top.
  m.setTop("MsgSplitter", kT + 300);
  ResizeLayout(m, {{kW + 150, kT, kS}, WindowState::Normal, 11520, false}, wasMax);
  // With the divide at 750 the holder would get 750 - 450 - 380 = -80, so its old height stays,
  // and so does that of the folder list.
  EXPECT_EQ(m.height("NTHolder"), before.height("NTHolder"));
  EXPECT_EQ(m.height("Dir1"), before.height("Dir1"));
  // Everything else ran.
  EXPECT_EQ(m.height("ZepHolder"), 300 - 15);
  EXPECT_EQ(m.height("NTZepSplitter"), 300 - 20);
  EXPECT_EQ(m.width("FTmsgBox"), kW + 150 - 150);
  EXPECT_EQ(m.top("ViewSelect"), kT + 300 - 340);
  EXPECT_EQ(m.lineX2, kW + 150);
}

TEST(ExplorerLayout, GhostsStayInsideTheirLimitsLowestFirst) {
  ExplorerLayout m = started();
  bool wasMax = false;
  ResizeLayout(m, {kFrame, WindowState::Normal, 11520, true}, wasMax);
  m.setLeft("NTSplitter", 2000);
  m.setLeft("NTZepSplitter", 5000);
  m.setTop("MsgSplitter", 5000);
  struct Case {
    Splitter s;
    double offset;
    double ghost;
  };
  // Offsets count from the bar's own position. The message bar at 5000 moved by 2.5 asks for
  // 5002.5 and gets 5002, by 3.5 it gets 5004; the pane bar moved by -2500 asks for 2500 and is
  // pushed to 2600; the folder bar moved by 4000 asks for 6000 and is held at 4500.
  const Case cases[] = {
      {Splitter::Message, 1000 - 5000, 1500},          // 1000 below the client top
      {Splitter::Message, 9000 - 5000, kS - 74 - 300},  // below the status bar
      {Splitter::Message, 2.5, 5002},                   // half to even
      {Splitter::Message, 3.5, 5004},
      {Splitter::Pane, kW, kW - 1000},                  // the right edge
      {Splitter::Pane, -2500, 2000 + 600},              // over the folder column
      {Splitter::Pane, 37, 5037},
      {Splitter::Folder, -2000, 300},                   // the left edge
      {Splitter::Folder, 4000, 5000 - 500},
      {Splitter::Folder, 0, 2000},                      // both limits are allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.s) << " offset " << c.offset);
    EXPECT_EQ(GhostPosition(m, c.s, kFrame, c.offset), c.ghost);
  }
  // A window too small for both limits: the lowest wins.
  const Frame small{1800, kT, 1900};
  EXPECT_EQ(GhostPosition(m, Splitter::Message, small, -5000), 1500);
  // The right limit would be 1800 - 1000 = 800, below the 2000 + 600 = 2600 the folder column
  // demands, and the folder column prevails.
  EXPECT_EQ(GhostPosition(m, Splitter::Pane, small, -5000), 2600);
}

TEST(ExplorerLayout, APressPlacesTheGhostOnTheBarAndAReleaseDropsItThere) {
  ExplorerLayout m = started();
  for (Splitter s : {Splitter::Message, Splitter::Pane, Splitter::Folder}) {
    PlaceGhost(m, s);
    const Box bar = m.at(NamesOf(s).bar);
    const Box ghost = m.at(NamesOf(s).ghost);
    EXPECT_EQ(ghost.left, bar.left);
    EXPECT_EQ(ghost.top, bar.top);
    EXPECT_EQ(ghost.width, bar.width);
    EXPECT_EQ(ghost.height, bar.height - 20);
    // The edge that counts is the top for the horizontal message bar and the left for the two
    // upright ones; a move changes that same edge.
    EXPECT_EQ(GhostEdge(m, s), s == Splitter::Message ? bar.top : bar.left);
    MoveGhost(m, s, 3000);
    EXPECT_EQ(GhostEdge(m, s), 3000);
  }
}

TEST(ExplorerLayout, SplitterDropsRelayTheirPanes) {
  {
    ExplorerLayout m = started();
    ApplyPaneSplitter(m, kW - 1000, kFrame);
    EXPECT_EQ(m.width("NTHolder"), kW - 1000);
    EXPECT_EQ(m.left("ZepHolder"), kW - 926);
    EXPECT_EQ(m.width("ZepHolder"), 775);
    EXPECT_EQ(m.width("ZepView"), 775 - 60);
    EXPECT_EQ(m.width("ViewSelect"), kW - 1000);
  }
  {
    ExplorerLayout m = started();
    ApplyFolderSplitter(m, 300);
    for (const char* c : {"Dir1", "Dir2", "Drive1"}) EXPECT_EQ(m.width(c), 300) << c;
    for (const char* c : {"File1", "File2", "FileSystemNTFS", "FileSystemZepSort"}) EXPECT_EQ(m.left(c), 374) << c;
    EXPECT_EQ(m.left("lblFileSystemSelection"), 414);
    EXPECT_EQ(m.width("File1"), m.width("NTHolder") - 374 - 25);
  }
  {
    // The browse buttons of the two panels.
    struct Case {
      double holder, pathButtons, dirButton;
    };
    // The path buttons stand 1385 inside the holder's right edge but not left of 3285: 6000 gives
    // 4615, while 4000 would give 2615 and is held. The directive button has no such floor in this
    // range, so 3000 gives 1375.
    for (const auto& c : {Case{4000, 3285, 4000 - 1350 - 275}, Case{6000, 4615, 6000 - 1350 - 275},
                          Case{3000, 3285, 1375}}) {
      ExplorerLayout m = started();
      ApplyPaneSplitter(m, c.holder, kFrame);
      EXPECT_EQ(m.left("cmdBrowseNTPath1"), c.pathButtons) << c.holder;
      EXPECT_EQ(m.left("cmdBrowseNTFile1"), c.pathButtons) << c.holder;
      EXPECT_EQ(m.left("cmdBrowseDir"), c.dirButton) << c.holder;
      EXPECT_EQ(m.width("cbNTPath1"), c.pathButtons - m.left("cbNTPath1") - 40);
      EXPECT_EQ(m.width("cbNTFile1"), c.pathButtons - m.left("cbNTFile1") - 40);
      EXPECT_EQ(m.width("manDirectivePath"), c.dirButton - m.left("manDirectivePath") - 40);
    }
  }
  {
    ExplorerLayout m = started();
    ApplyMessageSplitter(m, 4000.4, kFrame);
    EXPECT_EQ(m.top("MsgSplitter"), 4000.4);  // kept as dropped
    // The neighbouring panes use the drop rounded to 4000 while the bar and the view tabs keep the
    // 4000.4, so the tabs stand at 3660.4.
    EXPECT_EQ(m.top("FTmsgBox"), 74 + 4000 + 15);
    EXPECT_EQ(m.height("FTmsgBox"), kS - 4000 - 74);
    EXPECT_EQ(m.height("NTHolder"), 4000 - kT - 360 - 20);
    EXPECT_EQ(m.height("ZepHolder"), 4000 - kT - 15);
    // After a drop the upright bar is as high as the catalog pane; after a resize it is 5 lower,
    // 280 against 285 in the test of the low window.
    EXPECT_EQ(m.height("NTZepSplitter"), m.height("ZepHolder"));
    EXPECT_EQ(m.top("ViewSelect"), 4000.4 - 340);
    // A drop that asks for a negative pane leaves the pane as it was.
    const double paneBefore = m.height("FTmsgBox");
    // The message pane would get 8000 - 8500 - 74 = -574.
    ApplyMessageSplitter(m, kS + 500, kFrame);
    EXPECT_EQ(m.height("FTmsgBox"), paneBefore);
  }
}

TEST(ExplorerLayout, UnloadClampsThePlacementAndWritesRecentListsByTheirRules) {
  struct Case {
    ExplorerView::Geometry in, saved;
  };
  // A size below 1000 is replaced by 2000, not raised to 1000: 999 becomes 2000 while 1000 stays.
  // Negative positions become 0, and fractions are kept.
  const Case clamps[] = {
      {{-5, -1, 900, 999}, {0, 0, 2000, 2000}},
      {{10, 20, 1000, 5000}, {10, 20, 1000, 5000}},
      {{0.5, 7, 12000.25, 9000}, {0.5, 7, 12000.25, 9000}},
  };
  for (const auto& c : clamps) {
    const auto s = ClampedForSaving(c.in);
    EXPECT_EQ(s.left, c.saved.left);
    EXPECT_EQ(s.top, c.saved.top);
    EXPECT_EQ(s.width, c.saved.width);
    EXPECT_EQ(s.height, c.saved.height);
  }

  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i) many.push_back("F" + std::to_string(i));
  SaveRecentEntries("cbNTPath1", many, EmptyEntries::Skipped);
  const auto saved = settings::listUserSettings(kProgramName, "cbNTPath1");
  ASSERT_EQ(saved.size(), 20u);
  EXPECT_THAT(saved.front(), Pair("ItemIndex0", "F0"));
  EXPECT_THAT(saved.back(), Pair("ItemIndex19", "F19"));

  // An entry keeps the number of its place in the list, so skipping the blank leaves a gap at
  // ItemIndex1 instead of moving C.DIR up.
  SaveRecentEntries("manDirectivePath", {"A.DIR", "", "C.DIR"}, EmptyEntries::Skipped);
  EXPECT_THAT(settings::listUserSettings(kProgramName, "manDirectivePath"),
              ElementsAre(Pair("ItemIndex0", "A.DIR"), Pair("ItemIndex2", "C.DIR")));
  SaveRecentEntries("cmbVolume", {"VOL1", ""}, EmptyEntries::Written);
  EXPECT_THAT(settings::listUserSettings(kProgramName, "cmbVolume"),
              ElementsAre(Pair("ItemIndex0", "VOL1"), Pair("ItemIndex1", "")));
  // Empty lists: the volumes stay, the panel lists go.
  SaveRecentEntries("cmbVolume", {}, EmptyEntries::Written);
  EXPECT_EQ(settings::listUserSettings(kProgramName, "cmbVolume").size(), 2u);
  SaveRecentEntries("manDirectivePath", {}, EmptyEntries::Skipped);
  EXPECT_TRUE(settings::listUserSettings(kProgramName, "manDirectivePath").empty());
}

TEST(ExplorerLayout, SavedColumnWidthsAreReadAsWholeNumbersOrTheDefault) {
  const ColumnSpec& pages = ZepColumns().back();
  ASSERT_STREQ(pages.settingsKey, "No");
  struct Case {
    std::optional<std::string> stored;
    double width;
  };
  // Halves round to the even number, 1234.5 to 1234 and 1235.5 to 1236, and a number too large for
  // the whole-number conversion counts as unreadable, giving the default 1000.
  const Case cases[] = {
      {std::nullopt, 1000}, {"1440", 1440}, {"1234.5", 1234}, {"1235.5", 1236},
      {"wide", 1000},       {"", 1000},     {"1E+40", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    // Clears what the previous row stored; otherwise the missing case would read an old width.
    settings::deleteUserSettings(kProgramName, "ZepView");
    if (c.stored) settings::writeUserSetting(kProgramName, "ZepView", "No", *c.stored);
    EXPECT_EQ(SavedColumnWidth(kZepSection, pages), c.width);
  }
  SaveColumnWidths(kZepSection, ZepColumns(), {1, 2, 3, 4, 5, 6, 1500.5});
  EXPECT_EQ(settings::readUserSetting(kProgramName, "ZepView", "Wnt"), "6");
  // Writing keeps the fraction; the rounding belongs to the reading.
  EXPECT_EQ(settings::readUserSetting(kProgramName, "ZepView", "No"), "1500.5");
}

}  // namespace
}  // namespace vor::pemblow::test

// The explorer's views: the row, sort, tab and entry rules on their own
// (tables), the real explorer over folders the tests build (both fills, the
// tab switches, F5 during a fill, the memory read panel against recording
// servers), and the catalog pane and memory read against the real server
// and the simulated node.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include "file_transfer/client/common/explorer_layout.h"
#include "file_transfer/client/common/explorer_views.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_advanced.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/settings/user_settings.h"
#include "platform/ui/file_lists.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/strings.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "testing/support/window_clicks.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testsupport::pumpUntil;

using Cells = std::vector<std::string>;

// ---- the rules -------------------------------------------------------------------------------

TEST(ViewsRules, ZepSortRowsSizesAndHeaderClicks) {
  // A row without fields is a name the sorted view must leave out altogether, which differs from a
  // row holding an empty field: "A__C" is listed with an empty second field.
  struct Row {
    const char* name;
    std::optional<Cells> fields;
  };
  // The name is cut at its underscores, and the names with three or four parts make a row of the
  // first three. "A_B_C_D.txt" has four parts and yields A, B, C; "A_B.txt" has two and
  // "A_B_C_D_E" five, so neither is listed. In the last field everything from the first dot on is
  // dropped, which turns "V00001.tar.gz" into "V00001".
  const Row rows[] = {
      {"A_B_C.txt", Cells{"A", "B", "C"}},
      {"A_B_C_D.txt", Cells{"A", "B", "C"}},
      {"A_B.txt", std::nullopt},
      {"A_B_C_D_E", std::nullopt},
      {"A__C", Cells{"A", "", "C"}},
      {"NAME_PW_V00001.tar.gz", Cells{"NAME", "PW", "V00001"}},
      {"plain.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto row = ZepSortRow(r.name);
    ASSERT_EQ(row.has_value(), r.fields.has_value());
    if (row) {
      // Cell 0 carries the untouched file name, so the parts cut from it start at cell 1.
      EXPECT_EQ(Cells((*row).begin() + 1, (*row).end()), *r.fields);
      EXPECT_EQ((*row)[0], r.name);
    }
  }

  // Sizes of 3, 12 and 13 digits in the NTFS row, ordered by value.
  WorkstationFile f{"x", 999, "c", "a", "m"};
  // The size is right-aligned in twelve characters and followed by two blanks: nine blanks, "999",
  // two blanks. Up to twelve digits this padding makes text order and numeric order agree.
  EXPECT_EQ(NtfsRow(f, "text")[1], "         999  ");
  f.size = 999999999999;
  EXPECT_EQ(NtfsRow(f, "text")[1], "999999999999  ");
  // Thirteen digits no longer fit the twelve-character field, so this cell is one character longer
  // and starts with "1". Compared as text it would come before "999999999999", which is why the
  // column needs a comparison by value.
  f.size = 1000000000000;
  const std::string big = NtfsRow(f, "text")[1];
  EXPECT_EQ(big, "1000000000000  ");
  EXPECT_TRUE(SizeCellLess("         999  ", "999999999999  "));
  EXPECT_TRUE(SizeCellLess("999999999999  ", big));  // as text it would sort first
  EXPECT_FALSE(SizeCellLess(big, "         999  "));
  EXPECT_EQ(NtfsRow(f, "text"), (std::array<std::string, 6>{"x", big, "text", "c", "a", "m"}));

  // Every click flips the order, whichever column it lands on.
  ViewSort sort;
  // A fresh sort is not descending, so the first click gives descending and the direction then
  // alternates: true, false, true, false, true. Moving to another column does not reset it; column
  // 2 starts descending only because the click before it left the order ascending.
  const std::pair<int, bool> clicks[] = {{0, true}, {0, false}, {2, true}, {2, false}, {1, true}};
  for (auto [column, descending] : clicks) {
    sort.Click(column);
    EXPECT_EQ(sort.column, column);
    EXPECT_EQ(sort.descending, descending) << column;
  }
  // The texts are compared blank by blank. Each number in the progress text has its own leading
  // blank, which with the blank ending the caption gives two before the 3; the file count has none
  // after its equals sign.
  EXPECT_EQ(FillProgressText("NTFS View ", 3, 12), "NTFS View  3 of  12");
  EXPECT_EQ(FileSizeText(42), "File size= 42");
  EXPECT_EQ(FileCountText(7), "Files =7");
}

TEST(ViewsRules, TabsShowTheirControlsAndMenusFollowTheirView) {
  // The visibility table, tab by tab.
  const std::map<std::string, std::string> shown = {
      {"Drive1", "111100"}, {"Dir1", "111000"},  {"File1", "100000"}, {"FileSystemNTFS", "010000"},
      {"FileSystemZepSort", "001000"}, {"Dir2", "000100"}, {"File2", "000100"}, {"frmWKS", "000010"},
      {"frmMANDIR", "000001"}};
  // The sizes are compared first and fatally because the loop below looks each control up with
  // at(), which throws for a name the table does not have.
  ASSERT_EQ(TabControls().size(), shown.size());
  // Each string has one digit per tab, with tab 1 at index 0. "111100" for Drive1 therefore means
  // visible on tabs 1 to 4 and hidden on 5 and 6.
  for (const char* control : TabControls())
    for (int tab = 1; tab <= 6; ++tab)
      EXPECT_EQ(TabShows(tab, control), shown.at(control)[static_cast<std::size_t>(tab - 1)] == '1') << control << tab;
  // The trailing blanks belong to the caption and the tool tip, so trimming either one changes the
  // text compared here.
  EXPECT_STREQ(ViewTabs()[2].caption, "Files w/Zep Sort ");
  EXPECT_STREQ(ViewTabs()[2].toolTip, "Select File System w/Zep Sorted ");
  EXPECT_EQ(ViewTabs()[4].label, nullptr);

  // Flattens the menu states into one list in the order properties, copy and cut, paste, rename,
  // delete, so a failure prints all five together.
  const auto states = [](EditSource s, bool clip) {
    const auto m = WorkstationMenuStates(s, clip);
    return std::vector<bool>{m.propertiesEnabled, m.copyCut, m.paste, m.rename, m.remove};
  };
  EXPECT_EQ(states(EditSource::File1, true), (std::vector<bool>{true, true, true, true, true}));
  // Paste follows the clipboard argument while the other four stay enabled for this view.
  EXPECT_EQ(states(EditSource::ListView, false), (std::vector<bool>{true, true, false, true, true}));
  // For File2 even a usable clipboard leaves paste off; delete is the single entry that remains.
  EXPECT_EQ(states(EditSource::File2, true), (std::vector<bool>{false, false, false, false, true}));

  const std::pair<const char*, std::optional<bool>> clipboard[] = {
      {"NTFILES;/a;", true}, {"ZepFILES;12;V00001;X;", true}, {"other;field", false},
      {"no separator", std::nullopt}, {"", std::nullopt}};
  // The result has three outcomes. Text with a known head before the semicolon gives true, text
  // with a separator but another head gives false, and text without a separator, the empty one
  // included, gives no value at all. A caller has to tell "no value" from false.
  for (const auto& [text, paste] : clipboard) EXPECT_EQ(ZepViewPasteState(text), paste) << text;
}

TEST(ViewsRules, MemoryReadEntriesNamesAndVolumes) {
  constexpr const char* kFormat = "Invalid Address format click help button for details.";
  constexpr const char* kAddress = "Invalid Address click help button for details.";
  constexpr const char* kOctalAddress = "Invalid Octal Address click help button for details.";
  constexpr const char* kWords = "Invalid word format click help button for details.";
  constexpr const char* kOctalWords = "Invalid Octal number of words click help button for details.";
  struct Case {
    // The entry is a start address in octal digits, a comma, then either B with a device number or
    // C alone, in either letter case.
    const char* address;
    const char* words;
    const char* message;  // null: accepted
    // The start is kept twice: as the value of the octal digits and as the digits themselves read
    // as a decimal number. "17,B5" gives device 5, start 15 and digits 17.
    std::array<std::int32_t, 3> values{};  // device, start, start digits (when accepted)
  };
  // The cases sit on both sides of each limit. B27 passes and B28 fails, B90 and B99 pass and B100
  // fails, and C means device 99. With C, 17777777 passes and 20000000 is refused; with a B
  // device, 100227777 passes and 100230000 is refused. 19999999 gets the octal message, as 9 is no
  // octal digit, while 20000000 gets the general address message. For the word count 377777777 is
  // the last one accepted and 400000000 is too large.
  const Case cases[] = {
      {"", "12", kFormat},                                                  // 1
      {"17,B5", "", kWords},                                                // 2
      {"17,B5", "0", kWords},                                               // 2
      {"17,B5", "-1", "Invalid word format number less than zero.."},       // 3
      {"17,B5", "400000000", "Invalid word format number too large.."},     // 4
      {"17,B5", "8", kOctalWords},                                          // 5
      {"17,B5", "12x", kOctalWords},                                        // 5: no number at all
      {"17,B5", "00", kOctalWords},                                         // 6
      {"17", "12", kFormat},                                                // 7
      {",B5", "12", kFormat},                                               // 8
      {"17,X", "12", kAddress},                                             // 9
      {"17,B28", "12", kAddress},                                           // 10
      {"17,B100", "12", kAddress},                                          // 10
      {"17,C1", "12", kAddress},                                            // 11
      {"20000000,C", "12", kAddress},                                       // 12
      {"100230000,B1", "12", kAddress},                                     // 12
      {"19999999,C", "12", kOctalAddress},                                  // 13
      {"18,B1", "12", kOctalAddress},                                       // 13
      {"17,B5", "12", nullptr, {5, 15, 17}},
      {"17,c", "12", nullptr, {99, 15, 17}},
      {"17,B0", "12", nullptr, {0, 15, 17}},
      {"17,B27", "12", nullptr, {27, 15, 17}},
      {"17,b90", "12", nullptr, {90, 15, 17}},
      {"17,B99", "12", nullptr, {99, 15, 17}},
      {"17777777,C", "12", nullptr, {99, 4194303, 17777777}},
      {"100227777,B1", "377777777", nullptr, {1, 16855039, 100227777}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.words);
    MemReadParams p;
    const auto check = ValidateExplorerMemoryReadEntry(c.address, c.words, p);
    if (!c.message) {
      ASSERT_TRUE(check.valid) << check.message;
      EXPECT_EQ(p.device[0], c.values[0]);
      // The second device value stays 0 for each accepted entry, whatever device was typed.
      EXPECT_EQ(p.device[1], 0);
      // Octal 17777777 is 4194303 and octal 100227777 is 16855039, so a start read as decimal by
      // mistake fails here.
      EXPECT_EQ(p.startAddress[0], c.values[1]);
      EXPECT_EQ(p.startAddress[1], c.values[2]);
      continue;
    }
    EXPECT_FALSE(check.valid);
    EXPECT_EQ(check.message, c.message);
    // The field at fault is worked out from the message: the word-count messages contain "word"
    // and the address messages do not. A new message for either field has to keep to that, or this
    // check expects the wrong box.
    const bool wordsField = std::string_view(c.message).find("word") != std::string_view::npos;
    EXPECT_EQ(check.field, wordsField ? "txtNumWords" : "txtDeviceNumber");
  }
  MemReadParams p;
  ASSERT_TRUE(ValidateExplorerMemoryReadEntry("1,C", "377777777", p).valid);
  // Nine octal digits, 377777777, are 4 times 8 to the 8th less one, which is 67108863.
  EXPECT_EQ(p.wordCount[0], 67108863);

  // The name is cut at its first dot, not its last, before ".mem" is added, so "a.b.c" becomes
  // "a.mem". The stem keeps its letter case, and an empty name still yields ".mem".
  const std::pair<const char*, const char*> names[] = {
      {"dump.txt", "dump.mem"}, {"a.b.c", "a.mem"}, {"core", "core.mem"}, {"", ".mem"}, {"Dump.MEM", "Dump.mem"}};
  for (const auto& [typed, sent] : names) EXPECT_EQ(MemoryFileName(typed), sent) << typed;
  // Entries are compared whole and without regard to letter case, so "/data/Dumps/" already covers
  // "/DATA/dumps/".
  EXPECT_TRUE(RecentListHolds({"/data/Dumps/", "x"}, "/DATA/dumps/"));
  // A folder above the one asked for does not count as holding it.
  EXPECT_FALSE(RecentListHolds({"/data/"}, "/data/new/"));
  // Names of up to six letters and digits pass. "V000001" has seven characters, and blanks, dots
  // and slashes are refused, which keeps a typed path from being taken for a volume name.
  for (const char* good : {"V00001", "D1", "abc"}) EXPECT_TRUE(VolumeRequestable(good)) << good;
  for (const char* bad : {"", "V000001", "../x", "V 001", "V0/01"}) EXPECT_FALSE(VolumeRequestable(bad)) << bad;
  // A single file name may hold blanks and may even be just ".mem". Both kinds of slash and the
  // bare ".." are refused, because each would lead out of the chosen folder.
  for (const char* good : {"dump.mem", ".mem", "a b.mem"}) EXPECT_TRUE(SingleFileName(good)) << good;
  for (const char* bad : {"../x.mem", "sub/x.mem", "..", "a\\b.mem"}) EXPECT_FALSE(SingleFileName(bad)) << bad;
  // The last part keeps its extension here, unlike the last field of a sorted row, which is cut at
  // the dot.
  EXPECT_THAT(CatalogNameFields("12_V00001_KestraCatalog.mdb"), ElementsAre("12", "V00001", "KestraCatalog.mdb"));
}

TEST(ViewsRules, TheMemoryPanelIsPlacedOverThePane) {
  ExplorerLayout m = ExplorerLayout::Designed();
  // The holder gets its size before the panel is placed, since the placement works from the
  // holder's size at the moment of the call.
  m.setWidth("NTHolder", 6000);
  m.setHeight("NTHolder", 5000);
  PlaceMemoryReadPanel(m);
  // The panel is 60 narrower than its holder and 30 higher: 6000 gives 5940 and 5000 gives 5030.
  EXPECT_EQ(m.width("frmWKS"), 5940);
  EXPECT_EQ(m.height("frmWKS"), 5030);
  EXPECT_EQ(m.top("frmWKS"), -105);
  EXPECT_EQ(m.left("cmdBrowseNTPath1"), 4615);
  EXPECT_EQ(m.left("cmdBrowseNTFile1"), 4615);
  // The path box is stretched to end 40 short of its browse button, so its width depends on where
  // the button was put and on the box's own left edge.
  EXPECT_EQ(m.width("cbNTPath1"), 4615 - m.left("cbNTPath1") - 40);
  PlaceDirectivePanel(m);
  EXPECT_EQ(m.width("frmMANDIR"), 5940);
  // The button is placed from the right: 275 plus its own width, counted back from the holder's
  // 6000.
  EXPECT_EQ(m.left("cmdBrowseDir"), 6000 - m.width("cmdBrowseDir") - 275);
}

// ---- the window ------------------------------------------------------------------------------

Cells cellsOf(const QTreeWidgetItem* row) {
  Cells cells;
  for (int i = 0; i < row->columnCount(); ++i) cells.push_back(row->text(i).toStdString());
  return cells;
}

// Copies the cells in the order the view shows them now. A later sort or refill does not alter a
// list already taken, so tests have to call this again after each change.
std::vector<Cells> rowsOf(const QTreeWidget* view) {
  std::vector<Cells> rows;
  for (int i = 0; i < view->topLevelItemCount(); ++i) rows.push_back(cellsOf(view->topLevelItem(i)));
  return rows;
}

// The column number is used as an index without a check, so it must be one the view really has.
std::vector<std::string> column(const QTreeWidget* view, int c) {
  std::vector<std::string> out;
  for (const auto& r : rowsOf(view)) out.push_back(r[static_cast<std::size_t>(c)]);
  return out;
}

// Adds short look-ups by control name and a way to make files of a given size. The tests drive the
// window through the fixture's own steps, such as go for a folder and tab for a view.
class ViewsTest : public ExplorerTest {
 protected:
  QTreeWidget* tree(const char* name) { return Named<QTreeWidget>(&e(), name); }
  QComboBox* combo(const char* name) { return Named<QComboBox>(&e(), name); }
  // Opening the stream creates the file, or empties one that exists, and the size is set
  // afterwards. A size of 0 leaves the file empty.
  static void touch(const std::string& path, std::uintmax_t size = 0) {
    std::ofstream(path, std::ios::binary).flush();
    // Only the length is set and no bytes are written, so a file of a terabyte takes next to no
    // room on file systems with sparse files.
    if (size) fs::resize_file(path, size);  // sparse
  }
};

TEST_F(ViewsTest, BothFillsKeepOneRowRuleAndSortSizesByValue) {
  const std::string folder = folderOf("row-rules");
  for (const char* name : {"A_B_C.txt", "A_B_C_D.txt", "A_B.txt", "A_B_C_D_E", "A__C"}) touch(folder + "/" + name);
  // These three names have no underscore, so they appear in the NTFS view but never in the sorted
  // one. Together with the five above they make the eight files counted below.
  touch(folder + "/small", 123);
  touch(folder + "/twelve", 999999999999ULL);
  touch(folder + "/terabyte", 1000000000000ULL);
  auto& w = start(objects.factory());
  go(folder);
  const std::vector<Cells> zepRows = {
      {"A_B_C.txt", "A", "B", "C"}, {"A_B_C_D.txt", "A", "B", "C"}, {"A__C", "A", "", "C"}};

  tab(3);
  EXPECT_EQ(rowsOf(tree("FileSystemZepSort")), zepRows);
  EXPECT_TRUE(client->state.ZepSortFilled);
  // The refill after a delete builds the same rows, with its progress texts.
  w.FillFileSystemViews();
  EXPECT_EQ(rowsOf(tree("FileSystemZepSort")), zepRows);
  // The progress text is taken down when the fill ends; one left standing would look like a fill
  // still at work.
  EXPECT_EQ(w.PanelText(2), "");
  // The same call has filled the NTFS view too, although its tab has not been opened yet.
  EXPECT_EQ(tree("FileSystemNTFS")->topLevelItemCount(), 8);

  tab(2);
  auto* ntfs = tree("FileSystemNTFS");
  ASSERT_EQ(ntfs->topLevelItemCount(), 8);
  // Looks a size up by file name because the row order is not settled here. A file that is not
  // listed yields "missing", so the comparison fails with a readable text.
  const auto sizeOf = [&](const char* name) {
    for (const auto& r : rowsOf(ntfs))
      if (r[0] == name) return r[1];
    return std::string("missing");
  };
  EXPECT_EQ(sizeOf("small"), "         123  ");
  EXPECT_EQ(sizeOf("terabyte"), "1000000000000  ");
  // Created falls back to the modification where there is no birth time;
  // either way all three dates are the runtime's general form.
  for (const auto& r : rowsOf(ntfs)) {
    for (int c : {3, 4, 5}) EXPECT_TRUE(values::parseDateText(r[static_cast<std::size_t>(c)]).has_value()) << r[0] << " " << c;
    EXPECT_FALSE(r[2].empty()) << r[0];
  }

  // Size column: descending by value, then ascending, then another column descending.
  emit ntfs->header()->sectionClicked(1);
  auto sizes = column(ntfs, 1);
  EXPECT_EQ(values::trimBlanks(sizes[0]), "1000000000000");
  EXPECT_EQ(values::trimBlanks(sizes[1]), "999999999999");
  EXPECT_EQ(values::trimBlanks(sizes[2]), "123");
  emit ntfs->header()->sectionClicked(1);
  sizes = column(ntfs, 1);
  // Ascending, the five empty files take rows 0 to 4, so "123" is row 5 and the terabyte is row 7,
  // below the twelve-digit size.
  EXPECT_EQ(values::trimBlanks(sizes[5]), "123");
  EXPECT_EQ(values::trimBlanks(sizes[7]), "1000000000000");
  emit ntfs->header()->sectionClicked(0);
  // The last click left the order ascending, so this one is descending although the column is new.
  // Lower-case names rank highest, and "A_B.txt" ends the list because both the dot and the
  // capital B come before an underscore.
  EXPECT_EQ(column(ntfs, 0).front(), "twelve");
  EXPECT_EQ(column(ntfs, 0).back(), "A_B.txt");

  // Selection status: the last selected file in list order, shown once the
  // selection has moved, whatever moved it; the count of files beside it.
  auto* file1 = Named<ui::FileListBox>(&w, "File1");
  // The status follows the file list, so its tab has to be in front and the list focused before
  // the moves begin.
  tab(1);
  file1->setFocus();
  // Gives the centre of a file's row in the list's viewport coordinates. The file must be listed,
  // as the first match is used without a check.
  const auto on = [&](const char* name) {
    return file1->visualItemRect(file1->findItems(QLatin1String(name), Qt::MatchExactly).front()).center();
  };
  // The moves build on each other and must stay in this order. Down goes from "terabyte" to
  // "twelve", the next row; the right-click leaves "small" alone selected; the Ctrl+click adds
  // "twelve", which is later in the list and so gives the size; the second one takes it off again
  // and "small" is left with 123.
  const struct {
    const char* way;
    std::function<void()> move;
    const char* size;
  } ways[] = {
      {"a click", [&] { QTest::mouseClick(file1->viewport(), Qt::LeftButton, {}, on("terabyte")); },
       "File size= 1000000000000"},
      {"Down", [&] { QTest::keyClick(file1, Qt::Key_Down); }, "File size= 999999999999"},
      {"a right-click",
       [&] {
         QTest::mouseClick(file1->viewport(), Qt::RightButton, {}, on("small"));
         // The menu opened by the right-click has to be gone before the next move, since an open
         // popup would take that move's events.
         if (QWidget* menu = QApplication::activePopupWidget()) QTest::keyClick(menu, Qt::Key_Escape);
       },
       "File size= 123"},
      {"Ctrl+click on a file further down",
       [&] { QTest::mouseClick(file1->viewport(), Qt::LeftButton, Qt::ControlModifier, on("twelve")); },
       "File size= 999999999999"},
      {"Ctrl+click taking that file off",
       [&] { QTest::mouseClick(file1->viewport(), Qt::LeftButton, Qt::ControlModifier, on("twelve")); }, "File size= 123"},
  };
  for (const auto& way : ways) {
    way.move();
    // The panels are read straight after the move without pumping events, so the status must be up
    // to date when the event handler returns.
    EXPECT_EQ(w.PanelText(3), way.size) << "after " << way.way;
    EXPECT_THAT(w.PanelText(4), ::testing::StartsWith("Last Modified: ")) << "after " << way.way;
    EXPECT_EQ(w.PanelText(6), "Files =8") << "after " << way.way;
  }
  for (const char* m : {"mnucopy", "mnuCut", "mnuRename", "mnuDelete"}) EXPECT_TRUE(item(m)->isEnabled()) << m;
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(ViewsTest, TabsReadTheFolderOnlyForAnEmptyViewAndSayWhenItIsGone) {
  const std::string folder = folderOf("tabs");
  for (const char* name : {"one.txt", "two.txt"}) touch(folder + "/" + name);
  auto& w = start(objects.factory());
  go(folder);
  auto* label = Named<QLabel>(&w, "lblFileSystemSelection");

  // 2-1-2: read once (a file added meanwhile shows only after F5).
  tab(2);
  EXPECT_EQ(label->text().toStdString(), "File System NTFS Properties(F5 Refresh)");
  EXPECT_EQ(tree("FileSystemNTFS")->topLevelItemCount(), 2);
  touch(folder + "/three_PW_V00001.txt");
  Named<ui::FileListBox>(&w, "File1")->Refresh();
  tab(1);
  EXPECT_EQ(label->text().toStdString(), "File System( Files Only )");
  EXPECT_TRUE(Named<QWidget>(&w, "File1")->isVisible());
  tab(2);
  // Refreshing the file list does not touch the NTFS view. It holds two rows, so returning to its
  // tab does not read the folder again and the third file stays out.
  EXPECT_EQ(tree("FileSystemNTFS")->topLevelItemCount(), 2);
  // The refresh item acts for the view that has the focus, so without this line F5 might not be
  // meant for the NTFS view.
  tree("FileSystemNTFS")->setFocus();
  item("mnuRefresh")->trigger();
  EXPECT_EQ(tree("FileSystemNTFS")->topLevelItemCount(), 3);
  EXPECT_FALSE(client->state.ListLoading());

  // 3-1-3 on a folder without Zep names: read twice, so a name added
  // between the two shows.
  fs::remove(folder + "/three_PW_V00001.txt");
  // Going to another folder and back drops the rows kept for this one, so the sorted view starts
  // empty.
  go(Scratch(""));
  go(folder);
  tab(3);
  EXPECT_EQ(tree("FileSystemZepSort")->topLevelItemCount(), 0);
  // The flag is set even though the fill found nothing. What makes the next switch read again is
  // the empty view, not this flag.
  EXPECT_TRUE(client->state.ZepSortFilled);
  touch(folder + "/N_P_V00002.dat");
  Named<ui::FileListBox>(&w, "File1")->Refresh();
  tab(1);
  tab(3);
  EXPECT_EQ(rowsOf(tree("FileSystemZepSort")), (std::vector<Cells>{{"N_P_V00002.dat", "N", "P", "V00002"}}));

  // Tab 4 shows the catalog folder; tab 5 lays the panel over the pane and
  // walks through its boxes.
  tab(4);
  // The expected folder is resolved to its real path, as the list reports it in that form.
  EXPECT_EQ(Named<ui::DirListBox>(&w, "Dir2")->Path(), fs::canonical(Install() + "ZepCatalogs").string());
  EXPECT_TRUE(Named<QWidget>(&w, "File2")->isVisible());
  EXPECT_FALSE(Named<QWidget>(&w, "Dir1")->isVisible());
  // The box texts are set before the tab is opened because it is the switch to tab 5 that tidies
  // them.
  combo("cbNTFile1")->setEditText(QStringLiteral("Dump.TXT"));
  combo("cbNTPath1")->addItem(QStringLiteral("/Data/Dumps/"));
  combo("cbNTPath1")->setEditText(QStringLiteral("/data/dumps/"));
  tab(5);
  EXPECT_TRUE(Named<QWidget>(&w, "frmWKS")->isVisible());
  EXPECT_EQ(w.Layout().width("frmWKS"), w.Layout().width("NTHolder") - 60);
  EXPECT_EQ(combo("cbNTFile1")->currentText().toStdString(), "Dump.mem");
  // Opening the tab also put the tidied name into the box's list of recent entries.
  EXPECT_EQ(combo("cbNTFile1")->count(), 1);
  EXPECT_EQ(combo("cbNTPath1")->count(), 1);  // the same folder in other letters
  tab(6);
  EXPECT_TRUE(Named<QWidget>(&w, "frmMANDIR")->isVisible());
  EXPECT_FALSE(Named<QWidget>(&w, "frmWKS")->isVisible());

  // The folder shown vanishes: the next switch to tab 1 says so.
  const std::string gone = folderOf("tabs/gone");
  go(gone);
  // The folder is removed while the explorer still shows it, so the loss can only be noticed at
  // the next switch.
  fs::remove_all(gone);
  tab(1);
  ASSERT_EQ(boxTitles(), std::vector<std::string>{"Selection error"});
  // The style combines several flags, so just the bits of the icon are compared.
  EXPECT_EQ(ui.messageBoxes().front().style & ui::kIconExclamation, ui::kIconExclamation);
}

TEST_F(ViewsTest, F5DuringAFillLeavesOneRowPerFileAndTheCloseWaitsForIt) {
  const std::string folder = folderOf("busy-fill");
  // There have to be enough files for the fill to be still running when the timed presses come at
  // 15, 30 and 45 milliseconds.
  for (int i = 0; i < 2000; ++i) touch(folder + "/F" + std::to_string(i) + "_PW_V00001.txt");
  auto& w = start(objects.factory());
  go(folder);
  auto* ntfs = tree("FileSystemNTFS");
  int pressed = 0, refusedWhileFilling = 0;
  const std::function<void()> press = [&] {
    ++pressed;
    // Asked only while a fill runs: an accepted close would end the client.
    if (client->state.ListLoading() && w.Form_QueryUnload()) ++refusedWhileFilling;
    // The press is a real refresh request in the middle of a fill; handled wrongly it would add a
    // second set of rows to the first.
    ntfs->setFocus();
    item("mnuRefresh")->trigger();
  };
  // The timers are started before the switch. They can fire during the fill only because the fill
  // lets events through while it works.
  for (int i = 1; i <= 3; ++i) QTimer::singleShot(i * 15, &w, press);
  tab(2);
  ASSERT_TRUE(pumpUntil([&] { return pressed == 3 && !client->state.ListLoading(); }, 60));
  // True from the close query means the close is refused. Three refusals also show that each press
  // really fell within a fill, without which the row checks below would prove little.
  EXPECT_EQ(refusedWhileFilling, 3);
  // The files are counted by a separate program, so the expected number does not come from the
  // code being tested.
  const auto find = testsupport::runProgram("find", {folder, "-maxdepth", "1", "-type", "f"});
  const auto files = static_cast<int>(std::count(find.out.begin(), find.out.end(), '\n'));
  EXPECT_EQ(files, 2000);
  const auto names = column(ntfs, 0);
  EXPECT_EQ(static_cast<int>(names.size()), files);
  // A set drops repeats, so equal sizes mean that no file has two rows.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

  // A folder change during a fill stops it: the view is empty, nothing mixed.
  int changed = 0;
  // The folder is changed from a timer so that it happens inside the switch to tab 2, with the
  // fill under way.
  QTimer::singleShot(10, &w, [&] {
    go(Scratch(""));
    ++changed;
  });
  tab(1);
  tab(2);
  ASSERT_TRUE(pumpUntil([&] { return changed == 1 && !client->state.ListLoading(); }, 60));
  EXPECT_LT(ntfs->topLevelItemCount(), 2000);
  for (const auto& n : column(ntfs, 0)) EXPECT_THAT(n, ::testing::Not(HasSubstr("_PW_V00001"))) << "rows of the old folder";
  // With no fill running the close is accepted. This comes last because an accepted close ends the
  // client.
  EXPECT_FALSE(w.Form_QueryUnload());
}

// What the operator clicks on each view tab is what the click reaches:
// every point of the middle row of each control the tab shows (the splitter
// bars beside the lists included) hits that control, the folder bar lying
// under the memory read and directive panels covers none of their boxes and
// does not show through them, and a click in the middle of the directive
// path box puts the caret there instead of starting a splitter drag.
TEST_F(ViewsTest, EveryTabsControlsTakeTheClicksOnThem) {
  auto& w = start(objects.factory());
  w.resize(900, 700);  // the folder bar falls across the middle of the panels' boxes
  // An empty text means the window became active; otherwise the text tells what went wrong. Focus
  // and click checks need the active window.
  ASSERT_EQ(testsupport::pumpUntilActive(w), "");
  const struct {
    int tab;
    std::vector<const char*> controls;
  } tabs[] = {
      {1, {"Drive1", "Dir1", "NTSplitter", "File1"}},
      {2, {"Drive1", "Dir1", "NTSplitter", "FileSystemNTFS"}},
      {3, {"Drive1", "Dir1", "NTSplitter", "FileSystemZepSort"}},
      {4, {"Drive1", "Dir2", "NTSplitter", "File2"}},
      {5, {"txtDeviceNumber", "txtNumWords", "txtStartAddr", "opt24Bit", "opt32Bit", "cbNTPath1", "cmdBrowseNTPath1",
           "cbNTFile1", "cmdBrowseNTFile1", "cmdMemoryRead", "cmdHelp", "cmdViewNTFile"}},
      {6, {"manDirectivePath", "cmdBrowseDir", "cmdView", "cmdExec"}},
  };
  // Walks the control's middle row pixel by pixel and asks the window which child lies on top
  // there. A hit on the control or on something inside it counts; the first other hit is returned
  // with its position and the name found, and an empty text means no miss. Points outside the
  // window are passed over.
  const auto missed = [&](QWidget* control) -> std::string {
    const QRect area(control->mapTo(&w, QPoint(0, 0)), control->size());
    for (int x = area.left(); x <= area.right(); ++x) {
      const QPoint at(x, area.center().y());
      if (!w.rect().contains(at)) continue;
      QWidget* hit = w.childAt(at);
      if (hit != control && !control->isAncestorOf(hit))
        return "(" + std::to_string(x) + "," + std::to_string(at.y()) + ") hits " +
               (hit ? hit->objectName().toStdString() : std::string("nothing"));
    }
    return "";
  };
  auto* folderBar = Named<QWidget>(&w, "NTSplitter");
  for (const auto& t : tabs) {
    SCOPED_TRACE("tab " + std::to_string(t.tab));
    tab(t.tab);
    std::vector<const char*> controls = t.controls;
    // These controls belong to the part beside the views and must take their clicks on each of the
    // six tabs.
    for (const char* everywhere : {"NTZepSplitter", "MsgSplitter", "cmbVolume", "ZepView"}) controls.push_back(everywhere);
    for (const char* name : controls) {
      auto* control = Named<QWidget>(&w, name);
      // Visibility is required first, because a hidden control is never returned for a point and
      // would be reported as covered.
      ASSERT_TRUE(control->isVisible()) << name;
      EXPECT_EQ(missed(control), "") << name;
    }
    if (t.tab < 5) continue;
    // The panel's empty part below its buttons, where the folder bar lies
    // beneath it: one colour, the panel's.
    auto* panel = Named<QWidget>(&w, t.tab == 5 ? "frmWKS" : "frmMANDIR");
    const QRect bar(folderBar->mapTo(&w, QPoint(0, 0)), folderBar->size());
    const QRect panelArea(panel->mapTo(&w, QPoint(0, 0)), panel->size());
    // The strip starts five pixels under the panel's lowest child, so no box or button can add a
    // colour of its own.
    const int below = panel->mapTo(&w, panel->childrenRect().bottomLeft()).y() + 5;
    // The strip reaches two pixels past the bar on each side. If the bar showed through, both its
    // colour and the panel's would be inside and the count would exceed one.
    const QRect strip(QPoint(bar.left() - 2, below), QPoint(bar.right() + 2, panelArea.bottom() - 10));
    // An empty strip, or one reaching outside the panel, would make the colour count meaningless,
    // so the test stops here.
    ASSERT_TRUE(strip.isValid() && panelArea.contains(strip));
    const QImage shot = w.grab().toImage();
    EXPECT_TRUE(testsupport::saveScreenshot(shot, t.tab == 5 ? "explorer_memory_panel.png" : "explorer_directive_panel.png"));
    // The picture is in device pixels and the strip in logical ones. At a ratio of 2 both its
    // corner and its size have to be doubled.
    const qreal ratio = shot.devicePixelRatio();
    const QRect scaled(strip.topLeft() * ratio, strip.size() * ratio);
    EXPECT_EQ(testsupport::distinctColours(shot, scaled), 1) << "the folder bar or the pane's title shows through the panel";
  }

  // A click in the middle of the directive path box: the caret is in the
  // box and what is typed lands there; no splitter drag began.
  ASSERT_EQ(Named<QTabBar>(&w, "ViewSelect")->currentIndex(), 5);
  QComboBox* box = combo("manDirectivePath");
  box->clearEditText();
  // The bar's place is noted before the click, so that even a small drag shows as a difference
  // afterwards.
  const double divide = e().Layout().left("NTSplitter");
  // The focus is first sent elsewhere by a click, so that finding it in the box later can only
  // come from the click on the box.
  testsupport::clickThroughWindow(Named<QWidget>(&w, "ZepView"));
  ASSERT_FALSE(box->hasFocus());
  testsupport::clickThroughWindow(box);
  EXPECT_TRUE(box->lineEdit()->hasFocus()) << "the click did not put the caret in the box";
  EXPECT_FALSE(client->state.FolderSplitterDragging);
  EXPECT_FALSE(Named<QWidget>(&w, "picNTSplitter")->isVisible());
  EXPECT_EQ(e().Layout().left("NTSplitter"), divide);
  // The keys go to whichever widget has the focus, not to the box by name. If the caret were
  // elsewhere the box would stay empty and the next check would fail.
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/data/Nightly.dir"));
  EXPECT_EQ(box->currentText().toStdString(), "/data/Nightly.dir");
}

// The memory read and directive path boxes left as an operator leaves
// them: typed into, then Tab to the next control, keeps the entry (the file
// name in its ".mem" form); the box's right-click menu opening and closing
// is no leaving; back in by Shift+Tab and out by a click on another control
// keeps the next entry.
TEST_F(ViewsTest, LeavingAPathBoxKeepsItsEntryAndItsMenuIsNoLeaving) {
  auto& w = start(objects.factory());
  w.resize(900, 700);  // room for the catalog pane beside the panels, for the click on it
  ASSERT_EQ(testsupport::pumpUntilActive(w), "");
  const struct {
    const char* box;
    int tab;
    const char* typed;
    const char* kept;
    const char* typedAgain;
    const char* keptAgain;
    const char* clicked;  // a control the click moves the focus to
  } cases[] = {
      {"cbNTFile1", 5, "Dump", "Dump.mem", "Core.txt", "Core.mem", "txtNumWords"},
      {"cbNTPath1", 5, "/data/dumps/", "/data/dumps/", "/data/cores/", "/data/cores/", "txtNumWords"},
      {"manDirectivePath", 6, "/data/Nightly.dir", "/data/Nightly.dir", "/data/Weekly.dir", "/data/Weekly.dir",
       "ZepView"},
  };
  // Lists the entries the box has kept, from top to bottom, without the text being typed.
  const auto entries = [](QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    tab(c.tab);
    QComboBox* box = combo(c.box);
    // Takes away both the kept entries and the text, so each entry found later was put there by
    // this case.
    box->clear();
    box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
    ASSERT_EQ(box->currentText().toStdString(), c.typed);

    EXPECT_EQ(testsupport::openAndCloseMenu(box), "");
    // Opening a menu takes the focus for a while. If that counted as leaving, the half-typed text
    // would already be in the list here.
    EXPECT_TRUE(entries(box).empty()) << "the menu's opening or closing was taken for leaving the box";
    EXPECT_TRUE(box->hasFocus());

    testsupport::pressWhereFocused(Qt::Key_Tab);
    ASSERT_FALSE(box->hasFocus()) << "Tab left the focus in the box";
    EXPECT_EQ(box->currentText().toStdString(), c.kept);
    EXPECT_EQ(entries(box), std::vector<std::string>{c.kept}) << "leaving the box by Tab kept no entry";

    testsupport::pressWhereFocused(Qt::Key_Backtab);
    ASSERT_TRUE(box->hasFocus()) << "Shift+Tab did not come back to the box";
    // The text is selected so that typing replaces it; otherwise "Core.txt" would be added to
    // "Dump.mem".
    box->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typedAgain));
    testsupport::clickThroughWindow(Named<QWidget>(&w, c.clicked));
    ASSERT_FALSE(box->hasFocus()) << "the click left the focus in the box";
    EXPECT_EQ(box->currentText().toStdString(), c.keptAgain);
    // The newest entry stands first and the earlier one stays below it.
    EXPECT_EQ(entries(box), (std::vector<std::string>{c.keptAgain, c.kept})) << "leaving the box by a click kept no entry";
  }
}

// The catalog pane's mark and the file list's status stay while a popup
// holds the focus for a while (a menu over the view or the volume box), and
// go when the operator leaves by Tab.
TEST_F(ViewsTest, APopupOverAViewIsNoLeavingIt) {
  const std::string folder = folderOf("popups");
  for (const char* name : {"one.txt", "two.txt"}) touch(folder + "/" + name);
  auto& w = start(objects.factory());
  go(folder);
  tab(1);
  ASSERT_EQ(testsupport::pumpUntilActive(w), "");
  auto* pane = Named<QWidget>(&w, "ZepHolder");
  // The mark is the palette's active highlight colour, taken from the running application so that
  // the test does not depend on the theme.
  const std::string marked = QApplication::palette().color(QPalette::Active, QPalette::Highlight).name().toStdString();
  const std::string unmarked = QColor(192, 192, 192).name().toStdString();
  // Reads the colour afresh at each call, so the same function serves before, during and after the
  // popup.
  const auto paneColour = [&] { return pane->palette().color(QPalette::Window).name().toStdString(); };
  // Opens a popup over `over` as a menu or a list does, checks while it is
  // up, and closes it with Escape.
  const auto whilePopupIsUp = [](QWidget* over, const std::function<void()>& check) {
    QMenu menu;
    menu.addAction(QStringLiteral("Something"));
    // popup returns at once, where exec would wait for the menu to close, so the check below can
    // run while the menu is up.
    menu.popup(over->mapToGlobal(over->rect().center()));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu) << "the menu did not open";
    check();
    QTest::keyClick(&menu, Qt::Key_Escape);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "Escape left the menu open";
  };

  for (const char* name : {"ZepView", "cmbVolume"}) {
    SCOPED_TRACE(name);
    auto* control = Named<QWidget>(&w, name);
    // The reason given is Tab, not a popup, because the handlers under test tell the two apart.
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    ASSERT_EQ(paneColour(), marked) << "entering the control did not mark the pane";
    whilePopupIsUp(control, [&] { EXPECT_EQ(paneColour(), marked) << "the popup's opening was taken for leaving"; });
    EXPECT_TRUE(control->hasFocus());
    // This is a true leaving with the popup gone, and the grey has to come back at once.
    Named<QWidget>(&w, "File1")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(paneColour(), unmarked) << "leaving the control kept the pane marked";
  }

  auto* file1 = Named<ui::FileListBox>(&w, "File1");
  // Starting from row 0, the Down key moves to the second file, and it is that move which puts the
  // status text into the panel.
  file1->setCurrentRow(0);
  QTest::keyClick(file1, Qt::Key_Down);
  ASSERT_EQ(w.PanelText(1), "NTFS file system selected..");
  whilePopupIsUp(file1, [&] { EXPECT_EQ(w.PanelText(1), "NTFS file system selected..") << "the menu emptied the panel"; });
  ASSERT_TRUE(file1->hasFocus());
  Named<QWidget>(&w, "ZepView")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(w.PanelText(1), "") << "leaving the list kept its panel text";
}

TEST_F(ViewsTest, TheMemoryReadPanelChecksStartsAndRecoversFromAFailingServer) {
  int helps = 0;
  auto& w = start(objects.factory());
  // The help call is counted here in place of a window being opened, so the test can tell that a
  // refused entry asks for help.
  client->state.seams.ShowMemoryHelp = [&] { ++helps; };
  const std::string folder = folderOf("panel");
  tab(5);
  const auto set = [&](const char* name, const char* text) { Named<QLineEdit>(&w, name)->setText(QLatin1String(text)); };
  set("txtDeviceNumber", "17,B28");
  set("txtNumWords", "12");
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  EXPECT_EQ(helps, 1);
  ASSERT_EQ(boxTitles(), std::vector<std::string>{"Address entry error"});
  EXPECT_EQ(ui.messageBoxes().back().text, "Invalid Address click help button for details.");
  // The entry is checked before a server is made, so a refused one leaves no object behind.
  EXPECT_TRUE(objects.created.empty());

  // A read that starts: its values in the server's order.
  set("txtDeviceNumber", "17,B5");
  combo("cbNTPath1")->setEditText(QString::fromStdString(folder));
  // The folder lacks its final slash and the name has the wrong extension; the calls below show
  // both corrected before the server sees them.
  combo("cbNTFile1")->setEditText(QStringLiteral("dump.txt"));
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  ASSERT_EQ(objects.created.size(), 1u);
  const auto& calls = objects.last()->calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SetManualDirective(True)");
  EXPECT_THAT(calls[1], ::testing::StartsWith("StartFileTransfer(TransferDetail-"));
  // The first two calls are checked above and the rest must match in order, with the connect call
  // last, after the values it works with. Octal 17 appears as 15 beside its digits 17, and the
  // word count 12 as 10 beside 12.
  EXPECT_THAT(std::vector<std::string>(calls.begin() + 2, calls.end()),
              ElementsAre("SetNTPath(" + folder + "/)", "SetNTFile(dump.mem)", "SetTransferType(MANUAL,4)",
                          "SetDeviceNumber(5,0)", "SetStartAddr(15,17)", "SetWordlength(10,12)", "SetOverWriteFlag(False)",
                          "Set24BitSave(True)", "SetAppendDateFlag(False)", "SetValidateandConnect()"));
  EXPECT_EQ(Named<QLineEdit>(&w, "txtStartAddr")->text().toStdString(), "15");
  EXPECT_EQ(combo("cbNTFile1")->currentText().toStdString(), "dump.mem");
  // The recording server reports no end, so the request stays open and the window keeps its busy
  // icon and abort picture.
  EXPECT_TRUE(client->state.ServerBusy);
  EXPECT_EQ(w.IconImage(), kExplorerBusyIcon);
  EXPECT_EQ(w.AbortPicture(), kAbortRunningPicture);

  // A server that answers its status call is still running: refused.
  client->state.ServerBusy = false;
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  // The busy flag was cleared but the server object is still held, and that alone is enough to
  // refuse a second one.
  EXPECT_EQ(objects.created.size(), 1u);
  EXPECT_EQ(w.PanelText(2), "File Transfer Server already running.");

  // One that fails after it was made busy: one box, and idle again.
  client->state.ReleaseTransferServer();
  // Sets up the next server so that the word-length call fails, which is after the window has gone
  // busy and before the connect call.
  objects.prepare = [](RecordingObject& o) { o.failures["SetWordlength"] = 462; };
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  const auto titles = boxTitles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Receive Request Error"), 1);
  // The flag, the server object, the icon and the abort picture must all go back together; if one
  // stayed behind, the window would look or act busy with nothing running.
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
  EXPECT_EQ(w.IconImage(), kExplorerIdleIcon);
  EXPECT_EQ(w.AbortPicture(), kAbortIdlePicture);

  // A file name with a folder in it never reaches a server.
  combo("cbNTFile1")->setEditText(QStringLiteral("sub/dump.txt"));
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  // Two is the first server and the failing one, so the refused name made no third.
  EXPECT_EQ(objects.created.size(), 2u);
  EXPECT_EQ(boxTitles().back(), "Invalid NTFS file");

  // The folder picker: the folder with its "/", in both windows.
  ui.answerFile(folder + "/sub/CLICK ON FOLDER then Open Open");
  Named<QPushButton>(&w, "cmdBrowseNTPath1")->click();
  // The last part of the picker's answer is a prompt shown as a file name. It is cut off and the
  // folder before it is kept with its slash, in the box, in the user settings and in the classic
  // window.
  EXPECT_EQ(combo("cbNTPath1")->currentText().toStdString(), folder + "/sub/");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmdBrowseNTPath1", "Folder", ""), folder + "/sub/");
  EXPECT_EQ(client->text("cbNTPath1"), folder + "/sub/");
}

TEST_F(ViewsTest, TheCatalogPaneRefusesWhatItCannotAskFor) {
  auto& w = start(objects.factory());
  auto* volume = combo("cmbVolume");
  // Setting the index from code does not raise activated, which Qt keeps for a choice by the user,
  // so it is emitted here by hand.
  const auto choose = [&](const char* text) {
    volume->addItem(QLatin1String(text));
    volume->setCurrentIndex(volume->count() - 1);
    emit volume->activated(volume->count() - 1);
  };
  // Not a volume name: a status text and no request.
  choose("../V1");
  EXPECT_TRUE(objects.created.empty());
  EXPECT_THAT(w.PanelText(1), HasSubstr("../V1"));

  // While the classic window's request runs: the note and nothing else.
  client->window().SetEnabled("cmdAbort", true);
  choose("V00001");
  EXPECT_TRUE(objects.created.empty());
  EXPECT_THAT(Named<QTextEdit>(&w, "FTmsgBox")->toPlainText().toStdString(),
              HasSubstr("NOTE: Wait until Hoxley has terminated-"));
  client->window().SetEnabled("cmdAbort", false);

  // A right click on the empty view shows no menu; a Zep list on the
  // clipboard enables Paste; the view offers no label editing.
  auto* zep = tree("ZepView");
  std::string clip = "NTFILES;/x;";
  // The function reads the variable at each call, so giving clip a new value later changes what
  // the next right-click finds.
  client->state.seams.ClipboardText = [&] { return clip; };
  // The item is switched off first, so finding it enabled can only be the work of the right-click.
  item("mnuPaste")->setEnabled(false);
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(zep->viewport()->mapToGlobal(QPoint(3, 3))),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(zep->viewport(), &right);
  EXPECT_TRUE(item("mnuPaste")->isEnabled());
  EXPECT_FALSE(Named<QMenu>(&w, "mnuEditing")->isVisible());
  EXPECT_EQ(zep->editTriggers(), QAbstractItemView::NoEditTriggers);
  // This text has a separator but an unknown head, so the same click must now switch Paste off
  // again.
  clip = "someone;else";
  QApplication::sendEvent(zep->viewport(), &right);
  EXPECT_FALSE(item("mnuPaste")->isEnabled());

  // The pane shows whether it has the focus.
  auto* pane = Named<QWidget>(&w, "ZepHolder");
  QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
  // The focus events are sent straight to the view, so the colours can be checked without the
  // window having to be active.
  QApplication::sendEvent(zep, &in);
  EXPECT_NE(pane->palette().color(QPalette::Window), QColor(192, 192, 192));
  QApplication::sendEvent(zep, &out);
  EXPECT_EQ(pane->palette().color(QPalette::Window), QColor(192, 192, 192));

  // F5 in the view asks for the volume typed into the box, a name only.
  zep->setFocus();
  // The text is typed, not chosen, so no request starts until the refresh.
  volume->setEditText(QStringLiteral("V0/1"));
  item("mnuRefresh")->trigger();
  EXPECT_TRUE(objects.created.empty());
  volume->setEditText(QStringLiteral("V00003"));
  item("mnuRefresh")->trigger();
  ASSERT_EQ(objects.created.size(), 1u);
  EXPECT_TRUE(objects.last()->called("SetKestraCatalogName"));
  // The volume asked for shows in three places that have to agree: the panel, the client's state
  // and the classic window's box.
  EXPECT_EQ(w.PanelText(5), "V00003");
  EXPECT_EQ(client->state.CurrentZepVolume, "V00003");
  EXPECT_EQ(client->text("cbVolume"), "V00003");
  // The recorded request never ends by itself, so the client is returned to idle by hand before
  // the next step.
  client->state.ServerBusy = false;
  client->state.ReleaseTransferServer();

  // The hand-over reset leaves a running run's staged files alone.
  auto& s = client->state;
  s.PrepareStagingFolder();
  const std::string staged = s.StagingFolder + "F_PW_1.TXT";
  touch(staged);
  // While this flag is set the click must leave the staging folder alone, as its files are still
  // to be sent; once it is cleared the same click removes them.
  s.MultipleSendActive = true;
  w.mnuZepZep_Click();
  EXPECT_TRUE(fs::exists(staged));
  s.MultipleSendActive = false;
  w.mnuZepZep_Click();
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(w.PanelText(2), "Ready for Zep file processing");
  EXPECT_FALSE(Named<QWidget>(&w, "cmdBrowse")->isEnabled());
}

// ---- against the server and the simulated node ----------------------------------------------

constexpr const char* kBigVolume = "V00001";
constexpr const char* kSmallVolume = "D00002";

// Starts a simulated node with two volumes and one memory device before each test, so that real
// servers have something to talk to. A test makes a request and then calls waitIdle before it
// looks at the results.
class ViewsAgainstTheServer : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::vector<nemsim::ZepFile> files;
    for (int i = 1; i <= 500; ++i) {
      char name[8];
      // Three digits with leading zeros make text order the same as number order, so the header
      // sorts can expect F001 and F500 at the ends. The second name runs from P0 to P6, as the
      // remainder of a division by 7.
      std::snprintf(name, sizeof name, "F%03d", i);
      files.push_back(TextZepFile(name, {std::string("LINE ") + name}, "P" + std::to_string(i % 7)));
    }
    node = std::make_unique<nemsim::FileTransferNode>(
        std::vector<nemsim::ZepVolume>{{kBigVolume, files}, {kSmallVolume, {TextZepFile("KEEP", {"K"})}}},
        std::vector<nemsim::MemoryDevice>{{5, 4096, {{15, 0x123456}}, {}}});
    // The node's clock is fixed, so its date and time do not depend on when the test runs.
    node->setClock("08/27/2004", "14:03:22");
    std::string error;
    ports = ServeNode(*node, error);
    // If the ports cannot be opened the test body is skipped but TearDown still runs, which is why
    // it checks the pointer.
    ASSERT_TRUE(ports) << error;
  }
  void TearDown() override {
    // The base is torn down while the node can still answer, and the ports are stopped after it.
    ViewsTest::TearDown();
    if (ports) ports->stop();
  }
  // Idle means three things at once: the busy flag is down, the server object is released and no
  // finishing event is pending. Waiting for the flag alone could return while the end of the
  // request is still being handled. A time-out fails with the message box's text but only leaves
  // this function, so the caller goes on.
  void waitIdle(const char* what) {
    auto& s = client->state;
    ASSERT_TRUE(pumpUntil([&] { return !s.ServerBusy && s.TransferServerApp == nullptr && !s.ServerEvents.armed(kFinishedSlot); }, 90))
        << what << "\n" << Named<QTextEdit>(&e(), "FTmsgBox")->toPlainText().toStdString();
  }
  void choose(const char* volume) {
    auto* box = combo("cmbVolume");
    box->addItem(QLatin1String(volume));
    box->setCurrentIndex(box->count() - 1);
    emit box->activated(box->count() - 1);
  }
  // Runs the query with the sqlite3 program and returns one string per row, its columns joined by
  // "|". A failed query is reported without ending the test.
  std::vector<std::string> sqliteRows(const std::string& file, const std::string& query) {
    const std::string copy = Scratch("query-copy.mdb");
    // The query runs on a copy, so the catalog file in use by the client is not opened by a second
    // program.
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    const auto r = testsupport::runProgram("sqlite3", {copy, query});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(r.out);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  // Declared before the ports so that it is destroyed after them; the ports serve this node.
  std::unique_ptr<nemsim::FileTransferNode> node;
  std::unique_ptr<nemsim::DevicePorts> ports;
};

TEST_F(ViewsAgainstTheServer, AChosenVolumeFillsTheCatalogViewRowForRow) {
  auto& w = start(BusObjects(), true);
  choose(kBigVolume);
  waitIdle("catalog");
  auto* zep = tree("ZepView");
  ASSERT_EQ(zep->topLevelItemCount(), 500)
      << "boxes: " << ::testing::PrintToString(boxTitles()) << "\nmessages:\n"
      << Named<QTextEdit>(&e(), "FTmsgBox")->toPlainText().toStdString();
  const std::string copy = Install() + "ZepCatalogs/" + client->text("txtNemID") + "_V00001_KestraCatalog.mdb";
  // The order by catalog number matters, as the view is compared row for row before a header has
  // been clicked.
  const auto expected = sqliteRows(copy,
                                   "SELECT CatName, CatPassword, CatFileType, CatCreated, CatAccessed, CatWritten, CatPages "
                                   "FROM KestraCatalogItems ORDER BY CatNumber");
  std::vector<std::string> shown;
  // Each row is taken by value because the two padded columns are trimmed in it before it is
  // joined with "|" like the query's output.
  for (auto r : rowsOf(zep)) {
    r[2] = values::trimBlanks(r[2]);
    r[6] = values::trimBlanks(r[6]);
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + r[i];
    shown.push_back(line);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(w.PanelText(5), kBigVolume);
  EXPECT_EQ(w.PanelText(6), "500");
  EXPECT_EQ(client->state.CurrentZepVolume, kBigVolume);

  // Header clicks: descending, ascending, another column descending.
  emit zep->header()->sectionClicked(0);
  EXPECT_EQ(column(zep, 0).front(), "F500");
  emit zep->header()->sectionClicked(0);
  EXPECT_EQ(column(zep, 0).front(), "F001");
  emit zep->header()->sectionClicked(1);
  // The click before was ascending, so this new column begins descending, from P6 down to P0.
  EXPECT_EQ(column(zep, 1).front(), "P6");
  EXPECT_EQ(column(zep, 1).back(), "P0");

  // The screenshot: the catalog rows as the operator sees them.
  w.Move({10, 10, 12000, 9000});
  // Lets the resize be laid out and painted before the picture is taken.
  QApplication::processEvents();
  const QImage shot = w.grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "explorer_catalog.png"));
  EXPECT_EQ(shot.size(), w.size() * shot.devicePixelRatio());
  const QRect rows(zep->viewport()->mapTo(&w, QPoint(0, 0)), zep->viewport()->size());
  // The rows' area is cut to the picture, and more than one colour in it means that text was drawn
  // and not just an empty background.
  EXPECT_GT(testsupport::distinctColours(shot, rows.intersected(shot.rect()), 2), 1);

  // A stored copy browsed read-only: its rows and its node in the title.
  const std::string stored = Scratch("12_V00001_KestraCatalog.mdb");
  fs::copy_file(copy, stored, fs::copy_options::overwrite_existing);
  ::chmod(stored.c_str(), 0444);
  // The view is emptied first, so the 500 rows counted below can only come from the stored copy.
  zep->clear();
  ui.answerFile(stored);
  Named<QToolButton>(&w, "cmdBrowse")->click();
  // The 12 in the title is the first part of the stored file's name, not the node the client is
  // set to.
  EXPECT_EQ(Named<QLabel>(&w, "lblTitle")->text().toStdString(), "12 Zep Catalog Browse");
  EXPECT_EQ(zep->topLevelItemCount(), 500);
  // Still in the order the operator chose.
  QApplication::processEvents();
  EXPECT_EQ(column(zep, 1).front(), "P6");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmdBrowseCatalog", "Name", ""), "12_V00001_KestraCatalog.mdb");
  EXPECT_THAT(boxTitles(), ElementsAre());
}

TEST_F(ViewsAgainstTheServer, MediaStatusListsTheVolumesAndARefusedStartLeavesNothingBusy) {
  auto& w = start(BusObjects(), true);
  auto& s = client->state;
  // What the media view does for the explorer: the D and V volumes on line.
  s.seams.ShowMediaView = [&](bool modal) {
    // The modal call is left without an answer, and the list is filled on the other one.
    if (modal) return;
    auto* box = combo("cmbVolume");
    box->clear();
    auto& items = s.MediaRecordset;
    for (items.MoveFirst(); !items.Eof(); items.MoveNext()) {
      const std::string line = values::toText(items.Fields("MediaStastusItem").Value());
      // The volume name sits at characters 12 to 17, so a line must have at least 18 to hold one.
      // A shorter line gives an empty name, which the next test drops.
      const std::string volume = line.size() >= 18 ? line.substr(12, 6) : std::string();
      // A D or a V at any place in the six characters is enough for the volume to be listed.
      if (volume.find_first_of("DV") != std::string::npos) box->addItem(QString::fromStdString(volume));
    }
    box->setEditText(QStringLiteral("Ready"));
  };
  Named<QToolButton>(&w, "cmdMediaStatus")->click();
  EXPECT_TRUE(s.ServerBusy);
  waitIdle("media status");
  std::vector<std::string> volumes;
  for (int i = 0; i < combo("cmbVolume")->count(); ++i) volumes.push_back(combo("cmbVolume")->itemText(i).toStdString());
  EXPECT_THAT(volumes, ElementsAre(kBigVolume, kSmallVolume));
  EXPECT_EQ(combo("cmbVolume")->currentText().toStdString(), "Ready");

  // A server that refuses the start: not busy, and the next choice runs.
  const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
  // Registers the scripted server found beside the test program, so the requests that follow start
  // that one instead of the real server.
  ASSERT_EQ(testsupport::runProgram(self + "/fake_hoxley", {"-RegServer"}).exitCode, 0);
  const std::string log = StandInFile("hoxley.log"), script = StandInFile("hoxley.script");
  // An old log is removed, so what is read at the end was written by the servers started below.
  fs::remove(log);
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // the click starts the server.
  std::ofstream(script) << "StartFileTransfer: fail 5 refused\n";
  Named<QToolButton>(&w, "cmdMediaStatus")->click();
  // No waiting is needed: the refusal comes back within the click, and the busy flag and the
  // server object must be gone when it returns.
  EXPECT_FALSE(s.ServerBusy);
  EXPECT_EQ(s.TransferServerApp, nullptr);
  std::ofstream(script, std::ios::trunc) << "# answers as it is asked\n";
  choose(kSmallVolume);
  std::ifstream in(log);
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});
  // The log shows that the second request got as far as naming its catalog, so the failed start
  // did not block it.
  EXPECT_THAT(recorded, HasSubstr("SetKestraCatalogName"));
  EXPECT_TRUE(s.ServerBusy);
}

TEST_F(ViewsAgainstTheServer, AMemoryReadLandsTheImageTheServerNames) {
  auto& w = start(BusObjects(), true);
  const std::string folder = folderOf("memory-image");
  tab(5);
  Named<QLineEdit>(&w, "txtDeviceNumber")->setText(QStringLiteral("17,B5"));
  Named<QLineEdit>(&w, "txtNumWords")->setText(QStringLiteral("12"));
  combo("cbNTPath1")->setEditText(QString::fromStdString(folder));  // no "/" typed
  combo("cbNTFile1")->setEditText(QStringLiteral("dump.txt"));
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  // A number above zero shows that a server process really started; otherwise the wait below would
  // end at once with nothing done.
  ASSERT_GT(client->state.ServerProcess(), 0) << w.PanelText(2);
  waitIdle("memory read");
  std::vector<fs::path> written;
  for (const auto& f : fs::directory_iterator(folder)) written.push_back(f.path());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(values::toUpperCase(written[0].extension().string()), ".MEM");
  // The box takes over the name of the file that was actually written, which need not be the one
  // typed.
  EXPECT_EQ(combo("cbNTFile1")->currentText().toStdString(), written[0].filename().string());
  // Octal 17 is word 15 and octal 12 is ten words, so the image must hold the words from 15 up to
  // 25, with 0x123456 in the first.
  EXPECT_EQ(MemoryImageWords(written[0].string()), DeviceWords({5, 4096, {{15, 0x123456}}, {}}, 15, 25));
  EXPECT_THAT(boxTitles(), ElementsAre());

  // Device 27 passes the panel; the server refuses it and ends the request.
  Named<QLineEdit>(&w, "txtDeviceNumber")->setText(QStringLiteral("17,B27"));
  Named<QPushButton>(&w, "cmdMemoryRead")->click();
  ASSERT_GT(client->state.ServerProcess(), 0);
  waitIdle("memory read of device 27");
  // Still the one file from the first read, so the refused request wrote nothing and removed
  // nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_NE(w.IconImage(), kExplorerBusyIcon);
}

// The transfer log asked for from the explorer with no viewer to show it:
// the failure is a box, and the menu item and the button return.
using TransferLogWithoutViewer = ViewsTest;
TEST_F(TransferLogWithoutViewer, TheTransferLogWithoutAViewerIsABox) {
  auto& w = start(objects.factory());
  // Makes the creation of the viewer object fail with error 429, so the log has nothing to be
  // shown in.
  objects.refused[std::string(kViewerProgId)] = 429;
  // The trigger is queued so that it runs from the event loop, while the wait below is already
  // pumping.
  QMetaObject::invokeMethod(item("mnuFTLog"), &QAction::trigger, Qt::QueuedConnection);
  ASSERT_TRUE(pumpUntil([&] { return ui.messageBoxes().size() == 1; }));
  // A click on a disabled button does nothing, so the second box also shows that the button is
  // usable after the first failure.
  Named<QAbstractButton>(&w, "Command1")->click();
  ASSERT_EQ(ui.messageBoxes().size(), 2u);
  for (const auto& box : ui.messageBoxes()) EXPECT_EQ(box.title, "Pemblow");
  EXPECT_TRUE(w.isVisible());
}

}  // namespace
}  // namespace vor::pemblow::test

// The configurator's rules without windows.
#include "configurator/malvor/shell_logic.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "configurator/common/config_access.h"
#include "configurator/common/install_databases.h"
#include "configurator/common/install_settings.h"
#include "configurator/malvor/tests/malvor_test_support.h"
#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"

namespace vor::malvor {
namespace {

namespace fs = std::filesystem;
using settings::testsupport::HiveTest;

// Positions and sizes share one unit, 15 to a pixel: 800 x 15 = 12000 across and 600 x 15 = 9000
// down.
TEST(MalvorPlacement, StoredValuesAreCorrectedToTheScreen) {
  // A screen of 800 by 600 pixels.
  const double sw = 12000, sh = 9000;
  struct Case {
    PlacementKey key;
    std::optional<std::string> stored;
    long current;
    long expected;
  };
  // The limit itself is accepted (Width 12000), and one unit more is replaced: Top falls back to
  // 10, the other three keys to 0. Negative numbers give 10. Text that is no number, and empty
  // text, also give 10 instead of the current 4000; only an absent value lets the current one
  // through. The 1234.5 row fits both truncation and rounding to even, so it does not tell them
  // apart.
  const Case cases[] = {
      {PlacementKey::Top, "1500", 0, 1500},       {PlacementKey::Top, "-5", 0, 10},
      {PlacementKey::Top, "9001", 0, 10},         {PlacementKey::Left, "12001", 0, 0},
      {PlacementKey::Left, "-1", 0, 10},          {PlacementKey::Width, "12001", 0, 0},
      {PlacementKey::Width, "12000", 0, 12000},   {PlacementKey::Height, "9001", 0, 0},
      {PlacementKey::Height, "-30", 0, 10},       {PlacementKey::Top, std::nullopt, 2200, 2200},
      {PlacementKey::Left, std::nullopt, 13000, 0},  // the design value is corrected as well
      {PlacementKey::Width, "abc", 4000, 10},     {PlacementKey::Height, "", 4000, 10},
      {PlacementKey::Left, "1234.5", 0, 1234},    {PlacementKey::Top, "1e3", 0, 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CorrectedPlacement(c.key, c.stored, c.current, sw, sh), c.expected)
        << static_cast<int>(c.key) << " '" << c.stored.value_or("<none>") << "'";
}

TEST(MalvorDeviceList, IconsTextsAndTheRememberedRow) {
  // Types in lower case still get their own icon. Text that matches no type, such as "" or "Lyr2"
  // without its hyphen, gets 8.
  const std::pair<std::string, int> icons[] = {
      {"Lyr-1", 1},        {"lyr-2", 2},     {"I/O TYPER", 3}, {"line printer", 4}, {"RO TYPER", 5},
      {"FILE TRANSFER", 6}, {"SIO TYPER", 7}, {"Lyr1EX", 10},   {"", 8},             {"Lyr2", 8},
  };
  for (const auto& [type, icon] : icons) EXPECT_EQ(IconIndex(type), icon) << type;

  // An empty type reads differently by path: one wording when the item is opened, another when it
  // is refreshed, where null and "" are treated alike.
  EXPECT_EQ(OpenedItemText(""), "NULL DEVICE TYPE CONFIGURED");
  EXPECT_EQ(OpenedItemText("RO TYPER"), "RO TYPER");
  EXPECT_EQ(RefreshedItemText(values::Variant::null()), "NULL DATA CONFIGURED");
  EXPECT_EQ(RefreshedItemText(values::Variant("")), "NULL DATA CONFIGURED");
  EXPECT_EQ(RefreshedItemText(values::Variant("Lyr-2")), "Lyr-2");

  // Positions count from 1, and an entry that is no number still takes its place, so 7 is found at
  // 3. An unknown ID and an empty list both give 1, so a result of 1 does not prove that a row
  // exists.
  const std::vector<std::string> ids = {"3", "x", "7", "9"};
  EXPECT_EQ(FindSelectedItemIndex(ids, 7), 3);
  EXPECT_EQ(FindSelectedItemIndex(ids, 3), 1);
  EXPECT_EQ(FindSelectedItemIndex(ids, 8), 1);
  EXPECT_EQ(FindSelectedItemIndex({}, 1), 1);

  // Steps stay within 8 to 20 and end on whole sizes: 8.5 goes up to 9, not 9.5, and down to 8,
  // not 7.5.
  const std::pair<double, std::pair<int, int>> fonts[] = {
      {19, {20, 18}}, {20, {20, 19}}, {9, {10, 8}}, {8, {9, 8}}, {8.5, {9, 8}}, {8.25, {9, 8}},
  };
  for (const auto& [size, expected] : fonts) {
    EXPECT_EQ(IncreasedFontSize(size), expected.first) << size;
    EXPECT_EQ(DecreasedFontSize(size), expected.second) << size;
  }
}

TEST(MalvorDeviceList, LayoutAtLoadAndOnResize) {
  // LoadLayout fills the margins, and each later resize depends on them: 780 - 685 = 95 beside the
  // list and 400 - 345 = 55 below.
  LayoutMargins margins;
  const ShellLayout load = LoadLayout(780, 400, 20, margins);
  EXPECT_EQ(load.list, (Rect{2, 31, 685, 345}));
  for (int left : load.buttonLeft) EXPECT_EQ(left, 695);
  EXPECT_EQ(margins.listRight, 95);
  EXPECT_EQ(margins.listBottom, 55);

  const auto big = ResizedLayout(1000, 600, margins);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->list, (Rect{2, 31, 905, 545}));
  // The first four buttons keep fixed tops, 57 apart. The last two follow the list's new height,
  // 600 - 55 = 545, and so move with the bottom edge.
  const int tops[6] = {31, 88, 145, 202, 545 - 80, 545 - 23};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(big->buttonLeft[i], 915);
    EXPECT_EQ(big->buttonTop[i], tops[i]) << i;
  }
  EXPECT_EQ(big->lineRight, 1000);

  // Each limit is tried alone, with ample room the other way. Below 150 by 84 there is no layout
  // at all; at that size the list is still 150 - 95 = 55 by 84 - 55 = 29.
  EXPECT_FALSE(ResizedLayout(149, 600, margins));
  EXPECT_FALSE(ResizedLayout(600, 83, margins));
  const auto smallest = ResizedLayout(150, 84, margins);
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->list, (Rect{2, 31, 55, 29}));
  // Back to the load size: the margins captured at load again.
  EXPECT_EQ(ResizedLayout(780, 400, margins)->list, load.list);
}

TEST(MalvorMessageList, LinesOfTheThreeKinds) {
  // The expected texts show the UTC clock time, so they hold only where the formatting's time zone
  // agrees with UTC.
  const auto when = std::chrono::system_clock::from_time_t(983973909);  // 7 March 2001 14:05:09 UTC
  EXPECT_EQ(ShortDate(when), "3/7/2001");
  EXPECT_EQ(GeneralDate(when), "3/7/2001 2:05:09 PM");
  EXPECT_EQ(MessageLine("3/7/2001", "Opening Data Base /i/Bin/MalvorDB.mdb", "frmMalvordata load"),
            "3/7/2001..Message=Opening Data Base /i/Bin/MalvorDB.mdb -frmMalvordata load\r\n");
  // The " -" before the line end stays even when nothing follows it.
  EXPECT_EQ(MessageLine("3/7/2001", "Selected Device= RO TYPER Typer 1", ""),
            "3/7/2001..Message=Selected Device= RO TYPER Typer 1 -\r\n");
  EXPECT_EQ(AppendedLine("3/7/2001", ""), "3/7/2001--\r\n");
  EXPECT_EQ(InstalledLine("3/7/2001", "/i/Bin/MalvorDB.mdb"), "3/7/2001 Data Base Installed-/i/Bin/MalvorDB.mdb\r\n");
}

TEST(MalvorNames, UserIdsAndWorkstationIds) {
  // The ID becomes part of a file name, so separators are refused, as are "." and ".." although
  // dots are allowed inside an ID. The length limit is 32, and bytes outside ASCII are refused.
  const std::pair<std::string, bool> users[] = {
      {"bob", true},           {"a.b_c-1", true}, {std::string(32, 'x'), true}, {"", false},
      {".", false},            {"..", false},     {"../x", false},              {"a/b", false},
      {"a b", false},          {"x\ny", false},   {std::string(33, 'x'), false}, {"caf\xc3\xa9", false},
  };
  // An empty problem text means that the ID is accepted.
  for (const auto& [id, ok] : users) EXPECT_EQ(UserIdProblem(id).empty(), ok) << id;
  EXPECT_EQ(PerUserDatabasePath("/i/", "bob"), "/i/Bin/VorDB_bob.mdb");

  // The limit here is 25 characters, and control characters, DEL included, are refused.
  const std::pair<std::string, bool> stations[] = {
      {"WS-1", true}, {std::string(25, 'w'), true}, {"", false}, {std::string(26, 'w'), false},
      {"a\tb", false}, {"a\x7f", false},
  };
  for (const auto& [id, ok] : stations) EXPECT_EQ(WorkstationIdProblem(id).empty(), ok) << id;
}

// A fresh install's databases, with `rows` emulations.
class MalvorDatabases : public HiveTest {
 protected:
  // Can be called again within one test: the counter gives each call a folder of its own, so no
  // rows carry over.
  void SetUp() override {
    HiveTest::SetUp();
    dir_ = test::Scratch("db" + std::to_string(++counter_));
    fs::create_directories(dir_);
    configdb::CreateInstallDatabases(dir_, std::chrono::system_clock::from_time_t(983973909));
    shared_ = dir_ + "/Bin/MalvorDB.mdb";
  }
  // longTitleAt counts rows from 1; 0 leaves every title short. The ports follow the same count,
  // so row 1 has 50001.
  void addRows(int rows, int longTitleAt = 0) {
    auto t = configdb::OpenTable(shared_, configdb::kConfigurationTable);
    for (int i = 1; i <= rows; ++i) {
      t.recordset.AddNew();
      t.recordset.Fields("Device_Type") = std::string("RO TYPER");
      t.recordset.Fields("Device_Title") = i == longTitleAt ? std::string(250, 't') : "Typer " + std::to_string(i);
      t.recordset.Fields("Port_Numbers") = std::to_string(50000 + i);
      t.recordset.Fields("Kestra_Nem_IP_Address") = std::string("127.000.077.009");
      t.recordset.Fields("Workstation_ID") = std::string("OLD");
      t.recordset.Update();
    }
    t.Close();
  }
  static inline int counter_ = 0;
  std::string dir_, shared_;
};

TEST_F(MalvorDatabases, WorkstationIdChanges) {
  struct Case {
    std::string name;
    int rows;
    int longTitleAt;
    bool keyExists;
    std::string newId;
    bool alsoDatabase;
    bool ok;
    std::string says;  // in the message when not ok
  };
  // In the row 10 case the window title would be 5 + 250 + 31 = 286 characters: "-WS2-", the
  // device title, then the port and address. Nine good rows come before it, so the case shows
  // whether a late failure undoes earlier work.
  const Case cases[] = {
      {"registry only", 3, 0, true, "WS2", false, true, ""},
      {"both", 3, 0, true, "WS2", true, true, ""},
      {"bad ID", 3, 0, true, "", true, false, "cannot be used"},
      {"control character", 3, 0, true, "W\x01", false, false, "control character"},
      {"empty table", 0, 0, true, "WS2", true, true, ""},
      {"failure at row 10", 12, 10, true, "WS2", true, false, "Row 10"},
      {"registry refused", 3, 0, false, "WS2", true, false, "registry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case expects no registry ID although earlier cases stored one, so the hive must
    // start afresh for each case too.
    SetUp();
    addRows(c.rows, c.longTitleAt);
    if (c.keyExists) {
      ASSERT_EQ(settings::setString(settings::HKLM, install::kWorkStationIdKey, "ID", "OLD", settings::CreateKey::Yes),
                settings::kSuccess);
    }
    const auto titlesBefore = test::ColumnOf(shared_, "ConfiguredWindowTitle");
    const auto change = ChangeWorkstationId(c.newId, c.alsoDatabase, shared_);
    EXPECT_EQ(change.ok, c.ok) << change.message;
    if (!c.ok) {
      EXPECT_NE(change.message.find(c.says), std::string::npos) << change.message;
    }

    // The change is all or nothing: a failure must leave both the registry and the rows as they
    // were, whichever part failed.
    const bool registryChanged = c.ok;
    const bool rowsChanged = c.ok && c.alsoDatabase;
    EXPECT_EQ(install::GetWorkStationID(), c.keyExists ? (registryChanged ? c.newId : "OLD") : "");
    const auto ids = test::ColumnOf(shared_, "Workstation_ID");
    // For the empty table this compares two empty lists, and the change still counts as a success
    // with 0 rows.
    EXPECT_EQ(ids, std::vector<std::string>(c.rows, rowsChanged ? c.newId : "OLD"));
    if (rowsChanged) {
      const auto titles = test::ColumnOf(shared_, "ConfiguredWindowTitle");
      ASSERT_EQ(titles.size(), static_cast<std::size_t>(c.rows));
      for (int i = 0; i < c.rows; ++i)
        EXPECT_EQ(titles[i], fmt::format("-WS2-Typer {}-Port:{}- IP:127.000.077.009", i + 1, 50001 + i));
      EXPECT_EQ(change.rowsChanged, c.rows);
    } else {
      EXPECT_EQ(test::ColumnOf(shared_, "ConfiguredWindowTitle"), titlesBefore);
    }
  }
}

TEST_F(MalvorDatabases, BinListingOffersConfigurationDatabasesAndNamesTheOnesThatWillNotOpen) {
  const std::string bin = dir_ + "/Bin/";
  fs::copy_file(shared_, bin + "a.mdb");
  fs::copy_file(shared_, bin + "B.mdb");
  fs::copy_file(shared_, bin + "copy.MDB");
  fs::copy_file(shared_, bin + "OldKestraCatalog.mdb");
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the listing reads it.
  std::ofstream(bin + "x.mdb") << "not a database at all";
  fs::create_directory(bin + "folder.mdb");
  const BinDatabases found = ListBinDatabases(bin);
  // The order ignores case, since plain byte order would put "B.mdb" before "a.mdb". "copy.MDB"
  // and "OldKestraCatalog.mdb" have the same valid contents as the others, so their names alone
  // keep them out.
  EXPECT_EQ(found.listed, (std::vector<std::string>{"a.mdb", "B.mdb", "MalvorDB.mdb"}));
  // Only a file that looked eligible and would not open is reported; the folder and the two names
  // passed over are not.
  ASSERT_EQ(found.skipped.size(), 1u);
  EXPECT_EQ(found.skipped[0].name, "x.mdb");
  EXPECT_FALSE(found.skipped[0].reason.empty());
  EXPECT_TRUE(ListBinDatabases(dir_ + "/no-such-folder").listed.empty());
}

TEST_F(MalvorDatabases, PerUserCopyKeepsTheSharedGroupAndModeAndNoMore) {
  const struct group* other = ::getgrnam("nogroup");
  // Giving a file to an arbitrary group needs root, so the test is skipped elsewhere.
  if (::geteuid() != 0 || !other) GTEST_SKIP() << "needs root and the group nogroup";
  addRows(2);
  // The target stays in place between passes, so the second copy must also narrow an existing 0640
  // file to 0600 and change its group.
  const std::pair<mode_t, gid_t> cases[] = {{0640, other->gr_gid}, {0600, 0}, {0664, other->gr_gid}};
  for (const auto& [mode, gid] : cases) {
    // An owner of -1 leaves the owner unchanged; only the group is set.
    ASSERT_EQ(::chown(shared_.c_str(), static_cast<uid_t>(-1), gid), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), mode), 0);
    const std::string target = dir_ + "/Bin/VorDB_bob.mdb";
    CopyPerUserDatabase(shared_, target);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits. The mode must match exactly: 0664 would come out as 0644
    // if a umask of 022 were left to apply.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(test::ColumnOf(target, "Device_Title"), test::ColumnOf(shared_, "Device_Title"));
  }
}

}  // namespace
}  // namespace vor::malvor

// Catalog and media status lines stored into a copy of the catalog
// template: the columns of a catalog line, the rows read back, the shared
// slot of the two databases, clearing, the media line count, and failures.
#include "config_control/malvordata/catalog_line.h"
#include "config_control/tests/kestra_test_support.h"
#include "platform/clock/clock.h"
#include "platform/values/dates.h"

#include <gmock/gmock.h>

namespace vor::kestra {
namespace {

using namespace test;
using namespace ::testing;

// A catalog line with each column at its place.
std::string catalogLine(std::string_view number, std::string_view name, std::string_view password,
                        std::string_view pages, std::string_view type, std::string_view created,
                        std::string_view accessed, std::string_view written) {
  // Counting from 1, the columns are number 1-6, name 10-15, password 19-24, pages 28-33, type
  // 37-42, created 47-54, accessed 56-63 and written 65-72. The widths are minimums, so a longer
  // argument would push every later column to the right.
  return fmt::format("{:>6}   {:<6}   {:<6}   {:>6}   {:>6}    {:>8} {:>8} {:>8}", number, name, password, pages, type,
                     created, accessed, written);
}

constexpr std::int32_t X = kNotANumber;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look inside unnamed
// namespaces. That is why this function stands between the two unnamed blocks; moved into one,
// failures would no longer print the columns by name order and quotes as here.
void PrintTo(const CatalogColumns& c, std::ostream* os) {
  *os << fmt::format("{{{}, \"{}\", \"{}\", {}, {}, {}, {}, {}}}", c.CatNumber, c.CatName, c.CatPassword, c.CatPages,
                     c.CatFileType, c.CatCreated, c.CatAccessed, c.CatWritten);
}

namespace {

TEST(KestraCatalogLine, ColumnsAreCutAtTheirPlaces) {
  const std::string full = catalogLine("42", "ABC", "PW", "12", "3", "20010307", "20010308", "20010309");
  // The cases below rely on the builder's layout, so its full width is checked first: 42
  // characters up to the type, a gap of 4, then three dates of 8 with two single blanks.
  ASSERT_EQ(full.size(), 72u);
  struct Case {
    std::string name;
    std::string line;
    CatalogColumns expected;
  };
  // X marks a column that is blank, cut off or not a number, which is distinct from 0. Ties round
  // to the even number, so 2.5 gives 2 and 3.5 gives 4, and "(4)" reads as -4. Cutting at twenty
  // characters leaves just columns 19 and 20 of the password, hence "XY". The stray-byte case
  // passes its length, 15, because the literal would otherwise end at the NUL; its password bytes
  // start at column 20, so the blank before them must be trimmed.
  const std::vector<Case> cases = {
      {"full", full, {42, "ABC", "PW", 12, 3, 20010307, 20010308, 20010309}},
      {"blank pages", catalogLine("42", "ABC", "PW", "", "3", "1", "2", "3"), {42, "ABC", "PW", X, 3, 1, 2, 3}},
      {"twenty characters",
       catalogLine("42", "ABC", "XY", "1", "2", "3", "4", "5").substr(0, 20),
       {42, "ABC", "XY", X, X, X, X, X}},
      {"letters and slashes",
       catalogLine("A1", "NAME", "", "12", "BIN", "03/07/01", "3-7-01", "x"),
       {X, "NAME", "", 12, X, X, X, X}},
      {"signs and fractions",
       catalogLine("-5", "N", "P", "2.5", "3.5", "+7", "1e3", "(4)"),
       {-5, "N", "P", 2, 4, 7, 1000, -4}},
      {"too large", catalogLine("1", "N", "P", "1", "1", "1", "1", "99999999"), {1, "N", "P", 1, 1, 1, 1, 99999999}},
      {"nothing after column 72 is read",
       full + "    99 trailing text",
       {42, "ABC", "PW", 12, 3, 20010307, 20010308, 20010309}},
      {"empty", "", {X, "", "", X, X, X, X, X}},
      {"blanks", std::string(80, ' '), {X, "", "", X, X, X, X, X}},
      {"text in the gaps", "000042xxxABC   yyyPW    zzz000012", {42, "ABC", "PW", 12, X, X, X, X}},
      {"NUL and stray bytes",
       std::string("    42   A\0B\xff  ", 15) + "    \xe9\xe9",
       {42, std::string("A\0B\xff", 4), "\xe9\xe9", X, X, X, X, X}},
      {"a tab before a number", "\t   42", {42, "", "", X, X, X, X, X}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCatalogLine(c.line), c.expected) << c.name;
}

// Each test writes to its own copy of the template through rec.control and collects the control's
// error reports in rec.reports. The rows are read back from the file itself, not through the
// control.
class KestraCatalog : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    copy = install.parent_path() / "request.mdb";  // beside the case's own install
    fs::copy_file(catalogTemplate(), copy);
    // With the clock held still, the time stamps in the stored rows can be compared for equality.
    clock::Clock::install(&manual);
  }
  // The installed clock is a member of this fixture, so it must be taken out before the fixture is
  // destroyed.
  void TearDown() override { clock::Clock::install(nullptr); }

  std::vector<std::vector<std::pair<std::string, Variant>>> catalogRows() const {
    return readRows(copy, "KestraCatalogItems");
  }
  std::vector<std::vector<std::pair<std::string, Variant>>> mediaRows() const { return readRows(copy, "MediaItems"); }

  clock::ManualClock manual{fixedNow()};
  fs::path copy;
  Recorded rec;
};

TEST_F(KestraCatalog, LinesAreStoredAndReadBack) {
  // The last line gives its length, 11, to keep the bytes from the NUL on. Its N stands at column
  // 9, in the gap, so the name column begins with the NUL.
  const std::vector<std::string> lines = {
      catalogLine("42", "ABC", "PW", "12", "3", "20010307", "20010308", "20010309"),
      catalogLine("7", "LONG", "", "", "BIN", "03/07/01", "", "1"),
      catalogLine("8", "SHORT", "XY", "1", "1", "1", "1", "1").substr(0, 20),
      "",
      std::string("    9   N\0\xff", 11),  // a NUL and a stray byte survive
  };
  rec.control.OpenKestraCatalogDataBase(copy.string());
  // Every line must be stored, even the empty one: columns that cannot be read do not stop the
  // save.
  for (const auto& line : lines) EXPECT_TRUE(rec.control.SaveCatalogLineItemToDataBase(line, "D0"));
  rec.control.CloseKestraCatalogDataBase();
  EXPECT_THAT(rec.reports, IsEmpty());

  const auto rows = catalogRows();
  // Asserted, not just expected, because the loop below indexes rows by the position of each line.
  ASSERT_EQ(rows.size(), lines.size());
  const Variant stamp = Variant::date(values::oleFromTimePoint(fixedNow()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The expected values come from the parser, so this loop tests storing alone. What the parser
    // gives for a line is tested in ColumnsAreCutAtTheirPlaces.
    const CatalogColumns c = ParseCatalogLine(lines[i]);
    const auto& row = rows[i];
    EXPECT_EQ(fieldOf(row, "CataLogItem"), Variant(lines[i])) << i;
    EXPECT_EQ(fieldOf(row, "CatNumber"), Variant(c.CatNumber)) << i;
    EXPECT_EQ(fieldOf(row, "CatName"), Variant(c.CatName)) << i;
    EXPECT_EQ(fieldOf(row, "CatPassword"), Variant(c.CatPassword)) << i;
    EXPECT_EQ(fieldOf(row, "CatPages"), Variant(c.CatPages)) << i;
    EXPECT_EQ(fieldOf(row, "CatFileType"), Variant(c.CatFileType)) << i;
    EXPECT_EQ(fieldOf(row, "CatCreated"), Variant(c.CatCreated)) << i;
    EXPECT_EQ(fieldOf(row, "CatAccessed"), Variant(c.CatAccessed)) << i;
    EXPECT_EQ(fieldOf(row, "CatWritten"), Variant(c.CatWritten)) << i;
    EXPECT_EQ(fieldOf(row, "CatVolume"), Variant("D0")) << i;
    EXPECT_EQ(fieldOf(row, "CatTimeStamp"), stamp) << i;
  }
  // Spot checks of what the columns held.
  EXPECT_EQ(fieldOf(rows[0], "CatNumber"), Variant(std::int32_t{42}));
  // Blank pages and a date with slashes are both stored as the not-a-number value, not as Null or
  // 0.
  EXPECT_EQ(fieldOf(rows[1], "CatPages"), Variant(X));
  EXPECT_EQ(fieldOf(rows[1], "CatCreated"), Variant(X));
  EXPECT_EQ(fieldOf(rows[2], "CatPassword"), Variant("XY"));
  EXPECT_EQ(fieldOf(rows[2], "CatWritten"), Variant(X));
}

// Goes through three causes of a refused line: no open table, the wrong table open, and a database
// locked by another writer. Each must give false and exactly one report with 700.
TEST_F(KestraCatalog, ALineThatIsNotStoredIsReportedAndAnswersFalse) {
  // Nothing open.
  EXPECT_FALSE(rec.control.SaveCatalogLineItemToDataBase("    42", "D0"));
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].lParam, 700);
  // The text is the description, a dash and the error number, then the source on a second line.
  EXPECT_EQ(rec.reports[0].message, "The table 'KestraCatalogItems' is not open-91\r\nSource=Malvordata");

  // The slot holds the media status table: nothing goes into either table.
  rec.reports.clear();
  rec.control.OpenKestraCatalogDataBase(copy.string());
  // Both databases share one slot, so this open takes the catalog's place, and the catalog line
  // then finds no table of its own.
  rec.control.OpenKestraMediaStatusDataBase(copy.string());
  EXPECT_FALSE(rec.control.SaveCatalogLineItemToDataBase("    42", "D0"));
  EXPECT_THAT(rec.reports, ElementsAre(Field(&Report::lParam, 700)));
  rec.control.CloseKestraMediaStatusDataBase();
  EXPECT_THAT(catalogRows(), IsEmpty());
  EXPECT_THAT(mediaRows(), IsEmpty());

  // The write itself fails: another writer holds the database.
  rec.reports.clear();
  // Shortened so that the save against the locked database gives up quickly.
  db::SetLockWait(std::chrono::milliseconds(50));
  rec.control.OpenKestraCatalogDataBase(copy.string());
  db::Workspace ws = admin();
  db::Database other = ws.OpenDatabase(copy.string());
  // The open transaction is what blocks the control's write; the Rollback below frees the file for
  // the next line.
  other.BeginTrans();
  EXPECT_FALSE(rec.control.SaveCatalogLineItemToDataBase("    42", "D0"));
  EXPECT_THAT(rec.reports, ElementsAre(Field(&Report::lParam, 700)));
  EXPECT_THAT(rec.reports[0].message, HasSubstr("-3260\r\nSource="));
  other.Rollback();
  other.Close();
  // The control goes on with the next line.
  EXPECT_TRUE(rec.control.SaveCatalogLineItemToDataBase("    43", "D0"));
  rec.control.CloseKestraCatalogDataBase();
  const auto rows = catalogRows();
  // One row, number 43, shows that the refused line left nothing behind and that the slot stayed
  // usable without another open.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(fieldOf(rows[0], "CatNumber"), Variant(std::int32_t{43}));
}

// The index counts attempts, not stored rows, and runs on across closing and opening the database.
// Only ResetMediaItemCount is used here to start it again.
TEST_F(KestraCatalog, MediaLinesAreNumberedFromTheLastReset) {
  rec.control.ResetMediaItemCount();
  rec.control.OpenKestraMediaStatusDataBase(copy.string());
  for (const char* line : {"D0 ONLINE", "D1 OFFLINE", "V7 ?"})
    EXPECT_TRUE(rec.control.SaveMediaStatusLineItemToDataBase(line));
  rec.control.CloseKestraMediaStatusDataBase();
  // A line that is not stored still takes its number.
  EXPECT_FALSE(rec.control.SaveMediaStatusLineItemToDataBase("lost"));
  rec.control.OpenKestraMediaStatusDataBase(copy.string());
  EXPECT_TRUE(rec.control.SaveMediaStatusLineItemToDataBase("after"));
  rec.control.CloseKestraMediaStatusDataBase();
  // The single report belongs to "lost", which was sent while the slot was closed.
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].lParam, 700);

  const auto rows = mediaRows();
  ASSERT_EQ(rows.size(), 4u);
  // The first three lines take 1 to 3, "lost" uses up 4, and "after" gets 5.
  const std::vector<std::pair<std::string, std::int32_t>> expected = {
      {"D0 ONLINE", 1}, {"D1 OFFLINE", 2}, {"V7 ?", 3}, {"after", 5}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(fieldOf(rows[i], "MediaStastusItem"), Variant(expected[i].first));
    EXPECT_EQ(fieldOf(rows[i], "MediaIndex"), Variant(expected[i].second));
    EXPECT_EQ(fieldOf(rows[i], "MediaTimeStamp"), Variant::date(values::oleFromTimePoint(fixedNow())));
  }

  // A reset starts again at 1.
  rec.control.ResetMediaItemCount();
  // The old rows are removed so that "again" is the only one left to check.
  rec.control.ClearMediaDataBaseItems(copy.string());
  rec.control.OpenKestraMediaStatusDataBase(copy.string());
  EXPECT_TRUE(rec.control.SaveMediaStatusLineItemToDataBase("again"));
  rec.control.CloseKestraMediaStatusDataBase();
  const auto again = mediaRows();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(fieldOf(again[0], "MediaIndex"), Variant(std::int32_t{1}));
}

TEST_F(KestraCatalog, ClearingEmptiesTheTableAndClosesTheSlot) {
  // Before any catalog was opened there is nothing to clear.
  rec.control.ClearCatalogDataBaseItems();
  EXPECT_THAT(rec.reports, IsEmpty());

  rec.control.OpenKestraCatalogDataBase(copy.string());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rec.control.SaveCatalogLineItemToDataBase("    42", "D0"));
  rec.control.CloseKestraCatalogDataBase();
  // Written straight into the other table, to show that clearing the catalog leaves the media rows
  // alone.
  addRows(copy, "MediaItems", {{{"MediaStastusItem", "m"}}, {{"MediaStastusItem", "n"}}});

  rec.control.ClearCatalogDataBaseItems();
  EXPECT_THAT(catalogRows(), IsEmpty());
  EXPECT_THAT(mediaRows(), SizeIs(2));
  // The slot is closed: the catalog must be opened again.
  EXPECT_FALSE(rec.control.SaveCatalogLineItemToDataBase("    42", "D0"));
  // The refused save above left a report that is expected; it is dropped so that later checks see
  // only their own.
  rec.reports.clear();

  rec.control.ClearMediaDataBaseItems(copy.string());
  EXPECT_THAT(mediaRows(), IsEmpty());
  EXPECT_FALSE(rec.control.SaveMediaStatusLineItemToDataBase("x"));
  rec.reports.clear();

  // A catalog file that has gone: the clear fails with 700.
  rec.control.OpenKestraCatalogDataBase(copy.string());
  // The path is remembered after the close, so the catalog clear below still goes for the file
  // that is removed next.
  rec.control.CloseKestraCatalogDataBase();
  fs::remove(copy);
  rec.control.ClearCatalogDataBaseItems();
  rec.control.ClearMediaDataBaseItems(copy.string());
  // Both clears report 700, whichever table they were meant for; the 701 and 702 codes belong to
  // opening.
  EXPECT_THAT(rec.reports, ElementsAre(Field(&Report::lParam, 700), Field(&Report::lParam, 700)));
  EXPECT_THAT(rec.reports[0].message, StartsWith("Could not find file '" + copy.string() + "'.-3024\r\nSource="));
}

TEST_F(KestraCatalog, OpeningAMissingFileIsReportedWithItsCode) {
  const std::string missing = (scratch() / "gone.mdb").string();
  rec.control.OpenKestraCatalogDataBase(missing);
  ASSERT_FALSE(rec.reports.empty());
  // How many reports a failed open makes is left free, but each must carry 701. The media open
  // below has its own code, 702.
  for (const auto& r : rec.reports) EXPECT_EQ(r.lParam, 701) << r;
  EXPECT_EQ(rec.reports[0].message, "Could not find file '" + missing + "'.-3024\r\nSource=DAO.Workspace");

  rec.reports.clear();
  rec.control.OpenKestraMediaStatusDataBase(missing);
  ASSERT_FALSE(rec.reports.empty());
  for (const auto& r : rec.reports) EXPECT_EQ(r.lParam, 702) << r;

  // The failed catalog open still named the catalog to clear.
  rec.reports.clear();
  rec.control.ClearCatalogDataBaseItems();
  EXPECT_THAT(rec.reports, ElementsAre(Field(&Report::lParam, 700)));
  // Neither the failed opens nor the clear may create the file.
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace vor::kestra

// The catalog listing, its sorts, the media status view and the classic
// window's menus: the rules on their own (tables), the windows driven
// through their named controls over catalog and media copies made from the
// template, the sorts checked against the sqlite3 shell on the same file,
// and the menus against recording viewer objects, the launch hook and the
// real file viewer over the bus.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "executive_services/common/ring_log.h"
#include "file_transfer/client/common/catalog_listing.h"
#include "file_transfer/client/common/classic_menus.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/pemblow/frm_catalog_listing.h"
#include "file_transfer/client/pemblow/frm_dialogs.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/bus/class_table.h"
#include "platform/db/db.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/values/convert.h"
#include "platform/values/strings.h"
#include "platform/windows/windows.h"
#include "testing/support/app_support.h"
#include "testing/support/cut_texts.h"
#include "testing/support/list_cases.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testsupport::pumpUntil;
using testsupport::WhenModal;

// ---- the rules ----------------------------------------------------------------------------

TEST(ListingRules, SortQueriesComeOnlyFromTheEightColumns) {
  EXPECT_EQ(CatalogOrderQuery(), "SELECT * FROM KestraCatalogItems ORDER BY CatNumber ASC");
  EXPECT_EQ(ColumnSortQuery(7, false), "SELECT * FROM KestraCatalogItems ORDER BY CatWritten DESC");
  EXPECT_EQ(CustomSortQuery(7, true, 5, true), "SELECT * FROM KestraCatalogItems ORDER BY CatWritten ASC, CatCreated ASC");
  EXPECT_EQ(CustomSortQuery(3, false, 7, true), "SELECT * FROM KestraCatalogItems ORDER BY CatPages DESC, CatWritten ASC");
  // Every pair of different keys (the typed key is column 0) in every
  // direction gives its own query; a pair of equal keys gives none.
  std::set<std::string> queries;
  for (int p = 0; p < kCatalogColumns; ++p)
    for (int s = 0; s < kCatalogColumns; ++s)
      for (int d = 0; d < 4; ++d) {
        const auto q = CustomSortQuery(p, d & 1, s, d & 2);
        EXPECT_EQ(q.has_value(), p != s);
        if (q) queries.insert(*q);
      }
  EXPECT_EQ(queries.size(), 56u * 4u);
  EXPECT_THROW(ColumnSortQuery(8, true), std::out_of_range);
  EXPECT_THROW(CustomSortQuery(-1, true, 2, true), std::out_of_range);
}

TEST(ListingRules, EntriesPadNameAndPasswordToSixWithoutCutting) {
  const struct {
    const char *name, *password, *volume, *type;
    const char *single, *multi, *workstation;
  } cases[] = {
      {"ABC", "PW", "D00001", "130", "ABC   .PW    ", "ABC   _PW    _D00001:130", "ABC_PW_D00001"},
      {"LONGNAME", "SECRET7", "V2", "512", "LONGNAME.SECRET7", "LONGNAME_SECRET7_V2    :512", "LONGNAME_SECRET7_V2"},
      {"", "", "", "", "      .      ", "      _      _      :", "__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SingleSelectEntry(c.name, c.password), c.single);
    EXPECT_EQ(MultiSelectEntry(c.name, c.password, c.volume, c.type), c.multi);
    EXPECT_EQ(WorkstationFileName(c.name, c.password, c.volume), c.workstation);
  }
  EXPECT_EQ(SelectionProgressText(130, 7), "Please Wait. Processing Selection( 130) Total Count= 7");
}

TEST(ListingRules, MediaLinesOfferOnlyVolumesHoldingDOrV) {
  const struct {
    const char* line;
    std::optional<std::string> volume;
  } cases[] = {
      {"  1   3     D00001   1200    0  00:10", "D00001"},
      {"  2   4     V00002     12    1  01:00", "V00002"},
      {"  3   5     SYS001    400    0  00:00", std::nullopt},
      {"  4   6     dsk001    400    0  00:00", "dsk001"},
      {"  5   7     ABV   ", "ABV   "},
      {"  6   8     D0000", std::nullopt},  // shorter than 18 characters
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaLineVolume(c.line), c.volume) << c.line;
}

TEST(ListingRules, WinNtSelectionByTabWithTheFolderJoined) {
  const struct {
    int tab;
    const char *receive, *ntPath, *ntPath1, *ntFile1;
    const char *path, *refusal;
  } cases[] = {
      {0, "out.txt", "/data/in", "", "", "/data/in/out.txt", ""},
      {0, "out.txt", "/data/in/", "", "", "/data/in/out.txt", ""},
      {0, "out.txt", "", "", "", "out.txt", ""},
      {0, "", "/data/in", "", "", "", "No file selected for viewing."},
      {3, "out.txt", "/data/in", "/mem", "img.mem", "/mem/img.mem", ""},
      {3, "out.txt", "/data/in", "/mem/", "", "", "No file selected for viewing."},
      {1, "out.txt", "/data/in", "/mem/", "img.mem", "", "Please select either File Trnsfer Options or Read Memory Tab."},
      {2, "out.txt", "/data/in", "/mem/", "img.mem", "", "Please select either File Trnsfer Options or Read Memory Tab."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tab) + " " + c.ntPath);
    const auto choice = ChooseWinNtSelection(c.tab, c.receive, c.ntPath, c.ntPath1, c.ntFile1);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_EQ(choice.refusal, c.refusal);
  }
}

// ---- catalog copies ---------------------------------------------------------------------------

struct CatalogRow {
  int number;
  std::string name, password;
  int type, pages, created, accessed, written;
  std::string line;  // empty: made from the fields
};

std::string catalogLine(const CatalogRow& r) {
  char text[96];
  std::snprintf(text, sizeof text, "%-6s %-6s %5d %4d %4d %8d %8d %8d", r.name.c_str(), r.password.c_str(), r.number,
                r.pages, r.type, r.created, r.accessed, r.written);
  return text;
}

// A copy of the catalog template holding `rows`, all of `volume`.
void writeCatalog(const std::string& path, const std::vector<CatalogRow>& rows, const std::string& volume = "D00001") {
  db::CopyDatabase(Install() + "ZepCatalogs/KestraCatalog.mdb", path);
  auto ws = db::CreateWorkspace("", "admin", "");
  auto d = ws.OpenDatabase(path);
  auto items = d.OpenRecordset("KestraCatalogItems", db::dbOpenDynaset);
  d.BeginTrans();
  for (const auto& r : rows) {
    items.AddNew();
    items.Fields("CataLogItem") = values::Variant(r.line.empty() ? catalogLine(r) : r.line);
    items.Fields("CatNumber") = values::Variant(r.number);
    items.Fields("CatName") = values::Variant(r.name);
    items.Fields("CatPassword") = values::Variant(r.password);
    items.Fields("CatFileType") = values::Variant(r.type);
    items.Fields("CatPages") = values::Variant(r.pages);
    items.Fields("CatCreated") = values::Variant(r.created);
    items.Fields("CatAccessed") = values::Variant(r.accessed);
    items.Fields("CatWritten") = values::Variant(r.written);
    items.Fields("CatVolume") = values::Variant(volume);
    items.Update();
  }
  d.CommitTrans();
  items.Close();
  d.Close();
}

// Rows with many equal keys, so that the secondary key and the order of
// equal rows count; written in an order that is not the catalog's.
std::vector<CatalogRow> mixedRows(int count) {
  std::mt19937 random(39);
  const char* names[] = {"ALPHA", "BRAVO", "CHARLY", "DELTA", "ECHO", "FOXTROT7"};
  const char* passwords[] = {"PW", "KEY", "X", "SECRET"};
  std::vector<CatalogRow> rows;
  for (int i = 0; i < count; ++i) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    rows.push_back({(i * 37) % count + 1, names[pick(6)], passwords[pick(4)], pick(2) ? 130 : 512, pick(40),
                    20040800 + pick(30), 20040900 + pick(30), 20041000 + pick(30), {}});
  }
  return rows;
}

// The catalog lines the sqlite3 shell lists for an ORDER BY text.
std::vector<std::string> sqliteOrder(const std::string& file, const std::string& orderBy) {
  auto r = testsupport::runProgram("sqlite3", {file, "SELECT CataLogItem FROM KestraCatalogItems ORDER BY " + orderBy});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end - at));
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  return lines;
}

// ---- the listing window -----------------------------------------------------------------------

class ListingWindow : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
    folder = Scratch("listing");
    fs::remove_all(folder);
    fs::create_directories(folder);
    client = std::make_unique<Client>(objects.factory());
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    QApplication::processEvents();
  }
  frmFileTransfer& w() { return client->window(); }
  // The catalog copy opened as a catalog request's end opens it, and the
  // listing loaded and shown (not modally, so that the test drives it).
  frmCatalogListing* open(const std::vector<CatalogRow>& rows, const std::string& volume = "D00001") {
    copy = folder + "/7_" + volume + "_KestraCatalog.mdb";
    writeCatalog(copy, rows, volume);
    EXPECT_TRUE(client->state.OpenCatalogDatabase(copy));
    auto* listing = w().LoadCatalogListing();
    if (listing) {
      listing->show();
      QApplication::processEvents();
    }
    return listing;
  }
  static QListWidget* list(frmCatalogListing* l) { return Named<QListWidget>(l, "CatSelection"); }
  static std::vector<std::string> rows(frmCatalogListing* l) {
    std::vector<std::string> texts;
    for (int i = 0; i < list(l)->count(); ++i) texts.push_back(list(l)->item(i)->text().toStdString());
    return texts;
  }
  static void clickRow(frmCatalogListing* l, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    auto* box = list(l);
    box->scrollToItem(box->item(row));
    QTest::mouseClick(box->viewport(), Qt::LeftButton, modifiers, box->visualItemRect(box->item(row)).center());
  }
  static void selectRange(frmCatalogListing* l, int first, int last) {
    auto* box = list(l);
    box->selectionModel()->select(QItemSelection(box->model()->index(first, 0), box->model()->index(last, 0)),
                                  QItemSelectionModel::Select);
  }
  static std::string field(frmCatalogListing* l, const char* name) {
    if (auto* edit = l->findChild<QLineEdit*>(QLatin1String(name))) return edit->text().toStdString();
    return Named<QPlainTextEdit>(l, name)->toPlainText().toStdString();
  }
  bool catalogOpen() {
    try {
      (void)client->state.CatalogDatabase.Name();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  RecordingObjects objects;
  std::unique_ptr<Client> client;
  std::string folder, copy;
};

TEST_F(ListingWindow, ColumnButtonsListAsSqliteOrdersAndCarryTheirDirection) {
  auto* listing = open(mixedRows(500));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->windowTitle(), "Kestra Vor File Transfer Catalog Functions");
  EXPECT_EQ(rows(listing), sqliteOrder(copy, "CatNumber ASC"));
  EXPECT_EQ(field(listing, "txtVolume"), "D00001");
  for (int column = 0; column < kCatalogColumns; ++column) {
    const std::string fieldName(kCatalogSortFields[static_cast<std::size_t>(column)]);
    SCOPED_TRACE(fieldName);
    auto* button = Indexed<QPushButton>(listing, "cmdButtons", column);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text().toStdString(), kCatalogColumnCaptions[static_cast<std::size_t>(column)]);
    button->click();
    EXPECT_EQ(rows(listing), sqliteOrder(copy, fieldName + " ASC"));
    button->click();
    EXPECT_EQ(rows(listing), sqliteOrder(copy, fieldName + " DESC"));
  }
  // One more click on NAME, then a new listing: its first click on NAME
  // goes on from there.
  Indexed<QPushButton>(listing, "cmdButtons", 1)->click();
  w().UnloadCatalogListing();
  ASSERT_TRUE(client->state.OpenCatalogDatabase(copy));
  listing = w().LoadCatalogListing();
  ASSERT_TRUE(listing);
  Indexed<QPushButton>(listing, "cmdButtons", 1)->click();
  EXPECT_EQ(rows(listing), sqliteOrder(copy, "CatName DESC"));

  // A sort that cannot be had says why and keeps the list.
  const auto before = rows(listing);
  client->state.CloseCatalogDatabase();
  Indexed<QPushButton>(listing, "cmdButtons", 3)->click();
  EXPECT_EQ(rows(listing), before);
  EXPECT_FALSE(listing->StatusText().empty());
}

TEST_F(ListingWindow, CustomSortOrdersByTwoKeysAndRemembersTheChoice) {
  auto* listing = open(mixedRows(500));
  ASSERT_TRUE(listing);
  // First use: NAME then PASSWORD, both ascending; chosen as remembered.
  WhenModal("frmCustomSort", [&](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Custom Sort Selection");
    EXPECT_EQ(Named<QComboBox>(d, "cmbPrimary")->currentText(), "NAME");
    EXPECT_EQ(Named<QComboBox>(d, "cmbSecondary")->currentText(), "PASSWORD");
    EXPECT_TRUE(Indexed<QRadioButton>(d, "optPriOrder", 0)->isChecked());
    EXPECT_TRUE(Indexed<QRadioButton>(d, "optSecondaryOrder", 0)->isChecked());
    Named<QComboBox>(d, "cmbPrimary")->setCurrentIndex(2);  // PAGES
    Indexed<QRadioButton>(d, "optPriOrder", 1)->setChecked(true);
    Named<QComboBox>(d, "cmbSecondary")->setCurrentIndex(6);  // WRITTEN
    Named<QPushButton>(d, "cmdSort")->click();
  });
  Named<QPushButton>(listing, "cmdSort")->click();
  EXPECT_EQ(rows(listing), sqliteOrder(copy, "CatPages DESC, CatWritten ASC"));
  EXPECT_EQ(listing->StatusText(), "Finished with custom sort");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmbPrimary", "LastItem", ""), "PAGES");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "optPriOrder", "LastItem", ""), "False");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmbSecondary", "LastItem", ""), "WRITTEN");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "optSecondaryOrder", "LastItem", ""), "True");

  // Equal keys: the box, the dialog stays, nothing is written; a typed key
  // that is no entry sorts by catalog number and is what is remembered.
  Indexed<QPushButton>(listing, "cmdButtons", 1)->click();
  WhenModal("frmCustomSort", [&](QDialog* d) {
    EXPECT_EQ(Named<QComboBox>(d, "cmbPrimary")->currentText(), "PAGES");
    EXPECT_TRUE(Indexed<QRadioButton>(d, "optPriOrder", 1)->isChecked());
    Named<QComboBox>(d, "cmbSecondary")->setCurrentIndex(2);
    Named<QPushButton>(d, "cmdSort")->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(boxTitles().back(), "Sort Error");
    EXPECT_EQ(ui.messageBoxes().back().text, "Invalid sort request");
    Named<QComboBox>(d, "cmbPrimary")->setEditText(QStringLiteral("SIZE"));
    Indexed<QRadioButton>(d, "optPriOrder", 0)->setChecked(true);
    Named<QPushButton>(d, "cmdSort")->click();
  });
  Named<QPushButton>(listing, "cmdSort")->click();
  EXPECT_EQ(rows(listing), sqliteOrder(copy, "CatNumber ASC, CatPages ASC"));
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmbPrimary", "LastItem", ""), "SIZE");
  // A sort the closed catalog cannot give: its box, the dialog stays, the
  // list and the choices stay.
  const auto listed = rows(listing);
  client->state.CloseCatalogDatabase();
  WhenModal("frmCustomSort", [&](QDialog* d) {
    EXPECT_EQ(Named<QComboBox>(d, "cmbPrimary")->currentIndex(), -1);
    Named<QComboBox>(d, "cmbPrimary")->setCurrentIndex(0);
    Named<QPushButton>(d, "cmdSort")->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(boxTitles().back(), "Sort selection error");
    Named<QPushButton>(d, "cmdClose")->click();
  });
  Named<QPushButton>(listing, "cmdSort")->click();
  EXPECT_EQ(rows(listing), listed);
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmbPrimary", "LastItem", ""), "SIZE");
}

// Three files and a line held by two rows (the first row's names for a
// single choice, the last row's for a list).
std::vector<CatalogRow> smallCatalog() {
  return {{1, "ABC", "PW", 130, 12, 20040827, 20040828, 20040829, {}},
          {2, "LONGNAME", "SECRET7", 512, 3, 20040827, 20040828, 20040829, {}},
          {3, "XYZ", "Q", 130, 1, 20040827, 20040828, 20040829, {}},
          {4, "TWIN1", "A", 130, 1, 20040827, 20040828, 20040829, "TWIN LINE"},
          {5, "TWIN2", "B", 512, 1, 20040827, 20040828, 20040829, "TWIN LINE"}};
}

TEST_F(ListingWindow, ClicksAndKeyUpsHandTheSelectionToTheClassicWindow) {
  auto* listing = open(smallCatalog());
  ASSERT_TRUE(listing);
  auto& s = client->state;
  auto* fileName = Named<QComboBox>(&w(), "cbFileName");

  // A plain click: one entry, the workstation name, the file type, counts.
  clickRow(listing, 0);
  EXPECT_EQ(client->text("cbFileName"), "ABC   .PW    ");
  EXPECT_FALSE(fileName->font().italic());
  EXPECT_EQ(client->text("cbNTFile"), "ABC_PW_D00001");
  EXPECT_EQ(s.SelectedZepFileType, "130");
  EXPECT_EQ(client->text("txtCount"), "1");
  EXPECT_EQ(field(listing, "txtCount"), "1");
  EXPECT_EQ(field(listing, "txtFileName"), "ABC   .PW    \n");
  EXPECT_THAT(s.MultiSelectlist.entries(), ElementsAre("ABC   .PW    "));

  // Shift-click: nothing handed over until the key is released.
  clickRow(listing, 2, Qt::ShiftModifier);
  EXPECT_EQ(client->text("cbFileName"), "ABC   .PW    ");
  EXPECT_THAT(s.MultiSelectlist.entries(), ElementsAre("ABC   .PW    "));
  QTest::keyRelease(list(listing), Qt::Key_Shift);
  const std::vector<std::string> three{"ABC   _PW    _D00001:130", "LONGNAME_SECRET7_D00001:512", "XYZ   _Q     _D00001:130"};
  EXPECT_THAT(s.MultiSelectlist.entries(), ElementsAreArray(three));
  EXPECT_EQ(client->text("cbFileName"), "[list selected]");
  EXPECT_TRUE(fileName->font().italic());
  EXPECT_EQ(client->text("cbNTFile"), "");
  for (const char* c : {"cbNTFile", "lblWinNTfile", "cmdBrowseNTFile"})
    EXPECT_FALSE(Named<QWidget>(&w(), c)->isEnabled()) << c;
  EXPECT_EQ(client->text("txtCount"), "3");
  EXPECT_EQ(listing->StatusText(), "Please Wait. Processing Selection( 3) Total Count= 3");

  // A line two rows hold: the first row's names alone, the last row's in a
  // list; a line the catalog does not hold.
  EXPECT_EQ(listing->listing().BuildSingleSelectEntry("TWIN LINE"), "TWIN1 .A     ");
  EXPECT_EQ(listing->listing().BuildMultiSelectEntry("TWIN LINE"), "TWIN2 _B     _D00001:512");
  EXPECT_EQ(listing->listing().BuildSingleSelectEntry("NO SUCH LINE"), "FileName Missing from DataBase");
  EXPECT_EQ(listing->listing().BuildMultiSelectEntry("NO SUCH LINE"), "FileName Missing from DataBase");

  // Cancel empties what was handed over and closes the catalog.
  Named<QPushButton>(listing, "cmdClose")->click();
  EXPECT_FALSE(listing->isVisible());
  EXPECT_TRUE(s.MultiSelectlist.empty());
  for (const char* c : {"txtCount", "cbFileName", "cbNTFile"}) EXPECT_EQ(client->text(c), "") << c;
  EXPECT_FALSE(catalogOpen());

  // Ok hands back the volume and nothing else.
  ASSERT_TRUE(s.OpenCatalogDatabase(copy));
  listing->show();
  s.MultiSelectlist.Assign({"EARLIER"});
  w().SetText("cbFileName", "EARLIER.PW");
  Named<QLineEdit>(listing, "txtVolume")->setText(QStringLiteral("D00002"));
  Named<QPushButton>(listing, "cmdOK")->click();
  EXPECT_FALSE(listing->isVisible());
  EXPECT_EQ(client->text("cbVolume"), "D00002");
  EXPECT_EQ(client->text("cbFileName"), "EARLIER.PW");
  EXPECT_THAT(s.MultiSelectlist.entries(), ElementsAre("EARLIER"));
  EXPECT_FALSE(catalogOpen());
  // The window stays loaded until the next request unloads it.
  EXPECT_EQ(w().CatalogListingWindow(), listing);
  s.seams.CloseCatalogListing();
  EXPECT_EQ(w().CatalogListingWindow(), nullptr);
  QApplication::processEvents();

  // The handed-over entries in a fresh viewer, the viewer box when there
  // is none.
  listing = open(smallCatalog());
  ASSERT_TRUE(listing);
  clickRow(listing, 0);
  clickRow(listing, 1, Qt::ControlModifier);
  QTest::keyRelease(list(listing), Qt::Key_Control);
  auto* names = Named<QPlainTextEdit>(listing, "txtFileName");
  QTest::mouseDClick(names->viewport(), Qt::LeftButton);
  ASSERT_EQ(objects.created.size(), 1u);
  EXPECT_EQ(objects.last()->progId, "Nissel.C_FTConnection");
  EXPECT_THAT(objects.last()->calls, ElementsAre("ViewSelectedMessageList(ABC   _PW    _D00001:130\r\n"
                                                 "LONGNAME_SECRET7_D00001:512\r\n)",
                                                 "SetFormatASCII()"));
  objects.refused["Nissel.C_FTConnection"] = 429;
  QTest::mouseDClick(names->viewport(), Qt::LeftButton);
  EXPECT_EQ(boxTitles().back(), "Error connecting to Nissel Object.");
}

// Ok hands the classic window the rows selected on screen when it is
// pressed, however they came to be selected: a right-click or a Ctrl+click
// hands nothing over by itself, and a sort keeps the rows selected.
TEST_F(ListingWindow, OkHandsOverTheRowsSelectedHoweverTheyCameToBe) {
  auto* listing = open({{1, "DELTA", "PW", 130, 1, 20040827, 20040828, 20040829, {}},
                        {2, "ALPHA", "PW", 130, 2, 20040827, 20040828, 20040829, {}},
                        {3, "ECHO", "PW", 512, 3, 20040827, 20040828, 20040829, {}},
                        {4, "BRAVO", "PW", 130, 4, 20040827, 20040828, 20040829, {}},
                        {5, "CHARLY", "PW", 130, 5, 20040827, 20040828, 20040829, {}}});
  ASSERT_TRUE(listing);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(listing)) << "the listing was never shown";
  auto& s = client->state;
  testsupport::ListUnderTest under;
  under.view = list(listing);
  under.severalRows = true;
  under.keyOf = [](const QModelIndex& row) {
    return row.data().toString().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toStdString();
  };
  // The names of the entries the classic window holds after Ok, in order.
  under.command = [&] {
    Named<QPushButton>(listing, "cmdOK")->click();
    std::string names;
    for (const auto& entry : s.MultiSelectlist.entries())
      names += (names.empty() ? "" : "\n") + values::trimBlanks(entry.substr(0, entry.find_first_of("._")));
    return names;
  };
  under.sort = [&] { Indexed<QPushButton>(listing, "cmdButtons", 1)->click(); };
  under.restore = [&] {
    ASSERT_TRUE(s.OpenCatalogDatabase(copy));
    listing->show();
  };
  testsupport::runListCases(under);
}

TEST_F(ListingWindow, AbortEndsALargeHandOverWithAnEmptyList) {
  std::vector<CatalogRow> rows;
  for (int i = 1; i <= 150; ++i) rows.push_back({i, "F" + std::to_string(i), "PW", 130, 1, 20040827, 20040828, 20040829, {}});
  auto* listing = open(rows);
  ASSERT_TRUE(listing);
  auto* abort = Named<QPushButton>(listing, "cmdAbort");
  EXPECT_FALSE(abort->isVisible());
  selectRange(listing, 0, 149);
  // Part way through: a second run cannot start inside the first, then
  // the operator aborts.
  bool pressed = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (pressed || listing->StatusText().find("Total Count= 20") == std::string::npos) return;
    pressed = true;
    EXPECT_TRUE(abort->isVisible());
    EXPECT_TRUE(listing->listing().SelectionBusy);
    EXPECT_FALSE(Named<QPushButton>(listing, "cmdOK")->isEnabled());
    const auto position = listing->listing().SelectionPosition;
    QTest::keyRelease(list(listing), Qt::Key_Down);
    EXPECT_EQ(listing->listing().SelectionPosition, position);
    abort->click();
  });
  watch.start(0);
  QTest::keyRelease(list(listing), Qt::Key_Shift);
  watch.stop();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(listing->StatusText(), "Selection process aborted");
  EXPECT_EQ(field(listing, "txtFileName"), "");
  EXPECT_TRUE(client->state.MultiSelectlist.empty());
  EXPECT_FALSE(abort->isVisible());
  EXPECT_TRUE(list(listing)->selectedItems().isEmpty());
  EXPECT_TRUE(Named<QPushButton>(listing, "cmdOK")->isEnabled());
  EXPECT_FALSE(listing->listing().SelectionBusy);

  // Run to its end, the whole list is handed over.
  selectRange(listing, 0, 149);
  QTest::keyRelease(list(listing), Qt::Key_Shift);
  EXPECT_EQ(client->state.MultiSelectlist.size(), 150u);
  EXPECT_EQ(client->state.MultiSelectlist.at(149), "F150  _PW    _D00001:130");
}

TEST_F(ListingWindow, AnEmptyCatalogClosesTheListingAndTheModalShowReturns) {
  copy = folder + "/7_D00001_KestraCatalog.mdb";
  writeCatalog(copy, {});
  ASSERT_TRUE(client->state.OpenCatalogDatabase(copy));
  client->state.seams.ShowCatalogListing();
  EXPECT_EQ(w().CatalogListingWindow(), nullptr);
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().title, "Sort Startup Error");
  EXPECT_EQ(ui.messageBoxes().back().text, "Volume has no files");

  // A catalog with files is shown modally until Ok.
  writeCatalog(copy, smallCatalog());
  ASSERT_TRUE(client->state.OpenCatalogDatabase(copy));
  bool shown = false;
  WhenModal("frmCatalogListing", [&](QDialog* d) {
    shown = true;
    EXPECT_EQ(Named<QListWidget>(d, "CatSelection")->count(), 5);
    Named<QPushButton>(d, "cmdOK")->click();
  });
  client->state.seams.ShowCatalogListing();
  EXPECT_TRUE(shown);
}

// Catalog rows whose fields hold no value: the explorer's view and the
// listing show every row, such a field as empty; a listing that cannot be
// read says what failed.
class NullCatalogFields : public ListingWindow {
 protected:
  void SetUp() override {
    ListingWindow::SetUp();
    client->state.BindExplorer(&explorer);
    client->state.ExplorerViewActive = true;
  }
  RecordingExplorer explorer;
};

TEST_F(NullCatalogFields, ACatalogWithNullFieldsListsEveryRow) {
  copy = folder + "/7_D00001_KestraCatalog.mdb";
  writeCatalog(copy, {{1, "FIRST", "PW", 130, 3, 20040801, 20040802, 20040803, {}},
                      {2, "SECOND", "PW", 512, 4, 20040801, 20040802, 20040803, {}},
                      {3, "THIRD", "PW", 130, 5, 20040801, 20040802, 20040803, {}}});
  {
    // The first row without a volume, the second without anything but its
    // number and line, the third without its line.
    auto ws = db::CreateWorkspace("", "admin", "");
    auto d = ws.OpenDatabase(copy);
    auto rows = d.OpenRecordset("KestraCatalogItems", db::dbOpenDynaset);
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
      const auto number = values::toLong(rows.Fields("CatNumber").Value());
      rows.Edit();
      if (number == 1) rows.Fields("CatVolume") = values::Variant::null();
      if (number == 2)
        for (const char* f : {"CatName", "CatPassword", "CatPages", "CatFileType", "CatCreated", "CatAccessed",
                              "CatWritten", "CatVolume", "CatTimeStamp"})
          rows.Fields(f) = values::Variant::null();
      if (number == 3) rows.Fields("CataLogItem") = values::Variant::null();
      rows.Update();
    }
    rows.Close();
    d.Close();
  }
  ASSERT_TRUE(client->state.OpenCatalogDatabase(copy));
  const auto boxes = ui.messageBoxes().size();
  client->state.BuildCatalogItemList();
  EXPECT_EQ(ui.messageBoxes().size(), boxes) << ui.messageBoxes().back().title << ": " << ui.messageBoxes().back().text;
  ASSERT_EQ(explorer.rows.size(), 3u);
  EXPECT_EQ(explorer.rows[0][0], "FIRST");
  EXPECT_EQ(explorer.rows[1], (std::array<std::string, 7>{"", "", "       ", "", "", "", "       "}));
  EXPECT_EQ(explorer.rows[2][0], "THIRD");
  EXPECT_TRUE(explorer.saw("Panel6=3"));
  EXPECT_TRUE(explorer.saw("Panel1="));

  // The listing: every row, the one without a line as an empty one.
  auto* listing = w().LoadCatalogListing();
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
  EXPECT_EQ(list(listing)->count(), 3);
  EXPECT_EQ(list(listing)->item(2)->text(), QString());
  w().UnloadCatalogListing();
  QApplication::processEvents();

  // A catalog that cannot be read at all is not called empty.
  client->state.CloseCatalogDatabase();
  EXPECT_EQ(w().LoadCatalogListing(), nullptr);
  ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
  EXPECT_EQ(ui.messageBoxes().back().title, "Sort Startup Error");
  EXPECT_THAT(ui.messageBoxes().back().text, HasSubstr("The catalog list could not be loaded: "));
}

TEST_F(ListingWindow, Screenshot) {
  auto* listing = open(mixedRows(40));
  ASSERT_TRUE(listing);
  clickRow(listing, 1);
  clickRow(listing, 4, Qt::ShiftModifier);
  QTest::keyRelease(list(listing), Qt::Key_Shift);
  ASSERT_EQ(client->state.MultiSelectlist.size(), 4u);
  QApplication::processEvents();
  const QImage shot = listing->grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "pemblow_listing.png"));
  const QRect listArea = list(listing)->geometry();
  EXPECT_GT(testsupport::distinctColours(shot, listArea.intersected(shot.rect()), 2), 2);
  QRect buttons = Indexed<QPushButton>(listing, "cmdButtons", 0)->geometry();
  buttons = buttons.united(Named<QPushButton>(listing, "cmdClose")->geometry());
  EXPECT_GT(testsupport::distinctColours(shot, buttons.intersected(shot.rect()), 2), 1);
}

// ---- the media status view ----------------------------------------------------------------------

// The explorer as a recording list, with the volume box's list, whose set-up
// unloads the media view as the real one does.
class VolumeExplorer : public RecordingExplorer {
 public:
  void ClearVolumeList() override { volumes.clear(); }
  void AddVolumeEntry(const std::string& volume) override { volumes.push_back(volume); }
  std::vector<std::string> VolumeEntries() const override { return volumes; }
  void ShowZepHolderActive() override { note("ZepHolder.Active"); }
  void SetupZepView() override {
    RecordingExplorer::SetupZepView();
    if (state && state->explorerSeams.UnloadMediaView) state->explorerSeams.UnloadMediaView();
  }
  std::vector<std::string> volumes;
  ClientState* state = nullptr;
};

class ListingMedia : public ListingWindow {
 protected:
  void SetUp() override {
    ListingWindow::SetUp();
    explorer.state = &client->state;
    client->state.BindExplorer(&explorer);
    client->state.ExplorerViewActive = false;
  }
  void writeMedia(const std::vector<std::string>& lines) {
    auto ws = db::CreateWorkspace("", "admin", "");
    auto d = ws.OpenDatabase(client->state.MediaDBCopyPath);
    auto items = d.OpenRecordset("MediaItems", db::dbOpenDynaset);
    // Stored in another order than they arrived.
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i) {
      items.AddNew();
      items.Fields("MediaStastusItem") = values::Variant(lines[static_cast<std::size_t>(i)]);
      items.Fields("MediaIndex") = values::Variant(i + 1);
      items.Update();
    }
    items.Close();
    d.Close();
  }
  bool mediaOpen() {
    try {
      (void)client->state.MediaDatabase.Name();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::vector<std::string> volumeList() {
    auto* box = Named<QComboBox>(&w(), "cbVolume");
    std::vector<std::string> entries;
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
    return entries;
  }
  static void clickLine(QListWidget* media, int row) {
    QTest::mouseClick(media->viewport(), Qt::LeftButton, {}, media->visualItemRect(media->item(row)).center());
  }
  VolumeExplorer explorer;
  const std::vector<std::string> lines{"  1   3     D00001   1200    0  00:10", "  2   4     SYS001    400    0  00:00",
                                       "  3   5     V00002     12    1  01:00", "  4"};
};

TEST_F(ListingMedia, TheModalViewOffersVolumeLinesAndOkTakesTheChosenOne) {
  writeMedia(lines);
  client->state.OpenMediaDatabase();
  bool shown = false;
  WhenModal("frmViewMedia", [&](QDialog* d) {
    shown = true;
    EXPECT_EQ(d->windowTitle(), "Media Status Viewer");
    auto* media = Named<QListWidget>(d, "MediaList");
    ASSERT_EQ(media->count(), 4);
    EXPECT_EQ(media->item(0)->text().toStdString(), lines[0]);
    // The load took each volume into the volume box, the last one shows.
    EXPECT_EQ(client->text("cbVolume"), "V00002");
    // A line without a volume is listed but cannot be chosen.
    clickLine(media, 1);
    EXPECT_EQ(client->text("cbVolume"), "V00002");
    clickLine(media, 0);
    EXPECT_EQ(client->text("cbVolume"), "D00001");
    Named<QPushButton>(d, "cmdOK")->click();
  });
  client->state.seams.ShowMediaView(true);
  EXPECT_TRUE(shown);
  EXPECT_EQ(client->text("cbVolume"), "D00001");
  EXPECT_EQ(volumeList().front(), "D00001");
  EXPECT_THAT(volumeList(), ::testing::Contains("V00002"));
  EXPECT_THAT(volumeList(), ::testing::Not(::testing::Contains("SYS001")));
  EXPECT_FALSE(mediaOpen());
  QApplication::processEvents();
  EXPECT_EQ(w().MediaViewWindow(), nullptr);
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();

  // Cancel keeps the name already put into the volume box.
  client->state.OpenMediaDatabase();
  WhenModal("frmViewMedia", [&](QDialog* d) {
    clickLine(Named<QListWidget>(d, "MediaList"), 2);
    Named<QPushButton>(d, "cmdcancel")->click();
  });
  w().SetText("cbVolume", "D00009");
  client->state.seams.ShowMediaView(true);
  EXPECT_EQ(client->text("cbVolume"), "V00002");
  EXPECT_EQ(volumeList().front(), "D00009");
  EXPECT_FALSE(mediaOpen());
}

// A volume line clicked and left for another by the keys: OK takes the
// highlighted volume; a line without a volume on the way changes nothing.
TEST_F(ListingMedia, OkTakesTheVolumeReachedByTheKeys) {
  writeMedia(lines);
  struct Way {
    const char* name;
    int clicked;
    std::vector<Qt::Key> keys;
    std::string taken;
  };
  const std::vector<Way> ways = {
      {"Down past a line without a volume", 0, {Qt::Key_Down, Qt::Key_Down}, "V00002"},
      {"Up past a line without a volume", 2, {Qt::Key_Up, Qt::Key_Up}, "D00001"},
      {"Home", 2, {Qt::Key_Home}, "D00001"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    client->state.OpenMediaDatabase();
    bool shown = false;
    WhenModal("frmViewMedia", [&](QDialog* d) {
      shown = true;
      auto* media = Named<QListWidget>(d, "MediaList");
      ASSERT_EQ(media->count(), 4);
      clickLine(media, way.clicked);
      for (Qt::Key key : way.keys) QTest::keyClick(media, key);
      EXPECT_EQ(client->text("cbVolume"), way.taken);
      Named<QPushButton>(d, "cmdOK")->click();
    });
    client->state.seams.ShowMediaView(true);
    EXPECT_TRUE(shown);
    EXPECT_EQ(client->text("cbVolume"), way.taken);
    ASSERT_FALSE(volumeList().empty());
    EXPECT_EQ(volumeList().front(), way.taken);
    QApplication::processEvents();
  }
}

// Ok takes the volume of the line highlighted when it is pressed, whatever
// put the highlight there, and no volume when no line is highlighted: the
// shared table of the ways people move a list's highlight.
TEST_F(ListingMedia, OkTakesTheVolumeOfTheLineHighlightedHoweverItGotThere) {
  writeMedia({"  1   3     D00001   1200    0  00:10", "  2   4     V00002    400    0  00:00",
              "  3   5     D00003     12    1  01:00", "  4   6     V00004     80    0  02:00",
              "  5   7     D00005      9    0  03:00"});
  client->state.OpenMediaDatabase();
  frmViewMedia view(client->state, w());
  view.Form_Load();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << "the media view was never shown";
  auto* media = Named<QListWidget>(&view, "MediaList");
  auto* volumes = Named<QComboBox>(&w(), "cbVolume");
  testsupport::ListUnderTest list;
  list.view = media;
  list.keyOf = [](const QModelIndex& line) { return line.data().toString().mid(12, 6).toStdString(); };
  // What Ok put at the top of the main window's volume list, which it
  // empties first.
  list.command = [&] {
    volumes->clear();
    Named<QPushButton>(&view, "cmdOK")->click();
    return volumes->count() > 0 ? volumes->itemText(0).toStdString() : std::string();
  };
  list.restore = [&] {
    view.show();
    view.activateWindow();
  };
  testsupport::runListCases(list);
  view.Form_Unload();
}

TEST_F(ListingMedia, TheExplorerGetsTheVolumesWithoutAWindowShown) {
  writeMedia(lines);
  client->state.ExplorerViewActive = true;
  client->state.OpenMediaDatabase();
  client->state.seams.ShowMediaView(false);
  EXPECT_THAT(explorer.volumes, ElementsAre("D00001", "V00002"));
  EXPECT_TRUE(explorer.saw("cmbVolume=Ready"));
  EXPECT_TRUE(explorer.saw("SetupZepView"));
  EXPECT_TRUE(explorer.saw("Panel5=D00001"));
  EXPECT_TRUE(explorer.saw("ZepHolder.Active"));
  EXPECT_EQ(client->state.CurrentZepVolume, "D00001");
  // The explorer's set-up unloaded it, closing the media database.
  EXPECT_FALSE(mediaOpen());
  EXPECT_EQ(w().MediaViewWindow(), nullptr);

  // An empty media copy: nothing offered, no error.
  writeMedia({});
  {
    auto ws = db::CreateWorkspace("", "admin", "");
    auto d = ws.OpenDatabase(client->state.MediaDBCopyPath);
    auto items = d.OpenRecordset("MediaItems", db::dbOpenDynaset);
    while (items.RecordCount() > 0) {
      items.MoveFirst();
      items.Delete();
    }
    items.Close();
    d.Close();
  }
  explorer.calls.clear();
  client->state.OpenMediaDatabase();
  client->state.seams.ShowMediaView(false);
  EXPECT_TRUE(explorer.volumes.empty());
  EXPECT_TRUE(explorer.saw("Panel5="));
  EXPECT_EQ(client->state.CurrentZepVolume, "");
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();

  // A media database that is not open: the load's box.
  client->state.CloseMediaDatabase();
  client->state.ExplorerViewActive = false;
  client->state.seams.ShowMediaView(true);
  ASSERT_FALSE(boxTitles().empty());
  EXPECT_EQ(boxTitles().back(), "Media Viewer Error");
}

// ---- the menus ------------------------------------------------------------------------------------

class ListingMenus : public ListingWindow {
 protected:
  QAction* item(const char* name) { return Named<QAction>(&w(), name); }
  std::string tip(const char* control) { return Named<QWidget>(&w(), control)->toolTip().toStdString(); }
};

TEST_F(ListingMenus, TheMenuBarCarriesEveryItemAndSwitchesTheToolTips) {
  const std::pair<const char*, const char*> menus[] = {
      {"mnuviewer", "&File"}, {"mnuOpt", "&Options"}, {"mnuDefaultView", "Default Startup View"},
      {"mnuView", "&View"},   {"mnuCommands", "&Commands"}, {"mnuAbout", "&Help"}};
  for (const auto& [name, caption] : menus) EXPECT_EQ(Named<QMenu>(&w(), name)->title().toStdString(), caption) << name;
  const std::pair<const char*, const char*> items[] = {
      {"mnuBtoV", "&Browse to View"},      {"mnuNTSel", "View WinNt &Selection"},
      {"mnuLog", "File Transfer &Log"},    {"mnuExit", "&Exit File Transfer"},
      {"mnuTooltips", "ToolTips Enabled"}, {"mnuZepExplorer", "Explorer View"},
      {"mnuZepFTView", "Tabs View"},       {"mnuVDetail", "Explorer View"},
      {"mnuMediaStatus", "&Media Status"}, {"mnucatalog", "&Catalog"},
      {"mnuSend", "&Send "},               {"mnureceive", "&Receive"},
      {"mnuRename", "Re&name"},            {"mnuDelete", "&Delete"},
      {"mnuAbortZepconnection", "Abort Connection"}, {"mnuUsing", "&Using File Transfer"},
      {"mnuFTAbout", "About &File Transfer"}};
  for (const auto& [name, caption] : items) {
    EXPECT_EQ(item(name)->text().toStdString(), caption) << name;
    EXPECT_TRUE(item(name)->shortcut().isEmpty()) << name;
  }
  for (const char* separator : {"spExit", "sp6", "sp1"}) EXPECT_TRUE(item(separator)->isSeparator()) << separator;

  // The start view items move the check mark only.
  item("mnuZepExplorer")->trigger();
  EXPECT_TRUE(item("mnuZepExplorer")->isChecked());
  EXPECT_FALSE(item("mnuZepFTView")->isChecked());
  item("mnuZepExplorer")->trigger();
  EXPECT_TRUE(item("mnuZepExplorer")->isChecked());
  item("mnuZepFTView")->trigger();
  EXPECT_FALSE(item("mnuZepExplorer")->isChecked());
  EXPECT_TRUE(item("mnuZepFTView")->isChecked());

  // The tool tip switch: off clears the 22 tips, on gives the stored texts.
  EXPECT_EQ(tip("cmdBrowseFile4"), "Browse Catalog ");
  EXPECT_EQ(tip("cmdCatalog"), "Get Catalog for specified volume");
  EXPECT_EQ(tip("txtNumWords"), "");
  ASSERT_TRUE(item("mnuTooltips")->isChecked());
  item("mnuTooltips")->trigger();
  EXPECT_FALSE(item("mnuTooltips")->isChecked());
  for (const auto& t : kSwitchedToolTips) EXPECT_EQ(tip(std::string(t.control).c_str()), "") << t.control;
  // Untouched by the switch.
  EXPECT_EQ(tip("cmdRename"), "Rename Zep File");
  item("mnuTooltips")->trigger();
  EXPECT_TRUE(item("mnuTooltips")->isChecked());
  for (const char* c : {"cmdCatalog", "cmdSend", "cmdReceive", "cmdAbort", "cmdMediaStatus", "cmdOK"})
    EXPECT_EQ(tip(c), "") << c;
  EXPECT_EQ(tip("txtNumWords"), "Help button for format");
  EXPECT_EQ(tip("cmdBrowseFile4"), "Browse Catalog");
  EXPECT_EQ(tip("cbVolume"), "Select Desired Volume or blank to continue.");
  EXPECT_EQ(tip("cmdExec"), "Activate Hoxley with requested directive file.");
}

TEST_F(ListingMenus, ViewWinNtSelectionAndBrowseShowAFileInAFreshViewer) {
  auto& s = client->state;
  w().SelectTab(2);
  item("mnuNTSel")->trigger();
  EXPECT_EQ(ui.messageBoxes().back().text, "Please select either File Trnsfer Options or Read Memory Tab.");
  EXPECT_EQ(boxTitles().back(), "Error connecting to Nissel Object.");
  w().SelectTab(0);
  item("mnuNTSel")->trigger();
  EXPECT_EQ(ui.messageBoxes().back().text, "No file selected for viewing.");
  EXPECT_TRUE(objects.created.empty());

  // A typed name, a folder without its closing separator; the name is kept.
  w().SetText("cbNTPath", "/data/in");
  w().SetText("cbNTFile", "out.txt");
  item("mnuNTSel")->trigger();
  EXPECT_EQ(s.ReceiveNTFileName, "out.txt");
  w().SetText("cbNTFile", "other.txt");
  item("mnuNTSel")->trigger();
  ASSERT_EQ(objects.created.size(), 2u);
  for (const auto& viewer : objects.created) EXPECT_THAT(viewer->calls, ElementsAre("ViewSelectedDocument(/data/in/out.txt)"));

  w().SelectTab(3);
  w().SetText("cbNTPath1", "/mem/");
  w().SetText("cbNTFile1", "img.mem");
  item("mnuNTSel")->trigger();
  EXPECT_THAT(objects.last()->calls, ElementsAre("ViewSelectedDocument(/mem/img.mem)"));
  objects.refused["Nissel.C_FTConnection"] = 429;
  const auto boxes = ui.messageBoxes().size();
  item("mnuNTSel")->trigger();
  ASSERT_EQ(ui.messageBoxes().size(), boxes + 1);
  EXPECT_EQ(boxTitles().back(), "Error connecting to Nissel Object.");
  objects.refused.clear();
  objects.created.clear();

  // Browse to View: the chosen file; cancelled, nothing.
  ui.cancelFile();
  item("mnuBtoV")->trigger();
  EXPECT_TRUE(objects.created.empty());
  EXPECT_EQ(ui.messageBoxes().size(), boxes + 1);
  w().SetText("cbNTPath", "/data/in/");
  ui.answerFile("/data/in/DUMP.mem");
  item("mnuBtoV")->trigger();
  const auto dialog = ui.fileDialogs().back();
  EXPECT_EQ(dialog.title, "Open");
  EXPECT_EQ(dialog.initDir, "/data/in/");
  EXPECT_EQ(dialog.fileName, "FILE NAME");
  EXPECT_THAT(dialog.filter, HasSubstr("All Ferrule (*.bin;*.lld;*.mem;*.txt)"));
  ASSERT_EQ(objects.created.size(), 1u);
  EXPECT_THAT(objects.last()->calls, ElementsAre("ViewSelectedDocument(/data/in/DUMP.mem)"));
}

TEST_F(ListingMenus, LogMessagesHelpAboutAndTabs) {
  // File Transfer Log: the whole ring log extracted and shown; a viewer
  // that cannot be made is said in the viewer box.
  const std::string ring = Install() + "Bin/FTDirectiveLog.dat";
  const std::string extract = Install() + "Bin/FTDirectiveLogRead.txt";
  const std::string stamp = ringlog::messageLogStamp(std::chrono::system_clock::now());
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Start RECEIVE REQUEST processing", 1, stamp)));
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Emulation started", 100, stamp)));
  item("mnuLog")->trigger();
  ASSERT_EQ(objects.created.size(), 1u);
  EXPECT_THAT(objects.last()->calls, ElementsAre("ViewLogFile(" + extract + "," + ring + ")"));
  std::ifstream in(extract);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, HasSubstr("Start RECEIVE REQUEST processing"));
  EXPECT_THAT(text, HasSubstr("Emulation started"));
  objects.refused["Nissel.C_FTConnection"] = 429;
  item("mnuLog")->trigger();
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(boxTitles().back(), "Error connecting to Nissel Object.");
  objects.refused.clear();
  objects.created.clear();

  // The message pane's text, an empty pane's too.
  QTest::mouseDClick(Named<QPlainTextEdit>(&w(), "TransMsg")->viewport(), Qt::LeftButton);
  QString shown = QString::fromStdString(client->messages());
  shown.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  EXPECT_THAT(objects.last()->calls, ElementsAre("ViewSelectedMessageList(" + shown.toStdString() + ")", "SetFormatASCII()"));
  client->state.AppendTransferMessage("first\r\nsecond\r\n");
  QTest::mouseDClick(Named<QPlainTextEdit>(&w(), "TransMsg")->viewport(), Qt::LeftButton);
  EXPECT_THAT(objects.last()->calls.front(), HasSubstr("first\r\nsecond\r\n"));

  // Help: a missing document gives the failure box, no shell is involved.
  launch::RecordingHook launches;
  launches.setOpenResult(launch::kShellFileNotFound);
  item("mnuUsing")->trigger();
  ASSERT_EQ(launches.requests().size(), 1u);
  EXPECT_EQ(launches.requests()[0].kind, launch::Request::Kind::OpenDocument);
  EXPECT_EQ(launches.requests()[0].program, Install() + "Bin/User_CH10_FXFR.pdf");
  EXPECT_EQ(boxTitles().back(), "Help system return status: 2");
  EXPECT_EQ(ui.messageBoxes().back().text, "On-line help is not available.\r\nA PDF viewer may not be installed OR\r\n"
                                       "the Vor file: " + Install() + "Bin/User_CH10_FXFR.pdf is missing\r\n"
                                       "Please refer to printed user guide.\r\n\r\n"
                                       "Install a PDF viewer to access on-line help files.");
  const auto boxes = ui.messageBoxes().size();
  launches.setOpenResult(launch::kShellOk);
  item("mnuUsing")->trigger();
  EXPECT_EQ(ui.messageBoxes().size(), boxes);

  // About: the shared box, modally.
  bool about = false;
  WhenModal("frmAbout", [&](QDialog* d) {
    about = true;
    Named<QPushButton>(d, "cmdOK")->click();
  });
  item("mnuFTAbout")->trigger();
  EXPECT_TRUE(about);

  // Tabs 0 and 1 enable the hidden node fields, 2 and 3 leave them.
  const char* node[] = {"lblDBRef_ID", "txtNemPortNumber", "lblNemAddr", "txtNem_IP_Addr"};
  for (int tab : {2, 1, 3, 0}) {
    for (const char* c : node) w().SetEnabled(c, false);
    w().SelectTab(tab == 0 ? 3 : 0);
    for (const char* c : node) w().SetEnabled(c, false);
    w().SelectTab(tab);
    for (const char* c : node) EXPECT_EQ(Named<QWidget>(&w(), c)->isEnabled(), tab < 2) << tab << " " << c;
  }
}

TEST_F(ListingMenus, ExplorerViewAndCommandsRunTheirHandlers) {
  auto& s = client->state;
  w().show();
  // No explorer: the classic window stays.
  item("mnuVDetail")->trigger();
  EXPECT_TRUE(w().isVisible());
  EXPECT_FALSE(s.ExplorerViewActive);
  // The commands are the buttons' handlers: the busy guard answers each
  // that has one; Abort Connection with no server disables Abort.
  s.ServerBusy = true;
  for (const char* command : {"mnucatalog", "mnuSend", "mnureceive", "mnuRename", "mnuDelete"}) {
    const auto before = ui.messageBoxes().size();
    item(command)->trigger();
    ASSERT_EQ(ui.messageBoxes().size(), before + 1) << command;
    EXPECT_EQ(boxTitles().back(), "Hoxley Active message") << command;
  }
  s.ServerBusy = false;
  w().SetEnabled("cmdAbort", true);
  item("mnuAbortZepconnection")->trigger();
  EXPECT_FALSE(Named<QWidget>(&w(), "cmdAbort")->isEnabled());
  EXPECT_TRUE(objects.created.empty());
  // Media Status asks a new server for the media list.
  item("mnuMediaStatus")->trigger();
  ASSERT_FALSE(objects.created.empty());
  EXPECT_TRUE(objects.last()->called("SetMediaDBPath"));

  RecordingExplorer explorer;
  s.BindExplorer(&explorer);
  item("mnuVDetail")->trigger();
  EXPECT_TRUE(s.ExplorerViewActive);
  EXPECT_TRUE(explorer.saw("Show"));
  EXPECT_FALSE(w().isVisible());
  s.BindExplorer(nullptr);

  // Exit: the window unloads without a question.
  const auto boxes = ui.messageBoxes().size();
  item("mnuExit")->trigger();
  EXPECT_FALSE(s.MainWindowHooked());
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
}

// The real viewer over the bus: a viewer window on the server's lines, and
// the box once its class is gone.
TEST_F(ListingMenus, TheTransferLogOpensAFileViewer) {
  client.reset();
  client = std::make_unique<Client>(BusObjects());
  client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
  const std::string ring = Install() + "Bin/FTDirectiveLog.dat";
  const std::string stamp = ringlog::messageLogStamp(std::chrono::system_clock::now());
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Catalog request for D00001", 1, stamp)));
  ASSERT_TRUE(bus::ClassTable::find("Nissel.C_FTConnection"));
  item("mnuLog")->trigger();
  std::vector<windows::Handle> viewers;
  EXPECT_TRUE(pumpUntil([&] {
    viewers = windows::findAll("File Viewer");
    return !viewers.empty();
  }));
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();
  std::ifstream in(Install() + "Bin/FTDirectiveLogRead.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, HasSubstr("Catalog request for D00001"));

  ASSERT_TRUE(bus::ClassTable::remove("Nissel.C_FTConnection"));
  item("mnuLog")->trigger();
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(boxTitles().back(), "Error connecting to Nissel Object.");
  pid_t viewer = viewers.empty() ? 0 : windows::processOf(viewers.front());
  for (windows::Handle h : viewers) windows::post(h, windows::WM_CLOSE);
  if (viewer) {
    EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(viewer); }));
  }
}

// ---- the dialogs' texts ---------------------------------------------------------------------------

// Every dialog of the client shows its captions and labels whole, each
// control inside its parent and its window.
class ClientDialogsCutNoText : public ListingMedia {
 protected:
  static void look(QDialog* d, const char* name) {
    d->show();
    QApplication::processEvents();
    EXPECT_TRUE(testsupport::saveScreenshot(d->grab().toImage(), (std::string("pemblow_texts_") + name + ".png").c_str()));
    EXPECT_THAT(testsupport::CutTexts(d), ::testing::IsEmpty()) << name;
    d->hide();
  }
};

TEST_F(ClientDialogsCutNoText, TheDialogsShowTheirTextsWhole) {
  {
    // The check itself: a button reaching out of its frame is cut there,
    // though the window has room for it.
    QDialog d;
    d.resize(400, 200);
    auto* frame = new QFrame(&d);
    frame->setGeometry(10, 10, 100, 60);
    auto* button = new QPushButton(QStringLiteral("Ok"), frame);
    button->setObjectName(QStringLiteral("cmdOK"));
    button->setGeometry(60, 10, 80, 30);
    d.show();
    QApplication::processEvents();
    EXPECT_THAT(testsupport::CutTexts(&d), ElementsAre("cmdOK: Ok"));
    button->setGeometry(10, 10, 80, 30);
    EXPECT_THAT(testsupport::CutTexts(&d), ::testing::IsEmpty());
  }
  auto& s = client->state;
  w().SetText("cbFileName", "F01   .PW    .130");
  {
    frmYesNoAllDelete d(s, &w());
    look(&d, "delete");
  }
  {
    s.RenameText = "OLD.PW";
    frmRename d(s, &w());
    look(&d, "rename");
  }
  {
    frmFileProperties d(s, &w());
    look(&d, "properties");
  }
  {
    frmHelpView d(s, &w());
    look(&d, "help");
  }
  auto* listing = open(mixedRows(50));
  ASSERT_TRUE(listing);
  look(listing, "listing");
  {
    frmCustomSort d(*listing, listing);
    look(&d, "sort");
  }
  writeMedia(lines);
  s.OpenMediaDatabase();
  {
    frmViewMedia d(s, w());
    d.Form_Load();
    look(&d, "media");
    d.Form_Unload();
  }
}

}  // namespace
}  // namespace vor::pemblow::test

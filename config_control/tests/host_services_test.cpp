// The control's services for its hosts: the node address book, the Lyr1
// function keys, the install folder and release texts from the registry,
// and the small text services.
#include "config_control/tests/kestra_test_support.h"
#include "platform/clock/clock.h"
#include "platform/settings/tests/test_support.h"
#include "platform/ui/hook.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace vor::kestra {
namespace {

using namespace test;
using namespace ::testing;

// Checks KestraData's host-facing calls against scratch databases and registry keys, comparing
// what a call returns with the two ways it can complain. Node address book failures appear as
// message boxes, which ScriptedUi collects, while function key failures arrive as GetErr reports,
// which Recorded keeps; many tests also check that the other channel stayed silent. Tests on the
// fixture get a fresh install and then change its files or keys before calling the control. The
// two file permission tests build their own install and call the control in a child process. The
// text service tests need no install at all.
constexpr int kInfoForeground = 65600;  // information icon, brought to the foreground

class KestraHostServices : public InstallTest {
 protected:
  ui::ScriptedUi ui;
  // Built before SetUp writes the install keys, so these tests also rely on the control looking up
  // the install folder when it is called, not when it is constructed.
  Recorded rec;
};

// ---- node address book -------------------------------------------------------------

TEST_F(KestraHostServices, NodeAddressBookIsReadInTableOrder) {
  // The fresh book has no rows yet, which reads as the text "NULL" and not as an empty string or
  // an error.
  ASSERT_TRUE(rec.control.OpenNemDataBase());
  EXPECT_EQ(rec.control.NemDataBasePath(), nodes().string());
  EXPECT_EQ(rec.control.InstallFolder(), installText);
  EXPECT_EQ(rec.control.NemData(), "NULL");
  rec.control.CloseNemDataBase();

  // The rows go in through a separate workspace while the control has the book closed. The third
  // leaves out its description, to show that a null field becomes "NULL" inside the joined text.
  addRows(nodes(), "NemData",
          {{{"Nem_IP_Address", "010.001.001.001"}, {"NemidDescription", "Plant north"}},
           {{"Nem_IP_Address", "010.001.001.002"}, {"NemidDescription", "Plant south"}},
           {{"Nem_IP_Address", "010.001.001.003"}}});
  ASSERT_TRUE(rec.control.OpenNemDataBase());
  const std::string book = "010.001.001.001:Plant north;010.001.001.002:Plant south;010.001.001.003:NULL";
  EXPECT_EQ(rec.control.NemData(), book);
  EXPECT_EQ(rec.control.NemData(), book);  // again, without reopening
  rec.control.CloseNemDataBase();
  EXPECT_THAT(ui.messageBoxes(), IsEmpty());
  EXPECT_THAT(rec.reports, IsEmpty());
}

// Boxes add up over the whole test, so the two failures are told apart by position: reading
// unopened gives boxes[0], opening the missing file gives boxes[1].
TEST_F(KestraHostServices, NodeAddressBookFailuresAreShownInABox) {
  // Read without opening.
  EXPECT_EQ(rec.control.NemData(), "ERROR");
  // A missing file.
  fs::remove(nodes());
  EXPECT_FALSE(rec.control.OpenNemDataBase());
  const auto boxes = ui.messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "NemIPAddress DataBase Error");
  EXPECT_EQ(boxes[0].text, "The object is not set.");
  EXPECT_EQ(boxes[0].style, kInfoForeground);
  EXPECT_EQ(boxes[1].title, "Message From IPAddress DataBase OpenDB function");
  EXPECT_EQ(boxes[1].text, "Could not find file '" + nodes().string() + "'.");
  EXPECT_EQ(boxes[1].style, kInfoForeground);
  EXPECT_THAT(rec.reports, IsEmpty());
}

TEST_F(KestraHostServices, NodeAddressBookIsFoundWhateverTheFolderCase) {
  // From here nodes() names a path that no longer exists, as it spells the folder "Bin". The
  // expected path is therefore built by hand, and it shows that the control reports the spelling
  // found on disk.
  fs::rename(install / "Bin", install / "bin");
  ASSERT_TRUE(rec.control.OpenNemDataBase());
  EXPECT_EQ(rec.control.NemDataBasePath(), (install / "bin" / "VorNemidAddrs.mdb").string());
}

TEST_F(KestraHostServices, AnUnknownInstallFolderNeverOpensANodeBookBesideTheProgram) {
  const fs::path elsewhere = scratch() / "elsewhere";
  fs::create_directories(elsewhere / "bin");
  // A valid book as bait: with no install folder known, a path such as "bin/VorNemidAddrs.mdb"
  // would be relative and would open this copy once `elsewhere` is the current folder.
  fs::copy_file(nodes(), elsewhere / "bin" / "VorNemidAddrs.mdb");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no key", [] { deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "INSTALLPATH"); },
       "The install folder is not set (the registry key SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH is missing), so "
       "'bin\\VorNemidAddrs.mdb' cannot be found"},
      {"no value",
       [] {
         // Deleting the key first is what removes PATH. Writing "Other" alone would leave the PATH
         // value from SetUp in place, and the install would still be found.
         deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "INSTALLPATH");
         setRegistry(install::kInstallPathKey, "Other", "x");
       },
       "The install folder is not set (the registry key SOFTWARE\\BRAKMOOR\\Vor\\INSTALLPATH has no value PATH), "
       "so 'NO PATH\\bin\\VorNemidAddrs.mdb' cannot be found"},
  };
  for (const auto& c : cases) {
    c.arrange();
    // A ScriptedUi for this case alone, so that the count below starts at zero for each case.
    ui::ScriptedUi boxes;
    Recorded r;
    inFolder(elsewhere, [&] { EXPECT_FALSE(r.control.OpenNemDataBase()) << c.name; });
    // Counted before NemData() is called below, because reading an unopened book shows a box of
    // its own.
    ASSERT_EQ(boxes.messageBoxes().size(), 1u) << c.name;
    EXPECT_EQ(boxes.messageBoxes()[0].title, "Message From IPAddress DataBase OpenDB function");
    EXPECT_EQ(boxes.messageBoxes()[0].text, c.says);
    EXPECT_EQ(r.control.NemData(), "ERROR") << c.name;  // nothing was opened
  }
  // The one entry is the `bin` folder made above; a second would mean that the control had created
  // something, such as a "NO PATH" folder, in the current folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}

// In a child that may have left root behind: the machine hive of the install
// at `dir`, naming it as the install folder with the shared database chosen.
bool pointAtInstall(const fs::path& dir) {
  ::setenv("VOR_REGISTRY", (dir / "registry").c_str(), 1);
  // Writes the same two values as InstallTest::SetUp, with the same trailing "/". If the first
  // write fails the second is not tried, and the caller gets false.
  return settings::setString(settings::HKLM, install::kInstallPathKey, install::kInstallPathValue, dir.string() + "/",
                             settings::CreateKey::Yes) == settings::kSuccess &&
         settings::setString(settings::HKLM, install::kDefaultDbKey, install::kDefaultDbValue, "TRUE",
                             settings::CreateKey::Yes) == settings::kSuccess;
}

TEST(KestraNodeBook, AReadOnlyNodeBookSaysSo) {
  // Permission bits do not stop root, so a root run checks as "nobody".
  settings::testsupport::OpenFolder open;
  // The folder itself is opened to all because pointAtInstall has the child keep its registry
  // under it. Only the book's own file is made read-only, so a refusal can be put down to that
  // file.
  const fs::path dir(open.path());
  configdb::CreateInstallDatabases(dir, fixedNow());
  ::chmod(dir.c_str(), 0777);
  ::chmod((dir / "Bin").c_str(), 0777);
  ::chmod((dir / "Bin" / "VorNemidAddrs.mdb").c_str(), 0444);
  // A gtest failure raised in the child would be lost to this process, so the child collects texts
  // instead and the parent expects none.
  const std::string failures = settings::testsupport::inChild(
      [&](std::vector<std::string>& fail) {
        if (!pointAtInstall(dir)) {
          fail.push_back("could not write the install folder");
          return;
        }
        ui::ScriptedUi ui;
        KestraData control;
        if (control.OpenNemDataBase()) fail.push_back("a read-only node book opened");
        const auto boxes = ui.messageBoxes();
        // Leaves early on any other count, since boxes[0] is read next and may not exist.
        if (boxes.size() != 1) {
          fail.push_back("expected one box, got " + std::to_string(boxes.size()));
          return;
        }
        if (boxes[0].title != "Open Data Base Error") fail.push_back("title: " + boxes[0].title);
        if (boxes[0].text !=
            "VorNemidAddrs.mdb Data Base Set as Read Only\r\nUse Windows NT Explorer Properties to Change "
            "Read-Only Attributes")
          fail.push_back("text: " + boxes[0].text);
      },
      true);
  EXPECT_EQ(failures, "");
}

// An emulation's user may read the configuration but not write the install's
// Bin folder nor the file: its row still loads, as reading needs no more.
TEST(KestraReadOnlyInstall, AConfigurationTheUserCanOnlyReadStillLoads) {
  settings::testsupport::OpenFolder open;
  const fs::path dir(open.path());
  configdb::CreateInstallDatabases(dir, fixedNow());
  // The row has to be added before the modes change: afterwards Bin is 0555, and nothing can be
  // created beside the database by a user bound by permission bits.
  addRows(dir / "Bin" / "MalvorDB.mdb", "ConfigurationData", {{{"Device_Type", "I/O TYPER"}, {"Device_Title", "T1"}}});
  ::chmod(dir.c_str(), 0777);
  ::chmod((dir / "Bin" / "MalvorDB.mdb").c_str(), 0644);
  ::chmod((dir / "Bin").c_str(), 0555);
  const std::string failures = settings::testsupport::inChild(
      [&](std::vector<std::string>& fail) {
        if (!pointAtInstall(dir)) {
          fail.push_back("could not write the install's keys");
          return;
        }
        Recorded r;
        // Success is judged twice, by the returned row 1 and by the absence of GetErr reports, so
        // a load that works but complains still fails the test.
        const std::int32_t row = r.control.LoadEmulatorData("1:I/O TYPER");
        if (row != 1) fail.push_back("LoadEmulatorData gave " + std::to_string(row));
        for (const auto& report : r.reports) fail.push_back("reported: " + report.message);
      },
      true);
  ::chmod((dir / "Bin").c_str(), 0755);
  // Bin got its write permission back just before this check, as the files in it could not be
  // deleted without it when the folder is cleaned up.
  EXPECT_EQ(failures, "");
}

// ---- Lyr1 function keys ------------------------------------------------------------

// Sets text and transmit flag of the function key row `key`.
void setFunctionKey(const fs::path& path, std::int32_t key, const Variant& text, bool transmit) {
  db::Workspace ws = admin();
  db::Database database = ws.OpenDatabase(path.string());
  db::Recordset rs = database.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable);
  // Goes on to the end after a match, so duplicate rows for a key would all be changed. A key with
  // no row changes nothing and raises no error; the reading test would then fail on its expected
  // text.
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
    if (rs.Fields("KeyCodeReference").Value() == Variant(key)) {
      rs.Edit();
      // Assignments to fields reach the table only through Update(); moving on without it would
      // drop the edit.
      rs.Fields("FunctionKey_Text") = text;
      rs.Fields("Transmit") = transmit;
      rs.Update();
    }
  }
  rs.Close();
  database.Close();
  ws.Close();
}

TEST_F(KestraHostServices, FunctionKeysAreReadByKeyNumber) {
  setFunctionKey(config(), 5, Variant("F5 text"), true);
  setFunctionKey(config(), 6, Variant::null(), false);
  rec.control.OpenLyr1FunctionKeyDataBase(config().string());

  std::string text = "keep";
  bool transmit = false;
  EXPECT_TRUE(rec.control.GetLyr1FCData(5, text, transmit));
  EXPECT_EQ(text, "F5 text");
  EXPECT_TRUE(transmit);
  // `transmit` is still true from key 5, so the false seen below must have been written by this
  // call.
  EXPECT_TRUE(rec.control.GetLyr1FCData(6, text, transmit));
  EXPECT_EQ(text, " ");  // no text: one blank
  EXPECT_FALSE(transmit);
  // A key without a row leaves what the caller passed.
  text = "keep";
  transmit = true;
  // The result is true even though key 99 has no row: it tells that the read worked, not that the
  // key was found. A caller can notice the difference only by its own preset values.
  EXPECT_TRUE(rec.control.GetLyr1FCData(99, text, transmit));
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(transmit);
  rec.control.CloseLyr1FunctionKeyDataBase();
  EXPECT_THAT(rec.reports, IsEmpty());

  // Closed: the read fails with 702.
  EXPECT_FALSE(rec.control.GetLyr1FCData(5, text, transmit));
  EXPECT_THAT(rec.reports, ElementsAre(Field(&Report::lParam, 702)));
}

TEST_F(KestraHostServices, FunctionKeyFailuresAreReportedWithTheirCodes) {
  // An empty table has no first row to read.
  {
    db::Workspace ws = admin();
    db::Database database = ws.OpenDatabase(config().string());
    db::Recordset rs = database.OpenRecordset("Ly1FunctionKeys", db::dbOpenTable);
    // Deleting leaves no current record, so each round moves to the first remaining row before it
    // deletes.
    while (rs.RecordCount() > 0) {
      rs.MoveFirst();
      rs.Delete();
    }
    rs.Close();
    database.Close();
    ws.Close();
  }
  rec.control.OpenLyr1FunctionKeyDataBase(config().string());
  std::string text = "keep";
  bool transmit = true;
  EXPECT_FALSE(rec.control.GetLyr1FCData(1, text, transmit));
  // The report joins the error's description and number, a line break and the source. ElementsAre
  // also demands that this is the only report.
  EXPECT_THAT(rec.reports, ElementsAre(Report{"No current record.-3021\r\nSource=DAO.Recordset", 702}));
  EXPECT_EQ(text, "keep");

  // A file that is not there: every failing step reports 1300.
  rec.reports.clear();
  const std::string missing = (scratch() / "gone.mdb").string();
  rec.control.OpenLyr1FunctionKeyDataBase(missing);
  ASSERT_FALSE(rec.reports.empty());
  EXPECT_EQ(rec.reports[0].message, "Could not find file '" + missing + "'.-3024\r\nSource=DAO.Workspace");
  // Opening a missing file may report more than once, as later steps fail too, so the number of
  // reports is left open and just their code is fixed.
  for (const auto& r : rec.reports) EXPECT_EQ(r.lParam, 1300) << r;
  EXPECT_FALSE(fs::exists(missing));
}

// ---- registry ----------------------------------------------------------------------

TEST_F(KestraHostServices, InstallFolderFromTheRegistry) {
  EXPECT_EQ(rec.control.GetInstallationPathFromRegistry(), installText);
  deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "INSTALLPATH");
  // The key exists again but without its path value, which gives "NO PATH"; a key that is missing
  // altogether gives an empty text. Neither shows a box.
  setRegistry(install::kInstallPathKey, "Other", "x");
  EXPECT_EQ(rec.control.GetInstallationPathFromRegistry(), "NO PATH");
  deleteRegistryKey("SOFTWARE\\BRAKMOOR\\Vor", "INSTALLPATH");
  EXPECT_EQ(rec.control.GetInstallationPathFromRegistry(), "");
  EXPECT_THAT(ui.messageBoxes(), IsEmpty());

  // A value of no bytes at all cannot be read as a text.
  settings::Key k;
  ASSERT_EQ(settings::Key::create(settings::HKLM, install::kInstallPathKey, settings::KEY_ALL_ACCESS, k),
            settings::kSuccess);
  // Stores the value with a length of zero, without even a terminator. The result is the same
  // empty text as for a missing key, and the box is what sets the two apart.
  ASSERT_EQ(k.setValue(install::kInstallPathValue, settings::REG_SZ, nullptr, 0), settings::kSuccess);
  EXPECT_EQ(rec.control.GetInstallationPathFromRegistry(), "");
  const auto boxes = ui.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to Get Registry Install Path");
  EXPECT_EQ(boxes[0].title, "Message From Configuration Program");
  EXPECT_EQ(boxes[0].style, kInfoForeground);
}

TEST_F(KestraHostServices, ReleaseTextsOfThePrograms) {
  struct Case {
    std::string program, value;
    std::function<std::string(KestraData&)> get;
  };
  const std::vector<Case> cases = {
      {"Lyr1", "Lyr1", [](KestraData& c) { return c.GetLyr1RegistryVersion(); }},
      {"Lyr2", "Lyr2", [](KestraData& c) { return c.GetLyr2RegistryVersion(); }},
      {"Brimso", "BRIMSO", [](KestraData& c) { return c.GetBrimsoRegistryVersion(); }},
      {"Tolvane", "TOLVANE", [](KestraData& c) { return c.GetTolvaneRegistryVersion(); }},
      {"FileTransfer", "FT", [](KestraData& c) { return c.GetFileTransferRegistryVersion(); }},
      {"Quorrel", "LP", [](KestraData& c) { return c.GetQuorrelRegistryVersion(); }},
  };
  // The order of the four states matters: no key, key without the value, a good value, then that
  // value emptied. The first check needs a hive without these keys, and the fixture's SetUp does
  // not remove them.
  for (const auto& c : cases) {
    const std::string key = std::string(install::kReleaseNumbersKey) + "\\" + c.program;
    EXPECT_EQ(c.get(rec.control), "FAILED_REGISTRY_VERSION") << c.program;
    setRegistry(key, "Other", "x");
    EXPECT_EQ(c.get(rec.control), "NO_REGISTRY_VERSION") << c.program;
    setRegistry(key, c.value, "3.01.0048");
    EXPECT_EQ(c.get(rec.control), "3.01.0048") << c.program;
    settings::Key k;
    ASSERT_EQ(settings::Key::open(settings::HKLM, key, settings::KEY_ALL_ACCESS, k), settings::kSuccess);
    // Overwrites the good text with zero bytes. This reads as FAILED, like a missing key, and not
    // as NO, which stands for a missing value; unlike the install path, it shows no box.
    ASSERT_EQ(k.setValue(c.value, settings::REG_SZ, nullptr, 0), settings::kSuccess);
    EXPECT_EQ(c.get(rec.control), "FAILED_REGISTRY_VERSION") << c.program;
  }
  EXPECT_THAT(ui.messageBoxes(), IsEmpty());
  EXPECT_THAT(rec.reports, IsEmpty());
}

// ---- text services -----------------------------------------------------------------

TEST(KestraTextServices, HexTextsBecomeDecimalLongs) {
  // The first two characters are skipped unread and one to eight hex digits must follow, with
  // nothing else, not even a blank. The digits fill a signed 32-bit number: 0x1A is 1*16+10 = 26,
  // while 0xFFFFFFFF wraps to -1. Whatever does not fit gives "0", so a caller cannot tell bad
  // input from a real zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0x1A", "26"},
      {"0xFFFFFFFF", "-1"},
      {"0x7fffffff", "2147483647"},
      {"0x80000000", "-2147483648"},
      {"0xFFFF", "65535"},  // four digits are still a Long
      {"&H10", "16"},       // whatever the first two characters are
      {"ÄÖ1A", "26"},       // counted as characters
      {"1A", "0"},
      {"0x", "0"},
      {"", "0"},
      {"0xZZ", "0"},
      {"0x-1", "0"},
      {"0x 1", "0"},
      {"0x1A ", "0"},
      {"0x123456789", "0"},  // more than eight digits
      {std::string("0x1\0", 4), "0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(KestraData::GetLongfromHexValue(text), expected) << text;
}

TEST(KestraTextServices, FixStringLengthPadsToSixAndNeverCuts) {
  EXPECT_EQ(KestraData::FixStringLength("AB"), "AB    ");
  EXPECT_EQ(KestraData::FixStringLength(""), "      ");
  EXPECT_EQ(KestraData::FixStringLength("ABCDEF"), "ABCDEF");
  EXPECT_EQ(KestraData::FixStringLength("ABCDEFGH"), "ABCDEFGH");
  // Length counts characters, not bytes: "ÄB" is two characters in three UTF-8 bytes and gets four
  // blanks, where a byte count would add three.
  EXPECT_EQ(KestraData::FixStringLength("ÄB"), "ÄB    ");
}

TEST(KestraTextServices, TimeTextsFollowTheClock) {
  clock::ManualClock manual(fixedNow());
  clock::Clock::install(&manual);
  Recorded rec;
  EXPECT_EQ(rec.control.GetTimeDateNow(), "3/7/2001 2:05:09 PM");
  // The stamp is year, month and day, an underscore, then hour and minute on the 24-hour clock:
  // 2001, 3, 7 and 14, 5 give 200137_145. The name with an underscore and the empty name below
  // come back unchanged.
  EXPECT_EQ(rec.control.DateTimeStampFileName("Echo.txt"), "Echo.txt_200137_145");
  EXPECT_EQ(rec.control.DateTimeStampFileName("Echo_2001.txt"), "Echo_2001.txt");
  EXPECT_EQ(rec.control.DateTimeStampFileName(""), "");
  // No leading zeros anywhere.
  manual.setWallTime(std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + std::chrono::hours{9} +
                     std::chrono::minutes{7});
  // Without padding, 2026, 3, 5 and 9, 7 run together as 202635_97. Such stamps cannot be split
  // back reliably: 1 November and 11 January share the same date digits.
  EXPECT_EQ(rec.control.DateTimeStampFileName("Echo.txt"), "Echo.txt_202635_97");
  EXPECT_EQ(rec.control.GetTimeDateNow(), "3/5/2026 9:07:00 AM");
  // `manual` is a local object, so it has to be uninstalled before the test ends, or the clock
  // would keep a pointer to a destroyed one.
  clock::Clock::install(nullptr);
  EXPECT_THAT(rec.reports, IsEmpty());
}

}  // namespace
}  // namespace vor::kestra

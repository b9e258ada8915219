// The key store against a configuration database made as setup makes it,
// changed behind its back with sqlite3 the way old or damaged files are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "configurator/common/config_schema.h"
#include "display_station/keys/common/editor_session.h"
#include "display_station/keys/common/key_store.h"
#include "testing/support/run_program.h"

namespace vor::keys {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The names are fixed, not unique, so a file left by an earlier test or run is still there at the
// same path. Tests that need a fresh or absent file must see to that themselves.
std::string scratch(const std::string& name) {
  const char* base = std::getenv("VOR_TEST_SCRATCH");
  return (fs::path(base ? base : "/tmp") / name).string();
}

// Each test gets its own fixture object and a newly made database. The helpers run sqlite3 as a
// separate process, so they see only what the store has committed, and a test can change rows
// without going through the store's own code.
class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = scratch("MalvorDB.mdb");
    // Without this, a trigger or a moved row from the test before would carry over. Removing a
    // file that is not there is no error.
    fs::remove(path);
    configdb::CreateConfigurationDatabase(path, "2026-12-13 10:00:00");
  }
  // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the
  // calling test runs on, already marked as failed.
  void sql(const std::string& statement) {
    auto run = testsupport::runProgram("sqlite3", {path, statement});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // Returns sqlite3's output without its closing newlines. Columns of a row come joined by '|',
  // sqlite3's default, which is why expected rows are written like "CAP|TIP|SEND|-1".
  std::string query(const std::string& statement) {
    auto run = testsupport::runProgram("sqlite3", {path, statement});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
    return run.out;
  }
  std::vector<std::string> reports;
  // Collects each message in the order it is given, so a test can check both what was reported and
  // that nothing was.
  Report report = [this](const std::string& t) { reports.push_back(t); };
  std::string path;
};

TEST_F(KeyStoreTest, ReadingTakesNullAsABlankAndOddCodesAsNone) {
  sql("UPDATE Buttons SET ButtonCaption = NULL, ToolTip = 'tip', StringToSend = NULL, FunctionCode = 72 "
      "WHERE ButtonNumber = 3;"
      // A number field holds no text: Null is its one value that is no number.
      "UPDATE Buttons SET FunctionCode = NULL WHERE ButtonNumber = 4;"
      "UPDATE FunctionKeys SET FunctionKey_Text = NULL, FunctionCode = 70000 WHERE keycodereference = 7;"
      "UPDATE FunctionKeys SET FunctionKey_Text = 'Mixed Case', FunctionCode = 257 WHERE keycodereference = 8;"
      "DELETE FROM FunctionKeys WHERE keycodereference = 9;"
      "UPDATE FunctionKeys SET keycodereference = 99 WHERE keycodereference = 10;");
  ButtonEntries buttons{};
  FunctionKeyEntries keys{};
  keys[8] = {"kept", 12};  // key 9 has no row: it keeps what it had
  KeyStore store;
  ASSERT_TRUE(store.Open(path, report));
  store.Read(buttons, keys, report);
  EXPECT_TRUE(store.Close(report));
  EXPECT_THAT(reports, ::testing::IsEmpty());

  // The entry's order is code, text to send, caption, tip. The two Null texts come back as one
  // space, while the empty texts of the untouched first button stay empty.
  EXPECT_EQ(buttons[2], (ButtonEntry{72, " ", " ", "tip"}));
  EXPECT_EQ(buttons[3].FunctionCode, -1);
  EXPECT_EQ(buttons[0], (ButtonEntry{-1, "", "", ""}));
  // 70000 is read as -1, the value for no code, while 257 on the next key is kept as stored.
  EXPECT_EQ(keys[6], (FunctionKeyEntry{" ", -1}));
  EXPECT_EQ(keys[7], (FunctionKeyEntry{"Mixed Case", 257}));
  EXPECT_EQ(keys[8], (FunctionKeyEntry{"kept", 12}));
  // Number 99 lies beyond the 48 entries, so that row is passed over without a report and key 10
  // keeps its default entry.
  EXPECT_EQ(keys[9], (FunctionKeyEntry{}));  // its row moved out of range
}

TEST_F(KeyStoreTest, SaveWritesEveryRowInOneTransaction) {
  FunctionKeyEntries keys{};
  for (int k = 0; k < kFunctionKeyCount; ++k) keys[static_cast<std::size_t>(k)] = {"T" + std::to_string(k + 1), 72};
  // The trigger makes one row in the middle fail, so the save is refused after the database has
  // been opened normally.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON FunctionKeys WHEN NEW.keycodereference = 30 "
      "BEGIN SELECT RAISE(ABORT, 'row 30 refused'); END;");
  KeyStore store;
  ASSERT_TRUE(store.Open(path, report));
  auto failure = store.SaveFunctionKeys(keys);
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(store.Close(report));
  // A count of 0 shows that no row of the refused save stayed behind, whichever rows were accepted
  // before row 30. It also needs a new database to start with empty texts and no code 72.
  EXPECT_EQ(query("SELECT COUNT(*) FROM FunctionKeys WHERE FunctionCode = 72 OR FunctionKey_Text <> '';"), "0");

  sql("DROP TRIGGER refuse;");
  ASSERT_TRUE(store.Open(path, report));
  EXPECT_EQ(store.SaveFunctionKeys(keys), std::nullopt);
  ButtonEntries buttons{};
  // Index 23 is ButtonNumber 24. Four different values in the four fields would show up any two
  // columns swapped on the way to the database.
  buttons[23] = {-1, "SEND", "CAP", "TIP"};
  EXPECT_EQ(store.SaveButtons(buttons), std::nullopt);
  store.Close(report);
  EXPECT_EQ(query("SELECT COUNT(*) FROM FunctionKeys WHERE FunctionCode = 72;"), "48");
  EXPECT_EQ(query("SELECT FunctionKey_Text FROM FunctionKeys WHERE keycodereference = 30;"), "T30");
  EXPECT_EQ(query("SELECT ButtonCaption, ToolTip, StringToSend, FunctionCode FROM Buttons WHERE ButtonNumber = 24;"),
            "CAP|TIP|SEND|-1");
}

TEST_F(KeyStoreTest, AFailedOpenLeavesNothingOpenAndSaysWhy) {
  KeyStore store;
  EXPECT_FALSE(store.Open(scratch("missing.mdb"), report));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], ::testing::StartsWith("Error Opening DataBase="));
  EXPECT_FALSE(store.IsOpen());
  // Saving with no database open gives back an error instead of writing. Closing then still
  // succeeds and adds no second report.
  EXPECT_TRUE(store.SaveButtons({}).has_value());
  EXPECT_TRUE(store.Close(report));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(KeyStoreTest, OnlyAnExistingConfigurationDatabaseIsTakenFromTheConfigurator) {
  const std::string folder = scratch("folder.mdb");
  fs::create_directories(folder);
  const std::string text = scratch("text.mdb");
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the check reads it.
  std::ofstream(text) << "not a database";
  const std::string nodes = scratch("nodes.mdb");
  fs::remove(nodes);
  // This one is a real database, made by the same library, but not one holding key tables. It
  // shows that being readable as a database is not enough.
  configdb::CreateNodeAddressDatabase(nodes);
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {{"", "not an absolute path"},
                        {"Bin/MalvorDB.mdb", "not an absolute path"},
                        {scratch("missing.mdb"), "does not exist"},
                        {folder, "is not a file"},
                        {text, "is not a configuration database"},
                        {nodes, "is not a configuration database"}};
  for (const auto& c : cases) {
    auto why = CheckConfigDatabase(c.path, {"Buttons", "FunctionKeys"});
    // Must stop the test here, since the next line dereferences the reason.
    ASSERT_TRUE(why.has_value()) << c.path;
    EXPECT_THAT(*why, HasSubstr(c.why)) << c.path;
  }
  EXPECT_EQ(CheckConfigDatabase(path, {"Buttons", "FunctionKeys"}), std::nullopt);
}

// Texts longer than their fields, written by something else: held to what
// the field holds as the database counts it (UTF-16 units), whole
// characters only, so that the next Save is taken.
class KeyStoreHeldTexts : public KeyStoreTest {};

TEST_F(KeyStoreHeldTexts, TextsBeyondTheBasicPlaneAreHeldByUnitsAndSaveAgain) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two units
  const std::string eAcute = "\xC3\xA9";          // one unit
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  KeyStore store;
  ASSERT_TRUE(store.Open(path, report));
  // The expected texts are worked out from the sizes the open store gives, so they follow the
  // schema. The stored texts of 300 characters must stay longer than the field for the cut cases
  // to hold.
  const TextSizes sizes = store.Sizes();
  store.Close(report);
  const int keySize = sizes.FunctionKey_Text, tipSize = sizes.ToolTip;
  ASSERT_GT(keySize, 2);
  struct Case {
    const char* what;
    int key;
    std::string stored, held;
  };
  // With a field of 255 units, the first case keeps 127 pairs, 254 units, as half a pair may not
  // be stored. The second keeps 'a' and 127 pairs, exactly 255. Whichever of the two has a unit
  // left over depends on whether the size is odd or even.
  const Case cases[] = {
      {"300 characters beyond the plane", 1, times(smile, 300), times(smile, keySize / 2)},
      {"one unit short of a whole pair", 2, "a" + times(smile, 300), "a" + times(smile, (keySize - 1) / 2)},
      {"characters of the plane count one each", 3, times(eAcute, 300), times(eAcute, keySize)},
      {"a text that fits stays whole", 4, times(smile, keySize / 2), times(smile, keySize / 2)},
  };
  // sqlite3 takes the text as a hex literal, so no shell quoting touches it.
  auto hex = [](const std::string& s) {
    std::string out;
    // Taking the bytes as unsigned keeps those from 80 up positive, so F0 is written as two
    // digits.
    for (unsigned char c : s) out += fmt::format("{:02X}", c);
    return out;
  };
  for (const Case& c : cases)
    sql("UPDATE FunctionKeys SET FunctionKey_Text = CAST(X'" + hex(c.stored) + "' AS TEXT) WHERE keycodereference = " +
        std::to_string(c.key) + ";");
  sql("UPDATE Buttons SET ToolTip = CAST(X'" + hex(times(smile, 300)) + "' AS TEXT) WHERE ButtonNumber = 5;");

  ButtonEntries buttons{};
  FunctionKeyEntries keys{};
  ASSERT_TRUE(store.Open(path, report));
  const KeyStore::Held held = store.Read(buttons, keys, report);
  // Only the texts that were cut are counted: keys 1 to 3, but not key 4, which fits.
  EXPECT_EQ(held.keys, 3);
  EXPECT_EQ(held.buttons, 1);
  for (const Case& c : cases) EXPECT_EQ(keys[static_cast<std::size_t>(c.key - 1)].FunctionKey_Text, c.held) << c.what;
  EXPECT_EQ(buttons[4].ToolTip, times(smile, tipSize / 2));
  // Saved as read, and read back the same.
  EXPECT_EQ(store.SaveFunctionKeys(keys), std::nullopt);
  EXPECT_EQ(store.SaveButtons(buttons), std::nullopt);
  store.Close(report);
  // Cutting is told through the counts Read returns, not through the report callback.
  EXPECT_THAT(reports, ::testing::IsEmpty());
  for (const Case& c : cases)
    EXPECT_EQ(query("SELECT hex(FunctionKey_Text) FROM FunctionKeys WHERE keycodereference = " +
                    std::to_string(c.key) + ";"),
              hex(c.held))
        << c.what;
  EXPECT_EQ(query("SELECT hex(ToolTip) FROM Buttons WHERE ButtonNumber = 5;"), hex(times(smile, tipSize / 2)));
}

// While EditorOpen is true, a second client can neither replace the starter nor clear it by being
// released. The flag is set by hand here, in place of a real editor window.
TEST(EditorSession, AnOpenEditorKeepsItsStarterAndPositionsWrapTo16Bits) {
  EditorSession s;
  s.InstanceCreated();
  EXPECT_TRUE(s.SetStartedByVorconfig("/db.mdb"));
  s.EditorOpen = true;
  // Another client's object comes and goes while the editor is shown.
  s.InstanceCreated();
  EXPECT_FALSE(s.SetStartedByVorconfig("/other.mdb"));
  s.SetStartedByLyr2();
  s.InstanceReleased();
  EXPECT_TRUE(s.StartedByVorconfig);
  EXPECT_FALSE(s.StartedByLyr2);
  EXPECT_EQ(s.ConfiguratorCaption(), "Kestra Vor Configuration.. DB=/db.mdb");
  // Once it is unloaded, releasing clears who started it.
  s.EditorOpen = false;
  // The same call that changed nothing while the editor was open now clears the starter and the
  // database path in the caption.
  s.InstanceReleased();
  EXPECT_FALSE(s.StartedByVorconfig);
  EXPECT_EQ(s.ConfiguratorCaption(), "Kestra Vor Configuration.. DB=");

  // Only the low 16 bits are kept and read as signed: 65548 less 65536 gives 12, 32768 becomes
  // -32768, and -32769 plus 65536 gives 32767.
  for (auto [in, out] : std::initializer_list<std::pair<std::int32_t, std::int16_t>>{
           {200, 200}, {-5, -5}, {32767, 32767}, {32768, -32768}, {65536 + 12, 12}, {-32769, 32767}})
    EXPECT_EQ(Low16(in), out) << in;
}

}  // namespace
}  // namespace vor::keys

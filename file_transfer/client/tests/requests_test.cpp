// The classic window's requests: the field rules on their own (tables), the
// fields and handlers of the real window against recording servers (call
// orders, refusals, the list updates), and the real server against the
// simulated node (send and receive back, a receive under a folder and a
// name typed, a listed receive, a memory read, a directive, abort).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "file_transfer/client/common/client_settings.h"
#include "file_transfer/client/common/transfer_rules.h"
#include "file_transfer/client/pemblow/bus_objects.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/launch/launch.h"
#include "platform/settings/user_settings.h"
#include "platform/values/errors.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/app_support.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"

namespace vor::pemblow::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testsupport::pumpUntil;

// A letter and five digits, the form that the volume rule rewrites entries to, so the window hands
// it on unchanged.
constexpr const char* kVolume = "D00001";

// ---- the rules ---------------------------------------------------------------------------

TEST(RequestRules, VolumeEntries) {
  // An empty `rewritten` means that the rule offers no new text; that is so for the refused
  // entries and also for the empty one, which is accepted as it stands.
  struct Case {
    std::string text;
    bool accepted;
    std::string message;
    std::optional<std::string> rewritten;
  };
  // "d12" gets a capital letter and its number filled with zeros to five digits: 12 becomes 00012,
  // so D00012. "D123456" has seven characters where six are the most. The three refusals each have
  // their own message, because the window shows it to the operator.
  const Case cases[] = {
      {"d12", true, "", "D00012"},
      {"V7", true, "", "V00007"},
      {"X7", true, "", "X00007"},  // the first letter is the edit's check
      {"D00001", true, "", "D00001"},
      {"1", false, "Invalid volume entry.", std::nullopt},
      {"DA", false, "Invalid numeric volume entry.", std::nullopt},
      {"D123456", false, "Invalid volume entry too many characters cancel or retry.", std::nullopt},
      {"", true, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto check = ValidateVolumeEntry(c.text);
    EXPECT_EQ(check.accepted, c.accepted);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.rewritten, c.rewritten);
  }
  // This check belongs to typing and not to leaving the field. It refuses a lone "1" but lets "1X"
  // through, and a small "v" is as good as a capital one.
  EXPECT_TRUE(VolumeFirstLetterRefused("1"));
  EXPECT_FALSE(VolumeFirstLetterRefused("v"));
  EXPECT_FALSE(VolumeFirstLetterRefused("1X"));
}

TEST(RequestRules, ZepFileNames) {
  struct Case {
    std::string text;
    std::optional<std::string> padded;
  };
  // The text is split at its first point, and both halves are filled with spaces to six
  // characters. "A.B.C" therefore gives the name A and the password "B.C". A longer half is not
  // cut: ABCDEFG keeps its seven letters. The rule leaves the case as typed; capitals are the
  // window's doing.
  const Case cases[] = {
      {"abc.xy", "abc   .xy    "},
      {"ABCDEFG.P", "ABCDEFG.P     "},
      {"noPoint", std::nullopt},
      {"[list selected]", "[list selected]"},
      {"[LIST SELECTED]", std::nullopt},  // no longer the marker: a name without a point
      {"A.B.C", "A     .B.C   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PadZepFileName(c.text), c.padded);
  }
  // The second argument decides whether case counts. With false any capitals will do; with true
  // only the small-letter form is the marker, which is the reading PadZepFileName takes above.
  EXPECT_TRUE(IsListMarker("[LIST SELECTED]", false));
  EXPECT_FALSE(IsListMarker("[LIST SELECTED]", true));
  // The password half arrives with two trailing spaces and is still brought to exactly six
  // characters, like the name.
  const auto entry = SplitZepEntry("AB.C  ");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "AB    ");
  EXPECT_EQ(entry->password, "C     ");
}

TEST(RequestRules, TwentyEmptyEntriesLeaveTheValueAndPerhapsOneEmpty) {
  for (const bool keepLastEmpty : {false, true}) {
    for (const bool upperCase : {false, true}) {
      // Starts from twenty empty strings, as a list with nothing stored in its slots would be.
      // They must not survive as twenty blank rows: the value goes to the front, and at most one
      // empty entry stays behind it.
      std::vector<std::string> entries(20);
      std::string text = "c:/Tmp";
      UpdateRecentList(entries, text, keepLastEmpty, upperCase);
      const std::string expected = upperCase ? "C:/TMP" : "c:/Tmp";
      // The text is passed by reference and is itself rewritten, so the field and the first entry
      // of the list agree on the capitals.
      EXPECT_EQ(text, expected);
      if (keepLastEmpty)
        EXPECT_THAT(entries, ElementsAre(expected, ""));
      else
        EXPECT_THAT(entries, ElementsAre(expected));
    }
  }
  // A path in other letters replaces its old entry and keeps its own case.
  std::vector<std::string> entries{"/data/a", "/DATA/B"};
  std::string text = "/data/b";
  UpdateRecentList(entries, text, false, false);
  // "/data/b" matches "/DATA/B" without regard to case, so the old entry goes, the new spelling
  // takes the front and "/data/a" moves down to second place.
  EXPECT_THAT(entries, ElementsAre("/data/b", "/data/a"));
}

TEST(RequestRules, MemoryReadAddresses) {
  // Each row names the field at fault as well as the message, since the window uses it to put the
  // focus back. An accepted row has both empty.
  struct Case {
    std::string address, words;
    std::string message;  // empty: accepted
    std::string field;
  };
  const std::string format = "Invalid Address format click help button for details.";
  const std::string bad = "Invalid Address click help button for details.";
  const std::string octal = "Invalid Octal Address click help button for details.";
  const std::string words = "Invalid word format click help button for details.";
  const std::string octalWords = "Invalid Octal number of words click help button for details.";
  // Rows stand in pairs around the edges. With C, 17777777 octal (4194303) passes and 20000000
  // (4194304) does not; with B1 the last accepted address is 100227777. "1800" is refused for its
  // digit 8, which octal does not have, and "19" among the word counts for its 9.
  const Case cases[] = {
      {"1000,B5", "10", "", ""},
      {"1000,C", "10", "", ""},
      {"1000,C5", "10", bad, "txtDeviceNumber"},
      {"1000,B28", "10", bad, "txtDeviceNumber"},
      {"1000,B90", "10", "", ""},
      {"1000,B91", "10", "", ""},
      {"1000,X1", "10", bad, "txtDeviceNumber"},
      {"1000", "10", format, "txtDeviceNumber"},
      {"", "10", format, "txtDeviceNumber"},
      {"ABC,B5", "10", format, "txtDeviceNumber"},
      {"1800,B5", "10", octal, "txtDeviceNumber"},
      {"20000000,C", "10", bad, "txtDeviceNumber"},
      {"17777777,C", "10", "", ""},
      {"100230000,B1", "10", bad, "txtDeviceNumber"},
      {"100227777,B1", "10", "", ""},
      {"1000,B", "10", bad, "txtDeviceNumber"},
      {"1000,B5", "0", words, "txtNumWords"},
      {"1000,B5", "", words, "txtNumWords"},
      {"1000,B5", "-5", words, "txtNumWords"},
      {"1000,B5", "abc", words, "txtNumWords"},
      {"1000,B5", "19", octalWords, "txtNumWords"},
      {"1000,B5", "1.5", octalWords, "txtNumWords"},
      {"1000,B5", "77777777777", octalWords, "txtNumWords"},  // beyond 32 bits
      {"1000,B5", "37777777777", octalWords, "txtNumWords"},  // its decimal reading does not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " / " + c.words);
    MemReadParams p;
    const auto check = ValidateMemoryReadEntry(c.address, c.words, p);
    EXPECT_EQ(check.valid, c.message.empty());
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.field, c.field);
  }
  // Addresses and counts are kept twice: first the value, then the octal digits read as a decimal
  // number. "1000" gives 512 and 1000, "10" gives 8 and 10. The server later gets both forms. A C
  // device, in either case, is stored as number 99.
  MemReadParams p;
  ASSERT_TRUE(ValidateMemoryReadEntry("1000,B5", "10", p).valid);
  EXPECT_EQ(p.device[0], 5);
  EXPECT_EQ(p.startAddress, (std::array<std::int32_t, 2>{512, 1000}));
  EXPECT_EQ(p.wordCount, (std::array<std::int32_t, 2>{8, 10}));
  ASSERT_TRUE(ValidateMemoryReadEntry("17777777,c", "1", p).valid);
  EXPECT_EQ(p.device[0], 99);
}

TEST(RequestRules, NodeAddresses) {
  struct Case {
    std::string text;
    NodeAddressParse result;
    std::array<std::uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {"127000000001", NodeAddressParse::Ok, {127, 0, 0, 1}},
      {"010.001.002.003", NodeAddressParse::Ok, {10, 1, 2, 3}},
      {"10.1.2.3", NodeAddressParse::NotNumeric, {}},
      {"255255255255", NodeAddressParse::Ok, {255, 255, 255, 255}},
      {"XXXXXXXXXXXX", NodeAddressParse::NotNumeric, {}},
      {"127000256001", NodeAddressParse::OutOfRange, {}},
      {"127000", NodeAddressParse::NotNumeric, {}},
      {"1270000000011", NodeAddressParse::NotNumeric, {}},
      {"127 00000001", NodeAddressParse::NotNumeric, {}},
      {"-01000000001", NodeAddressParse::NotNumeric, {}},
      {"", NodeAddressParse::NotNumeric, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_EQ(ParseNodeAddress(c.text, bytes), c.result);
    // What the array holds after a refusal is left open, so callers may use the bytes only when
    // the result is Ok.
    if (c.result == NodeAddressParse::Ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

// Bad input never throws out of the rules.
TEST(RequestRules, MangledEntriesAreAnsweredNotThrown) {
  // A fixed seed makes the same entries on each run, so a failing round can be repeated; the two
  // strings are printed with the failure.
  std::mt19937 random(37);
  // Digits, separators and device letters are mixed with signs, blanks and a tab, so that many
  // strings get past the first check and reach the number conversions behind it.
  const std::string alphabet = "0123456789,.BbCcXx -+e&HO\t";
  for (int round = 0; round < 3000; ++round) {
    std::string a, w;
    // The length is drawn once, from 0 to 13, so empty strings occur too.
    for (int i = random() % 14; i > 0; --i) a += alphabet[random() % alphabet.size()];
    for (int i = random() % 14; i > 0; --i) w += alphabet[random() % alphabet.size()];
    MemReadParams p;
    std::array<std::uint8_t, 4> bytes{};
    // The results are not looked at, only that no exception comes out. The volume text is cut to
    // six characters; substr from position 0 takes a shorter or empty string as it is.
    EXPECT_NO_THROW({
      ValidateMemoryReadEntry(a, w, p);
      ValidateVolumeEntry(a.substr(0, 6));
      PadZepFileName(a);
      ParseNodeAddress(a + w, bytes);
    }) << a << " / " << w;
  }
}

// ---- the window against recording servers ---------------------------------------------------

class RequestsWindow : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
    folder = Scratch("requests");
    fs::create_directories(folder);
  }
  Client& start() {
    // Built on the recording factory, so the requests of these tests reach recording objects and
    // not a real server. The explorer is bound before Main so that what start-up tells it is
    // recorded too.
    client = std::make_unique<Client>(objects.factory());
    client->state.BindExplorer(&explorer);
    ui::setAppTitle(std::string(kProgramName));
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    QApplication::processEvents();
    // The operator works in the classic window.
    client->state.ExplorerViewActive = false;
    return *client;
  }
  frmFileTransfer& w() { return client->window(); }
  // Writes the text straight into the control, without the operator's way in and out. The checks
  // and rewriting done on leaving a field are reached through `enter`, so a marker set here stays
  // in small letters.
  void set(const char* control, const std::string& text) { w().SetText(control, text); }
  // QAbstractButton::click() does nothing on a disabled button, so a test that clicks also depends
  // on the button being enabled.
  void click(const char* button) { Named<QAbstractButton>(&w(), button)->click(); }
  // The operator puts a text into a combo box and leaves it by Tab.
  void enter(const char* combo, const std::string& text) {
    auto* box = Named<QComboBox>(&w(), combo);
    ASSERT_EQ(GoInto(w(), box), "");
    // setEditText already sets off the check made while editing; the Tab after it sets off the one
    // made on leaving. One bad volume can therefore raise two boxes.
    box->setEditText(QString::fromStdString(text));
    QTest::keyClick(box, Qt::Key_Tab);
  }
  // Reads the drop-down list, not the edit line, to see what a field has remembered and in which
  // order.
  std::vector<std::string> entries(const char* combo) {
    std::vector<std::string> out;
    auto* box = Named<QComboBox>(&w(), combo);
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
  }
  // The calls of the newest object only. A test that makes several requests reads each one's calls
  // before starting the next.
  std::vector<std::string> serverCalls() { return objects.last() ? objects.last()->calls : std::vector<std::string>{}; }
  // A single-file request's fields.
  void fillSendFields() {
    set("cbVolume", kVolume);
    set("cbFileName", "NEW.PW");
    set("cbNTPath", folder);
    set("cbNTFile", "Source.txt");
  }

  // The objects and the explorer stand before `client` so that they are destroyed after it: the
  // client uses both until its end.
  RecordingObjects objects;
  RecordingExplorer explorer;
  std::unique_ptr<Client> client;
  std::string folder;
};

TEST_F(RequestsWindow, SendHandsTheFieldsToANewServerInOrder) {
  start();
  fillSendFields();
  Named<QCheckBox>(&w(), "chkStripRecordType")->setChecked(true);
  Named<QCheckBox>(&w(), "chkOverWrite")->setChecked(false);
  click("cmdSend");
  // The window handle and the emulation number differ from run to run, so the expected
  // StartFileTransfer line is put together from the live values.
  const std::string hwnd = std::to_string(w().hWnd());
  const std::string ft = std::to_string(FileTransferEmulator());
  // The whole sequence is compared, so a call added, lost or moved fails the test. "NEW.PW"
  // arrives as two halves of six characters each, and the folder with a slash that the field did
  // not have when it was filled.
  EXPECT_THAT(serverCalls(),
              ElementsAre("SetManualDirective(True)", "StartFileTransfer(TransferDetail-" + hwnd + "," + hwnd + "," + ft + ")",
                          "SetFileName(NEW   )", "SetPassword(PW    )", "SetVolume(D00001)", "SetNTPath(" + folder + "/)",
                          "SetNTFile(Source.txt)", "SetStripRecordFlag(True)", "SetOverWriteFlag(False)",
                          "SetStripContrlChar(False)", "SetAppendDateFlag(False)", "SetTransferType(MANUAL,2)",
                          "SetValidateandConnect()"));
  EXPECT_TRUE(client->state.ServerBusy);
  EXPECT_EQ(client->state.CurrentRequestType, kSendRequest);
  EXPECT_TRUE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
  EXPECT_TRUE(explorer.saw("Icon=13"));
  // A plain send enables the button in the window without telling the explorer; a listed receive,
  // tested next, does tell it.
  EXPECT_FALSE(explorer.saw("cmdAbort.Enabled"));
  EXPECT_EQ(client->text("ftStatusBar"), "Start Zep send processing");
  // The workstation folder got its separator, the name kept its case.
  EXPECT_EQ(client->text("cbNTPath"), folder + "/");

  // A second press while it runs: only the busy box.
  const auto made = objects.created.size();
  click("cmdSend");
  EXPECT_EQ(objects.created.size(), made);
  EXPECT_EQ(boxTitles().back(), "Hoxley Active message");
}

TEST_F(RequestsWindow, AListedReceiveHandsEveryRowAndEmptiesTheList) {
  start();
  fillSendFields();
  set("cbFileName", "[list selected]");
  set("cbNTFile", "");
  auto* list = Named<QListWidget>(&w(), "MultiSelectlist");
  list->addItems({QStringLiteral("ONE.PW"), QStringLiteral("TWO.PW"), QStringLiteral("THREE.PW")});
  click("cmdReceive");
  const auto calls = serverCalls();
  // The first two calls are the common start, already pinned down by the send test. This guard
  // keeps the `begin() + 2` below within the vector.
  ASSERT_GE(calls.size(), 2u);
  // The rows go over one by one in list order, and before the volume and the folder. The password
  // call carries the words SEE LIST because each row brings its own password.
  EXPECT_THAT(std::vector<std::string>(calls.begin() + 2, calls.end()),
              ElementsAre("SetFileName([list selected])", "SetPassword(SEE LIST)", "LoadMultipleReceiveFileList(ONE.PW)",
                          "LoadMultipleReceiveFileList(TWO.PW)", "LoadMultipleReceiveFileList(THREE.PW)",
                          "SetTransferType(MANUAL,5)", "SetVolume(D00001)", "SetNTPath(" + folder + "/)", "SetNTFile()",
                          "SetStripRecordFlag(False)", "SetOverWriteFlag(False)", "SetStripContrlChar(False)",
                          "SetLinkLoadFlag(False)", "SetAppendDateFlag(False)", "SetValidateandConnect()"));
  // The count is kept in the state because the list widget itself is emptied once its rows are
  // handed over.
  EXPECT_EQ(client->state.ReceiveListCount, 3);
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(explorer.saw("cmdAbort.Enabled"));
  EXPECT_TRUE(explorer.saw("AbortPicture=15"));
  EXPECT_THAT(client->text("ftStatusBar"), HasSubstr("Zep receive multiple files-"));
}

TEST_F(RequestsWindow, RefusedRequestsMakeNoServer) {
  start();
  // `prepare` spoils one field after the loop has filled all of them properly, so each case fails
  // for its own reason. `status` and `boxTitle` treat emptiness differently: an empty status is
  // not checked, while an empty title demands that no box came up.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* button;
    std::string status;
    std::string boxTitle;  // empty: no box
  };
  const std::string missing = Scratch("no-such.dir");
  const Case cases[] = {
      {"send without a point", [&] { set("cbFileName", "NOPOINT"); }, "cmdSend",
       "Failed to find a valid name.password format", ""},
      {"receive without a point", [&] { set("cbFileName", "NOPOINT"); }, "cmdReceive",
       "Failed to find a valid name.password format", ""},
      {"send without a volume", [&] { set("cbVolume", ""); }, "cmdSend", "Failed to enter valid volume id.",
       "Validation Warning Error"},
      {"send without a workstation file", [&] { set("cbNTFile", ""); }, "cmdSend", "Failed to enter valid NT file name.",
       "Validation Warning Error"},
      {"send without a node", [&] { set("txtNemID", ""); }, "cmdSend",
       "Failed to enter Nemid. Check database entry using configurator.", "Validation Warning Error"},
      {"node address not digits", [&] { set("txtNem_IP_Addr", "XXXXXXXXXXXX"); }, "cmdReceive",
       "Failed to enter a valid IPAddress. Check database entry using configurator.", "Validation Warning Error"},
      {"node address all 255", [&] { set("txtNem_IP_Addr", "255.255.255.255"); }, "cmdSend",
       "Failed to enter a valid IPAddress. Check database entry using configurator.", "Validation Warning Error"},
      {"directive without a file", [&] { Named<QComboBox>(&w(), "manDirectivePath")->setEditText(""); }, "cmdExec",
       "Bad directive file reference.", "Directive File Selection Error"},
      {"directive file missing", [&] { Named<QComboBox>(&w(), "manDirectivePath")->setEditText(QString::fromStdString(missing)); },
       "cmdExec", "Bad directive file reference.", "Directive File Selection Error"},
      {"memory read, address with an 8", [&] { set("txtDeviceNumber", "1800,B5"); }, "cmdMemoryRead", "",
       "Address entry error"},
      {"memory read without a folder", [&] { set("cbNTPath1", ""); }, "cmdMemoryRead", "Failed to enter NT Path.",
       "Validation Warning Error"},
  };
  // Read before the first case overwrites it, so that the cases after the address ones start from
  // the configured address again.
  const std::string address = client->text("txtNem_IP_Addr");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fillSendFields();
    set("txtNemID", "DEMO-NEM");
    set("txtNem_IP_Addr", address);
    set("txtDeviceNumber", "1000,B5");
    set("txtNumWords", "10");
    set("cbNTPath1", folder);
    set("ftStatusBar", "");
    ui.answerMessageBox(ui::kAnswerOk);
    // The boxes pile up over the loop; only those past this count belong to the present case.
    const auto boxes = ui.messageBoxes().size();
    c.prepare();
    click(c.button);
    // Nothing clears this list between the cases, so it also shows that none of the earlier ones
    // made a server.
    EXPECT_TRUE(objects.created.empty());
    if (!c.status.empty()) {
      EXPECT_EQ(client->text("ftStatusBar"), c.status);
    }
    const auto titles = boxTitles();
    if (c.boxTitle.empty())
      EXPECT_EQ(titles.size(), boxes);
    else
      EXPECT_THAT(std::vector<std::string>(titles.begin() + static_cast<long>(boxes), titles.end()), ElementsAre(c.boxTitle));
  }
  EXPECT_THAT(client->messages(), HasSubstr("Failed to find a valid name.password format\n"));
  // A group above 255: the error box first, then the validation's.
  const auto boxes = ui.messageBoxes().size();
  set("txtNem_IP_Addr", "127.000.256.001");
  // The group 256 is three digits but more than a byte holds, so reading the address raises its
  // own box first. The validation then finds no usable address and shows the second, and the
  // request ends there.
  click("cmdSend");
  const auto titles = boxTitles();
  EXPECT_THAT(std::vector<std::string>(titles.begin() + static_cast<long>(boxes), titles.end()),
              ElementsAre("Receive Request Error", "Validation Warning Error"));
  // The error box says what error 6 says everywhere.
  EXPECT_EQ(ui.messageBoxes().at(boxes).text, values::standardErrorText(values::err::Overflow));
}

TEST_F(RequestsWindow, EachKindChecksItsOwnFields) {
  start();
  struct Case {
    const char* emptied;
    // Indexed by kind minus one; true means that the kind accepts the field being empty.
    std::array<bool, 8> passes;  // kinds 1 to 8
  };
  // Read a row across to see who needs the field. The port is needed by all eight kinds, the node
  // id by all but kind 6. The workstation path and file are needed by kinds 2, 3 and 4 only. Kind
  // 4 does without a volume and a file name but still wants the workstation fields.
  const Case cases[] = {
      {"txtNemID", {false, false, false, false, false, true, false, false}},
      {"txtNemPortNumber", {false, false, false, false, false, false, false, false}},
      {"cbVolume", {false, false, false, true, true, true, false, false}},
      {"cbFileName", {true, false, false, true, true, true, false, false}},
      {"cbNTPath", {true, false, false, false, true, true, true, true}},
      {"cbNTFile", {true, false, false, false, true, true, true, true}},
  };
  const std::string id = client->text("txtNemID");
  for (const auto& c : cases) {
    for (int kind = 1; kind <= 8; ++kind) {
      SCOPED_TRACE(std::string(c.emptied) + " kind " + std::to_string(kind));
      // Filled again in each round, since a validation that passes may write padded texts back
      // into the window.
      fillSendFields();
      set("txtNemID", id);
      set("txtNemPortNumber", "50530");
      set(c.emptied, "");
      ui.answerMessageBox(ui::kAnswerOk);
      EXPECT_EQ(w().ValidatePrimaryInputData(kind), c.passes[static_cast<std::size_t>(kind - 1)]);
    }
  }
  // A short volume and entry are padded to six; a long one stays.
  fillSendFields();
  set("cbVolume", "D1");
  set("cbFileName", "AB.C");
  // The validation changes the window's fields as it goes. It fills with spaces, so "D1" becomes
  // "D1" and four blanks; the zero-filled D00001 form comes only from the rule applied when the
  // field is left.
  ASSERT_TRUE(w().ValidatePrimaryInputData(3));
  EXPECT_EQ(client->text("cbVolume"), "D1    ");
  EXPECT_EQ(client->text("cbFileName"), "AB.C  ");
  // The listed marker needs no workstation file.
  set("cbFileName", "[LIST selected]");
  set("cbNTFile", "");
  // The mixed capitals count as the marker here, so this check compares without regard to case,
  // and the empty workstation file is let through for it.
  EXPECT_TRUE(w().ValidatePrimaryInputData(2));
  EXPECT_TRUE(objects.created.empty());
}

TEST_F(RequestsWindow, DirectiveAndMemoryReadCallOrders) {
  start();
  const std::string file = folder + "/Nightly.dir";
  // The button's path looks for the file before a server is made, so it has to exist; the
  // recording server never reads what is in it.
  std::ofstream(file) << "[END]\r\n";
  Named<QComboBox>(&w(), "manDirectivePath")->setEditText(QString::fromStdString(file));
  click("cmdExec");
  const std::string hwnd = std::to_string(w().hWnd());
  const std::string start = "StartFileTransfer(TransferDetail-" + hwnd + "," + hwnd + "," +
                            std::to_string(FileTransferEmulator()) + ")";
  // SetManualDirective comes twice: once from the start that the requests share and once from the
  // directive itself.
  EXPECT_THAT(serverCalls(), ElementsAre("SetManualDirective(True)", start, "SetDirectivePath(" + file + ")",
                                         "SetManualDirective(True)", "SetTransferType(DIRECTIVE,6)",
                                         "SetValidateandConnect()"));
  // Unlike a send, a directive leaves the state not busy here although the server object is still
  // held, which is why it is released by hand.
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_EQ(client->text("ftStatusBar"), file);
  // Lets go of the server so that the next request makes a new object, whose list of calls starts
  // empty.
  client->state.ReleaseTransferServer();

  // The schedule page's directive through deferred-event slot 1: no probe,
  // no validation, the flag handed once.
  set("txtDirectivePath", file);
  client->state.OnExecuteDirectiveSlot();
  EXPECT_THAT(serverCalls(), ElementsAre("SetManualDirective(True)", start, "SetDirectivePath(" + file + ")",
                                         "SetTransferType(DIRECTIVE,6)", "SetValidateandConnect()"));
  client->state.ReleaseTransferServer();

  set("txtDeviceNumber", "1000,B5");
  set("txtNumWords", "10");
  Named<QComboBox>(&w(), "cbNTPath1")->setEditText(QString::fromStdString(folder + "/"));
  Named<QComboBox>(&w(), "cbNTFile1")->setEditText(QStringLiteral("Dump.mem"));
  click("cmdMemoryRead");
  // The octal entry reaches the server in both forms: 1000 as 512 and 1000, 10 words as 8 and 10.
  // The file name loses its extension, so Dump.mem is handed over as Dump, and the volume and Zep
  // file calls are left out.
  EXPECT_THAT(serverCalls(),
              ElementsAre("SetManualDirective(True)", start, "SetNTPath(" + folder + "/)", "SetNTFile(Dump)",
                          "SetTransferType(MANUAL,4)", "SetDeviceNumber(5,0)", "SetStartAddr(512,1000)",
                          "SetWordlength(8,10)", "SetOverWriteFlag(False)", "Set24BitSave(True)",
                          "SetAppendDateFlag(False)", "SetValidateandConnect()"));
  EXPECT_EQ(client->text("txtStartAddr"), "512");
  EXPECT_FALSE(client->state.ServerBusy);
  // The button follows the held server and not the busy flag, which is still false at this point.
  EXPECT_TRUE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
}

TEST_F(RequestsWindow, ADirectiveStopsAtItsFirstFailingCallWithOneBox) {
  start();
  const std::string file = folder + "/Fails.dir";
  std::ofstream(file) << "[END]\r\n";
  // Runs on each object as it is made, so the failure is in place before the client's first call.
  // It is tied to one member; the calls before it succeed.
  objects.prepare = [](RecordingObject& o) { o.failures["SetDirectivePath"] = 462; };
  Named<QComboBox>(&w(), "manDirectivePath")->setEditText(QString::fromStdString(file));
  click("cmdExec");
  EXPECT_THAT(boxTitles(), ElementsAre("Directive File Error"));
  const auto calls = serverCalls();
  // Guards back() below, which is undefined on an empty vector.
  ASSERT_FALSE(calls.empty()) << "no server was made";
  // The failing call is the last one recorded: neither the transfer type nor the connect follows
  // it, so a half-prepared directive is not started.
  EXPECT_EQ(calls.back(), "SetDirectivePath(" + file + ")");
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
  EXPECT_FALSE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
}

TEST_F(RequestsWindow, RefusedAddressesOpenTheHelpEveryThirdTime) {
  start();
  int helps = 0;
  client->state.seams.ShowMemoryHelp = [&] { ++helps; };
  set("cbNTPath1", folder);
  set("txtNumWords", "10");
  // The second number is the running total of helps. Refusals count across the whole window: 1800
  // is the first, "1000,X" the second and "1000,B99x" the third, which opens the help. The
  // accepted "1000,B5" between them does not reset the count. "1", "2" and "3" are the next three,
  // so the last brings the total to 2.
  const std::pair<const char*, int> steps[] = {{"1800,B5", 0}, {"1000,B5", 0}, {"1000,X", 0},
                                               {"1000,B99x", 1}, {"1", 1}, {"2", 1}, {"3", 2}};
  for (const auto& [address, expectedHelps] : steps) {
    SCOPED_TRACE(address);
    // The accepted step leaves a server held; it is let go so that each click starts from none.
    client->state.ReleaseTransferServer();
    set("txtDeviceNumber", address);
    click("cmdMemoryRead");
    EXPECT_EQ(helps, expectedHelps);
  }
  // The refused field is focused with its text selected.
  auto* field = Named<QLineEdit>(&w(), "txtDeviceNumber");
  // With the text selected, the operator's next key replaces the whole bad entry.
  EXPECT_EQ(field->selectedText(), QStringLiteral("3"));
}

TEST_F(RequestsWindow, FieldsAreNormalisedWhenLeft) {
  start();
  // Volumes: rewritten, upper case, one entry; a bad one is refused.
  enter("cbVolume", "d12");
  // The same volume in its finished form: it has to meet the entry that "d12" left behind and not
  // add a second one.
  enter("cbVolume", "D00012");
  EXPECT_EQ(client->text("cbVolume"), "D00012");
  const auto volumes = entries("cbVolume");
  EXPECT_EQ(volumes.front(), "D00012");
  EXPECT_EQ(std::count(volumes.begin(), volumes.end(), "D00012"), 1);
  ui.answerMessageBox(ui::kAnswerOk);
  ui.answerMessageBox(ui::kAnswerOk);
  enter("cbVolume", "1");  // the edit's check, then the leave's
  const auto volumeBoxes = ui.messageBoxes();
  // Checked before the boxes are indexed. One comes from the edit and one from the leave, in that
  // order.
  ASSERT_EQ(volumeBoxes.size(), 2u);
  EXPECT_EQ(volumeBoxes[0].text, "Invalid volume entry first character must be a D or V");
  EXPECT_EQ(volumeBoxes[1].text, "Invalid volume entry.");
  EXPECT_EQ(volumeBoxes[1].title, "Volume Entry Error");
  // The refused volume keeps the operator in its box until it is mended.
  EXPECT_TRUE(Named<QComboBox>(&w(), "cbVolume")->hasFocus());
  // An empty volume is accepted without a rewrite, which gives the operator a way out of the box
  // after a refusal.
  enter("cbVolume", "");
  EXPECT_EQ(ui.messageBoxes().size(), 2u) << "the emptied volume box was refused";

  // File names: padded and upper case; the marker disables the NT file.
  enter("cbFileName", "abc.xy");
  EXPECT_EQ(client->text("cbFileName"), "ABC   .XY    ");
  EXPECT_EQ(client->text("txtCount"), "1");
  enter("cbFileName", "[list selected]");
  // With the marker, the file names come from the list's rows, so a single workstation name has no
  // meaning and its box is shut.
  EXPECT_FALSE(Named<QComboBox>(&w(), "cbNTFile")->isEnabled());
  EXPECT_EQ(client->text("cbFileName"), "[LIST SELECTED]");
  // Entering the capital form that the window itself put there is no longer the marker but a name
  // without a point. It is refused with the status message, and the workstation file box opens
  // again.
  enter("cbFileName", "[LIST SELECTED]");
  EXPECT_TRUE(Named<QComboBox>(&w(), "cbNTFile")->isEnabled());
  EXPECT_THAT(client->messages(), HasSubstr("Failed to find a valid name.password format\n"));

  // Workstation paths keep their case; the memory read folder gets a "/"
  // here and in the explorer.
  enter("cbNTPath", "/tmp/Mixed");
  // This folder stays without a slash when it is left; a request adds one when it starts. The
  // memory read folder below gets its slash already on leaving.
  EXPECT_EQ(client->text("cbNTPath"), "/tmp/Mixed");
  enter("cbNTFile", "Source.txt");
  EXPECT_EQ(entries("cbNTFile").front(), "Source.txt");
  enter("cbNTPath1", "/tmp/Mem");
  EXPECT_EQ(client->text("cbNTPath1"), "/tmp/Mem/");
  EXPECT_TRUE(explorer.saw("cbNTPath1+=/tmp/Mem/"));
  enter("manDirectivePath", "/tmp/Nightly.dir");
  EXPECT_EQ(entries("manDirectivePath").front(), "/tmp/Nightly.dir");
}

TEST_F(RequestsWindow, BrowsesFillTheirFieldsAndCancelChangesNothing) {
  start();
  // Folder browse: the placeholder's folder, stored.
  ui.answerFile(folder + "/CLICK ON FOLDER then Open Open");
  click("cmdBrowseNTPath");
  // The dialog can only return a file, so a folder is chosen by accepting the placeholder name
  // inside it. The name is cut off and the folder with its slash remains.
  EXPECT_EQ(client->text("cbNTPath"), folder + "/");
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmdBrowseNTPath", "Folder"), folder + "/");
  auto request = ui.fileDialogs().back();
  EXPECT_EQ(request.title, "Select folder");
  EXPECT_EQ(request.fileName, "CLICK ON FOLDER then Open Open");
  EXPECT_EQ(request.flags, 0x80000);
  // A real file instead: nothing changes.
  ui.answerFile("/etc/hostname");
  click("cmdBrowseNTPath1");
  // Only rules out that the folder of a real file is taken over; it does not pin down what the
  // field holds.
  EXPECT_NE(client->text("cbNTPath1"), "/etc/");
  // File browse: the name alone.
  ui.answerFile(folder + "/Picked.txt");
  click("cmdBrowseNTFile");
  EXPECT_EQ(client->text("cbNTFile"), "Picked.txt");
  request = ui.fileDialogs().back();
  EXPECT_EQ(request.flags, 0x81000);
  // Opens in the folder that the folder browse above has just set.
  EXPECT_EQ(request.initDir, folder + "/");
  // Directive browse: the full path, remembered; the next opens beside it.
  ui.answerFile(folder + "/Batch.dir");
  click("cmdBrowseDir");
  EXPECT_EQ(client->text("manDirectivePath"), folder + "/Batch.dir");
  ui.cancelFile();
  click("cmdBrowseDir");
  // The remembered directive gives the starting folder without a closing slash, unlike the two
  // browses before it. The cancelled dialog leaves the field's path alone.
  EXPECT_EQ(ui.fileDialogs().back().initDir, folder);
  EXPECT_EQ(client->text("manDirectivePath"), folder + "/Batch.dir");
  // Catalog browse, first use: the install's catalog folder; the database
  // opened and listed.
  settings::deleteUserSettings(kProgramName, "cmdBrowseCatalog");
  std::vector<std::string> opened;
  int listings = 0;
  // The two seams take the place of the catalog database and its listing, so the test needs no
  // database. Returning true lets the browse go on to the listing.
  client->state.seams.OpenCatalogDatabase = [&](const std::string& p) {
    opened.push_back(p);
    return true;
  };
  client->state.seams.ShowCatalogListing = [&] { ++listings; };
  ui.answerFile(Install() + "ZepCatalogs/KestraCatalog.mdb");
  click("cmdBrowseFile4");
  EXPECT_EQ(ui.fileDialogs().back().initDir, Install() + "ZepCatalogs/");
  EXPECT_THAT(opened, ElementsAre(Install() + "ZepCatalogs/KestraCatalog.mdb"));
  EXPECT_EQ(listings, 1);
  EXPECT_EQ(settings::readUserSetting(kProgramName, "cmdBrowseCatalog", "Name"), "KestraCatalog.mdb");
  // A failing browse would report itself in a box of this title, so its absence is checked along
  // with the results.
  EXPECT_TRUE(std::none_of(ui.messageBoxes().begin(), ui.messageBoxes().end(),
                           [](const ui::MessageBoxRequest& b) { return b.title == "Catalog Browse Error"; }));
}

TEST_F(RequestsWindow, AbortAndAbortConnection) {
  start();
  // Abort with nothing running: idle at once, said so.
  client->state.ServerBusy = true;
  set("cbFileName", "X.Y");
  set("txtCount", "1");
  // The handler is called directly, because click() would do nothing if the button happened to be
  // disabled with no request running.
  w().cmdAbort_Click();
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_THAT(client->text("ftStatusBar"), HasSubstr("Hoxley is terminating-"));
  EXPECT_THAT(client->messages(), HasSubstr("User terminated Hoxley-"));
  EXPECT_EQ(client->text("cbFileName"), "");
  EXPECT_EQ(client->text("txtCount"), "");
  EXPECT_TRUE(explorer.saw("AbortPicture=16"));
  // Abort Connection: no server disables Abort; a live one asks nothing.
  w().SetEnabled("cmdAbort", true);
  // Without a server there is nothing to break off, so the call only brings the button back in
  // line with the state.
  w().AbortProcessing();
  EXPECT_FALSE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
  fillSendFields();
  click("cmdSend");
  ASSERT_NE(objects.last(), nullptr) << "no server was made";
  // Queued after the send, so that this answer is there for the abort to find. It tells the client
  // that the server is still at work.
  objects.last()->results["GetRunningStatus"].push_back(values::Variant(true));
  const auto boxes = ui.messageBoxes().size();
  w().AbortProcessing();
  EXPECT_EQ(ui.messageBoxes().size(), boxes);
  // Abort Connection leaves a working server alone; only the Abort button, pressed next, sends
  // AbortServerApp and drops the object.
  EXPECT_FALSE(objects.last()->called("AbortServerApp"));
  click("cmdAbort");
  EXPECT_TRUE(objects.last()->called("AbortServerApp"));
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
}

TEST_F(RequestsWindow, ViewOpensAnExistingDirectiveInTheEditor) {
  start();
  // Takes down launch requests for the test to read, so the checks see the program asked for and
  // need no editor.
  launch::RecordingHook hook;
  const std::string file = folder + "/View.dir";
  std::ofstream(file) << "[END]\r\n";
  // A folder exists as a path but is not a file that can be opened, so no request may come of it.
  Named<QComboBox>(&w(), "manDirectivePath")->setEditText(QString::fromStdString(folder));
  click("cmdView");
  EXPECT_TRUE(hook.requests().empty());
  Named<QComboBox>(&w(), "manDirectivePath")->setEditText(QString::fromStdString(file));
  click("cmdView");
  ASSERT_EQ(hook.requests().size(), 1u);
  EXPECT_EQ(hook.requests()[0].kind, launch::Request::Kind::OpenInEditor);
  EXPECT_EQ(hook.requests()[0].program, file);
}

// ---- against the server and the simulated node ----------------------------------------------

std::string fileText(const fs::path& p) {
  // Binary, so line ends come back as written. A file that cannot be opened gives an empty string,
  // which the substring checks then report as a plain failure.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class RequestsAgainstTheServer : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
    // One volume with the files the tests ask for, and device 5 with a single word set at address
    // 512, the place the memory read test types as octal 1000.
    node = std::make_unique<nemsim::FileTransferNode>(
        std::vector<nemsim::ZepVolume>{{kVolume,
                                        {TextZepFile("TEXT", {"FIRST", "SECOND"}),
                                         nemsim::ZepFile::generated("REC", 512, 4, 30),
                                         TextZepFile("THIRD", {"THREE"})}}},
        std::vector<nemsim::MemoryDevice>{{5, 4096, {{512, 0x123456}}, {}}});
    node->setClock("08/27/2004", "14:03:22");
    ports = std::make_unique<nemsim::DevicePorts>(NodeAddress(), "DEMO-NEM");
    // The answerer holds a bare pointer to the node, so the node must live for as long as the
    // ports do.
    ports->setPacketAnswerer(nemsim::kFileTransferPort, [n = node.get()](const std::vector<std::uint8_t>& p) { return n->answer(p); });
    std::string error;
    ASSERT_TRUE(ports->start({nemsim::kFileTransferPort}, &error)) << error;
    out = Scratch("received");
    // Some tests count the files they find, so whatever an earlier one left in this folder has to
    // go first.
    fs::remove_all(out);
    fs::create_directories(out);
    client = std::make_unique<Client>(BusObjects(), true);
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    QApplication::processEvents();
  }
  void TearDown() override {
    // The client goes first, while the node still answers, and the ports stop after it: the
    // reverse of SetUp.
    client.reset();
    if (ports) ports->stop();
  }
  frmFileTransfer& w() { return client->window(); }
  void set(const char* control, const std::string& text) { w().SetText(control, text); }
  void click(const char* button) { Named<QAbstractButton>(&w(), button)->click(); }
  // Runs a request to its end: the server gone, the window idle. The server
  // paces its steps in real time (a listed receive waits three seconds a
  // file on a quiet machine), which a busy machine stretches several times
  // over.
  void runToIdle(const char* button) {
    // Marks where this request's messages begin, so that a failure prints those and not the ones
    // of a request before it.
    const auto before = client->messages().size();
    click(button);
    // Kept now, because the client has no server to ask once the request is over. The process is
    // awaited separately below, after the object is gone.
    const pid_t server = client->state.ServerProcess();
    ASSERT_GT(server, 0) << client->text("ftStatusBar") << " " << boxTitles().size();
    // The client clears this pointer only at the end of a request, which makes it the sign to wait
    // for. Should the wait fail, the ASSERT leaves just this helper, and the calling test goes on
    // to its own checks.
    ASSERT_TRUE(pumpUntil([&] { return client->state.TransferServerApp == nullptr; }, 180))
        << client->messages().substr(before);
    EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(server); })) << "the server lives on";
    EXPECT_FALSE(client->state.ServerBusy);
    EXPECT_FALSE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
    EXPECT_THAT(client->text("ftStatusBar"), HasSubstr("Hoxley is terminating-"));
  }

  // Destruction runs from the bottom up: the client first, then the ports, then the node they
  // answer from.
  std::unique_ptr<nemsim::FileTransferNode> node;
  std::unique_ptr<nemsim::DevicePorts> ports;
  std::unique_ptr<Client> client;
  std::string out;
};

TEST_F(RequestsAgainstTheServer, SendThenReceiveBackGivesTheSameFile) {
  const std::string source = out + "/Source.txt";
  std::ofstream(source, std::ios::binary) << "ALPHA LINE\r\nBETA LINE\r\n";
  set("cbVolume", kVolume);
  set("cbFileName", "NEW.PW");
  set("cbNTPath", out);
  set("cbNTFile", "Source.txt");
  runToIdle("cmdSend");
  // An empty folder of its own, so that the single file found there can only be the received one
  // and not the source.
  const fs::path back = out + "/back";
  fs::create_directories(back);
  set("cbNTPath", back.string());
  set("cbNTFile", "Copy.txt");
  runToIdle("cmdReceive");
  // The receive keeps the name without its extension; the server adds its own.
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(back)) written.push_back(e.path());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].stem(), "Copy");
  // cmp ends with 0 only if the files are the same byte for byte, line ends included.
  EXPECT_EQ(testsupport::runProgram("cmp", {source, written[0].string()}).exitCode, 0) << fileText(written[0]);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();
}

// The files of `folder` (no folders) by name.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // Leaves folders out, so a "sub" inside the folder read is not counted as a received file.
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // A directory is read in no fixed order; sorting lets two listings of the same folder be
  // compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

// A receive into a folder and a name typed as the operator types them:
// ".../rx3/sub/" and "lower" typed and used first, then ".../rx3/" typed as
// the beginning of that recent folder and left by Tab, "LOWER" typed in
// other capitals than that recent name and ended with Enter, Overwrite
// Existing set. Each box keeps the text typed, through Tab and Enter, and
// the file lands under the folder and the name typed: nothing completes
// them from the recent entries, which stay in the lists.
TEST_F(RequestsAgainstTheServer, AFolderAndANameTypedAreReceivedUnderThemNotUnderARecentOne) {
  // The first path is the beginning of the second. A box that completes from its recent entries
  // would turn the typed ".../rx3/" into ".../rx3/sub/", and the file would land one folder too
  // deep.
  const fs::path rx3 = out + "/rx3/", sub = out + "/rx3/sub/";
  fs::create_directories(sub);
  auto* folderBox = Named<QComboBox>(&w(), "cbNTPath");
  auto* nameBox = Named<QComboBox>(&w(), "cbNTFile");
  // Types `text` into `box` key by key and ends it with `key`.
  const auto type = [&](QComboBox* box, const std::string& text, Qt::Key key, const char* keyName) {
    ASSERT_EQ(GoInto(w(), box), "");
    // The old text is selected and deleted by key, so that the box goes through the same changes
    // as under an operator's hands.
    box->lineEdit()->selectAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
    // Looked at before the closing key as well as after it, so a failure tells whether the typing
    // or the Tab or Enter changed the text.
    EXPECT_EQ(box->currentText().toStdString(), text) << box->objectName().toStdString() << " as typed";
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(box->currentText().toStdString(), text) << box->objectName().toStdString() << " after " << keyName;
  };
  set("cbVolume", kVolume);
  set("cbFileName", "TEXT.PW");
  // With overwriting on, a file sent to the recent folder by mistake would replace the one there,
  // which the last comparison of that folder is meant to catch.
  Named<QCheckBox>(&w(), "chkOverWrite")->setChecked(true);

  type(folderBox, sub.string(), Qt::Key_Tab, "Tab");
  type(nameBox, "lower", Qt::Key_Tab, "Tab");
  runToIdle("cmdReceive");
  const std::vector<std::string> first = filesIn(sub);
  ASSERT_EQ(first.size(), 1u) << client->messages();
  ASSERT_EQ(fs::path(first[0]).stem(), "lower");
  // The second half proves something only if the longer folder and the small-letter name are there
  // to be completed from; without them it would pass for nothing.
  ASSERT_GE(folderBox->findText(QString::fromStdString(sub.string()), Qt::MatchExactly | Qt::MatchCaseSensitive), 0)
      << "the folder used is not among the recent entries";
  ASSERT_GE(nameBox->findText(QStringLiteral("lower"), Qt::MatchExactly | Qt::MatchCaseSensitive), 0)
      << "the name used is not among the recent entries";

  type(folderBox, rx3.string(), Qt::Key_Tab, "Tab");
  type(nameBox, "LOWER", Qt::Key_Enter, "Enter");
  runToIdle("cmdReceive");
  const std::vector<std::string> second = filesIn(rx3);
  ASSERT_EQ(second.size(), 1u) << "received into another folder than the one typed\n" << client->messages();
  EXPECT_EQ(fs::path(second[0]).stem(), "LOWER") << "received under another name than the one typed";
  // Compares names only: a second file there would show as a longer list.
  EXPECT_EQ(filesIn(sub), first) << "the file in the recent folder was replaced or joined";
  // FIRST is the opening line of TEXT on the node, so the file holds what was asked for and is not
  // just a file of the right name.
  EXPECT_THAT(fileText(rx3 / second[0]), HasSubstr("FIRST"));
  // Both folders are recent entries; the name is one entry whatever its
  // capitals, the last one used.
  for (const fs::path& folder : {rx3, sub})
    EXPECT_GE(folderBox->findText(QString::fromStdString(folder.string()), Qt::MatchExactly | Qt::MatchCaseSensitive),
              0)
        << folder << " is not among the recent entries";
  // "LOWER" takes the place of "lower" and stands first, as the recent list rule does for entries
  // that differ only in case.
  EXPECT_EQ(nameBox->itemText(0).toStdString(), "LOWER");
  EXPECT_TRUE(boxTitles().empty()) << boxTitles().front();
}

TEST_F(RequestsAgainstTheServer, AListedReceiveWritesEveryFile) {
  set("cbVolume", kVolume);
  set("cbFileName", "[list selected]");
  set("cbNTPath", out);
  set("cbNTFile", "");
  // Rows in the full form: name and password filled to six characters, then the volume, with
  // points between.
  Named<QListWidget>(&w(), "MultiSelectlist")
      ->addItems({QStringLiteral("TEXT  .PW    .D00001"), QStringLiteral("REC   .PW    .D00001"),
                  QStringLiteral("THIRD .PW    .D00001")});
  runToIdle("cmdReceive");
  std::size_t files = 0;
  // is_regular_file() adds 1 for a file and 0 for a folder.
  for (const auto& e : fs::directory_iterator(out)) files += e.is_regular_file();
  EXPECT_EQ(files, 3u) << client->messages();
  EXPECT_EQ(client->text("cbFileName"), "");
  EXPECT_EQ(client->text("txtCount"), "");
}

TEST_F(RequestsAgainstTheServer, MemoryReadWritesTheImageNamedByItsValues) {
  // Brings the memory read page to the front, so that the grab at the end shows it.
  Named<QTabWidget>(&w(), "FTTab")->setCurrentIndex(3);
  set("txtDeviceNumber", "1000,B5");
  set("txtNumWords", "10");
  set("cbNTPath1", out + "/");
  set("cbNTFile1", "");
  runToIdle("cmdMemoryRead");
  // The expected name is made by the printf program, apart from the code being tested. Device 5
  // gives 05, address 512 in nine octal digits 000001000 and 8 words 000000010, so the file is
  // 05_000001000_000000010_24.MEM.
  const auto name = testsupport::runProgram("printf", {"%02i_%09o_%09o_%i.MEM", "5", "512", "8", "24"});
  const fs::path image = out + "/" + name.out;
  ASSERT_TRUE(fs::exists(image)) << name.out << "\n" << client->messages();
  // The device is described here as in SetUp, and the two must be kept alike. The range starts at
  // 512 and runs for the 8 words of octal 10, which gives 520.
  EXPECT_EQ(MemoryImageWords(image.string()), DeviceWords({5, 4096, {{512, 0x123456}}, {}}, 512, 520));

  // The memory read tab after the read, as the operator sees it.
  QApplication::processEvents();
  const QImage shot = w().grab().toImage();
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "pemblow_requests.png"));
  auto* tabBar = Named<QTabWidget>(&w(), "FTTab")->tabBar();
  const QRect barArea(tabBar->mapTo(&w(), QPoint(0, 0)), tabBar->size());
  EXPECT_GT(testsupport::distinctColours(shot, barArea, 2), 2);
  auto* pane = Named<QPlainTextEdit>(&w(), "TransMsg");
  const QRect paneArea(pane->viewport()->mapTo(&w(), QPoint(0, 0)), pane->viewport()->size());
  EXPECT_GT(testsupport::distinctColours(shot, paneArea, 2), 2);
}

TEST_F(RequestsAgainstTheServer, TheManualDirectiveLandsItsFile) {
  const std::string directive = out + "/Batch.dir";
  // The stream is a temporary and closes with this statement, so the directive is complete on disk
  // before the button is pressed. The node's file and the target are typed in small letters on
  // purpose.
  std::ofstream(directive, std::ios::binary) << "* from the window\r\n[DIR] = " << out
                                             << "\r\n[receive] = text.pw.d00001;fromdir.txt\r\n[END]\r\n";
  Named<QComboBox>(&w(), "manDirectivePath")->setEditText(QString::fromStdString(directive));
  runToIdle("cmdExec");
  // Looked for in capitals: fromdir.txt in the directive is written as FROMDIR.TXT, and on a file
  // system that tells them apart the small form would not be found.
  EXPECT_THAT(fileText(out + "/FROMDIR.TXT"), HasSubstr("FIRST"));
}

TEST_F(RequestsAgainstTheServer, AbortOnAQuietNodeIsIdleAtOnce) {
  ports->stop();  // nobody answers
  set("cbVolume", kVolume);
  set("cbFileName", "TEXT.PW");
  set("cbNTPath", out);
  set("cbNTFile", "Quiet.txt");
  click("cmdReceive");
  // Taken before the abort, because the client drops the server object with it.
  const pid_t server = client->state.ServerProcess();
  ASSERT_GT(server, 0);
  click("cmdAbort");
  // No events are pumped between the click and these checks: the window has to be idle when the
  // handler returns, without waiting for a server whose node is silent. Only the end of the
  // process is given time.
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
  EXPECT_FALSE(Named<QToolButton>(&w(), "cmdAbort")->isEnabled());
  EXPECT_TRUE(pumpUntil([&] { return !testsupport::processRunning(server); })) << "the server lives on";
}

}  // namespace
}  // namespace vor::pemblow::test

// The console's serial session: what a delivery becomes on the terminal,
// the time-outs an Open uses, and the window opening, showing and closing a
// port whose far end the test holds.
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <fmt/format.h>

#include "executive_services/common/message_log_client.h"
#include "executive_services/common/ring_log.h"
#include "outside/print_server/print_server.h"
#include "platform/net/icmp.h"
#include "platform/net/net.h"
#include "platform/bus/bus.h"
#include "platform/launch/launch.h"
#include "platform/print/print.h"
#include "system_emulator/drovik/echo_naming.h"
#include "system_emulator/drovik/file_sender.h"
#include "system_emulator/drovik/query_dialogs.h"
#include "system_emulator/drovik/window_setup.h"
#include "testing/nemsim/device_ports.h"
#include "testing/nemsim/query_service.h"
#include "system_emulator/drovik/serial_receive.h"
#include "system_emulator/tests/drovik_fixture.h"
#include "serial_driver/dialogs/ip_address_edit.h"
#include "serial_driver/dialogs/port_setup_dialog.h"
#include "testing/support/box_paste.h"
#include "testing/support/file_size_limit.h"
#include "testing/support/pdf_text.h"
#include "testing/support/run_program.h"
#include "testing/support/screenshot.h"
#include "typer/common/status_bar.h"

namespace vor::drovik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// A std::string argument keeps its zero bytes here, while a plain literal ends at its first zero
// because the view is built from a C string.
Bytes raw(std::string_view s) { return {s.begin(), s.end()}; }

// ---- deliveries ------------------------------------------------------------------

TEST(ConsoleSerialReceiveTest, DeliveriesBecomeTerminalText) {
  // The expected hex line has 19 cells of three characters, "41 " and "CR " and then 17 pads,
  // which make 57. The text column of 19 characters follows, with a dot for the CR, and then CR
  // LF, so the line is 78 characters long.
  const std::string hexLine = "41 CR " + [] {
    std::string pad;
    for (int i = 0; i < 17; ++i) pad += ".  ";
    return pad;
  }() + "A." + std::string(17, '.') + "\r\n";
  // One receiver run: what is typed or armed beforehand, what arrives, and what comes out. The
  // mode's three flags are, in order, hex display, file transfer and connection test, and {}
  // leaves them off. The texts from the deliveries are joined into one list, so a case does not
  // say which delivery released which text.
  struct Case {
    const char* what;
    std::vector<std::string> deliveries;
    SerialReceiveMode mode;
    std::string typed;  // the operator's line before the deliveries
    int test = 0;       // a connection test armed with this number
    std::vector<std::string> queued;  // over all deliveries
  };
  // In the first row the text before the clear screen goes too, and the A after it is swallowed,
  // so "BC" is left. The third row passes its length of 8 because the literal holds a zero byte. A
  // typed "ABC" takes its echo and the CR out of the text but leaves the LF, hence "\nD". A total
  // of 100 + 6 = 106 bytes passes, and the verdict is queued ahead of the delivery that completed
  // it. With 120 in one delivery the text comes first and the verdict follows in the same string.
  const Case cases[] = {
      {"clear screen led by ESC drops the byte after it", {"XY\x1b[2JABC"}, {}, "", 0, {"BC"}},
      {"clear screen without ESC", {"XY[2JABC"}, {}, "", 0, {"ABC"}},
      {"text characters only", {std::string("A\0B\tC\x80\r\n", 8)}, {}, "", 0, {"ABC\r\n"}},
      {"a delivery of nothing queues an empty text", {""}, {}, "", 0, {""}},
      {"hex display of nothing queues nothing", {""}, {true}, "", 0, {}},
      {"hex display names controls and pads the line", {"A\r\x80"}, {true}, "", 0, {hexLine}},
      {"the echo goes from the CR LF on", {"ABC\r\nD"}, {}, "ABC", 0, {"\nD"}},
      {"text waits for the echo", {"pre ", "AB", "C\rpost"}, {}, "ABC", 0, {"pre post"}},
      {"a test total of exactly 106 passes and shows the answer",
       {std::string(100, 'x'), std::string(6, 'y')}, {false, false, true}, "", 7,
       {" Serial port connection OK\r\n Test 7 Passed OK..\r\n", "yyyyyy"}},
      {"one delivery of 120 finishes the test",
       {std::string(120, 'z')}, {false, false, true}, "", 7,
       {std::string(120, 'z') + " Serial port connection OK\r\n Test finished..\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The receiver carries the typed line, the armed test and any held text from one delivery to
    // the next, so a fresh one per case keeps a case from changing the result of the one after it.
    ConsoleSerialReceive rx;
    if (!c.typed.empty()) rx.setTyped(c.typed);
    if (c.test != 0) rx.armTest(c.test);
    std::vector<std::string> queued;
    for (const auto& d : c.deliveries) {
      // The delivery is built from a std::string, which keeps the zero byte of the "text
      // characters only" row.
      const Bytes b = raw(d);
      for (auto& t : rx.deliver(b, c.mode)) queued.push_back(t);
    }
    EXPECT_EQ(queued, c.queued);
  }
}

TEST(ConsoleSerialReceiveTest, AnEchoThatNeverComesHoldsTextAtMostTwoSecondsOrFourKiB) {
  using namespace std::chrono_literals;
  // The receiver takes its time as an argument, so the test moves two seconds on by adding to t0
  // and does not sleep.
  const auto t0 = ConsoleSerialReceive::Clock::time_point{} + 1h;
  {
    ConsoleSerialReceive rx;
    rx.setTyped("NEVER");
    EXPECT_TRUE(rx.deliver(raw("held"), {}, t0).empty());
    // Nothing is released after one second, and at exactly two seconds the held text comes out, so
    // the limit itself counts as expired.
    EXPECT_FALSE(rx.expire(t0 + 1s));
    EXPECT_EQ(rx.expire(t0 + 2s), "held");
    // The typed line is given up: the next text shows at once.
    EXPECT_EQ(rx.deliver(raw("next"), {}, t0 + 2s), std::vector<std::string>{"next"});
  }
  {
    ConsoleSerialReceive rx;
    rx.setTyped("NEVER");
    // Exactly kEchoWaitBytes is already enough. The text comes back from the same deliver call, as
    // one piece and with no time gone by, so the size limit works without a call to expire.
    const std::string big(ConsoleSerialReceive::kEchoWaitBytes, 'b');
    const auto out = rx.deliver(raw(big), {}, t0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], big);
  }
}

TEST(ConsoleSerialReceiveTest, ATransferBreaksTheLineAfterEverySixtyOneDeliveries) {
  ConsoleSerialReceive rx;
  int breaks = 0;
  // The 130 deliveries hold two full runs of 61, which is 122, with 8 left over, so two breaks are
  // due. A break is queued as a text of its own, so comparing whole texts with "\r\n" finds it.
  for (int i = 0; i < 130; ++i)
    for (const auto& t : rx.deliver(raw("data"), {false, true, false})) breaks += t == "\r\n" ? 1 : 0;
  EXPECT_EQ(breaks, 2);
}

TEST(ConsoleSerialReceiveTest, FuzzAnyDeliveryGivesTextCharactersOnly) {
  // The seed is fixed, so a failing round comes back with the same bytes on the next run of the
  // test.
  std::mt19937 rng(20260513);
  // One receiver lives through the 2000 rounds on purpose: held text, an unfinished echo or an
  // armed test left by one round then meets the random bytes and the mode of the next.
  ConsoleSerialReceive rx;
  for (int round = 0; round < 2000; ++round) {
    Bytes b(rng() % 300);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // Random bytes would hardly ever form a clear screen, so one is planted every seventh round.
    // With more than 4 bytes, at is at most size - 4 and the four writes stay inside: for 5 bytes
    // at is 0 or 1, and the last index written is 4.
    if (round % 7 == 0 && b.size() > 4) {
      const std::size_t at = rng() % (b.size() - 3);
      b[at] = 0x1B, b[at + 1] = '[', b[at + 2] = '2', b[at + 3] = 'J';
    }
    // The typed line is one to three equal letters out of A, B and C, short enough that random
    // bytes can contain its echo now and then.
    if (round % 50 == 0) rx.setTyped(std::string(1 + rng() % 3, static_cast<char>('A' + rng() % 3)));
    if (round % 97 == 0) rx.armTest(round);
    // The periods 5, 3 and 11 share no factor, so the eight combinations of the flags come up
    // within 165 rounds, among them hex display, transfer and test together.
    const SerialReceiveMode mode{round % 5 == 0, round % 3 == 0, round % 11 == 0};
    for (const auto& t : rx.deliver(b, mode))
      for (char c : t)
        ASSERT_TRUE((c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n') << static_cast<int>(c);
  }
}

TEST(ConsoleSerialReceiveTest, OpenTimeOutsTakeTheStoredItemsWithinTheirRanges) {
  // The port's present values differ from each other and from the defaults, so the result shows
  // whether an item was stored, defaulted or kept.
  const TimeOutValues current{7, 8, 9, 10, 11};
  struct Case {
    const char* stored;
    TimeOutValues want;
  };
  // An item outside its range falls back to its own default and leaves its neighbours alone: 1501
  // becomes 500 while 1500 stays. An empty or undefined setting gives the defaults throughout, but
  // a short list such as "20,30" keeps the port's 9, 10 and 11 for the rest. A word that is no
  // number reads as 0, not as the default of -1.
  const Case cases[] = {
      {"NOT DEFINED", {-1, 0, 0, 0, 500}},
      {"", {-1, 0, 0, 0, 500}},
      {"100,0,0,0,500", {100, 0, 0, 0, 500}},
      {"501,501,-2,600,1501", {-1, 0, 0, 0, 500}},
      {"-1,500,500,500,1500", {-1, 500, 500, 500, 1500}},
      {"20,30", {20, 30, 9, 10, 11}},  // missing items keep the port's
      {"x,5", {0, 5, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const TimeOutValues got = OpenTimeOuts(c.stored, current);
    EXPECT_EQ(got.readInterval, c.want.readInterval);
    EXPECT_EQ(got.readConstant, c.want.readConstant);
    EXPECT_EQ(got.readMultiplier, c.want.readMultiplier);
    EXPECT_EQ(got.writeMultiplier, c.want.writeMultiplier);
    EXPECT_EQ(got.writeConstant, c.want.writeConstant);
  }
}

// ---- the window --------------------------------------------------------------------

class ConsoleSerial : public ConsoleTest {};

TEST_F(ConsoleSerial, OpenShowsTheSettingsTheNodesTextAndCloseGivesThePortBack) {
  start("COM3");
  // The start-up's name request has ended (and set its caption).
  ASSERT_TRUE(waitForLine(" Nem Name = .*"));
  // The caption is checked further down. A name request still running could set it again after the
  // open, so the test waits for its end and then lets the pending events run.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->queryRunning(); }));
  QApplication::processEvents();
  ASSERT_TRUE(drained());
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));
  EXPECT_TRUE(hasLine(" Baud Rate = 115200 "));
  EXPECT_TRUE(hasLine(" Parity = none "));
  EXPECT_TRUE(hasLine(" Data Byte = 8 "));
  EXPECT_TRUE(hasLine(" Stop Bits = 1 bit "));
  // While the port is open the menu bars a second open and the dialogs that change the port's
  // settings. The close further down enables the open again.
  for (int id : {ID_OPEN_SERIAL_PORT, ID_PORT_SETUP, ID_FLOW_CONTROL, ID_TIME_OUTS}) EXPECT_FALSE(dlg->menuEnabled(id)) << id;
  EXPECT_THAT(dlg->windowTitle().toStdString(), ::testing::HasSubstr("               IP = "));

  // The clear screen swallows the byte after it, here the N of "Nem", which is why the wait below
  // looks for "em Utility Menu".
  const std::string text = "\x1b[2JNem Utility Menu\r\n";
  ASSERT_EQ(::write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(waitForLine(".*em Utility Menu"));
  ASSERT_TRUE(drained());
  // Text that has reached the view may not be painted yet. Running the pending events first lets
  // the picture and the pixel count below see it.
  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GE(shot.width(), 400);
  EXPECT_GE(shot.height(), 200);
  // The node's text in the serial colour (yellow) is on the view.
  EXPECT_GT(serialColourPixels(), 50);
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "drovik_serial_open.png"));

  dlg->command(ID_CLOSE_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" Closing COM3 "));
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  EXPECT_THAT(dlg->windowTitle().toStdString(), ::testing::HasSubstr("[disconnected]"));
  // The port is free again.
  pinwick::VekComm other;
  // A second driver object opens the same port, and its result of 0 shows that the console's close
  // let go of the device and did not just change the menu and the caption.
  other.CommPort("COM3");
  EXPECT_EQ(other.OpenKSRConnection(), 0);
  other.CloseKSRConnection();
}

TEST_F(ConsoleSerial, AnOpenThatFailsSaysWhy) {
  // The path is changed before the start, so the console meets a device that does not exist when
  // it opens COM3. The name of the port stays the same in its messages.
  ASSERT_EQ(serial::setDevicePath("COM3", "/nonexistent/ttyS3"), settings::kSuccess);
  start("COM3");
  ASSERT_TRUE(waitForLine(" Nem Name = .*"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->queryRunning(); }));
  QApplication::processEvents();
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" FAILED to open serial port COM3 err= .+"));
  // A failed open leaves the console as it was before: the command is still offered, so the
  // operator can try again, and the caption says disconnected.
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  EXPECT_THAT(dlg->windowTitle().toStdString(), ::testing::HasSubstr("[disconnected]"));
}

// ---- echo to file ------------------------------------------------------------------

TEST(ConsoleEchoNames, ADatedNameChangesOnlyTheFileNamePart) {
  struct Case {
    const char* path;
    bool dated;
    const char* want;
  };
  // The date replaces what follows the last "_" of the file name, whether that was a date or not:
  // "log_1.txt" becomes "log_20240106.txt". Without a "_" in the name the date is added ahead of
  // the extension, or at the end if there is none. Slash, backslash and the drive colon all end
  // the folder part. An empty path stays empty, so no file name is made up from the date alone.
  const Case cases[] = {
      {"C:\\Echo\\node_Drovik_COM2_20240105.txt", true, "C:\\Echo\\node_Drovik_COM2_20240106.txt"},
      {"C:\\My_Files\\echo.txt", true, "C:\\My_Files\\echo_20240106.txt"},  // the folder's "_" stays
      {"C:\\My_Files\\echo.txt", false, "C:\\My_Files\\echo.txt"},
      {"", true, ""},
      {"/srv/a_b/log_1.txt", true, "/srv/a_b/log_20240106.txt"},
      {"C:noext", true, "C:noext_20240106"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildDatedEchoName(c.path, c.dated, "20240106"), c.want) << c.path;
  EXPECT_EQ(DefaultEchoName("NEM7", "COM3", "20240106"), "NEM7_Drovik_COM3_20240106.txt");
  // A test name from the node is one name component, never a path.
  EXPECT_EQ(DefaultEchoName("..\\..\\x/y:z", "COM3", "20240106"), ".._.._x_y_z_Drovik_COM3_20240106.txt");
  // A component made only of the two dots would name the parent folder, so it becomes "_". Dots
  // inside a longer name stay, as the line above shows.
  EXPECT_EQ(CleanNameComponent(".."), "_");
}

class ConsoleEcho : public ConsoleTest {};

TEST_F(ConsoleEcho, TheEchoFileHoldsTheShownTextAndOutlivesItsFolderGoing) {
  start("COM3");
  ASSERT_TRUE(waitForLine(" Nem Name = .*"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->queryRunning(); }));
  const fs::path folder = fs::path(ts::scratch()) / "echo";
  fs::create_directories(folder);
  const std::string file = (folder / "console.txt").string();
  // The answer is set before the command because the command asks for the file name while it runs.
  // The same order holds for the other prepared answers in these tests.
  ui.answerFile(file);
  dlg->command(ID_ECHO_TO_FILE);
  ASSERT_TRUE(dlg->echoToFile());
  EXPECT_EQ(dlg->echoFilePath(), file);
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_ECHO_FILE));
  EXPECT_TRUE(dlg->statusBar()->isOn(5));
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));

  // The file is opened afresh on each call, since the test deletes it and the console makes it
  // again. A missing file reads as empty text, so the check simply gives false while the folder is
  // gone.
  const auto fileHas = [&](const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  };
  const auto peerSays = [&](const std::string& text) {
    ASSERT_EQ(::write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  // Stamped lines reach the file as the view shows them.
  dlg->command(ID_TIME_STAMP);
  ASSERT_TRUE(dlg->timeStamping());
  peerSays("FIRST LINE\r\n");
  ASSERT_TRUE(testsupport::pumpUntil([&] { return fileHas("FIRST LINE\r\n"); }));
  {
    std::ifstream in(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The pattern ties the stamp to the start of the file or of a line, so a stamp in the middle
    // of a line would not pass.
    EXPECT_TRUE(std::regex_search(all, std::regex("(^|\n)" + kStampPattern + "FIRST LINE\r\n"))) << all;
  }
  EXPECT_TRUE(hasLine(kStampPattern + "FIRST LINE"));

  // The folder goes along with the file, so the console cannot just create the file again. The
  // text sent next must still show on the view, because the echo may not hold up the display.
  fs::remove_all(folder);
  peerSays("WHILE GONE\r\n");
  ASSERT_TRUE(waitForLine(".*WHILE GONE"));
  // The writer finds no file and tries again later, backing off.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->echoRetryPause() >= std::chrono::milliseconds(2000); }));
  // Only the folder comes back. The console has to create the file itself and then write the line
  // it kept while there was nowhere to put it.
  fs::create_directories(folder);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return fileHas("WHILE GONE\r\n"); }));
  // The notice about trying again belongs to the view and is kept out of the file. It is told
  // once, although the writer tried more than once, so a long outage does not fill the screen.
  EXPECT_FALSE(fileHas("Re-trying"));
  int told = 0;
  for (const auto& line : viewLines()) told += line.find("Re-trying echo file open - " + file) != std::string::npos;
  EXPECT_EQ(told, 1);

  dlg->command(ID_ECHO_TO_FILE);
  EXPECT_FALSE(dlg->echoToFile());
  EXPECT_EQ(dlg->statusBar()->text(1), "File echo disabled");
  // Switching the echo off leaves no lines waiting that a later echo file could pick up.
  EXPECT_EQ(dlg->echoPending(), 0u);
}

// Echo To File offers the day's file in the install's echo folder, named
// after the serial test name and the port, and takes it as offered.
TEST_F(ConsoleEcho, TheDefaultEchoFileLiesInTheEchoFolder) {
  start("COM3");
  ASSERT_TRUE(drained());
  // The first dialog is cancelled just to learn the name it offers. The echo must stay off, and
  // the recorded name is then given back as the answer to the second dialog.
  ui.cancelFile();
  dlg->command(ID_ECHO_TO_FILE);
  EXPECT_FALSE(dlg->echoToFile());
  ASSERT_EQ(ui.fileDialogs().size(), 1u);
  const std::string offered = ui.fileDialogs()[0].fileName;
  // No serial test name is set in this test, so the offered name has NOT DEFINED in that place.
  // The date is matched as eight digits, so the test does not depend on the day it runs.
  EXPECT_TRUE(std::regex_match(offered, std::regex(install + R"(EchoPrint/NOT DEFINED_Drovik_COM3_\d{8}\.txt)")))
      << offered;
  fs::create_directories(install + "EchoPrint");
  ui.answerFile(offered);
  dlg->command(ID_ECHO_TO_FILE);
  ASSERT_TRUE(dlg->echoToFile());
  EXPECT_EQ(dlg->echoFilePath(), offered);
  EXPECT_EQ(fs::path(offered).parent_path(), fs::path(install) / "EchoPrint");
  EXPECT_TRUE(fs::is_regular_file(offered));
}

// The console's close writes the echo lines still listed when it can, and
// when it cannot counts them with their cause in the message log.
TEST_F(ConsoleEcho, AtCloseTheLinesTheFileWouldNotTakeAreCountedInTheMessageLog) {
  const std::string ring = ringlog::ringFilePath(install);
  ASSERT_TRUE(ringlog::create(ring));
  const char* bin = std::getenv("VOR_BIN_DIR");
  // The message log server has to be registered before the first log call below, which relies on
  // it being started on demand.
  ASSERT_EQ(vor::testsupport::runProgram(std::string(bin) + "/Mossel", {"/REGSERVER"}).exitCode, 0);
  // The message log server runs before the disk fills: it inherits the
  // file-size limit of the process that starts it.
  msglog::MessageLog before(msglog::kEmulation);
  ASSERT_TRUE(before.log("BEFORE").has_value()) << before.lastError();
  // A record holding every one of `texts`.
  const auto logged = [&](const std::vector<std::string>& texts) {
    return testsupport::pumpUntil(
        [&] {
          bool found = false;
          ringlog::forEachRecord(ring, [&](std::string_view r) {
            found = found || std::all_of(texts.begin(), texts.end(),
                                         [&](const std::string& t) { return r.find(t) != std::string_view::npos; });
          });
          return found;
        });
  };

  start("COM3");
  ASSERT_TRUE(drained());
  fs::create_directories(install + "EchoPrint");
  const std::string file = install + "EchoPrint/console.txt";
  ui.answerFile(file);
  dlg->command(ID_ECHO_TO_FILE);
  ASSERT_TRUE(dlg->echoToFile());
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));
  ASSERT_TRUE(drained());
  // The size limit below is worked out from the file's present size. Lines still waiting would be
  // written later and use up the five spare bytes, so the echo has to be up to date first.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->echoPending() == 0; }));
  const auto fileText = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The caption is taken while the window is still there. It identifies this console in the log
  // records, also in the one checked after the close.
  const std::string caption = dlg->windowTitle().toStdString();
  {
    // The disk is full from here on, five bytes into the next line.
    testsupport::FileSizeLimit full(fs::file_size(file) + 5);
    // Two lines of 8 bytes make the 16. Five bytes still fit, so the file takes "KEPT " and the
    // rest of that line is refused, which gives the partly written line that the end of the test
    // looks for.
    ASSERT_EQ(::write(peer, "KEPT 1\r\nKEPT 2\r\n", 16), 16);
    ASSERT_TRUE(waitForLine(".*KEPT 2"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->echoRetryPause() >= std::chrono::milliseconds(1000); }));
    ASSERT_GT(dlg->echoPending(), 0u);
    ASSERT_TRUE(waitForLine(".* Echo file not written \\(File too large\\) "));
    EXPECT_TRUE(logged({caption + " Echo file not written (File too large): /"}));
    // The close is posted and handled inside this block, so the console's last attempt to write
    // its lines still meets the full disk. After the block the limit is gone and the lines would
    // fit.
    windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->shutDownRuns() == 1; }));
  }
  // (A record ends at 256 bytes: the file's long scratch name is cut.)
  EXPECT_TRUE(logged({caption + " ", " lines of the echo file were not written (File too large): /"})) << [&] {
    // The records are gathered for the failure message. The expression after the check is
    // evaluated only when the check fails.
    std::string all;
    ringlog::forEachRecord(ring, [&](std::string_view r) { all += std::string(r) + "\n"; });
    return all;
  }();
  // The line the disk took in part is cut off: the file ends whole.
  EXPECT_EQ(fileText().find("KEPT"), std::string::npos);
  EXPECT_TRUE(fileText().ends_with("\n"));

  // The message log server this case started goes with it.
  const pid_t logServer = bus::Bus::session().processOf(QStringLiteral("com.brakmoor.vor.Mossel"), std::chrono::seconds(2));
  // The test for a positive number matters: kill with 0 or a negative number signals a whole
  // process group and could end the test run itself.
  if (logServer > 0) {
    ::kill(logServer, SIGTERM);
    // Waiting for the process to be gone keeps a later test from reaching a server that is about
    // to end and that still has this test's surroundings.
    testsupport::pumpUntil([&] { return !testsupport::processRunning(logServer); });
  }
}

TEST_F(ConsoleEcho, EchoToPrinterFromItsMenuAndPanelPrintsJobsOfSixtyLines) {
  const fs::path pdfFolder = fs::path(ts::scratch()) / "pdf";
  fs::create_directories(pdfFolder);
  // The PDF folder is set before the print server is registered and used, so the jobs land in this
  // test's own folder and can be counted there.
  setString(std::string(print::kPrintKey), std::string(print::kPdfFolderValue), pdfFolder.string());
  printserver::registerServer();
  printserver::linkPrintServer();
  // A folder is listed in no fixed order. After sorting, index 0 is the first job and index 1 the
  // second, which the checks below rely on.
  const auto pdfs = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(pdfFolder))
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    std::sort(out.begin(), out.end());  // named by time and sequence
    return out;
  };
  // The lines of the pages are joined, so the comparison is about the job's lines and not about
  // where a page ends.
  const auto printed = [](const fs::path& pdf) {
    std::vector<std::string> lines;
    for (const auto& page : testsupport::pdfPages(pdf.string())) lines.insert(lines.end(), page.begin(), page.end());
    return lines;
  };
  // The end is not included: numbered(0, 59) gives P00000 to P00058.
  const auto numbered = [](int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i < to; ++i) lines.push_back(fmt::format("P{:05}", i));
    return lines;
  };
  // The menu item itself is triggered here, not the command function, so the link from the menu to
  // the command is tested as well.
  const auto trigger = [&](int id) {
    auto* item = dlg->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
    ASSERT_NE(item, nullptr) << id;
    item->trigger();
  };
  const auto clickPanel = [&](int panel) {
    typer::VorCStatusBar* bar = dlg->statusBar();  // ctl1000
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->panel(panel)->geometry().center());
  };

  start("COM3");
  ASSERT_TRUE(waitForLine(" Nem Name = .*"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->queryRunning(); }));
  trigger(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));

  // Printer Setup chooses this console's printer among the system's.
  ui.answerPrinter(std::string(print::kPdfPrinterName));
  trigger(ID_PRINTER_SETUP);
  ASSERT_EQ(ui.printerDialogs().size(), 1u);
  EXPECT_THAT(ui.printerDialogs()[0].printers, ::testing::Contains(std::string(print::kPdfPrinterName)));
  ASSERT_TRUE(waitForLine(" Current printer is Vor PDF Printer"));
  // Lines still on their way to the view would be shown after the echo starts and be printed. The
  // first job is compared line by line, so the view has to be at rest before that.
  ASSERT_TRUE(drained());

  // The echo asks no more; from now on what the console shows is printed,
  // starting with the printer's name.
  trigger(ID_ECHO_TO_PRINTER);
  EXPECT_EQ(ui.printerDialogs().size(), 1u);
  EXPECT_TRUE(dlg->echoToPrinter());
  EXPECT_TRUE(dlg->printServerReady());
  EXPECT_TRUE(dlg->statusBar()->isOn(6));
  EXPECT_TRUE(dlg->menuChecked(ID_ECHO_TO_PRINTER));
  ASSERT_TRUE(waitForLine("Vor PDF Printer"));

  // 70 lines in one go: the print buffer of 60 makes the first job.
  std::string text;
  for (const auto& line : numbered(0, 70)) text += line + "\r\n";
  ASSERT_EQ(::write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return pdfs().size() == 1; }));
  std::vector<std::string> first{"Vor PDF Printer"};
  // The printer's name and the 59 lines P00000 to P00058 fill the buffer of 60. The 11 lines
  // P00059 to P00069 wait for the second job.
  for (const auto& line : numbered(0, 59)) first.push_back(line);
  EXPECT_EQ(printed(pdfs()[0]), first);
  // The last line must be on the view before the echo is switched off, or the second job could
  // come out shorter than its 11 lines.
  ASSERT_TRUE(waitForLine("P00069"));

  // Panel 6 switches the echo off; what was shown meanwhile is printed.
  clickPanel(6);
  EXPECT_FALSE(dlg->echoToPrinter());
  EXPECT_FALSE(dlg->printServerReady());
  EXPECT_FALSE(dlg->statusBar()->isOn(6));
  EXPECT_FALSE(dlg->menuChecked(ID_ECHO_TO_PRINTER));
  EXPECT_EQ(dlg->statusBar()->text(1), "Vor print server disabled! ");
  ASSERT_TRUE(testsupport::pumpUntil([&] { return pdfs().size() == 2; }));
  EXPECT_EQ(printed(pdfs()[1]), numbered(59, 70));

  // The next Printer Setup offers the printer in use; a click on panel 6
  // switches the echo on again.
  ui.answerPrinter(std::string(print::kPdfPrinterName));
  trigger(ID_PRINTER_SETUP);
  ASSERT_EQ(ui.printerDialogs().size(), 2u);
  EXPECT_EQ(ui.printerDialogs()[1].printer, print::kPdfPrinterName);
  clickPanel(6);
  EXPECT_TRUE(dlg->statusBar()->isOn(6));
  EXPECT_TRUE(dlg->echoToPrinter());
}

// ---- file transfers ------------------------------------------------------------------

TEST(ConsoleTransferBlocks, AFileGoesInBlocksOf1024AndStopsAtTheFirstRefusedWrite) {
  struct Case {
    const char* what;
    std::size_t size;
    int refuseCall;  // the writer refuses this call (1-based), 0: none
    // The sizes the writer was asked to take, including the call it refused.
    std::vector<std::int32_t> calls;
    std::int64_t sent;
  };
  // 2500 bytes go as 1024 + 1024 + 452. An exact multiple has no empty block after it, and an
  // empty file makes no call at all. When the second call is refused, it appears among the calls
  // but its 1024 bytes do not count as sent, and there is no third call.
  const Case cases[] = {
      {"2500 bytes", 2500, 0, {1024, 1024, 452}, 2500},
      {"an empty file", 0, 0, {}, 0},
      {"exactly one block", 1024, 0, {1024}, 1024},
      {"the second write refused", 2500, 2, {1024, 1024}, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ts::scratch() + "/send.bin";
    const std::string content = ts::randomBytes(c.size, 3);
    ts::writeFile(path, content);
    std::vector<std::int32_t> calls;
    std::string written;
    // The counter starts at -1 so that the empty file proves something: the sender has to set it
    // to 0 itself, even though it writes nothing.
    std::atomic<std::int64_t> sent{-1};
    const SendOutcome r = SendFileInBlocks(
        path,
        [&](const std::uint8_t* p, std::int32_t n) {
          // The size is noted before the refusal, so a refused call shows in the list. The writer
          // answers 1 for a block taken and -1 for one refused; the answer is not a number of
          // bytes.
          calls.push_back(n);
          if (static_cast<int>(calls.size()) == c.refuseCall) return -1;
          written.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
          return 1;
        },
        sent);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(r.sent, c.sent);
    EXPECT_EQ(sent.load(), c.sent);
    EXPECT_EQ(r.size, static_cast<std::int64_t>(c.size));
    EXPECT_EQ(r.writeFailed, c.refuseCall != 0);
    EXPECT_TRUE(written == content.substr(0, static_cast<std::size_t>(c.sent)));
  }
  std::atomic<std::int64_t> sent{0};
  // A file that cannot be opened is told apart from a refused write: opened is false, and the
  // system's own error number is handed on.
  const SendOutcome missing = SendFileInBlocks(ts::scratch() + "/missing.bin", [](const std::uint8_t*, std::int32_t) { return 1; }, sent);
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.error, ENOENT);
}

class ConsoleTransfer : public ConsoleTest {
 protected:
  // Brings the console to an open COM3. The start-up's name request is waited for first, so its
  // lines and its caption do not mix with those of the transfer.
  void openPort() {
    start("COM3");
    ASSERT_TRUE(waitForLine(" Nem Name = .*"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->queryRunning(); }));
    dlg->command(ID_OPEN_SERIAL_PORT);
    ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));
  }
};

TEST_F(ConsoleTransfer, SendFileReachesTheNodeWholeAndAClosedPortStopsIt) {
  openPort();
  const std::string small = ts::randomBytes(2500, 11);
  const std::string smallPath = ts::scratch() + "/load.hex";
  ts::writeFile(smallPath, small);
  ui.answerFile(smallPath);
  dlg->command(ID_SEND_FILE);
  // The comparison sits inside EXPECT_TRUE so that a failure does not print thousands of random
  // bytes.
  EXPECT_TRUE(peerReads(small.size()) == small) << "the node got other bytes";
  ASSERT_TRUE(waitForLine(".* Send file finished\\.\\.\\.Bytes transfer = 2500 File Size = 2500"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->transferActive(); }));

  // A file larger than the line holds while the node reads nothing.
  const std::string big = ts::randomBytes(4 << 20, 12);
  const std::string bigPath = ts::scratch() + "/big.hex";
  ts::writeFile(bigPath, big);
  ui.answerFile(bigPath);
  dlg->command(ID_SEND_FILE);
  // At least eight blocks of 1024 have gone, so the transfer is truly under way when the port
  // closes. Closing sooner could test a send that had not begun.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->bytesSent() >= 8192; }));
  dlg->command(ID_CLOSE_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(".* Send file stopped, the serial port took no more\\.\\.\\.Bytes transfer = \\d+ File Size = 4194304"));
  EXPECT_LT(dlg->bytesSent(), static_cast<std::int64_t>(big.size()));
  EXPECT_FALSE(dlg->transferActive());
}

TEST_F(ConsoleTransfer, ReceiveNemFileTakesAnXmodemFileAndOneReceiveAtATime) {
  if (!ts::havePrograms({"sx"})) GTEST_SKIP() << "sx (lrzsz) is not installed";
  start("COM3");
  ASSERT_TRUE(waitForLine(" Nem Name = .*"));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !dlg->queryRunning(); }));
  // The port closed: nothing starts.
  dlg->command(ID_RECEIVE_FILE);
  ASSERT_TRUE(waitForLine(" Receive refused: the serial port is closed\\."));
  EXPECT_FALSE(dlg->transferActive());

  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));
  const std::string target = ts::scratch() + "/node.hex";
  ui.answerFile(target);
  dlg->command(ID_RECEIVE_FILE);
  ASSERT_TRUE(dlg->transferActive());
  // The first receive is still waiting for its sender. The second is refused and must leave the
  // first alone, since the file sent below arrives through it.
  dlg->command(ID_RECEIVE_FILE);
  ASSERT_TRUE(waitForLine(" Receive refused: a file transfer is running\\."));

  const std::string content = ts::randomBytes(3000, 5);
  ts::writeFile(ts::scratch() + "/send.bin", content);
  ts::Process sx;
  // The real sx program is the far end here. It runs in the scratch folder, which is why it can be
  // given the bare name send.bin.
  ASSERT_TRUE(sx.start({"sx", "-X", "send.bin"}, peer, -1, ts::scratch()));
  ASSERT_TRUE(waitForLine(" XMODEM recv finished\\.\\.Total bytes = \\d+"));
  EXPECT_FALSE(dlg->transferActive());
  // XMODEM sends fixed blocks and no file length, so the last block is filled up and stays that
  // way in the received file: 3000 bytes become 3072. The sent content is therefore padded before
  // it is compared.
  EXPECT_TRUE(ts::readFile(target) == ts::padded(content)) << "the received file differs";
  const int status = sx.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A receive whose sender never begins ends by itself; the file chosen for it
// keeps what it held (it is replaced only by a whole received file).
class ConsoleReceiveKeepsOldFile : public ConsoleTransfer {};

TEST_F(ConsoleReceiveKeepsOldFile, AReceiveWhoseSenderNeverStartsKeepsTheOldFile) {
  openPort();
  const std::string target = ts::scratch() + "/node.hex";
  const std::string old = ts::randomBytes(2000, 31);
  ts::writeFile(target, old);
  ui.answerFile(target);
  dlg->command(ID_RECEIVE_FILE);
  ASSERT_TRUE(dlg->transferActive());
  // The receiver first has to run through its own waits for a sender, so this wait is given a
  // longer limit than the others.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hasLine(" XMODEM recv finished\\.\\.Total bytes = 0"); }, 90))
      << ::testing::PrintToString(viewLines());
  EXPECT_TRUE(hasLine(" Serial driver read error = 1460 "));
  EXPECT_FALSE(dlg->transferActive());
  EXPECT_TRUE(ts::readFile(target) == old) << "the old file was changed";
}

// ---- new instances and help --------------------------------------------------------

class ConsoleLaunch : public ConsoleTest {};

TEST_F(ConsoleLaunch, NewSessionStartsThisProgramAndHelpOpensOnlyItsDocuments) {
  // The hook is in place before the first command and records launch requests, so the test can
  // check program, kind and arguments.
  launch::RecordingHook hook;
  start("COM3");
  dlg->command(ID_NEW_SESSION);
  ASSERT_EQ(hook.requests().size(), 1u);
  const launch::Request first = hook.requests()[0];
  EXPECT_EQ(first.kind, launch::Request::Kind::Start);
  EXPECT_EQ(fs::path(first.program).filename(), "Drovik");
  EXPECT_EQ(first.args, std::vector<std::string>{"NEW SESSION"});

  // A guide that is not there: the box names it, nothing is opened.
  dlg->command(ID_CONFIG_GUIDE);
  // An empty list has no last element, so the test stops here if no box was shown and does not go
  // on to read it.
  ASSERT_FALSE(ui.messageBoxes().empty());
  EXPECT_EQ(ui.messageBoxes().back().title, "Vor Help Error");
  EXPECT_THAT(ui.messageBoxes().back().text, ::testing::HasSubstr(install + "Bin/Kestra Install Guide.pdf is missing."));
  EXPECT_THAT(ui.messageBoxes().back().text, ::testing::Not(::testing::HasSubstr("http")));
  // The count is still 1, the new session from above, so the missing guide led to no launch
  // request.
  EXPECT_EQ(hook.requests().size(), 1u);

  // One that is: handed to the desktop's viewer.
  ts::writeFile(install + "Bin/USER_ReadMe.pdf", "%PDF-1.4\n");
  dlg->command(ID_DOC_SUMMARY);
  ASSERT_EQ(hook.requests().size(), 2u);
  EXPECT_EQ(hook.requests()[1].kind, launch::Request::Kind::OpenDocument);
  EXPECT_EQ(fs::path(hook.requests()[1].program).filename(), "USER_ReadMe.pdf");
}

TEST_F(ConsoleLaunch, NewConnectionGivesASerialConsoleOnTheChosenPortOrEndsOnCancel) {
  // The dialog runs inside the start; the test answers it from the event
  // loop it runs.
  const auto answer = [](std::function<void(QDialog&)> choose) {
    // The timer is set before start is called and fires once the dialog's own event loop runs. Set
    // afterwards it would come too late, as start does not return until the dialog is answered.
    QTimer::singleShot(0, [choose] {
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("DrovikNewConnection") && w->isVisible()) {
          choose(*static_cast<QDialog*>(w));
          return;
        }
      ADD_FAILURE() << "no New Connection dialog";
    });
  };
  const auto click = [](QDialog& d, int id) { d.findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id))->click(); };

  // Choosing TCP/IP enables the address field and disables the port list. The answer then goes
  // back to Serial Port, so the console must follow the last choice and take COM4.
  answer([&](QDialog& d) {
    click(d, 1056);  // TCP/IP
    EXPECT_TRUE(d.findChild<QLineEdit*>(QStringLiteral("ctl1060"))->isEnabled());
    EXPECT_FALSE(d.findChild<QComboBox*>(QStringLiteral("ctl1058"))->isEnabled());
    click(d, 1057);  // Serial Port
    d.findChild<QComboBox*>(QStringLiteral("ctl1058"))->setCurrentText(QStringLiteral("COM4"));
    click(d, 1);
  });
  start("NEW CONNECTION");
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(dlg->connectionMode(), 0);
  EXPECT_EQ(dlg->portName(), "COM4");
  EXPECT_EQ(dlg->driver()->CommPort(), "COM4");
  // The first console is deleted before the second start, so the checks that follow are about a
  // new one.
  delete dlg.data();

  // Switching the session kind changes the port number in the field, 23 for Telnet and 50640 for
  // Nem, and the list ctl1067 is usable for Nem only. Cancel then has to count one quit, where the
  // first start had none.
  answer([&](QDialog& d) {
    click(d, 1056);
    click(d, 1062);  // Telnet Session
    EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("ctl1066"))->text(), "23");
    EXPECT_FALSE(d.findChild<QComboBox*>(QStringLiteral("ctl1067"))->isEnabled());
    click(d, 1061);  // Nem Session
    EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("ctl1066"))->text(), "50640");
    EXPECT_TRUE(d.findChild<QComboBox*>(QStringLiteral("ctl1067"))->isEnabled());
    click(d, 2);  // Cancel
  });
  start("NEW CONNECTION");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(dlg->connectionMode(), 0);
}

TEST_F(ConsoleLaunch, WindowSetupChangesTheColoursOnOkAndNothingOnCancel) {
  start("COM3");
  struct Case {
    const char* what;
    bool ok;
  };
  // Cancel has to run first. The ok round changes the console's colours, and after it the cancel
  // round would find the new background already on the view and fail its last check.
  for (const Case c : {Case{"cancel", false}, Case{"ok", true}}) {
    SCOPED_TRACE(c.what);
    const PortSetup was = dlg->setup();
    dlg->command(ID_WINDOW_SETUP);
    auto* found = dlg->findChild<QDialog*>(QStringLiteral("CDrovikWindowSetup"));
    ASSERT_NE(found, nullptr);
    auto* d = static_cast<CDrovikWindowSetup*>(found);
    // The red part is the lowest byte of the colour number, so 0x0000FF is red and not blue.
    ui.answerColor(0x0000FF);  // serial text red
    d->findChild<QAbstractButton*>(QStringLiteral("ctl1046"))->click();
    ui.cancelColor();  // a cancelled choice leaves the sample
    d->findChild<QAbstractButton*>(QStringLiteral("ctl1048"))->click();
    ui.answerColor(0x202020);
    d->findChild<QAbstractButton*>(QStringLiteral("ctl1051"))->click();
    // At this point the new colour is in the dialog alone. Whether it reaches the console's setup
    // depends on the button clicked next.
    EXPECT_EQ(d->colours().serial, 0x0000FF);
    EXPECT_EQ(d->colours().tcp, was.tcpColour);
    d->findChild<QAbstractButton*>(QString::fromLatin1(c.ok ? "ctl1" : "ctl2"))->click();
    QApplication::processEvents();
    EXPECT_EQ(dlg->setup().serialColour, c.ok ? 0x0000FF : was.serialColour);
    EXPECT_EQ(dlg->setup().background, c.ok ? 0x202020 : was.background);
    EXPECT_EQ(dlg->setup().tcpColour, was.tcpColour);
    // The comparison is set against c.ok, so it works both ways: after OK the view must have the
    // new background, and after Cancel it must not.
    EXPECT_EQ(dlg->view()->palette().color(QPalette::Base) == QColor(0x20, 0x20, 0x20), c.ok);
  }
}

// ---- the port setup's node test address ---------------------------------------------

// Serial Port > COM Port Properties > Port Setup: the node test address
// typed in the node list's zero-padded form is the address Contact tests
// (a stand-in node on a loopback address) and the address the console
// keeps; the node list's form pasted with its line end, and zero-padded
// groups typed, give those addresses.
TEST_F(ConsoleLaunch, ThePortSetupTestsAndKeepsTheNodeAddressGivenInEitherForm) {
  nemsim::QueryService node(nemsim::uniqueLoopbackAddress());
  node.setStatusBody(nodequery::StatusBodyBuilder().node(0x7F000001, "NEM_PADDED").body());
  ASSERT_TRUE(node.start());
  std::uint32_t a = 0;
  ASSERT_TRUE(net::parseIPv4(node.address(), a));
  // The address is one number with its first group in the top byte. For 0x7F005401 the shifts give
  // 127, 0, 84 and 1, and the text is 127.000.084.001.
  const std::string padded =
      fmt::format("{:03}.{:03}.{:03}.{:03}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  // Contact pings the node before it asks for the name, and not every user may open an ICMP
  // socket. The probe finds out which of the two results below to expect.
  const bool echoes = [] {
    net::IcmpSocket probe;
    return probe.open(1) == 0;
  }();
  start("COM3");
  ASSERT_TRUE(drained());

  bool answered = false;
  std::vector<std::string> read;  // what the box read after each entry
  std::string status;
  // The Port Setup dialog is modal and holds up the command until it is closed, so what is done in
  // it is queued beforehand.
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<pinwick::PortSetupDialog*>(QApplication::activeModalWidget());
    if (!d) {
      ADD_FAILURE() << "no Port Setup dialog";
      return;
    }
    answered = true;
    auto* box = d->findChild<pinwick::IpAddressEdit*>(QStringLiteral("ipNemAddress"));
    const auto typeOverAll = [&](const std::string& keys) {
      box->setFocus();
      box->selectAll();
      QTest::keyClicks(box, QString::fromStdString(keys));
      read.push_back(box->address());
    };
    // A group with leading zeros is decimal: 010 reads as 10, not as the 8 it would be in octal.
    // The second entry mixes padded and plain groups and has to give the same address.
    typeOverAll("010.001.002.003");
    typeOverAll("010.1.2.3");
    box->selectAll();
    // The pasted text ends with CR LF, as a line copied from the node list does. The box has to
    // drop that and still take the address.
    testsupport::putOnClipboard(QStringLiteral("127.000.084.001\r\n"));
    testsupport::pasteBy(box, testsupport::BoxPaste::CtrlV);
    read.push_back(box->address());
    typeOverAll(padded);
    d->findChild<QAbstractButton*>(QStringLiteral("cmdContact"))->click();
    status = d->findChild<QLineEdit*>(QStringLiteral("txtStatus"))->text().toStdString();
    d->findChild<QAbstractButton*>(QStringLiteral("cmdOk"))->click();
  });
  dlg->command(ID_PORT_SETUP);
  // The clipboard is shared by the tests of this program, so the address put there is removed
  // again.
  QApplication::clipboard()->clear();
  // Without this check a dialog that did not appear would show up only as empty lists and texts in
  // the comparisons below.
  ASSERT_TRUE(answered);
  EXPECT_EQ(read, (std::vector<std::string>{"10.1.2.3", "10.1.2.3", "127.0.84.1", node.address()}));
  if (echoes) {
    EXPECT_EQ(status, "IPAddr " + node.address() + " ready..\r\nNem Name = NEM_PADDED");
    EXPECT_EQ(node.requests().size(), 1u) << "Contact asked no node at " << node.address();
  } else {
    EXPECT_THAT(status, ::testing::EndsWith("PING FAILED:")) << "this user may open no ICMP socket";
  }
  EXPECT_EQ(dlg->setup().serialTestIp, node.address());
  EXPECT_EQ(stored("COM3", kSerialTestIp), node.address());
}

// ---- the TEST button --------------------------------------------------------------

class ConsoleConnectionTest : public ConsoleTest {};

TEST_F(ConsoleConnectionTest, TheTestButtonChecksTheSerialLineAndTheLastNode) {
  nemsim::QueryService node(nemsim::uniqueLoopbackAddress());
  node.setStatusBody(nodequery::StatusBodyBuilder().node(0x7F000001, "NEM_SERIAL").body());
  // The reply to request 149 is a bare header with no body. What matters for the test is the text
  // that the node then prints on the serial line.
  const auto empty = nodequery::makeReplyHeader(static_cast<std::uint16_t>(nodequery::kHeaderSize));
  node.setReply(149, {empty.begin(), empty.end()});
  // Asked for its separator, the node prints 106 bytes on the serial line.
  node.setOnRequest([this](const nodequery::Request& r) {
    // Byte 5 of a request holds its number. Other requests, such as the status query, must put
    // nothing on the serial line, or the byte count of the test would be off.
    if (r[5] != 149) return;
    // 104 signs and CR LF make 106 bytes, the total at which the receiver tests above expect a
    // connection test to pass.
    const std::string separator = std::string(104, '=') + "\r\n";
    ASSERT_EQ(::write(peer, separator.data(), separator.size()), 106);
  });
  ASSERT_TRUE(node.start());
  // The values are stored before the start, so the console has them when it begins and its first
  // status query already goes to this node.
  ASSERT_EQ(WritePortValue("COM3", kSerialTestIp, node.address()), settings::kSuccess);
  ASSERT_EQ(WritePortValue("COM3", kSerialTestName, "NEMT"), settings::kSuccess);
  ASSERT_EQ(WritePortValue("COM3", kLastIpAddrUsed, node.address()), settings::kSuccess);
  start("COM3");
  // The start-up's status query of the node has run.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return dlg->statusQueriesStarted() >= 1 && !dlg->queryRunning(); }));
  ASSERT_TRUE(drained());
  const auto button = [&] { dlg->findChild<QAbstractButton*>(QStringLiteral("ctl1056"))->click(); };
  // Counts the lines of the view that match as a whole. The view keeps the lines of the earlier
  // runs, so a count of 1 also says that the other runs did not print that line.
  const auto count = [&](const std::string& pattern) {
    const std::regex re(pattern);
    int n = 0;
    for (const auto& line : viewLines()) n += std::regex_match(line, re);
    return n;
  };

  // The port closed: test 1 fails there, test 2 still runs and passes.
  button();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return count(" \\*\\*\\*  +Test 1 Failed  Test 2 Passed OK  +\\*\\*\\*") == 1; }, 60))
      << ::testing::PrintToString(viewLines());
  // The closed port costs test 1 and does not stop the run: test 2 goes over the network and needs
  // no serial port.
  EXPECT_EQ(count(" ERROR: serial port closed\\.\\.\\."), 1);
  EXPECT_GE(count(" Nem Name = NEM_SERIAL "), 2);

  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" COM Port Settings for COM3 "));
  button();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return count(" \\*\\*\\*  +All Tests - Passed OK  +\\*\\*\\*") == 1; }, 60))
      << ::testing::PrintToString(viewLines());
  EXPECT_EQ(count(" Test 1 Passed OK\\.\\."), 1);
  EXPECT_EQ(count(" Serial port connection OK"), 1);

  // A last node that answers pings but refuses its query port: test 2 names
  // the refusal where the node's name would stand and fails.
  const std::string refusing = nemsim::uniqueLoopbackAddress();
  // The address is changed in the running console, not in the stored values. The serial test keeps
  // its old node, so test 1 passes again while test 2 meets the refusal.
  dlg->request().address = refusing;
  button();
  // The whole line has to match, so the pattern follows the console's wording to the letter,
  // "Passsed" included.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return count(" \\*\\*\\*  +Test 1 Passsed OK  Test 2 Failed  +\\*\\*\\*") == 1; }, 60))
      << ::testing::PrintToString(viewLines());
  EXPECT_EQ(count(" Testing IP = " + refusing + " Nem =  Err on connect call = 10061 "), 1);
  EXPECT_EQ(count(" Nem Query failed for IP = " + refusing), 1);
  EXPECT_EQ(count(" Err on connect call = 10061"), 1);
  EXPECT_EQ(count(" ERROR: Nem Output failed "), 1);

  // The view has to have taken its last lines and painted them before the picture is made, or the
  // count of coloured pixels could miss them.
  ASSERT_TRUE(drained());
  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GE(shot.width(), 400);
  EXPECT_GE(shot.height(), 200);
  EXPECT_GT(serialColourPixels(), 50);
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "drovik_serial.png"));
}

}  // namespace
}  // namespace vor::drovik::test

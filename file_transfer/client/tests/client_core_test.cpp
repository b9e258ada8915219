// The client core with its real classic window and a recording server: the
// notices and their senders, the pump's slot timing, the code texts, the busy
// guard and the common start of a request, output to the window in use and
// the directive log view.
#include <QApplication>
#include <QComboBox>
#include <QProgressBar>

#include <gmock/gmock.h>

#include <fstream>
#include <regex>

#include "executive_services/common/ring_log.h"
#include "file_transfer/client/tests/pemblow_test_support.h"
#include "platform/settings/user_settings.h"
#include "platform/values/errors.h"
#include "testing/support/app_support.h"

namespace vor::pemblow::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A date and time as the runtime prints them, at the start of a line.
const std::string kStamp = R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} [AP]M)";

// Each test gets its own Client, built on a factory that hands out recording objects instead of
// real servers, so a test can script a server's answers and failures and read back its calls. Time
// moves only when a test calls PumpServerEvents, one tick per call.
class ClientCore : public PemblowTest {
 protected:
  void SetUp() override {
    PemblowTest::SetUp();
    QApplication::setQuitOnLastWindowClosed(false);
    client = std::make_unique<Client>(objects.factory());
    client->state.Main(std::to_string(FileTransferEmulator()) + ":FILE TRANSFER");
    // Main posts a message to its own window. Handling it here lets tests start from a settled
    // state with the classic window in use.
    QApplication::processEvents();
  }
  // A request started through the common start, its server recorded.
  RecordingObject& begin(std::int32_t kind = kReceiveRequest, std::int32_t code = kReceiveRequest) {
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a refused
    // start the function still goes on to dereference the last object made. The third argument is
    // the manual directive flag.
    EXPECT_TRUE(client->state.BeginServerRequest(kind, code, true));
    return *objects.last();
  }
  bool post(std::uint32_t msg, std::int64_t wParam = 0, std::int64_t lParam = 0) {
    // Calls the window procedure directly, so the effects are complete on return. The sender is
    // this process, which is also the recorded server's process, so it passes for both the server
    // and the window itself. The result tells whether the procedure took the message.
    return client->state.MainWindowProc(msg, wParam, lParam, ::getpid());
  }
  // Ticks until the server has been told to close; the number of ticks, or
  // -1 when it was not within `limit`.
  int ticksUntilClosed(RecordingObject& server, int limit = 20) {
    // Counts from 1 and stops on the very tick that closed the server, so the caller's next pump
    // is the one that releases it.
    for (int t = 1; t <= limit; ++t) {
      client->state.PumpServerEvents();
      if (server.called("CloseServerApp")) return t;
    }
    return -1;
  }

  RecordingObjects objects;
  RecordingExplorer explorer;
  // Declared last and therefore destroyed first: the client uses the factory of objects and is
  // given a pointer to explorer, so both must outlive it.
  std::unique_ptr<Client> client;
};

TEST_F(ClientCore, TheEndOfARequestClosesTheServerAfterTheSlotsThresholdAndThenReleasesIt) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> notices;
    int closedAfter;  // ticks after the notices
  };
  // The tick counts are exact: after the end notice the close comes on tick 2 and not on tick 1,
  // and after a retry report alone on tick 5.
  const Case cases[] = {
      {"end", {WM_FT_REQUEST_ENDED}, 2},
      {"retry report alone", {WM_FT_CODE_REPORT_RETRY}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case can start only because the first ended with the server released and the busy
    // flag cleared.
    auto& server = begin();
    server.results["GetNemid"].push_back(values::Variant("DEMO-NEM"));
    // Both notices get the same parameters. For a code report they mean family 1, code 0x400; the
    // other notice closes the server whatever they say.
    for (auto n : c.notices) post(n, 1, 0x400);
    EXPECT_EQ(ticksUntilClosed(server), c.closedAfter);
    // Telling the server to close does not end the request. The client stays busy until slot 0
    // runs, so no new request can slip in between.
    EXPECT_TRUE(client->state.ServerBusy);
    // One tick later slot 0 lets the server go.
    client->state.PumpServerEvents();
    EXPECT_FALSE(client->state.ServerBusy);
    EXPECT_EQ(client->state.TransferServerApp, nullptr);
    EXPECT_THAT(client->text("ftStatusBar"), ::testing::StartsWith(std::string(kTerminating)));
    // A finished slot left armed would release the server of the next request on its first tick.
    EXPECT_FALSE(client->state.ServerEvents.armed(kFinishedSlot));
  }
  // The caption took the node the server reported.
  EXPECT_EQ(client->window().Caption(), ConfiguredTitle(FileTransferEmulator()) + "DEMO-NEM");
}

TEST_F(ClientCore, SlotZeroDueWithSlotThreeRunsFirstAndIsArmedAgainForTheNextTick) {
  auto& server = begin();
  client->state.ServerEvents.arm(kFinishedSlot);
  // Starting the count at 1 instead of 0 makes this slot due on the next tick, as the end notice
  // needs two. Both slots then fall into the same pump, and the order in which they run becomes
  // visible: had slot 3 gone first, CloseServerApp would have been recorded.
  client->state.ServerEvents.arm(kCloseServerSlot, 1);
  client->state.PumpServerEvents();
  // Slot 0 released the server; slot 3 then found none and armed slot 0.
  EXPECT_FALSE(server.called("CloseServerApp"));
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_TRUE(client->state.ServerEvents.armed(kFinishedSlot));
  // Slot 0 had already had its turn in this pump when slot 3 armed it, so its count is still 0 and
  // it waits for the next tick.
  EXPECT_EQ(client->state.ServerEvents.counter(kFinishedSlot), 0);
  client->state.PumpServerEvents();
  EXPECT_FALSE(client->state.ServerEvents.armed(kFinishedSlot));
}

TEST_F(ClientCore, NoticesAreTakenOnlyFromTheServersProcessAndTheWindowsOwnOnlyFromItself) {
  // Only has to differ from this process's id; no such process needs to exist.
  const pid_t stranger = ::getpid() + 1;
  auto& main = client->window();
  // No server: nobody's notices count.
  EXPECT_TRUE(client->state.MainWindowProc(WM_FT_REQUEST_ENDED, 0, 0, ::getpid()));
  // The notice is still reported as handled, but without a server there is no process it could
  // rightly come from, so it arms nothing.
  EXPECT_FALSE(client->state.ServerEvents.armed(kCloseServerSlot));

  begin();
  // The recording server lives in the test's own process, so both accepted senders have the same
  // id here and only the stranger can show a refusal.
  EXPECT_EQ(client->state.ServerProcess(), ::getpid());
  for (std::uint32_t msg : {WM_FT_REQUEST_ENDED, WM_FT_CATALOG_DONE, WM_FT_MEDIA_DONE, WM_FT_CODE_REPORT_RETRY})
    client->state.MainWindowProc(msg, 1, 0x400, stranger);
  for (int slot : {kCloseServerSlot, kMediaReadySlot, kCatalogReadySlot})
    EXPECT_FALSE(client->state.ServerEvents.armed(slot)) << slot;
  // Family 1 with code 0x400 would have written this very text, so its absence shows that the code
  // report was dropped too.
  EXPECT_EQ(client->messages().find("Ferrule media not online"), std::string::npos);

  // Bound before the stranger's messages, so that a refusal can only be due to the sender and not
  // to a missing explorer.
  client->state.BindExplorer(&explorer);
  client->state.MainWindowProc(WM_FTSHOWEXPLORER, 0, 0, stranger);
  client->state.MainWindowProc(WM_FTRESTOREEXPLORER, 0, 0, stranger);
  EXPECT_FALSE(client->state.ExplorerViewActive);
  EXPECT_TRUE(explorer.calls.empty());

  // The same from the server's process and from this one.
  client->state.MainWindowProc(WM_FT_REQUEST_ENDED, 0, 0, client->state.ServerProcess());
  EXPECT_TRUE(client->state.ServerEvents.armed(kCloseServerSlot));
  client->state.MainWindowProc(WM_FTSHOWEXPLORER, 0, 0, ::getpid());
  EXPECT_TRUE(client->state.ExplorerViewActive);
  EXPECT_TRUE(explorer.saw("Show"));
  EXPECT_FALSE(main.isVisible());
}

TEST_F(ClientCore, WithoutAnExplorerTheShowExplorerMessageLeavesTheClassicWindowInUse) {
  // Main posted it; it has been handled by now.
  EXPECT_TRUE(client->window().isVisible());
  EXPECT_FALSE(client->state.ExplorerViewActive);
  // Handled, though nothing changes: the classic window must not be hidden when there is no
  // explorer to take its place.
  EXPECT_TRUE(post(WM_FTSHOWEXPLORER));
  EXPECT_TRUE(client->window().isVisible());
  EXPECT_FALSE(client->state.ExplorerViewActive);
  // Messages of no concern to the procedure go to the default handling.
  EXPECT_FALSE(post(0x10));
  EXPECT_FALSE(post(0x536));
}

TEST_F(ClientCore, StatusTextsAreAppendedAndLinkFailuresStampedAndMarked) {
  // Bound but not shown: texts still go to the classic pane, while the error icon is set on the
  // explorer and can be seen in its calls.
  client->state.BindExplorer(&explorer);
  struct Case {
    const char* status;
    std::string appended;  // a regular expression of what the pane gains
    bool errorIcon;
  };
  // A status is written once for each failure mark found in it, whatever its case. The second row
  // holds two marks, so the whole line appears twice, each with its own stamp. A status without a
  // line end, such as WSAECONNRESET, gets none added.
  const Case cases[] = {
      {"Receiving ABC\r\n", "Receiving ABC\n", false},
      {"Hoxley VorComm error: E_POLL_TIMEOUT and e_connection_closed\r\n",
       kStamp + " Hoxley VorComm error: E_POLL_TIMEOUT and e_connection_closed\n" + kStamp +
           " Hoxley VorComm error: E_POLL_TIMEOUT and e_connection_closed\n",
       true},
      {"WSAECONNRESET", kStamp + " WSAECONNRESET", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto& server = begin();
    server.results["GetServerStatus"].push_back(values::Variant(c.status));
    explorer.calls.clear();
    // The pane keeps growing from case to case, so only what follows the earlier length is
    // compared.
    const std::string before = client->messages();
    post(WM_FT_STATUS);
    const std::string added = client->messages().substr(before.size());
    EXPECT_TRUE(std::regex_match(added, std::regex(c.appended))) << added;
    EXPECT_EQ(explorer.saw("Icon=14"), c.errorIcon);
    // Does by hand what slot 0 does on its tick. With the flag still set, the next case's begin
    // would be refused.
    client->state.ReleaseTransferServer();
    client->state.ServerBusy = false;
  }
}

TEST_F(ClientCore, CodeReportsAppendTheirTextsFromBothTables) {
  client->state.BindExplorer(&explorer);
  struct Case {
    std::uint32_t msg;
    // Family 0 selects the Nem texts and the other values tried, even -1, the Ferrule texts. So
    // 0xF05 is the busy line in family 0 but an unmatched code, printed in decimal as 3845, in
    // family -1.
    std::int64_t family, code;
    const char* text;  // empty: no line
  };
  // Codes are compared whole, not bit by bit: 0x600 is 0x400 plus 0x200, both known on their own,
  // yet it is reported as unmatched with its decimal value 1536.
  const Case cases[] = {
      {0x530, 0, 0xF01, " Nem Error: QX710/Nem Processing Error - aborted data transfer."},
      {0x531, 0, 0xF02, " Nem Error: Invalid message (message sequence/content error)."},
      {0x532, 0, 0xF03, " Nem Error: QX710 file transfer not available."},
      {0x533, 0, 0xF04, " Nem Error: Invalid buffer size."},
      {0x534, 0, 0xD00, " Nem Error: File Transfer port busy.."},
      {0x531, 0, 0xF05, " Zep/Nem File Transfer busy.. Retrying in 15 seconds.."},
      {0x531, 0, 0x400, ""},
      {0x531, 1, 0xFFF, " Ferrule spooling stack is full."},
      {0x531, 1, 0x800, " Ferrule hardware mass storage error."},
      {0x531, 1, 0x400, " Ferrule media not online."},
      {0x531, 2, 0x240, " Ferrule media full trying to save new file."},
      {0x531, 1, 0x200, " Ferrule all file control blocks in use."},
      {0x531, 1, 0x180, " Ferrule media full and record truncated."},
      {0x531, 1, 0x100, " Ferrule media full or nearly full."},
      {0x531, 1, 0x80, " Ferrule logical chaining error."},
      {0x531, 1, 0x40, " Ferrule illegal FCB/ADDR or file doesn't exist."},
      {0x531, 1, 0x20, " Ferrule file ID syntax error."},
      {0x531, 1, 0x10, " Ferrule file in use error."},
      {0x531, 1, 0x8, " Ferrule file type mismatch error."},
      {0x531, 1, 0x4, " Ferrule end of file reached."},
      {0x531, 1, 0x2, " Ferrule record truncated error."},
      {0x531, 1, 0x1, " Ferrule short record error."},
      {0x531, 1, 0, " Ferrule NO ERROR code = 0"},
      {0x531, 1, 0x600, " Ferrule error received but no matching description. Code = 1536"},
      {0x531, -1, 0xF05, " Ferrule error received but no matching description. Code = 3845"},
  };
  begin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    explorer.calls.clear();
    const std::string before = client->messages();
    EXPECT_TRUE(post(c.msg, c.family, c.code));
    const std::string added = client->messages().substr(before.size());
    // The expected text becomes part of a pattern, so its special characters are escaped first:
    // "busy.." turns into "busy\.\." and then matches only real dots.
    if (*c.text)
      EXPECT_TRUE(std::regex_match(added, std::regex(kStamp + std::regex_replace(c.text, std::regex(R"([.()/?+])"), R"(\$&)") + "\n")))
          << added;
    else
      EXPECT_EQ(added, "");
    // The icon is set exactly once per report, even for the Nem code 0x400 that writes no line.
    EXPECT_THAT(explorer.calls, ElementsAre("Icon=14"));
  }
}

TEST_F(ClientCore, TheNamedFileGoesToTheMemoryReadBoxOnlyForMemoryImages) {
  struct Case {
    const char* corrected;
    const char* ntFile;
    const char* ntFile1;
  };
  // The rows build on each other, as both boxes keep their content between cases. The ending
  // decides regardless of case, the folder is cut off at either kind of slash, and an empty name
  // in the last row changes neither box.
  const Case cases[] = {
      {"/data/in/RECV.TXT", "RECV.TXT", ""},
      {"/data/in/DUMP1.MEM", "RECV.TXT", "DUMP1.MEM"},
      {"C:\\Vor\\in\\dump2.mem", "RECV.TXT", "dump2.mem"},
      {"", "RECV.TXT", "dump2.mem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corrected);
    auto& server = begin();
    server.results["GetCorrectedWinNTFileName"].push_back(values::Variant(c.corrected));
    post(WM_FT_FILE_NAMED);
    EXPECT_EQ(client->text("cbNTFile"), c.ntFile);
    EXPECT_EQ(client->text("cbNTFile1"), c.ntFile1);
    client->state.ReleaseTransferServer();
    client->state.ServerBusy = false;
  }
  // The memory read box keeps its names, newest first, in their own case
  // (a workstation name upper-cased would name no file).
  auto* box = Named<QComboBox>(&client->window(), "cbNTFile1");
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), "dump2.mem");
  EXPECT_EQ(box->itemText(1).toStdString(), "DUMP1.MEM");
  EXPECT_EQ(client->state.ReceiveNTFileName, "dump2.mem");
}

TEST_F(ClientCore, ProgressNoticesMoveTheBarAndCountAMultipleReceive) {
  auto& server = begin(kMultipleReceiveRequest, kMultipleReceiveRequest);
  auto* bar = Named<QProgressBar>(&client->window(), "ProgressBar1");
  client->state.ReceiveListCount = 12;
  // The count shown is one above the number the server reports: 11 of a list of 12 reads "12 of-
  // 12". The second answer, 12, already equals the list's count and leaves the status bar alone.
  server.results["GetReceiveListNumber"] = {values::Variant(std::int32_t{11}), values::Variant(std::int32_t{12})};
  post(WM_FT_TOTAL, 4096);
  // isVisibleTo looks at the bar's own state relative to the window, so the result does not depend
  // on the window itself being on screen.
  EXPECT_TRUE(bar->isVisibleTo(&client->window()));
  EXPECT_EQ(bar->maximum(), 4096);
  EXPECT_TRUE(std::regex_match(client->text("ftStatusBar"), std::regex(R"(Zep->NTFS 12 of- 12 \d{1,2}:\d{2}:\d{2} [AP]M)")))
      << client->text("ftStatusBar");
  // A marker text, so that a notice which writes nothing can be told from one that writes the same
  // text again.
  client->window().SetText("ftStatusBar", "before");
  post(WM_FT_TOTAL, 4096);
  EXPECT_EQ(client->text("ftStatusBar"), "before");

  // A send shows no count in the classic window; a catalog does.
  client->state.TransferTypeCode = kSendRequest;
  post(WM_FT_PROGRESS, 1000);
  EXPECT_EQ(bar->value(), 1000);
  EXPECT_EQ(client->text("ftStatusBar"), "before");
  // The type is switched on the running request, because the progress notice looks at the type at
  // the time it arrives.
  client->state.TransferTypeCode = kCatalogRequest;
  post(WM_FT_PROGRESS, 2000);
  EXPECT_EQ(client->text("ftStatusBar"), " 2000 ");
  post(WM_FT_PHASE_DONE);
  EXPECT_FALSE(bar->isVisibleTo(&client->window()));
}

TEST_F(ClientCore, TheBusyGuardRefusesASecondRequestAndAFailedStartLeavesNothingBusy) {
  auto& server = begin(kReceiveRequest, kReceiveRequest);
  const auto hwnd = std::to_string(client->window().hWnd());
  // The order matters: the server must know about the manual directive before it is started. The
  // window handle is passed twice, once inside the detail name and once alone.
  EXPECT_THAT(server.calls, ElementsAre("SetManualDirective(True)",
                                        "StartFileTransfer(TransferDetail-" + hwnd + "," + hwnd + "," +
                                            std::to_string(FileTransferEmulator()) + ")"));
  EXPECT_TRUE(client->state.ServerBusy);
  EXPECT_EQ(client->state.CurrentRequestType, kReceiveRequest);
  EXPECT_TRUE(client->state.ManualDirectiveFlag);

  EXPECT_FALSE(client->state.BeginServerRequest(kSendRequest, kSendRequest, true));
  // The guard comes before the creation of a server, so a refused request leaves the running one
  // untouched.
  EXPECT_EQ(objects.created.size(), 1u);
  ASSERT_EQ(ui.messageBoxes().size(), 1u);
  EXPECT_EQ(ui.messageBoxes()[0].title, "Hoxley Active message");
  EXPECT_EQ(ui.messageBoxes()[0].text,
            "File Transfer Server is currently processing another request.\r\nPlease wait until the message, "
            "\"Hoxley is terminating-Time\"\r\nappears in the status bar.");
  EXPECT_EQ(ui.messageBoxes()[0].style, 0x40 | 0x10000);

  // A server that cannot be made, or does not take the start: nothing is
  // held and the next request may go.
  client->state.ReleaseTransferServer();
  client->state.ServerBusy = false;
  objects.refused[std::string(kServerProgId)] = 429;
  EXPECT_THROW(client->state.BeginServerRequest(kSendRequest, kSendRequest, true), values::RuntimeError);
  EXPECT_FALSE(client->state.ServerBusy);
  objects.refused.clear();
  // The hook prepares each new object, so this time the server is created and only its start
  // fails. The client must then drop a server it already holds, not just clear the flag.
  objects.prepare = [](RecordingObject& o) { o.failures["StartFileTransfer"] = 462; };
  EXPECT_THROW(client->state.BeginServerRequest(kSendRequest, kSendRequest, true), values::RuntimeError);
  EXPECT_FALSE(client->state.ServerBusy);
  EXPECT_EQ(client->state.TransferServerApp, nullptr);
  EXPECT_EQ(client->state.ServerProcess(), 0);
  EXPECT_FALSE(client->state.IsServerBusy());
  // Still the one box from the refusal: failed starts reach the caller as exceptions, and asking
  // an idle client whether it is busy shows nothing.
  EXPECT_EQ(ui.messageBoxes().size(), 1u);
}

TEST_F(ClientCore, OutputGoesToTheExplorerWhileItIsInUse) {
  client->state.BindExplorer(&explorer);
  client->window().SetText("ftStatusBar", "classic");
  const std::string before = client->messages();
  ASSERT_TRUE(post(WM_FTSHOWEXPLORER));
  client->state.AppendTransferMessage("one");
  client->state.AppendTransferMessage("two\r\n");
  client->state.ShowStatusText("status");
  client->state.FocusActiveWindow();
  EXPECT_EQ(client->messages(), before);
  EXPECT_EQ(client->text("ftStatusBar"), "classic");
  // The explorer gets each text unchanged, line ends included; joining them is left to it.
  EXPECT_THAT(explorer.calls, ElementsAre("Show", "FTmsgBox+=one", "FTmsgBox+=two\r\n", "Panel2=status", "SetFocus"));

  // The classic window's pane joins texts without a separator.
  client->state.ExplorerViewActive = false;
  // The flag alone selects the window. The explorer is still bound, yet the texts now go to the
  // classic pane.
  client->state.AppendTransferMessage("one");
  client->state.AppendTransferMessage("two");
  EXPECT_THAT(client->messages(), ::testing::EndsWith("onetwo"));
}

TEST_F(ClientCore, TheExplorerTakesItsSavedPlaceOrTheDefaults) {
  EXPECT_THROW(client->state.RestoreExplorerGeometry(), values::RuntimeError);  // none bound yet
  client->state.BindExplorer(&explorer);
  // Values unlike the defaults, so that the checks below prove all four were written.
  explorer.geometry = {1, 2, 3, 4};
  client->state.RestoreExplorerGeometry();
  EXPECT_EQ(explorer.geometry.left, 10);
  EXPECT_EQ(explorer.geometry.top, 10);
  EXPECT_EQ(explorer.geometry.width, 5000);
  EXPECT_EQ(explorer.geometry.height, 10000);
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Top", "1200");
  // Each value falls back on its own: with Top and Width saved, Left still takes its default of
  // 10. The fraction in 7500.5 is kept.
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Width", "7500.5");
  client->state.RestoreExplorerGeometry();
  EXPECT_EQ(explorer.geometry.top, 1200);
  EXPECT_EQ(explorer.geometry.left, 10);
  EXPECT_EQ(explorer.geometry.width, 7500.5);
  // A value that is present but not a number is an error and is not replaced by the default.
  settings::writeUserSetting(kProgramName, "FTAdvanced", "Height", "tall");
  EXPECT_THROW(client->state.RestoreExplorerGeometry(), values::RuntimeError);
}

TEST_F(ClientCore, TheDirectiveLogShowsTheServersLinesInTheViewer) {
  const std::string ring = Install() + "Bin/FTDirectiveLog.dat";
  const std::string stamp = ringlog::messageLogStamp(std::chrono::system_clock::now());
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Start RECEIVE REQUEST processing", 1, stamp)));
  // The two records differ in their number, 1 against 100, as well as in their text; only the
  // first may reach the extract.
  ASSERT_TRUE(ringlog::append(ring, ringlog::messageLogRecord("Emulation started", 100, stamp)));
  client->state.ViewDirectiveLog();
  ASSERT_FALSE(objects.created.empty());
  auto viewer = objects.last();
  EXPECT_EQ(viewer->progId, "Nissel.C_FTConnection");
  const std::string extract = Install() + "Bin/FTDirectiveLogRead.txt";
  // The viewer is given the extract first and the ring file second. The extract is a separate
  // file, which is read back below to see what was selected.
  EXPECT_THAT(viewer->calls, ElementsAre("ViewLogFile(" + extract + "," + ring + ")"));
  std::ifstream in(extract);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, HasSubstr("Start RECEIVE REQUEST processing"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("Emulation started")));

  // A viewer that cannot be made is the caller's to report.
  objects.refused[std::string(kViewerProgId)] = 429;
  EXPECT_THROW(client->state.ViewDirectiveLog(), values::RuntimeError);
}

}  // namespace
}  // namespace vor::pemblow::test

// The serial typer: the receive rules of a serial delivery on their own,
// then the window on a pty standing in for COM2 (COM1 missing), the test
// being the node at the pty's far end.
#include <QTest>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/serial/port_table.h"
#include "platform/ui/status_lamp.h"
#include "serial_driver/pinwick/registration.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "testing/support/screenshot.h"
#include "typer/common/serial_receive.h"
#include "typer/common/status_bar.h"
#include "typer/common/typer_builds.h"
#include "typer/tests/typer_fixture.h"

namespace vor::typer::test {
namespace {

using testsupport::pumpUntil;

// ---- the receive rules ---------------------------------------------------------

std::vector<std::uint8_t> raw(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PelkinReceive, DeliveriesAreCutAsTheNodeMeansThem) {
  struct Case {
    const char* what;
    std::vector<std::string> deliveries;
    std::vector<std::string> shown;  // over all deliveries
    std::string pending;
    bool operatorTurn = false;
  };
  const Case cases[] = {
      {"clear screen led by ESC drops the byte after it", {"XY\x1b[2JHello\n"}, {"ello\r\n"}, ""},
      {"clear screen without ESC keeps the byte after it", {"XY[2JHello\n"}, {"Hello\r\n"}, ""},
      {"only the first clear screen counts", {"[2JA\x1b[2JB\n"}, {"A[2JB\r\n"}, ""},
      {"a trailing clear screen keeps nothing", {"Hi\x1b[2J"}, {}, ""},
      {"three bytes with STX are the operator's turn", {std::string("\x02" "AB", 3)}, {}, "", true},
      {"four bytes with STX keep their text", {std::string("\x02" "ABC", 4)}, {}, "ABC"},
      {"a lone LF ends the line before it", {"Hello", "\n"}, {"Hello\r\n"}, ""},
      {"ETX ends a line too", {"END\x03"}, {"END\r\n"}, ""},
      {"NUL, CR, DEL and high bytes vanish", {std::string("A\0B\rC\x7f\xff\x1b\n", 9)}, {"ABC\r\n"}, ""},
      {"several line ends are one hand-over", {"ONE\nTWO\n"}, {"ONE\r\nTWO\r\n"}, ""},
      {"a prompt shows without its line end", {"\r\n INPER"}, {"\r\n INPER"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialReceive cut;
    std::vector<std::string> shown;
    bool turn = false;
    for (const auto& d : c.deliveries) {
      const SerialDelivery got = cut.receive(raw(d));
      shown.insert(shown.end(), got.shown.begin(), got.shown.end());
      turn = turn || got.operatorTurn;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(cut.pending(), c.pending);
    EXPECT_EQ(turn, c.operatorTurn);
  }
}

TEST(PelkinReceive, ThirteenthPromptEndsItsLineAndLongLinesAreCut) {
  SerialReceive cut;
  for (int i = 1; i <= 13; ++i) {
    const SerialDelivery d = cut.receive(raw(" INPER"));
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0], i == 13 ? " INPER\r\n" : " INPER") << i;
    EXPECT_TRUE(d.completed.empty());
  }
  EXPECT_EQ(cut.prompts(), 0);

  // A node that never ends its line cannot grow the line without bound.
  const std::string chunk(4000, 'x');
  std::size_t shownBytes = 0;
  for (int i = 0; i < 40; ++i) {
    for (const auto& t : cut.receive(raw(chunk)).shown) {
      EXPECT_EQ(t.size(), SerialReceive::kLineLimit + 2);
      shownBytes += t.size();
    }
    EXPECT_LT(cut.pending().size(), SerialReceive::kLineLimit);
  }
  EXPECT_EQ(shownBytes, 2 * (SerialReceive::kLineLimit + 2));
}

TEST(PelkinReceive, TheEchoOfASentLineIsRemovedAndNothingElse) {
  struct Case {
    const char* sent;
    const char* received;
    const char* shown;  // "" when nothing is shown
    const char* again;  // the same bytes once more: no echo looked for
  };
  const Case cases[] = {
      {"ABC\r", "ABC\r\n", "", "ABC\r\n"},
      {"ABC\r", "ABC\r\nDEF\n", "DEF\r\n", "ABC\r\nDEF\r\n"},
      {"XYZ\r", "pre XYZ\r\npost\n", "pre post\r\n", "pre XYZ\r\npost\r\n"},
      {"Q1\r", "other\n", "other\r\n", "other\r\n"},  // no echo: shown whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    SerialReceive cut;
    cut.lineSent(c.sent);
    const SerialDelivery d = cut.receive(raw(c.received));
    EXPECT_TRUE(d.lineEnded);
    EXPECT_EQ(d.shown.empty() ? std::string() : d.shown[0], c.shown);
    const SerialDelivery again = cut.receive(raw(c.received));
    EXPECT_EQ(again.shown.empty() ? std::string() : again.shown[0], c.again);
  }
}

TEST(PelkinReceive, SettingsTextNamesEveryValue) {
  EXPECT_EQ(serialSettingsText("COM2", 115200, 0, 8, 0, 2),
            " Opened port COM2 \r\n Baud Rate = 115200 \r\n Parity = none \r\n Data Byte = 8 \r\n Stop Bits = 1 bit \r\n"
            " Flow Control = none \r\n");
  EXPECT_EQ(serialSettingsText("COM1", 9600, 5, 7, 3, 4),
            " Opened port COM1 \r\n Baud Rate = 9600 \r\n Parity = Not Defined \r\n Data Byte = 7 \r\n Stop Bits = BAD DATA \r\n"
            " BAD DATA \r\n");
}

// ---- the window on a pty -------------------------------------------------------

class PelkinWindow : public TyperTest {
 protected:
  PelkinWindow() { build = serialBuild(); }
  void SetUp() override {
    TyperTest::SetUp();
    if (HasFatalFailure()) return;
    pinwick::registerServer();
    pinwick::linkVekComm();
    int slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    slave_ = name;
    ASSERT_EQ(serial::setDevicePath("COM1", "/nonexistent/ttyS0"), settings::kSuccess);
    ASSERT_EQ(serial::setDevicePath("COM2", slave_), settings::kSuccess);
    setRow({{"Device_Type", "SIO TYPER"}}, 2);
  }
  void TearDown() override {
    TyperTest::TearDown();
    if (master_ >= 0) ::close(master_);
  }
  void peerWrites(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the node has been sent, waiting for `n` bytes while the window runs.
  std::string peerReads(std::size_t n) {
    std::string got;
    pumpUntil([&] {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        char buf[256];
        const ssize_t r = ::read(master_, buf, sizeof buf);
        if (r > 0) got.append(buf, static_cast<std::size_t>(r));
      }
      return got.size() >= n;
    });
    return got;
  }
  std::string stty() const {
    std::string out;
    if (FILE* f = ::popen(("stty -F " + slave_ + " 2>&1").c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      ::pclose(f);
    }
    return out;
  }
  int master_ = -1;
  std::string slave_;
};

TEST_F(PelkinWindow, OpensComTwoAtFullSpeedAndTalksLineByLine) {
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" Opened port COM2 ")) << ::testing::PrintToString(paperLines());
  EXPECT_TRUE(paperHasLine(" Baud Rate = 115200 "));
  EXPECT_TRUE(paperHasLine(" Parity = none "));
  EXPECT_TRUE(paperHasLine(" Data Byte = 8 "));
  EXPECT_EQ(paperCount(".*FAILED.*"), 0);
  EXPECT_NE(stty().find("speed 115200 baud"), std::string::npos) << stty();
  EXPECT_EQ(dlg->portName(), "COM2");
  EXPECT_EQ(dlg->typeWord(), "SIO TYPER");
  EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == ui::StatusLamp::Connected; }));
  EXPECT_FALSE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  EXPECT_FALSE(dlg->menuEnabled(ID_PORT_SETUP));

  peerWrites("Hello\n");
  ASSERT_TRUE(waitForLine("Hello"));
  ASSERT_TRUE(drained());

  dlg->paper()->setFocus();
  QTest::keyClicks(dlg->paper(), "ABC");
  QTest::keyClick(dlg->paper(), Qt::Key_Return);
  EXPECT_EQ(peerReads(4), "ABC\r");
  // The node's echo of the line shows nothing more; its next line shows.
  peerWrites("ABC\r\n");
  peerWrites("DEF\n");
  ASSERT_TRUE(waitForLine("DEF"));
  EXPECT_EQ(paperCount("ABC"), 1);  // the typed line alone

  QTest::keyClick(dlg->paper(), Qt::Key_Escape);
  EXPECT_EQ(peerReads(2), std::string("\x02\r", 2));
  EXPECT_FALSE(dlg->inputSent());

  peerWrites(std::string("\x02" "AB", 3));
  EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == ui::StatusLamp::Pending; }));

  dlg->command(ID_CLOSE_SERIAL_PORT);
  ASSERT_TRUE(waitForLine(" Closing COM2 "));
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(pumpUntil([&] { return paperCount(" Opened port COM2 ") == 2; }));
  peerWrites("AGAIN\n");
  ASSERT_TRUE(waitForLine("AGAIN"));
  ASSERT_TRUE(drained());

  QApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(testsupport::distinctColours(shot, shot.rect(), 4), 3);
  EXPECT_TRUE(testsupport::saveScreenshot(shot, "pelkin.png"));
}

TEST_F(PelkinWindow, ScreenBufferSizeIsKeptWithinItsRange) {
  const std::pair<const char*, const char*> cases[] = {{"0", "100"}, {"4", "100"}, {"5", "5"}, {"2500", "2500"}, {"9999", "2500"}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    setRow({{"Screen_Buffer_Size", stored}}, 2);
    start("2:SIO TYPER");
    ASSERT_TRUE(waitForLine(" Opened port COM2 "));
    EXPECT_TRUE(paperHasLine(std::string("Screen Buffer Size\t\t= ") + shown + " "));
    EXPECT_EQ(dlg->configuration().ScreeBufferSize, std::stoi(shown));
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    delete dlg.data();
  }
}

TEST_F(PelkinWindow, AFailedOpenIsShownAgainOnTheNextOpen) {
  ASSERT_EQ(serial::setDevicePath("COM2", "/nonexistent/ttyS1"), settings::kSuccess);
  start("2:SIO TYPER");
  ASSERT_TRUE(waitForLine(" FAILED to open serial port COM2 "));
  EXPECT_TRUE(pumpUntil([&] { return dlg->lamp()->state() == ui::StatusLamp::Error; }));
  EXPECT_TRUE(dlg->menuEnabled(ID_OPEN_SERIAL_PORT));
  EXPECT_TRUE(dlg->menuEnabled(ID_CLOSE_SERIAL_PORT));
  // The driver keeps the failed port until a close; that is no open port.
  dlg->command(ID_OPEN_SERIAL_PORT);
  ASSERT_TRUE(pumpUntil([&] { return paperCount(" FAILED to open serial port COM2 ") == 2; }));
  EXPECT_EQ(paperCount(" Opened port .*"), 0);
  EXPECT_EQ(dlg->lamp()->state(), ui::StatusLamp::Error);
}

TEST_F(PelkinWindow, ExitAndTheSystemCloseBothReleaseThePort) {
  enum class Way { Exit, SystemClose, PostedClose };
  for (Way way : {Way::Exit, Way::SystemClose, Way::PostedClose}) {
    SCOPED_TRACE(static_cast<int>(way));
    start("2:SIO TYPER");
    ASSERT_TRUE(waitForLine(" Opened port COM2 "));
    // Lines still arriving while the window goes.
    peerWrites("LATE 1\nLATE 2\n");
    switch (way) {
      case Way::Exit: dlg->command(ID_EXIT); break;
      case Way::SystemClose: ASSERT_TRUE(windows::post(dlg->handle(), WM_SYSCOMMAND, SC_CLOSE, 0)); break;
      case Way::PostedClose: ASSERT_TRUE(windows::post(dlg->handle(), windows::WM_CLOSE, 0, 0)); break;
    }
    ASSERT_TRUE(pumpUntil([&] { return dlg.isNull(); }, 10));
    // The port is free for the next holder.
    auto next = std::make_unique<pinwick::VekComm>();
    next->CommPort("COM2");
    EXPECT_EQ(next->OpenKSRConnection(), 0);
    next->CloseKSRConnection();
  }
}

}  // namespace
}  // namespace vor::typer::test

/*
 * Runs Port against a pty: the fixture maps COM3 to the slave's path in the test's hive, and the
 * test acts as the remote device on the master. Settings given to setState are compared with
 * getState, with readLine on a descriptor of the test's own and with stty's listing, and must
 * survive a close and a new open. Other tests cover refused opens, event waits, aborts, a hang-up
 * and time-outs. There the blocking calls run in std::async threads while the test writes, sets
 * the event or moves a ManualClock.
 */
#include "platform/serial/port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/serial/port_table.h"
#include "platform/serial/tests/line_probe.h"
#include "platform/settings/tests/test_support.h"
#include "testing/support/run_program.h"

extern char** environ;

using namespace std::chrono_literals;
using namespace vor::serial;
using vor::serial::testsupport::readLine;

namespace {

// Runs a program (no shell) and returns its standard output.
std::string capture(const std::vector<std::string>& args, int* status = nullptr) {
  // args must hold at least the program; the rest become its arguments, so {"stty", "-F", path}
  // runs stty with two.
  const auto run = vor::testsupport::runProgram(args.at(0), {args.begin() + 1, args.end()});
  if (status) *status = run.exitCode;
  return run.out;
}

// A pty pair whose slave stands in for COM3 (or another port) in the test's
// hive. The test plays the far end on the master.
class PtyPort : public vor::settings::testsupport::HiveTest {
 protected:
  void SetUp() override {
    HiveTest::SetUp();
    int slave = -1;
    char name[256];
    // openpty opens the slave as well, but only its name is wanted: the descriptor is closed and
    // Port opens the device by path, as it would any other.
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    slavePath_ = name;
    ASSERT_EQ(setDevicePath("COM3", slavePath_), vor::settings::kSuccess);
    // An fd of our own on the slave to look at its settings (no lock).
    probe_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // While this descriptor is open the slave keeps an opener, so reads on the master do not fail
    // with EIO when a Port closes.
    ASSERT_GE(probe_, 0);
  }
  void TearDown() override {
    if (probe_ >= 0) ::close(probe_);
    if (master_ >= 0) ::close(master_);
  }

  // A short write counts as a failure. The ASSERT leaves only this helper, so the calling test
  // carries on after it.
  void farEndWrites(std::string_view bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Collects up to n bytes and gives up when 10 s pass without data, so a lost byte shows as a
  // short string in the caller's comparison and not as a hang. No read asks for more than is still
  // due: with n = 600 and a full first read of 512, the next asks for 88.
  std::string farEndReads(std::size_t n) {
    std::string got;
    while (got.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      char buf[512];
      const ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }

  int master_ = -1;
  int probe_ = -1;
  std::string slavePath_;
};

// What the device holds against what was set. A pty keeps neither data bits
// nor parity (the kernel forces CS8 without parity on every pty), so those
// are compared only where the device keeps them (a UART).
void expectLine(const testsupport::LineSettings& line, const Dcb& d, bool keepsFrame) {
  ASSERT_TRUE(line.ok);
  EXPECT_EQ(line.ospeed, d.BaudRate);
  EXPECT_EQ(line.ispeed, d.BaudRate);
  if (keepsFrame) {
    EXPECT_EQ(line.dataBits, d.ByteSize);
    EXPECT_EQ(line.parity, d.Parity != NOPARITY);
  }
  // Linux builds mark and space parity from CMSPAR, with PARODD on for mark and off for space.
  // MARKPARITY therefore expects oddParity and markSpace, SPACEPARITY markSpace alone.
  EXPECT_EQ(line.oddParity, d.Parity == ODDPARITY || d.Parity == MARKPARITY);
  EXPECT_EQ(line.markSpace, d.Parity >= MARKPARITY);
  // termios has a single flag for longer stop bits, so ONE5STOPBITS and TWOSTOPBITS both expect
  // it.
  EXPECT_EQ(line.twoStopBits, d.StopBits != ONESTOPBIT);
  // CRTSCTS covers both directions at once, so either field of the Dcb turns it on;
  // RTS_CONTROL_TOGGLE does not.
  EXPECT_EQ(line.crtscts, d.fOutxCtsFlow || d.fRtsControl == RTS_CONTROL_HANDSHAKE);
  EXPECT_EQ(line.ixon, bool(d.fOutX));
  EXPECT_EQ(line.ixoff, bool(d.fInX));
  EXPECT_EQ(line.inpck, d.fParity && d.Parity != NOPARITY);
  EXPECT_EQ(line.startChar, d.XonChar);
  EXPECT_EQ(line.stopChar, d.XoffChar);
  EXPECT_TRUE(line.raw);
}

// Whether `out` holds `word` as a whole word of stty's listing.
bool hasWord(const std::string& out, const std::string& word) {
  // The added spaces give the first and last words a neighbour, which keeps at - 1 and at +
  // word.size() inside the string. A minus sign is no separator, so "cstopb" is not found in
  // "-cstopb"; the search then goes on, as the word may still stand alone further along.
  const std::string padded = " " + out + " ";
  for (std::size_t at = padded.find(word); at != std::string::npos; at = padded.find(word, at + 1)) {
    const char before = padded[at - 1], after = padded[at + word.size()];
    if ((before == ' ' || before == '\n' || before == ';') && (after == ' ' || after == '\n' || after == ';'))
      return true;
  }
  return false;
}

// Fields not passed here keep the node defaults, flow control and the XON/XOFF characters among
// them.
Dcb withLine(std::uint32_t baud, std::uint8_t bits, std::uint8_t parity, std::uint8_t stop) {
  Dcb d = nodeDefaultDcb();
  d.BaudRate = baud;
  d.ByteSize = bits;
  d.Parity = parity;
  d.StopBits = stop;
  return d;
}

}  // namespace

// COM3 has a device path but no kept settings yet, so the defaults must show on the device and in
// both getters. The lower-case name must find the same port and come back in capitals.
TEST_F(PtyPort, OpenSetsTheNodeDefaultsOnAPortNeverSet) {
  Port port;
  ASSERT_EQ(port.open("com3"), kOk);
  EXPECT_EQ(port.name(), "COM3");
  EXPECT_EQ(port.device(), slavePath_);
  const auto line = readLine(probe_);
  ASSERT_TRUE(line.ok);
  EXPECT_EQ(line.ospeed, 115200u);
  EXPECT_EQ(line.ispeed, 115200u);
  EXPECT_EQ(line.dataBits, 8);
  EXPECT_FALSE(line.parity);
  EXPECT_FALSE(line.twoStopBits);
  EXPECT_FALSE(line.crtscts);
  EXPECT_FALSE(line.ixon);
  EXPECT_FALSE(line.ixoff);
  EXPECT_TRUE(line.raw);
  Dcb d;
  ASSERT_EQ(port.getState(d), kOk);
  EXPECT_EQ(d, nodeDefaultDcb());
  CommTimeouts t;
  ASSERT_EQ(port.getTimeouts(t), kOk);
  EXPECT_EQ(t, nodeDefaultTimeouts());
}

// A name without a mapping, or one mapped to a missing path, is "not found"; a path that exists
// but is no tty is "invalid function". So COM5, mapped to /dev/null, gives the second error, while
// /dev/null used as a port name gives the first.
TEST_F(PtyPort, PortsThatCannotBeOpened) {
  const std::string regular = vor::settings::testsupport::HiveTest::scratch() + "/plain-file";
  std::ofstream(regular) << "not a device";
  ASSERT_EQ(setDevicePath("COM4", "/nonexistent/ttyX"), vor::settings::kSuccess);
  ASSERT_EQ(setDevicePath("COM5", "/dev/null"), vor::settings::kSuccess);
  ASSERT_EQ(setDevicePath("COM6", regular), vor::settings::kSuccess);
  const std::pair<const char*, Error> cases[] = {
      {"COM4", kErrorFileNotFound}, {"COM5", kErrorInvalidFunction}, {"COM6", kErrorInvalidFunction},
      {"COM9", kErrorFileNotFound}, {"COM0", kErrorFileNotFound},    {"", kErrorFileNotFound},
      {"/dev/null", kErrorFileNotFound},
  };
  for (const auto& [name, error] : cases) {
    Port port;
    EXPECT_EQ(port.open(name), error) << name;
    EXPECT_FALSE(port.isOpen()) << name;
  }
  // A closed port answers every call with "invalid handle".
  Port closed;
  Dcb d;
  EXPECT_EQ(closed.getState(d), kErrorInvalidHandle);
  EXPECT_EQ(closed.setState(nodeDefaultDcb()), kErrorInvalidHandle);
  std::uint32_t events = 0;
  EXPECT_EQ(closed.waitEvent(EV_RXCHAR, events), kErrorInvalidHandle);
  EXPECT_EQ(closed.read(&d, 1).error, kErrorInvalidHandle);
  EXPECT_EQ(regular.empty(), false);
  std::ifstream in(regular);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "not a device");  // never written to
}

TEST_F(PtyPort, HeldExclusivelyAgainstThisAndOtherProcesses) {
  Port first;
  ASSERT_EQ(first.open("COM3"), kOk);
  Port second;
  EXPECT_EQ(second.open("COM3"), kErrorAccessDenied);
  // Another process, root or not, gets the same answer.
  const std::string child = vor::settings::testsupport::inChild([](std::vector<std::string>& fail) {
    // Failures go back as text, because a gtest expectation that fails in another process does not
    // fail the test in this one.
    Port other;
    const Error e = other.open("COM3");
    if (e != kErrorAccessDenied) fail.push_back(fmt::format("second open in a child gave {}", e));
  });
  EXPECT_EQ(child, "");
  // A refused open leaves the holder's settings alone.
  Dcb d = withLine(9600, 7, EVENPARITY, ONESTOPBIT);
  ASSERT_EQ(first.setState(d), kOk);
  EXPECT_EQ(second.open("COM3"), kErrorAccessDenied);
  // The default speed is 115200, so a refused open that applied the defaults would show here.
  EXPECT_EQ(readLine(probe_).ospeed, 9600u);
  // The Port that was refused twice must still be usable once the holder lets go.
  first.close();
  EXPECT_EQ(second.open("COM3"), kOk);
}

TEST_F(PtyPort, SettingsReachTheDeviceAndAreKeptBetweenOpens) {
  struct Case {
    const char* what;
    Dcb dcb;
  };
  Dcb hardware = withLine(19200, 8, ODDPARITY, TWOSTOPBITS);
  hardware.fOutxCtsFlow = 1;
  hardware.fRtsControl = RTS_CONTROL_HANDSHAKE;
  Dcb xonxoff = withLine(57600, 8, NOPARITY, ONESTOPBIT);
  xonxoff.fOutX = xonxoff.fInX = 1;
  // These differ from each other and from the default ^Q and ^S, so a Port that ignored or swapped
  // them would fail expectLine.
  xonxoff.XonChar = 0x01;
  xonxoff.XoffChar = 0x02;
  // Fields a tty has no place for, all set to values a default never has.
  Dcb unusual = withLine(56000, 5, MARKPARITY, ONE5STOPBITS);
  unusual.fParity = 1;
  unusual.fOutxDsrFlow = 1;
  unusual.fDsrSensitivity = 1;
  unusual.fTXContinueOnXoff = 1;
  unusual.fDtrControl = DTR_CONTROL_HANDSHAKE;
  unusual.fRtsControl = RTS_CONTROL_TOGGLE;
  unusual.fErrorChar = unusual.fNull = unusual.fAbortOnError = 1;
  unusual.fDummy2 = 0x155;
  unusual.XonLim = 100;
  unusual.XoffLim = 200;
  unusual.ErrorChar = '?';
  unusual.EofChar = 0x1A;
  unusual.EvtChar = '\r';
  const Case cases[] = {
      {"110 7E1", withLine(110, 7, EVENPARITY, ONESTOPBIT)},
      {"9600 8N1", withLine(9600, 8, NOPARITY, ONESTOPBIT)},
      {"14400 (no Bxxx)", withLine(14400, 8, NOPARITY, ONESTOPBIT)},
      {"128000 (no Bxxx)", withLine(128000, 6, SPACEPARITY, ONESTOPBIT)},
      {"256000 (no Bxxx)", withLine(256000, 8, NOPARITY, TWOSTOPBITS)},
      {"hardware flow 19200 8O2", hardware},
      {"xon/xoff 57600", xonxoff},
      {"56000 5M1.5 and untranslatable fields", unusual},
  };
  // All cases use the same port, so each must fully replace the settings kept by the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner scope ends this Port before the next is opened; two at once would give
      // kErrorAccessDenied. The second Port never calls setState, so what it returns must come
      // from the kept settings.
      Port port;
      ASSERT_EQ(port.open("COM3"), kOk);
      ASSERT_EQ(port.setState(c.dcb), kOk);
      Dcb now;
      ASSERT_EQ(port.getState(now), kOk);
      EXPECT_EQ(now, c.dcb);
    }
    Port port;
    ASSERT_EQ(port.open("COM3"), kOk);
    Dcb kept;
    ASSERT_EQ(port.getState(kept), kOk);
    EXPECT_EQ(kept, c.dcb);
    expectLine(readLine(probe_), c.dcb, false);
  }
}

TEST_F(PtyPort, SttyReadsBackWhatTermiosCanExpress) {
  if (::access("/usr/bin/stty", X_OK) != 0 && ::access("/bin/stty", X_OK) != 0) GTEST_SKIP() << "no stty";
  struct Case {
    const char* what;
    Dcb dcb;
    std::vector<const char*> words;
  };
  Dcb hardware = withLine(19200, 8, ODDPARITY, TWOSTOPBITS);
  hardware.fOutxCtsFlow = 1;
  hardware.fRtsControl = RTS_CONTROL_HANDSHAKE;
  Dcb xonxoff = withLine(38400, 7, EVENPARITY, ONESTOPBIT);
  xonxoff.fOutX = xonxoff.fInX = 1;
  // Two cases set parity, yet no word here names parity or data bits: a pty lists cs8 and -parenb
  // whatever was asked for.
  const Case cases[] = {
      {"node default", nodeDefaultDcb(), {"speed 115200 baud", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icanon", "-echo", "-opost"}},
      {"300 1 stop bit", withLine(300, 8, NOPARITY, ONESTOPBIT), {"speed 300 baud", "-cstopb", "-crtscts"}},
      {"hardware", hardware, {"speed 19200 baud", "cstopb", "crtscts", "-ixon", "-ixoff"}},
      {"xon/xoff", xonxoff, {"speed 38400 baud", "ixon", "ixoff", "-crtscts", "start = ^Q;", "stop = ^S;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Port port;
    ASSERT_EQ(port.open("COM3"), kOk);
    ASSERT_EQ(port.setState(c.dcb), kOk);
    int status = -1;
    // stty opens the slave itself while the Port holds it, so the exclusive hold may turn away
    // other Ports but not a plain open().
    const std::string out = capture({"stty", "-F", slavePath_, "-a"}, &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* w : c.words) EXPECT_TRUE(hasWord(out, w)) << "'" << w << "' not in: " << out;
  }
}

TEST_F(PtyPort, RefusedSettingsChangeNothing) {
  Port port;
  ASSERT_EQ(port.open("COM3"), kOk);
  // Four data bits are too few, but 9600 is a valid speed: if the settings were applied piece by
  // piece, the speed check below would see it.
  Dcb bad = withLine(9600, 4, NOPARITY, ONESTOPBIT);
  EXPECT_EQ(port.setState(bad), kErrorInvalidParameter);
  Dcb d;
  port.getState(d);
  EXPECT_EQ(d, nodeDefaultDcb());
  EXPECT_EQ(readLine(probe_).ospeed, 115200u);
  // Opening with the defaults must not store them either, so nothing is kept at this point.
  EXPECT_FALSE(loadKeptState("COM3").dcbKept);
  // With the first two fields at MAXDWORD, the third must be less than MAXDWORD; the clock test
  // below uses the same pair with 1000 and expects success.
  EXPECT_EQ(port.setTimeouts(CommTimeouts{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0}), kErrorInvalidParameter);
}

TEST_F(PtyPort, TimeoutsAreKeptBetweenOpens) {
  {
    Port port;
    ASSERT_EQ(port.open("COM3"), kOk);
    // Five different values, so that a field stored in another's place is noticed.
    ASSERT_EQ(port.setTimeouts(CommTimeouts{10, 20, 30, 40, 50}), kOk);
  }
  Port port;
  ASSERT_EQ(port.open("COM3"), kOk);
  CommTimeouts t;
  ASSERT_EQ(port.getTimeouts(t), kOk);
  EXPECT_EQ(t, (CommTimeouts{10, 20, 30, 40, 50}));
}

TEST_F(PtyPort, BytesBothWaysAndTheInputQueue) {
  Port port;
  ASSERT_EQ(port.open("COM3"), kOk);
  std::string all;
  // Every byte value once, including NUL, CR, LF, ^C, ^Q and ^S, which a tty outside raw mode may
  // change or swallow.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  auto w = port.write(all.data(), all.size());
  EXPECT_EQ(w.error, kOk);
  EXPECT_EQ(w.count, all.size());
  EXPECT_EQ(farEndReads(all.size()), all);  // raw: no byte is translated

  farEndWrites(all);
  std::uint32_t events = 0;
  std::uint32_t inQueue = 0;
  // The bytes may reach the queue in more than one piece.
  std::string got;
  while (got.size() < all.size()) {
    // If 100 of the 256 bytes come first, this round takes those 100 and the next waits for more.
    ASSERT_EQ(port.waitEvent(EV_RXCHAR, events), kOk);
    EXPECT_TRUE(events & EV_RXCHAR);
    ASSERT_EQ(port.clearError(nullptr, &inQueue), kOk);
    std::string buf(inQueue, '\0');
    const auto r = port.read(buf.data(), buf.size());
    ASSERT_EQ(r.error, kOk);
    ASSERT_EQ(r.count, inQueue);  // reads return at once with what is there
    got += buf;
  }
  EXPECT_EQ(got, all);

  // Purging drops what waits.
  farEndWrites("stale");
  // Without this wait the purge could run before the bytes arrive, and they would turn up in the
  // queue afterwards.
  ASSERT_EQ(port.waitEvent(EV_RXCHAR, events), kOk);
  ASSERT_EQ(port.purge(PURGE_RXCLEAR | PURGE_RXABORT), kOk);
  ASSERT_EQ(port.clearError(nullptr, &inQueue), kOk);
  EXPECT_EQ(inQueue, 0u);
}

TEST_F(PtyPort, WaitsEndOnTheirAbortEventAndOnAHangUp) {
  Port port;
  ASSERT_EQ(port.open("COM3"), kOk);
  ASSERT_EQ(port.setTimeouts(CommTimeouts{0, 0, 0, 0, 0}), kOk);  // reads wait for ever
  Event abort;
  auto blockedRead = std::async(std::launch::async, [&] {
    char buf[16];
    return port.read(buf, sizeof buf, &abort);
  });
  auto blockedWait = std::async(std::launch::async, [&] {
    std::uint32_t events = 0;
    return port.waitEvent(EV_RXCHAR, events, &abort);
  });
  // Nothing tells the test whether either thread is waiting yet, so the event has to stay set: one
  // set() must end both calls, even one that starts late.
  abort.set();
  EXPECT_EQ(blockedRead.get().error, kErrorOperationAborted);
  EXPECT_EQ(blockedWait.get(), kErrorOperationAborted);
  abort.reset();

  // A write reports the emptied output queue once.
  port.write("x", 1);
  std::uint32_t events = 0;
  ASSERT_EQ(port.waitEvent(EV_RXCHAR | EV_TXEMPTY, events), kOk);
  // The far end has written nothing, so EV_RXCHAR must be absent although the mask asks for it.
  EXPECT_EQ(events, EV_TXEMPTY);

  // The far end goes away: the wait tells, every time, without waiting.
  ::close(master_);
  // Keeps TearDown from closing this number a second time, when it might belong to another file.
  master_ = -1;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(port.waitEvent(EV_RXCHAR, events), kErrorDeviceNotConnected);
  EXPECT_EQ(port.waitInput(10s), kErrorDeviceNotConnected);
}

TEST_F(PtyPort, ReadAndWriteTimeoutsRunOnTheSuiteClock) {
  vor::clock::ManualClock manual;
  vor::clock::Clock::install(&manual);
  // Declared after the clock and before the Port, so on any way out, a failed ASSERT included, the
  // Port closes first, then the clock is uninstalled, and only then is it destroyed.
  struct Restore {
    ~Restore() { vor::clock::Clock::install(nullptr); }
  } restore;
  Port port;
  ASSERT_EQ(port.open("COM3"), kOk);

  // Total time-out 100 + 10 x 10 ms: the read ends with what came.
  ASSERT_EQ(port.setTimeouts(CommTimeouts{0, 10, 100, 0, 0}), kOk);
  auto reading = std::async(std::launch::async, [&] {
    char buf[10];
    auto r = port.read(buf, sizeof buf);
    return std::make_pair(r, std::string(buf, r.count));
  });
  // Only 3 of the 10 bytes asked for arrive. The loop below moves the clock 50 ms for each 20 ms
  // of real waiting, so the 200 ms limit is reached about four steps after the read starts.
  farEndWrites("abc");
  while (reading.wait_for(20ms) != std::future_status::ready) manual.advance(50ms);
  auto [r, text] = reading.get();
  EXPECT_EQ(r.error, kOk);
  EXPECT_EQ(text, "abc");

  // "Return at once, or with the first byte within the constant."
  ASSERT_EQ(port.setTimeouts(CommTimeouts{MAXDWORD, MAXDWORD, 1000, 0, 0}), kOk);
  auto first = std::async(std::launch::async, [&] {
    char buf[10];
    return port.read(buf, sizeof buf);
  });
  // The clock stands still in this part, so only the byte itself can end the read.
  farEndWrites("z");
  const auto f = first.get();
  EXPECT_EQ(f.error, kOk);
  EXPECT_EQ(f.count, 1u);
  // Same time-outs, but no byte comes: five steps of 200 ms use up the 1000 ms, and the read ends
  // empty.
  auto none = std::async(std::launch::async, [&] {
    char buf[10];
    return port.read(buf, sizeof buf);
  });
  while (none.wait_for(20ms) != std::future_status::ready) manual.advance(200ms);
  EXPECT_EQ(none.get().count, 0u);

  // Nobody reads the far end: the write gives up after its 500 ms.
  ASSERT_EQ(port.setTimeouts(nodeDefaultTimeouts()), kOk);
  // 4 MiB is far more than a pty buffers, so the write is sure to block part way; the count must
  // then be below the full size.
  const std::string big(4 << 20, 'w');
  auto writing = std::async(std::launch::async, [&] { return port.write(big.data(), big.size()); });
  while (writing.wait_for(20ms) != std::future_status::ready) manual.advance(100ms);
  const auto w = writing.get();
  EXPECT_EQ(w.error, kErrorTimeout);
  EXPECT_LT(w.count, big.size());
}

// Data bits and parity need a device that keeps them: a UART named by
// $VOR_TEST_UART (say /dev/ttyS0). Opt-in, because a machine's UART may be
// its serial console; the device gets its settings back afterwards and
// nothing is written to the line.
TEST_F(PtyPort, DataBitsAndParityOnAUart) {
  const char* env = std::getenv("VOR_TEST_UART");
  if (!env || !*env) GTEST_SKIP() << "set VOR_TEST_UART to a UART device to run this";
  const std::string uart = env;
  // O_NONBLOCK matters on a UART, where open() may otherwise wait for a carrier signal; O_NOCTTY
  // keeps the line from becoming the controlling terminal.
  const int fd = ::open(uart.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no UART at " << uart;
  const bool isTty = readLine(fd).ok;
  ::close(fd);
  if (!isTty) GTEST_SKIP() << uart << " is no tty";
  int status = -1;
  // The -g form is one word that stty takes back as a single argument, so the line end has to be
  // stripped before it is reused.
  std::string saved = capture({"stty", "-F", uart, "-g"}, &status);
  if (status != 0) GTEST_SKIP() << "stty cannot read " << uart;
  while (!saved.empty() && (saved.back() == '\n' || saved.back() == ' ')) saved.pop_back();
  // Built before COM1 is first opened, so the destructor restores the line on a failed ASSERT or a
  // skip inside the loop too. Each Port lives inside the loop and is closed by then.
  struct Restore {
    std::string uart, saved;
    ~Restore() { capture({"stty", "-F", uart, saved}); }
  } restore{uart, saved};

  ASSERT_EQ(setDevicePath("COM1", uart), vor::settings::kSuccess);
  struct Case {
    Dcb dcb;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      {withLine(9600, 7, EVENPARITY, ONESTOPBIT), {"speed 9600 baud", "cs7", "parenb", "-parodd", "-cstopb"}},
      {withLine(19200, 8, ODDPARITY, TWOSTOPBITS), {"speed 19200 baud", "cs8", "parenb", "parodd", "cstopb"}},
      {withLine(1200, 5, NOPARITY, ONE5STOPBITS), {"speed 1200 baud", "cs5", "-parenb", "cstopb"}},
      {withLine(4800, 6, MARKPARITY, ONESTOPBIT), {"speed 4800 baud", "cs6", "parenb", "parodd", "cmspar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Port port;
    const Error e = port.open("COM1");
    if (e != kOk) GTEST_SKIP() << uart << " cannot be opened: " << e;
    ASSERT_EQ(port.setState(c.dcb), kOk);
    // probe_ looks at the pty, so the UART needs a descriptor of its own. Should this open fail,
    // readLine gives ok false and expectLine reports it.
    const int look = ::open(uart.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    expectLine(readLine(look), c.dcb, true);
    ::close(look);
    const std::string out = capture({"stty", "-F", uart, "-a"}, &status);
    for (const char* w : c.words) EXPECT_TRUE(hasWord(out, w)) << "'" << w << "' not in: " << out;
  }
}

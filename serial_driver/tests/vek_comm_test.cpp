/*
 * Runs VekComm objects against pseudo terminals and checks what they return, deliver, post and
 * store. The fixture maps COM3 and COM4 to pty slaves and keeps the masters, so a case plays the
 * far end with farEndWrites and farEndReads while the driver works on its own threads. Received
 * bytes reach a Collector through the data callback, and notices reach a MessageWindow once
 * waitFor pumps the event loop. Settings are compared through the object and through the state
 * kept for the port. Transfers that are meant to run are set up in one order: callback and window,
 * open, target file, start.
 */
#include "serial_driver/pinwick/vek_comm.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <fstream>
#include <future>

#include "platform/bus/class_table.h"
#include "platform/bus/error.h"
#include "platform/bus/in_process.h"
#include "platform/clock/clock.h"
#include "platform/serial/port.h"
#include "platform/serial/port_table.h"
#include "platform/settings/tests/test_support.h"
#include "serial_driver/pinwick/registration.h"
#include "serial_driver/pinwick/xmodem.h"
#include "serial_driver/tests/driver_test_support.h"
#include "testing/support/app_support.h"

using namespace std::chrono_literals;
using namespace vor::pinwick;
using namespace vor::serialdriver;
namespace ts = vor::serialdriver::testsupport;
namespace serial = vor::serial;

namespace {

// COM3 and COM4 stand for the slaves of two pty pairs; the test is the far
// end on the masters.
class VekCommTest : public vor::settings::testsupport::HiveTest {
 protected:
  void SetUp() override {
    HiveTest::SetUp();
    // The application the dialogs' cases of this program need too: the first
    // case run makes the one application object of the process.
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
    for (int i = 0; i < 2; ++i) {
      int slave = -1;
      char name[256];
      // The driver opens the slave by its name, so this descriptor is closed again at once. The
      // master stays open, as the slave's name is good only while it exists.
      ASSERT_EQ(::openpty(&master_[i], &slave, name, nullptr, nullptr), 0);
      ::close(slave);
      slave_[i] = name;
      ASSERT_EQ(vor::serial::setDevicePath(i == 0 ? "COM3" : "COM4", name), vor::settings::kSuccess);
    }
    // A configured name whose device does not exist: opening it fails with system error 2, which
    // several cases rely on.
    ASSERT_EQ(vor::serial::setDevicePath("COM5", "/nonexistent/tty"), vor::settings::kSuccess);
  }
  void TearDown() override {
    for (int fd : master_)
      if (fd >= 0) ::close(fd);
  }

  // The master is a blocking descriptor, so a write larger than the pty can hold waits until the
  // driver's reader makes room. Long data therefore needs an open port with its reader at work.
  void farEndWrites(const std::string& bytes, int i = 0) {
    ASSERT_EQ(::write(master_[i], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Gives back what has come so far when 10 s pass without a byte or the line fails, so the
  // caller's comparison shows the shortfall instead of hanging. The limit starts anew with each
  // wait, not once for the whole read.
  std::string farEndReads(std::size_t n, int i = 0) {
    std::string got;
    while (got.size() < n) {
      pollfd p{master_[i], POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      char buf[4096];
      // Capped at what is still wanted, so bytes beyond `n` stay queued for the next call.
      const ssize_t r = ::read(master_[i], buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }

  // Reads the stored state without going through the driver object, which tells what was kept from
  // what the object merely remembers.
  serial::Dcb keptDcb(const char* port = "COM3") { return vor::serial::loadKeptState(port).dcb; }

  int master_[2] = {-1, -1};
  std::string slave_[2];
};

// Collects what the data callback delivers.
struct Collector {
  // Guards the fields below, as the callback runs on a driver thread while the case reads them. A
  // case that goes through `counts` itself takes this lock too.
  std::mutex mutex;
  std::string bytes;
  std::vector<std::int32_t> counts;
  bool allTerminated = true;
  // The returned function holds `this`, so a Collector has to outlive the registration; the cases
  // declare it ahead of their VekComm for that reason.
  DataCallback callback() {
    return [this](const char* data, std::int32_t count) {
      std::lock_guard lk(mutex);
      bytes.append(data, static_cast<std::size_t>(count));
      counts.push_back(count);
      // Looks one byte past the counted ones: the driver ends a delivery with a zero that `count`
      // leaves out. One miss keeps the flag false for good.
      allTerminated = allTerminated && data[count] == '\0';
    };
  }
  std::string text() {
    std::lock_guard lk(mutex);
    return bytes;
  }
  std::size_t calls() {
    std::lock_guard lk(mutex);
    return counts.size();
  }
};

// Pumps instead of merely sleeping, because posted window messages are handled in the event loop.
// False when the long limit runs out.
bool waitFor(const std::function<bool()>& done) {
  return ts::pumpUntil(done, {}, vor::testsupport::kLongWaitSeconds);
}

// The state letter of thread `tid` of this process as the kernel shows it
// ('R' running, 'S' asleep in a wait, ...); 0 when it cannot be read.
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in brackets may hold brackets and blanks itself, so the last ')' counts: in "12 (a)
  // b) S" it stands at index 8 and the state letter at 10. A thread that has ended gives an empty
  // line and so 0.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

}  // namespace

TEST(VekCommStatus, ErrorDescriptionsAndFlowClassification) {
  // Columns: status code, last system error, expected text. The error shows up in the texts that
  // end in "Return code-", while codes without a text of their own, such as -110 and 0, share the
  // fallback.
  const std::tuple<std::int32_t, std::uint32_t, const char*> texts[] = {
      {-100, 0, "Comm Port not initialized"},
      {-101, 2, "Create file returned invalid file handle. Return code-2"},
      {-102, 0, "Comm Port already initialized"},
      {-110, 0, "NO MATCHING DESCRIPTION"},
      {-111, 0, "NO MATCHING DESCRIPTION"},
      {-112, 0, "Comm Port argument not defined or is invalid."},
      {-113, 87, "Comm buffer size setup failed. Return code-87"},
      {-114, 5, "GetCommState WIN32 API failed. Return code-5"},
      {-115, 87, "SetCommState WIN32 API failed. Return code-87"},
      {-116, 1, "GetCommProperties WIN32 API failed. Return code-1"},
      {-117, 0, "Comm Port not setup or OpenConnection failed."},
      {-118, 0, "Comm Port already open."},
      {234, 0, "ERROR_MORE_DATA"},
      {997, 0, "ERROR_IO_PENDING"},
      {0, 0, "NO MATCHING DESCRIPTION"},
      {1, 0, "NO MATCHING DESCRIPTION"},
      {-1, 0, "NO MATCHING DESCRIPTION"},
      {-103, 0, "NO MATCHING DESCRIPTION"},
  };
  for (const auto& [code, last, text] : texts) EXPECT_EQ(statusDescription(code, last), text) << code;

  struct Flow {
    std::uint32_t cts, outX, inX, rts, dsr, dtr;
    std::int32_t expected;
  };
  // Four fields must fit together: CTS off, both XON/XOFF directions on and RTS 1 make
  // kFlowXonXoff; CTS on, both off and RTS 2 make kFlowHardware; CTS off, both off and RTS 1 make
  // kFlowNone. A mixture, such as XON/XOFF for output alone (0, 1, 0, 1), is kFlowBad.
  const Flow flows[] = {
      {0, 1, 1, 1, 0, 1, kFlowXonXoff}, {1, 0, 0, 2, 0, 1, kFlowHardware}, {0, 0, 0, 1, 0, 1, kFlowNone},
      {0, 0, 0, 1, 1, 2, kFlowNone},  // DSR flow and DTR control are not looked at
      {0, 1, 0, 1, 0, 1, kFlowBad},     {1, 0, 0, 1, 0, 1, kFlowBad},      {0, 0, 0, 2, 0, 1, kFlowBad},
      {0, 0, 0, 0, 0, 1, kFlowBad},
  };
  for (const auto& f : flows) {
    serial::Dcb d = serial::nodeDefaultDcb();
    d.fOutxCtsFlow = f.cts, d.fOutX = f.outX, d.fInX = f.inX, d.fRtsControl = f.rts;
    d.fOutxDsrFlow = f.dsr, d.fDtrControl = f.dtr;
    EXPECT_EQ(classifyFlow(d), f.expected);
  }
  EXPECT_EQ(flowText(3), "BAD SETTING");
  EXPECT_EQ(flowText(-4), "BAD SETTING");
}

TEST_F(VekCommTest, PropertiesAndPlainMembers) {
  VekComm c;
  // The rate put and the rate read back. One that is not accepted is neither refused nor kept but
  // becomes 2400, as 1000, -9600 and 115201 do, and 230400 as well.
  const std::pair<std::int32_t, std::int32_t> rates[] = {
      {110, 110},       {56000, 56000}, {57600, 57600}, {128000, 128000}, {256000, 256000}, {14400, 14400},
      {1000, 2400},     {0, 2400},      {-9600, 2400},  {230400, 2400},   {115201, 2400},
  };
  for (const auto& [put, got] : rates) {
    c.BaudRate(put);
    EXPECT_EQ(c.BaudRate(), got) << put;
  }
  // Unlike the rate, these three are not corrected when put; unusable values come to light when
  // the port is asked to take them.
  c.Parity(9);
  c.StopBits(7);
  c.ByteSize(3);
  EXPECT_EQ(c.Parity(), 9);  // stored unchecked
  EXPECT_EQ(c.StopBits(), 7);
  EXPECT_EQ(c.ByteSize(), 3);
  EXPECT_EQ(c.IsActive(), 0);
  EXPECT_EQ(c.CommPort(), "");

  c.AddNemSelection("10.0.0.1:NEM01");
  // Adding an entry does not select it.
  EXPECT_EQ(c.GetNemSelection(), "NONE SELECTED");
  c.SetNemTestIPAdrr("not checked");
  c.SetNemTestName("N1");
  EXPECT_EQ(c.GetNemTestIPAdrr(), "not checked");
  EXPECT_EQ(c.GetNemTestName(), "N1");

  // Both start with values that would betray a change: with nothing to report, the count is set to
  // 0 and the text is left alone.
  std::string text = "untouched";
  std::int32_t count = 99;
  EXPECT_EQ(c.GetAnyReportedCommErrors(text, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>("x"), 1), kSendPortClosed);
}

TEST_F(VekCommTest, OpenAndItsRefusals) {
  VekComm c;
  // A missing name is refused without marking the object active, so no close is needed afterwards,
  // unlike after the failed open below.
  EXPECT_EQ(c.OpenKSRConnection(), kNoPortName);
  EXPECT_EQ(c.IsActive(), 0);

  // A port that cannot be opened: -101 with the system's reason, and the
  // object stays "active" until it is closed.
  c.CommPort("COM5");
  EXPECT_EQ(c.OpenKSRConnection(), kOpenFailed);
  EXPECT_EQ(c.GetErrorDescription(kOpenFailed), "Create file returned invalid file handle. Return code-2");
  EXPECT_EQ(c.IsActive(), -1);
  // A usable name does not help yet: after a failed open a client has to close before it can try
  // again.
  c.CommPort("COM3");
  EXPECT_EQ(c.OpenKSRConnection(), kAlreadyOpen);
  c.CloseKSRConnection();
  EXPECT_EQ(c.IsActive(), 0);

  EXPECT_EQ(c.OpenKSRConnection(), kStatusOk);
  // 101 marks a KSR connection and 100 a NemConfig one. They share the open state, so the other
  // kind of open is refused below as well.
  EXPECT_EQ(c.connectionKind(), 101);
  EXPECT_EQ(c.OpenKSRConnection(), kAlreadyOpen);
  EXPECT_EQ(c.OpenNemConfigConnection(), kAlreadyOpen);

  // The methods that open the port themselves.
  COMMPORTTIMEOUTS t;
  COMMDCB d;
  COMMPORTPROPADVANCED p;
  std::string desc;
  std::int32_t value = 0;
  // These refuse on the object's own state before trying the device, which would have answered
  // kOpenFailed as it does further down.
  EXPECT_EQ(c.SetCommPortProperties(), kAlreadyInitialized);
  EXPECT_EQ(c.SetCommPortTimeOuts("COM3", t), kAlreadyInitialized);
  EXPECT_EQ(c.GetCommPortState("COM3", d), kAlreadyInitialized);
  EXPECT_EQ(c.SetCommPortState("COM3", d), kAlreadyInitialized);
  EXPECT_EQ(c.SetCommBuffers("COM3", 1, 1), kAlreadyInitialized);
  EXPECT_EQ(c.GetAdvancedCommPortProperties("COM3", p), kAlreadyInitialized);
  EXPECT_EQ(c.SetFlowControlState(0), kAlreadyInitialized);
  EXPECT_EQ(c.GetFlowControlState(desc, value), kAlreadyInitialized);
  // The text is filled in although the call is refused; a missing port name gives the same words
  // in FlowControlStates.
  EXPECT_EQ(desc, "INVALID STATE port open!");
  // This one does not look at IsActive: the held device refuses it.
  EXPECT_EQ(c.GetCommPortTimeOuts("COM3", t), kOpenFailed);
  // Code 5, access denied, tells a port that is held from one that is missing, which gives 2.
  EXPECT_EQ(c.GetErrorDescription(kOpenFailed), "Create file returned invalid file handle. Return code-5");
  // This method hands back the system error itself and not one of the driver's negative codes.
  EXPECT_EQ(c.SetDefaultCommPortTimeOuts(), 5);

  // A second driver object, here or anywhere, cannot have the port.
  VekComm other;
  other.CommPort("COM3");
  EXPECT_EQ(other.OpenKSRConnection(), kOpenFailed);
  EXPECT_EQ(other.GetErrorDescription(kOpenFailed), "Create file returned invalid file handle. Return code-5");
  // The failed open left `other` active, so without this close its next open would be refused even
  // with the port free.
  other.CloseKSRConnection();

  c.CloseKSRConnection();
  EXPECT_EQ(other.OpenNemConfigConnection(), kStatusOk);
  EXPECT_EQ(other.connectionKind(), 100);
  other.CloseNemConfigConnection();
  EXPECT_EQ(other.IsActive(), 0);
}

TEST_F(VekCommTest, OpenReportsThePortsOwnSettings) {
  serial::Dcb d = serial::nodeDefaultDcb();
  // 9600 and 7 differ from the 115200 and 8 that a port without kept settings reports, so what the
  // open shows below must come from the kept state.
  d.BaudRate = 9600;
  d.ByteSize = 7;
  d.Parity = serial::EVENPARITY;
  d.StopBits = serial::TWOSTOPBITS;
  setFlow(d, kFlowHardware);
  ASSERT_EQ(vor::serial::keepDcb("COM3", d), vor::settings::kSuccess);
  VekComm c;
  c.CommPort("COM3");
  c.BaudRate(300);  // not applied by an open
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  // The open has read the port's settings into the properties and replaced the rate put before it.
  EXPECT_EQ(c.BaudRate(), 9600);
  EXPECT_EQ(c.ByteSize(), 7);
  EXPECT_EQ(c.Parity(), serial::EVENPARITY);
  EXPECT_EQ(c.StopBits(), serial::TWOSTOPBITS);
  EXPECT_EQ(c.FlowControl(), kFlowHardware);
  c.CloseKSRConnection();
  // The flow goes one way: the port fills the object, and opening and closing leave the kept state
  // as it was.
  EXPECT_EQ(keptDcb(), d);
}

TEST_F(VekCommTest, TimeoutsFollowThePropertyNotTheArgument) {
  VekComm c;
  c.CommPort("COM3");
  // The record's fields are signed and the port's are not: -1 goes in as 0xFFFFFFFF and comes back
  // as -1.
  COMMPORTTIMEOUTS t{-1, 0, 0, 5, 700};
  EXPECT_EQ(c.SetCommPortTimeOuts("", t), kNoPortName);
  // The argument names COM4 while the property says COM3: COM3 gets the values and COM4 keeps
  // none.
  ASSERT_EQ(c.SetCommPortTimeOuts("COM4", t), kStatusOk);
  EXPECT_EQ(vor::serial::loadKeptState("COM3").timeouts, (serial::CommTimeouts{0xFFFFFFFF, 0, 0, 5, 700}));
  EXPECT_FALSE(vor::serial::loadKeptState("COM4").timeoutsKept);
  COMMPORTTIMEOUTS back;
  ASSERT_EQ(c.GetCommPortTimeOuts("COM4", back), kStatusOk);
  EXPECT_EQ(back.ReadIntervalTimeout, -1);
  EXPECT_EQ(back.WriteTotalTimeoutMultiplier, 5);
  EXPECT_EQ(back.WriteTotalTimeoutConstant, 700);
  // A port named in the argument does not make up for an empty property.
  c.CommPort("");
  EXPECT_EQ(c.GetCommPortTimeOuts("COM3", back), kNoPortName);
}

TEST_F(VekCommTest, StateRecordRoundTrip) {
  VekComm c;
  COMMDCB d;
  // Marks that show later whether reading the state touches the reserved fields.
  d.wReserved = 1234;
  d.wReserved1 = 5678;
  EXPECT_EQ(c.GetCommPortState("", d), kNoPortName);
  EXPECT_EQ(c.GetCommPortState("COM5", d), kOpenFailed);
  // Here the argument does count, unlike with the timeouts: it becomes the CommPort property,
  // spelled as given, and the port is found in lower case too.
  ASSERT_EQ(c.GetCommPortState("com3", d), kStatusOk);
  EXPECT_EQ(c.CommPort(), "com3");
  EXPECT_EQ(d.DCBlength, 28);
  EXPECT_EQ(d.BaudRate, 115200);
  EXPECT_EQ(d.ByteSize, 8);
  EXPECT_EQ(d.fBinary, 1);
  EXPECT_EQ(d.fDtrControl, 1);
  EXPECT_EQ(d.XonChar, 17);
  EXPECT_EQ(d.XoffLim, 512);
  EXPECT_EQ(d.wReserved, 1234);  // neither filled nor applied
  EXPECT_EQ(d.wReserved1, 5678);
  // Reading the state also updates the object's own properties.
  EXPECT_EQ(c.BaudRate(), 115200);

  d.DCBlength = 99;  // not applied
  d.BaudRate = 14400;
  d.fDsrSensitivity = 1;
  d.fDummy2 = 0x7FFFFFFF;  // cut to its 17 bits
  d.fRtsControl = 3;
  d.XonLim = 70000;  // cut to 16 bits
  d.EvtChar = '!';
  ASSERT_EQ(c.SetCommPortState("COM3", d), kStatusOk);
  const serial::Dcb kept = keptDcb();
  EXPECT_EQ(kept.DCBlength, 28u);
  EXPECT_EQ(kept.BaudRate, 14400u);
  EXPECT_EQ(kept.fDsrSensitivity, 1u);
  EXPECT_EQ(kept.fDummy2, 0x1FFFFu);
  EXPECT_EQ(kept.fRtsControl, 3u);
  // 70000 is 65536 + 4464, so 4464 is kept.
  EXPECT_EQ(kept.XonLim, 70000 & 0xFFFF);
  EXPECT_EQ(kept.EvtChar, '!');

  // A new record, so the values checked must have come from the port and not from what was set in
  // `d`.
  COMMDCB again;
  ASSERT_EQ(c.GetCommPortState("COM3", again), kStatusOk);
  EXPECT_EQ(again.BaudRate, 14400);
  EXPECT_EQ(again.fDummy2, 0x1FFFF);

  d.ByteSize = 4;  // no port takes 4 data bits
  EXPECT_EQ(c.SetCommPortState("COM3", d), kSetStateFailed);
  EXPECT_EQ(c.GetErrorDescription(kSetStateFailed), "SetCommState WIN32 API failed. Return code-87");
  // The refusal comes before anything is kept: the 8 data bits of the last accepted state remain.
  EXPECT_EQ(keptDcb().ByteSize, 8);
}

// Settings set through the driver come back from it after a close and a new
// open, and the device shows them to stty where a tty can hold them (a pty
// keeps neither data bits nor parity, and stty shows rates without a Bxxx
// constant as 0).
TEST_F(VekCommTest, SettingsRoundTripAndStty) {
  struct Case {
    std::int32_t baud;
    std::uint8_t bits, parity, stop;
    std::int32_t flow;
    std::vector<const char*> stty;
  };
  // The last column holds words stty has to show, where a leading '-' means switched off. An empty
  // list, as for 14400, leaves just the round trip through the driver to check.
  const Case cases[] = {
      {110, 7, serial::EVENPARITY, serial::ONESTOPBIT, kFlowNone, {"speed 110 baud;", "-cstopb", "-crtscts", "-ixon"}},
      {57600, 8, serial::NOPARITY, serial::TWOSTOPBITS, kFlowHardware, {"speed 57600 baud;", "cstopb", "crtscts"}},
      {9600, 6, serial::ODDPARITY, serial::ONESTOPBIT, kFlowXonXoff, {"speed 9600 baud;", "ixon", "ixoff", "-crtscts"}},
      {14400, 8, serial::MARKPARITY, serial::ONESTOPBIT, kFlowNone, {}},
      {56000, 5, serial::SPACEPARITY, serial::ONE5STOPBITS, kFlowHardware, {"crtscts"}},
      {128000, 8, serial::NOPARITY, serial::ONESTOPBIT, kFlowXonXoff, {"ixon", "ixoff"}},
      {256000, 7, serial::ODDPARITY, serial::TWOSTOPBITS, kFlowNone, {"cstopb"}},
  };
  // stty is optional: without it the round trip is still checked.
  const bool haveStty = ts::havePrograms({"stty"});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.baud);
    {
      // One object sets and another reads, so the values have to pass through the port's kept
      // state and cannot come from an object's own fields.
      VekComm c;
      COMMDCB d;
      // Reading first fills the record with values the port accepts, so a case changes just the
      // fields it is about.
      ASSERT_EQ(c.GetCommPortState("COM3", d), kStatusOk);
      d.BaudRate = k.baud;
      d.ByteSize = k.bits;
      d.Parity = k.parity;
      d.StopBits = k.stop;
      // setFlow works on the port's Dcb and not on the client's record, so a scratch Dcb takes the
      // pattern and the four fields that classifyFlow looks at are carried over.
      serial::Dcb flow = serial::nodeDefaultDcb();
      setFlow(flow, k.flow);
      d.fOutxCtsFlow = static_cast<std::int32_t>(flow.fOutxCtsFlow);
      d.fOutX = static_cast<std::int32_t>(flow.fOutX);
      d.fInX = static_cast<std::int32_t>(flow.fInX);
      d.fRtsControl = static_cast<std::int32_t>(flow.fRtsControl);
      ASSERT_EQ(c.SetCommPortState("COM3", d), kStatusOk);
    }
    VekComm c;
    c.CommPort("COM3");
    ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
    EXPECT_EQ(c.BaudRate(), k.baud);
    EXPECT_EQ(c.ByteSize(), k.bits);
    EXPECT_EQ(c.Parity(), k.parity);
    EXPECT_EQ(c.StopBits(), k.stop);
    EXPECT_EQ(c.FlowControl(), k.flow);
    if (haveStty) {
      int status = -1;
      // Settings belong to the tty and not to a descriptor, so stty sees through the slave's path
      // what the driver has set while it holds the port.
      const std::string out = ts::capture({"stty", "-F", slave_[0], "-a"}, &status);
      ASSERT_EQ(status, 0);
      // The blank in front gives a word at the very start a predecessor, so at - 1 stays inside
      // the text.
      const std::string padded = " " + out;
      for (const char* w : k.stty) {
        const std::string word = std::string(w);
        bool found = false;
        // A hit may lie inside another word: "cstopb" is found in "-cstopb" too, where the
        // character before it is '-'. The search then goes on one position later, so a
        // switched-off setting does not pass for one that is on.
        for (auto at = padded.find(word); at != std::string::npos && !found; at = padded.find(word, at + 1)) {
          const char before = padded[at - 1];
          const char after = at + word.size() < padded.size() ? padded[at + word.size()] : ' ';
          // A word that ends in ';' brings its own end, so what follows it does not matter; others
          // must be followed by a blank, a line end or ';'.
          found = (before == ' ' || before == '\n') && (word.back() == ';' || after == ' ' || after == '\n' || after == ';');
        }
        EXPECT_TRUE(found) << word << " not in " << out;
      }
    }
    c.CloseKSRConnection();
  }
}

TEST_F(VekCommTest, FlowControlStates) {
  VekComm c;
  std::string desc;
  std::int32_t value = -5;
  EXPECT_EQ(c.SetFlowControlState(0), kNoPortName);
  EXPECT_EQ(c.GetFlowControlState(desc, value), kNoPortName);
  EXPECT_EQ(desc, "INVALID STATE port open!");
  c.CommPort("COM3");
  struct Case {
    std::int32_t state;
    std::int32_t flow;
    const char* text;
  };
  // State 1 (DSR/DTR) leaves CTS, XON/XOFF and RTS as "none" has them; the
  // classification does not look at the DSR and DTR fields it sets.
  const Case cases[] = {{0, kFlowXonXoff, "Xon/Xoff"}, {1, kFlowNone, "none"}, {2, kFlowNone, "none"},
                        {42, kFlowNone, "none"}};
  // The states follow one another on one port without a reset, so a later one also has to undo
  // what the earlier left: after Xon/Xoff from state 0, state 1 must report none.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    ASSERT_EQ(c.SetFlowControlState(k.state), kStatusOk);
    ASSERT_EQ(c.GetFlowControlState(desc, value), kStatusOk);
    EXPECT_EQ(value, k.flow);
    EXPECT_EQ(c.FlowControl(), k.flow);
    EXPECT_EQ(desc, k.text);
  }
  const serial::Dcb d = keptDcb();  // state 42 (any other)
  EXPECT_EQ(d.fDtrControl, serial::DTR_CONTROL_ENABLE);
  EXPECT_EQ(d.fOutxDsrFlow, 0u);
  // The report cannot tell state 1 from "none", so the DSR and DTR fields are looked up in the
  // kept state.
  c.SetFlowControlState(1);
  EXPECT_EQ(keptDcb().fOutxDsrFlow, 1u);
  EXPECT_EQ(keptDcb().fDtrControl, serial::DTR_CONTROL_HANDSHAKE);
}

TEST_F(VekCommTest, FlowControlReportOfAPortThatCannotBeOpened) {
  vor::clock::ManualClock manual;  // 2001-03-07 14:05:09 UTC; the tests run in UTC
  // The text begins with the time, so a clock that stands still makes it exact. The real one is
  // put back right after the call, ahead of the checks.
  vor::clock::Clock::install(&manual);
  VekComm c;
  c.CommPort("COM5");
  std::string desc;
  std::int32_t value = 0;
  EXPECT_EQ(c.GetFlowControlState(desc, value), kOpenFailed);
  vor::clock::Clock::install(nullptr);
  // On failure `value` carries the system error in place of a flow kind, the same 2 as in the
  // text.
  EXPECT_EQ(value, 2);
  // 14:05:09 appears as 02:05:09 PM with a two-digit year, and a blank stands before the line end.
  EXPECT_EQ(desc, "03/07/01 02:05:09 PM Failed to GetFlowControlState error = 2 \r\n");
}

TEST_F(VekCommTest, PropertiesAppliedToThePort) {
  VekComm c;
  EXPECT_EQ(c.SetCommPortProperties(), kNoPortName);
  c.CommPort("COM3");
  c.BaudRate(56000);
  c.ByteSize(7);
  c.Parity(serial::ODDPARITY);
  c.StopBits(serial::TWOSTOPBITS);
  ASSERT_EQ(c.SetCommPortProperties(), kStatusOk);
  EXPECT_EQ(c.FlowControl(), kFlowNone);
  const serial::Dcb d = keptDcb();
  EXPECT_EQ(d.BaudRate, 56000u);
  EXPECT_EQ(d.ByteSize, 7);
  EXPECT_EQ(d.Parity, serial::ODDPARITY);
  EXPECT_EQ(d.StopBits, serial::TWOSTOPBITS);
  // Applying the properties turns on DTR handshake, yet FlowControl reports none above, since the
  // classification skips DTR.
  EXPECT_EQ(d.fDtrControl, serial::DTR_CONTROL_HANDSHAKE);
  // Properties never set (0 data bits) are refused by the port.
  VekComm fresh;
  fresh.CommPort("COM4");
  // Fails with the same code as the 4 data bits in StateRecordRoundTrip.
  EXPECT_EQ(fresh.SetCommPortProperties(), kSetStateFailed);
}

TEST_F(VekCommTest, DefaultTimeoutsBuffersAndCapabilities) {
  VekComm c;
  // As in OpenAndItsRefusals, a bare system error comes back, here for an empty name as well as
  // for a missing device.
  EXPECT_EQ(c.SetDefaultCommPortTimeOuts(), 2);  // no name: no such device
  c.CommPort("COM5");
  EXPECT_EQ(c.SetDefaultCommPortTimeOuts(), 2);
  c.CommPort("COM3");
  // Values unlike the defaults, so that the reset below can be seen.
  COMMPORTTIMEOUTS t{1, 2, 3, 4, 5};
  ASSERT_EQ(c.SetCommPortTimeOuts("COM3", t), kStatusOk);
  serial::Dcb d = serial::nodeDefaultDcb();
  // XON and XOFF characters 1 and 2 and parity checking off are what the call has to turn back
  // into 17, 19 and 1, next to resetting the timeouts.
  d.XonChar = 1;
  d.XoffChar = 2;
  d.fParity = 0;
  vor::serial::keepDcb("COM3", d);
  ASSERT_EQ(c.SetDefaultCommPortTimeOuts(), kStatusOk);
  const auto kept = vor::serial::loadKeptState("COM3");
  EXPECT_EQ(kept.timeouts, serial::nodeDefaultTimeouts());
  EXPECT_EQ(kept.dcb.XonChar, 17);
  EXPECT_EQ(kept.dcb.XoffChar, 19);
  EXPECT_EQ(kept.dcb.fBinary, 1u);
  EXPECT_EQ(kept.dcb.fParity, 1u);

  EXPECT_EQ(c.SetCommBuffers("", 4096, 4096), kNoPortName);
  EXPECT_EQ(c.SetCommBuffers("COM5", 4096, 4096), kOpenFailed);
  EXPECT_EQ(c.SetCommBuffers("COM3", 4096, 4096), kStatusOk);
  COMMPORTPROPADVANCED p;
  ASSERT_EQ(c.GetAdvancedCommPortProperties("COM3", p), kStatusOk);
  EXPECT_EQ(p.PacketLength, 64);
  EXPECT_EQ(p.ServiceMask, 1);
  EXPECT_EQ(p.ProvSubType, 1);
  EXPECT_EQ(p.MaxBaud, 0x10000000);
  EXPECT_NE(p.ProvCapabilities & 0x10, 0);  // XON/XOFF
}

TEST_F(VekCommTest, BytesBothWays) {
  vor::serialdriver::testsupport::MessageWindow window;
  Collector got;
  VekComm c;
  c.CommPort("COM3");
  // Registered before the open, so the reader has a taker from the first byte on.
  c.SetDataAvailableCallBack(got.callback(), window.handle());
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  std::string all;
  // The 256 byte values include zero, CR, LF and the XON and XOFF characters, so a line that
  // translated, swallowed or acted on one of them would show.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  farEndWrites(all);
  // The bytes may come in several deliveries, so the total is waited for and not a call.
  ASSERT_TRUE(waitFor([&] { return got.text().size() >= all.size(); }));
  EXPECT_EQ(got.text(), all);
  EXPECT_TRUE(got.allTerminated);

  const std::string line = "TYPED LINE\r";
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::int32_t>(line.size())),
            kSendAccepted);
  const std::string second(4096, 'q');  // the most one call takes
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>(second.data()), 4096), kSendAccepted);
  // 11 and 4096 bytes: reading 4107 at the far end shows that both accepted writes went out whole
  // and in order.
  EXPECT_EQ(farEndReads(line.size() + second.size()), line + second);
  const std::string tooMuch(4097, 'x');
  // One byte over the limit, or a negative count, gets the same answer as a closed port although
  // this one is open.
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>(tooMuch.data()), 4097), kSendPortClosed);
  EXPECT_EQ(c.SendData(nullptr, -1), kSendPortClosed);

  c.CloseKSRConnection();
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>("x"), 1), kSendPortClosed);
  // Data goes to the callback; the window is not sent anything for ordinary traffic or for the
  // close.
  EXPECT_TRUE(window.messages().empty());
}

TEST_F(VekCommTest, ABurstLargerThanOneDeliveryComesWhole) {
  Collector got;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(got.callback(), 0);
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  const std::string burst = ts::randomBytes(200000, 3);
  // 200000 bytes are more than the pty holds at once, so this write blocks until the driver has
  // read. On the case's own thread it would keep the loop below from running.
  std::thread writer([&] { farEndWrites(burst); });
  ASSERT_TRUE(waitFor([&] { return got.text().size() >= burst.size(); }));
  writer.join();
  EXPECT_EQ(got.text(), burst);
  std::lock_guard lk(got.mutex);
  // No delivery exceeds 50000 bytes, so this burst takes at least four.
  for (auto n : got.counts) EXPECT_LE(n, 50000);
}

TEST_F(VekCommTest, WithoutACallbackBytesAreReadAndDropped) {
  Collector got;
  VekComm c;
  c.CommPort("COM3");
  // Bytes already waiting when the port opens (the configuration open does
  // not purge) are read by the reader and dropped: no one takes them.
  const int probe = ::open(slave_[0].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  // The count is of the slave's input queue, which is shared by those who have it open, so the
  // probe sees what the driver has left without taking any of it.
  auto queued = [&] {
    int n = -1;
    ::ioctl(probe, FIONREAD, &n);
    return n;
  };
  COMMDCB raw;
  ASSERT_EQ(c.GetCommPortState("COM3", raw), kStatusOk);  // an open sets the line raw
  // These 7 bytes have no line end; a tty in line mode would not offer them for reading, hence the
  // raw line set up first.
  farEndWrites("dropped");
  ASSERT_TRUE(waitFor([&] { return queued() == 7; }));
  ASSERT_EQ(c.OpenNemConfigConnection(), kStatusOk);
  ASSERT_TRUE(waitFor([&] { return queued() == 0; }));
  ::close(probe);
  // The reader has taken the bytes from the port but may not yet have come
  // to hand them over: closing the connection waits for the reader's end,
  // so the callback set now cannot see them whatever the machine's load.
  c.CloseNemConfigConnection();
  c.SetDataAvailableCallBack(got.callback(), 0);
  ASSERT_EQ(c.OpenNemConfigConnection(), kStatusOk);
  farEndWrites("kept");
  ASSERT_TRUE(waitFor([&] { return got.text().size() >= 4; }));
  // Compared whole: had the earlier bytes been held back for a later callback, "dropped" would
  // stand in front.
  EXPECT_EQ(got.text(), "kept");
  // Writes alone (transmit-empty events) deliver nothing.
  const std::size_t calls = got.calls();
  for (int i = 0; i < 5; ++i) {
    c.SendData(reinterpret_cast<const std::uint8_t*>("out"), 3);
    EXPECT_EQ(farEndReads(3), "out");
  }
  c.SetDataAvailableCallBack(nullptr, 0);  // waits out a delivery under way
  EXPECT_EQ(got.calls(), calls);
}

TEST_F(VekCommTest, UnregisteringWaitsForTheDeliveryUnderWay) {
  // `inside` tells that the callback has begun and `release` lets it finish, so the case can hold
  // a delivery open as long as it needs.
  std::promise<void> inside;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex m;
  std::vector<std::string> order;
  bool first = true;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(
      [&](const char*, std::int32_t) {
        // A promise can be fulfilled once, so a further delivery has to leave before it reaches
        // set_value.
        if (!first) return;
        first = false;
        inside.set_value();
        released.wait();
        std::lock_guard lk(m);
        order.push_back("callback returned");
      },
      0);
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  farEndWrites("x");
  inside.get_future().wait();
  std::atomic<pid_t> unregisterer{0};
  auto unregistering = std::async(std::launch::async, [&] {
    // The kernel's number for this thread, which names its folder under /proc/self/task, where
    // threadState looks.
    unregisterer = static_cast<pid_t>(::syscall(SYS_gettid));
    c.SetDataAvailableCallBack(nullptr, 0);
    std::lock_guard lk(m);
    order.push_back("unregistered");
  });
  // The callback is let go once the unregistering has either overtaken it
  // or gone to sleep: from where its thread is named to its end nothing but
  // a wait for the delivery puts it to sleep.
  EXPECT_TRUE(waitFor([&] {
    const pid_t tid = unregisterer;
    if (tid != 0 && threadState(tid) == 'S') return true;
    std::lock_guard lk(m);
    return !order.empty();
  })) << "the unregistering neither waited nor ended";
  // Up to here the callback cannot return, so an unregistering that did not wait would have put
  // its entry into `order` first.
  release.set_value();
  unregistering.get();
  EXPECT_EQ(order, (std::vector<std::string>{"callback returned", "unregistered"}));
}

TEST_F(VekCommTest, TheCallbackMayChangeItselfAndCloseWaitsForNothing) {
  Collector later;
  VekComm c;
  c.CommPort("COM3");
  std::atomic<int> firstCalls{0};
  c.SetDataAvailableCallBack(
      [&](const char*, std::int32_t) {
        ++firstCalls;
        // Called from another thread, this waits for the delivery under way. From inside the
        // callback that would be waiting for itself, so here it has to return at once.
        c.SetDataAvailableCallBack(later.callback(), 0);  // from inside: taken when it returns
      },
      0);
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  farEndWrites("one");
  // "two" is written after the first call is seen, or both words could arrive in one delivery to
  // the first callback.
  ASSERT_TRUE(waitFor([&] { return firstCalls == 1; }));
  farEndWrites("two");
  // The exact text shows that the new callback got the second delivery and no part of the first.
  ASSERT_TRUE(waitFor([&] { return later.text() == "two"; }));
  EXPECT_EQ(firstCalls, 1);
  // Nothing arrives and nothing is being written: close returns at once.
  c.CloseKSRConnection();
  EXPECT_EQ(c.IsActive(), 0);
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);  // and the port can be had again
  c.CloseKSRConnection();
}

TEST_F(VekCommTest, AHungUpLineIsToldOnce) {
  ts::MessageWindow window;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(nullptr, window.handle());
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  ::close(master_[0]);
  // Closing the master is what hangs up the line. The -1 keeps TearDown from closing the number a
  // second time, when it may belong to something else.
  master_[0] = -1;
  ASSERT_TRUE(waitFor([&] { return window.has(WM_SERIAL_READ_ERROR); }));
  // A while later there is still only the one message, not a flood. The
  // reader looks at the line again every half second of real time, so the
  // while is real time too; the close then ends the reader, and the round
  // trip through the queue hands this window all that it posted.
  ts::pumpUntil([] { return false; }, {}, 1);
  c.CloseKSRConnection();
  ASSERT_TRUE(vor::testsupport::pumpQueued()) << "the reader's messages were not all handled";
  const auto errors = window.messages(WM_SERIAL_READ_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  // wParam carries the system error that ended the reading.
  EXPECT_EQ(errors[0].wParam, serial::kErrorDeviceNotConnected);
  EXPECT_EQ(errors[0].lParam, 0);
}

TEST_F(VekCommTest, XmodemRefusedWhileThePortIsClosed) {
  ts::MessageWindow window;
  VekComm c;
  c.SetDataAvailableCallBack(nullptr, window.handle());
  c.XMODEMTargetFile(ts::scratch() + "/never.hex");
  c.XMODEMTransfer(true);
  // The refusal arrives as a posted message, so it is seen after the loop has been pumped.
  ASSERT_TRUE(waitFor([&] { return window.has(WM_SERIAL_READ_ERROR); }));
  EXPECT_EQ(window.messages(WM_SERIAL_READ_ERROR)[0].wParam, serial::kErrorInvalidHandle);
  // A failed open leaves IsActive set but no port: refused all the same.
  c.CommPort("COM5");
  EXPECT_EQ(c.OpenKSRConnection(), kOpenFailed);
  c.XMODEMTransfer(true);
  // The first refusal is still in the list, so two entries mean that one new message came.
  ASSERT_TRUE(waitFor([&] { return window.messages(WM_SERIAL_READ_ERROR).size() == 2; }));
  EXPECT_FALSE(window.has(WM_XMODEM_DONE));
  // A refused transfer must not create its target file: access gives -1 when nothing is there.
  EXPECT_EQ(::access((ts::scratch() + "/never.hex").c_str(), F_OK), -1);
}

TEST_F(VekCommTest, XmodemFileErrorLeavesTheReaderRunning) {
  ts::MessageWindow window;
  Collector got;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(got.callback(), window.handle());
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  // The folders do not exist, so the target cannot be created.
  c.XMODEMTargetFile(ts::scratch() + "/no/such/folder/file.hex");
  c.XMODEMTransfer(true);
  ASSERT_TRUE(waitFor([&] { return window.has(WM_XMODEM_FILE_ERROR); }));
  EXPECT_EQ(window.messages(WM_XMODEM_FILE_ERROR)[0].wParam, 0);
  // Shows that the input has gone back to the reader: bytes sent after the failed transfer reach
  // the callback again.
  farEndWrites("still here");
  ASSERT_TRUE(waitFor([&] { return got.text() == "still here"; }));
  // A file error stands alone; no done message follows it, unlike after a cancelled transfer.
  EXPECT_FALSE(window.has(WM_XMODEM_DONE));
}

// The far end plays a small XMODEM sender by hand: the driver's side of
// the protocol over its own threads, and what happens to the reader, the
// writer and SendData meanwhile.
TEST_F(VekCommTest, XmodemOverTheDriversThreads) {
  ts::MessageWindow window;
  Collector got;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(got.callback(), window.handle());
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  const std::string target = ts::scratch() + "/recv.hex";
  c.XMODEMTargetFile(target);
  c.XMODEMTransfer(true);
  // The node's start text asks for the NAK.
  farEndWrites(std::string(kXmodemStartTextSize, 'S'));
  // NAK asks for blocks with a plain checksum. Having read it, the case also knows that the
  // receive is running, which the second start needs.
  EXPECT_EQ(farEndReads(1), std::string(1, NAK));

  // A second start while one runs is refused; the running one goes on.
  c.XMODEMTransfer(true);
  ASSERT_TRUE(waitFor([&] { return window.has(WM_SERIAL_READ_ERROR); }));
  EXPECT_EQ(window.messages(WM_SERIAL_READ_ERROR)[0].wParam, serial::kErrorBusy);

  // The writer is held: the first SendData is taken, the second waits.
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>("A"), 1), kSendAccepted);
  // On a thread of its own, since this call returns once "A" has gone out, and that happens after
  // the receive. Here it would stop the case from sending the blocks.
  auto second = std::async(std::launch::async, [&] { return c.SendData(reinterpret_cast<const std::uint8_t*>("B"), 1); });

  // Builds a 132-byte block: SOH, number, complement, 128 equal data bytes and their sum modulo
  // 256. For 'x' (120) the sum is 15360, which leaves 0; for 'y' (121) it is 15488, which leaves
  // 128.
  auto frame = [](std::uint8_t n, char fill) {
    std::string f{static_cast<char>(SOH), static_cast<char>(n), static_cast<char>(0xFF - n)};
    f += std::string(128, fill);
    f += static_cast<char>(static_cast<std::uint8_t>(fill) * 128 & 0xFF);
    return f;
  };
  farEndWrites(frame(1, 'x'));
  EXPECT_EQ(farEndReads(1), std::string(1, ACK));
  farEndWrites(frame(2, 'y').substr(0, 50));  // a block in two pieces
  farEndWrites(frame(2, 'y').substr(50));
  EXPECT_EQ(farEndReads(1), std::string(1, ACK));
  farEndWrites(std::string(1, EOT));
  EXPECT_EQ(farEndReads(1), std::string(1, ACK));
  ASSERT_TRUE(waitFor([&] { return window.has(WM_XMODEM_DONE); }));
  // Two blocks of 132 bytes: the count takes in headers and checksums, not just the 256 data bytes
  // that reach the file.
  EXPECT_EQ(window.messages(WM_XMODEM_DONE)[0].wParam, 264);
  const auto progress = window.messages(WM_XMODEM_PROGRESS);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].wParam, 132);
  EXPECT_EQ(progress[1].wParam, 264);
  EXPECT_EQ(ts::readFile(target), std::string(128, 'x') + std::string(128, 'y'));
  EXPECT_EQ(got.calls(), 0u);  // the receive owned the input

  // The held writes go out after the receive.
  EXPECT_EQ(second.get(), kSendAccepted);
  // The held writes keep the order of their calls.
  EXPECT_EQ(farEndReads(2), "AB");
  farEndWrites("after");
  ASSERT_TRUE(waitFor([&] { return got.text() == "after"; }));
  // Still the one refusal of the second start: neither the transfer nor the held writes added an
  // error.
  EXPECT_EQ(window.messages(WM_SERIAL_READ_ERROR).size(), 1u);
}

TEST_F(VekCommTest, XmodemCancelledByTheClient) {
  vor::clock::ManualClock manual;
  vor::clock::Clock::install(&manual);
  // Puts the real clock back even when a failed ASSERT leaves the case early. Declared after
  // `manual` and before `c`, so the driver is gone before the clock changes, and the clock is
  // uninstalled before it is destroyed.
  struct Restore {
    ~Restore() { vor::clock::Clock::install(nullptr); }
  } restore;
  ts::MessageWindow window;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(nullptr, window.handle());
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  c.XMODEMTargetFile(ts::scratch() + "/cancelled.hex");
  c.XMODEMTransfer(true);
  // The pair replaces the last two letters, so the text keeps the length kXmodemStartTextSize.
  farEndWrites(std::string(kXmodemStartTextSize - 2, 'S') + "\x01\n");  // start pair
  EXPECT_EQ(farEndReads(1), std::string(1, NAK));
  c.XMODEMTransfer(false);
  EXPECT_EQ(farEndReads(2), std::string(2, CAN));
  // The manual clock does not move by itself, so each round pushes it on by 100 ms; a wait of the
  // driver on that clock would not end otherwise.
  ASSERT_TRUE(ts::pumpUntil([&] { return window.has(WM_XMODEM_DONE); }, [&] { manual.advance(100ms); }));
  EXPECT_EQ(window.messages(WM_SERIAL_READ_ERROR)[0].wParam, serial::kErrorCancelled);
  // The error comes before the done message, so a client that acts on WM_XMODEM_DONE already knows
  // the reason.
  EXPECT_EQ(window.order(), (std::vector<std::uint32_t>{WM_SERIAL_READ_ERROR, WM_XMODEM_DONE}));
  // No block had arrived, so the byte count is 0.
  EXPECT_EQ(window.messages(WM_XMODEM_DONE)[0].wParam, 0);
}

TEST_F(VekCommTest, ClosingEndsAReceiveAndAWaitingSendData) {
  ts::MessageWindow window;
  VekComm c;
  c.CommPort("COM3");
  c.SetDataAvailableCallBack(nullptr, window.handle());
  ASSERT_EQ(c.OpenKSRConnection(), kStatusOk);
  c.XMODEMTargetFile(ts::scratch() + "/closed.hex");
  c.XMODEMTransfer(true);
  EXPECT_EQ(c.SendData(reinterpret_cast<const std::uint8_t*>("A"), 1), kSendAccepted);
  // "A" fills the one place while the receive holds the writer, so "B" has to wait. Should this
  // thread reach SendData after the close, the answer is the same, as a closed port refuses with
  // that code too.
  auto waiting = std::async(std::launch::async, [&] { return c.SendData(reinterpret_cast<const std::uint8_t*>("B"), 1); });
  farEndReads(1);  // the NAK: the receive runs
  c.CloseKSRConnection();
  EXPECT_EQ(c.IsActive(), 0);
  EXPECT_EQ(waiting.get(), kSendPortClosed);
  ASSERT_TRUE(waitFor([&] { return window.has(WM_XMODEM_DONE); }));
  // A close reports kErrorOperationAborted where the client's own cancel reports kErrorCancelled,
  // so the two can be told apart.
  EXPECT_EQ(window.messages(WM_SERIAL_READ_ERROR)[0].wParam, serial::kErrorOperationAborted);
  EXPECT_EQ(window.order().back(), WM_XMODEM_DONE);
}

TEST_F(VekCommTest, CreatedThroughTheClassTableOnlyWhileRegistered) {
  linkVekComm();
  // Linking the class in is not enough: creation throws until registerServer has entered it in the
  // class table.
  EXPECT_THROW(vor::bus::createInProcess<VekComm>("Pinwick.VekComm"), vor::bus::Error);
  registerServer();
  const auto entry = vor::bus::ClassTable::find("{fbabfdef-580a-11d4-b878-0050da0513e0}");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->progIds, (std::vector<std::string>{"Pinwick.VekComm.1", "Pinwick.VekComm"}));
  EXPECT_EQ(entry->kind, vor::bus::ClassKind::InProcess);
  EXPECT_EQ(entry->description, "VekComm Class");
  // The plain name, the numbered name and the class id must lead to the same class, and a new
  // object starts inactive.
  for (const char* id : {"Pinwick.VekComm", "Pinwick.VekComm.1", VekComm::kClsid}) {
    auto driver = vor::bus::createInProcess<VekComm>(id);
    ASSERT_TRUE(driver) << id;
    EXPECT_EQ(driver->IsActive(), 0);
  }
  EXPECT_TRUE(unregisterServer());
  // Written out as try and catch because the error's number is checked too, not just that
  // something is thrown.
  try {
    vor::bus::createInProcess<VekComm>("Pinwick.VekComm");
    ADD_FAILURE() << "created after unregistration";
  } catch (const vor::bus::Error& e) {
    EXPECT_EQ(e.number(), 429);
  }
}

// The driver's dialogs, offscreen, driven through their controls' names.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QTest>
#include <QClipboard>

#include <gtest/gtest.h>

#include "executive_services/common/node_query.h"
#include "platform/serial/port.h"
#include "platform/serial/port_table.h"
#include "platform/settings/tests/test_support.h"
#include "serial_driver/dialogs/flow_control_dialog.h"
#include "serial_driver/dialogs/ip_address_edit.h"
#include "serial_driver/dialogs/node_test.h"
#include "serial_driver/dialogs/port_setup_dialog.h"
#include "serial_driver/dialogs/timeouts_dialog.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "testing/nemsim/query_service.h"
#include "testing/nemsim/scenario.h"
#include "testing/support/app_support.h"
#include "testing/support/box_paste.h"
#include "testing/support/run_program.h"
#include "testing/support/window_clicks.h"

using namespace vor::pinwick;
using namespace vor::serialdriver;
namespace serial = vor::serial;

namespace {

// COM3 is backed by a pseudo-terminal, so the dialogs can open it, while COM2 points at a path
// that does not exist, so opening it fails. Tests pick one or the other to reach the success or
// the failure path.
class DialogTest : public vor::settings::testsupport::HiveTest {
 protected:
  void SetUp() override {
    // This override replaces the base fixture's SetUp, which would not run at all unless it is
    // called here.
    HiveTest::SetUp();
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
    int slave = -1;
    char name[256];
    // openpty opens both ends and writes the slave's path into name. If it fails, the ASSERT ends
    // SetUp, googletest skips the test body, and master_ may still be -1.
    ASSERT_EQ(::openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    // Only the slave's path is needed, as the code under test opens the port by name. The master
    // stays open until TearDown, because the slave's path goes away with it.
    ASSERT_EQ(serial::setDevicePath("COM3", name), vor::settings::kSuccess);
    ASSERT_EQ(serial::setDevicePath("COM2", "/nonexistent/tty"), vor::settings::kSuccess);
  }
  void TearDown() override { ::close(master_); }

  // Searches all descendants by object name. A missing control is reported by name but the null
  // pointer is still returned, and most helpers below dereference it at once, so a renamed control
  // has to be renamed here too.
  template <class T>
  static T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Reads a line edit or, failing that, a combo box's current entry. A control of another type
  // counts as missing, so a status line turned into a label would fail here even with the right
  // name.
  static std::string text(QWidget* w, const char* name) {
    if (auto* e = w->findChild<QLineEdit*>(QString::fromLatin1(name))) return e->text().toStdString();
    if (auto* c = w->findChild<QComboBox*>(QString::fromLatin1(name))) return c->currentText().toStdString();
    ADD_FAILURE() << "no control " << name;
    return {};
  }
  // Asks isHidden and not isVisible: a child of a window that was never shown is not visible
  // whatever its own state, and several tests here never show the dialog.
  static bool shown(QWidget* w, const char* name) { return !child<QWidget>(w, name)->isHidden(); }
  // QPushButton::click does nothing on a disabled button, so a test that clicks Apply also depends
  // on Apply having been enabled before.
  static void click(QWidget* w, const char* name) { child<QPushButton>(w, name)->click(); }
  // Sends the event straight to the control, so its focus handling runs without a shown or active
  // window. The real focus does not move, so hasFocus would not tell of it.
  static void focus(QWidget* w, const char* name) {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(child<QWidget>(w, name), &in);
  }
  // What the user's choice of an entry does.
  static void choose(QWidget* w, const char* name, int index) {
    // setCurrentIndex from code does not emit activated, which Qt keeps for the user's own choice.
    // The helper emits it itself, or handlers connected to that signal would not run.
    auto* c = child<QComboBox>(w, name);
    c->setCurrentIndex(index);
    emit c->activated(index);
  }

  // Reads the settings stored for COM3 and not what a dialog shows, so a test can tell whether
  // Apply wrote anything.
  serial::Dcb kept() { return serial::loadKeptState("COM3").dcb; }

  int master_ = -1;
};

// Acts on the next modal dialog once it runs (from inside its exec()).
void whenModal(std::function<void(QWidget*)> act) {
  // Must be called before the call that opens the dialog, since that one blocks until the dialog
  // closes. The timer then fires inside the dialog's own event loop, every 5 ms, until a modal
  // window is found. Whatever act captures by reference must live until then.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // The timer is stopped before act runs, as act may run events itself and would otherwise be
      // entered twice. deleteLater puts off the deletion, because this lambda, and the act it
      // holds, belong to the timer whose signal is being handled.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(5);
}

}  // namespace

// With no port name the combo still shows COM1, its entry for want of a better one, while txtPort
// shows the empty name that was really tried.
TEST_F(DialogTest, PortSetupWithNoPortNameShowsTheFailure) {
  PortSettings holder;
  holder.portName = "";
  PortSetupDialog d(holder, {}, "", "");
  EXPECT_EQ(d.windowTitle(), "Comm Port Setup");
  EXPECT_EQ(text(&d, "cboPort"), "COM1");
  EXPECT_EQ(text(&d, "txtPort"), "");
  EXPECT_TRUE(shown(&d, "txtStatus"));
  EXPECT_EQ(text(&d, "txtStatus"), "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE");
  for (const char* n : {"txtBaud", "txtParity", "txtDataBits", "txtStopBits", "txtFlowControl"}) EXPECT_EQ(text(&d, n), "0") << n;
  EXPECT_FALSE(child<QPushButton>(&d, "cmdApply")->isEnabled());
  // settingsOf names the port that the holder's values were read from. It stays empty here because
  // nothing was read.
  EXPECT_EQ(holder.settingsOf, "");
}

// Follows one dialog through its cycle: the constructor reads the port into the boxes and the
// holder, entering a box enables Apply, and Apply writes, reads back and disables itself again. A
// refused setting comes last.
TEST_F(DialogTest, PortSetupShowsAndAppliesSettings) {
  PortSettings holder;
  holder.portName = "COM3";
  PortSetupDialog d(holder, {}, "", "");
  EXPECT_EQ(text(&d, "cboPort"), "COM3");
  EXPECT_EQ(text(&d, "txtPort"), "COM3");
  EXPECT_EQ(text(&d, "txtBaud"), "115200");
  EXPECT_EQ(text(&d, "txtParity"), "none");
  EXPECT_EQ(text(&d, "txtDataBits"), "8");
  EXPECT_EQ(text(&d, "txtStopBits"), "1 bit");
  EXPECT_EQ(text(&d, "txtFlowControl"), "none");
  EXPECT_EQ(text(&d, "cboNewBaud"), "115200");
  EXPECT_EQ(text(&d, "cboNewStopBits"), "1 bit");
  EXPECT_FALSE(shown(&d, "txtStatus"));
  // The holder is filled as soon as the dialog is built, before any button is clicked.
  EXPECT_EQ(holder.baudRate, 115200);
  EXPECT_EQ(holder.flowControl, kFlowNone);
  EXPECT_EQ(holder.settingsOf, "COM3");

  auto* apply = child<QPushButton>(&d, "cmdApply");
  EXPECT_FALSE(apply->isEnabled());
  focus(&d, "cboNewBaud");
  EXPECT_TRUE(apply->isEnabled());
  choose(&d, "cboNewBaud", 8);  // 38400
  choose(&d, "cboNewFlowControl", 1);  // hardware
  choose(&d, "cboNewStopBits", 2);
  click(&d, "cmdApply");
  // The stored state is checked first, then the boxes, so a dialog that only repeated the choices
  // without writing them would fail.
  const serial::Dcb k = kept();
  EXPECT_EQ(k.BaudRate, 38400u);
  EXPECT_EQ(classifyFlow(k), kFlowHardware);
  EXPECT_EQ(k.StopBits, serial::TWOSTOPBITS);
  EXPECT_EQ(k.ByteSize, 8);  // not chosen: kept as it was
  EXPECT_EQ(text(&d, "txtBaud"), "38400");
  EXPECT_EQ(text(&d, "txtFlowControl"), "hardware");
  EXPECT_EQ(text(&d, "txtStopBits"), "2 bit");
  // Apply is off again after its own success, which is why the next change below starts with
  // another focus call.
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_EQ(holder.baudRate, 38400);
  EXPECT_EQ(holder.flowControl, kFlowHardware);

  // Data bits no port takes: the failure is shown.
  focus(&d, "cboNewDataBits");
  choose(&d, "cboNewDataBits", 0);  // 4
  click(&d, "cmdApply");
  // The refused write blanks the current values to 0 and shows the status line, but the stored
  // byte size remains 8.
  EXPECT_TRUE(shown(&d, "txtStatus"));
  EXPECT_EQ(text(&d, "txtStatus"), "ERR_GETCOMMSTATE_CALL_FAILED");
  EXPECT_EQ(text(&d, "txtBaud"), "0");
  EXPECT_EQ(kept().ByteSize, 8);
  // Entering any new setting after a failure takes the old message away; here it is a different
  // box from the one that failed.
  focus(&d, "cboNewParity");
  EXPECT_FALSE(shown(&d, "txtStatus"));
}

// Entering a new setting offers Apply, once more after an Apply; a setting's
// own list opened and closed with Escape, while the operator stays in it,
// is no entering and leaves Apply as the Apply left it.
TEST_F(DialogTest, PortSetupASettingsListClosingIsNoEntering) {
  // This test needs a shown, active window with real focus, unlike those that send a bare focus
  // event: closing a popup gives focus back to the box with a focus event of its own, and that
  // event is what must not enable Apply.
  PortSettings holder;
  holder.portName = "COM3";
  PortSetupDialog d(holder, {}, "", "");
  d.show();
  d.activateWindow();
  // pumpUntilActive answers with an empty string on success. Without an active window, setFocus
  // would not give the box the focus and the checks on hasFocus would fail.
  ASSERT_EQ(vor::testsupport::pumpUntilActive(d), "");
  auto* apply = child<QPushButton>(&d, "cmdApply");
  for (const char* name : {"cboNewBaud", "cboNewParity", "cboNewDataBits", "cboNewStopBits", "cboNewFlowControl"}) {
    SCOPED_TRACE(name);
    auto* box = child<QComboBox>(&d, name);
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_TRUE(apply->isEnabled()) << "entering the setting did not offer Apply";
    // click from code does not move the focus, so the box keeps it while Apply goes off. Both are
    // asserted, because the later check means something only if Apply starts disabled and the
    // operator has not left the box.
    click(&d, "cmdApply");
    ASSERT_FALSE(apply->isEnabled());
    ASSERT_TRUE(box->hasFocus());

    QTest::keyClick(box, Qt::Key_F4);
    // The open list is a popup window of its own, so Escape has to be sent to it and not to the
    // combo box.
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr) << "F4 opened no list";
    QTest::keyClick(list, Qt::Key_Escape);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << "Escape left the list open";
    EXPECT_TRUE(box->hasFocus());
    EXPECT_FALSE(apply->isEnabled()) << "the list's closing was taken for entering the setting";
    // Focus leaves the settings, so that the next round enters its box from outside and not from
    // the box before it.
    child<QPushButton>(&d, "cmdContact")->setFocus(Qt::TabFocusReason);
  }
}

TEST_F(DialogTest, PortSetupOnAPortThatCannotBeReadOrIsHeld) {
  PortSettings holder;
  holder.portName = "COM3";
  {
    PortSetupDialog d(holder, {}, "", "");
    // Choosing a port changes holder.portName at once, even though the port cannot be opened.
    // settingsOf stays behind at COM3, and the difference between the two tells a caller that the
    // values are not those of the named port.
    choose(&d, "cboPort", 1);  // COM2: no such device
    EXPECT_EQ(text(&d, "txtPort"), "COM2");
    EXPECT_EQ(d.currentPort(), "COM2");
    EXPECT_TRUE(shown(&d, "txtStatus"));
    EXPECT_EQ(text(&d, "txtStatus"), "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE");
    EXPECT_EQ(holder.portName, "COM2");
    EXPECT_EQ(holder.settingsOf, "COM3");  // the values are still COM3's
  }
  // An open Port object keeps the dialog from opening COM3. The message is the same as for a
  // missing device, and the fresh holder's empty settingsOf shows that nothing was read.
  serial::Port held;
  ASSERT_EQ(held.open("COM3"), serial::kOk);
  PortSettings again;
  again.portName = "COM3";
  PortSetupDialog d(again, {}, "", "");
  EXPECT_EQ(text(&d, "txtStatus"), "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE");
  EXPECT_EQ(again.settingsOf, "");
}

TEST_F(DialogTest, DriverKeepsItsPropertiesWhenTheChosenPortCannotBeRead) {
  // Each case gives the port name the driver starts with, the entry chosen in the dialog, and the
  // name the driver must have after OK.
  struct Case {
    const char* what;
    const char* commPort;
    int choosePort;  // -1: none
    const char* expectedPort;
  };
  const Case cases[] = {
      {"no port name", "", -1, ""},
      {"a port that cannot be read", "COM3", 1, "COM2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new driver for each case, with values unlike COM3's 115200 baud and 8 data bits, so
    // settings taken over by mistake would show.
    VekComm driver;
    driver.CommPort(c.commPort);
    driver.BaudRate(19200);
    driver.ByteSize(7);
    driver.StopBits(2);
    driver.Parity(1);
    // The action is armed first because ViewCommPortSetupDialog returns only once OK has closed
    // the dialog. That also keeps the captured loop variable alive while it is used.
    whenModal([&](QWidget* w) {
      if (c.choosePort >= 0) choose(w, "cboPort", c.choosePort);
      click(w, "cmdOk");
    });
    driver.ViewCommPortSetupDialog();
    EXPECT_EQ(driver.CommPort(), c.expectedPort);
    // Not the dialog's placeholders (1200 baud, 0 data bits, stop code 7).
    EXPECT_EQ(driver.BaudRate(), 19200);
    EXPECT_EQ(driver.ByteSize(), 7);
    EXPECT_EQ(driver.StopBits(), 2);
    EXPECT_EQ(driver.Parity(), 1);
  }
  // A port that was read hands its settings over.
  VekComm driver;
  driver.CommPort("COM3");
  // 300 differs from the port's 115200, so the check below can pass only if the dialog's reading
  // replaced it.
  driver.BaudRate(300);
  whenModal([](QWidget* w) { click(w, "cmdOk"); });
  driver.ViewCommPortSetupDialog();
  EXPECT_EQ(driver.CommPort(), "COM3");
  EXPECT_EQ(driver.BaudRate(), 115200);
  EXPECT_EQ(driver.ByteSize(), 8);
  EXPECT_EQ(driver.FlowControl(), kFlowNone);
}

TEST_F(DialogTest, PortSetupNodeListAndContact) {
  PortSettings holder;
  holder.portName = "COM3";
  PortSetupDialog d(holder, {"10.0.0.1:ALPHA", "10.0.0.002:BETA"}, "10.0.0.2", "OLDNAME");
  EXPECT_EQ(text(&d, "cboNem"), "10.0.0.002:BETA");  // the address as the list spells it
  EXPECT_EQ(child<IpAddressEdit>(&d, "ipNemAddress")->address(), "10.0.0.2");
  EXPECT_EQ(text(&d, "txtNemName"), "OLDNAME");

  std::vector<std::string> pinged;
  bool answer = true;
  // The two functions stand in for the ping and the name request, so no network is needed. The
  // first records each address and answers by the current value of answer, which is captured by
  // reference and switched to false further down.
  d.setNodeTest({[&](const std::string& a) {
                   pinged.push_back(a);
                   return std::make_pair((answer ? "IPAddr " + a + " ready..\r\n" : "IPAddr " + a + " failed..\r\n"), answer);
                 },
                 [](const std::string&) { return std::string("NODE7"); }});
  // The list spells addresses zero-padded; the control shows the address.
  choose(&d, "cboNem", 1);
  EXPECT_EQ(child<IpAddressEdit>(&d, "ipNemAddress")->address(), "10.0.0.2");
  choose(&d, "cboNem", 0);
  EXPECT_EQ(child<IpAddressEdit>(&d, "ipNemAddress")->address(), "10.0.0.1");
  click(&d, "cmdContact");
  EXPECT_EQ(pinged, std::vector<std::string>{"10.0.0.1"});
  EXPECT_TRUE(shown(&d, "txtStatus"));
  // The status joins the ping's text, with its own line end, and the name line. The name is asked
  // for only by the second function, and its answer replaces the list's name.
  EXPECT_EQ(text(&d, "txtStatus"), "IPAddr 10.0.0.1 ready..\r\nNem Name = NODE7");
  EXPECT_EQ(text(&d, "txtNemName"), "NODE7");
  EXPECT_EQ(d.nemTestName(), "NODE7");

  answer = false;
  click(&d, "cmdContact");
  EXPECT_EQ(text(&d, "txtStatus"), "IPAddr 10.0.0.1 failed..\r\nPING FAILED:");
  EXPECT_EQ(d.nemTestName(), "ALPHA");  // the list's name stays when the node does not answer

  child<IpAddressEdit>(&d, "ipNemAddress")->setText("");
  click(&d, "cmdContact");
  EXPECT_EQ(text(&d, "txtStatus"), "ERROR: NO IP ADDRESS SELECTED");
  // Still two pings, from the two earlier clicks: with an empty address the dialog stops before
  // the test is called.
  EXPECT_EQ(pinged.size(), 2u);

  child<IpAddressEdit>(&d, "ipNemAddress")->setText("192.168.7.9");
  click(&d, "cmdOk");
  EXPECT_EQ(d.nemTestAddress(), "192.168.7.9");
}

TEST(IpAddressEdit, ReadsAsAFullAddress) {
  vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
  IpAddressEdit e;
  EXPECT_EQ(e.address(), "0.0.0.0");
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.1", "10.0.0.1"}, {"255.255.255.255", "255.255.255.255"}, {"1..3.4", "1.0.3.4"},
      {"256.1.1.1", "0.0.0.0"}, {"1.2.3", "0.0.0.0"},                 {"a.b.c.d", "0.0.0.0"},
      {"", "0.0.0.0"},          {"1.2.3.4.5", "0.0.0.0"},       {"127.000.077.001", "127.0.77.1"},
      {"010.001.002.300", "0.0.0.0"},
  };
  for (const auto& [in, out] : cases) {
    e.setAddress(in);
    EXPECT_EQ(e.address(), out) << in;
  }
}

// The address control of the node test, shown in a window of its own with
// its keys reaching it through the program's filters (a paste key pastes as
// in every box of the program).
class IpAddressBox : public ::testing::Test {
 protected:
  void SetUp() override {
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
    window = std::make_unique<QWidget>();
    // The window is the parent and so owns the box; the raw pointer is valid only until window is
    // reset.
    box = new IpAddressEdit(window.get());
    box->setObjectName(QStringLiteral("ipNemAddress"));
    box->resize(200, 30);
    window->resize(220, 50);
    window->show();
    window->activateWindow();
    box->setFocus();
  }
  void TearDown() override {
    // The clipboard belongs to the whole application, so text left on it would reach the next
    // test.
    QApplication::clipboard()->clear();
    window.reset();
  }

  // The operator selects all of the box and types `keys`.
  void typeOverAll(const QString& keys) {
    // With everything selected, the first key replaces the old address, so cases do not build on
    // one another.
    box->selectAll();
    QTest::keyClicks(box, keys);
  }
  // The operator selects all of the box and pastes `text` with Ctrl+V.
  void pasteOverAll(const QString& text) {
    box->selectAll();
    vor::testsupport::putOnClipboard(text);
    vor::testsupport::pasteBy(box, vor::testsupport::BoxPaste::CtrlV);
  }

  std::unique_ptr<QWidget> window;
  IpAddressEdit* box = nullptr;
};

// The table of addresses typed and pasted that the masked address boxes of
// the configurator run against an ordinary masked box runs here against the
// control's own reference: an address in either form the suite shows,
// leading zeros read as decimal, blanks, tabs, line ends and words around a
// pasted address left out, by every way of pasting and a drop.
TEST_F(IpAddressBox, TheTableOfTypedAndPastedAddressesReadsAsItsReference) {
  const int ran = vor::testsupport::expectAddressesReadAsTheirReference(
      box, [this] { return box->address(); }, vor::testsupport::addressEditCases());
  // The helper's count guards against a table that runs without a single whole address and so
  // proves nothing.
  EXPECT_GT(ran, 0) << "no case of the table gave a whole address";
}

// On the window system's real clipboard, where the middle button pastes the
// X selection: the same table, the middle button among the ways.
constexpr char kUnderXVariable[] = "VOR_ADDRESS_BOX_UNDER_X";

TEST(IpAddressBoxUnderX, ChildHalfUnderXvfbTheTableReadsAsItsReference) {
  // In an ordinary run the variable is not set and this half skips itself. It does its work only
  // in the process that the next test starts.
  if (!std::getenv(kUnderXVariable)) GTEST_SKIP() << "started under a virtual display by the case beside it";
  vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
  // Stops here if the child came up on a platform without an X selection, where the middle button
  // would have nothing to paste.
  ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection()) << "no X selection on this platform";
  QWidget window;
  auto* box = new IpAddressEdit(&window);
  box->resize(300, 30);
  window.show();
  const int ran = vor::testsupport::expectAddressesReadAsTheirReference(
      box, [box] { return box->address(); }, vor::testsupport::addressEditCases());
  EXPECT_GT(ran, 0) << "no case of the table gave a whole address";
}

TEST(IpAddressBoxUnderX, TheMiddleButtonPastesAsTheOtherWaysDo) {
  // Starts this same test program again, found through /proc/self/exe, on an X server of its own.
  // The environment selects Qt's xcb platform and sets the variable that lifts the skip, and the
  // filter limits the run to the child half, whose name must match the test above.
  const auto run = vor::testsupport::runOnOwnXServer(
      {"env", "QT_QPA_PLATFORM=xcb", std::string(kUnderXVariable) + "=1",
       std::filesystem::read_symlink("/proc/self/exe").string(),
       "--gtest_filter=IpAddressBoxUnderX.ChildHalfUnderXvfbTheTableReadsAsItsReference"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // An exit code of 0 is not enough: googletest also returns it when the test was skipped or the
  // filter matched nothing. Only the line counting one passed test shows that the child half ran.
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

// Either form the suite shows, typed or pasted, is the address, and so is
// a pasted address with a port or a node name after it; a group above 255,
// a text with no address and a text with two are refused with a word.
TEST_F(IpAddressBox, EitherFormTypedOrPastedIsTheAddressAndWhatIsNoOneAddressIsRefusedWithAWord) {
  const struct {
    const char* what;
    bool paste;
    const char* given;
    const char* address;  // what the box reads after
  } cases[] = {
      {"the node list's form typed", false, "127.000.077.150", "127.0.77.150"},
      {"the plain form typed", false, "127.0.77.150", "127.0.77.150"},
      {"zero-padded groups typed", false, "010.001.002.003", "10.1.2.3"},
      {"a zero-padded first group typed", false, "010.1.2.3", "10.1.2.3"},
      {"digits alone typed, three a group", false, "127000077150", "127.0.77.150"},
      {"the node list's form pasted", true, "127.000.084.001", "127.0.84.1"},
      {"an address and a blank pasted", true, "127.0.77.150 ", "127.0.77.150"},
      {"a node list entry's address with its line end pasted", true, "\t127.000.084.001\r\n", "127.0.84.1"},
      {"words before an address pasted", true, "IP: 127.0.77.131", "127.0.77.131"},
      {"an address and its port pasted", true, "127.0.77.131:8080", "127.0.77.131"},
      {"a line of the console's node list pasted", true, "127.000.077.134:NODE-134", "127.0.77.134"},
      {"an address ending a sentence pasted", true, "The node is 127.0.77.135.", "127.0.77.135"},
  };
  // Each round replaces the whole content. For digits alone the box divides the groups itself:
  // 127000077150 becomes 127, 000, 077 and 150, read as 127.0.77.150.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.paste)
      pasteOverAll(QString::fromLatin1(c.given));
    else
      typeOverAll(QString::fromLatin1(c.given));
    EXPECT_EQ(box->address(), c.address) << "the box shows " << box->text().toStdString();
  }
  EXPECT_TRUE(box->refusal().isEmpty()) << box->refusal().toStdString();

  // A group above 255, typed: the digit that takes it there is refused, and
  // the box says why as the control does.
  typeOverAll(QStringLiteral("10.1.2.256"));
  // The digits 2 and 5 go in, and the 6 that would make 256 does not, so 25 stays. The message
  // still names 256, the value that was tried.
  EXPECT_EQ(box->text().toStdString(), "10.1.2.25");
  EXPECT_EQ(box->refusal().toStdString(), "256 is not a valid entry. Please specify a value between 0 and 255.");
  EXPECT_EQ(QToolTip::text().toStdString(), box->refusal().toStdString()) << "the word is not shown at the box";

  // Pasted: the box keeps its address and says why.
  typeOverAll(QStringLiteral("127.0.77.150"));
  // Typing loses just the digit that goes too far, but a paste is refused as a whole. The address
  // typed beforehand therefore stays, and the cases below count on it too.
  pasteOverAll(QStringLiteral("300.1.2.3"));
  EXPECT_EQ(box->address(), "127.0.77.150");
  EXPECT_EQ(box->refusal().toStdString(), "300 is not a valid entry. Please specify a value between 0 and 255.");
  const struct {
    const char* pasted;
    const char* word;
  } refused[] = {
      {"not an address", "\"not an address\" is not an address: it holds no digit"},
      {"10.1.2.3 10.1.2.4", "\"10.1.2.3 10.1.2.4\" is not an address: it holds two addresses, 10.1.2.3 and 10.1.2.4"},
      {"127.0.77.131:127.0.77.132",
       "\"127.0.77.131:127.0.77.132\" is not an address: it holds two addresses, 127.0.77.131 and 127.0.77.132"},
      {"127.0.77:8080", "\"127.0.77:8080\" is not an address: it needs four groups separated by points"},
  };
  // What follows a colon decides between two outcomes: a port or node name was dropped in the
  // accepted cases above, while a second address there is an error. In 127.0.77:8080 the port does
  // not count as the fourth group.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.pasted);
    pasteOverAll(QString::fromLatin1(r.pasted));
    EXPECT_EQ(box->address(), "127.0.77.150");
    EXPECT_EQ(box->refusal().toStdString(), r.word);
  }

  // A group pasted over its selection goes in where it keeps the box an
  // address; a fifth group is refused.
  box->setSelection(4, 1);
  // The selection is the one character at index 4, the 0 in 127.0.77.150. The blanks around the 9
  // are dropped, giving 127.9.77.150. pasteOverAll would not do here, since it selects everything
  // first.
  vor::testsupport::putOnClipboard(QStringLiteral(" 9 "));
  vor::testsupport::pasteBy(box, vor::testsupport::BoxPaste::CtrlV);
  EXPECT_EQ(box->address(), "127.9.77.150");
  box->end(false);
  // Neither key has a place: there is no fifth group for the point to open, and 150 already has
  // its three digits.
  QTest::keyClicks(box, QStringLiteral(".5"));
  EXPECT_EQ(box->text().toStdString(), "127.9.77.150") << "a fifth group or a fourth digit of the last went in";
}

TEST(NodeTest, NameRequestAgainstASimulatedNode) {
  using vor::nemsim::QueryFault;
  // The simulated node listens on a loopback address obtained for this test, so it can be started,
  // made to fail and stopped without a real node.
  vor::nemsim::QueryService node(vor::nemsim::uniqueLoopbackAddress());
  std::string error;
  ASSERT_TRUE(node.start(&error)) << error;
  vor::nemsim::Scenario scenario;
  scenario.nodeName = "NEM42";
  node.setStatusBody(scenario.statusBody());
  EXPECT_EQ(nameRequest(node.address()), "NEM42");
  EXPECT_EQ(node.requests().at(0), vor::nodequery::makeRequest(1));

  vor::nodequery::ExchangeOptions quick;
  // A short wait keeps the silent case from lasting the default time.
  quick.readableWait = std::chrono::milliseconds(300);
  const std::pair<QueryFault, const char*> faults[] = {
      {QueryFault::Silence, " Read select failed err=10060 closing socket.\n"},
      {QueryFault::CloseMidReply, " Read (recv) failed err=10094\n"},
  };
  // nameRequest returns its failure text in the same string that otherwise carries the name, so
  // the exact wording is checked. 10060 is the Winsock code for a timeout.
  for (const auto& [fault, text] : faults) {
    node.setFault(fault);
    EXPECT_EQ(nameRequest(node.address(), quick), text);
  }
  // Once the service has stopped, nothing listens at the address and the connection is refused,
  // which Winsock numbers 10061.
  node.stop();
  EXPECT_EQ(nameRequest(node.address()), " Err on connect call = 10061");
}

TEST(NodeTest, EchoOfTheLoopback) {
  const EchoResult r = echoTest("127.0.0.1");
  // Opening an ICMP socket depends on the user's rights. That is a matter of the machine and not
  // of echoTest, so the test is skipped before anything is expected of the result; rfind from
  // position 0 tests for the prefix.
  if (r.text.rfind("WSASocket() failed", 0) == 0) GTEST_SKIP() << "no ICMP socket for this user: " << r.text;
  EXPECT_TRUE(r.passed) << r.text;
  EXPECT_EQ(r.text, "IPAddr 127.0.0.1 ready..\r\n");
  const EchoResult bad = echoTest("not an address");
  EXPECT_FALSE(bad.passed);
  EXPECT_EQ(bad.text, "not an address failed ping. Error = WSAEINVAL - invalid argument\r\n");
}

TEST_F(DialogTest, TimeoutsReadWriteAndDefaults) {
  PortSettings holder;
  TimeoutsDialog d("COM3", holder);
  EXPECT_EQ(d.windowTitle(), "COM3 Timeouts");
  EXPECT_FALSE(shown(&d, "txtStatus"));
  const char* names[] = {"txtReadInterval", "txtReadMultiplier", "txtReadConstant", "txtWriteMultiplier",
                         "txtWriteConstant"};
  const char* start[] = {"-1", "0", "0", "0", "500"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text(&d, names[i]), start[i]) << names[i];
  EXPECT_EQ(holder.timeouts, serial::nodeDefaultTimeouts());

  // x30 is not a number and is written as 0. 4000000000 lies above the signed 32-bit limit of
  // 2147483647 and must still come through whole.
  const char* typed[] = {"10", "20", "x30", "4000000000", "50"};
  for (int i = 0; i < 5; ++i) child<QLineEdit>(&d, names[i])->setText(typed[i]);
  click(&d, "cmdSetTimeOuts");
  const serial::CommTimeouts expected{10, 20, 0, 4000000000u, 50};
  // The five values are compared in the store and in the holder, as Set has to update both.
  EXPECT_EQ(serial::loadKeptState("COM3").timeouts, expected);
  EXPECT_EQ(holder.timeouts, expected);
  EXPECT_EQ(text(&d, "txtReadConstant"), "0");  // as written
  EXPECT_FALSE(shown(&d, "txtStatus"));

  click(&d, "cmdDefaultSettings");
  EXPECT_EQ(serial::loadKeptState("COM3").timeouts, serial::nodeDefaultTimeouts());
  EXPECT_EQ(text(&d, "txtReadInterval"), "-1");
  EXPECT_EQ(text(&d, "txtWriteConstant"), "500");

  serial::Port held;
  // With COM3 held open here, the dialog can no longer open it to read the timeouts again.
  ASSERT_EQ(held.open("COM3"), serial::kOk);
  click(&d, "cmdGetTimeOuts");
  EXPECT_TRUE(shown(&d, "txtStatus"));
  EXPECT_EQ(text(&d, "txtStatus"), "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE");
  click(&d, "cmdDefaultSettings");
  EXPECT_TRUE(shown(&d, "txtStatus"));
  EXPECT_EQ(text(&d, "txtStatus"), "");
}

TEST_F(DialogTest, DriverTimeoutDialogTakesCom1WhenNoPortIsNamed) {
  // COM1 gets a path that cannot be opened, so the test shows that the dialog still comes up and
  // that the driver takes the name even when the port cannot be read.
  ASSERT_EQ(serial::setDevicePath("COM1", "/nonexistent/tty"), vor::settings::kSuccess);
  VekComm driver;
  std::string title;
  whenModal([&](QWidget* w) {
    // The title is copied while the dialog is running, because the test has no dialog to ask after
    // the call returns.
    title = w->windowTitle().toStdString();
    click(w, "cmdOk");
  });
  driver.ViewTimeOutSettingsDialog();
  EXPECT_EQ(driver.CommPort(), "COM1");
  EXPECT_EQ(title, "COM1 Timeouts");
  whenModal([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    click(w, "cmdOk");
  });
  // The first dialog left the driver at COM1, so the name is emptied again to make the second one
  // choose for itself.
  driver.CommPort("");
  driver.ViewFlowControlSettingsDialog();
  EXPECT_EQ(driver.CommPort(), "COM1");
  EXPECT_EQ(title, "COM1 Flow Control Settings");
}

TEST_F(DialogTest, FlowControlShowsThePortAndOffersPresets) {
  // These settings differ from the defaults and are stored before the dialog is built, so what it
  // shows must come from the port's own state.
  serial::Dcb start = serial::nodeDefaultDcb();
  start.fOutxDsrFlow = 1;
  start.fDtrControl = serial::DTR_CONTROL_HANDSHAKE;
  start.fTXContinueOnXoff = 1;
  start.XonLim = 300;
  start.XoffLim = 100;
  ASSERT_EQ(serial::keepDcb("COM3", start), vor::settings::kSuccess);
  FlowControlDialog d("COM3");
  EXPECT_EQ(d.windowTitle(), "COM3 Flow Control Settings");
  EXPECT_TRUE(child<QCheckBox>(&d, "chkDsrOutput")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(&d, "chkTxContinue")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(&d, "chkCtsOutput")->isChecked());
  EXPECT_EQ(text(&d, "cboDtrControl"), "Handshake");
  EXPECT_EQ(text(&d, "cboRtsControl"), "Enable");
  EXPECT_EQ(text(&d, "txtXonChar"), "17");
  EXPECT_EQ(text(&d, "txtXoffChar"), "19");
  EXPECT_EQ(text(&d, "txtXonLimit"), "300");
  EXPECT_EQ(text(&d, "txtXoffLimit"), "100");
  EXPECT_FALSE(shown(&d, "txtStatus"));
  auto* apply = child<QPushButton>(&d, "cmdApply");
  auto* reset = child<QPushButton>(&d, "cmdReset");
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_FALSE(reset->isEnabled());

  // A combo choice does not count as a change; a check box does.
  choose(&d, "cboRtsControl", 3);
  EXPECT_FALSE(apply->isEnabled());
  // click toggles the box as a user would. This leaves DSR sensitivity checked, which the presets
  // below then have to clear.
  child<QCheckBox>(&d, "chkDsrSensitivity")->click();
  EXPECT_TRUE(apply->isEnabled());
  EXPECT_TRUE(reset->isEnabled());

  // checked names the boxes a preset turns on; the loop goes through all six boxes, so those not
  // named must be off, whatever the earlier preset or the port had set.
  struct Preset {
    const char* button;
    std::vector<const char*> checked;
    const char* rts;
    const char* dtr;
  };
  const Preset presets[] = {
      {"cmdRtsCts", {"chkCtsOutput"}, "Handshake", "Enable"},
      {"cmdDtrDsr", {"chkCtsOutput"}, "Enable", "Handshake"},  // CTS, not DSR
      {"cmdXoffXon", {"chkXonXoffOutput", "chkXonXoffInput"}, "Enable", "Enable"},
  };
  const char* boxes[] = {"chkCtsOutput", "chkDsrOutput", "chkDsrSensitivity", "chkXonXoffOutput", "chkXonXoffInput",
                         "chkTxContinue"};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.button);
    click(&d, p.button);
    for (const char* b : boxes) {
      const bool want = std::find_if(p.checked.begin(), p.checked.end(), [&](const char* c) {
                          // One side is made a std::string so that the characters are compared and
                          // not the two pointers.
                          return std::string(c) == b;
                        }) != p.checked.end();
      EXPECT_EQ(child<QCheckBox>(&d, b)->isChecked(), want) << b;
    }
    EXPECT_EQ(text(&d, "cboRtsControl"), p.rts);
    EXPECT_EQ(text(&d, "cboDtrControl"), p.dtr);
  }
  // Reset does not go back to what the port had when the dialog opened, which was DSR output on
  // and DTR at Handshake. It clears every box and sets both lines to Enable.
  click(&d, "cmdReset");
  for (const char* b : boxes) EXPECT_FALSE(child<QCheckBox>(&d, b)->isChecked()) << b;
  EXPECT_EQ(text(&d, "cboRtsControl"), "Enable");
  EXPECT_EQ(text(&d, "cboDtrControl"), "Enable");
}

TEST_F(DialogTest, FlowControlApply) {
  {
    FlowControlDialog d("COM3");
    click(&d, "cmdRtsCts");
    child<QLineEdit>(&d, "txtXonChar")->setText("1");
    child<QLineEdit>(&d, "txtXoffChar")->setText("2");
    child<QLineEdit>(&d, "txtXonLimit")->setText("999");  // limits are not taken
    click(&d, "cmdApply");
    EXPECT_FALSE(shown(&d, "txtStatus"));
  }
  serial::Dcb k = kept();
  EXPECT_EQ(classifyFlow(k), kFlowHardware);
  EXPECT_EQ(k.XonChar, 1);
  EXPECT_EQ(k.XoffChar, 2);
  // The 999 typed above has no effect: the limit is still the default.
  EXPECT_EQ(k.XonLim, serial::nodeDefaultDcb().XonLim);
  EXPECT_EQ(k.fDtrControl, serial::DTR_CONTROL_ENABLE);
  EXPECT_EQ(k.BaudRate, 115200u);  // the rest of the port's settings stay

  serial::Port held;
  // The second half repeats the change with the port held. Apply fails, so the store must still
  // show the hardware flow control written by the first half and not Xon/Xoff.
  ASSERT_EQ(held.open("COM3"), serial::kOk);
  FlowControlDialog d("COM3");
  click(&d, "cmdXoffXon");
  click(&d, "cmdApply");
  EXPECT_TRUE(shown(&d, "txtStatus"));
  EXPECT_EQ(text(&d, "txtStatus"), "ERR_INVALID_HANDLE_VALUE_ONCREATEFILE");
  held.close();
  EXPECT_EQ(classifyFlow(kept()), kFlowHardware);
}

// A character code is one byte: 255 is written, 256 or a text that is no
// number would be another character (0), so nothing is written and the
// status line says which box holds it.
TEST_F(DialogTest, FlowControlRefusesACharacterCodeBeyondAByte) {
  {
    // Writes both ends of the allowed range. The values 255 and 0 also serve as markers for the
    // cases below, which must leave them as they are.
    FlowControlDialog d("COM3");
    child<QLineEdit>(&d, "txtXonChar")->setText("255");
    child<QLineEdit>(&d, "txtXoffChar")->setText("0");
    click(&d, "cmdApply");
    EXPECT_FALSE(shown(&d, "txtStatus"));
  }
  ASSERT_EQ(kept().XonChar, 255);
  ASSERT_EQ(kept().XoffChar, 0);
  const struct {
    const char* xon;
    const char* xoff;
    const char* said;
  } cases[] = {
      {"256", "19", "XON Char \"256\" is not a character code from 0 to 255: nothing written"},
      {"17", "4294967296", "XOFF Char \"4294967296\" is not a character code from 0 to 255: nothing written"},
      {"-1", "19", "XON Char \"-1\" is not a character code from 0 to 255: nothing written"},
      {"17", "x", "XOFF Char \"x\" is not a character code from 0 to 255: nothing written"},
  };
  // One bad box stops the whole write: in the first case the XOFF code 19 is valid, yet the stored
  // 0 stays. 4294967296 is 2 to the 32nd, which would turn into 0 if it were cut to 32 bits before
  // the range check.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xon) + " " + c.xoff);
    FlowControlDialog d("COM3");
    child<QLineEdit>(&d, "txtXonChar")->setText(c.xon);
    child<QLineEdit>(&d, "txtXoffChar")->setText(c.xoff);
    click(&d, "cmdApply");
    EXPECT_TRUE(shown(&d, "txtStatus"));
    EXPECT_EQ(text(&d, "txtStatus"), c.said);
    EXPECT_EQ(kept().XonChar, 255);
    EXPECT_EQ(kept().XoffChar, 0);
  }
}

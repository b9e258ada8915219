// The console's node queries: the three buttons, the query threads, the
// pings and the Telnet session, on CDrovikDlg.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include <fmt/format.h>

#include "config_control/malvordata/kestra_data.h"
#include "platform/clock/clock.h"
#include "serial_driver/dialogs/node_test.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "system_emulator/drovik/drovik_dlg.h"
#include "executive_services/common/node_query_client.h"
#include "system_emulator/drovik/query_dialogs.h"
#include "typer/common/status_bar.h"
#include "platform/threads/thread_start.h"

namespace vor::drovik {

using namespace std::chrono_literals;

namespace {

// Runs node queries, pings, Telnet sessions and the link test on worker threads and reports back
// to the console window. A button fills request_, then StartNemQuery copies it and starts two
// threads: one draws progress dots, the other does the exchange and then ends the dots. Worker
// text goes through a DisplaySink into the display list, while title and status changes are posted
// as queued calls. busy_ bars a second query while one runs, waiter_ keeps the dots going, and
// pingLock_ guards both the list of ping threads and the shared Telnet session.
constexpr auto kDotPause = 250ms;
// The waiter starts over once its count is above this number, so a line grows to 21 dots, about
// 5.25 seconds at 250 ms a dot.
constexpr int kMaxDots = 20;

// Lines of the workers go to the display list; the window itself is
// reached only through queued calls.
class DisplaySink : public QuerySink {
 public:
  // waiter may be null, as it is for pings and the link test, which draw no dots. The sink keeps a
  // bare reference, so the window has to outlive every worker that holds one; joinWorkers is what
  // waits for them.
  DisplaySink(CDrovikDlg& dlg, std::atomic<bool>* waiter) : dlg_(dlg), waiter_(waiter) {}
  void queue(std::string text, Ink ink) override {
    switch (ink) {
      case Ink::Tcp: dlg_.QueueTcpText(std::move(text)); break;
      case Ink::Serial: dlg_.QueueSerialText(std::move(text)); break;
      case Ink::Error: dlg_.QueueColouredText(std::move(text), kErrorColour); break;
    }
  }
  void refresh() override { dlg_.setNewData(); }
  // Ends the dots when a result is reported, before the query itself is over. Nothing is notified
  // here, so the waiter notices at the end of its current pause.
  void resultIn() override {
    if (waiter_) *waiter_ = false;
  }

 private:
  CDrovikDlg& dlg_;
  std::atomic<bool>* waiter_;
};

}  // namespace

// Sets the hint texts and also wires the clicks of 1031, 1032 and 1033; the other buttons get only
// their texts here. The button pointers are used without a test, so the buttons must exist before
// this runs.
void CDrovikDlg::buttonHints() {
  struct Hint {
    int id;
    const char* text;
    bool status;
  } hints[] = {
      {1, "Close all connections, clean up resources and shut down, good bye.", true},
      {1031, "Select a Zep System to view connected devices NemC type of listing.", false},
      {1032, "Select this option to execute last command.", true},
      {1033, "Select this option for a new Nem command, status request, or general query.", true},
      {1053, "Select this option to send Nem .hex file(Nem Load option)...", true},
      {1055, "Select this option to recv an Nem .hex file...", true},
      {1056, "Select this option to test your serial and TCP connection...", true},
  };
  for (const Hint& h : hints) {
    QPushButton* b = buttons_[h.id];
    // The longest text in the table, the one for 1033, has 75 characters, so the cut shows only if
    // a hint grows past 79. The status tip takes the text whole.
    b->setToolTip(QString::fromUtf8(h.text).left(79));
    if (h.status) b->setStatusTip(QString::fromUtf8(h.text));
  }
  connect(buttons_[1033], &QPushButton::clicked, this, [this] {
    // A query started by hand is not part of the link test. StartNemQuery copies this flag into
    // the request and the finisher reads it again, so it has to be down before either runs.
    testArmed_ = false;
    NewNemQuery();
  });
  connect(buttons_[1032], &QPushButton::clicked, this, [this] {
    testArmed_ = false;
    RepeatLastNemCommand();
    view_->setFocus();
  });
  connect(buttons_[1031], &QPushButton::clicked, this, [this] {
    RequestNemConnectionStatus();
    view_->setFocus();
  });
}

// Rereads the title on every call, so the caption follows what OnPortSetup wrote for the port. It
// is more than a getter: setup_.windowTitle is overwritten and windowTitleRead_ is set.
std::string CDrovikDlg::WindowTitleText() {
  setup_.windowTitle = ReadPortSetting(portName_, kWindowTitle, kMainCaption);
  windowTitleRead_ = true;
  return fmt::format("{} = {}", portName_, setup_.windowTitle);
}

void CDrovikDlg::SetMainTitle(const std::string& text) {
  setWindowTitle(QString::fromStdString(queryOnly() ? std::string(kQueryOnlyCaption) : text));
}

// The database is read before the lock is taken, so other users of addressBook_ wait only for the
// assignment. The caller gets a copy it can split without holding the lock.
std::string CDrovikDlg::ReadNemAddressBook() {
  kestra::KestraData control;
  control.OpenNemDataBase();
  std::string book = control.NemData();
  control.CloseNemDataBase();
  std::lock_guard lock(addressBookLock_);
  addressBook_ = book;
  return book;
}

// open() returns at once, so the work sits in the finished handler. The handler reads request_,
// not the dialog, so the user's choices have to be there by the time the dialog closes.
void CDrovikDlg::NewNemQuery() {
  // RequestNemConnectionStatus leaves this flag up after an ordinary listing; without the reset,
  // the new query would go out as a listing too.
  request_.statusListing = false;
  auto* dialog = new IPAddressDLG(*this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    // Tested before the dialog's result, so while a query runs even a cancelled dialog gets the
    // stand-by message.
    if (busy_) {
      QueueTcpText(" Nem processing thread still active.  Stand-by.\r\n");
    } else if (result != QDialog::Accepted) {
      QueueTcpText("\r\n Query Request Cancelled..\r\n\r\n");
    } else if (request_.address == "0.0.0.0") {
      // The same text is the fallback that OnOpenSerialPort and DisplayPortSetting load when
      // reading the last address, so it stands for no address at all.
      QueueTcpText(" No IPAddress entered into data field.  Aborting Request!\r\n\r\n");
    } else {
      setup_.lastIpAddrUsed = request_.address;
      // Saved under the port's name; the next opening of that port makes it the current address
      // again.
      WritePortValue(portName_, kLastIpAddrUsed, request_.address);
      // A ping gets its own thread and leaves busy_ alone, so it draws no dots and does not block
      // a query.
      if (request_.command == kPingCommand) {
        QueueTcpText(fmt::format("\r\n PINGing IPAddress {}\r\n\r\n", request_.address));
        StartNemPing(request_.address);
      } else {
        QueueTcpText("\r\n Starting connection request to Nem.\r\n\r\n");
        QueueTcpText(fmt::format(" Connecting to [{}]\r\n", request_.address));
        StartNemQuery();
      }
    }
    view_->setFocus();
  });
  dialog->open();
}

// Works from whatever request_ still holds. The ping case comes before the busy test, so a ping
// can be repeated while a query is running.
void CDrovikDlg::RepeatLastNemCommand() {
  if (request_.address.empty()) {
    QueueTcpText("\r\n Bad IPAddress connection failed.\r\n");
  } else if (request_.command == kPingCommand) {
    QueueTcpText(fmt::format("\r\nPINGing IPAddress {}\r\n\r\n", request_.address));
    StartNemPing(request_.address);
  } else if (busy_) {
    QueueTcpText("\r\n Query thread still processing\r\n");
  } else {
    QueueTcpText("\r\n Starting connection request to Nem\r\n");
    QueueTcpText(fmt::format(" Connecting to = [{}] \r\n", request_.address));
    StartNemQuery();
  }
}

// Presets a status listing with command 1 and then takes the same path as NewNemQuery, but has no
// ping branch and does not save the address as the port's last one.
void CDrovikDlg::RequestNemConnectionStatus() {
  request_.statusListing = true;
  request_.command = 1;
  auto* dialog = new NemConnectionDlg(*this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (busy_) {
      QueueTcpText(" Nem processing thread still active.  Stand-by.\r\n");
    } else if (result != QDialog::Accepted) {
      QueueTcpText("\r\n Canceled request for Nem connection.\r\n");
    } else if (request_.address == "0.0.0.0") {
      QueueTcpText(" No IPAddress entered into data field.  Aborting Request!\r\n\r\n");
    } else {
      QueueTcpText("\r\n Starting connection request to Nem.\r\n\r\n");
      QueueTcpText(fmt::format(" Connecting to [{}]\r\n", request_.address));
      StartNemQuery();
    }
    view_->setFocus();
  });
  dialog->open();
}

void CDrovikDlg::StartNemQuery() {
  // Counted ahead of the busy test, so a start that is turned away counts as well.
  ++statusQueries_;
  if (busy_) return;
  // Threads of the last query have ended or are about to.
  if (waiterThread_.joinable()) waiterThread_.join();
  // Assigning to a std::thread that is still joinable ends the program, so both joins must come
  // before the new threads are stored. They are short, because the finisher clears busy_ as its
  // last step and has lowered waiter_ by then.
  if (finisherThread_.joinable()) finisherThread_.join();
  // The finisher works on this copy, since a dialog may change request_ on the window's thread
  // while the query is running.
  QueryRequest q;
  q.address = request_.address;
  q.port = static_cast<std::uint16_t>(request_.port);
  // The cast keeps only the low 8 bits, so 256 would become 0. The finisher is therefore also
  // handed the full number, and chooses Telnet by that.
  q.command = static_cast<std::uint8_t>(request_.command);
  q.data1 = request_.data1;
  q.data2 = request_.data2;
  q.statusListing = request_.statusListing;
  // A name request counts only together with a status listing, so a mark left over in request_
  // cannot turn a plain query into one.
  q.nameRequest = request_.nameRequest && request_.statusListing;
  q.hexDisplay = hexDisplay_;
  q.testArmed = testArmed_;
  // Both marks go up before any thread runs and come down in the finisher,
  // so the progress dots end with every query however quickly it ends.
  busy_ = true;
  waiter_ = true;
  waiterThread_ = vor::threads::spawn("vor-query-wait", [this] { NemQueryWaiter(); });
  finisherThread_ = vor::threads::spawn("vor-query-end", [this, q, command = request_.command] { NemQueryFinisher(q, command); });
}

void CDrovikDlg::NemQueryWaiter() {
  // A dot that reaches the window after the query ended is not shown.
  auto status = [this](std::string text) {
    // Widgets may be touched only on the window's thread, so the call carries its own copy of the
    // text. waiter_ is read when the call runs, not when it is posted.
    QMetaObject::invokeMethod(
        this, [this, text = std::move(text)] { if (waiter_) SetStatusText(text); }, Qt::QueuedConnection);
  };
  std::string text = "Processing Request.";
  status(text);
  int dots = 0;
  auto& clock = clock::Clock::current();
  std::unique_lock lock(waiterLock_);
  while (waiter_) {
    if (dots > kMaxDots) {
      text = "Processing Request";
      dots = 0;
    }
    text += " .";
    ++dots;
    status(text);
    // The predicate lets the finisher's wake end the pause early, so joining this thread need not
    // wait out the full 250 ms.
    clock.waitFor(lock, waiterWake_, kDotPause, [this] { return !waiter_; });
  }
}

// Blocks in the exchange or the Telnet session until it ends, then shuts the query down in a fixed
// order: waiter_ falls, queryEnded is posted, busy_ is cleared.
void CDrovikDlg::NemQueryFinisher(QueryRequest q, int command) {
  DisplaySink sink(*this, &waiter_);
  QueryOutcome outcome;
  try {
    if (command == kTelnetCommand) {
      auto session = std::make_shared<TelnetSession>();
      {
        std::lock_guard lock(pingLock_);
        // Stored before run() blocks this thread, so that SendTelnetByte can pass keys to the
        // session and joinWorkers can abort it.
        telnet_ = session;
      }
      session->run(q.address, q.port, sink);
    } else {
      outcome = RunNemQuery(q, sink);
    }
  } catch (const std::exception&) {
    // An exception leaving a thread function would end the program. After this catch the outcome
    // keeps its defaults and the steps below still run, so the dots and busy_ end as they do after
    // a good query.
    QueueSerialText("\r\n Nem Query thread terminated with an error.\r\n");
  }
  {
    // Without the lock, waiter_ could fall and the wake be sent between the waiter's test and its
    // sleep, and the wake would be lost.
    std::lock_guard lock(waiterLock_);
    waiter_ = false;
  }
  waiterWake_.notify_all();
  const bool nameRequest = q.nameRequest;
  QMetaObject::invokeMethod(this, [this, outcome, nameRequest] { queryEnded(outcome, nameRequest); },
                            Qt::QueuedConnection);
  // testArmed_ is read afresh here rather than from q, so this follows the link test's state at
  // the end of the query. Command 149, which RequestSeparatorOutput also sends, gets no message.
  if (command != 149 && testArmed_) {
    QueueSerialText(" Query finished.. \r\n");
    setNewData();
  }
  // Cleared last, so a new StartNemQuery that gets past its busy test finds this thread about to
  // return and joins it quickly.
  busy_ = false;
}

// Runs on the window's thread, posted by the finisher, which is why it may change request_,
// nodeName_ and the title without a lock.
void CDrovikDlg::queryEnded(const QueryOutcome& outcome, bool nameRequest) {
  SetStatusText(" Query finished.. ");
  if (nameRequest) {
    // A name request ends its modes whatever its outcome, so the next
    // Connection status listing is shown.
    request_.nameRequest = request_.statusListing = false;
    request_.command = 0;
    if (outcome.nameReceived) {
      // Has to be stored before the title is built, because sessionTitle reads nodeName_.
      nodeName_ = outcome.nodeName;
      SetMainTitle(sessionTitle(driver_ && driver_->IsActive() != 0));
    }
  }
  if (outcome.connectFailed)
    SetMainTitle(sessionTitle(true));
  update();
}

// Either form starts with the port name and its title, as in "P = T"; the closed form puts
// [disconnected] after them. Address and node name come from the current state, so callers update
// those first.
std::string CDrovikDlg::sessionTitle(bool open) {
  return open ? fmt::format("{}               IP = {} Nem = {}", WindowTitleText(), request_.address, nodeName_)
              : fmt::format("{} {}              IP = {} Nem = {}", WindowTitleText(), "[disconnected]", request_.address,
                            nodeName_);
}

// Pings may run side by side, each with its own thread and sink. A finished thread stays in pings_
// until joinWorkers takes it out.
void CDrovikDlg::StartNemPing(const std::string& address) {
  std::lock_guard lock(pingLock_);
  pings_.push_back(vor::threads::spawn("vor-ping", [this, address] {
    DisplaySink sink(*this, nullptr);
    PingNem(address, PingVariant::Query, sink);
  }));
}

void CDrovikDlg::StartDialogPing(const std::string& address, PingVariant variant) {
  std::lock_guard lock(pingLock_);
  // Address and variant are captured by value, because the caller's string may be gone before the
  // ping ends.
  pings_.push_back(vor::threads::spawn("vor-ping", [this, address, variant] {
    DisplaySink sink(*this, nullptr);
    PingNem(address, variant, sink);
  }));
}

// Blocks the caller for the whole ping and changes the application's cursor, so it belongs on the
// window's thread. Workers call PingNem directly instead.
PingOutcome CDrovikDlg::PingNemAddress(const std::string& address) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  DisplaySink sink(*this, nullptr);
  PingOutcome out = PingNem(address, PingVariant::Sync, sink);
  // Qt keeps override cursors on a stack, so each one set needs its own restore or the wait cursor
  // stays.
  QApplication::restoreOverrideCursor();
  return out;
}

// The pointer is copied under the lock and used after its release, so a slow send holds up nobody
// waiting for pingLock_. The copy also keeps the session alive if a new Telnet query replaces
// telnet_. With no session yet, the byte is dropped.
void CDrovikDlg::SendTelnetByte(char c) {
  std::shared_ptr<TelnetSession> session;
  {
    std::lock_guard lock(pingLock_);
    session = telnet_;
  }
  if (session) session->send(c);
}

// The order matters: a Telnet session is aborted first, or the finisher's join could wait for as
// long as the session lasts. The finisher is joined before the waiter because it is the one that
// lowers waiter_.
void CDrovikDlg::joinWorkers() {
  {
    std::lock_guard lock(pingLock_);
    if (telnet_) telnet_->abort();
  }
  if (finisherThread_.joinable()) finisherThread_.join();
  if (waiterThread_.joinable()) waiterThread_.join();
  std::vector<std::thread> pings;
  {
    std::lock_guard lock(pingLock_);
    // The threads are moved to a local list so that pingLock_ is free during the joins, which can
    // take long. A second call finds the list empty.
    pings.swap(pings_);
  }
  for (std::thread& t : pings) t.join();
}

// ---- the TEST button ----------------------------------------------------------------

namespace {

constexpr const char* kStars = " *********************************************************************\r\n";

// The node's name from its status reply; nullopt with the failure's text.
std::optional<std::string> QueryNodeName(const std::string& address, std::string* failure) {
  const pinwick::NameReply reply = pinwick::nameReply(address);
  if (reply.ok) return reply.text;
  *failure = reply.text;
  return std::nullopt;
}

}  // namespace

void CDrovikDlg::OnTestButton() {
  // What the test works on is taken now, on the window's thread.
  ConnectionTestPlan plan;
  plan.serialAddress = setup_.serialTestIp;
  plan.serialName = setup_.serialTestName;
  plan.port = portName_;
  plan.portOpen = driver_ && driver_->IsActive() != 0;
  plan.lastAddress = request_.address;
  plan.lastName = nodeName_;
  std::lock_guard lock(pingLock_);
  // Kept with the pings, so joinWorkers waits for a link test as well. The lambda holds its own
  // copy of the plan, which goes out of scope here.
  pings_.push_back(vor::threads::spawn("vor-link-test", [this, plan] { ConnectionTestThread(plan); }));
}

// Runs the two tests one after the other, the second whatever the first gave. A failed step is
// written in the error colour and marks its test. Addresses and names come from the plan, so a
// change in the window does not shift the target midway.
void CDrovikDlg::ConnectionTestThread(const ConnectionTestPlan& plan) {
  DisplaySink sink(*this, nullptr);
  const auto ok = [this](const std::string& t) { QueueSerialText(t); };
  const auto bad = [this](const std::string& t) { QueueColouredText(t, kErrorColour); };
  ok(std::string("\r\n") + kStars + kStars + " ***                      Test Button Pressed                      ***\r\n" + kStars + kStars +
     "\r\n");

  // Test 1: the node of the serial port's setup.
  bool test1 = true;
  ok(std::string(kStars) + " * Test 1) COM Port and associated IP connection to Nem              *\r\n" +
     " *         (From - Serial Port/COM Port Properties/Port Setup)       *\r\n" + kStars + "\r\n");
  ok(fmt::format(" Testing IP = {} Nem = {} \r\n", plan.serialAddress, plan.serialName));
  if (!PingNem(plan.serialAddress, PingVariant::Sync, sink).ok) {
    bad(fmt::format(" PING failed for IP = {} Nem = {} \r\n", plan.serialAddress, plan.serialName));
    test1 = false;
  } else {
    ok(fmt::format("\r\n Contacting IPAddress {} \r\n", plan.serialAddress));
    std::string failure;
    if (const auto name = QueryNodeName(plan.serialAddress, &failure)) {
      ok(fmt::format(" Nem Name = {} \r\n", *name));
    } else {
      bad(fmt::format(" Nem Query failed for IP = {} Nem = {} \r\n", plan.serialAddress, plan.serialName));
      test1 = false;
    }
    // A closed port fails test 1 but skips only the serial part; the ping and name query have been
    // reported by now.
    if (!plan.portOpen) {
      bad("\r\n ERROR: serial port closed...\r\n");
      test1 = false;
    } else {
      // Armed before the node is asked for output, so that text which comes back at once still
      // counts.
      serialRx_.armTest(1);
      testArmed_ = true;
      ok(fmt::format("\r\n Requesting Nem to output text to serial port {}.\r\n", plan.port));
      // The result is not used: this test is judged by text arriving on the port, while test 2
      // goes by the node's reply.
      RequestSeparatorOutput(plan.serialAddress);
      int waits = 0;
      // Waits at most 13 times 250 ms, which is 3.25 s, on top of the 2 s RequestSeparatorOutput
      // sleeps after a good reply. Received bytes are delivered on the window's thread, so that
      // thread must stay free for the mark to fall.
      while (serialRx_.testArmed() && waits < 13) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ++waits;
      }
      if (serialRx_.testArmed()) {
        // Taken back so that port text arriving later is not counted for a test that is over.
        serialRx_.disarmTest();
        bad(fmt::format("\r\n ERROR: No data received from serial port {}..\r\n", plan.port));
        test1 = false;
      }
      testArmed_ = false;
    }
  }

  // Test 2: the node last queried.
  bool test2 = true;
  ok(std::string("\r\n") + kStars + " * Test 2) Nem Query IP Address                                      *\r\n" +
     " *         (Currrent Nem address from New Query Button)              *\r\n" + kStars + "\r\n");
  std::string failure;
  // Asked ahead of the ping only to put a name in the heading. A failure here shows its text in
  // place of the name and does not fail the test.
  const auto lastName = QueryNodeName(plan.lastAddress, &failure);
  ok(fmt::format(" Testing IP = {} Nem = {} \r\n", plan.lastAddress, lastName ? *lastName : failure));
  if (!PingNem(plan.lastAddress, PingVariant::Sync, sink).ok) {
    bad(fmt::format(" PING failed for IP = {} Nem = {} \r\n", plan.lastAddress, plan.lastName));
    test2 = false;
  } else {
    ok(fmt::format("\r\n Contacting IPAddress {} \r\n", plan.lastAddress));
    if (const auto name = QueryNodeName(plan.lastAddress, &failure)) {
      ok(fmt::format(" Nem Name = {} \r\n", *name));
    } else {
      bad(fmt::format(" Nem Query failed for IP = {}\r\n", plan.lastAddress));
      test2 = false;
    }
    ok("\r\n Requesting Nem to output text to serial port of Query \r\n");
    if (!RequestSeparatorOutput(plan.lastAddress)) {
      bad("\r\n ERROR: Nem Output failed \r\n Test 2 failed \r\n");
      test2 = false;
    }
  }

  // The first two cases settle equal results, so at the third exactly one test has passed and
  // test1 alone tells which.
  const std::string summary = test1 && test2   ? " ***                  All Tests - Passed OK                        ***\r\n"
                              : !test1 && !test2 ? " ***                  All Tests - Failed                           ***\r\n"
                              : test1           ? " ***            Test 1 Passsed OK  Test 2 Failed                   ***\r\n"
                                                : " ***              Test 1 Failed  Test 2 Passed OK                  ***\r\n";
  const std::string text = std::string("\r\n") + kStars + kStars + summary + kStars + kStars + "\r\n";
  if (test1 && test2)
    ok(text);
  else
    bad(text);
  setNewData();
}

// Sends command 149 and blocks through the exchange, plus two seconds after a good reply, so it
// should be called from a worker and not from the window's thread.
bool CDrovikDlg::RequestSeparatorOutput(const std::string& address) {
  const nodequery::ExchangeResult r = nodequery::exchangeWithNode(address, nodequery::makeRequest(149, 0, 0));
  if (!r.ok) {
    std::string text = pinwick::exchangeFailureText(r);
    // Drops one trailing newline, so the line end added next does not leave an empty line. back()
    // is undefined on an empty string, hence the test before it.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    QueueSerialText(text + "\r\n");
    return false;
  }
  QueueSerialText(" Nem Output received OK\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  return true;
}

}  // namespace vor::drovik

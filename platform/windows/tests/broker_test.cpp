// Windows across processes: the test process and its peers
// (windows_test_peer) find each other's windows and post to them through
// the brokers; peers that hang, stop or die; and what a broker makes of
// calls and answers that do not fit.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/bus/bus.h"
#include "platform/windows/tests/peer_protocol.h"
#include "platform/windows/tests/windows_test_support.h"
#include "platform/windows/windows.h"

namespace vor::windows::testing {
namespace {

// Checks the window calls between processes. Each Peer starts a real second program, registers its
// windows there and reports what their handlers saw, while the test searches and posts from its
// own process. A post that succeeds has not yet been handled, so the tests wait for a sentinel or
// a report line before they count messages. Later tests turn this round: raw D-Bus calls go to
// this process's own broker over a second connection, and FakeProcess puts made-up brokers on the
// bus whose List answers a search has to sift.
constexpr std::uint32_t kButtonConfigDone = 0x528;
constexpr std::uint32_t kSentinel = Peer::kSentinel;

class WindowsBrokerTest : public ::testing::Test {
 protected:
  // The registry is made on first use and needs a QCoreApplication, so the application has to be
  // there before a test registers or searches.
  void SetUp() override { ensureApp(); }

  // Leaves one sentinel message in the peer's report for a window it is given, which checks on the
  // number of messages have to allow for.
  static void settle(const Peer& peer, const std::vector<Handle>& windows) { peer.settle(windows); }

  // Compares handle, message and both parameters, so a message that arrived twice counts 2 and one
  // that arrived with another parameter counts 0.
  static int count(const Peer& peer, const PeerMessage& m) {
    const auto all = peer.messages();
    return static_cast<int>(std::count(all.begin(), all.end(), m));
  }

  // Keeps the order of the listing, so comparing the result checks the order as well as the
  // captions.
  static std::vector<std::string> captions(const std::vector<WindowInfo>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w.caption);
    return out;
  }
};

TEST_F(WindowsBrokerTest, AnotherProcessIsFoundByCaptionTextAndSeesThePostOnce) {
  Peer peer({"Typer 7 Port:50020 10.1.2.3", "Lyr2 Station Port:50440 10.1.2.3", "msgonly:Lyr2 events"});
  const Handle typer = peer.handle(0), lyr2 = peer.handle(1), events = peer.handle(2);

  // findFirst takes a part of a caption, findExact the whole of it. The text "events" occurs only
  // in the message-only window's caption, which searches leave out although isWindow knows its
  // handle.
  EXPECT_EQ(findFirst("Port:50020"), typer);
  EXPECT_EQ(findExact("Lyr2 Station Port:50440 10.1.2.3"), lyr2);
  EXPECT_EQ(findAll("events"), std::vector<Handle>{});
  EXPECT_TRUE(isWindow(events));
  EXPECT_TRUE(isWindow(typer));

  ASSERT_TRUE(post(findFirst("Port:50020"), kButtonConfigDone, 68, 357));
  // The sentinel is queued behind the post, so once it has been seen, a second copy of the message
  // would have been seen too and the count of 1 is final.
  settle(peer, {typer});
  EXPECT_EQ(count(peer, {typer, kButtonConfigDone, 68, 357}), 1);
  EXPECT_EQ(peer.messages().size(), 2u);  // that one and the sentinel

  // Searched twice and posted twice: a window whose caption holds both
  // texts gets the message twice.
  for (const char* text : {"Port:", "Lyr2"})
    for (Handle h : findAll(text)) ASSERT_TRUE(post(h, kButtonConfigDone, 68, 358));
  settle(peer, {typer, lyr2});
  EXPECT_EQ(count(peer, {typer, kButtonConfigDone, 68, 358}), 1);
  // "Port:" is in both captions and "Lyr2" only in the second, so typer gets 1 and lyr2 1 + 1 = 2.
  // "Lyr2 events" holds the text too, but is message-only and not found.
  EXPECT_EQ(count(peer, {lyr2, kButtonConfigDone, 68, 358}), 2);

  // A message-only window takes posts too.
  ASSERT_TRUE(post(events, 0x531, 0, -1));
  settle(peer, {events});
  EXPECT_EQ(count(peer, {events, 0x531, 0, -1}), 1);

  // Several in one post arrive once each and in their order; message 0 is
  // a check only. A handle the peer does not have takes none.
  const Message several[] = {{kButtonConfigDone, 1, 2}, {0, 9, 9}, {kButtonConfigDone, 3, -4}, {0x531, 5, 6}};
  // Taken after the last settle, so what the report holds from this index on belongs to the posts
  // below.
  const std::size_t before = peer.messages().size();
  ASSERT_TRUE(post(typer, several));
  settle(peer, {typer});
  const auto all = peer.messages();
  // Three of the four messages are delivered and the sentinel follows them: 3 + 1 = 4. An ASSERT,
  // because the slice below reads that far.
  ASSERT_GE(all.size(), before + 4);
  // Compares the three messages as a run, which checks their order and that nothing came between
  // them. The sentinel after them is left out.
  EXPECT_EQ(std::vector<PeerMessage>(all.begin() + static_cast<std::ptrdiff_t>(before), all.begin() + before + 3),
            (std::vector<PeerMessage>{{typer, kButtonConfigDone, 1, 2},
                                      {typer, kButtonConfigDone, 3, -4},
                                      {typer, 0x531, 5, 6}}));
  // A handle is the process id above nine bits of window number: process 1000 and number 511 give
  // 1000 * 512 + 511 = 512511. The peer's process exists here, so it is the number that fails.
  EXPECT_FALSE(post((Handle(peer.pid()) << 9) | 511, several));

  // The peer's new caption is what others find.
  ASSERT_TRUE(post(typer, kRetitleMessage, 7, 0));
  // The post returns before the peer's handler has changed the caption, so the search is repeated
  // until it shows. The handle stays the same through the change.
  ASSERT_TRUE(pumpUntil([&] { return findExact("Retitled 7") == typer; }));
  EXPECT_EQ(findFirst("Port:50020"), 0u);
}

TEST_F(WindowsBrokerTest, AHandlerIsToldWhichProcessPostedItsMessage) {
  // The third sender has to be a program that does not use this library, so the test is skipped
  // where gdbus is missing.
  if (QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) GTEST_SKIP() << "gdbus is not installed";
  std::vector<std::pair<std::int64_t, pid_t>> seen;
  // The sender is asked for inside the handler, because messageSender() answers for the message
  // being handled and is 0 at other times.
  Window w("Sender check", [&](std::uint32_t, std::int64_t wParam, std::int64_t) {
    seen.emplace_back(wParam, messageSender());
    return true;
  });
  EXPECT_EQ(messageSender(), 0);  // outside a handler

  ASSERT_TRUE(post(w.handle(), WM_USER + 5, 1, 0));
  std::thread worker([&] { post(w.handle(), WM_USER + 5, 2, 0); });
  // The join blocks the UI thread, so a post that waited for the handler would hang here. It also
  // fixes the order of messages 1 and 2.
  worker.join();
  // Another process, through its bus connection.
  QProcess gdbus;
  gdbus.start(QStringLiteral("gdbus"),
              {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
               QStringLiteral("com.brakmoor.vor.proc.p%1").arg(::getpid()), QStringLiteral("--object-path"),
               QStringLiteral("/windows"), QStringLiteral("--method"), QStringLiteral("com.brakmoor.vor.Windows.Post"),
               QString::number(w.handle()), QString::number(WM_USER + 5), QStringLiteral("3"), QStringLiteral("0")});
  ASSERT_TRUE(gdbus.waitForStarted());
  // Read while the program is known to have started: QProcess gives 0 as the process id once it
  // has ended.
  const pid_t stranger = static_cast<pid_t>(gdbus.processId());
  // QProcess learns of the program's end through the event loop, so the state is polled while
  // events are pumped.
  ASSERT_TRUE(pumpUntil([&] { return gdbus.state() == QProcess::NotRunning; }));
  ASSERT_EQ(gdbus.exitCode(), 0) << gdbus.readAllStandardError().toStdString();
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 3; }));
  // A worker thread counts as this process, just as the UI thread does. The id for message 3 is
  // that of gdbus itself, not of a bus daemon in between.
  const std::vector<std::pair<std::int64_t, pid_t>> expected{{1, ::getpid()}, {2, ::getpid()}, {3, stranger}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(messageSender(), 0);
}

TEST_F(WindowsBrokerTest, TheListingAcrossProcessesIsInRegistrationOrder) {
  // The registrations alternate between this process and its peers, so a listing grouped by
  // process or sorted by process id would not give the order expected below.
  Window first("Order 1", {});
  Peer a({"Order 2"});
  Window third("Order 3", {});
  Peer b({"Order 4", "Order 5"});

  const auto listed = listWindows();
  EXPECT_EQ(captions(listed), (std::vector<std::string>{"Order 1", "Order 2", "Order 3", "Order 4", "Order 5"}));
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[1].handle, a.handle(0));
  EXPECT_EQ(listed[3].handle, b.handle(0));
  // Windows of one process keep their order among themselves too: the second one of b follows its
  // first.
  EXPECT_EQ(listed[4].handle, b.handle(1));
  EXPECT_EQ(processOf(listed[1].handle), a.pid());

  EXPECT_EQ(findFirst("Order"), first.handle());
  first.reset();
  // With the first window gone the next in order is the answer, although it belongs to another
  // process.
  EXPECT_EQ(findFirst("Order"), a.handle(0));
  EXPECT_EQ(findAll("Order"), (std::vector<Handle>{a.handle(0), third.handle(), b.handle(0), b.handle(1)}));
}

TEST_F(WindowsBrokerTest, TheWindowsOfAKilledProcessVanish) {
  Peer gone({"Gone Port:1", "Gone Port:2"});
  Peer stays({"Stays Port:3"});
  EXPECT_EQ(findAll("Port:"), (std::vector<Handle>{gone.handle(0), gone.handle(1), stays.handle(0)}));
  // The peer ends without unregistering anything, so its windows have to vanish because the
  // process has gone.
  gone.kill();
  EXPECT_EQ(findAll("Port:"), std::vector<Handle>{stays.handle(0)});
  // The Peer object still knows the handles of its dead process. They keep their shape, but name
  // no window.
  EXPECT_FALSE(post(gone.handle(0), kButtonConfigDone, 68, 357));
  EXPECT_FALSE(isWindow(gone.handle(1)));
  EXPECT_TRUE(isWindow(stays.handle(0)));
}

TEST_F(WindowsBrokerTest, AHungProcessIsStillFoundAndHandlesPostsOnceItWakes) {
  Peer peer({"Busy Port:50100"});
  const Handle h = peer.handle(0);
  ASSERT_TRUE(post(h, kHangMessage, 0, 0));
  // The posts below must find the UI thread already blocked, so the test waits until the peer has
  // reported it.
  ASSERT_TRUE(peer.waitForLine("hung"));

  // Search, post and check are all answered while the peer's UI thread stands still, so none of
  // them may depend on that thread. The post is queued there until it wakes.
  EXPECT_EQ(findFirst("Busy Port:50100"), h);
  EXPECT_TRUE(post(h, kButtonConfigDone, 68, 357));
  EXPECT_TRUE(isWindow(h));
  EXPECT_EQ(count(peer, {h, kButtonConfigDone, 68, 357}), 0);  // its UI thread is still blocked

  peer.wake();
  ASSERT_TRUE(peer.waitForLine(fmt::format("msg {} {} 68 357", h, kButtonConfigDone)));
  const auto lines = peer.lines();
  const auto awake = std::find(lines.begin(), lines.end(), "awake");
  const auto seen = std::find(lines.begin(), lines.end(), fmt::format("msg {} {} 68 357", h, kButtonConfigDone));
  // Both iterators point into the same report, so the earlier line compares as less. If "awake"
  // were missing, its iterator would be the end and the check would fail.
  EXPECT_LT(awake, seen);
}

// A process that exists and does not answer in time is not taken for one
// that has gone: the windows it listed last stay listed (marked), it is
// named with its program, and a post to it says it did not answer. Once it
// has ended it is gone from every search.
TEST_F(WindowsBrokerTest, AProcessThatDoesNotAnswerIsNotTakenForGone) {
  Peer seen({"Seen Port:3"});
  Peer unseen({"Unseen Port:4"});
  Peer running({"Running Port:5"});
  Recorder r;
  Window own("Own Port:6", r.handler());
  // This process has seen one of them answer before it stops; the other
  // stops before it is ever asked (once it is on the bus).
  ASSERT_TRUE(pumpUntil([&] {
    return !bus::Bus::session().nameOwner(QStringLiteral("com.brakmoor.vor.proc.p%1").arg(unseen.pid())).isEmpty();
  })) << "the peer never came on the bus";
  // Stopped before any search has asked it, so this process has no earlier list of its windows to
  // fall back on.
  unseen.stop();
  // Besides checking the caption, this search gives the process a list to remember for this peer.
  // Without it the stopped peer's window would be missing from the next search.
  ASSERT_EQ(findFirst("Seen Port:3"), seen.handle(0));
  seen.stop();

  // Posted before the search; the search's wait must not run it.
  ASSERT_TRUE(post(own.handle(), WM_USER + 5, 1, 2));
  const Search found = searchWindows();
  // The window of `unseen` is missing, since nothing is known of it but its process. The
  // remembered window keeps its place in registration order.
  EXPECT_EQ(captions(found.windows), (std::vector<std::string>{"Seen Port:3", "Running Port:5", "Own Port:6"}));
  // `answered` is expected to be false for the one window that comes from a remembered list and
  // true for the others, this process's own window included.
  for (const WindowInfo& w : found.windows) EXPECT_EQ(w.answered, w.handle != seen.handle(0)) << w.caption;
  // Each is named with its program and the arguments it was started with
  // (a report file, then its windows' captions), read without asking it.
  std::map<pid_t, std::pair<std::string, std::string>> silent;
  // Collected by process id, so the comparison does not depend on the order in which silent
  // processes are named.
  for (const SilentProcess& p : found.silent) {
    ASSERT_TRUE(p.arguments.has_value()) << "the arguments of " << p.pid << " were not read";
    // These peers have one window each, so there are two arguments and the last is the caption.
    ASSERT_EQ(p.arguments->size(), 2u) << p.pid;
    silent[p.pid] = {p.program, p.arguments->back()};
  }
  EXPECT_EQ(silent, (std::map<pid_t, std::pair<std::string, std::string>>{
                        {seen.pid(), {"windows_test_peer", "Seen Port:3"}},
                        {unseen.pid(), {"windows_test_peer", "Unseen Port:4"}}}));
  // The message was posted before the search, and the search had to wait for the stopped peers. An
  // empty recorder shows that this wait handled no messages; the pump below does.
  EXPECT_TRUE(r.seen.empty());
  ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == 1; }));
  EXPECT_EQ(r.seen[0], (Seen{WM_USER + 5, 1, 2, true}));
  // A remembered window still counts in the plain searches, and as the earliest registered it
  // comes first.
  EXPECT_EQ(findFirst("Port:"), seen.handle(0));

  // A post is not taken now, and says why; the stopped process gets it once
  // it goes on, and answers searches again.
  EXPECT_EQ(deliver(seen.handle(0), kButtonConfigDone, 68, 357), Delivery::NoAnswer);
  EXPECT_FALSE(post(unseen.handle(0), kButtonConfigDone, 68, 357));
  ::kill(seen.pid(), SIGCONT);
  ASSERT_TRUE(seen.waitForLine(fmt::format("msg {} {} 68 357", seen.handle(0), kButtonConfigDone)));
  const Search resumed = searchWindows();
  // The same window is marked as answered again, so being silent once does not stick to a process.
  EXPECT_TRUE(std::any_of(resumed.windows.begin(), resumed.windows.end(),
                          [&](const WindowInfo& w) { return w.handle == seen.handle(0) && w.answered; }));
  EXPECT_TRUE(std::none_of(resumed.silent.begin(), resumed.silent.end(),
                           [&](const SilentProcess& p) { return p.pid == seen.pid(); }));

  // Ended: neither listed nor silent, and its windows are no windows.
  unseen.kill();
  const Search after = searchWindows();
  EXPECT_EQ(captions(after.windows), (std::vector<std::string>{"Seen Port:3", "Running Port:5", "Own Port:6"}));
  EXPECT_TRUE(after.silent.empty());
  // Message 0 only checks the handle. An ended process gives NoWindow, where a stopped one gave
  // NoAnswer.
  EXPECT_EQ(deliver(unseen.handle(0), 0), Delivery::NoWindow);
}

TEST_F(WindowsBrokerTest, AWidgetWindowOfAnotherProgramClosesOnWmClose) {
  Peer peer({"widget:Emulation 3 Port:50020"});
  const Handle h = findFirst("Port:50020");
  ASSERT_EQ(h, peer.handle(0));
  ASSERT_TRUE(post(h, WM_CLOSE, 0, 0));
  ASSERT_TRUE(peer.waitForExit());
  EXPECT_EQ(peer.exitCode(), 0);
  // The peer's handler saw WM_CLOSE before the widget closed. Together with exit code 0 and the
  // "exit" line this tells an ordinary end from a crash.
  EXPECT_TRUE(peer.hasLine(fmt::format("msg {} {} 0 0", h, WM_CLOSE)));
  EXPECT_TRUE(peer.hasLine("exit"));
  EXPECT_EQ(findFirst("Port:50020"), 0u);
}

// --- Calls and answers that do not fit --------------------------------------

QDBusMessage windowsCall(const QString& service, const QString& member, const QVariantList& args,
                         const QString& path = QStringLiteral("/windows"),
                         const QString& iface = QStringLiteral("com.brakmoor.vor.Windows")) {
  auto m = QDBusMessage::createMethodCall(service, path, iface, member);
  // The types in the list decide the D-Bus signature: uint goes out as u, qint64 as x and a plain
  // int as i. The cases below use this to make calls whose arguments do not fit.
  m.setArguments(args);
  return m;
}

TEST_F(WindowsBrokerTest, ABrokerAnswersCallsThatDoNotFitWithAClearError) {
  Recorder r;
  Window w("Target", r.handler());
  const QString self = QStringLiteral("com.brakmoor.vor.proc.p%1").arg(::getpid());
  // The process part of this process's handles with the number bits left at 0. Or-ing in 77 names
  // a number that is not registered, as the test has a single window.
  const quint32 pidBits = quint32(::getpid()) << 9;
  // Another connection, so the calls go through the bus as another
  // process's would.
  auto other = bus::Bus::open();
  // Spelled out as qint64, because a plain 0 would travel as a 32-bit int and be refused for its
  // type before the handle was looked at.
  const QVariant x0 = QVariant::fromValue(qint64(0));
  // Typed lists travel as one array argument each, as PostMany takes its messages and its two
  // lists of parameters.
  const auto msgs = [](QList<uint> m) { return QVariant::fromValue(m); };
  const auto params = [](QList<qlonglong> p) { return QVariant::fromValue(p); };

  struct Case {
    const char* what;
    QDBusMessage call;
    QString error;
    int number;  // of a com.brakmoor.vor.Error, else 0
  };
  const QString kServer = QStringLiteral("com.brakmoor.vor.Error.Server");
  const QString kBadArgs = QStringLiteral("com.brakmoor.vor.Error.BadArguments");
  const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
  // A call of the right shape whose handle is no window here gets Server with 1400. Wrong types or
  // a wrong number of arguments get BadArguments with 13. An unknown member, interface or path
  // gets the D-Bus standard error and no number. Adding 1 << 9 to a handle raises its process id
  // by one and keeps its number: 512003 (process 1000, number 3) becomes 512515 (process 1001,
  // number 3).
  const Case cases[] = {
      {"unknown number", windowsCall(self, "Post", {pidBits | 77u, 0x528u, x0, x0}), kServer, 1400},
      {"number 0", windowsCall(self, "Post", {pidBits, 0x528u, x0, x0}), kServer, 1400},
      {"handle 0", windowsCall(self, "Post", {0u, 0x528u, x0, x0}), kServer, 1400},
      {"another process's window", windowsCall(self, "Post", {w.handle() + (1u << 9), 0x528u, x0, x0}), kServer, 1400},
      {"beyond 31 bits", windowsCall(self, "Post", {0x80000000u | w.handle(), 0x528u, x0, x0}), kServer, 1400},
      {"text handle", windowsCall(self, "Post", {QStringLiteral("1"), 0x528u, x0, x0}), kBadArgs, 13},
      {"too few", windowsCall(self, "Post", {w.handle(), 0x528u}), kBadArgs, 13},
      {"none", windowsCall(self, "Post", {}), kBadArgs, 13},
      {"32-bit params", windowsCall(self, "Post", {w.handle(), 0x528u, 1, 2}), kBadArgs, 13},
      {"too many", windowsCall(self, "Post", {w.handle(), 0x528u, x0, x0, x0}), kBadArgs, 13},
      {"List with arguments", windowsCall(self, "List", {1u}), kBadArgs, 13},
      {"several to an unknown number", windowsCall(self, "PostMany", {pidBits | 77u, msgs({0x528u}), params({0}), params({0})}),
       kServer, 1400},
      {"several with uneven arrays", windowsCall(self, "PostMany", {w.handle(), msgs({0x528u, 0x528u}), params({0}), params({0, 0})}),
       kBadArgs, 13},
      {"several with 32-bit params",
       windowsCall(self, "PostMany", {w.handle(), msgs({0x528u}), QVariant::fromValue(QList<int>{0}), params({0})}), kBadArgs,
       13},
      {"several as one", windowsCall(self, "PostMany", {w.handle(), 0x528u, x0, x0}), kBadArgs, 13},
      {"unknown member", windowsCall(self, "Frobnicate", {}), kUnknownMethod, 0},
      {"other interface", windowsCall(self, "List", {}, "/windows", "com.brakmoor.vor.Other"), kUnknownMethod, 0},
      {"other path", windowsCall(self, "List", {}, "/windows/1"),
       QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), 0},
  };
  for (const auto& c : cases) {
    const auto reply = other->call(c.call, std::chrono::seconds(10));
    // The lines below read from the reply, so a call without any answer ends the test here.
    ASSERT_TRUE(reply) << c.what;
    ASSERT_EQ(reply->type(), QDBusMessage::ErrorMessage) << c.what;
    EXPECT_EQ(reply->errorName(), c.error) << c.what;
    EXPECT_FALSE(reply->errorMessage().isEmpty()) << c.what;
    if (c.number) {
      // The number is the second argument of the error, so two must be there before it is read.
      ASSERT_GE(reply->arguments().size(), 2) << c.what;
      EXPECT_EQ(reply->arguments().at(1).toInt(), c.number) << c.what;
    }
  }

  // Still serving, and only the post that fits was delivered.
  const auto ok = other->call(windowsCall(self, "Post", {w.handle(), 0x528u, QVariant::fromValue(qint64(68)),
                                                         QVariant::fromValue(qint64(-357))}),
                              std::chrono::seconds(10));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->type(), QDBusMessage::ReplyMessage) << qPrintable(ok->errorMessage());
  const auto list = other->call(windowsCall(self, "List", {}), std::chrono::seconds(10));
  ASSERT_TRUE(list);
  // An array of structures of handle (u, 32 bits unsigned), caption (s) and order (x, 64 bits
  // signed).
  EXPECT_EQ(list->signature(), QStringLiteral("a(usx)"));
  ASSERT_TRUE(pumpUntil([&] { return !r.seen.empty(); }));
  EXPECT_TRUE(post(w.handle(), kSentinel, 0, 0));
  // Had one of the refused calls been delivered all the same, it would stand ahead of the good
  // post, and the first entry would not be 68 and -357.
  ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == 2; }));
  EXPECT_EQ(r.seen[0], (Seen{0x528, 68, -357, true}));
}

// A stand-in for another process's broker that answers List as told.
struct FakeEntry {
  // The three fields follow the (usx) of a List answer in order and width. A change here alters
  // the signature that a search receives.
  quint32 handle;
  QString caption;
  qint64 order;
};

QDBusArgument& operator<<(QDBusArgument& a, const FakeEntry& e) {
  // beginStructure and endStructure make the three values one D-Bus structure. Without them they
  // would be loose values and not an entry of a(usx).
  a.beginStructure();
  a << e.handle << e.caption << e.order;
  a.endStructure();
  return a;
}
// qDBusRegisterMetaType needs both operators, even though the test itself just sends entries. The
// fields have to be read in the order they were written.
const QDBusArgument& operator>>(const QDBusArgument& a, FakeEntry& e) {
  a.beginStructure();
  a >> e.handle >> e.caption >> e.order;
  a.endStructure();
  return a;
}

}  // namespace
}  // namespace vor::windows::testing

// The macro has to stand in the global namespace and before the first QVariant that holds the
// type, so the namespaces are closed for it and opened again.
Q_DECLARE_METATYPE(vor::windows::testing::FakeEntry)

namespace vor::windows::testing {
namespace {

class FakeBroker final : public QDBusVirtualObject {
 public:
  explicit FakeBroker(std::function<QDBusMessage(const QDBusMessage&)> answer) : answer_(std::move(answer)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& conn) override {
    // Counted before the reply is sent, so a search that has its answer finds the call already in
    // the count.
    ++calls;
    QDBusConnection(conn).send(answer_(m));
    // true tells QtDBus that the message has been dealt with; with false it would send an error of
    // its own besides the reply.
    return true;
  }
  // Atomic because calls arrive on the FakeProcess's thread while the test reads the count on its
  // own.
  std::atomic<int> calls{0};

 private:
  // Runs on the FakeProcess's thread. Whatever it captures by reference has to outlive that
  // FakeProcess, as `own` does below by being declared first.
  std::function<QDBusMessage(const QDBusMessage&)> answer_;
};

// Owns `name` on a connection of its own and answers on a thread of its
// own, as another process would while this one waits.
class FakeProcess {
 public:
  FakeProcess(const QString& name, std::function<QDBusMessage(const QDBusMessage&)> answer)
      : bus_(bus::Bus::open()), node_(new FakeBroker(std::move(answer))) {
    // The order matters: the thread has to run and hold the node before a blocking call is queued
    // to it, and the name comes last, so nobody can find it on the bus before /windows answers.
    thread_.start();
    node_->moveToThread(&thread_);
    bool ok = false;
    auto conn = bus_->connection();
    // Registers the object on the node's own thread. The blocking connection waits for the result,
    // which makes it possible to write to the local `ok` by reference; used on the calling thread
    // itself it would deadlock.
    QMetaObject::invokeMethod(
        node_, [&] { ok = conn.registerVirtualObject(QStringLiteral("/windows"), node_); },
        Qt::BlockingQueuedConnection);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(bus_->requestName(name)) << qPrintable(name);
  }
  ~FakeProcess() {
    // The connection goes while the thread still runs, so no call can come in for an event loop
    // that has stopped. The wait is needed because destroying a running QThread aborts the
    // program.
    bus_.reset();
    thread_.quit();
    thread_.wait();
  }
  int calls() const { return node_->calls; }

 private:
  std::unique_ptr<bus::Bus> bus_;
  QThread thread_;
  FakeBroker* node_;  // belongs to the connection
};

QDBusMessage listReply(const QDBusMessage& call, const QList<FakeEntry>& entries) {
  // The list can be sent only after FakeEntry and QList<FakeEntry> have been registered with
  // QtDBus, which the test does before its first answer.
  return call.createReply(QVariant::fromValue(entries));
}

TEST_F(WindowsBrokerTest, ListAnswersThatDoNotFitAreLeftOut) {
  qDBusRegisterMetaType<FakeEntry>();
  qDBusRegisterMetaType<QList<FakeEntry>>();
  // The three highest process ids whose handles fit in 31 bits: 4194303 * 512 + 511 = 2147483647,
  // which is 0x7fffffff.
  const quint32 good = 4194301, wrongType = 4194302, failing = 4194303;
  Window own("Own Port:0", {});
  // Two of the six entries may stay, numbers 1 and 3 of its own process. The others carry another
  // process's id, a bit above the 31, no number or nothing at all. The good entry at the end shows
  // that a bad one does not cost those after it.
  FakeProcess liar(QStringLiteral("com.brakmoor.vor.proc.p%1").arg(good), [&](const QDBusMessage& m) {
    return listReply(m, {
                            {(good << 9) | 1, QStringLiteral("Fake Port:1"), 1},
                            {own.handle(), QStringLiteral("Forged Port:2"), 2},    // this process's window
                            {(good << 9) | 2 | 0x80000000u, QStringLiteral("High Port:3"), 3},
                            {good << 9, QStringLiteral("No number Port:4"), 4},
                            {0, QStringLiteral("Zero Port:5"), 5},
                            {(good << 9) | 3, QStringLiteral("Late Port:6"), 6},
                        });
  });
  // A proper reply of the wrong type: an array of strings where an array of structures is
  // expected.
  FakeProcess typed(QStringLiteral("com.brakmoor.vor.proc.p%1").arg(wrongType), [](const QDBusMessage& m) {
    return m.createReply(QVariant(QStringList{QStringLiteral("Wrong Port:7")}));
  });
  FakeProcess erring(QStringLiteral("com.brakmoor.vor.proc.p%1").arg(failing), [](const QDBusMessage& m) {
    return m.createErrorReply(QStringLiteral("com.example.Failed"), QStringLiteral("no"));
  });
  // These last two would answer with a well-formed list. What rules them out is the name, which
  // has to end in a process id in plain decimal, without letters or a leading zero.
  FakeProcess letters(QStringLiteral("com.brakmoor.vor.proc.pabc"),
                      [](const QDBusMessage& m) { return listReply(m, {{1u << 9 | 1, "Letters Port:8", 0}}); });
  FakeProcess zeros(QStringLiteral("com.brakmoor.vor.proc.p0%1").arg(good),
                    [](const QDBusMessage& m) { return listReply(m, {{1u << 9 | 1, "Zeros Port:9", 0}}); });

  const auto listed = listWindows();
  // "Own Port:0" was registered first but comes last, since the listing goes by the order numbers
  // and the made-up 1 and 6 are lower than the one it was given.
  EXPECT_EQ(captions(listed), (std::vector<std::string>{"Fake Port:1", "Late Port:6", "Own Port:0"}));
  EXPECT_EQ(liar.calls(), 1);
  EXPECT_EQ(typed.calls(), 1);
  // Each was asked once: an answer that is an error or has the wrong type is not asked for again
  // within the search.
  EXPECT_EQ(erring.calls(), 1);
  EXPECT_EQ(letters.calls(), 0);  // not names of suite processes
  EXPECT_EQ(zeros.calls(), 0);
}

}  // namespace
}  // namespace vor::windows::testing

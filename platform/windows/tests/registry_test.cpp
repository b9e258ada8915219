// Windows of the test process itself: handles, listing and searching,
// posting from threads, windows that go, owners, and widgets bound to the
// broker. Each case runs on a bus of its own, so the listing holds only
// what the case registers.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "platform/windows/tests/windows_test_support.h"
#include "platform/windows/widget_window.h"
#include "platform/windows/window_snapshot.h"
#include "platform/windows/windows.h"

namespace vor::windows::testing {
namespace {

// Checks the window calls inside one process, where a post puts a message in a queue and the
// handler runs later on the UI thread. So the tests post first, then pump events with pumpUntil
// until the handler's record or the widget shows the effect. To show that something does not
// happen, they queue a later marker message and look once it has arrived. The first tests use
// plain Window objects and handles; the later ones bind Qt widgets, whose title, closing and
// destruction have to carry over to the registered window, and read snapshots of what windows
// show.
class WindowsRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApp(); }
};

TEST_F(WindowsRegistryTest, HandlesArePositive31BitNumbersOfThisProcessAndNeverClash) {
  std::vector<Window> windows;
  std::set<Handle> handles;
  // The number part of a handle has nine bits and 0 is not used, so 511 windows take up the whole
  // range of one process.
  for (int i = 0; i < 511; ++i) {
    windows.emplace_back("w" + std::to_string(i), Handler{});
    const Handle h = windows.back().handle();
    EXPECT_NE(h, 0u);
    EXPECT_LE(h, 0x7fffffffu);
    EXPECT_EQ(processOf(h), ::getpid());
    // insert reports false for a handle that is already in the set, which is how a clash would
    // show.
    EXPECT_TRUE(handles.insert(h).second) << h;
  }
  // With no number left, registering throws and does not hand out a number in use.
  EXPECT_THROW(registerWindow("one too many", {}), std::runtime_error);

  // With one number free, that is the one given out.
  const Handle freed = windows[100].handle();
  windows[100].reset();
  EXPECT_FALSE(isWindow(freed));
  // The search for a number has to go round past the ones in use to reach the single free one.
  windows[100] = Window("again", {});
  EXPECT_EQ(windows[100].handle(), freed);
}

TEST_F(WindowsRegistryTest, AFreedHandleIsNotGivenOutAgainAtOnce) {
  const Handle first = registerWindow("first", {});
  ASSERT_TRUE(unregisterWindow(first));
  // A second removal of the same handle reports false and does no more.
  EXPECT_FALSE(unregisterWindow(first));
  Window second("second", {});
  // The next registration moves on to another number, so someone still holding the old handle does
  // not reach the new window straight away.
  EXPECT_NE(second.handle(), first);
}

TEST_F(WindowsRegistryTest, ListingAndSearchesFollowRegistrationOrderAndCaptions) {
  Window exec("Vor Executive - Main", {});
  Window typer("Typer Port:50020 10.1.2.3", {});
  // No owner, and message-only: it takes a number like the others but is left out of the listing,
  // so five windows give four entries.
  Window hidden("Typer Port:hidden", {}, WindowOptions{0, true});
  Window lyr2("Lyr2 Station Port:50440", {});
  Window lower("lyr2 lower case", {});

  const std::vector<WindowInfo> listed = listWindows();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].handle, exec.handle());
  EXPECT_EQ(listed[0].caption, "Vor Executive - Main");
  EXPECT_EQ(listed[1].handle, typer.handle());
  EXPECT_EQ(listed[2].handle, lyr2.handle());
  EXPECT_EQ(listed[3].handle, lower.handle());
  // Strictly rising: no two windows may share an order number, or their places would be undecided.
  for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_LT(listed[i - 1].order, listed[i].order);

  struct Case {
    const char* text;
    Handle first;
    std::vector<Handle> all;
  };
  // The text may stand anywhere in a caption and has to match letter for letter. An empty text is
  // in every caption and so gives the whole listing. A text longer than the caption it starts with
  // matches nothing.
  const Case cases[] = {
      {"Port:", typer.handle(), {typer.handle(), lyr2.handle()}},
      {"Lyr2", lyr2.handle(), {lyr2.handle()}},
      {"lyr2", lower.handle(), {lower.handle()}},  // case counts
      {"PORT:", 0, {}},
      {"", exec.handle(), {exec.handle(), typer.handle(), lyr2.handle(), lower.handle()}},
      {"Typer Port:hidden", 0, {}},  // message-only windows are never found
      {"Vor Executive - Main and more", 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findFirst(c.text), c.first) << c.text;
    EXPECT_EQ(findAll(c.text), c.all) << c.text;
  }
  EXPECT_EQ(findExact("Vor Executive - Main"), exec.handle());
  EXPECT_EQ(findExact("Vor Executive"), 0u);
  EXPECT_EQ(findExact("Typer Port:hidden"), 0u);

  // A new caption is searched at once; the window keeps its place.
  EXPECT_TRUE(exec.setCaption("Vor Executive - Port:1"));
  // The renamed window was registered before typer, so it is now the first with "Port:". Had the
  // new caption moved it to the end, typer would still be first.
  EXPECT_EQ(findFirst("Port:"), exec.handle());
  EXPECT_EQ(findExact("Vor Executive - Main"), 0u);
  typer.reset();
  EXPECT_EQ(findAll("Port:"), (std::vector<Handle>{exec.handle(), lyr2.handle()}));
  EXPECT_FALSE(setCaption(typer.handle(), "gone"));
}

TEST_F(WindowsRegistryTest, WorkerThreadsPostInOrderAndHandlersRunOnTheUiThread) {
  Recorder r;
  Window w("Workers", r.handler());
  // wParam carries the thread's number and lParam its own running count, so each message tells who
  // sent it and when in that thread.
  constexpr int kThreads = 3, kEach = 500;
  std::vector<std::thread> threads;
  // Counted from several threads, hence atomic; the workers leave the verdict to the UI thread.
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (!post(w.handle(), WM_USER + 1, t, i)) ++refused;
    });
  // The UI thread is blocked here and handles nothing, so all 1500 posts have to be taken into the
  // queue without waiting for a handler.
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused, 0);
  ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == kThreads * kEach; }));
  // The next count expected from each thread. Threads may mix freely, as in 0/0, 1/0, 0/1, but
  // within one thread the counts have to rise by one without a gap.
  std::vector<std::int64_t> next(kThreads, 0);
  for (const auto& s : r.seen) {
    EXPECT_TRUE(s.onUiThread);
    EXPECT_EQ(s.msg, WM_USER + 1);
    // ASSERTs, because wParam is used as an index into `next` below.
    ASSERT_GE(s.wParam, 0);
    ASSERT_LT(s.wParam, kThreads);
    EXPECT_EQ(s.lParam, next[s.wParam]++) << "sender " << s.wParam;
  }
}

TEST_F(WindowsRegistryTest, MessagesForAWindowThatHasGoneAreDropped) {
  Recorder gone, stays;
  Window a("A", gone.handler());
  Window b("B", stays.handler());
  const Handle oldA = a.handle();
  EXPECT_TRUE(post(oldA, WM_USER + 2, 1, 1));
  EXPECT_TRUE(post(oldA, WM_USER + 2, 2, 2));
  // Nothing has pumped events since the two posts, so both are still queued when their window
  // goes.
  a.reset();
  // Even a window that gets the same number later must not see them.
  std::vector<Window> more;
  while (more.size() < 600 && (more.empty() || more.back().handle() != oldA)) more.emplace_back("m", gone.handler());
  // One of the 511 numbers is held by b, which leaves 510, so the old handle has to come back by
  // the 510th registration at the latest. The bound of 600 just keeps the loop finite.
  ASSERT_EQ(more.back().handle(), oldA);
  EXPECT_TRUE(post(b.handle(), WM_USER + 3, 0, 0));  // queued after them
  // b's message was queued last, so when it arrives the two older ones have had their turn. The
  // new window has their handle, but it is another registration and must not get them.
  ASSERT_TRUE(pumpUntil([&] { return !stays.seen.empty(); }));
  EXPECT_TRUE(gone.seen.empty());
  // Frees the old handle again, since the table below expects it to be no window.
  more.clear();

  struct Case {
    Handle h;
    bool ok;
  };
  const Case cases[] = {
      {b.handle(), true},
      {oldA, false},
      {0, false},
      {Handle(::getpid()) << 9, false},          // number 0
      {(Handle(::getpid()) << 9) | 511, false},  // never registered
      {0xffffffffu, false},
      {0x80000000u | b.handle(), false},
  };
  // isWindow and post have to agree on every handle: a wrong shape, a number of 0 and a number not
  // in use are all refused.
  for (const auto& c : cases) {
    EXPECT_EQ(isWindow(c.h), c.ok) << std::hex << c.h;
    EXPECT_EQ(post(c.h, WM_USER + 4, 0, 0), c.ok) << std::hex << c.h;
  }
  // One message from before the table and one from its single good row make two.
  ASSERT_TRUE(pumpUntil([&] { return stays.seen.size() == 2; }));
  // isWindow's probe (message 0) never reaches the handler.
  EXPECT_EQ(stays.seen[1], (Seen{WM_USER + 4, 0, 0, true}));
}

TEST_F(WindowsRegistryTest, MessagesPostedTogetherArriveInTheirPlaceAndStopWithTheirWindow) {
  Recorder r;
  Window w("Together", r.handler());
  const Message together[] = {{WM_USER + 5, 1, -1}, {0, 9, 9}, {WM_USER + 5, 2, -2}, {WM_USER + 6, 3, -3}};
  EXPECT_TRUE(post(w.handle(), WM_USER + 4, 0, 0));
  EXPECT_TRUE(post(w.handle(), together));
  // An empty post to a living window succeeds and delivers nothing.
  EXPECT_TRUE(post(w.handle(), std::span<const Message>()));
  EXPECT_TRUE(post(w.handle(), WM_USER + 7, 4, -4));
  // One message, then three of the four posted together, then one more: 1 + 3 + 1 = 5.
  ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == 5; }));
  // Message 0 is a check, never delivered, as in a post of its own.
  EXPECT_EQ(r.seen, (std::vector<Seen>{{WM_USER + 4, 0, 0, true},
                                       {WM_USER + 5, 1, -1, true},
                                       {WM_USER + 5, 2, -2, true},
                                       {WM_USER + 6, 3, -3, true},
                                       {WM_USER + 7, 4, -4, true}}));

  // A handler that ends its window drops the rest, as it drops later posts.
  Recorder after;
  // An optional lets the handler end its own Window in the middle of a call. The handler then
  // still runs on to its return, after the registration has gone.
  std::optional<Window> closing;
  closing.emplace("Closing", [&](std::uint32_t msg, std::int64_t wParam, std::int64_t lParam) {
    after.seen.push_back({msg, wParam, lParam, true});
    if (msg == WM_CLOSE) closing.reset();
    return true;
  });
  // Kept apart, because `closing` is empty by the time the handle is needed again.
  const Handle h = closing->handle();
  const Message last[] = {{WM_USER, 1, 0}, {WM_CLOSE, 0, 0}, {WM_USER, 2, 0}};
  EXPECT_TRUE(post(h, last));
  ASSERT_TRUE(pumpUntil([&] { return !closing; }));
  // The third message was accepted with the others in one post, yet it is not delivered: whether
  // the window still exists has to be looked at again before each message, not once for the post.
  EXPECT_EQ(after.seen, (std::vector<Seen>{{WM_USER, 1, 0, true}, {WM_CLOSE, 0, 0, true}}));
  EXPECT_FALSE(post(h, last));
}

TEST_F(WindowsRegistryTest, MessageOnlyWindowsTakePosts) {
  Recorder r;
  Window w("Link events", r.handler(), WindowOptions{0, true});
  EXPECT_TRUE(isWindow(w.handle()));
  EXPECT_TRUE(post(w.handle(), 0x531, 7, -8));
  ASSERT_TRUE(pumpUntil([&] { return !r.seen.empty(); }));
  EXPECT_EQ(r.seen[0], (Seen{0x531, 7, -8, true}));
}

TEST_F(WindowsRegistryTest, AHandlerThatThrowsDoesNotStopLaterMessages) {
  int calls = 0;
  Window w("Thrower", [&](std::uint32_t, std::int64_t, std::int64_t) -> bool {
    // The first message alone throws. The exception must not leave the event loop or drop the
    // message queued behind it, so the count still reaches 2.
    if (++calls == 1) throw std::runtime_error("first message fails");
    return true;
  });
  post(w.handle(), WM_USER, 0, 0);
  post(w.handle(), WM_USER, 0, 0);
  EXPECT_TRUE(pumpUntil([&] { return calls == 2; }));
}

TEST_F(WindowsRegistryTest, OwnedWindowsGoWithTheirOwner) {
  Window owner("Owner", {});
  Window dialog("Dialog", {}, WindowOptions{owner.handle()});
  // Owned by the dialog, not by `owner` itself, so it goes only if the removal follows the chain
  // down. It is message-only to show that such windows are owned in the same way.
  Window inner("Inner", {}, WindowOptions{dialog.handle(), true});
  Window other("Other", {});
  owner.reset();
  // The Window objects still exist and still give their handles; it is the registrations that have
  // ended.
  EXPECT_FALSE(isWindow(dialog.handle()));
  EXPECT_FALSE(isWindow(inner.handle()));
  EXPECT_TRUE(isWindow(other.handle()));
  EXPECT_EQ(findAll(""), (std::vector<Handle>{other.handle()}));

  // An owner has to be a window that exists at the time, which the dialog no longer is.
  EXPECT_THROW(registerWindow("x", {}, WindowOptions{dialog.handle()}), std::invalid_argument);
  // A well-formed handle of the next process id. An owner from another process is refused as well.
  const Handle foreign = (Handle(::getpid() + 1) << 9) | 1;
  EXPECT_THROW(registerWindow("x", {}, WindowOptions{foreign}), std::invalid_argument);
}

TEST_F(WindowsRegistryTest, AWidgetWindowFollowsItsTitleAndClosesOnWmClose) {
  bool takeClose = true;
  Recorder r;
  auto record = r.handler(false);
  QWidget w;
  w.setWindowTitle(QStringLiteral("Hoxley Transfer"));
  const Handle h = bindWidget(&w, [&](std::uint32_t msg, std::int64_t wp, std::int64_t lp) {
    record(msg, wp, lp);
    // The return value says whether the handler took the message. Taking WM_CLOSE keeps the widget
    // open; leaving it lets the binding close the widget.
    return msg == WM_CLOSE && takeClose;
  });
  EXPECT_EQ(handleOf(&w), h);
  EXPECT_EQ(findExact("Hoxley Transfer"), h);
  w.setWindowTitle(QStringLiteral("Hoxley Port:50530"));
  // Holds at once, without pumping: the caption has changed by the time setWindowTitle returns.
  EXPECT_EQ(findExact("Hoxley Port:50530"), h);
  EXPECT_EQ(findExact("Hoxley Transfer"), 0u);

  w.show();
  post(h, WM_CLOSE);
  ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == 1; }));
  EXPECT_TRUE(w.isVisible());  // the handler took it

  takeClose = false;
  post(h, WM_CLOSE);
  ASSERT_TRUE(pumpUntil([&] { return !w.isVisible(); }));
  // Closing merely hides a widget without WA_DeleteOnClose. The registration lasts as long as the
  // widget and not as long as it is visible.
  EXPECT_TRUE(isWindow(h));  // closed, not destroyed

  // A widget can be bound once, and just a top-level one: a second binding and a child widget are
  // both refused.
  EXPECT_THROW(bindWidget(&w), std::invalid_argument);
  QWidget child(&w);
  EXPECT_THROW(bindWidget(&child), std::invalid_argument);
  EXPECT_EQ(handleOf(&child), 0u);
}

TEST_F(WindowsRegistryTest, TheWindowMenusCloseClosesAWidgetWhoseHandlerLeavesIt) {
  // The command stands in wParam and its low bits do not count, so SC_CLOSE | 0x2 still closes.
  // The last row has wParam 0 and puts SC_CLOSE in lParam, where it must have no effect.
  const struct {
    const char* name;
    std::uint32_t msg;
    std::int64_t wParam;
    bool closes;
  } cases[] = {{"WM_CLOSE", WM_CLOSE, 0, true},
               {"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, true},
               {"SC_CLOSE with the system's low bits", WM_SYSCOMMAND, SC_CLOSE | 0x2, true},
               {"SC_MINIMIZE", WM_SYSCOMMAND, 0xF020, false},
               {"SC_CLOSE in lParam", WM_SYSCOMMAND, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    auto record = r.handler(false);
    QPointer<QWidget> w = new QWidget();
    // Deleting on close makes the close visible from outside: the QPointer turns null when the
    // widget is destroyed.
    w->setAttribute(Qt::WA_DeleteOnClose);
    // A handler that takes none of them, as a program's window procedure
    // that handles only its own messages.
    const Handle h = bindWidget(w, [&](std::uint32_t msg, std::int64_t wp, std::int64_t lp) {
      record(msg, wp, lp);
      return false;
    });
    w->show();
    // lParam is SC_CLOSE for the row with WM_SYSCOMMAND and wParam 0, and 0 for the other rows.
    ASSERT_TRUE(post(h, c.msg, c.wParam, c.msg == WM_SYSCOMMAND && c.wParam == 0 ? SC_CLOSE : 0));
    ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == 1; }));
    if (c.closes) {
      EXPECT_TRUE(pumpUntil([&] { return w.isNull(); }));
    } else {
      // Another message after it has been handled first.
      ASSERT_TRUE(post(h, WM_USER + 1));
      // The handler runs before the binding acts on a message it left, so the first entry alone
      // would be too early to judge. The second shows that the first message has been dealt with
      // in full.
      ASSERT_TRUE(pumpUntil([&] { return r.seen.size() == 2; }));
      EXPECT_FALSE(w.isNull());
    }
    // Removes the widget where it stayed open; where it closed the pointer is null and delete does
    // nothing.
    delete w.data();
  }
}

TEST_F(WindowsRegistryTest, AWidgetThatDeletesOnCloseLeavesTheBroker) {
  QPointer<QWidget> w = new QWidget();
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(QStringLiteral("Emulation Port:50020"));
  const Handle h = bindWidget(w);  // no handler at all
  w->show();
  EXPECT_TRUE(post(h, WM_USER + 9));  // nobody takes it; nothing happens
  EXPECT_TRUE(post(h, WM_CLOSE));
  ASSERT_TRUE(pumpUntil([&] { return w.isNull(); }));
  // The registration ends with the widget, without anyone calling unregisterWindow.
  EXPECT_FALSE(isWindow(h));
  EXPECT_EQ(findFirst("Port:50020"), 0u);

  {
    QWidget scoped;
    scoped.setWindowTitle(QStringLiteral("Scoped"));
    const Handle s = bindWidget(&scoped);
    EXPECT_EQ(findExact("Scoped"), s);
  }
  // The same for a widget that is never shown or closed and simply goes out of scope.
  EXPECT_EQ(findExact("Scoped"), 0u);
}

// A control that paints its text itself.
class PaintedScreen : public QWidget, public ShownText {
 public:
  using QWidget::QWidget;
  // The text is in no label or other child that a snapshot could read, so the control has to give
  // it through ShownText.
  std::string shownText() const override { return "PAINTED LINE 1\nPAINTED LINE 2\n"; }
};

TEST_F(WindowsRegistryTest, ATestsSnapshotHoldsWhatEachWindowShows) {
  const char* scratch = std::getenv("VOR_TEST_SCRATCH");
  const std::string folder = std::string(scratch ? scratch : "/tmp") + "/snapshots";
  std::filesystem::create_directories(folder);
  const auto snapshot = [&](Handle h) -> std::optional<std::string> {
    const std::string path = snapshotPath(folder, h);
    // Clears away a file from an earlier call, so that a file found afterwards was written for
    // this post.
    std::filesystem::remove(path);
    // The post succeeds whether or not a file gets written, so the file alone tells if there was a
    // snapshot.
    EXPECT_TRUE(post(h, kSnapshotMessage));
    // The snapshot has been handled once a message posted after it arrives.
    bool marker = false;
    Window probe("probe", [&](std::uint32_t, std::int64_t, std::int64_t) { return marker = true; });
    post(probe.handle(), WM_USER + 1);
    EXPECT_TRUE(pumpUntil([&] { return marker; }));
    // No file gives an empty optional, which is not the same as a snapshot with no text.
    if (!std::filesystem::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };

  // A bound window: its visible labels, edits, lists, trees and painted
  // controls; the handler never sees the message.
  Recorder r;
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("Typer Port:50020"));
  auto* central = new QWidget(&w);
  w.setCentralWidget(central);
  auto* label = new QLabel(QStringLiteral("Status: linked"), central);
  label->setObjectName(QStringLiteral("lblStatus"));
  label->move(0, 0);
  auto* hidden = new QLabel(QStringLiteral("NOT SHOWN"), central);
  // Hidden by itself, unlike the other controls, which become visible with the window. Its text
  // must stay out of the snapshot.
  hidden->hide();
  auto* edit = new QLineEdit(QStringLiteral("typed text"), central);
  edit->setObjectName(QStringLiteral("txtInput"));
  auto* list = new QListWidget(central);
  list->addItems({QStringLiteral("first row"), QStringLiteral("second row")});
  auto* tree = new QTreeWidget(central);
  tree->setColumnCount(3);
  auto* item = new QTreeWidgetItem(tree, {QStringLiteral("a"), QStringLiteral("secret"), QStringLiteral("c")});
  item->addChild(new QTreeWidgetItem({QStringLiteral("child")}));
  // Column 1 of three is hidden, so the row a, secret, c is written as "a", a tab and "c". The
  // child has one text and no tab after it, and it is written although its parent has not been
  // expanded.
  tree->setColumnHidden(1, true);
  auto* screen = new PaintedScreen(central);
  screen->setObjectName(QStringLiteral("Screen"));
  const Handle h = bindWidget(&w, r.handler(false));
  w.show();

  ::unsetenv(kSnapshotFolderVariable);
  // The folder comes from the environment when the message is handled. Without the variable the
  // message is accepted and no file is written.
  EXPECT_EQ(snapshot(h), std::nullopt);  // not asked for: nothing written
  ::setenv(kSnapshotFolderVariable, folder.c_str(), 1);
  const auto shown = snapshot(h);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->starts_with("caption=Typer Port:50020\n")) << *shown;
  for (const char* text : {"[lblStatus]\nStatus: linked\n", "[txtInput]\ntyped text\n", "first row\nsecond row\n",
                           "a\tc\nchild\n", "[Screen]\nPAINTED LINE 1\nPAINTED LINE 2\n"})
    EXPECT_NE(shown->find(text), std::string::npos) << text << " in\n" << *shown;
  EXPECT_EQ(shown->find("NOT SHOWN"), std::string::npos);
  EXPECT_EQ(shown->find("secret"), std::string::npos);
  // Two snapshots were asked for by now and the handler was told of neither.
  EXPECT_TRUE(r.seen.empty());

  // A window registered beside its widget (same caption) shows that
  // widget; a window with no widget at all just its caption.
  QWidget plain;
  plain.setWindowTitle(QStringLiteral("Line Printer Port:50000"));
  (new QLabel(QStringLiteral("LINE 1"), &plain))->setObjectName(QStringLiteral("lbl"));
  plain.show();
  Window beside("Line Printer Port:50000", Handler{});
  // A snapshot that was not written becomes an empty text here, so the search for the label fails
  // and the test does not read an empty optional.
  EXPECT_NE(snapshot(beside.handle()).value_or("").find("[lbl]\nLINE 1\n"), std::string::npos);
  Window bare("Message window", Handler{});
  // An exact comparison: with no widget of that caption there is nothing after the caption line.
  EXPECT_EQ(snapshot(bare.handle()), "caption=Message window\n");
  ::unsetenv(kSnapshotFolderVariable);
}

}  // namespace
}  // namespace vor::windows::testing

// A paste whose source goes while the clipboard is read, on the window
// system's real clipboard: another program owns it and ends when asked for
// its text, or the display goes while the text is waited for. The paste
// ends and nothing crashes: the program goes on (the owner's end) or ends
// with the display's status (the display's loss). An owner that never
// answers is waited for at most once per user action.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xproto.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/launch/launch.h"
#include "platform/ui/clipboard_offer.h"
#include "platform/ui/display_loss.h"
#include "platform/ui/masked_edit.h"
#include "platform/ui/text_pane.h"
#include "testing/support/app_support.h"
#include "testing/support/box_paste.h"
#include "testing/support/case_name.h"
#include "testing/support/run_program.h"

// The display library's own: the socket of a connection, an atom by its
// name, a request for a selection's data, and the flush of what is asked.
extern "C" {
int XConnectionNumber(Display* display);
unsigned long XInternAtom(Display* display, const char* name, int onlyIfExists);
int XConvertSelection(Display* display, unsigned long selection, unsigned long target, unsigned long property,
                      unsigned long requestor, unsigned long time);
int XFlush(Display* display);
}

namespace fs = std::filesystem;
using namespace vor::ui;

namespace {

// Set in the children: the owner's way to go ("ends": it ends when asked
// for its text; "stalls": it never answers; "silent": it answers nothing,
// its formats included, as a stopped owner; "offers": it answers for its
// formats alone), and the file it notes "asked" in when the text is asked
// for (a silent or offering owner notes "owns" once it owns the clipboard,
// then a line for each request).
constexpr char kOwnerVariable[] = "VOR_PASTE_OWNER";
constexpr char kAskedVariable[] = "VOR_PASTE_ASKED";
// Set in the reading child: "owner" or "display", what goes mid-read.
constexpr char kReaderVariable[] = "VOR_PASTE_READER";

// Offers text and hands it over in the owner's chosen way.
class GoingOwnerData : public QMimeData {
 public:
  explicit GoingOwnerData(bool ends, QStringList formats = {QStringLiteral("text/plain")})
      : ends_(ends), formats_(std::move(formats)) {}
  QStringList formats() const override { return formats_; }

 protected:
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (type != QLatin1String("text/plain")) return {};
    std::ofstream(std::getenv(kAskedVariable)) << "asked\n";
    // Never answers: the reader ends it, or it ends itself after a while
    // (a reader that died first leaves it nobody to end it).
    if (!ends_) std::this_thread::sleep_for(std::chrono::seconds(20));
    std::_Exit(0);
  }

 private:
  bool ends_;
  QStringList formats_;
};

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

Display* xDisplay() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

// The target a reader asks a silent owner for to learn that every request
// before it has reached the owner.
constexpr char kSyncTarget[] = "VOR_PASTE_SYNC";

// Notes every request for the clipboard's data in the file `asked` and
// answers none: "sync" for the reader's sync target, "request" for the rest.
// One that answers for its formats leaves the requests for them (the
// TARGETS target) to the toolkit, unnoted.
class SilentOwner : public QAbstractNativeEventFilter {
 public:
  SilentOwner(std::string asked, bool answersForFormats)
      : asked_(std::move(asked)),
        sync_(XInternAtom(xDisplay(), kSyncTarget, 0)),
        targets_(answersForFormats ? XInternAtom(xDisplay(), "TARGETS", 0) : 0) {}
  void note(const char* line) const { std::ofstream(asked_, std::ios::app) << line << "\n"; }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (targets_ != 0 && request->target == targets_) return false;
    note(request->target == sync_ ? "sync" : "request");
    return true;
  }

 private:
  std::string asked_;
  unsigned long sync_;
  unsigned long targets_;
};

// The lines of `file` that read `line`.
int linesOf(const std::string& file, const std::string& line) {
  std::ifstream in(file);
  int count = 0;
  for (std::string read; std::getline(in, read);) count += read == line ? 1 : 0;
  return count;
}

fs::path caseFolder() {
  const char* scratch = std::getenv("VOR_TEST_SCRATCH");
  const fs::path folder = fs::path(scratch ? scratch : fs::temp_directory_path().string()) / "cases" / vor::testsupport::caseName();
  fs::create_directories(folder);
  return folder;
}

// Starts the owner, which takes the clipboard, and waits until this process
// sees its text offered. Its pid, or 0.
int startOwner(const std::string& how, const std::string& asked) {
  fs::remove(asked);
  ::setenv(kOwnerVariable, how.c_str(), 1);
  ::setenv(kAskedVariable, asked.c_str(), 1);
  const auto started = vor::launch::start(selfPath(), {"--gtest_filter=PasteRead.ChildHalfUnderXvfbTheClipboardsOwner"});
  ::unsetenv(kOwnerVariable);
  EXPECT_TRUE(started) << started.message;
  if (!started) return 0;
  const bool offered = vor::testsupport::pumpUntil(
      [] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasText();
      },
      60);
  EXPECT_TRUE(offered) << "the owner had not offered its text 60 s after its start";
  return offered ? started.pid : 0;
}

}  // namespace

// The other program: owns the clipboard until it ends.
TEST(PasteRead, ChildHalfUnderXvfbTheClipboardsOwner) {
  const char* how = std::getenv(kOwnerVariable);
  if (!how) GTEST_SKIP() << "started by the paste cases beside it";
  std::unique_ptr<SilentOwner> silent;
  const bool offers = std::string(how) == "offers";
  if (std::string(how) == "silent" || offers) {
    silent = std::make_unique<SilentOwner>(std::getenv(kAskedVariable), offers);
    qApp->installNativeEventFilter(silent.get());
  }
  QStringList formats{QStringLiteral("text/plain")};
  if (offers) formats << QStringLiteral("text/plain;charset=utf-8");
  QGuiApplication::clipboard()->setMimeData(new GoingOwnerData(std::string(how) == "ends", formats));
  if (silent) {
    silent->note("owns");
    // Nobody ends a silent owner but itself.
    QTimer::singleShot(std::chrono::seconds(150), [] { std::_Exit(0); });
  }
  QApplication::exec();
}

// The reading program: a pane pastes while the owner ends or its display
// goes. The owner's end leaves the pane as it was, round after round; the
// display's loss ends the program by the display's rule.
TEST(PasteRead, ChildHalfUnderXvfbAPasteWhoseSourceGoes) {
  const char* what = std::getenv(kReaderVariable);
  if (!what) GTEST_SKIP() << "started under a virtual display by the cases beside it";
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  const bool displayGoes = std::string(what) == "display";
  const std::string asked = (caseFolder() / "asked").string();
  if (displayGoes) watchDisplayLoss();
  PlainTextPane pane;
  pane.show();
  pane.setFocus();
  const QString text = QStringLiteral("names\n");
  for (int round = 0; round < (displayGoes ? 1 : 3); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pane.setPlainText(text);
    pane.moveCursor(QTextCursor::End);
    const int owner = startOwner(displayGoes ? "stalls" : "ends", asked);
    ASSERT_NE(owner, 0);
    std::thread cutter;
    if (displayGoes) {
      // The connection's socket is shut from under the toolkit once the
      // owner is asked for the text, as a killed X server leaves it.
      auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
      ASSERT_NE(x11, nullptr);
      const int socket = XConnectionNumber(x11->display());
      cutter = std::thread([socket, asked] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(asked) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::shutdown(socket, SHUT_RDWR);
      });
    }
    pane.paste();
    if (cutter.joinable()) cutter.join();
    EXPECT_TRUE(fs::exists(asked)) << "the owner was not asked for its text within 60 s of the paste";
    EXPECT_EQ(pane.toPlainText().toStdString(), text.toStdString()) << "the paste ended with nothing";
    if (displayGoes) {
      ::kill(owner, SIGKILL);
      vor::launch::waitForExit(owner);
      // The event loop finds the display gone and ends the program.
      QApplication::exec();
      ADD_FAILURE() << "the program ran on without its display";
      return;
    }
    EXPECT_EQ(vor::launch::waitForExit(owner, std::chrono::seconds(60)), 0)
        << "the owner, asked for its text, had not ended with 0 within 60 s";
  }
}

namespace {

// Starts an owner of the clipboard that notes each request for its data
// (`how`: "silent" answers none, its formats' neither, as a stopped owner;
// "offers" answers which formats it offers, text among them, and never
// sends any) and waits until it owns the clipboard. Its pid, or 0.
int startNotingOwner(const std::string& how, const std::string& asked) {
  fs::remove(asked);
  ::setenv(kOwnerVariable, how.c_str(), 1);
  ::setenv(kAskedVariable, asked.c_str(), 1);
  const auto started = vor::launch::start(selfPath(), {"--gtest_filter=PasteRead.ChildHalfUnderXvfbTheClipboardsOwner"});
  ::unsetenv(kOwnerVariable);
  EXPECT_TRUE(started) << started.message;
  if (!started) return 0;
  const bool owns = vor::testsupport::pumpUntil([&] { return linesOf(asked, "owns") > 0; }, 60);
  EXPECT_TRUE(owns) << "the owner had not taken the clipboard 60 s after its start";
  return owns ? started.pid : 0;
}

// An active window with a box of every kind that takes a paste.
struct PasteBoxes {
  PasteBoxes() {
    auto* layout = new QVBoxLayout(&window);
    combo->setEditable(true);
    masked->setMask(QStringLiteral("###.###"));
    for (QWidget* w : std::initializer_list<QWidget*>{line, combo, date, pane, masked, spin}) layout->addWidget(w);
    window.show();
    // Active, so that keys go where the focus is, as the operator's do.
    window.activateWindow();
    active = vor::testsupport::pumpUntil([this] { return window.isActiveWindow(); }, 60);
  }
  QWidget window;
  QLineEdit* line = new QLineEdit;
  QComboBox* combo = new QComboBox;
  QDateEdit* date = new QDateEdit;
  PlainTextPane* pane = new PlainTextPane;
  MaskedEdit* masked = new MaskedEdit;
  QSpinBox* spin = new QSpinBox;
  bool active = false;
};

// The requests for the clipboard's data that reached a noting owner since
// the last call: a request for the sync target goes after them, and once
// the owner notes it, every request before it has been noted.
class OwnersRequests {
 public:
  OwnersRequests(std::string asked, WId window)
      : asked_(std::move(asked)),
        window_(window),
        clipboard_(XInternAtom(xDisplay(), "CLIPBOARD", 0)),
        sync_(XInternAtom(xDisplay(), kSyncTarget, 0)) {}
  int since() {
    XConvertSelection(xDisplay(), clipboard_, sync_, sync_, window_, 0);
    XFlush(xDisplay());
    ++syncs_;
    EXPECT_TRUE(vor::testsupport::pumpUntil([&] { return linesOf(asked_, "sync") >= syncs_; }, 60))
        << "the owner had not noted the request for the sync target within 60 s";
    const int requests = linesOf(asked_, "request");
    return requests - std::exchange(noted_, requests);
  }

 private:
  std::string asked_;
  WId window_;
  unsigned long clipboard_;
  unsigned long sync_;
  int syncs_ = 0;
  int noted_ = 0;
};

// A key pressed where the focus goes when `widget` takes it (a combo or
// spin box's focus may be its box).
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  widget->setFocus();
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus && (focus == widget || widget->isAncestorOf(focus))) << "the box did not take the focus";
  QTest::keyClick(focus ? focus : widget, key, modifiers);
}

struct UserAction {
  const char* what;
  std::function<void()> action;
};

// Runs each action and checks that it sent the owner one request, each a
// wait for an owner that does not answer.
void eachAsksOnce(OwnersRequests& requests, const std::vector<UserAction>& actions) {
  requests.since();
  for (const auto& a : actions) {
    SCOPED_TRACE(a.what);
    a.action();
    EXPECT_EQ(requests.since(), 1) << "requests the owner was sent, each a wait";
  }
}

// Runs `check` in the reading program beside an owner of kind `kind`
// (startNotingOwner), with the boxes shown and the owner's requests
// counted; the boxes take no text from it, and the owner is ended after.
void besideOwner(const char* kind, const std::function<void(OwnersRequests&, PasteBoxes&)>& check) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  const std::string asked = (caseFolder() / "asked").string();
  const int owner = startNotingOwner(kind, asked);
  ASSERT_NE(owner, 0);
  PasteBoxes boxes;
  ASSERT_TRUE(boxes.active) << "the window was not active 60 s after it was shown";
  OwnersRequests requests(asked, boxes.window.winId());
  check(requests, boxes);
  EXPECT_TRUE(boxes.pane->toPlainText().isEmpty());
  ::kill(owner, SIGKILL);
  vor::launch::waitForExit(owner);
}

}  // namespace

// The reading program beside an owner that answers nothing: each user
// action that asks what the clipboard holds asks the owner once, and so
// waits for it once, a right click in any editable box, a paste command
// and a paste key in any box that takes one alike.
TEST(PasteRead, ChildHalfUnderXvfbAnOwnerThatNeverAnswers) {
  if (!std::getenv(kReaderVariable)) GTEST_SKIP() << "started under a virtual display by the cases beside it";
  besideOwner("silent", [](OwnersRequests& requests, PasteBoxes& b) {
    // A right click opens the box's menu, whose Paste is not offered; the
    // menu is closed after.
    auto rightClick = [](QWidget* widget) {
      // The toolkit's own spin box menu runs a loop of its own: it is closed.
      QTimer closer;
      closer.setSingleShot(true);
      QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      });
      closer.start(0);
      const QPoint at = widget->rect().center();
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
      QApplication::sendEvent(widget, &event);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      EXPECT_NE(menu, nullptr) << "no menu";
      if (!menu) return;
      for (QAction* a : menu->actions()) {
        if (a->text().startsWith(QLatin1String("&Paste"))) {
          EXPECT_FALSE(a->isEnabled()) << "Paste offered";
        }
      }
      menu->close();
    };
    eachAsksOnce(requests,
                 {
                     {"a right click in a one-line box", [&] { rightClick(b.line); }},
                     {"a right click in an editable combo box", [&] { rightClick(b.combo->lineEdit()); }},
                     {"a right click in a date box", [&] { rightClick(b.date->findChild<QLineEdit*>()); }},
                     {"a paste into a text pane", [&] { b.pane->paste(); }},
                     {"a paste that asks what is offered, then reads it",
                      [] {
                        const ClipboardOffer offer;
                        EXPECT_FALSE(offer.hasText());
                        EXPECT_TRUE(offer.text(-1).isEmpty());
                      }},
                     {"Ctrl+V in a masked box", [&] { press(b.masked, Qt::Key_V, Qt::ControlModifier); }},
                     {"Ctrl+V in an editable combo box", [&] { press(b.combo, Qt::Key_V, Qt::ControlModifier); }},
                     {"Ctrl+V in a spin box", [&] { press(b.spin, Qt::Key_V, Qt::ControlModifier); }},
                     {"Shift+Insert in a date box", [&] { press(b.date, Qt::Key_Insert, Qt::ShiftModifier); }},
                 });
  });
}

// The reading program beside an owner that says it offers text, in both of
// the text formats a reader may ask for, and never sends it: a paste reads
// the text with one request, so waits once, where reading it format by
// format would wait for each.
TEST(PasteRead, ChildHalfUnderXvfbAnOwnerThatOffersTextAndNeverSendsIt) {
  if (!std::getenv(kReaderVariable)) GTEST_SKIP() << "started under a virtual display by the cases beside it";
  besideOwner("offers", [](OwnersRequests& requests, PasteBoxes& b) {
    eachAsksOnce(requests,
                 {
                     {"a paste that asks what is offered, then reads it",
                      [] {
                        const ClipboardOffer offer;
                        EXPECT_TRUE(offer.hasText());
                        EXPECT_TRUE(offer.text(-1).isEmpty());
                      }},
                     {"a read of what a box holds", [] { EXPECT_TRUE(ClipboardOffer().text(7).isEmpty()); }},
                     {"Ctrl+V in a one-line box", [&] { press(b.line, Qt::Key_V, Qt::ControlModifier); }},
                     {"Shift+Insert in an editable combo box", [&] { press(b.combo, Qt::Key_Insert, Qt::ShiftModifier); }},
                     {"Ctrl+V in a spin box", [&] { press(b.spin, Qt::Key_V, Qt::ControlModifier); }},
                     {"Shift+Insert in a text pane", [&] { press(b.pane, Qt::Key_Insert, Qt::ShiftModifier); }},
                 });
  });
}

namespace {

vor::testsupport::ProgramRun readUnderXvfb(const std::string& what,
                                           const std::string& half = "ChildHalfUnderXvfbAPasteWhoseSourceGoes") {
  return vor::testsupport::runOnOwnXServer({"env", "QT_QPA_PLATFORM=xcb", std::string(kReaderVariable) + "=" + what,
                                            selfPath(), "--gtest_filter=PasteRead." + half});
}

}  // namespace

// On the window system's real clipboard, where the middle button pastes the
// X selection: the address table runs by Ctrl+V, the menu's Paste and the
// middle button, a masked box against an ordinary box with the same input
// mask.
TEST(PasteRead, ChildHalfUnderXvfbAMaskedBoxPastesAsAnOrdinaryBox) {
  if (!std::getenv(kReaderVariable)) GTEST_SKIP() << "started under a virtual display by the case beside it";
  ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection()) << "no X selection on this platform";
  QWidget window;
  auto* box = new MaskedEdit(&window);
  box->setMask(QStringLiteral("###.###.###.###"));
  box->resize(300, 30);
  window.show();
  vor::testsupport::expectEditedAsAnOrdinaryBox(box, QStringLiteral("999.999.999.999;_"),
                                                vor::testsupport::addressEditCases());
}

TEST(PasteRead, AMaskedBoxPastesTheXSelectionByTheMiddleButtonAsAnOrdinaryBox) {
  const auto run = readUnderXvfb("masked", "ChildHalfUnderXvfbAMaskedBoxPastesAsAnOrdinaryBox");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

TEST(PasteRead, AnOwnerThatNeverAnswersIsWaitedForOncePerAction) {
  const auto run = readUnderXvfb("silent", "ChildHalfUnderXvfbAnOwnerThatNeverAnswers");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

TEST(PasteRead, AnOwnerThatOffersTextAndNeverSendsItIsWaitedForOncePerPaste) {
  const auto run = readUnderXvfb("offers", "ChildHalfUnderXvfbAnOwnerThatOffersTextAndNeverSendsIt");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

TEST(PasteRead, AClipboardOwnerEndingMidReadEndsThePasteAndNothingElse) {
  const auto run = readUnderXvfb("owner");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

TEST(PasteRead, TheDisplayGoingMidReadEndsTheProgramWithTheDisplaysStatus) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto run = readUnderXvfb("display");
    EXPECT_EQ(run.exitCode, kDisplayLostStatus) << "-1: ended by a signal\n" << run.out << run.err;
    EXPECT_EQ(run.out.find("Failure"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("The X11 connection broke"), std::string::npos) << run.err;
  }
}

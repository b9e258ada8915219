// TERM, INT and HUP to a program that asked for them close its window as
// its session's end does: past a refusal the window registered, after the
// box open at that moment has ended as cancelled, once however many of them
// arrive; one that comes before any end is registered is kept for the
// first, and ends the start-up's boxes meanwhile.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"
#include "testing/support/app_support.h"

using namespace vor::ui;

namespace {

using Log = std::vector<std::string>;

// A window that refuses every close but its session's end.
class RefusingWindow : public QWidget {
 public:
  explicit RefusingWindow(Log& log) : log_(log) {
    setAttribute(Qt::WA_DeleteOnClose);
    resize(300, 200);
    setCloseRefusal(this, [this] { return !sessionEnd; });
  }
  ~RefusingWindow() override { log_.push_back("window gone"); }
  bool sessionEnd = false;

 protected:
  void closeEvent(QCloseEvent* e) override {
    log_.push_back(sessionEnd ? "closed" : "close refused");
    if (sessionEnd) e->accept();
    else e->ignore();
  }

 private:
  Log& log_;
};

struct SignalsRestored {
  ~SignalsRestored() { restoreSessionEndSignals(); }
};

// Runs an event loop until `object` is gone, 20 s at most (a failure then).
void runUntilGone(QObject* object, const char* failure) {
  QEventLoop loop;
  QObject::connect(object, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, [&] {
    ADD_FAILURE() << failure;
    loop.quit();
  });
  loop.exec();
}

// A shown window that its session's end closes past its refusal.
QPointer<RefusingWindow> shownWindowClosedOnSessionEnd(Log& log) {
  QPointer<RefusingWindow> window = new RefusingWindow(log);
  closeOnSessionEnd(window, [w = window.data()] {
    w->sessionEnd = true;
    w->close();
  });
  window->show();
  return window;
}

}  // namespace

TEST(SessionEnd, EachSignalClosesTheWindowPastItsRefusalOnceItsBoxHasEnded) {
  SignalsRestored restored;
  setHeadlessOverride(false);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Log log;
    QPointer<RefusingWindow> window = shownWindowClosedOnSessionEnd(log);
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The signal comes while a question is open, and again once the close
    // is held.
    QTimer::singleShot(0, window, [&log, signal] {
      QTimer::singleShot(20, [signal] { ::raise(signal); });
      log.push_back(answerName(showMessageBox("Send the line?", kYesNo, "Typer")).data());
      log.push_back("returned");
    });
    bool again = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (again || !closeFromOutsidePending()) return;
      again = true;
      ::raise(signal);
    });
    poll.start(1);
    QTimer::singleShot(20000, &loop, [&] {
      ADD_FAILURE() << "the window was still there after 20 s";
      loop.quit();
    });
    loop.exec();
    // What the signals left is taken before the next case. The second
    // signal may come as the window goes: its end queued then has run by
    // now, and one still unread, or read with no end left to take it, is
    // kept for the next end registered, which would be the next case's
    // window: an end of its own takes it here.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (sessionEndPending()) {
      QObject taker;
      bool taken = false;
      onSessionEnd(&taker, [&taken] { taken = true; });
      EXPECT_TRUE(vor::testsupport::pumpUntil([&taken] { return taken; }, 60))
          << "the signal left by the case was not taken within 60 s";
    }
    EXPECT_EQ(log, (Log{"No", "returned", "closed", "window gone"}));
    EXPECT_FALSE(closeFromOutsidePending());
    if (window) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal()) w->close();
      }
      window->sessionEnd = true;
      delete window;
    }
  }
  setHeadlessOverride(std::nullopt);
}

// A start-up shows a box before the main loop runs (a row that does not
// exist, a refusal) and a signal comes while it is up: the box ends as its
// Esc ends it, the start-up goes on as after it (its further boxes ending at
// once, its pumps running no close), and the window closes once the
// start-up has returned to the main loop.
TEST(SessionEnd, ASignalWhileAStartUpBoxIsUpClosesTheWindowFromTheMainLoop) {
  SignalsRestored restored;
  setHeadlessOverride(false);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Log log;
    QPointer<RefusingWindow> window = shownWindowClosedOnSessionEnd(log);
    QTimer::singleShot(20, [signal] { ::raise(signal); });
    EXPECT_EQ(showMessageBox("Failed to load emulator database image", kOkOnly, "Database command line err"),
              kAnswerOk);
    EXPECT_EQ(showMessageBox("Failed to create Vor Message Server", kYesNo, "Typer"), kAnswerNo);
    for (int i = 0; i < 20; ++i) {
      pumpEvents();
      QThread::msleep(10);
    }
    EXPECT_EQ(log, Log{}) << "closed in the middle of the start-up";
    runUntilGone(window, "the window was still there 20 s into the main loop");
    EXPECT_EQ(log, (Log{"closed", "window gone"}));
    EXPECT_FALSE(closeFromOutsidePending());
    if (window) {
      window->sessionEnd = true;
      delete window;
    }
  }
  setHeadlessOverride(std::nullopt);
}

TEST(SessionEnd, ASignalBeforeAnyEndIsKeptForTheFirstAndEndsTheStartUpsBoxesMeanwhile) {
  SignalsRestored restored;
  setHeadlessOverride(false);
  catchSessionEnd();
  // Before the window's end exists: while a box of the start-up is open, or
  // with no event handled since (its byte still in the pipe).
  enum class When { InABox, BeforeTheLoop };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (When when : {When::InABox, When::BeforeTheLoop}) {
      SCOPED_TRACE(std::to_string(signal) + (when == When::InABox ? " in a box" : " before the loop"));
      ASSERT_FALSE(sessionEndPending());
      if (when == When::InABox) {
        QTimer::singleShot(20, [signal] { ::raise(signal); });
        EXPECT_EQ(showMessageBox("Malvor Already Running", kIconInformation, "Configuration Message"), kAnswerOk);
        EXPECT_TRUE(sessionEndPending());
        // Every box after it ends at once, as Esc ends it.
        EXPECT_EQ(showMessageBox("Vor Executive is already running...", kYesNo, "Ostran Message"), kAnswerNo);
      } else {
        ::raise(signal);
      }
      Log log;
      QPointer<RefusingWindow> window = new RefusingWindow(log);
      closeOnSessionEnd(window, [w = window.data()] {
        w->sessionEnd = true;
        w->close();
      });
      // Taken by the window's end, which runs from the event loop.
      EXPECT_FALSE(sessionEndPending());
      window->show();
      EXPECT_EQ(log, Log{});
      runUntilGone(window, "the window was still there after 20 s");
      EXPECT_EQ(log, (Log{"closed", "window gone"}));
      if (window) {
        window->sessionEnd = true;
        delete window;
      }
    }
  }
  // Boxes are the user's again once an end has taken the signal.
  bool answered = false;
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->isModal()) {
        answered = !cancelledFromOutside(w);
        w->close();
      }
    }
  });
  showMessageBox("Send the line?", kOkOnly, "Typer");
  EXPECT_TRUE(answered);
  setHeadlessOverride(std::nullopt);
}

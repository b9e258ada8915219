// TERM, INT and HUP to a program that asked for them close its window as
// its session's end does: past a refusal the window registered, after the
// box open at that moment has ended as cancelled, once however many of them
// arrive.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/session_end.h"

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

}  // namespace

TEST(SessionEnd, EachSignalClosesTheWindowPastItsRefusalOnceItsBoxHasEnded) {
  SignalsRestored restored;
  setHeadlessOverride(false);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Log log;
    QPointer<RefusingWindow> window = new RefusingWindow(log);
    closeOnSessionEnd(window, [w = window.data()] {
      w->sessionEnd = true;
      w->close();
    });
    window->show();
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
    // What the signals left in the pipe is taken before the next case.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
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

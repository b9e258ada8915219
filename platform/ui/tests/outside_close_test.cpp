// A window closed from outside while one of its boxes is open: the boxes end
// as cancelled, the code that opened them goes on, and only then does the
// window close, once, by its own close. A window that deletes itself on
// close would otherwise delete a box still running on the stack.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"

using namespace vor::ui;

// Requests are written with designated initializers, naming only what each
// case sets; GCC 12 warns about the members left to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Log = std::vector<std::string>;

// A main window as the programs make them: deleted when it closes.
class ClosingWindow : public QWidget {
 public:
  explicit ClosingWindow(Log& log) : log_(log) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Closed from outside"));
    resize(300, 200);
  }
  ~ClosingWindow() override { log_.push_back("window gone"); }
  bool refusing = false;

 protected:
  void closeEvent(QCloseEvent* e) override {
    log_.push_back(refusing ? "close refused" : "closed");
    if (refusing) e->ignore();
    else e->accept();
  }

 private:
  Log& log_;
};

int visibleBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->isModal()) ++n;
  }
  return n;
}

// Opens the window, runs `openBoxes` from its event loop and, once `depth`
// boxes are open, closes the window from outside. Returns what happened, in
// order, until the window is gone (or 20 s pass).
Log closeWithBoxesOpen(int depth, const std::function<void(QWidget*, Log&)>& openBoxes) {
  Log log;
  QPointer<ClosingWindow> window = new ClosingWindow(log);
  window->show();
  QApplication::setActiveWindow(window);
  QEventLoop loop;
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(0, window, [&log, &openBoxes, w = window.data()] {
    openBoxes(w, log);
    log.push_back("returned");
  });
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window || visibleBoxes() < depth) return;
    poll.stop();
    log.push_back("close from outside");
    closeFromOutside(window);
  });
  poll.start();
  QTimer::singleShot(20000, &loop, [&] {
    ADD_FAILURE() << "the window was still there after 20 s";
    loop.quit();
  });
  loop.exec();
  if (window) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(0);
    }
    window->refusing = false;
    delete window;
  }
  return log;
}

struct BoxCase {
  const char* name;
  int depth;
  std::function<void(QWidget*, Log&)> open;
  Log expected;  // what the box code logs before "returned"
};

std::string answerText(int answer) { return std::string(answerName(answer)); }

void messageBox(Log& log, int style) { log.push_back(answerText(showMessageBox("Shut down the link?", style, "Link"))); }

const BoxCase kCases[] = {
    {"an About box, a dialog of the window on the stack", 1,
     [](QWidget* w, Log& log) {
       QDialog about(w);
       about.setWindowTitle(QStringLiteral("About"));
       log.push_back(about.exec() == QDialog::Rejected ? "About cancelled" : "About accepted");
     },
     {"close from outside", "About cancelled"}},
    {"a box inside a dialog", 2,
     [](QWidget* w, Log& log) {
       QDialog options(w);
       QTimer::singleShot(0, &options, [&log] { messageBox(log, kYesNoCancel); });
       log.push_back(options.exec() == QDialog::Rejected ? "options cancelled" : "options accepted");
     },
     {"close from outside", "Cancel", "options cancelled"}},
    {"a box opened once the first is cancelled", 1,
     [](QWidget* w, Log& log) {
       QDialog find(w);
       log.push_back(find.exec() == QDialog::Rejected ? "Find cancelled" : "Find accepted");
       messageBox(log, kOkOnly);
     },
     {"close from outside", "Find cancelled", "OK"}},
    {"a message box, OK alone", 1, [](QWidget*, Log& log) { messageBox(log, kOkOnly | kIconCritical); },
     {"close from outside", "OK"}},
    {"a message box, OK and Cancel", 1, [](QWidget*, Log& log) { messageBox(log, kOkCancel); },
     {"close from outside", "Cancel"}},
    {"a message box, Yes and No", 1, [](QWidget*, Log& log) { messageBox(log, kYesNo | kDefaultButton1); },
     {"close from outside", "No"}},
    {"a message box, Yes, No and Cancel", 1, [](QWidget*, Log& log) { messageBox(log, kYesNoCancel); },
     {"close from outside", "Cancel"}},
    {"a message box, Abort, Retry and Ignore", 1,
     [](QWidget*, Log& log) { messageBox(log, kAbortRetryIgnore | kDefaultButton2); }, {"close from outside", "Abort"}},
    {"a message box, Retry and Cancel", 1, [](QWidget*, Log& log) { messageBox(log, kRetryCancel); },
     {"close from outside", "Cancel"}},
    {"a file choice", 1,
     [](QWidget*, Log& log) {
       const auto r = showSave({.filter = "Text|*.txt", .fileName = "echo.txt"});
       log.push_back(r.cancelled && r.fileName.empty() ? "no file" : "file " + r.fileName);
     },
     {"close from outside", "no file"}},
    {"Print Setup", 1,
     [](QWidget*, Log& log) {
       const auto r = showPrinter({.printers = {"Vor PDF", "Laser"}, .printer = "Laser"});
       log.push_back(r.cancelled ? "no printer" : "printer " + r.printer);
     },
     {"close from outside", "no printer"}},
    {"Select Font", 1,
     [](QWidget*, Log& log) {
       const auto r = showFont({.fontName = "DejaVu Sans Mono", .fontSize = 10});
       log.push_back(r.cancelled ? "no font" : "font " + r.fontName);
     },
     {"close from outside", "no font"}},
};

}  // namespace

TEST(CloseWithABoxOpen, TheBoxesEndCancelledThenTheWindowClosesByItsOwnClose) {
  setHeadlessOverride(false);
  for (const BoxCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Log expected = c.expected;
    for (const char* after : {"returned", "closed", "window gone"}) expected.push_back(after);
    EXPECT_EQ(closeWithBoxesOpen(c.depth, c.open), expected);
    EXPECT_FALSE(closeFromOutsidePending());
    EXPECT_EQ(visibleBoxes(), 0);
  }
  setHeadlessOverride(std::nullopt);
}

TEST(CloseWithABoxOpen, AWindowThatRefusesKeepsItsBoxAndAWindowWithoutABoxClosesAtOnce) {
  setHeadlessOverride(false);
  Log log;
  auto* window = new ClosingWindow(log);
  QPointer<ClosingWindow> guard(window);
  window->show();
  window->refusing = true;
  int answer = 0;
  QTimer::singleShot(0, window, [&] {
    QTimer::singleShot(20, window, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      closeFromOutside(window, {}, [&] { return window->refusing; });
      QTimer::singleShot(50, box, [box] {
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(closeFromOutsidePending());
        box->button(QMessageBox::Yes)->click();
      });
    });
    answer = showMessageBox("Send the line?", kYesNo, "Typer");
  });
  QEventLoop loop;
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (answer != 0) loop.quit();
  });
  poll.start(5);
  loop.exec();
  EXPECT_EQ(answer, kAnswerYes);
  ASSERT_TRUE(guard);
  EXPECT_EQ(log, Log{});

  // No box open: the close runs now, as the window's own close.
  window->refusing = false;
  closeFromOutside(window);
  EXPECT_EQ(log, (Log{"closed"}));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(guard);
  setHeadlessOverride(std::nullopt);
}

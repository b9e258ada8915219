// A window closed from outside while one of its boxes is open: the boxes end
// as cancelled, the code that opened them goes on, and only then does the
// window close, once, by its own close. A window that deletes itself on
// close would otherwise delete a box still running on the stack.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/outside_close.h"
#include "platform/ui/tests/file_choice_driver.h"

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

bool isBoxOrPopup(const QWidget* w) { return w->isVisible() && (w->isModal() || w->windowType() == Qt::Popup); }

int visibleBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (isBoxOrPopup(w)) ++n;
  }
  return n;
}

// Fails the running case once `ms` have passed and from then on ends every
// box and popup left open, so that a case that went wrong unwinds out of
// their loops and fails instead of waiting in them; `loop` is quit.
class Deadline {
 public:
  Deadline(QEventLoop& loop, int ms, std::string what) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this, &loop, what] {
      ADD_FAILURE() << what;
      loop.quit();
      sweep_.start(10);
    });
    QObject::connect(&sweep_, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!isBoxOrPopup(w)) continue;
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else w->close();
      }
    });
    timer_.start(ms);
  }

 private:
  QTimer timer_;
  QTimer sweep_;
};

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
  Deadline deadline(loop, 20000, "the window was still there after 20 s");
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
    {"the toolkit's own Yes/No question", 1,
     [](QWidget* w, Log& log) {
       const auto b = QMessageBox::warning(w, QStringLiteral("Delete"), QStringLiteral("Delete 'echo.txt'?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
       log.push_back(b == QMessageBox::No ? "No" : b == QMessageBox::Yes ? "Yes" : "no button");
     },
     {"close from outside", "No"}},
    {"the toolkit's own OK/Cancel question", 1,
     [](QWidget* w, Log& log) {
       const auto b = QMessageBox::question(w, QStringLiteral("Replace"), QStringLiteral("Replace 'echo.txt'?"),
                                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
       log.push_back(b == QMessageBox::Cancel ? "Cancel" : b == QMessageBox::Ok ? "OK" : "no button");
     },
     {"close from outside", "Cancel"}},
    {"a popup menu of the window run by its exec()", 1,
     [](QWidget* w, Log& log) {
       QPointer<QMenu> menu(new QMenu(w));
       menu->addAction(QStringLiteral("&Copy"));
       QAction* chosen = menu->exec(w->mapToGlobal(QPoint(10, 10)));
       log.push_back(!menu ? "menu deleted under its exec()" : chosen ? "chose" : "no choice");
       delete menu.data();
     },
     {"close from outside", "no choice"}},
    {"a box whose opener then runs a loop of its own", 1,
     [](QWidget* w, Log& log) {
       {
         QDialog find(w);
         log.push_back(find.exec() == QDialog::Rejected ? "Find cancelled" : "Find accepted");
       }
       // The held close is tried meanwhile (its tries come first, being due
       // sooner): it waits for this loop to be left.
       QEventLoop wait;
       QTimer::singleShot(100, &wait, &QEventLoop::quit);
       wait.exec();
       log.push_back("waited");
     },
     {"close from outside", "Find cancelled", "waited"}},
    {"a box whose opener then pumps events under a hold", 1,
     [](QWidget* w, Log& log) {
       CloseHold hold;
       {
         QDialog find(w);
         log.push_back(find.exec() == QDialog::Rejected ? "Find cancelled" : "Find accepted");
       }
       bool due = false;
       QTimer::singleShot(100, [&due] { due = true; });
       while (!due) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
       log.push_back("pumped");
     },
     {"close from outside", "Find cancelled", "pumped"}},
    {"a wait of the window's own under a hold, no box", 0,
     [](QWidget*, Log& log) {
       CloseHold hold;
       QEventLoop wait;
       QTimer poll;
       QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
         if (CloseHold::closeWaiting()) wait.quit();
       });
       poll.start(5);
       QTimer::singleShot(5000, &wait, [&] {
         log.push_back("wait timed out");
         wait.quit();
       });
       wait.exec(QEventLoop::ExcludeUserInputEvents);
       log.push_back("wait ended by the close");
     },
     {"close from outside", "wait ended by the close"}},
    {"Select Font", 1,
     [](QWidget*, Log& log) {
       const auto r = showFont({.fontName = "DejaVu Sans Mono", .fontSize = 10});
       log.push_back(r.cancelled ? "no font" : "font " + r.fontName);
     },
     {"close from outside", "no font"}},
};

QMessageBox* openMessageBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible()) return box;
  }
  return nullptr;
}

// Asks a Yes/No question from the window's event loop; once it is up,
// `whileUp` runs, and every time the box ends (hidden, its exec() not yet
// returned) the window is closed from outside. What happened, in order,
// until the window is gone (or 20 s pass).
Log closeAsTheBoxEnds(const std::function<void(QWidget*, QMessageBox*, Log&)>& whileUp) {
  Log log;
  QPointer<ClosingWindow> window = new ClosingWindow(log);
  window->show();
  QApplication::setActiveWindow(window);
  QEventLoop loop;
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(0, window, [&log] {
    log.push_back(answerText(showMessageBox("Send the line?", kYesNo, "Typer")));
    log.push_back("returned");
  });
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QMessageBox* box = openMessageBox();
    if (!window || !box) return;
    poll.stop();
    QObject::connect(box, &QDialog::finished, [&log, w = window.data()] {
      log.push_back("close from outside as the box ends");
      closeFromOutside(w);
    });
    whileUp(window, box, log);
  });
  poll.start();
  Deadline deadline(loop, 20000, "the window was still there after 20 s");
  loop.exec();
  if (window) {
    window->refusing = false;
    delete window;
  }
  return log;
}

// When a window is closed from outside while its code asks a question.
struct Closes {
  bool whileUp = false;    // once the box is up
  bool asItEnds = false;   // as the box ends, hidden, its exec() not yet returned
  bool whileWaiting = false;  // while the code that asked waits after the box
};

// Asks a Yes/No question from the window's event loop; once the box's
// exec() has returned, the code that asked waits in an event loop of its
// own (as for a reply) before it returns to the window's loop. The user
// answers Yes unless a close has ended the box first; the window is closed
// from outside at the moments `closes` names. What happened, in order,
// until the window is gone (or 20 s pass).
Log closeAroundAWaitAfterTheBox(Closes closes) {
  Log log;
  QPointer<ClosingWindow> window = new ClosingWindow(log);
  window->show();
  QApplication::setActiveWindow(window);
  QEventLoop loop;
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  auto close = [&log, &window](const char* when) {
    log.push_back(std::string("close from outside ") + when);
    closeFromOutside(window);
  };
  QTimer::singleShot(0, window, [&] {
    log.push_back(answerText(showMessageBox("Send the line?", kYesNo, "Typer")));
    log.push_back("waits");
    QEventLoop wait;
    if (closes.whileWaiting) {
      // Three posts on: the box's end has settled (a post on from its hide)
      // and only this wait is still on the stack.
      QMetaObject::invokeMethod(&wait, [&] {
        QMetaObject::invokeMethod(&wait, [&] {
          QMetaObject::invokeMethod(&wait, [&] { close("while the code waits"); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
      }, Qt::QueuedConnection);
    }
    // The reply comes once a held close has had its next try (the gate
    // tries every few milliseconds), so that a close that may run inside
    // this wait has.
    QTimer::singleShot(100, &wait, &QEventLoop::quit);
    wait.exec();
    log.push_back("waited");
    log.push_back("returned");
  });
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QMessageBox* box = openMessageBox();
    if (!window || !box) return;
    poll.stop();
    if (closes.asItEnds) QObject::connect(box, &QDialog::finished, [&] { close("as the box ends"); });
    if (closes.whileUp) close("while the box is up");
    else box->button(QMessageBox::Yes)->click();
  });
  poll.start();
  Deadline deadline(loop, 20000, "the window was still there after 20 s");
  loop.exec();
  if (window) {
    window->refusing = false;
    delete window;
  }
  return log;
}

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
  Deadline deadline(loop, 20000, "the box was still open after 20 s");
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

// The file choice's own Delete question (a toolkit message box) open at the
// close: the question answers No, the file stays and the choice chooses
// nothing.
TEST(CloseWithABoxOpen, TheFileChoicesDeleteQuestionClosedFromOutsideKeepsTheFile) {
  setHeadlessOverride(false);
  const char* root = std::getenv("VOR_TEST_SCRATCH");
  QTemporaryDir dir((root ? QString::fromLocal8Bit(root) : QDir::tempPath()) + QStringLiteral("/delete-question-XXXXXX"));
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("echo.txt"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept\r\n");
  }
  bool asked = false;
  const Log log = closeWithBoxesOpen(2, [&](QWidget*, Log& log) {
    // Once the file shows in the choice's list: selected, then Delete.
    QTimer drive;
    vor::uitest::whenFileListed(drive, path, [&asked](QFileDialog*, QAction* remove) {
      QTimer::singleShot(0, remove, [remove, &asked] {
        asked = true;
        remove->trigger();
      });
    });
    const auto r = showOpen({.filter = "Text|*.txt", .initDir = dir.path().toStdString()});
    log.push_back(r.cancelled && r.fileName.empty() ? "no file" : "file " + r.fileName);
  });
  EXPECT_TRUE(asked);
  EXPECT_EQ(log, (Log{"close from outside", "no file", "returned", "closed", "window gone"}));
  EXPECT_TRUE(QFile::exists(path));
  setHeadlessOverride(std::nullopt);
}

// A close from outside that comes while a box's loop still runs the pass
// the box ended in (a second signal, a post handled in that pass) waits
// like one that comes while the box is up: the code that opened the box has
// not gone on yet.
TEST(CloseWithABoxOpen, ACloseThatComesAsTheBoxEndsWaitsForTheBoxesCodeToGoOn) {
  setHeadlessOverride(false);
  const struct {
    const char* name;
    std::function<void(QWidget*, QMessageBox*, Log&)> whileUp;
    Log expected;
  } cases[] = {
      {"a second close, once the box the first cancelled has ended",
       [](QWidget* window, QMessageBox*, Log& log) {
         log.push_back("close from outside");
         closeFromOutside(window);
       },
       {"close from outside", "close from outside as the box ends", "No", "returned", "closed", "window gone"}},
      {"a first close, as the user's answer ends the box",
       [](QWidget*, QMessageBox* box, Log&) { box->button(QMessageBox::Yes)->click(); },
       {"close from outside as the box ends", "Yes", "returned", "closed", "window gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(closeAsTheBoxEnds(c.whileUp), c.expected);
    EXPECT_FALSE(closeFromOutsidePending());
    EXPECT_EQ(visibleBoxes(), 0);
  }
  setHeadlessOverride(std::nullopt);
}

// A box of a start-up (shown while no loop runs) ends as its held close's
// next try is already due, so that the try comes in the pass the box ended
// in, at the level of the loop the start-up's code runs in next: the close
// still waits until that code has returned to the main loop.
TEST(CloseWithABoxOpen, AStartUpBoxsCloseWaitsPastThePassTheBoxEndedIn) {
  setHeadlessOverride(false);
  Log log;
  QPointer<ClosingWindow> window = new ClosingWindow(log);
  window->show();
  QEventLoop loop;
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  Deadline deadline(loop, 20000, "the window was still there after 20 s");
  QTimer::singleShot(0, [&] {
    QMessageBox* box = openMessageBox();
    ASSERT_NE(box, nullptr);
    // Due before the held close's first try: whichever of the box's cancel
    // and the timers this loop runs first, the box ends in the same pass as
    // that try.
    QTimer::singleShot(1, box, [box] { box->button(QMessageBox::Cancel)->click(); });
    log.push_back("close from outside");
    closeFromOutside(window);
    // A busy moment: both timers are due when the loop next looks.
    QThread::msleep(50);
  });
  log.push_back(answerText(showMessageBox("Failed to load the emulator database", kOkCancel, "Start")));
  log.push_back("start-up goes on");
  // The main loop.
  if (window) loop.exec();
  EXPECT_EQ(log, (Log{"close from outside", "Cancel", "start-up goes on", "closed", "window gone"}));
  EXPECT_FALSE(closeFromOutsidePending());
  if (window) delete window;
  setHeadlessOverride(std::nullopt);
}

// A held close waits for the code that opened the box to return to the loop
// the box was shown from, also where that code, once the box has ended,
// waits in a loop of its own: a close that came as the box ended counts
// the box as still up, and a second close while the wait runs keeps the
// first, held one; neither runs inside the wait.
TEST(CloseWithABoxOpen, AHeldCloseWaitsPastALoopTheBoxesCodeWaitsInAfterTheBox) {
  setHeadlessOverride(false);
  const struct {
    const char* name;
    Closes closes;
    Log expected;
  } cases[] = {
      {"a close as the user's answer ends the box",
       {.asItEnds = true},
       {"close from outside as the box ends", "Yes", "waits", "waited", "returned", "closed", "window gone"}},
      {"a second close while the code waits, the first having ended the box",
       {.whileUp = true, .whileWaiting = true},
       {"close from outside while the box is up", "No", "waits", "close from outside while the code waits", "waited",
        "returned", "closed", "window gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(closeAroundAWaitAfterTheBox(c.closes), c.expected);
    EXPECT_FALSE(closeFromOutsidePending());
    EXPECT_EQ(visibleBoxes(), 0);
  }
  setHeadlessOverride(std::nullopt);
}

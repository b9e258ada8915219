// The operator's input while the node streams host text to the Lyr2
// station: letters, user buttons and menu choices act as they do on a quiet
// line, in the order they came and at the widget of the moment (the keys
// after a click that opens a menu go to the menu).
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>

#include "display_station/tests/lyr2_fixture.h"

namespace vor::lyr2 {
namespace {

// The node's host text, chunk after chunk: line 23 says the chunk's number,
// lines 24 to 47 get a line of their own letter each, four times over, and
// line 22 says that the chunk has ended. The node keeps several chunks
// ahead of what the station has shown, more than the station parses in a
// turn, so the station always has more to parse and never a long backlog.
// A stream numbers its chunks on from what an earlier one left on the
// screen.
class HostStream {
 public:
  HostStream(nemsim::DevicePorts& node, std::function<std::string(int)> line) : node_(node), line_(std::move(line)) {
    first_ = sent_ = shown();
    feeder_.setInterval(1);
    QObject::connect(&feeder_, &QTimer::timeout, [this] {
      while (!stopped_ && sent_ - shown() < kAhead) node_.send(kPort, chunk(++sent_));
    });
    feeder_.start();
  }

  static char lineLetter(int line) { return static_cast<char>('a' + line % 26); }
  // Chunks sent, and the last one the station has begun to put on the
  // screen.
  int sent() const { return sent_; }
  int shown() const { return label(23, "CHUNK "); }
  bool started() const { return shown() > first_; }
  // Sends no more; true once the station has shown all that was sent, to
  // the end of the last chunk.
  bool end() {
    stopped_ = true;
    feeder_.stop();
    return testsupport::pumpUntil([&] { return label(22, "END ") == sent_; }, 60);
  }

 private:
  static constexpr int kAhead = 8;

  int label(int line, const std::string& word) const {
    const std::string text = line_(line);
    return text.rfind(word, 0) == 0 ? std::atoi(text.c_str() + word.size()) : 0;
  }

  static Bytes chunk(int number) {
    std::string script = "At 0 23; Text \"CHUNK " + std::to_string(number) + " \"; ";
    for (int pass = 0; pass < 4; ++pass)
      for (int line = 24; line < 48; ++line)
        script += "At 0 " + std::to_string(line) + "; Text \"" + std::string(80, lineLetter(line)) + "\"; ";
    return encode(script + "At 0 22; Text \"END " + std::to_string(number) + " \"");
  }

  nemsim::DevicePorts& node_;
  std::function<std::string(int)> line_;
  QTimer feeder_;
  int first_ = 0;
  int sent_ = 0;
  bool stopped_ = false;
};

class Lyr2StreamInput : public Lyr2Wire {
 protected:
  // Linked, the scheduler stopped, the window active with the screen
  // control's focus; user buttons 1 to 6 send "B1" to "B6" with function
  // code 44 and are shown.
  void SetUp() override {
    Lyr2Wire::SetUp();
    if (HasFatalFailure()) return;
    editButtons("ButtonCaption = 'B' || ButtonNumber, StringToSend = 'B' || ButtonNumber, FunctionCode = 44",
                "ButtonNumber <= 6");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(startLinked());
    win->TimeScheduler().stop();
    testsupport::Named<QComboBox>(win, "LeftToolbar")->setCurrentIndex(3);  // the user buttons
    win->activateWindow();
    ASSERT_EQ(testsupport::pumpUntilActive(*win), "");
    win->Display()->setFocus();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QApplication::focusWidget() == win->Display(); }));
  }

  // Runs `steps` one a timer tick each, `gaps[i % gaps.size()]` ms apart,
  // while the node streams; returns once the stream's last chunk is on the
  // screen. A step comes as the operator's input comes: at its time,
  // whatever the station is doing.
  void duringStream(const std::vector<std::function<void()>>& steps, const std::vector<int>& gaps) {
    HostStream stream(node, [this](int line) { return lineText(line); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stream.started(); })) << "the stream never reached the screen";
    std::size_t next = 0;
    bool amidStream = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      steps[next]();
      if (++next < steps.size()) timer.start(gaps[next % gaps.size()]);
      // The last step came while chunks were still to be parsed.
      else amidStream = stream.shown() < stream.sent();
    });
    timer.start(gaps[0]);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return next == steps.size(); }, 60));
    EXPECT_TRUE(amidStream);
    ASSERT_TRUE(stream.end());
    // The stream's picture is whole: no line of it was touched.
    for (int line = 24; line < 48; ++line)
      ASSERT_EQ(lineText(line), std::string(80, HostStream::lineLetter(line))) << line;
  }

  // Input as the window system hands it to the program: to the window,
  // and from there to the widget of the moment (the open menu, the focus,
  // what lies under the pointer), with nothing else run in between.
  void clickMenuTitle(const char* menu) {
    QMenuBar* bar = win->menuBar();
    const QPointF at = bar->mapTo(win.data(), bar->actionGeometry(win->menuItem(menu)).center());
    QWindow* w = win->windowHandle();
    const QPointF global = w->mapToGlobal(at);
    // Timestamps far apart: no two clicks make a double click.
    QTest::lastMouseTimestamp += 1000;
    qt_handleMouseEvent(w, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
                        QTest::lastMouseTimestamp);
    qt_handleMouseEvent(w, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                        ++QTest::lastMouseTimestamp);
  }
  void key(Qt::Key k, const QString& text = {}) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      qt_handleKeyEvent(win->windowHandle(), type, k, Qt::NoModifier, text);
  }
};

// The user buttons' texts in `bytes`, in order: "B3 B1 ...".
std::string buttonTexts(const Bytes& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 2 && bytes[i + 1] == 'B' && bytes[i + 3] == 3) out += std::string("B") + char(bytes[i + 2]) + " ";
  return out;
}

// Gaps between the operator's steps, in ms: each row a different rhythm
// against the station's blocks.
const std::vector<std::vector<int>> kRhythms = {{0}, {1, 3, 0, 2}, {2, 5, 1, 4, 3}, {6, 0, 4, 1, 7, 2}};

TEST_F(Lyr2StreamInput, LettersTypedDuringTheStreamLandInTypedOrder) {
  const std::string letters = "QWERTYUIOPASDFGH";
  for (std::size_t r = 0; r < kRhythms.size(); ++r) {
    SCOPED_TRACE(testing::Message() << "rhythm " << r);
    const int line = 4 + static_cast<int>(r);
    parse(encode("SetCursor 0 " + std::to_string(line)));
    std::vector<std::function<void()>> steps;
    for (char c : letters)
      steps.push_back([this, c] { key(static_cast<Qt::Key>(Qt::Key_A + (c - 'A')), QString(QLatin1Char(c))); });
    duringStream(steps, kRhythms[r]);
    if (HasFatalFailure()) return;
    EXPECT_EQ(lineText(line).substr(0, letters.size() + 1), letters + " ");
  }
}

TEST_F(Lyr2StreamInput, UserButtonsClickedDuringTheStreamReachTheNodeInClickOrder) {
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < 6; ++i) {
    buttons.push_back(testsupport::Named<QPushButton>(win, ("UserDefBtn_" + std::to_string(i)).c_str()));
    ASSERT_TRUE(buttons.back()->isVisible()) << i;
  }
  const int order[] = {2, 0, 5, 1, 4, 3, 0, 2, 1, 5};
  nemsim::Lyr2Reference reference;
  for (std::size_t r = 0; r < kRhythms.size(); ++r) {
    SCOPED_TRACE(testing::Message() << "rhythm " << r);
    const std::size_t from = node.received(kPort).size();
    std::vector<std::function<void()>> steps;
    Bytes expected;
    for (int b : order) {
      steps.push_back([&buttons, b] { QTest::mouseClick(buttons[static_cast<std::size_t>(b)], Qt::LeftButton); });
      const Bytes request = reference.request(128, 44, 0, 0, "B" + std::to_string(b + 1));
      expected.insert(expected.end(), request.begin(), request.end());
    }
    duringStream(steps, kRhythms[r]);
    if (HasFatalFailure()) return;
    const Bytes got = settledAfter(from);
    EXPECT_EQ(buttonTexts(got), buttonTexts(expected));
    EXPECT_EQ(got, expected);
  }
}

TEST_F(Lyr2StreamInput, AMenuChosenByKeysDuringTheStreamRunsItsItemAndSendsNoKey) {
  QAction* copy = win->menuItem("mnuCopy");
  ASSERT_TRUE(copy);
  QSignalSpy chosen(copy, &QAction::triggered);
  const std::size_t from = node.received(kPort).size();
  // The Edit menu opened by a click on its title, its first item chosen by
  // Down and Return: again and again while the blocks come.
  std::vector<std::function<void()>> steps;
  const int times = 6;
  for (int i = 0; i < times; ++i) {
    steps.push_back([this] { clickMenuTitle("mnuEdit"); });
    steps.push_back([this] { key(Qt::Key_Down); });
    steps.push_back([this] { key(Qt::Key_Return); });
  }
  duringStream(steps, {1, 0, 2, 3, 0, 1, 4});
  if (HasFatalFailure()) return;
  EXPECT_EQ(chosen.count(), times);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(settledAfter(from).empty());
}

}  // namespace
}  // namespace vor::lyr2



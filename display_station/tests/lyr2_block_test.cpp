// A host block that the Lyr2 station parses over several turns of the event
// loop: what comes between its slices (the operator's keys and buttons, a
// link error, the link start) never moves the rest of the block, and what
// the operator did is taken after it, in order.
#include <QtTest/QTest>

#include "display_station/tests/lyr2_fixture.h"

namespace vor::lyr2 {
namespace {

// Runs `act` once between two slices of a block: when the slice the
// window posted itself is about to run.
class BetweenSlices : public QObject {
 public:
  BetweenSlices(frmMain& w, std::function<void()> act) : win_(w), act_(std::move(act)) { w.installEventFilter(this); }
  bool ran() const { return ran_; }
  std::uint64_t repliesBefore = 0, repliesWhenRun = 0;

  bool eventFilter(QObject*, QEvent* e) override {
    if (!ran_ && e->type() == QEvent::MetaCall && !win_.ReceiveEnabled()) {
      ran_ = true;
      repliesWhenRun = win_.Reply().messages();
      act_();
    }
    return false;
  }

 private:
  frmMain& win_;
  std::function<void()> act_;
  bool ran_ = false;
};

class Lyr2BlockSlices : public Lyr2Wire {
 protected:
  // Linked, the scheduler stopped, the caret on line 20; the first user
  // button sends "ABC" with function code 44.
  void SetUp() override {
    Lyr2Wire::SetUp();
    if (HasFatalFailure()) return;
    const auto run = testsupport::runProgram(
        "sqlite3", {install + "Bin/MalvorDB.mdb",
                    "UPDATE Buttons SET ButtonCaption = 'Abc', StringToSend = 'ABC', FunctionCode = 44 "
                    "WHERE ButtonNumber = 1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(startLinked());
    win->TimeScheduler().stop();
    const Bytes caret = encode("SetCursor 5 20");
    clearedAsLinked(reference);
    reference.feed(caret);
    parse(caret);
  }

  // The block of the trial: written at line 40, eight cursor requests (so
  // the first slice ends after them), 70 "x", `tail`. Sent by the node with
  // `act` run between its first two slices; the node's bytes from before.
  std::size_t sendBlock(const std::string& tail, std::function<void()> act) {
    const std::string script = "At 0 40; Text \"AB\"; " + repeat("RequestCursor; ", 8) + "Text \"" +
                               std::string(70, 'x') + "\"; " + tail;
    block = encode(script);
    between = std::make_unique<BetweenSlices>(*win, std::move(act));
    between->repliesBefore = win->Reply().messages();
    const std::size_t from = node.received(kPort).size();
    node.send(kPort, block);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return between->ran() && win->ReceiveEnabled(); }, 10));
    // The block came whole and its first slice ended after the requests.
    EXPECT_EQ(between->repliesWhenRun - between->repliesBefore, 8u);
    return from;
  }

  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }

  static Bytes joined(const std::vector<Bytes>& messages) {
    Bytes out;
    for (const Bytes& m : messages) out.insert(out.end(), m.begin(), m.end());
    return out;
  }

  // The node's model of a screen the link-up cleared in the status texts'
  // attribute.
  static void clearedAsLinked(nemsim::Lyr2Reference& r) {
    std::uint8_t red = 1;
    r.screen().SetCmdProperties(red);
    r.screen().ClearScreen();
  }

  // What the node got after `from`, once the station has been left alone
  // for a while.
  Bytes settledAfter(std::size_t from) {
    testsupport::pumpUntil([] { return false; }, 1);
    return receivedAfter(from, 0);
  }

  void pageDown() {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(win->Display(), &e);
    }
  }

  nemsim::Lyr2Reference reference;
  Bytes block;
  std::unique_ptr<BetweenSlices> between;
};

TEST_F(Lyr2BlockSlices, OperatorInputBetweenSlicesWaitsForTheEndOfTheBlock) {
  // Page Down sends the caret's line (20) and moves the parser there; a
  // click on a user button sends that button's request and takes the caret
  // home. Both come after the block, in the order they came.
  testsupport::Named<QComboBox>(win, "LeftToolbar")->setCurrentIndex(3);  // the user buttons
  QPushButton* userButton = testsupport::Named<QPushButton>(win, "UserDefBtn_0");
  ASSERT_TRUE(userButton->isVisible());
  const std::size_t from = sendBlock("Text \"CD\"", [&] {
    pageDown();
    QTest::mouseClick(userButton, Qt::LeftButton);
  });
  const std::string written = "AB" + std::string(70, 'x') + "CD";
  EXPECT_EQ(lineText(40), written + std::string(80 - written.size(), ' '));
  EXPECT_EQ(lineText(20), std::string(80, ' '));

  Bytes expected = joined({joined(reference.replyTo(block)), reference.fcLine(128, 72, 5, 20, 20),
                            reference.request(128, 44, 0, 0, "ABC")});
  EXPECT_EQ(receivedAfter(from, expected.size()), expected);
  // Nothing of the block was dropped, nothing is held any more.
  EXPECT_EQ(win->droppedEvents(), 0);
  parse(encode("Text \"Z\""));
  EXPECT_EQ(lineText(20)[0], 'Z');
}

TEST_F(Lyr2BlockSlices, ALinkErrorBetweenSlicesDropsTheRestOfTheBlock) {
  const std::size_t from = sendBlock("RequestCursor; Text \"CD\"", [&] { win->CommHndlr_LinkError(0, 10054); });
  // The connecting screen stays as the error left it.
  std::string screen;
  for (int line = 0; line < 48; ++line) screen += lineText(line);
  EXPECT_NE(screen.find(kConnectingShown), std::string::npos);
  EXPECT_EQ(screen.find('x'), std::string::npos);
  EXPECT_EQ(screen.find("CD"), std::string::npos);
  // The first slice's replies went out, the rest's never.
  std::vector<Bytes> replies = reference.replyTo(block);
  ASSERT_EQ(replies.size(), 9u);
  replies.pop_back();
  EXPECT_EQ(settledAfter(from), joined(replies));
  EXPECT_EQ(win->droppedEvents(), 1);
  EXPECT_TRUE(win->ReceiveEnabled());
  EXPECT_TRUE(testsupport::pumpUntil([&] { return ringCount("-Link error: the rest of a host block") == 1; }, 10));
}

TEST_F(Lyr2BlockSlices, TheLinkStartBetweenSlicesDropsTheRestAndTakesTheKeyAfter) {
  const std::size_t from = sendBlock("RequestCursor; Text \"CD\"", [&] {
    pageDown();
    frmMainTest::linkStart(*win);
  });
  // The first slice's writing stays; nothing of the rest is written.
  const std::string written = "AB" + std::string(44, 'x');
  EXPECT_EQ(lineText(40), written + std::string(80 - written.size(), ' '));
  EXPECT_EQ(lineText(0), std::string(80, ' '));
  // The first slice's replies, the link start, then the key's line.
  std::vector<Bytes> replies = reference.replyTo(block);
  replies.resize(8);
  nemsim::Lyr2Reference after;
  clearedAsLinked(after);
  const Bytes expected = joined({joined(replies), after.fcLine(128, 9, 0, 0, 0), after.fcLine(128, 72, 5, 20, 20)});
  EXPECT_EQ(settledAfter(from), expected);
  // The parser starts again from the key's line.
  parse(encode("Text \"Z\""));
  EXPECT_EQ(lineText(20)[0], 'Z');
}

}  // namespace
}  // namespace vor::lyr2

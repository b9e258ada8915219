// Host blocks of the Lyr2 station: each parsed whole, and what comes after
// one (the operator's keys and buttons, a link error, the link start) acts
// between it and the next, never inside one.
#include <QtTest/QTest>

#include "display_station/tests/lyr2_fixture.h"

namespace vor::lyr2 {
namespace {

// Runs `act` once right after a turn's last block: when the read the
// window queued after it is about to run.
class AfterABlock : public QObject {
 public:
  AfterABlock(frmMain& w, std::function<void()> act) : win_(w), act_(std::move(act)) { w.installEventFilter(this); }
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

class Lyr2HostBlocks : public Lyr2Wire {
 protected:
  // Linked, the scheduler stopped, the caret on line 20; the first user
  // button sends "ABC" with function code 44.
  void SetUp() override {
    Lyr2Wire::SetUp();
    if (HasFatalFailure()) return;
    editButtons("ButtonCaption = 'Abc', StringToSend = 'ABC', FunctionCode = 44", "ButtonNumber = 1");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(startLinked());
    win->TimeScheduler().stop();
    const Bytes caret = encode("SetCursor 5 20");
    clearedAsLinked(reference);
    reference.feed(caret);
    parse(caret);
  }

  // What the node sends in one go: written at line 40, eight cursor
  // requests, `xs` "x", then `tail`; `act` runs after the station's first
  // block of it (its eight replies end the station's turn). The node's
  // bytes from before.
  std::size_t send(int xs, const std::string& tail, std::function<void()> act) {
    const std::string script =
        "At 0 40; Text \"AB\"; " + repeat("RequestCursor; ", 8) + "Text \"" + std::string(xs, 'x') + "\"; " + tail;
    message = encode(script);
    after = std::make_unique<AfterABlock>(*win, std::move(act));
    after->repliesBefore = win->Reply().messages();
    const std::size_t from = node.received(kPort).size();
    node.send(kPort, message);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return after->ran() && win->ReceiveEnabled(); }));
    // The first block came whole, its requests answered before the act.
    EXPECT_EQ(after->repliesWhenRun - after->repliesBefore, 8u);
    return from;
  }
  // The length of "x" that ends the first block right after them (the
  // station reads 128 bytes a block): the address, "AB", the requests.
  static constexpr int kXsToTheEndOfABlock = 128 - 2 - 2 - 8 * 2;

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

  void pageDown() {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(win->Display(), &e);
    }
  }

  nemsim::Lyr2Reference reference;
  Bytes message;
  std::unique_ptr<AfterABlock> after;
};

TEST_F(Lyr2HostBlocks, OperatorInputAfterABlockComesAfterAllOfIt) {
  // Page Down sends the caret's line (20) and moves the parser there; a
  // click on a user button sends that button's request and takes the caret
  // home. Both come after the block, in the order they came.
  testsupport::Named<QComboBox>(win, "LeftToolbar")->setCurrentIndex(3);  // the user buttons
  QPushButton* userButton = testsupport::Named<QPushButton>(win, "UserDefBtn_0");
  ASSERT_TRUE(userButton->isVisible());
  const std::size_t from = send(70, "Text \"CD\"", [&] {
    pageDown();
    QTest::mouseClick(userButton, Qt::LeftButton);
  });
  const std::string written = "AB" + std::string(70, 'x') + "CD";
  EXPECT_EQ(lineText(40), written + std::string(80 - written.size(), ' '));
  EXPECT_EQ(lineText(20), std::string(80, ' '));

  Bytes expected = joined({joined(reference.replyTo(message)), reference.fcLine(128, 72, 5, 20, 20),
                            reference.request(128, 44, 0, 0, "ABC")});
  EXPECT_EQ(receivedAfter(from, expected.size()), expected);
  EXPECT_EQ(win->droppedEvents(), 0);
  parse(encode("Text \"Z\""));
  EXPECT_EQ(lineText(20)[0], 'Z');
}

TEST_F(Lyr2HostBlocks, ALinkErrorAfterABlockLeavesTheRestOfTheFailedLinkUnread) {
  const std::size_t from = send(kXsToTheEndOfABlock, "RequestCursor; Text \"CD\"", [&] {
    win->CommHndlr_LinkError(0, 10054);
  });
  // The connecting screen stays as the error left it.
  std::string screen;
  for (int line = 0; line < 48; ++line) screen += lineText(line);
  EXPECT_NE(screen.find(kConnectingShown), std::string::npos);
  EXPECT_EQ(screen.find('x'), std::string::npos);
  EXPECT_EQ(screen.find("CD"), std::string::npos);
  // The first block's replies went out, the rest's never.
  std::vector<Bytes> replies = reference.replyTo(message);
  ASSERT_EQ(replies.size(), 9u);
  replies.pop_back();
  EXPECT_EQ(settledAfter(from), joined(replies));
  EXPECT_TRUE(win->ReceiveEnabled());
}

TEST_F(Lyr2HostBlocks, TheLinkStartAndAKeyAfterABlockComeBeforeTheNextBlock) {
  const std::size_t from = send(kXsToTheEndOfABlock, "RequestCursor; Text \"CD\"", [&] {
    frmMainTest::linkStart(*win);
    pageDown();
  });
  // The first block's replies, the link start, the key's line, then the
  // next block: its request answered, its text from the key's line on.
  std::vector<Bytes> replies = reference.replyTo(message);
  ASSERT_EQ(replies.size(), 9u);
  replies.resize(8);
  nemsim::Lyr2Reference later;
  clearedAsLinked(later);
  const Bytes expected = joined({joined(replies), later.fcLine(128, 9, 0, 0, 0), later.fcLine(128, 72, 5, 20, 20),
                                 later.cursor(0, 5, 20)});
  receivedAfter(from, expected.size());
  EXPECT_EQ(settledAfter(from), expected);
  EXPECT_EQ(lineText(20).substr(0, 3), "CD ");
  const std::string written = "AB" + std::string(78, 'x');
  EXPECT_EQ(lineText(40), written);
}

}  // namespace
}  // namespace vor::lyr2

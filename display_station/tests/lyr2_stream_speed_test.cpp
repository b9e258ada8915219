// A long host stream through the Lyr2 station's own link: every byte shown
// in the order sent (the screen and the replies the same as the node's
// reference picture makes of the same bytes), the operator's keys taken
// while it still comes, and the screen repainted once for many blocks, not
// once a block or two.
#include <QtTest/QTest>

#include <random>

#include "display_station/tests/lyr2_fixture.h"
#include "testing/support/paint_count.h"

namespace vor::lyr2 {
namespace {

using testsupport::PaintCount;

class Lyr2StreamSpeed : public Lyr2Wire {
 protected:
  // Linked, the scheduler stopped (no link start or connect among the
  // streams), the window active with the screen control's focus.
  void SetUp() override {
    Lyr2Wire::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(startLinked());
    win->TimeScheduler().stop();
    win->activateWindow();
    ASSERT_EQ(testsupport::pumpUntilActive(*win), "");
    win->Display()->setFocus();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QApplication::focusWidget() == win->Display(); }));
  }

  // Types one capital letter through the platform's key input, so it
  // queues behind the stream like a key from the keyboard.
  void key(char letter) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      qt_handleKeyEvent(win->windowHandle(), type, Qt::Key_A + (letter - 'A'), Qt::NoModifier,
                        QString(QLatin1Char(letter)));
  }

  // Sends `stream` in one go, ended by a function code request, and waits
  // for the station's reply to it: what the node got meanwhile.
  Bytes sendWhole(const Bytes& stream, int seconds = 60) {
    const std::uint64_t replies = win->Reply().messages();
    const std::size_t from = node.received(kPort).size();
    EXPECT_TRUE(node.send(kPort, stream));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return win->Reply().messages() > replies && lastIsFci(); }, seconds))
        << "the station never answered the stream's last request";
    return receivedAfter(from, 0);
  }

  bool lastIsFci() const {
    const Bytes got = node.received(kPort);
    return got.size() >= kFci.size() && Bytes(got.end() - static_cast<long>(kFci.size()), got.end()) == kFci;
  }

  static std::string cellsOf(const zandorview::Ly2Screen& screen) {
    std::string s;
    for (int line = 0; line < 48; ++line)
      for (int col = 0; col < 80; ++col) {
        const auto& c = screen.cell(col, line);
        s.push_back(static_cast<char>(c.Char));
        s.push_back(static_cast<char>(c.Color));
        s.push_back(static_cast<char>(c.Font));
        s.push_back(c.Protect ? 'P' : '-');
      }
    return s;
  }

  // The reply to "SetFunctionCode 33; RequestFCI", which ends each stream.
  const Bytes kFci{0, 0, 0, 0, 1, 0, 0x1B, 33, 3};
};

// `pages` screens of a listing, each cleared first and written line by
// line, ended by a function code request.
Bytes listing(int pages) {
  std::string script;
  for (int page = 1; page <= pages; ++page) {
    script += "ClearScreen; Attributes 0x07; At 0 0; Text \"LISTING PAGE " + std::to_string(page) + "\"; ";
    for (int line = 1; line < 48; ++line) {
      std::string row = "FILE" + std::to_string(page * 100 + line) + ".DAT  " + std::string(60, 'A' + line % 26);
      row.resize(80, ' ');
      script += "Attributes 0x0" + std::to_string(1 + line % 7) + "; At 0 " + std::to_string(line) + "; Text \"" + row +
                "\"; ";
    }
  }
  return encode(script + "SetFunctionCode 33; RequestFCI");
}

TEST_F(Lyr2StreamSpeed, ALongStreamEndsWithTheReferenceScreenAndTheRepliesInOrder) {
  // Texts of any length at any place, colours, lines inserted and deleted,
  // and requests for a line or the cursor among them, whose replies tell
  // the screen as it stood at that point of the stream: a block lost, cut,
  // parsed twice or out of order shows in the screen or in a reply.
  std::mt19937 random(8011);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::string script = "Attributes 0x02; ClearScreen; SetCursor 0 0; ";
  std::size_t requests = 0;
  while (script.size() < 300000) {
    const int kind = pick(0, 99);
    const int col = pick(0, 79);
    const std::string at = std::to_string(col) + " " + std::to_string(pick(0, 47));
    if (kind < 70) {
      std::string text;
      for (int n = pick(1, 80 - col); n > 0; --n) text.push_back(static_cast<char>(pick(0, 1) ? pick('A', 'Z') : pick('0', '9')));
      script += "At " + at + "; Text \"" + text + "\"; ";
    } else if (kind < 82) {
      script += "Attributes 0x0" + std::to_string(pick(1, 7)) + "; ";
    } else if (kind < 88) {
      script += std::string(pick(0, 1) ? "InsertLines 0 " : "DeleteLines 0 ") + std::to_string(pick(0, 47)) + " " +
                std::to_string(pick(1, 4)) + "; ";
    } else if (kind < 94) {
      script += "RequestLine " + at + "; ";
      ++requests;
    } else {
      script += "SetCursor " + at + "; RequestCursor; ";
      ++requests;
    }
  }
  const Bytes stream = encode(script + "SetFunctionCode 33; RequestFCI");
  ASSERT_GT(stream.size(), 140000u);

  nemsim::Lyr2Reference reference;
  const std::vector<Bytes> replies = reference.replyTo(stream);
  ASSERT_EQ(replies.size(), requests + 1);
  Bytes expected;
  for (const Bytes& r : replies) expected.insert(expected.end(), r.begin(), r.end());

  const Bytes got = sendWhole(stream);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the replies differ from the reference's";
  EXPECT_TRUE(cellsOf(*win->Display()) == cellsOf(reference.screen())) << "the screen differs from the reference's";
  EXPECT_EQ(win->droppedEvents(), 0);
  // Reading again once the turn that sent the last reply has ended (its
  // next read may still be queued when the reply has come).
  EXPECT_TRUE(testsupport::pumpUntil([&] { return win->ReceiveEnabled(); }));
}

TEST_F(Lyr2StreamSpeed, KeysTypedDuringALongStreamLandBeforeItEndsInTypedOrder) {
  // The caret on line 2; the stream (some 380 KB, more than the link takes
  // from its socket at once) writes lines 9 to 47 only: chunk after chunk,
  // line 9 saying the chunk's number. The screen shows the stream's start
  // while most of it is still to come, and the letters, typed one by one at
  // points spread over the stream, land on the screen while chunks of it
  // are still to come, in the order typed.
  parse(encode("SetCursor 0 2"));
  constexpr int kChunks = 120;
  std::string script;
  for (int chunk = 1; chunk <= kChunks; ++chunk) {
    script += "At 0 9; Text \"CHUNK " + std::to_string(chunk) + " \"; ";
    for (int line = 10; line < 48; ++line)
      script += "At 0 " + std::to_string(line) + "; Text \"" + std::string(80, static_cast<char>('a' + line % 26)) + "\"; ";
  }
  const Bytes stream = encode(script + "SetFunctionCode 33; RequestFCI");
  auto shownChunk = [&] {
    const std::string text = lineText(9);
    return text.rfind("CHUNK ", 0) == 0 ? std::atoi(text.c_str() + 6) : 0;
  };

  const std::uint64_t replies = win->Reply().messages();
  ASSERT_TRUE(node.send(kPort, stream));
  ASSERT_TRUE(testsupport::pumpUntil([&] { return shownChunk() > 0; })) << "the stream never reached the screen";
  EXPECT_LT(shownChunk(), kChunks / 3) << "the first turns took a third of the stream";
  const std::string letters = "QWERTY";
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const int typeAt = 10 + 15 * static_cast<int>(i);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return shownChunk() >= typeAt; }, 60)) << letters[i];
    key(letters[i]);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return lineText(2)[i] == letters[i]; })) << letters[i];
    EXPECT_LT(shownChunk(), kChunks) << "the letter " << letters[i] << " came only after the whole stream";
  }
  ASSERT_TRUE(testsupport::pumpUntil([&] { return win->Reply().messages() > replies && lastIsFci(); }, 60));
  EXPECT_EQ(lineText(2).substr(0, letters.size() + 1), letters + " ");
  EXPECT_EQ(shownChunk(), kChunks);
  for (int line = 10; line < 48; ++line)
    ASSERT_EQ(lineText(line), std::string(80, static_cast<char>('a' + line % 26))) << line;
}

TEST_F(Lyr2StreamSpeed, AListingIsPaintedOnceForManyBlocks) {
  // About 200 KB of pages, some 1,600 blocks of 128 bytes: the screen
  // control is painted after a turn's blocks, not after every block or two.
  const Bytes stream = listing(50);
  const std::size_t blocks = (stream.size() + 127) / 128;
  PaintCount count(win->Display());
  sendWhole(stream);
  const long paints = count.paints;
  EXPECT_GE(paints, 1);
  EXPECT_LE(static_cast<std::size_t>(paints) * 8, blocks) << paints << " paints for " << blocks << " blocks";
  EXPECT_EQ(lineText(0).substr(0, 15), "LISTING PAGE 50");
}

}  // namespace
}  // namespace vor::lyr2

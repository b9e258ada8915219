// The server's question before it replaces a file, shown as the operator
// sees it: answered Yes, answered No, ended by a close from outside, and
// ended by TERM or INT to the process, for a receive and for a memory read.
// The server runs in this process with the life the program gives it,
// inside the application's own loop, so that the process ending shows as
// that loop's end (hoxley_fixture.h gives the install and the simulated
// node).
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "file_transfer/server/common/server_messages.h"
#include "file_transfer/server/hoxley/hoxley_window.h"
#include "file_transfer/server/tests/hoxley_fixture.h"
#include "platform/bus/server.h"
#include "platform/ui/message_box.h"
#include "platform/windows/windows.h"
#include "testing/nemsim/file_transfer.h"
#include "testing/support/app_support.h"
#include "testing/support/running_clock.h"

using namespace vor::hoxley;
using namespace vor::hoxley::programtests;

namespace {

enum class Answer { Yes, No, CloseFromOutside, Term, Interrupt };

// Whether the answer ends the process (the window closed, no client
// holding the server) rather than only the request.
bool endsTheProcess(Answer a) { return a != Answer::Yes && a != Answer::No; }

// The loop's codes other than the program's own end (0).
constexpr int kHeardTheEnd = 17;  // the client heard the end; the test ended the loop
constexpr int kTimedOut = 18;

const char* nameOf(Answer a) {
  switch (a) {
    case Answer::Yes: return "answered Yes";
    case Answer::No: return "answered No";
    case Answer::CloseFromOutside: return "closed from outside";
    case Answer::Term: return "TERM";
    case Answer::Interrupt: return "INT";
  }
  return "";
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class HoxleyQuestion : public HoxleyTest {
 protected:
  void SetUp() override {
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
    HoxleyTest::SetUp();
    vor::ui::setHeadlessOverride(false);
  }
  void TearDown() override {
    server.reset();
    life.reset();
    vor::ui::setHeadlessOverride(std::nullopt);
    HoxleyTest::TearDown();
  }

  // A fresh server for `set`'s request, living as the program lives; runs
  // the application's loop until the client has heard the end of the
  // request (after a close, until the process ends as it then does, no
  // client holding it), or the process ends on its own. The server's
  // question is answered by `answer`, any other box by its default button.
  // Returns the loop's code.
  int run(const std::function<void(ServerRequest&)>& set, Answer answer) {
    notices.clear();
    questions.clear();
    server.reset();
    life.reset();
    // As in a process of its own: the toolkit's default, until the life
    // below says otherwise.
    QApplication::setQuitOnLastWindowClosed(true);
    server = std::make_unique<HoxleyWindow>(vor::kestra::ExecutiveFactory{}, clock.clock());
    if (!server->create("")) return -1;
    // Never started: nobody creates an object here, so only the window's
    // close can end the process.
    life = std::make_unique<vor::bus::Server>("Hoxley", vor::bus::ClassKind::SingleUse,
                                              std::vector<vor::bus::ServedClass>{});
    liveForItsClient(*life, *server, std::chrono::hours(1));
    vor::windows::Window client(
        "test client",
        [&](std::uint32_t msg, std::int64_t, std::int64_t) {
          notices.push_back(msg);
          if (msg == WM_FT_REQUEST_ENDED && !endsTheProcess(answer))
            QTimer::singleShot(0, [] { QCoreApplication::exit(kHeardTheEnd); });
          return true;
        },
        vor::windows::WindowOptions{0, true});

    std::vector<QPointer<QMessageBox>> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || std::find(seen.begin(), seen.end(), box) != seen.end()) return;
      seen.emplace_back(box);
      if (box->windowTitle() != QLatin1String("Hoxley File Exists")) {
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
        if (button) button->click();
        return;
      }
      questions.push_back(box->text().toStdString());
      switch (answer) {
        case Answer::Yes: box->button(QMessageBox::Yes)->click(); break;
        case Answer::No: box->button(QMessageBox::No)->click(); break;
        case Answer::CloseFromOutside: vor::windows::post(server->selfWindow(), vor::windows::WM_CLOSE, 0, 0); break;
        case Answer::Term: ::raise(SIGTERM); break;
        case Answer::Interrupt: ::raise(SIGINT); break;
      }
    });
    poll.start(10);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(kTimedOut); });
    limit.start(std::chrono::seconds(90));

    ServerRequest& r = server->dlg()->request();
    r.ClientWindow = client.handle();
    r.NoticesEnabled = true;
    r.LoadEmulatorID = kTransferEmulator;
    server->postSelf(WM_FT_LOAD_EMULATOR, 0, 0);
    set(r);
    server->postSelf(WM_FT_START_REQUEST, 0, 0);
    const int code = QApplication::exec();
    // A notice to a window of this process is delivered from the loop: one
    // posted just before the process would have ended arrives now (to
    // another process, the post itself delivers it).
    vor::testsupport::pumpUntil([&] { return heardTheEnd(); });
    return code;
  }
  bool heardTheEnd() const { return std::find(notices.begin(), notices.end(), WM_FT_REQUEST_ENDED) != notices.end(); }

  // Declared first: it outlives the server that ticks on it.
  vor::testsupport::RunningClock clock{std::chrono::milliseconds(100), false};
  std::unique_ptr<vor::bus::Server> life;
  std::unique_ptr<HoxleyWindow> server;
  std::vector<std::uint32_t> notices;
  std::vector<std::string> questions;
};

TEST_F(HoxleyQuestion, AnsweredOrClosedTheRequestEndsWithItsClientTold) {
  auto fileTransfer = std::make_unique<vor::nemsim::FileTransferNode>(
      std::vector<ZepVolume>{{kVolume, {zepFile("ABC", 130, {"LINE1"})}, {}}},
      std::vector<vor::nemsim::MemoryDevice>{{3, 4096, {{512, 0x123456}}, {}}});
  serve(std::move(fileTransfer));
  const std::string old = "OLD CONTENT\r\n";
  struct Kind {
    const char* what;
    fs::path file;
    std::function<void(ServerRequest&)> request;
    // The size of the file the request writes.
    std::size_t written;
  };
  const Kind kinds[] = {
      {"a receive", in / "ABC.TXT",
       [this](ServerRequest& r) {
         r.TransferType = kReceive;
         r.ZepVolume = kVolume;
         r.ZepFileName = "ABC";
         r.ZepPassword = "PW";
         r.NTPath = in.string() + "/";
         r.NTFile = "ABC";
       },
       std::string("LINE1\r\n").size()},
      {"a memory read", in / "W24.MEM",
       [this](ServerRequest& r) {
         r.TransferType = kMemoryRead;
         r.DeviceNumber = 3;
         r.StartAddr = 512;
         r.Wordlength = 128;
         r.NTPath = in.string() + "/";
         r.NTFile = "W24";
       },
       48 + 3 * 128},
  };
  for (const Kind& kind : kinds) {
    for (const Answer answer : {Answer::Yes, Answer::No, Answer::CloseFromOutside, Answer::Term, Answer::Interrupt}) {
      SCOPED_TRACE(std::string(kind.what) + ", " + nameOf(answer));
      writeFile(kind.file, old);
      const int abortsBefore = node->aborts();
      const int code = run(kind.request, answer);
      ASSERT_NE(code, kTimedOut);
      EXPECT_EQ(questions, std::vector<std::string>{"Overwrite file - " + kind.file.string()});
      EXPECT_TRUE(heardTheEnd()) << "the client never heard the end";
      if (endsTheProcess(answer)) {
        // The window went once the request had ended (a window gone sends
        // no end), and with it the process, nobody holding it.
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(server->destroyed());
      } else {
        EXPECT_EQ(code, kHeardTheEnd) << "the process ended before the client heard the end";
        EXPECT_FALSE(server->destroyed());
      }
      const Bytes now = fileBytes(kind.file);
      if (answer == Answer::Yes) EXPECT_EQ(now.size(), kind.written);
      else EXPECT_EQ(now, bytesOf(old));
      if (answer == Answer::Term || answer == Answer::Interrupt) {
        // The request was aborted at the node after the answer's own abort
        // of the transfer, and left no part file.
        EXPECT_TRUE(vor::testsupport::pumpUntil([&] { return node->aborts() - abortsBefore >= 2; }));
        for (const auto& e : fs::directory_iterator(in))
          EXPECT_FALSE(e.path().filename().string().starts_with(".hoxley-")) << e.path();
      }
    }
  }
}

}  // namespace

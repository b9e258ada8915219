// XMODEM receive against lrzsz's sx on pty pairs made by socat: whole files
// of the sizes that matter, a sender killed mid-file, damaged and repeated
// blocks made by a relay of our own between two ptys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/clock/clock.h"
#include "platform/serial/port_table.h"
#include "serial_driver/pinwick/vek_comm.h"
#include "serial_driver/pinwick/xmodem.h"
#include "serial_driver/tests/driver_test_support.h"
#include "testing/support/app_support.h"

using namespace std::chrono_literals;
using namespace vor::pinwick;
namespace ts = vor::serialdriver::testsupport;

namespace {

class XmodemTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ts::havePrograms({"socat", "sx"})) GTEST_SKIP() << "socat or sx (lrzsz) is not installed";
    // The application the dialogs' cases of this program need too: the first
    // case run makes the one application object of the process.
    vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
    window_ = std::make_unique<ts::MessageWindow>();
    ASSERT_TRUE(line_.start("line")) << "socat made no pty pair";
  }

  // The driver on COM3 = `device`, receiving into `target`.
  void openDriver(const std::string& device) {
    ASSERT_EQ(vor::serial::setDevicePath("COM3", device), vor::settings::kSuccess);
    driver_.CommPort("COM3");
    driver_.SetDataAvailableCallBack([this](const char*, std::int32_t count) { delivered_ += count; },
                                     window_->handle());
    ASSERT_EQ(driver_.OpenKSRConnection(), 0);
    driver_.XMODEMTargetFile(target_);
  }

  // sx -X on the pty at `path`, sending `content`.
  void startSender(const std::string& path, const std::string& content) {
    ts::writeFile(ts::scratch() + "/send.bin", content);
    senderFd_ = ts::openPty(path);
    ASSERT_GE(senderFd_, 0);
    ASSERT_TRUE(sx_.start({"sx", "-X", "send.bin"}, senderFd_, -1, ts::scratch()));
  }

  bool ended() const { return window_->has(WM_XMODEM_DONE) || window_->has(WM_SERIAL_READ_ERROR); }

  // Files the driver left in the target's folder under a name of its own.
  static std::vector<std::string> temporaryFiles() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(ts::scratch()))
      if (e.path().filename().string().rfind(".pinwick-", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }


  void TearDown() override {
    driver_.CloseKSRConnection();
    if (senderFd_ >= 0) ::close(senderFd_);
  }

  ts::PtyPair line_;
  std::unique_ptr<ts::MessageWindow> window_;
  VekComm driver_;
  std::atomic<int> delivered_{0};
  ts::Process sx_;
  int senderFd_ = -1;
  std::string target_ = ts::scratch() + "/received.hex";
};

class XmodemFileSizes : public XmodemTransfer, public ::testing::WithParamInterface<std::size_t> {};

}  // namespace

TEST_P(XmodemFileSizes, ArriveWholeWithProgressAndTheCount) {
  const std::size_t size = GetParam();
  const std::string content = ts::randomBytes(size, static_cast<unsigned>(size) + 1);
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  startSender(line_.b(), content);
  ASSERT_TRUE(ts::pumpUntil([&] { return ended(); }));
  ASSERT_TRUE(window_->has(WM_XMODEM_DONE)) << "read error " << window_->messages(WM_SERIAL_READ_ERROR)[0].wParam;
  const std::int64_t blocks = static_cast<std::int64_t>((size + 127) / 128);
  EXPECT_EQ(window_->messages(WM_XMODEM_DONE)[0].wParam, blocks * 132);
  const auto progress = window_->messages(WM_XMODEM_PROGRESS);
  ASSERT_EQ(static_cast<std::int64_t>(progress.size()), blocks);
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i].wParam, std::int64_t(i + 1) * 132);
  const std::string got = ts::readFile(target_);
  EXPECT_EQ(got.size(), ts::padded(content).size());
  EXPECT_TRUE(got == ts::padded(content)) << "file differs";
  EXPECT_EQ(delivered_, 0);  // nothing of the transfer reached the data callback
  const int status = sx_.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(window_->has(WM_SERIAL_READ_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemFileSizes, ::testing::Values(0, 1, 127, 128, 129, 100000));

TEST_F(XmodemTransfer, ASenderKilledMidFileEndsInAnError) {
  ts::PtyPair sender;
  ASSERT_TRUE(sender.start("sender"));
  vor::clock::ManualClock manual;
  vor::clock::Clock::install(&manual);
  struct Restore {
    ~Restore() { vor::clock::Clock::install(nullptr); }
  } restore;
  const std::string content = ts::randomBytes(5000, 9);
  const std::string old = "the file received last time\r\n";
  ts::writeFile(target_, old);
  // Ten whole blocks and a part of the eleventh get through; then the
  // sender dies.
  const std::uint64_t cut = 10 * kXmodemFrameSize + 50;
  std::atomic<bool> killed{false};
  ts::Relay relay(
      sender.a(), line_.b(),
      [&](std::string& chunk, std::uint64_t offset) {
        if (offset + chunk.size() <= cut) return;
        chunk.resize(offset < cut ? cut - offset : 0);
        if (!killed.exchange(true)) sx_.kill(SIGKILL);
      },
      {});
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  startSender(sender.b(), content);
  // Time runs until our first NAK (the sender shows no start text) and,
  // once the sender is gone, as fast as it likes.
  ASSERT_TRUE(ts::pumpUntil([&] { return window_->has(WM_XMODEM_DONE); }, [&] {
    if (killed || relay.answers().empty()) manual.advance(250ms);
  }));
  // Why it failed, then the end with what came before it.
  ASSERT_TRUE(window_->has(WM_SERIAL_READ_ERROR));
  EXPECT_EQ(window_->messages(WM_SERIAL_READ_ERROR)[0].wParam, vor::serial::kErrorTimeout);
  EXPECT_EQ(window_->order().back(), WM_XMODEM_DONE);
  EXPECT_EQ(window_->messages(WM_XMODEM_DONE)[0].wParam, 10 * kXmodemFrameSize);
  EXPECT_EQ(window_->messages(WM_XMODEM_PROGRESS).size(), 10u);
  // Nothing of the cut file under the target's name or beside it.
  EXPECT_EQ(ts::readFile(target_), old);
  EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
  // The port is the reader's again.
  EXPECT_EQ(driver_.SendData(reinterpret_cast<const std::uint8_t*>("x"), 1), 1);
}

namespace {

class XmodemDamagedBlock : public XmodemTransfer, public ::testing::WithParamInterface<std::size_t> {};

}  // namespace

TEST_P(XmodemDamagedBlock, IsRefusedAndSentAgain) {
  const std::size_t at = 2 * kXmodemFrameSize + GetParam();  // in the third block
  ts::PtyPair sender;
  ASSERT_TRUE(sender.start("sender"));
  const std::string content = ts::randomBytes(1000, 5);
  std::atomic<bool> damaged{false};
  ts::Relay relay(
      sender.a(), line_.b(),
      [&](std::string& chunk, std::uint64_t offset) {
        if (!damaged && at >= offset && at < offset + chunk.size()) {
          chunk[at - offset] = static_cast<char>(chunk[at - offset] ^ 0x55);
          damaged = true;
        }
      },
      {});
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  startSender(sender.b(), content);
  ASSERT_TRUE(ts::pumpUntil([&] { return ended(); }));
  ASSERT_TRUE(damaged);
  ASSERT_TRUE(window_->has(WM_XMODEM_DONE));
  EXPECT_EQ(window_->messages(WM_XMODEM_DONE)[0].wParam, 8 * 132);
  EXPECT_TRUE(ts::readFile(target_) == ts::padded(content));
  // The sender has had every answer once it has ended well.
  const int status = sx_.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string answers = relay.answers();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), static_cast<char>(NAK)), 2);  // the start, the refusal
  EXPECT_EQ(std::count(answers.begin(), answers.end(), static_cast<char>(ACK)), 9);  // 8 blocks, EOT
  EXPECT_EQ(answers.find(static_cast<char>(CAN)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Positions, XmodemDamagedBlock,
                         ::testing::Values(0 /* SOH */, 1 /* number */, 2 /* complement */, 60 /* data */,
                                           131 /* checksum */));

TEST_F(XmodemTransfer, ARepeatedBlockIsAcknowledgedAndNotWrittenTwice) {
  ts::PtyPair sender;
  ASSERT_TRUE(sender.start("sender"));
  const std::string content = ts::randomBytes(1000, 6);
  // Our ACK of the second block reaches the sender as a NAK: it sends the
  // block again.
  std::atomic<int> answersSeen{0};
  ts::Relay relay(sender.a(), line_.b(), {}, [&](std::string& chunk, std::uint64_t) {
    for (auto& c : chunk)
      if (++answersSeen == 3 && c == static_cast<char>(ACK)) c = static_cast<char>(NAK);
  });
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  startSender(sender.b(), content);
  ASSERT_TRUE(ts::pumpUntil([&] { return ended(); }));
  ASSERT_TRUE(window_->has(WM_XMODEM_DONE));
  EXPECT_TRUE(ts::readFile(target_) == ts::padded(content));
  EXPECT_EQ(window_->messages(WM_XMODEM_PROGRESS).size(), 8u);
  EXPECT_EQ(window_->messages(WM_XMODEM_DONE)[0].wParam, 8 * 132);
  const int status = sx_.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string answers = relay.answers();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), static_cast<char>(ACK)), 10);  // 8 blocks, the repeat, EOT
}

// ---- the target file and the receive limit ----------------------------------------

namespace {

class XmodemReceiveBounds : public XmodemTransfer {};

}  // namespace

TEST_F(XmodemReceiveBounds, ASenderThatNeverStartsLeavesTheOldTargetByteIdentical) {
  vor::clock::ManualClock manual;
  vor::clock::Clock::install(&manual);
  struct Restore {
    ~Restore() { vor::clock::Clock::install(nullptr); }
  } restore;
  const std::string old = ts::randomBytes(3000, 21);
  ts::writeFile(target_, old);
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  ASSERT_TRUE(ts::pumpUntil([&] { return window_->has(WM_XMODEM_DONE); }, [&] { manual.advance(250ms); }));
  ASSERT_TRUE(window_->has(WM_SERIAL_READ_ERROR));
  EXPECT_EQ(window_->messages(WM_SERIAL_READ_ERROR)[0].wParam, vor::serial::kErrorTimeout);
  EXPECT_EQ(window_->messages(WM_XMODEM_DONE)[0].wParam, 0);
  EXPECT_FALSE(window_->has(WM_XMODEM_FILE_ERROR));
  EXPECT_TRUE(ts::readFile(target_) == old) << "the old target was changed";
  EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
}

TEST_F(XmodemReceiveBounds, ABoundedReceiveStopsAtItsLimit) {
  const std::string key = std::string(vor::serial::kPortsKey) + "\\COM3";
  // The limit: the port's value in kilobytes, 16 MiB when unset or 0.
  EXPECT_EQ(XmodemLimitBytes("COM3"), 16u << 20);
  ASSERT_EQ(vor::settings::setDword(vor::settings::HKLM, key, kXmodemLimitValue, 0, vor::settings::CreateKey::Yes),
            vor::settings::kSuccess);
  EXPECT_EQ(XmodemLimitBytes("COM3"), 16u << 20);
  EXPECT_EQ(XmodemLimitBytes("no port"), 16u << 20);
  ASSERT_EQ(vor::settings::setDword(vor::settings::HKLM, key, kXmodemLimitValue, 1, vor::settings::CreateKey::Yes),
            vor::settings::kSuccess);
  EXPECT_EQ(XmodemLimitBytes("com3"), 1024u);

  // A sender with more than 1 KB: eight blocks are taken, the ninth ends it.
  const std::string old = "an older file\r\n";
  ts::writeFile(target_, old);
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  startSender(line_.b(), ts::randomBytes(5000, 22));
  ASSERT_TRUE(ts::pumpUntil([&] { return window_->has(WM_XMODEM_DONE); }));
  ASSERT_TRUE(window_->has(WM_SERIAL_READ_ERROR));
  EXPECT_EQ(window_->messages(WM_SERIAL_READ_ERROR)[0].wParam, vor::serial::kErrorFileTooLarge);
  EXPECT_EQ(window_->order().back(), WM_XMODEM_DONE);
  EXPECT_EQ(window_->messages(WM_XMODEM_DONE)[0].wParam, 8 * static_cast<std::int64_t>(kXmodemFrameSize));
  EXPECT_EQ(window_->messages(WM_XMODEM_PROGRESS).size(), 8u);
  EXPECT_EQ(ts::readFile(target_), old);
  EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
  // The sender was cancelled: it gives up rather than sending on.
  const int status = sx_.wait();
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The port is the reader's again.
  EXPECT_EQ(driver_.SendData(reinterpret_cast<const std::uint8_t*>("x"), 1), 1);
}

// ---- a receive's file when its process dies -------------------------------------------

namespace {

class XmodemPartFiles : public XmodemTransfer {
 protected:
  // Waits up to `seconds` for `byte` from the pty at `fd`.
  static bool awaitByte(int fd, std::uint8_t byte, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      std::uint8_t got[64];
      const ssize_t n = ::read(fd, got, sizeof got);
      for (ssize_t i = 0; i < n; ++i)
        if (got[i] == byte) return true;
    }
    return false;
  }
  static std::string block(std::uint8_t number, char fill) {
    std::string b{static_cast<char>(SOH), static_cast<char>(number), static_cast<char>(0xFF - number)};
    b.append(kXmodemBlockSize, fill);
    b.push_back(static_cast<char>(static_cast<std::uint8_t>(fill) * kXmodemBlockSize));
    return b;
  }
  static std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

// The receiving process of the case below: started by it, and killed by it
// mid-transfer.
TEST(XmodemReceiverProcess, ChildHalfReceivesUntilKilled) {
  const char* target = std::getenv("VOR_XMODEM_CHILD_TARGET");
  if (!target) GTEST_SKIP() << "started by XmodemPartFiles.AReceiveKilledMidTransferLeavesNothingBesideTheTarget";
  vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
  ts::MessageWindow window;
  VekComm driver;
  driver.CommPort("COM3");
  driver.SetDataAvailableCallBack(nullptr, window.handle());
  ASSERT_EQ(driver.OpenKSRConnection(), 0);
  driver.XMODEMTargetFile(target);
  driver.XMODEMTransfer(true);
  // It runs until its starter kills it, as long as the starter's waits for
  // its answers may last; a starter that ends first leaves it another
  // parent, and it ends then too.
  const pid_t starter = ::getppid();
  ts::pumpUntil([&] { return ::getppid() != starter; }, {}, 4 * vor::testsupport::kLongWaitSeconds);
  ADD_FAILURE() << "not killed";
}

TEST_F(XmodemPartFiles, AReceiveKilledMidTransferLeavesNothingBesideTheTarget) {
  const std::string folder = ts::scratch() + "/killed";
  std::filesystem::create_directories(folder);
  const std::string target = folder + "/received.bin";
  const std::string old = "the file received last time\r\n";
  ts::writeFile(target, old);
  // Where the folder's file system has no unnamed files, the part file of a
  // dead process stays until the next receive (the case after this one).
  if (const int probe = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); probe >= 0)
    ::close(probe);
  else
    GTEST_SKIP() << "no unnamed temporary files in " << folder << ": " << std::strerror(errno);
  ASSERT_EQ(vor::serial::setDevicePath("COM3", line_.a()), vor::settings::kSuccess);
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  ::setenv("VOR_XMODEM_CHILD_TARGET", target.c_str(), 1);
  ts::Process receiver;
  const bool started = receiver.start({self, "--gtest_filter=XmodemReceiverProcess.ChildHalfReceivesUntilKilled"});
  ::unsetenv("VOR_XMODEM_CHILD_TARGET");
  ASSERT_TRUE(started);
  const int sender = ts::openPty(line_.b());
  ASSERT_GE(sender, 0);
  // We show no start text: the receiver asks with NAK when the line is quiet.
  ASSERT_TRUE(awaitByte(sender, NAK, vor::testsupport::kLongWaitSeconds)) << "the receiver never asked";
  for (std::uint8_t n = 1; n <= 2; ++n) {
    const std::string b = block(n, static_cast<char>('A' + n));
    ASSERT_EQ(::write(sender, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    ASSERT_TRUE(awaitByte(sender, ACK, vor::testsupport::kLongWaitSeconds)) << "block " << int(n);
  }
  // Two blocks are in the receiver's file; its process dies.
  receiver.kill(SIGKILL);
  const int status = receiver.wait();
  ::close(sender);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"received.bin"});
  EXPECT_EQ(ts::readFile(target), old);
}

TEST_F(XmodemPartFiles, TheNextReceiveRemovesPartFilesOfProcessesThatHaveGone) {
  vor::clock::ManualClock manual;
  vor::clock::Clock::install(&manual);
  struct Restore {
    ~Restore() { vor::clock::Clock::install(nullptr); }
  } restore;
  const std::string folder = ts::scratch() + "/stale";
  std::filesystem::create_directories(folder);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string stale = fmt::format(".pinwick-{}-0-0badcafe.part", gone);
  // Kept: a process that lives (our starter, and this one), and names not
  // of the driver's form.
  const std::vector<std::string> kept{fmt::format(".pinwick-{}-3-12345678.part", ::getpid()),
                                      fmt::format(".pinwick-{}-1-0000abcd.part", ::getppid()),
                                      fmt::format(".pinwick-{}-1-notahex.part", gone), ".pinwick-notes.part",
                                      "received.bin"};
  for (const auto& name : kept) ts::writeFile(folder + "/" + name, "kept");
  ts::writeFile(folder + "/" + stale, "part of a receive whose process died");
  target_ = folder + "/received.bin";
  openDriver(line_.a());
  driver_.XMODEMTransfer(true);
  // No sender: the receive ends by itself.
  ASSERT_TRUE(ts::pumpUntil([&] { return window_->has(WM_XMODEM_DONE); }, [&] { manual.advance(250ms); }));
  auto sorted = kept;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(namesIn(folder), sorted);
  std::filesystem::remove_all(folder);
}

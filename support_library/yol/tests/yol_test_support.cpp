#include "support_library/yol/tests/yol_test_support.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/settings/settings.h"
#include "platform/sysinfo/event_log.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/providers.h"
#include "support_library/yol/resource_modules.h"
#include "support_library/yol/text.h"

namespace vor::yol {

// Puts the library's frame back as a process start finds it: the source
// names read again from the registry, no catalogue and no resource module
// kept from an earlier case.
struct FrameTestAccess {
  static void restart() {
    Frame& frame = Frame::get();
    {
      std::lock_guard lk(frame.cacheMutex_);
      frame.sourceCatalogues_.clear();
      frame.handedOut_.clear();
    }
    frame.resourceModules_ = std::make_unique<ResourceModules>();
    frame.loadSourceNames();
  }
  // After a case has written a source name.
  static void reloadSourceNames() {
    Frame& frame = Frame::get();
    std::lock_guard lk(frame.cacheMutex_);
    frame.loadSourceNames();
  }
};

}  // namespace vor::yol

namespace yoltest {

namespace {

// Each case, run alone or after others in one process, begins with empty
// hives and a library that has read nothing yet (it reads the source names
// once, at the first use of its frame).
class FreshCase : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // Only the test runner's own hives, never the machine's.
    if (std::getenv("VOR_TEST_SCRATCH") != nullptr) {
      ::unlink(vor::settings::hivePath(vor::settings::Root::LocalMachine).c_str());
      ::unlink(vor::settings::hivePath(vor::settings::Root::CurrentUser).c_str());
    }
    if (started_) {
      vor::yol::FrameTestAccess::restart();
      vor::yol::forgetPekProviderForTests();
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override { started_ = true; }
  bool started_ = false;  // the first case finds the library as a process start does
};

const bool kFreshCases = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshCase);
  return true;
}();

}  // namespace

std::string scratch() {
  const char* s = std::getenv("VOR_TEST_SCRATCH");
  return s ? s : "/tmp";
}

SyslogSink::SyslogSink() {
  const std::string path = scratch() + "/log";
  ::unlink(path.c_str());
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  path.copy(sa.sun_path, sizeof sa.sun_path - 1);
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << path;
  vor::sysinfo::setEventLogSocket(path);
}

SyslogSink::~SyslogSink() {
  vor::sysinfo::setEventLogSocket({});
  ::close(fd_);
}

std::vector<Entry> SyslogSink::take() {
  std::vector<Entry> out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    // "<PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT"
    const std::string line(buffer, static_cast<std::size_t>(n));
    Entry e;
    const auto close = line.find('>');
    e.severity = std::atoi(line.c_str() + 1) & 7;
    const auto tagStart = close + 1 + 16;
    const auto bracket = line.find('[', tagStart);
    e.tag = line.substr(tagStart, bracket - tagStart);
    e.text = line.substr(line.find("]: ", bracket) + 3);
    out.push_back(e);
  }
  return out;
}

std::string writeFile(const std::string& name, const std::string& content) {
  const std::string path = scratch() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

void addSourceName(const std::string& name, const std::string& subsystemIds) {
  using namespace vor::settings;
  ASSERT_EQ(setString(HKLM, "SOFTWARE\\Brakmoor\\SourceName\\" + name, "SubSystemID", subsystemIds, CreateKey::Yes),
            kSuccess);
  // The library read its names when its frame started, which in a run of
  // all cases was an earlier case's doing.
  vor::yol::FrameTestAccess::reloadSourceNames();
}

void registerMessageFile(const std::string& source, const std::string& path, unsigned type) {
  using namespace vor::settings;
  ASSERT_EQ(setValue(HKLM, "System\\CurrentControlSet\\Services\\EventLog\\Application\\" + source,
                     "EventMessageFile", type, stringData(path), CreateKey::Yes),
            kSuccess);
  vor::yol::Frame::get().forgetSourceCatalogue(vor::yol::fromUtf8(source));
}

std::string ownIdString() { return "\"yol_tests\" is the caller of this DLL"; }

void YolTest::SetUp() {
  sink_ = std::make_unique<SyslogSink>();
  ui_ = std::make_unique<vor::ui::ScriptedUi>();
}

void YolTest::TearDown() {
  ui_.reset();
  sink_.reset();
}

VortestWorld makeVortestWorld() {
  VortestWorld w;
  addSourceName("VORTEST", " 0a1 : B02 :7");
  addSourceName("OTHER", "0C3");
  w.vortestCatalogue = writeFile("vortest.cat",
                                 "# Messages of VORTEST\n"
                                 "E0A10001=Cannot open %1 on %2.\n"
                                 "E0A10001:0407=Kann %1 auf %2 nicht \xC3\xB6" "ffnen.\n"
                                 "A0A10002=Starting %1.\n"
                                 "60A10003=Level %1 reached.\n"
                                 "20A10004=Done.\n"
                                 "E0A10005=%1|%2|%3|%4|%5|%6|%7|%8|%9|%10\n"
                                 "2000FFFF=[%1][%2][%3][%4][%5]\n");
  w.otherCatalogue = writeFile("other.cat", "E0C30001=Other source lost %1.\n");
  registerMessageFile("OTHER", w.otherCatalogue);
  return w;
}

}  // namespace yoltest

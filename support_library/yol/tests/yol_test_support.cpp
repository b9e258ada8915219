#include "support_library/yol/tests/yol_test_support.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/settings/settings.h"
#include "platform/sysinfo/event_log.h"

namespace yoltest {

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
}

void registerMessageFile(const std::string& source, const std::string& path, unsigned type) {
  using namespace vor::settings;
  ASSERT_EQ(setValue(HKLM, "System\\CurrentControlSet\\Services\\EventLog\\Application\\" + source,
                     "EventMessageFile", type, stringData(path), CreateKey::Yes),
            kSuccess);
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

// What the tests of Yol share: a syslog socket of their own that the
// library's event log writes to, and registry and file fixtures written
// that the library sees as a process start would (it reads the source names
// once, at its first use: each case begins with empty hives and the frame
// read afresh, and a source name written reads the names again).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/hook.h"

namespace yoltest {

struct Entry {
  int severity = -1;
  std::string tag;
  std::string text;
};

class SyslogSink {
 public:
  SyslogSink();  // binds <scratch>/log and points the event log there
  ~SyslogSink();
  // Every entry received so far and not yet taken.
  std::vector<Entry> take();

 private:
  int fd_ = -1;
};

std::string scratch();
// Writes a file below the scratch folder; returns its absolute path.
std::string writeFile(const std::string& name, const std::string& content);
// HKLM "SOFTWARE\Brakmoor\SourceName\<name>" with "SubSystemID" (a string).
void addSourceName(const std::string& name, const std::string& subsystemIds);
// The event log registration of a source: "EventMessageFile" of the given
// type (1 plain, 2 expandable) holding `path`.
void registerMessageFile(const std::string& source, const std::string& path, unsigned type = 2);

// The program's id string in the library's own events.
std::string ownIdString();

// Sink and message box hook for each test.
class YolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<Entry> entries() { return sink_->take(); }

  std::unique_ptr<SyslogSink> sink_;
  std::unique_ptr<vor::ui::ScriptedUi> ui_;
};

// The library's usual test world: source VORTEST for subsystems 0x0A1 and
// 0xB02 (SubSystemID " 0a1 : B02 :7"), source OTHER for 0x0C3, both with a
// catalogue; VORTEST's registered through RegisterDLL is left to the test.
struct VortestWorld {
  std::string vortestCatalogue;  // absolute path
  std::string otherCatalogue;
};
VortestWorld makeVortestWorld();

}  // namespace yoltest

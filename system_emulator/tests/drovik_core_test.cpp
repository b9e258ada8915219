// The console's rules without a window: its line stamp and command line,
// the settings of a port in the machine hive, the display list, the line
// stamping of what is drained, and the paced sending of typed lines.
#include <gmock/gmock.h>

#include <random>
#include <thread>

#include "platform/settings/settings.h"
#include "platform/settings/tests/test_support.h"
#include "system_emulator/drovik/console_texts.h"
#include "system_emulator/drovik/display_list.h"
#include "system_emulator/drovik/line_sender.h"
#include "system_emulator/drovik/port_settings.h"
#include "testing/support/running_clock.h"

namespace vor::drovik {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr auto at = testsupport::utcTime;

TEST(ConsoleTexts, TimeStampIsDateTwoBlanksTwentyFourHourTimeAndDesignator) {
  // The tests run with TZ=UTC, so local time is the time given.
  struct Case {
    clock::WallTime when;
    const char* stamp;
  } cases[] = {
      {at(2001, 3, 7, 14, 5, 9), " 03/07/2001  14:05:09:PM "},
      {at(2001, 12, 31, 0, 0, 0), " 12/31/2001  00:00:00:AM "},
      {at(2024, 2, 29, 11, 59, 59), " 02/29/2024  11:59:59:AM "},
      {at(2024, 2, 29, 12, 0, 0), " 02/29/2024  12:00:00:PM "},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeStampText(c.when), c.stamp);
}

TEST(ConsoleTexts, CommandLineIsOneWholeWordInAnyCase) {
  struct Case {
    const char* line;
    StartKind kind;
    const char* port;
  } cases[] = {
      {"", StartKind::Default, "COM1"},
      {"com3", StartKind::Port, "COM3"},
      {"  COM8 ", StartKind::Port, "COM8"},
      {"COM9", StartKind::Default, "COM1"},
      {"COM10", StartKind::Default, "COM1"},
      {"COM0", StartKind::Default, "COM1"},
      {"COM3 X", StartKind::Default, "COM1"},
      {"XYZ", StartKind::Default, "COM1"},
      {"-Embedding", StartKind::Default, "COM1"},
      {"new session", StartKind::NewSession, "COM1"},
      {"NEW  SESSION", StartKind::Default, "COM1"},
      {"New Connection", StartKind::NewConnection, "COM1"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ClassifyCommandLine(c.line);
    EXPECT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.port, c.port) << c.line;
  }
}

TEST(ConsoleTexts, CommandHelpListsTheNodeCommandsInOrder) {
  const auto& help = NemCommandHelp();
  ASSERT_EQ(help.size(), 58u);
  int previous = 0;
  for (const auto& entry : help) {
    ASSERT_GE(entry.size(), 5u);
    EXPECT_EQ(entry.substr(3, 2), ":-") << entry;
    const int number = std::stoi(entry.substr(0, 3));
    EXPECT_GT(number, previous) << entry;
    previous = number;
  }
  EXPECT_EQ(help.front(), "001:-send NemC data");
  EXPECT_EQ(help[56], "244:-Telnet Session");
  EXPECT_EQ(help.back(), "245:-PING Nem or any IPAddr");
}

TEST(PortSettings, WindowPositionTakesFourNumbersWithItsClamps) {
  const WindowRect fallback{1, 2, 300, 400};
  struct Case {
    const char* text;
    WindowRect rect;
  } cases[] = {
      {"10 ; 20 ; 700 ; 500", {10, 20, 700, 500}},
      {"-5 ; 10 ; 700 ; -1", {100, 10, 700, 600}},
      {"-5;-7;-1;-1", {100, 100, 600, 600}},
      {"a ; 10 ; 700 ; 500", {0, 10, 700, 500}},
      {"10 ; 20 ; 700 ; 500 ; 99", {10, 20, 700, 500}},
      {"12px ; 20 ; 700 ; 500", {12, 20, 700, 500}},
      {"99999999999 ; 20 ; 700 ; 500", {0, 20, 700, 500}},
      // Fewer than four numbers, or nothing left to show: the fallback.
      {"1 ; 2 ; 3", fallback},
      {"", fallback},
      {"500 ; 500 ; 100 ; 100", fallback},
      {"10 ; 20 ; 10 ; 500", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowPos(c.text, fallback), c.rect) << c.text;
  EXPECT_EQ(WindowPosText({100, 10, 700, 600}), "100 ; 10 ; 700 ; 600");
  EXPECT_EQ(ParseWindowPos(WindowPosText({-1, 5, 900, 800}), fallback), (WindowRect{100, 5, 900, 800}));
}

class PortSettingsHive : public settings::testsupport::HiveTest {
 protected:
  static std::vector<std::pair<std::string, std::string>> stored(const std::string& port) {
    settings::Key key;
    std::vector<std::pair<std::string, std::string>> out;
    if (settings::Key::open(settings::HKLM, PortKeyPath(port), settings::KEY_READ, key) != settings::kSuccess)
      return out;
    std::vector<settings::Value> values;
    key.values(values);
    for (const auto& v : values) out.emplace_back(v.name, settings::textOf(v.data));
    return out;
  }
  static void store(const std::string& port, std::string_view name, std::string_view text) {
    ASSERT_EQ(WritePortValue(port, name, text), settings::kSuccess);
  }
};

TEST_F(PortSettingsHive, FirstReadsCreateTheKeyWithEveryDefault) {
  EXPECT_EQ(ReadDefinedText("COM3", kSerialTestName), "NOT DEFINED");
  EXPECT_FALSE(ReadSwitch("COM3", kTimeStamp, false));
  EXPECT_EQ(ReadPortSetting("COM3", kLastIpAddrUsed, "0.0.0.0"), "0.0.0.0");
  EXPECT_EQ(ReadColour("COM3", kTcpTextColor, kDefaultTcpColour), 65280);
  EXPECT_EQ(ReadWindowPos("COM3", {10, 20, 810, 620}), (WindowRect{10, 20, 810, 620}));
  EXPECT_THAT(stored("COM3"), ElementsAre(Pair("DrovikSerialTestName", "NOT DEFINED"), Pair("DrovikTimeStamp", "FALSE"),
                                          Pair("DrovikLastIPAddrUsed", "0.0.0.0"), Pair("TCPTextColor", "65280"),
                                          Pair("DrovikWindowPos", "10 ; 20 ; 810 ; 620")));
  // A second read finds them and writes nothing.
  store("COM3", kSerialTestName, "LAB NEM");
  EXPECT_EQ(ReadDefinedText("COM3", kSerialTestName), "LAB NEM");
  EXPECT_EQ(stored("COM3").size(), 5u);
}

TEST_F(PortSettingsHive, UnreadableTextsGiveTheDefaultAndStayAsStored) {
  store("COM4", kSerialTestIp, "");
  EXPECT_EQ(ReadDefinedText("COM4", kSerialTestIp), "NOT DEFINED");

  struct SwitchCase {
    const char* text;
    bool fallback;
    bool on;
  } switches[] = {{"TRUE", false, true}, {"FALSE", true, false}, {"true", false, false},
                  {"maybe", true, true},  {"", false, false},     {"TRUE ", false, false}};
  for (const auto& c : switches) {
    store("COM4", kDisplayHexStatus, c.text);
    EXPECT_EQ(ReadSwitch("COM4", kDisplayHexStatus, c.fallback), c.on) << c.text;
  }

  struct ColourCase {
    const char* text;
    std::int32_t colour;
  } colours[] = {{"255", 255}, {"-1", -1}, {" 16776960 ", 16776960}, {"green", 65535}, {"12abc", 65535},
                 {"", 65535},  {"4294967295", 65535}};
  for (const auto& c : colours) {
    store("COM4", kSerialOutputTextColor, c.text);
    EXPECT_EQ(ReadColour("COM4", kSerialOutputTextColor, kDefaultSerialColour), c.colour) << c.text;
  }
  // A value of another type reads as its default and is not overwritten.
  ASSERT_EQ(settings::setDword(settings::HKLM, PortKeyPath("COM4"), kBackgroundColor, 255), settings::kSuccess);
  EXPECT_EQ(ReadColour("COM4", kBackgroundColor, 0), 0);
  std::uint32_t dword = 0;
  EXPECT_EQ(settings::getDword(settings::HKLM, PortKeyPath("COM4"), kBackgroundColor, dword), settings::kSuccess);
  EXPECT_EQ(dword, 255u);
}

TEST_F(PortSettingsHive, ShutdownAndSaveAsWriteTheirValuesInOrder) {
  PortSetup setup;
  setup.serialTestName = "LAB";
  setup.echoFileName = "/tmp/echo.txt";
  setup.tcpColour = 1;
  setup.window = {1, 2, 3, 4};
  ASSERT_EQ(WritePortValues("COM2", ShutdownValues("COM2", setup)), settings::kSuccess);
  EXPECT_THAT(stored("COM2"),
              ElementsAre(Pair("DrovikComPort", "COM2"), Pair("DrovikEchoFileName", "/tmp/echo.txt"),
                          Pair("DrovikEchoFileStatus", "FALSE"), Pair("DrovikSerialPortConn", "FALSE"),
                          Pair("DrovikTimeStamp", "FALSE"), Pair("TCPTextColor", "1"),
                          Pair("SerialOutputTextColor", "65535"), Pair("UserTextColor", "16776960"),
                          Pair("BackGoundColor", "0"), Pair("DrovikWindowPos", "1 ; 2 ; 3 ; 4"),
                          Pair("DrovikDisplayHEXStatus", "FALSE"), Pair("DrovikUseDatedFilesStatus", "FALSE"),
                          Pair("DrovikLastIPAddrUsed", "0.0.0.0"), Pair("DrovikWindowTitle", "Nem Status Monitor"),
                          Pair("DrovikSerialTestIP", "NOT DEFINED"), Pair("DrovikSerialTestName", "LAB")));
  const NamedTexts saveAs = SaveAsValues("COM6", setup);
  ASSERT_EQ(saveAs.size(), 14u);
  EXPECT_EQ(saveAs.front(), (std::pair<std::string_view, std::string>{kComPort, "COM6"}));
  EXPECT_EQ(saveAs.back().first, kWindowTitle);

  ASSERT_EQ(settings::setDword(settings::HKLM, kSettingsKey, kActivePorts, 5), settings::kSuccess);
  EXPECT_EQ(ResetActivePorts(), settings::kSuccess);
  std::uint32_t active = 9;
  EXPECT_EQ(settings::getDword(settings::HKLM, kSettingsKey, kActivePorts, active), settings::kSuccess);
  EXPECT_EQ(active, 0u);

  EXPECT_FALSE(ReadInstallPath());
  ASSERT_EQ(settings::setString(settings::HKLM, kInstallPathKey, kInstallPathValue, "/opt/vor/", settings::CreateKey::Yes),
            settings::kSuccess);
  EXPECT_EQ(ReadInstallPath(), "/opt/vor/");
}

TEST(DisplayListTest, RefusesWhatPassesItsBoundAndCountsIt) {
  DisplayList list;
  const std::string mib(std::size_t{1} << 20, 'x');
  for (std::size_t i = 0; i < DisplayList::kMaxQueuedBytes / mib.size(); ++i) ASSERT_TRUE(list.push({mib}));
  EXPECT_FALSE(list.push({"one more"}));
  EXPECT_FALSE(list.push({mib}));
  EXPECT_EQ(list.takeDroppedBytes(), mib.size() + 8);
  EXPECT_EQ(list.takeDroppedBytes(), 0u);
  ASSERT_TRUE(list.pop());
  EXPECT_TRUE(list.push({"fits again"}));
  EXPECT_EQ(list.size(), 16u);
}

// Stamps numbered in the order they are taken: " <n>--------".
struct NumberedStamps {
  int next = 0;
  std::string operator()() { return fmt::format(" <{}>{} ", next, std::string(9, '-')).substr(0, 14); }
};

TEST(LineStamperTest, CompleteLinesCarryTheStampHeldWhenTheyEnd) {
  int taken = 0;
  LineStamper s([&] { return fmt::format(" S{:02}-------- ", ++taken); });
  s.refresh();  // the start line's stamp: " S01-------- "
  struct Step {
    const char* text;
    const char* shown;
    const char* carried;
  } steps[] = {
      {"AB", "", "AB"},                                    // no CR LF yet
      {"C\r\n", " S01-------- ABC\r\n", ""},               // one line with the carried part
      {"D\rE", "", "D\rE"},                                // a lone CR ends nothing
      {"\r\n\r\n", " S02-------- D\rE\r\n\r\n", ""},        // a bare CR LF is not stamped
      {"F\r", "", "F\r"},                                  // CR at the end, LF in the next item
      {"\nG\r\n", " S03-------- F\r\n S04-------- G\r\n", ""},
      {" S05-------- H\r\n", " S05-------- H\r\n", ""},    // begins like the stamp: not stamped twice
      {"I\r\n", " S05-------- I\r\n", ""},
  };
  for (const auto& step : steps) {
    const DisplayOutput out = s.addStamped(step.text, true);
    EXPECT_EQ(out.text, step.shown) << step.text;
    EXPECT_EQ(s.carry(), step.carried) << step.text;
  }
  // Echo gets each line on its own, and nothing when not asked.
  DisplayOutput out = s.addStamped("J\r\nK\r\n", true);
  EXPECT_THAT(out.echo, ElementsAre(" S06-------- J\r\n", " S07-------- K\r\n"));
  out = s.addStamped("L\r\n", false);
  EXPECT_TRUE(out.echo.empty());
}

TEST(LineStamperTest, ALineNeverFillsTheBuffer) {
  LineStamper s([] { return std::string("@@@@@@@@@@ "); });
  s.refresh();
  DisplayOutput out = s.addStamped(std::string(60000, 'x'), true);
  ASSERT_EQ(out.echo.size(), 1u);
  EXPECT_EQ(out.echo[0], "@@@@@@@@@@ " + std::string(LineStamper::kMaxLineLength, 'x') + "\r\n");
  EXPECT_EQ(s.carry(), std::string(60000 - LineStamper::kMaxLineLength, 'x'));
  // A carried part and the next item that pass it together: the same.
  out = s.addStamped(std::string(45000, 'y') + "\r\n", true);
  ASSERT_EQ(out.echo.size(), 2u);
  const std::size_t rest = 60000 + 45000 - 2 * LineStamper::kMaxLineLength;
  EXPECT_EQ(out.echo[1], "@@@@@@@@@@ " + std::string(rest, 'y') + "\r\n");
  EXPECT_TRUE(s.carry().empty());
  // A line of the longest length with its CR LF is not split.
  out = s.addStamped(std::string(LineStamper::kMaxLineLength, 'z') + "\r\n", true);
  EXPECT_EQ(out.echo.size(), 1u);
}

// Random items of a few letters, CR and LF (and now and then a long run):
// whatever is shown and carried is the input with stamps in front of lines
// and CR LF added only where a line had to end; the carry stays in bounds.
TEST(LineStamperTest, FuzzNothingIsLostAndTheCarryStaysBounded) {
  const std::string stamp = "@@@@@@@@@@";
  LineStamper s([&] { return stamp; });
  s.refresh();
  std::mt19937 rng(20240611);
  std::string input, shown;
  const char alphabet[] = {'a', 'b', '\r', '\n', ' '};
  for (int i = 0; i < 400; ++i) {
    std::string item;
    const std::size_t size = rng() % 50 == 0 ? 20000 + rng() % 60000 : rng() % 300;
    const bool longRun = size > 1000;
    for (std::size_t k = 0; k < size; ++k) item += longRun && rng() % 10000 ? 'a' : alphabet[rng() % 5];
    input += item;
    const DisplayOutput out = s.addStamped(item, true);
    shown += out.text;
    ASSERT_LT(s.carry().size(), LineStamper::kBufferSize);
    for (const std::string& line : out.echo) {
      ASSERT_GE(line.size(), 2u);
      ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
      ASSERT_LE(line.size(), stamp.size() + LineStamper::kMaxLineLength + 2);
    }
  }
  auto plain = [](std::string text, const std::string& cut) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, cut.size(), cut) == 0) {
        i += cut.size();
      } else {
        out += text[i++];
      }
    }
    return out;
  };
  EXPECT_EQ(plain(plain(shown + s.carry(), stamp), "\r\n"), plain(input, "\r\n"));
}

// A sender over a manual clock that records each write and when it came.
class LineSenderTest : public ::testing::Test {
 protected:
  struct Write {
    std::string bytes;
    clock::SteadyTime at;
  };
  std::vector<Write> writes() {
    std::lock_guard lock(mutex);
    return writes_;
  }
  // Moves the clock on by one pause each time the sender has written and
  // waits on the clock, until `done` (bounded in real time).
  bool runUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::size_t advancedAfter = 0;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      const std::size_t written = writes().size();
      if (clock.waiters() > 0 && written != advancedAfter) {
        advancedAfter = written;
        clock.advance(LineSender::kBytePause);
      }
      std::this_thread::sleep_for(100us);
    }
    return true;
  }
  clock::ManualClock clock;
  std::mutex mutex;
  std::vector<Write> writes_;
  std::int32_t result = 1;
  std::atomic<int> notices{0};
  LineSender sender{clock,
                    [this](const std::uint8_t* data, std::int32_t n) {
                      std::lock_guard lock(mutex);
                      writes_.push_back({std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n)),
                                         clock.steadyNow()});
                      return result;
                    },
                    [this] { ++notices; }};
};

TEST_F(LineSenderTest, ALineGoesOneBytePerWriteFiveMillisecondsApartAfterEarlierBreaks) {
  sender.sendBreak(true);
  sender.sendLine("HELLO\r");
  sender.sendBreak(false);
  ASSERT_TRUE(runUntil([&] { return writes().size() == 8 && sender.idle(); }));
  const auto w = writes();
  std::vector<std::string> bytes;
  for (const auto& write : w) bytes.push_back(write.bytes);
  EXPECT_THAT(bytes, ElementsAre(std::string("\x02\r", 2), "H", "E", "L", "L", "O", "\r", std::string("\x02\r", 2)));
  // The break goes at once; each byte of the line waits the pause after the
  // one before, and the next break waits for the pause after the line.
  EXPECT_EQ(w[1].at, w[0].at);
  for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(w[i].at - w[i - 1].at, LineSender::kBytePause) << i;
  EXPECT_EQ(notices, 0);
}

TEST_F(LineSenderTest, AClosedPortIsToldOncePerLineOrReportedBreak) {
  result = LineSender::kPortClosed;
  sender.sendLine("AB\r");
  sender.sendBreak(false);
  sender.sendBreak(true);
  ASSERT_TRUE(runUntil([&] { return writes().size() == 5 && sender.idle(); }));
  EXPECT_EQ(notices, 2);
}

}  // namespace
}  // namespace vor::drovik

/*
 * Follows events from a YolCEvLog call to the text in the system log and the box on the screen.
 * The fixture records VORTEST's catalogue under its source name, and a second log object then
 * finds it by that name. The id of an event decides its source, its catalogue text and whether the
 * level lets it through, while the caller's strings fill the text. entries() empties what it
 * returns, so a test has to read the entries of one step before it starts the next. Boxes are
 * recorded by ui_, except in the one test that drops it to open real Qt boxes.
 */
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "platform/settings/settings.h"
#include "platform/sysinfo/event_log.h"
#include "platform/ui/message_box.h"
#include "support_library/yol/frame.h"
#include "support_library/yol/include/yol.h"
#include "support_library/yol/text.h"
#include "support_library/yol/tests/yol_test_support.h"
#include "testing/support/app_support.h"

using namespace yoltest;

namespace {

// Stands in for a message that can't be found. Which of the five strings of a foreign event
// carries it depends on the form of the call.
const std::string kNotFound = "<Could not find the message for the following Error Code>";

// The usual world with VORTEST's catalogue registered through RegisterDLL
// and a log registered as VORTEST without an id string.
class EventLog : public YolTest {
 protected:
  void SetUp() override {
    YolTest::SetUp();
    world_ = makeVortestWorld();
    // This object is gone when SetUp returns, so the tests also rely on the registration
    // outlasting the log that made it.
    YolCEvLog registrar;
    const std::u16string path = vor::yol::fromUtf8(world_.vortestCatalogue);
    ASSERT_TRUE(registrar.RegisterDLL(u"VORTEST", path.c_str()));
    ASSERT_TRUE(log_.RegisterSource(u"VORTEST"));
  }

  // The one entry logged since the last look.
  Entry only() {
    auto e = entries();
    // A wrong count doesn't stop the test here, so an empty Entry is returned rather than calling
    // back() on an empty vector.
    EXPECT_EQ(e.size(), 1u);
    return e.empty() ? Entry{} : e.back();
  }

  VortestWorld world_;
  YolCEvLog log_;
};

}  // namespace

TEST_F(EventLog, AnEventOfTheLogsOwnSourceArrivesFormattedFromItsCatalogue) {
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
  const Entry e = only();
  EXPECT_EQ(e.severity, 3);
  EXPECT_EQ(e.tag, "VORTEST");
  EXPECT_EQ(e.text, "0xE0A10001 (category 0): Cannot open a on b.");
  // Subsystem 0xB02 names the same source; bit 29 clear is never looked up.
  EXPECT_TRUE(log_.LogEvent(nullptr, 0xEB020001, 1, 4, u"x"));
  EXPECT_EQ(only().text, "0xEB020001 (category 4): x");
  // 0xC begins with the bits 1100 and 0xE with 1110: both are errors, but with bit 29 clear the
  // string is logged as it is.
  EXPECT_TRUE(log_.LogEv(nullptr, 0xC0000005, 1, u"access"));
  EXPECT_EQ(only().text, "0xC0000005 (category 0): access");
}

TEST_F(EventLog, CodesOfOtherSourcesAreLoggedAsForeignEventsWithFiveStrings) {
  struct Case {
    // Kept as functions so that each call runs inside the loop, with its entries read before the
    // next one logs.
    std::function<bool()> log;
    std::vector<std::string> expected;  // entries in order: YOL's first
  } cases[] = {
      // Formatted from the other source's catalogue.
      {[&] { return log_.LogEv(nullptr, 0xE0C30001, 1, u"disk"); },
       {"0x2000FFFF (category 0): [OTHER][][Other source lost disk.][ ][ ]"}},
      // The other source's catalogue lacks the code: string 3 and the code.
      {[&] { return log_.LogEv(nullptr, 0xE0C30002); },
       {"0xE08100D7", "0x2000FFFF (category 0): [OTHER][ 0xe0c30002][" + kNotFound + "][ ][ ]"}},
      // No source at all: the simple forms and the others say so differently.
      {[&] { return log_.LogEv(nullptr, 0xE0E10001); },
       {"0x2000FFFF (category 0): [" + kNotFound + "][ 0xe0e10001][][ ][ ]"}},
      {[&] { return log_.LogEv(nullptr, 0xE0E10001, 1, u"x"); },
       {"0x2000FFFF (category 0): [][][" + kNotFound + "][ ][ ]"}},
      {[&] { return log_.Write(nullptr, 0xE0E10001, YolCEvLog::kError, 0, nullptr, 0); },
       {"0x2000FFFF (category 0): [][][" + kNotFound + "][ ][ ]"}},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(c.log());
    const auto e = entries();
    ASSERT_EQ(e.size(), c.expected.size());
    // Only the beginning is compared, because the entry of YOL itself is given by its code alone.
    // The foreign event comes last and keeps the caller's tag. It gets through although 0x2000FFFF
    // is itself a success id, as the level is applied to the id the caller passed.
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].text.substr(0, c.expected[i].size()), c.expected[i]);
    EXPECT_EQ(e.back().tag, "VORTEST");
  }
  // With an id string, it is the third of the five.
  log_.SetIdString(u"caller");
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0C30001, 1, u"disk"));
  EXPECT_EQ(only().text, "0x2000FFFF (category 0): [OTHER][][caller][Other source lost disk.][ ]");
}

TEST_F(EventLog, LevelsLetEventsThroughByTheTypeOfTheirId) {
  // The top two bits give the type: 0xE is 1110 and so 11, error; 0xA gives 10, warning; 0x6 gives
  // 01, information; 0x2 gives 00, success. Level 0 passes errors, and each level up to 3 adds the
  // next type. A level of -1 acts like 0.
  const std::uint32_t error = 0xE0A10001, warning = 0xA0A10002, info = 0x60A10003, success = 0x20A10004;
  struct Case {
    int level;
    std::uint32_t id;
    bool logged;
    int severity;
  } cases[] = {
      {0, error, true, 3},     {0, warning, false, 0}, {0, info, false, 0},   {0, success, false, 0},
      {1, warning, true, 4},   {1, info, false, 0},    {2, info, true, 6},    {2, success, false, 0},
      {3, success, true, 6},   {-1, error, true, 3},   {-1, warning, false, 0},
  };
  for (const auto& c : cases) {
    log_.SetLevel(c.level);
    EXPECT_EQ(log_.LogEv(nullptr, c.id, 2, u"a", u"b"), c.logged ? YOL_TRUE : YOL_FALSE) << c.level << " " << std::hex << c.id;
    const auto e = entries();
    ASSERT_EQ(e.size(), c.logged ? 1u : 0u) << c.level << " " << std::hex << c.id;
    if (c.logged) {
      EXPECT_EQ(e[0].severity, c.severity);
    }
  }
  // An explicit type sets the severity; the level still follows the id.
  log_.SetLevel(2);
  EXPECT_TRUE(log_.Write(nullptr, error, YolCEvLog::kWarning, 0, nullptr, 2, u"a", u"b"));
  EXPECT_EQ(only().severity, 4);
  EXPECT_FALSE(log_.WriteEvent(nullptr, success, YolCEvLog::kAuditSuccess, 0, nullptr, 0, 0));
  log_.SetLevel(3);
  EXPECT_TRUE(log_.WriteEvent(nullptr, success, YolCEvLog::kAuditSuccess, 0, nullptr, 0, 9));
  const Entry audit = only();
  EXPECT_EQ(audit.severity, 5);
  EXPECT_EQ(audit.text, "0x20A10004 (category 9): Done.");
}

TEST_F(EventLog, TheIdStringLeadsAndAtMostTenStringsArePassed) {
  log_.SetIdString(u"ID");
  // The id string takes one of the ten places, so of twelve strings s1 to s9 remain. Without it,
  // below, s10 fits as well.
  EXPECT_TRUE(log_.LogEvent(nullptr, 0xE0A10005, 12, 3, u"s1", u"s2", u"s3", u"s4", u"s5", u"s6", u"s7", u"s8", u"s9",
                            u"s10", u"s11", u"s12"));
  EXPECT_EQ(only().text, "0xE0A10005 (category 3): ID|s1|s2|s3|s4|s5|s6|s7|s8|s9");
  log_.SetIdString(nullptr);
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10005, 12, u"s1", u"s2", u"s3", u"s4", u"s5", u"s6", u"s7", u"s8", u"s9",
                         u"s10", u"s11", u"s12"));
  EXPECT_EQ(only().text, "0xE0A10005 (category 0): s1|s2|s3|s4|s5|s6|s7|s8|s9|s10");
  const char16_t* strings[] = {u"w1", nullptr, u"w3"};
  EXPECT_TRUE(log_.WriteEventInternal(nullptr, 0xE0A10001, YolCEvLog::kError, 0, nullptr, 3, 0, strings));
  EXPECT_EQ(only().text, "0xE0A10001 (category 0): Cannot open w1 on .") << "a null string reads as empty";
  // The simple forms pass the id string alone; without a text for them in
  // the catalogue the strings are joined.
  log_.SetIdString(u"ID");
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001));
  EXPECT_EQ(only().text, "0xE0A10001 (category 0): ID");
  EXPECT_TRUE(log_.LogEvent(nullptr, 0xE0A10077, 2, 0, u"first", u"second"));
  EXPECT_EQ(only().text, "0xE0A10077 (category 0): ID; first; second");
}

TEST_F(EventLog, DataBlocksAreShownAsBoundedHex) {
  unsigned char data[100];
  for (int i = 0; i < 100; ++i) data[i] = static_cast<unsigned char>(i);
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001, 3, data, 2, u"a", u"b"));
  EXPECT_EQ(only().text, "0xE0A10001 (category 0): Cannot open a on b. [data 3 bytes: 000102]");
  // The size before the data pointer counts bytes, and the number after it counts strings. Of 100
  // bytes the first 64 are shown, as 128 hex digits and an ellipsis, while the stated size stays
  // 100.
  EXPECT_TRUE(log_.LogEvent(nullptr, 0xE0A10001, 100, data, 2, 1, u"a", u"b"));
  std::string hex;
  for (int i = 0; i < 64; ++i) hex += fmt::format("{:02X}", i);
  EXPECT_EQ(only().text, "0xE0A10001 (category 1): Cannot open a on b. [data 100 bytes: " + hex + "...]");
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001, 10, nullptr, 2, u"a", u"b"));
  EXPECT_EQ(only().text, "0xE0A10001 (category 0): Cannot open a on b.") << "no data behind a null pointer";
}

TEST_F(EventLog, EntryTextsAreOneLineOfUtf8CutAtACharacterBoundary) {
  // An id without a text in the catalogue: the entry shows the string as
  // it was passed, through the line's rules.
  const std::u16string longText(5000, u'\u00E9');  // two bytes each
  // Each line break becomes " | ", with \r\n counting as one, so two of them give " |  | ". A tab
  // stays, other control characters turn into spaces, and half a surrogate pair becomes U+FFFD,
  // the bytes EF BF BD.
  struct Case {
    std::u16string string;
    std::string expected;
  } cases[] = {
      {u"a\r\nb\nc\rd", "a | b | c | d"},
      {u"\r\n\r\n", " |  | "},
      {u"x\ty\x01z\x1F", "x\ty z "},
      {u"caf\u00E9 \u20AC \U0001F600", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::u16string(u"lone ") + char16_t(0xD800) + u"!" + char16_t(0xDC00), "lone \xEF\xBF\xBD!\xEF\xBF\xBD"},
      {longText, [] {
         // 4000 characters of two bytes fill the limit of 8000 bytes exactly; the ellipsis comes
         // on top.
         std::string s;
         for (int i = 0; i < 4000; ++i) s += "\xC3\xA9";
         return s + "...";
       }()},
      {u"a" + longText, [] {
         // The single byte in front shifts the pairs: 1 + 2 * 3999 is 7999, and one more character
         // would end at 8001, so it is dropped whole.
         std::string s = "a";
         for (int i = 0; i < 3999; ++i) s += "\xC3\xA9";
         return s + "...";
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10077, 1, c.string.c_str()));
    EXPECT_EQ(only().text, "0xE0A10077 (category 0): " + c.expected) << vor::yol::toUtf8(c.string).substr(0, 40);
  }
}

TEST_F(EventLog, TextsOfEventsAreShownInBoxesThatDoNotBlock) {
  YolCEvLog own;
  ASSERT_TRUE(own.RegisterSource(u"YOL"));
  own.SetIdString(u"caller");
  EXPECT_TRUE(own.LogEv(u"Disk nearly full", 0xA0810001));
  EXPECT_TRUE(own.LogEv(u"Disk full", 0xE0810002));
  EXPECT_TRUE(own.LogEv(u"Started", 0x60810003));
  EXPECT_FALSE(own.LogEv(u"Not enabled: no box", 0x20810004));
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
  const auto boxes = ui_->messageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].title, "YOL:caller");
  EXPECT_EQ(boxes[0].text, "Disk nearly full");
  // The type in the id picks the first part of the style: 0x30 for a warning, 0x10 for an error,
  // 0x40 for information. 0x10000 is in all three.
  EXPECT_EQ(boxes[0].style, 0x30 | 0x10000);
  EXPECT_EQ(boxes[1].style, 0x10 | 0x10000);
  EXPECT_EQ(boxes[2].style, 0x40 | 0x10000);
  // Three events with a box and the one from log_, which has no text to show and so adds an entry
  // only. The event that isn't enabled leaves neither.
  EXPECT_EQ(entries().size(), 4u);
}

TEST_F(EventLog, AnEleventhOpenBoxIsNotShownButItsEventIsLogged) {
  // The override outlives this test unless the last line undoes it. Keep the checks in between as
  // EXPECT, since a failing ASSERT would return before that line and leave boxes open.
  ui_.reset();  // real boxes, offscreen
  vor::testsupport::ensureApp(vor::testsupport::AppKind::Widgets);
  vor::ui::setHeadlessOverride(false);
  // Counts the visible boxes through Qt, as a check on the library's own counter that doesn't
  // depend on it.
  auto openBoxes = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return n;
  };
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(log_.LogEv(u"Look at me", 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(vor::yol::openNonModalBoxes(), 10);
  EXPECT_EQ(openBoxes(), 10) << "the caller went on while every box stays open";
  EXPECT_TRUE(log_.LogEv(u"One too many", 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(entries().size(), 11u);
  EXPECT_EQ(openBoxes(), 10);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
      EXPECT_EQ(box->text(), "Look at me");
      EXPECT_EQ(box->windowTitle(), "VORTEST");
      box->button(QMessageBox::Ok)->click();
      break;
    }
  }
  // The counter is awaited with the event loop running, because closing a box need not be finished
  // when click() returns. Only then is there room for another box.
  EXPECT_TRUE(vor::testsupport::pumpUntil([] { return vor::yol::openNonModalBoxes() == 9; }));
  EXPECT_TRUE(log_.LogEv(u"Room again", 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(vor::yol::openNonModalBoxes(), 10);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->button(QMessageBox::Ok)->click();
  }
  EXPECT_TRUE(vor::testsupport::pumpUntil([] { return vor::yol::openNonModalBoxes() == 0; }));
  vor::ui::setHeadlessOverride(std::nullopt);
}

TEST_F(EventLog, LogErrorLogsTheSystemTextOfTheLastErrorOnlyAtLevelThree) {
  errno = 0;
  ASSERT_EQ(std::fopen((scratch() + "/no-such.dat").c_str(), "r"), nullptr);
  YolSetLastError(static_cast<std::uint32_t>(errno));
  // The error number is returned whether or not the event gets logged.
  EXPECT_EQ(log_.LogError(u"opening no-such.dat"), 2u);
  EXPECT_TRUE(entries().empty()) << "event 0 is a success event: level 2 passes it over";
  log_.SetLevel(3);
  YolSetLastError(2);
  EXPECT_EQ(log_.LogError(u"opening no-such.dat", 7), 2u);
  EXPECT_EQ(only().text, "0x00000000 (category 7): opening no-such.dat; " + vor::settings::resultText(2));
  YolSetLastError(EAGAIN);
  EXPECT_EQ(log_.LogError(nullptr), static_cast<std::uint32_t>(EAGAIN));
  EXPECT_EQ(only().text, std::string("0x00000000 (category 0): ; ") + std::strerror(EAGAIN));
  // A number the system has no text for is still returned, but nothing is logged even at level 3.
  YolSetLastError(0x7FFF1234);
  EXPECT_EQ(log_.LogError(u"no text for it"), 0x7FFF1234u);
  EXPECT_TRUE(entries().empty());
}

TEST_F(EventLog, RegisterDllRecordsTheLibraryAndRefusesNamesThatAreNoBareName) {
  using namespace vor::settings;
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\LOCAL";
  YolCEvLog log;
  EXPECT_TRUE(log.RegisterDLL(u"LOCAL", u"local.cat"));
  Value value;
  ASSERT_EQ(getValue(HKLM, key, "EventMessageFile", value), kSuccess);
  EXPECT_EQ(value.type, REG_EXPAND_SZ);
  // A relative path is stored as an absolute one, completed with the current directory. The test
  // never creates local.cat, so registering doesn't require the file.
  EXPECT_EQ(value.data, stringData(std::filesystem::current_path().string() + "/local.cat"));
  std::uint32_t types = 0;
  ASSERT_EQ(getDword(HKLM, key, "TypesSupported", types), kSuccess);
  EXPECT_EQ(types, 7u);

  // The source name becomes the last part of the settings key, where a separator would lead to
  // another key. The last error is cleared each time, so that 87 must come from this call.
  for (const char16_t* bad : {u"A\\B", u"A/B", u"..", u"x..y", u""}) {
    YolSetLastError(0);
    EXPECT_FALSE(log.RegisterDLL(bad, u"x.cat")) << vor::yol::toUtf8(bad);
    EXPECT_EQ(YolGetLastError(), 87u);
  }
  EXPECT_FALSE(log.RegisterDLL(nullptr, u"x.cat"));
  EXPECT_FALSE(log.RegisterDLL(u"LOCAL", nullptr));

  // A new registration is read by the next event of that source.
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(only().text, "0xE0A10001 (category 0): Cannot open a on b.");
  // The new text names its strings in reverse, so a and b come out as "Now b before a." The event
  // just before used the first catalogue, which shows that log_ doesn't hold on to it when another
  // object registers a new one.
  const std::u16string other = vor::yol::fromUtf8(writeFile("v2.cat", "E0A10001=Now %2 before %1.\n"));
  EXPECT_TRUE(log.RegisterDLL(u"VORTEST", other.c_str()));
  EXPECT_TRUE(log_.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(only().text, "0xE0A10001 (category 0): Now b before a.");
}

TEST_F(EventLog, ALogWithoutASourceLogsNothing) {
  YolCEvLog log;
  YolSetLastError(0);
  EXPECT_FALSE(log.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(YolGetLastError(), 6u);
  // No source is registered for subsystem 0x0E1, so there is no name to take and the log stays
  // without a source.
  EXPECT_FALSE(log.RegisterSource(static_cast<YOL_RESULT>(0xE0E10001)));
  EXPECT_EQ(YolGetLastError(), 1u);
  EXPECT_FALSE(log.RegisterSource(nullptr));
  EXPECT_EQ(YolGetLastError(), 87u);
  EXPECT_TRUE(entries().empty());
  // By code: the subsystem's first name.
  ASSERT_TRUE(log.RegisterSource(static_cast<YOL_RESULT>(0xEB020001)));
  EXPECT_TRUE(log.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
  EXPECT_EQ(YolGetLastError(), 0u);
  EXPECT_EQ(only().tag, "VORTEST");
  // No system log to write to: the event is not logged.
  vor::sysinfo::setEventLogSocket(scratch() + "/no-log");
  // The source is still registered, so only the missing system log can make this call fail.
  EXPECT_FALSE(log.LogEv(nullptr, 0xE0A10001, 2, u"a", u"b"));
}

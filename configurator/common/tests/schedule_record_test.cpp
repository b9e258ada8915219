// The file transfer schedule record: its key, the stored forms of its
// fields, a row written and read back, and the draw of a directive ID that
// no device and no schedule row already uses.
#include "configurator/common/schedule_record.h"
#include "configurator/common/tests/config_db_test_support.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"

#include <cmath>
#include <deque>

namespace vor::configdb {
namespace {

using namespace testsupport;
using values::Variant;

TEST(ConfigDbScheduleKey, IsTheDirectiveAColonAndTheSlotWithoutBlanks) {
  // The slot sets apart several schedules of one directive: 345678:1 and 345678:2 are different
  // rows.
  EXPECT_EQ(ScheduleKey(199999, 1), "199999:1");
  EXPECT_EQ(ScheduleKey(345678, 3), "345678:3");
  EXPECT_EQ(ScheduleKey(956256256, 2), "956256256:2");
}

TEST(ConfigDbScheduleKey, SplitsStoredKeysGoodAndBad) {
  struct Case {
    const char* key;
    std::size_t parts;
    std::optional<std::int32_t> id;
    bool wellFormed;
  };
  // Empty pieces count as parts, so ":1" has 2 and "::" has 3, but empty text has none. A key is
  // well formed only with exactly two parts and a number first; the number is still given for "7"
  // and "9:1:4", where the part count is wrong.
  const std::vector<Case> cases = {
      {"345678:1", 2, 345678, true},
      {"0:1", 2, 0, true},
      {"9:1:4", 3, 9, false},     // a number, but not a key of two parts
      {"7", 1, 7, false},         // no slot
      {"", 0, {}, false},
      {":1", 2, {}, false},       // no number before the colon
      {"abc:1", 2, {}, false},
      {"99999999999:1", 2, {}, false},  // beyond a whole number
      {" 12 :1", 2, 12, true},    // read as the runtime reads a number
      {"12abc:1", 2, {}, false},
      {"::", 3, {}, false},
  };
  for (const auto& c : cases) {
    const ScheduleKeyParts p = SplitScheduleKey(c.key);
    EXPECT_EQ(p.parts.size(), c.parts) << c.key;
    EXPECT_EQ(p.directiveId, c.id) << c.key;
    EXPECT_EQ(p.wellFormed(), c.wellFormed) << c.key;
  }
}

TEST(ConfigDbScheduleFields, StoredForms) {
  // A name that is given is kept as it stands; only an empty one is replaced by text built from
  // the number, 0 included.
  EXPECT_EQ(KestraNemidFor("NEM-7", 7), "NEM-7");
  EXPECT_EQ(KestraNemidFor("", 7), "Kestraid- 7");
  EXPECT_EQ(KestraNemidFor("", 59), "Kestraid- 59");
  EXPECT_EQ(KestraNemidFor("", 0), "Kestraid- 0");

  // Only "AM" and "PM" in capitals have a code; other text gives -1.
  EXPECT_EQ(StartTimeAmPmCode("AM"), 0);
  EXPECT_EQ(StartTimeAmPmCode("PM"), 1);
  EXPECT_EQ(StartTimeAmPmCode("pm"), -1);
  EXPECT_EQ(StartTimeAmPmCode(""), -1);
  // The hour counts from 0 to 23, so noon is already PM.
  EXPECT_EQ(AmPmForHour(0), "AM");
  EXPECT_EQ(AmPmForHour(11), "AM");
  EXPECT_EQ(AmPmForHour(12), "PM");
  EXPECT_EQ(AmPmForHour(23), "PM");

  // 13:05 is stored as 1:05:01 PM; midnight as 12:00:01 AM; an hour past
  // the day keeps only the time of day of its text.
  EXPECT_EQ(CurrentStartTimeValue(13, 5), Variant::date(values::makeTime(13, 5, 1)));
  EXPECT_EQ(values::toText(CurrentStartTimeValue(13, 5)), "1:05:01 PM");
  EXPECT_EQ(values::toText(CurrentStartTimeValue(0, 0)), "12:00:01 AM");
  // The value for hour 24 is text, not a date as for 13:05, so the two must be compared with
  // different kinds of Variant.
  EXPECT_EQ(CurrentStartTimeValue(24, 0), Variant("12:00:01 AM"));

  // Month, day and year in that order, without leading zeros.
  EXPECT_EQ(CurrentStartDateText(4, 7, 2005), "4/7/2005");
  EXPECT_EQ(CurrentStartDateText(12, 31, 1999), "12/31/1999");

  EXPECT_EQ(EveryAmountLimit(kEveryHours), 24);
  EXPECT_EQ(EveryAmountLimit(kEveryMinutes), 60);
  // A unit that is neither hours nor minutes has a limit of 0.
  EXPECT_EQ(EveryAmountLimit(2), 0);
}

TEST(ConfigDbScheduleFields, ANewScheduleStartsTodayDisabledAndUnchosen) {
  const double today = values::makeDate(2005, 4, 7);
  const ScheduleRecord r = NewSchedule("345678:1", today);
  EXPECT_EQ(r.key, "345678:1");
  // This is the four-letter text NULL, not an empty database field.
  EXPECT_EQ(r.directiveFilePath, "NULL");
  EXPECT_EQ(r.everyAmount, 1);
  EXPECT_EQ(r.everyUnits, kEveryHours);
  EXPECT_EQ(r.dayOfMonth, 1);
  EXPECT_EQ(r.weekOfMonthDay, 0);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ((std::array<int, 3>{r.startMonth, r.startDay, r.startYear}), (std::array<int, 3>{4, 7, 2005}));
  EXPECT_EQ(r.startHour, 0);
  EXPECT_EQ(r.startMinute, 0);
  EXPECT_EQ(r.startAmPm, 0);
  EXPECT_FALSE(r.transferActivate);
  // Empty braces set each element to false, so no weekday is chosen.
  EXPECT_EQ(r.weekdays, (std::array<bool, 7>{}));
  EXPECT_EQ(r.weeksOfMonth, (std::array<bool, 5>{}));
  EXPECT_EQ(r.repeat, RepeatKind::None);
}

// The members depend on their order: each is built from one declared before it, and they are
// destroyed in reverse, so the recordset goes before its database and the database before its
// workspace.
class ConfigDbScheduleRow : public ::testing::Test {
 protected:
  fs::path dir = freshInstall();
  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase((dir / "Bin" / "MalvorDB.mdb").string());
  db::Recordset rs = database.OpenRecordset(kScheduleTable, db::dbOpenTable);
  const double today = values::makeDate(2005, 4, 7);

  // The schedule settings differ from the defaults of NewSchedule, for example 30 minutes against
  // 1 hour. A field that is not written or not read back therefore shows up as a default. The
  // start date alone stays at today.
  ScheduleRecord sample() {
    ScheduleRecord r = NewSchedule(ScheduleKey(345678, 1), today);
    r.nodeName = KestraNemidFor("", 7);
    r.nodeAddress = "010.001.002.003";
    r.portNumber = "50530";
    r.directiveFilePath = "/srv/vor/DirectiveFiles/night.dir";
    r.everyAmount = 30;
    r.everyUnits = kEveryMinutes;
    r.dayOfMonth = 15;
    r.weekOfMonthDay = -1;
    r.weekdays = {true, false, true, false, false, false, true};
    r.weeksOfMonth = {false, true, false, false, true};
    r.startHour = 13;
    r.startMinute = 5;
    // Hour 13 gives "PM", which gives code 1.
    r.startAmPm = StartTimeAmPmCode(AmPmForHour(13));
    r.transferActivate = true;
    r.repeat = RepeatKind::DaysOfWeek;
    return r;
  }
  // Reads from the current row, so a test has to seek the row first.
  Variant stored(std::string_view field) const { return rs.Fields(field).Value(); }
};

TEST_F(ConfigDbScheduleRow, IsWrittenInTheStoredFormsAndReadBack) {
  const ScheduleRecord r = sample();
  rs.AddNew();
  WriteScheduleFields(rs, r);
  rs.Update();
  // Makes the new row current; the checks below read whatever row the recordset stands on.
  ASSERT_TRUE(SeekSchedule(rs, "345678:1"));

  EXPECT_EQ(stored("KestraNemid"), Variant("Kestraid- 7"));
  EXPECT_EQ(stored("DirectiveFilepath"), Variant("/srv/vor/DirectiveFiles/night.dir"));
  EXPECT_EQ(stored("DirectiveFileReference"), Variant(std::int32_t{1}));
  EXPECT_EQ(stored("FileTransferDeviceTitle"), Variant(std::int32_t{1}));
  EXPECT_EQ(stored("CountMinutes"), Variant(std::int32_t{60}));
  EXPECT_EQ(stored("MinutePulse"), Variant(std::int32_t{0}));
  // CountHours takes the amount 30 even though the unit is minutes.
  EXPECT_EQ(stored("CountHours"), Variant(std::int32_t{30}));
  // The field is found by this exact spelling.
  EXPECT_EQ(stored("EveryTimeAmout"), Variant(std::int32_t{30}));
  EXPECT_EQ(stored("StartTimeHour"), Variant(std::int32_t{13}));
  EXPECT_EQ(stored("StartTimeMinute"), Variant(std::int32_t{5}));
  EXPECT_EQ(stored("StartTimeAMPM"), Variant(std::int32_t{1}));
  EXPECT_EQ(stored("CurrentStartTime"), Variant::date(values::makeTime(13, 5, 1)));
  EXPECT_EQ((std::array<Variant, 3>{stored("StartDateMonth"), stored("StartDateDay"), stored("StartDateYear")}),
            (std::array<Variant, 3>{Variant(std::int32_t{4}), Variant(std::int32_t{7}), Variant(std::int32_t{2005})}));
  // The field holds a date value and not the text that CurrentStartDateText makes.
  EXPECT_EQ(stored("CurrentStartDate"), Variant::date(today));
  // The weekday array begins with Sunday, and the last of the five weeks goes to WeekofMonthLast.
  // These flags are stored as the numbers 1 and 0, while TransferActivate is stored as a Boolean.
  EXPECT_EQ(stored("DayofWeekSunday"), Variant(std::int32_t{1}));
  EXPECT_EQ(stored("DayofWeekMonday"), Variant(std::int32_t{0}));
  EXPECT_EQ(stored("WeekofMonthLast"), Variant(std::int32_t{1}));
  EXPECT_EQ(stored("DayOfWeek"), Variant(std::int32_t{-1}));
  EXPECT_EQ(stored("RepeatIntervalType"), Variant(std::int32_t{3}));
  EXPECT_EQ(stored("TransferActivate"), Variant(true));

  // A different "today" is passed on purpose: the start date 4/7/2005 checked below can then only
  // come from the row, not from the default.
  const ScheduleRecord back = ReadScheduleFields(rs, values::makeDate(2010, 1, 1));
  EXPECT_EQ(back.key, r.key);
  EXPECT_EQ(back.nodeName, r.nodeName);
  EXPECT_EQ(back.nodeAddress, r.nodeAddress);
  EXPECT_EQ(back.portNumber, r.portNumber);
  EXPECT_EQ(back.directiveFilePath, r.directiveFilePath);
  EXPECT_EQ(back.everyAmount, r.everyAmount);
  EXPECT_EQ(back.everyUnits, r.everyUnits);
  EXPECT_EQ(back.dayOfMonth, r.dayOfMonth);
  EXPECT_EQ(back.weekOfMonthDay, r.weekOfMonthDay);
  EXPECT_EQ(back.weekdays, r.weekdays);
  EXPECT_EQ(back.weeksOfMonth, r.weeksOfMonth);
  EXPECT_EQ((std::array<int, 6>{back.startMonth, back.startDay, back.startYear, back.startHour, back.startMinute, back.startAmPm}),
            (std::array<int, 6>{4, 7, 2005, 13, 5, 1}));
  EXPECT_TRUE(back.transferActivate);
  EXPECT_EQ(back.repeat, RepeatKind::DaysOfWeek);
}

TEST_F(ConfigDbScheduleRow, ARewriteLeavesTheExecutivesRunStateAlone) {
  rs.AddNew();
  WriteScheduleFields(rs, sample());
  rs.Update();
  ASSERT_TRUE(SeekSchedule(rs, "345678:1"));
  rs.Edit();
  // These two fields stand for state that another program keeps in the row. WriteScheduleFields
  // must leave them out, or saving a schedule would reset them.
  rs.Fields("CurrentlyRunning") = true;
  rs.Fields("CurrentDayofWeek") = std::int32_t{5};
  rs.Update();

  ScheduleRecord changed = sample();
  changed.startHour = 8;
  rs.Edit();
  // A full rewrite with one changed field. The new hour proves that the write took place, so the
  // two unchanged values are not merely the result of a write that did nothing.
  WriteScheduleFields(rs, changed);
  rs.Update();
  ASSERT_TRUE(SeekSchedule(rs, "345678:1"));
  EXPECT_EQ(stored("StartTimeHour"), Variant(std::int32_t{8}));
  EXPECT_EQ(stored("CurrentlyRunning"), Variant(true));
  EXPECT_EQ(stored("CurrentDayofWeek"), Variant(std::int32_t{5}));
}

TEST_F(ConfigDbScheduleRow, ARowHoldingOnlyItsKeyReadsAsANewSchedule) {
  addScheduleKey(rs, "345678:1");
  ASSERT_TRUE(SeekSchedule(rs, "345678:1"));
  // The same day goes to both calls, so the start date filled in for the empty fields can be
  // compared.
  const ScheduleRecord back = ReadScheduleFields(rs, today);
  const ScheduleRecord fresh = NewSchedule("345678:1", today);
  EXPECT_EQ(back.key, fresh.key);
  EXPECT_EQ(back.directiveFilePath, "NULL");
  EXPECT_EQ(back.everyAmount, fresh.everyAmount);
  EXPECT_EQ(back.dayOfMonth, fresh.dayOfMonth);
  EXPECT_EQ((std::array<int, 3>{back.startMonth, back.startDay, back.startYear}), (std::array<int, 3>{4, 7, 2005}));
  EXPECT_FALSE(back.transferActivate);
  EXPECT_EQ(back.repeat, RepeatKind::None);
  // Slot 2 of the same directive has no row; the seek matches the whole key and not just the
  // number.
  EXPECT_FALSE(SeekSchedule(rs, "345678:2"));
}

// ---- directive IDs ---------------------------------------------------------------

TEST(ConfigDbDirectiveId, RunsFrom199999UpTo956256256) {
  EXPECT_EQ(DirectiveIdFromFraction(0.0), 199999);
  // The fraction is scaled by the span and added to the base: half of 956056258 is 478028129, and
  // with 199999 that makes 478228128.
  EXPECT_EQ(DirectiveIdFromFraction(0.5), 478228128);
  // nextafter gives the largest double below 1. Fractions stay below 1, so this is the highest ID
  // that can be drawn.
  EXPECT_EQ(DirectiveIdFromFraction(std::nextafter(1.0, 0.0)), 956256256);
}

TEST(ConfigDbDirectiveId, TheClockSeededGeneratorStaysInItsRange) {
  const RandomFraction r = ClockSeededFraction();
  std::set<double> seen;
  for (int i = 0; i < 1000; ++i) {
    const double f = r();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
    seen.insert(f);
  }
  // Leaves room for a few repeats in 1000 draws but fails for a generator that is stuck or runs in
  // a short cycle.
  EXPECT_GT(seen.size(), 990u);
}

// Fractions that give these IDs, in order, then fail the test when drawn further.
RandomFraction drawing(std::deque<std::int32_t> ids) {
  // The lambda owns its list and shortens it with each draw, which is why it has to be mutable.
  return [ids = std::move(ids)]() mutable {
    if (ids.empty()) {
      // ADD_FAILURE records the failure without leaving the lambda, so a value can still be
      // returned. 0.999 gives an ID above 955 million, which no test here has in use, so the
      // drawing loop ends.
      ADD_FAILURE() << "drew more often than expected";
      return 0.999;
    }
    // The half aims at the middle of the ID's share of the range, so rounding cannot slip to a
    // neighbour. For 300000 the scaled value is 100001.5, cut to 100001, and adding 199999 gives
    // 300000 again.
    const double f = (ids.front() - kDirectiveIdBase + 0.5) / kDirectiveIdSpan;
    ids.pop_front();
    return f;
  };
}

class ConfigDbDirectiveDraw : public ConfigDbScheduleRow {
 protected:
  void SetUp() override {
    devices = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    addDevice(devices, "FILE TRANSFER", "scheduled", 300000);
    // A device with ID 0 has no directive yet, so 0 must not appear among the numbers in use.
    addDevice(devices, "FILE TRANSFER", "not yet scheduled", 0);
    addDevice(devices, "Lyr-2", "station");
    // A schedule whose device is gone still holds its number, and so do
    // keys of other slots; a key without a number holds none.
    addScheduleKey(rs, ScheduleKey(300000, 1));
    addScheduleKey(rs, ScheduleKey(400000, 2));
    addScheduleKey(rs, "not a key");
    // The key "500000:1:9" has three parts and is not well formed, yet its number still counts as
    // used.
    addScheduleKey(rs, ScheduleKey(500000, 1) + ":9");
  }
  db::Recordset devices;
};

TEST_F(ConfigDbDirectiveDraw, KnowsEveryNumberInUse) {
  // 300000 is held by both a device and a schedule and appears once. The other two come from
  // schedule rows alone.
  EXPECT_EQ(DirectiveIdsInUse(database), (std::set<std::int32_t>{300000, 400000, 500000}));
}

TEST_F(ConfigDbDirectiveDraw, DrawsAgainUntilNoDeviceAndNoScheduleUsesTheNumber) {
  // The first three draws are refused and the fourth is taken. A further draw would fail the test
  // through the empty list.
  EXPECT_EQ(DrawUnusedDirectiveId(database, drawing({300000, 400000, 500000, 600000})), 600000);
  // The lowest possible ID is a valid result when nothing uses it.
  EXPECT_EQ(DrawUnusedDirectiveId(database, drawing({199999})), 199999);
}

TEST_F(ConfigDbDirectiveDraw, AGeneratorThatOnlyRepeatsAUsedNumberIsAnErrorNotAHang) {
  int draws = 0;
  const RandomFraction stuck = [&] {
    // The counter is captured by reference, so it also counts when the generator is called through
    // a copy.
    ++draws;
    return (300000 - kDirectiveIdBase + 0.5) / kDirectiveIdSpan;
  };
  EXPECT_THROW(DrawUnusedDirectiveId(database, stuck), std::runtime_error);
  // The draw gives up after exactly 10000 tries; without such a limit a stuck generator would loop
  // forever.
  EXPECT_EQ(draws, 10000);
}

TEST(ConfigDbDirectiveDrawEmpty, AnEmptyDatabaseTakesTheFirstDraw) {
  const fs::path dir = freshInstall();
  db::Workspace ws = adminWorkspace();
  db::Database database = ws.OpenDatabase((dir / "Bin" / "MalvorDB.mdb").string());
  EXPECT_TRUE(DirectiveIdsInUse(database).empty());
  EXPECT_EQ(DrawUnusedDirectiveId(database, drawing({777777})), 777777);
  // Without a generator argument the result is not predictable, so only its range can be checked.
  const std::int32_t drawn = DrawUnusedDirectiveId(database);
  EXPECT_GE(drawn, kDirectiveIdBase);
  // The upper bound is exclusive: 199999 plus the span is 956256257, one more than the highest ID.
  EXPECT_LT(drawn, kDirectiveIdBase + kDirectiveIdSpan);
}

}  // namespace
}  // namespace vor::configdb

// The device commands' and the schedule editor's rules without windows: the
// device an add brought, the delete of a device with its own rows, and the
// check of what the engineer typed into the schedule editor.
#include <gmock/gmock.h>

#include <algorithm>

#include <fmt/format.h>

#include "configurator/common/config_access.h"
#include "configurator/common/config_schema.h"
#include "configurator/common/schedule_record.h"
#include "configurator/common/tests/config_db_test_support.h"
#include "configurator/malvor/device_commands.h"
#include "configurator/malvor/schedule_rules.h"
#include "platform/values/convert.h"

namespace vor::malvor {
namespace {

using configdb::testsupport::addDevice;
using configdb::testsupport::addScheduleKey;
using configdb::testsupport::freshInstall;
using ::testing::UnorderedElementsAreArray;

// Both lists are compared as sets of IDs, and the answer is taken in the order of the new list.
// From {"1","2"} to {"2","7","1"} it is "7", although 7 is not last. An empty old list gives no
// answer at all.
TEST(DeviceRules, TheAddedDeviceIsTheFirstIdTheOldListLacks) {
  using L = std::vector<std::string>;
  struct Case {
    L before, after;
    std::optional<std::string> added;
  };
  const Case cases[] = {
      {{}, {"1"}, std::nullopt},                       // the first device of an empty table
      {{"1", "2"}, {"1", "2"}, std::nullopt},          // the editor was cancelled
      {{"1", "2"}, {"2", "7", "1"}, "7"},              // in list order, whatever the sort
      {{"1", "2"}, {"1", "2", "8", "9"}, "8"},         // two adds without a full refresh: the first
  };
  for (const auto& c : cases) EXPECT_EQ(AddedDevice(c.before, c.after), c.added) << ::testing::PrintToString(c.after);
}

// The rows of a small configuration database, for the cascade.
struct CascadeBench {
  std::string path;
  // The IDs the table gave the four devices, known once the constructor has run. The cases below
  // pick one of them through a pointer to member.
  std::int32_t transfer = 0, transferWithoutNumber = 0, station = 0, other = 0;

  // With keyboardTable false the KeyboardFileNames table is not created, which lets a case delete
  // a station whose keyboard file has no table to be removed from.
  explicit CascadeBench(bool keyboardTable) {
    path = (freshInstall() / "Bin" / "MalvorDB.mdb").string();
    auto t = configdb::OpenTable(path, configdb::kConfigurationTable);
    transfer = addDevice(t.recordset, "FILE TRANSFER", "Transfer", 345678);
    // Its directive number is 0, the value of a device without schedules, although a row keyed
    // "0:1" exists below.
    transferWithoutNumber = addDevice(t.recordset, "FILE TRANSFER", "Unscheduled", 0);
    station = addDevice(t.recordset, "Lyr-2", "Station");
    other = addDevice(t.recordset, "FILE TRANSFER", "Other", 555);
    // The index is named before the seek, because Seek looks the ID up in that index. Edit and
    // Update then act on the row it found.
    t.recordset.Index("PrimaryKey");
    t.recordset.Seek("=", station);
    t.recordset.Edit();
    t.recordset.Fields("Engineer_KBD_Map_File") = std::string("station.kbd");
    t.recordset.Update();
    // The keys are a directive number, a colon and a slot. "3456789:1" starts with the same digits
    // as 345678, so a match that forgot the colon would delete a row of another number.
    auto schedules = t.database.OpenRecordset(configdb::kScheduleTable, db::RecordsetType::Table);
    // Slot 2 is missing; slot 1 is there twice (a duplicate the upgrade tool would remove).
    for (const char* key : {"345678:1", "345678:3", "345678:1", "555:1", "0:1", "3456789:1"}) addScheduleKey(schedules, key);
    schedules.Close();
    if (keyboardTable) {
      configdb::CreateTable(t.database, *configdb::FindTable(configdb::ConfigurationTables(), "KeyboardFileNames"));
      auto files = t.database.OpenRecordset("KeyboardFileNames", db::RecordsetType::Table);
      // Two files, so that the cascade can be seen to take the station's own and leave the other.
      for (const char* name : {"station.kbd", "other.kbd"}) {
        files.AddNew();
        files.Fields("Keyboard_File_Name") = std::string(name);
        files.Update();
      }
      files.Close();
    }
    t.Close();
  }

  std::vector<std::string> column(const std::string& table, const std::string& field) const {
    std::vector<std::string> values;
    auto t = configdb::OpenTable(path, table, true);
    // MoveFirst needs a row to stand on, so an empty table returns an empty list without it.
    if (t.recordset.RecordCount() > 0)
      for (t.recordset.MoveFirst(); !t.recordset.Eof(); t.recordset.MoveNext())
        values.push_back(values::toText(t.recordset.Fields(field).Value()));
    t.Close();
    return values;
  }
};

TEST(DeviceRules, TheCascadeDeletesTheDeviceWithItsOwnRowsOnly) {
  const std::vector<std::string> allKeys{"345678:1", "345678:3", "345678:1", "555:1", "0:1", "3456789:1"};
  struct Case {
    std::string name;
    bool keyboardTable;
    // The IDs differ from bench to bench, so a case names the field and the loop reads it from the
    // bench it has just made.
    std::int32_t CascadeBench::*device;
    std::vector<std::string> keysLeft;
    std::vector<std::string> filesLeft;
  };
  const std::vector<Case> cases = {
      {"a transfer device and its slot rows", true, &CascadeBench::transfer, {"555:1", "0:1", "3456789:1"},
       {"station.kbd", "other.kbd"}},
      {"a transfer device without a number", true, &CascadeBench::transferWithoutNumber, allKeys,
       {"station.kbd", "other.kbd"}},
      {"a Lyr-2 station and its keyboard file", true, &CascadeBench::station, allKeys, {"other.kbd"}},
      {"a Lyr-2 station where the keyboard table is gone", false, &CascadeBench::station, allKeys, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own database, so the rows one case deletes are not missing in the
    // next.
    CascadeBench bench(c.keyboardTable);
    const std::int32_t id = bench.*c.device;
    auto t = configdb::OpenTable(bench.path, configdb::kConfigurationTable);
    const CascadeResult result = DeleteDeviceWithItsRows(t.database, id);
    t.Close();
    EXPECT_EQ(result.outcome, CascadeOutcome::Deleted) << result.description;
    const auto ids = bench.column("ConfigurationData", "EmulatorID");
    // Four devices were added and one was deleted.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), std::to_string(id)), 0);
    // The matcher counts repeats: both rows keyed "345678:1" must be gone, and where all keys stay
    // both must still be there.
    EXPECT_THAT(bench.column("FileTransferSchedule", "AssociatedIDDirective"), UnorderedElementsAreArray(c.keysLeft));
    if (c.keyboardTable) {
      EXPECT_THAT(bench.column("KeyboardFileNames", "Keyboard_File_Name"), UnorderedElementsAreArray(c.filesLeft));
    }
  }

  // An ID with no row deletes nothing.
  CascadeBench bench(true);
  auto t = configdb::OpenTable(bench.path, configdb::kConfigurationTable);
  EXPECT_EQ(DeleteDeviceWithItsRows(t.database, 4242).outcome, CascadeOutcome::NotFound);
  // Nor does a database without its schedule table (the step fails, all is rolled back).
  t.database.TableDefs().Delete("FileTransferSchedule");
  // The schedule table is dropped first, so the cascade for a transfer device meets an error on
  // its way.
  const CascadeResult failed = DeleteDeviceWithItsRows(t.database, bench.transfer);
  t.Close();
  EXPECT_EQ(failed.outcome, CascadeOutcome::Failed);
  EXPECT_THAT(failed.description, ::testing::HasSubstr("FileTransferSchedule"));
  // All four devices are still there, the transfer device included: the failed step must not leave
  // the device deleted without its schedules.
  EXPECT_EQ(bench.column("ConfigurationData", "EmulatorID").size(), 4u);
}

TEST(ScheduleRules, TypedValuesTheUpDownsCannotHoldAreRefusedNamingTheField) {
  // The values follow the member order: hour, minute, amount, units, day of the month, then the
  // start date as month, day and year. The repeat day 31 is accepted beside an April start date,
  // since the two are checked apart.
  const ScheduleTexts good{"14", "05", "30", configdb::kEveryMinutes, "31", "4", "7", "2005"};
  EXPECT_EQ(CheckScheduleTexts(good), std::nullopt);
  struct Case {
    std::string ScheduleTexts::*box;
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {&ScheduleTexts::hour, "24", "Start Time hour"},
      {&ScheduleTexts::hour, "-1", "Start Time hour"},
      {&ScheduleTexts::hour, "", "Start Time hour"},
      {&ScheduleTexts::minute, "6O", "Start Time minute"},
      {&ScheduleTexts::minute, "1.5", "Start Time minute"},
      {&ScheduleTexts::amount, "61", "Every (amount of minutes)"},
      {&ScheduleTexts::amount, "0", "Every (amount of minutes)"},
      {&ScheduleTexts::dayOfMonth, "32", "Day of every Month"},
      {&ScheduleTexts::dayOfMonth, "99999999999", "Day of every Month"},
      {&ScheduleTexts::month, "13", "On Date month"},
      {&ScheduleTexts::year, "twenty", "On Date year"},
  };
  // One box at a time is spoiled in a good copy, so the field named in the answer can only come
  // from that box. The message must quote the text as typed, even an empty one as "".
  for (const auto& c : cases) {
    ScheduleTexts t = good;
    t.*c.box = c.text;
    const auto problem = CheckScheduleTexts(t);
    ASSERT_TRUE(problem) << c.text;
    EXPECT_EQ(problem->field, c.field) << c.text;
    EXPECT_THAT(problem->message, ::testing::HasSubstr("\"" + c.text + "\"")) << c.text;
  }
  // Hours allow 24 at most, minutes 60.
  ScheduleTexts hours = good;
  // The amount is still 30, which was fine for minutes but is above 24 hours, and the field's name
  // changes with the unit. Blanks around a number are accepted.
  hours.units = configdb::kEveryHours;
  EXPECT_EQ(CheckScheduleTexts(hours)->field, "Every (amount of hours)");
  hours.amount = " 24 ";
  EXPECT_EQ(CheckScheduleTexts(hours), std::nullopt);
}

// A start date is stored as a date: a day its month does not have in that
// year is refused as the day's box, naming the last day there is.
TEST(ScheduleRules, AStartDayItsMonthDoesNotHaveIsRefused) {
  // The table follows the Gregorian leap rule: 1900 divides by 100 but not by 400, so February
  // ends on the 28th, while 2000 and 2028 have a 29th.
  const struct {
    const char *month, *day, *year;
    int lastDay;  // 0: the date is taken
  } cases[] = {
      {"2", "29", "2027", 28}, {"2", "30", "2028", 29}, {"4", "31", "2027", 30}, {"2", "29", "1900", 28},
      {"2", "29", "2028", 0},  {"2", "29", "2000", 0},  {"12", "31", "9999", 0}, {"4", "30", "2027", 0},
      {"11", "31", "2027", 30}, {"1", " 31 ", "2027", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.month) + "/" + c.day + "/" + c.year);
    const ScheduleTexts t{"14", "05", "30", configdb::kEveryMinutes, "31", c.month, c.day, c.year};
    const auto problem = CheckScheduleTexts(t);
    if (c.lastDay == 0) {
      EXPECT_EQ(problem, std::nullopt);
      // A taken date has no problem to look into, so the checks of the message are skipped.
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->field, "On Date day");
    // The upper end of the range in the message is the last day of that month in that year, 28 for
    // February 2027 and 29 for 2028.
    EXPECT_THAT(problem->message, ::testing::HasSubstr(fmt::format("from 1 to {}; nothing was saved.", c.lastDay)));
  }
}

}  // namespace
}  // namespace vor::malvor

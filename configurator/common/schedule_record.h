// One file transfer schedule: a row of FileTransferSchedule, found by the
// text key "<DirectiveIDReference>:<slot>" of its FILE TRANSFER device. Here
// are the key, the planning fields with the encodings every writer uses and
// every reader accepts (the schedule editor writes them, the executive and
// the file transfer client read them), and the draw of a new directive ID
// for a device that has none. Qt-free.
#pragma once

#include "platform/db/db.h"
#include "platform/values/variant.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vor::configdb {

inline constexpr std::string_view kScheduleTable = "FileTransferSchedule";
inline constexpr std::string_view kScheduleKeyIndex = "AssociatedIDDirective";
// A device owns at most these slots; the schedule editor uses the first.
inline constexpr int kFirstScheduleSlot = 1;
inline constexpr int kLastScheduleSlot = 3;

// ---- the key ---------------------------------------------------------------

// "<directive>:<slot>", both in decimal without blanks: 199999 and 1 give
// exactly "199999:1".
std::string ScheduleKey(std::int32_t directiveId, int slot);

// A stored key split at every ":". `directiveId` is the first part read as
// a whole number (as toLong reads it), or nothing when it does not convert;
// a well-formed key has exactly two parts.
struct ScheduleKeyParts {
  std::vector<std::string> parts;
  std::optional<std::int32_t> directiveId;
  bool wellFormed() const { return parts.size() == 2 && directiveId.has_value(); }
};
ScheduleKeyParts SplitScheduleKey(std::string_view key);

// Positions `schedules` (a table-type recordset on FileTransferSchedule) on
// the first row with `key`; false when there is none.
bool SeekSchedule(db::Recordset& schedules, std::string_view key);

// Whether the current row of `schedules` holds a schedule still to run: its
// transfer is active (read by toBool, which fails on a field
// without a value), and it is not a one-time schedule that has already run.
// The client's automated directive mode and the executive's scheduled icon
// both follow it.
bool ScheduleStillActive(const db::Recordset& schedules);

// ---- the planning fields -----------------------------------------------------

enum class RepeatKind : std::int32_t {
  None = 0,         // a new row: nothing chosen
  OnlyOnce = 1,     // start date and time
  Every = 2,        // every N hours or minutes from the start date and time
  DaysOfWeek = 3,   // the ticked weekdays at the start time
  WeekOfMonth = 4,  // one weekday in the ticked weeks of the month
  DayOfMonth = 5,   // one day number of every month
};

inline constexpr std::int16_t kEveryHours = 0;
inline constexpr std::int16_t kEveryMinutes = 1;
// The largest repeat amount the editor lets through for a unit (24 hours,
// 60 minutes); 0 for an unknown unit.
int EveryAmountLimit(std::int16_t units);

// The fields the schedule editor writes on every save, with the values of a
// new schedule. Texts and numbers are held as the editor stores them.
struct ScheduleRecord {
  std::string key;                     // AssociatedIDDirective
  std::string nodeName;                // KestraNemid
  std::string nodeAddress;             // Kestra_Nem_IP_Address
  std::string portNumber;              // FTPortNumber, the port box's text
  std::string directiveFilePath = "NULL";  // "NULL": none chosen
  std::int32_t everyAmount = 1;        // EveryTimeAmout, and CountHours
  std::int16_t everyUnits = kEveryHours;
  std::int32_t dayOfMonth = 1;         // DayNumberOfEveryMonth
  std::int16_t weekOfMonthDay = 0;     // DayOfWeek: 0 Sunday .. 6 Saturday, -1 none
  std::array<bool, 7> weekdays{};      // DayofWeekSunday .. DayofWeekSaturday
  std::array<bool, 5> weeksOfMonth{};  // WeekofMonthFirst .. WeekofMonthLast
  std::int32_t startMonth = 1;
  std::int32_t startDay = 1;
  std::int32_t startYear = 2000;
  std::int32_t startHour = 0;  // 24-hour clock
  std::int32_t startMinute = 0;
  std::int16_t startAmPm = 0;  // 0 "AM", 1 "PM", -1 anything else shown
  bool transferActivate = false;
  RepeatKind repeat = RepeatKind::None;
};

// A new schedule for `key`, starting on `today` (an OLE date) at 0:00.
ScheduleRecord NewSchedule(std::string key, double today);

// The stored forms.
// KestraNemid: the node name, or, when the device has none, "Kestraid-"
// and the seconds of the current time with one leading blank ("Kestraid- 7").
std::string KestraNemidFor(std::string_view nodeName, int secondsOfNow);
// StartTimeAMPM from the half of the day the editor shows.
std::int16_t StartTimeAmPmCode(std::string_view shown);
// The half of the day the editor shows for a 24-hour hour.
std::string_view AmPmForHour(int hour);
// CurrentStartTime: the start time and one second as a time of day
// ("1:05:01 PM"); a value that reads back longer than a time of day (an hour
// past 23 runs into the next day) is stored as its last 11 characters.
values::Variant CurrentStartTimeValue(int hour, int minute);
// CurrentStartDate: "<month>/<day>/<year>" from the three numbers as they
// stand (7 April 2005 gives "4/7/2005").
std::string CurrentStartDateText(int month, int day, int year);

// Writes every planning field of `r`, in the editor's order, into the row
// being added or edited; the caller has called AddNew or Edit and calls
// Update. The run-state fields are the executive's and are not touched.
void WriteScheduleFields(db::Recordset& schedules, const ScheduleRecord& r);
// The planning fields of the current row; a field that is Null or empty
// (a row that holds only its key) gives the new schedule's value.
ScheduleRecord ReadScheduleFields(const db::Recordset& schedules, double today);

// ---- the directive ID ----------------------------------------------------------

inline constexpr std::int32_t kDirectiveIdBase = 199999;
inline constexpr std::int32_t kDirectiveIdSpan = 956056258;

// The whole part of r * 956056258 + 199999 for r in [0, 1): 199999 up to 956256256.
std::int32_t DirectiveIdFromFraction(double r);

// A source of uniform fractions in [0, 1).
using RandomFraction = std::function<double()>;
// A generator seeded from the clock, so that each run draws other IDs.
RandomFraction ClockSeededFraction();

// Every directive ID the database already uses: the DirectiveIDReference of
// each ConfigurationData row (0 and Null are no ID) and the number of each
// FileTransferSchedule key, including keys whose device is gone.
std::set<std::int32_t> DirectiveIdsInUse(db::Database& database);

// A new directive ID that no device and no schedule row of `database` uses:
// drawn, and drawn again while it is taken, since two devices sharing an ID
// would run, and delete, each other's schedules. `random` defaults to a
// clock-seeded generator. Throws std::runtime_error should 10000 draws in a
// row all be taken (only a broken generator gets there).
std::int32_t DrawUnusedDirectiveId(db::Database& database, const RandomFraction& random = {});

}  // namespace vor::configdb

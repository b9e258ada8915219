/*
 * Moves a file transfer schedule between a ScheduleRecord and a row of the schedule table, handles
 * the "directive:slot" key that names such a row, and draws directive IDs that are not yet in use.
 * WriteScheduleFields and ReadScheduleFields work on the recordset's current row; positioning it,
 * for example with SeekSchedule, and saving it are left to the caller. Reading starts from
 * NewSchedule's defaults, so a missing or unusable number keeps its default. DrawUnusedDirectiveId
 * first collects the IDs found in both the device and the schedule tables, then draws until one is
 * free.
 */
#include "configurator/common/schedule_record.h"

#include "platform/clock/clock.h"
#include "platform/db/errors.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/strings.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

namespace vor::configdb {

using values::Variant;

namespace {

// The order is that of ScheduleRecord's `weekdays`: index 0 is Sunday and 6 Saturday. Reading and
// writing both index by it, so the two must change together.
constexpr std::array<std::string_view, 7> kWeekdayFields{
    "DayofWeekSunday",   "DayofWeekMonday", "DayofWeekTuesday", "DayofWeekWednesday",
    "DayofWeekThursday", "DayofWeekFriday", "DayofWeekSaturday"};
// The index matches `weeksOfMonth`: 0 is the first week, 4 the last.
constexpr std::array<std::string_view, 5> kWeekOfMonthFields{"WeekofMonthFirst", "WeekofMonthSecond",
                                                             "WeekofMonthThird", "WeekofMonthFourth",
                                                             "WeekofMonthLast"};

// The flags are stored as the numbers 1 and 0, and ReadScheduleFields takes only 1 as set.
std::int16_t flag(bool on) { return on ? std::int16_t{1} : std::int16_t{0}; }

// A stored value as the editor takes it back: Null, Empty and "" are
// missing; anything else must convert, or it counts as missing too.
bool missing(const Variant& v) {
  if (v.isNull() || v.isEmpty()) return true;
  if (const auto* s = v.getIf<std::string>()) return s->empty();
  return false;
}

std::optional<std::int32_t> wholeNumber(const Variant& v) {
  if (missing(v)) return std::nullopt;
  try {
    // Text that is no number throws here and is then treated like a missing value, so one bad
    // field does not stop a whole row from being read.
    return values::toLong(v);
  } catch (const values::RuntimeError&) {
    return std::nullopt;
  }
}

template <class T>
void readNumber(const db::Recordset& rs, std::string_view field, T& into) {
  // Without a usable number `into` is not touched; callers set its default beforehand.
  if (auto n = wholeNumber(rs.Fields(field).Value())) into = static_cast<T>(*n);
}

void readText(const db::Recordset& rs, std::string_view field, std::string& into) {
  const Variant& v = rs.Fields(field).Value();
  if (missing(v)) return;
  into = values::toText(v);
}

}  // namespace

// ---- key ---------------------------------------------------------------------

std::string ScheduleKey(std::int32_t directiveId, int slot) { return fmt::format("{}:{}", directiveId, slot); }

ScheduleKeyParts SplitScheduleKey(std::string_view key) {
  ScheduleKeyParts r;
  // "123:2" gives the parts "123" and "2" and the directive ID 123. With "abc:2" the parts are
  // still filled but directiveId stays empty, so callers must test it before use.
  r.parts = values::splitAt(key, ":");
  if (!r.parts.empty()) {
    try {
      r.directiveId = values::toLong(Variant(r.parts.front()));
    } catch (const values::RuntimeError&) {
      r.directiveId.reset();
    }
  }
  return r;
}

bool SeekSchedule(db::Recordset& schedules, std::string_view key) {
  // Seek compares against the current index, so the index has to be chosen first. After a match
  // the recordset stands on the found row, ready for its fields to be read.
  schedules.Index(kScheduleKeyIndex);
  schedules.Seek("=", std::string(key));
  return !schedules.NoMatch();
}

bool ScheduleStillActive(const db::Recordset& schedules) {
  // An inactive transfer ends the question at once. An active one stays active for good unless it
  // is of the once-only kind, which stays active until its completion flag is set.
  if (!values::toBool(schedules.Fields("TransferActivate").Value())) return false;
  const Variant& kind = schedules.Fields("RepeatIntervalType").Value();
  // Null and Empty are tested before toLong is called; a row without a kind counts as repeating.
  if (kind.isNull() || kind.isEmpty() || values::toLong(kind) != static_cast<std::int32_t>(RepeatKind::OnlyOnce))
    return true;
  const Variant& done = schedules.Fields("OneShotComplete").Value();
  // A completion flag that was never filled in means the single run is still to come.
  return done.isNull() || done.isEmpty() || !values::toBool(done);
}

// ---- fields --------------------------------------------------------------------

int EveryAmountLimit(std::int16_t units) {
  switch (units) {
    case kEveryHours: return 24;
    case kEveryMinutes: return 60;
    default: return 0;
  }
}

ScheduleRecord NewSchedule(std::string key, double today) {
  // Only the key and the start date are set here; the other members keep the initial values of
  // ScheduleRecord.
  ScheduleRecord r;
  r.key = std::move(key);
  r.startMonth = values::monthOf(today);
  r.startDay = values::dayOfMonth(today);
  r.startYear = values::yearOf(today);
  return r;
}

std::string KestraNemidFor(std::string_view nodeName, int secondsOfNow) {
  if (!nodeName.empty()) return std::string(nodeName);
  // The made-up name depends on the seconds alone, so two calls with the same value give the same
  // name.
  return "Kestraid-" + values::signedNumberText(Variant(static_cast<std::int32_t>(secondsOfNow)));
}

std::int16_t StartTimeAmPmCode(std::string_view shown) {
  // The match is exact: "am" or an empty text gives -1, not 0.
  if (shown == "AM") return 0;
  if (shown == "PM") return 1;
  return -1;
}

// Hour 0 is AM and hour 12 is PM; an hour outside 0 to 23 gives AM.
std::string_view AmPmForHour(int hour) { return hour >= 12 && hour <= 23 ? "PM" : "AM"; }

Variant CurrentStartTimeValue(int hour, int minute) {
  const double t = values::makeTime(hour, minute, 1);
  const std::string shown = values::toText(Variant::date(t));
  // The type of the result depends on the length of the text. One such as "11:30:01 PM" has
  // exactly 11 characters, so the date value is kept; a longer one is cut to its last 11
  // characters and stored as text.
  if (values::charCount(shown) > 11) return Variant(values::trailingChars(shown, 11));
  return Variant::date(t);
}

// Month first and without padding: 3, 5 and 2024 give "3/5/2024".
std::string CurrentStartDateText(int month, int day, int year) { return fmt::format("{}/{}/{}", month, day, year); }

// Several fields get fixed numbers that the record does not hold and ReadScheduleFields does not
// read back. OneShotComplete is not written, so ScheduleStillActive goes on seeing what the row
// already held.
void WriteScheduleFields(db::Recordset& rs, const ScheduleRecord& r) {
  rs.Fields("KestraNemid") = r.nodeName;
  rs.Fields("Kestra_Nem_IP_Address") = r.nodeAddress;
  rs.Fields("DirectiveFilePath") = r.directiveFilePath;
  rs.Fields("DirectiveFileReference") = std::int16_t{1};
  rs.Fields("AssociatedIDDirective") = r.key;
  rs.Fields("FTPortNumber") = r.portNumber;
  rs.Fields("CountMinutes") = std::int16_t{60};
  // The same text goes into CountHours and EveryTimeAmout, whatever the unit; only EveryTimeAmout
  // is read back.
  const std::string amount = std::to_string(r.everyAmount);
  rs.Fields("CountHours") = amount;
  rs.Fields("MinutePulse") = std::int16_t{0};
  rs.Fields("EveryTimeAmout") = amount;
  rs.Fields("DayNumberOfEveryMonth") = std::to_string(r.dayOfMonth);
  rs.Fields("DayOfWeek") = r.weekOfMonthDay;
  rs.Fields("FileTransferDeviceTitle") = std::int16_t{1};
  rs.Fields("EveryTimeUnits") = r.everyUnits;
  rs.Fields("StartTimeHour") = r.startHour;
  rs.Fields("StartTimeMinute") = r.startMinute;
  rs.Fields("StartTimeAMPM") = r.startAmPm;
  // Derived from the hour and minute just written, as CurrentStartDate is from the three date
  // parts. Reading uses the separate parts, so code that changes one of them must renew the
  // derived field as well.
  rs.Fields("CurrentStartTime") = CurrentStartTimeValue(r.startHour, r.startMinute);
  rs.Fields("StartDateMonth") = r.startMonth;
  rs.Fields("StartDateDay") = r.startDay;
  rs.Fields("StartDateYear") = r.startYear;
  rs.Fields("CurrentStartDate") = CurrentStartDateText(r.startMonth, r.startDay, r.startYear);
  rs.Fields("TransferActivate") = r.transferActivate;
  // Monday to Saturday first, Sunday last, as the editor's boxes are read.
  for (std::size_t d = 1; d < 7; ++d) rs.Fields(kWeekdayFields[d]) = flag(r.weekdays[d]);
  rs.Fields(kWeekdayFields[0]) = flag(r.weekdays[0]);
  for (std::size_t w = 0; w < 5; ++w) rs.Fields(kWeekOfMonthFields[w]) = flag(r.weeksOfMonth[w]);
  rs.Fields("RepeatIntervalType") = static_cast<std::int32_t>(r.repeat);
}

ScheduleRecord ReadScheduleFields(const db::Recordset& rs, double today) {
  // The defaults work field by field: a row that lacks only the year keeps its stored month and
  // day and takes the year of `today`.
  ScheduleRecord r = NewSchedule({}, today);
  readText(rs, "AssociatedIDDirective", r.key);
  readText(rs, "KestraNemid", r.nodeName);
  readText(rs, "Kestra_Nem_IP_Address", r.nodeAddress);
  readText(rs, "FTPortNumber", r.portNumber);
  readText(rs, "DirectiveFilePath", r.directiveFilePath);
  readNumber(rs, "EveryTimeAmout", r.everyAmount);
  readNumber(rs, "EveryTimeUnits", r.everyUnits);
  readNumber(rs, "DayNumberOfEveryMonth", r.dayOfMonth);
  readNumber(rs, "DayOfWeek", r.weekOfMonthDay);
  for (std::size_t d = 0; d < 7; ++d) {
    // Starting from 0 for each day makes a missing flag read as off; so does any number other than
    // 1, -1 included.
    std::int32_t v = 0;
    readNumber(rs, kWeekdayFields[d], v);
    r.weekdays[d] = v == 1;
  }
  for (std::size_t w = 0; w < 5; ++w) {
    std::int32_t v = 0;
    readNumber(rs, kWeekOfMonthFields[w], v);
    r.weeksOfMonth[w] = v == 1;
  }
  readNumber(rs, "StartDateMonth", r.startMonth);
  readNumber(rs, "StartDateDay", r.startDay);
  readNumber(rs, "StartDateYear", r.startYear);
  readNumber(rs, "StartTimeHour", r.startHour);
  readNumber(rs, "StartTimeMinute", r.startMinute);
  readNumber(rs, "StartTimeAMPM", r.startAmPm);
  const Variant& active = rs.Fields("TransferActivate").Value();
  if (!missing(active)) {
    try {
      // A value that does not convert is passed over and leaves the record's default in place.
      r.transferActivate = values::toBool(active);
    } catch (const values::RuntimeError&) {
    }
  }
  std::int32_t kind = 0;
  readNumber(rs, "RepeatIntervalType", kind);
  // The range is checked before the cast, so a stored 7 or -1 becomes None instead of an enum
  // value outside the known kinds.
  r.repeat = kind >= 0 && kind <= 5 ? static_cast<RepeatKind>(kind) : RepeatKind::None;
  return r;
}

// ---- directive ID ----------------------------------------------------------------

std::int32_t DirectiveIdFromFraction(double r) {
  // `r` must be at least 0 and below 1: 0 gives kDirectiveIdBase, while 1.0 would land a full
  // kDirectiveIdSpan above it, past the last ID of the range.
  return static_cast<std::int32_t>(std::floor(r * static_cast<double>(kDirectiveIdSpan) + kDirectiveIdBase));
}

RandomFraction ClockSeededFraction() {
  struct State {
    std::mutex mutex;
    std::mt19937_64 engine;
    std::uniform_real_distribution<double> fraction{0.0, 1.0};
  };
  // The returned function must be copyable and a mutex is not, so the state is shared. Copies draw
  // on from one sequence under one lock instead of each repeating the same numbers.
  auto state = std::make_shared<State>();
  const auto wall = clock::Clock::current().wallNow().time_since_epoch().count();
  const auto steady = clock::Clock::current().steadyNow().time_since_epoch().count();
  // The shift keeps two equal counts from cancelling out: 5 with 5 shifted gives 5 ^ 10 = 15, not
  // 0. With a clock that stands still, each new function repeats the same sequence.
  state->engine.seed(static_cast<std::uint64_t>(wall) ^ (static_cast<std::uint64_t>(steady) << 1));
  return [state] {
    std::lock_guard lock(state->mutex);
    // The library's canonical draw can round up to 1.0 itself.
    const double f = state->fraction(state->engine);
    // The largest double below 1.0 takes the place of 1.0, which keeps DirectiveIdFromFraction
    // inside its range.
    return f < 1.0 ? f : std::nextafter(1.0, 0.0);
  };
}

std::set<std::int32_t> DirectiveIdsInUse(db::Database& database) {
  std::set<std::int32_t> used;
  {
    db::Recordset devices = database.OpenRecordset("ConfigurationData", db::dbOpenTable);
    // The count is tested first because MoveFirst needs a row to go to.
    if (devices.RecordCount() > 0) {
      for (devices.MoveFirst(); !devices.Eof(); devices.MoveNext()) {
        // A reference of 0 means no directive and is not collected.
        if (auto n = wholeNumber(devices.Fields("DirectiveIDReference").Value()); n && *n != 0) used.insert(*n);
      }
    }
    devices.Close();
  }
  {
    // The schedules are searched as well because a row there can name a directive that no device
    // row refers to.
    db::Recordset schedules = database.OpenRecordset(kScheduleTable, db::dbOpenTable);
    if (schedules.RecordCount() > 0) {
      for (schedules.MoveFirst(); !schedules.Eof(); schedules.MoveNext()) {
        const Variant& key = schedules.Fields("AssociatedIDDirective").Value();
        if (missing(key)) continue;
        // The keys "123:1" and "123:2" both add 123, which the set holds once.
        if (auto n = SplitScheduleKey(values::toText(key)).directiveId; n && *n != 0) used.insert(*n);
      }
    }
    schedules.Close();
  }
  return used;
}

std::int32_t DrawUnusedDirectiveId(db::Database& database, const RandomFraction& random) {
  const RandomFraction draw = random ? random : ClockSeededFraction();
  // The IDs are collected once, before the draws, and the ID returned is not reserved: the caller
  // has to store it in one of the two tables before another draw can know of it.
  const std::set<std::int32_t> used = DirectiveIdsInUse(database);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::int32_t id = DirectiveIdFromFraction(draw());
    if (!used.count(id)) return id;
  }
  // The limit ends the search when nearly every ID is taken, or when the given `random` keeps
  // returning fractions whose IDs are in use.
  throw std::runtime_error("no unused directive ID was drawn in 10000 attempts");
}

}  // namespace vor::configdb

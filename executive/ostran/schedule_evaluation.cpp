#include "executive/ostran/schedule_evaluation.h"

#include <sys/stat.h>

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "configurator/common/schedule_record.h"
#include "executive/ostran/failures.h"
#include "executive/ostran/ostran_api.h"
#include "platform/clock/clock.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"

namespace vor::ostran {

namespace {

constexpr std::int64_t kDay = 86400;

using values::Variant;

const Variant& field(const db::Recordset& rs, std::string_view name) { return rs.Fields(name).Value(); }

// An empty Boolean fails every test on it, whether the test asks for true
// or for false.
bool isTrue(const Variant& v) { return !v.isNull() && !v.isEmpty() && values::toBool(v); }
bool isFalse(const Variant& v) { return !v.isNull() && !v.isEmpty() && !values::toBool(v); }

// A date outside what the date type holds (or no number at all) fails as
// an overflow, before any arithmetic on it.
double checkedDate(double ole) {
  if (!(ole >= values::kOleDateMin - 1 && ole <= values::kOleDateMax + 1))
    throw values::RuntimeError(6, fmt::format("The date value {} is outside what a date holds", ole));
  return ole;
}

std::int64_t dayOf(double ole) { return static_cast<std::int64_t>(std::floor(values::linearFromOle(checkedDate(ole)))); }
std::int64_t secondsOf(double ole) {
  const double lin = values::linearFromOle(checkedDate(ole));
  const auto s = static_cast<std::int64_t>(std::llround((lin - std::floor(lin)) * kDay));
  return s >= kDay ? kDay - 1 : s;
}

std::int32_t whole(const db::Recordset& rs, std::string_view name) { return values::toLong(field(rs, name)); }

// The first and the last day a date value holds.
const std::int64_t kFirstDay = dayOf(values::kOleDateMin);
const std::int64_t kLastDay = dayOf(values::kOleDateMax);

// A moment (seconds from day zero) a row's fields must be written as: one
// outside what a date holds cannot be written, and fails as an overflow.
std::int64_t checkedMoment(std::int64_t moment) {
  if (moment < kFirstDay * kDay || moment >= (kLastDay + 1) * kDay)
    throw values::RuntimeError(6, "The row's start or next start lies outside the dates a schedule can hold");
  return moment;
}

// Refuses a row whose moments cannot be held as dates: its start date, its
// start time on that date and today, and for the kind that repeats every N
// hours or minutes (the one kind that uses the interval) the next moments
// its interval gives. Every other number is taken as it is: the sums run in
// 64 bits, so no 32-bit field overflows them (a minute of 60 or more
// carries into the hour, a month of 13 into the next year), and a number
// that is only compared (a weekday, a day of the month, an interval of 0 on
// a row of another kind) never refuses a row; at worst such a row is never
// due. A field without a value is left to the step that reads it. Both
// passes ask the same, so a bad row fails alike in each and is logged once.
void checkRowMoments(const db::Recordset& rs, std::int64_t today, std::int64_t nowSeconds) {
  const auto number = [&](std::string_view name) -> std::optional<std::int32_t> {
    const Variant& v = field(rs, name);
    if (v.isNull() || v.isEmpty()) return std::nullopt;
    return values::toLong(v);
  };
  const auto year = number("StartDateYear"), month = number("StartDateMonth"), day = number("StartDateDay");
  std::optional<std::int64_t> startDay;
  if (year && month && day) startDay = dayOf(values::makeDate(*year, *month, *day));
  const auto hour = number("StartTimeHour"), minute = number("StartTimeMinute");
  if (!hour || !minute) return;
  const std::int64_t t = static_cast<std::int64_t>(*hour) * 3600 + static_cast<std::int64_t>(*minute) * 60 - 1;
  if (startDay) checkedMoment(*startDay * kDay + t);
  checkedMoment(today * kDay + t);
  const auto kind = number("RepeatIntervalType"), units = number("EveryTimeUnits"), n = number("EveryTimeAmout");
  if (kind != 2 || !units || !n) return;
  for (std::int32_t mode : {0, 1, 2}) {
    if (*units == 0 && mode != 2) checkedMoment(today * kDay + NextStartEveryHours(*n, *hour, *minute, mode, nowSeconds));
    if (*units == 1 && mode != 0)
      checkedMoment(today * kDay + NextStartEveryMinutes(*n, *hour, *minute, mode, nowSeconds));
  }
}

// The row's due moment: CurrentStartDate's day and CurrentStartTime's time.
std::int64_t currentMoment(const db::Recordset& rs) {
  return dayOf(values::toDate(field(rs, "CurrentStartDate"))) * kDay + secondsOf(values::toDate(field(rs, "CurrentStartTime")));
}

void writeMoment(db::Recordset& rs, std::int64_t moment) {
  const std::int64_t day = moment >= 0 ? moment / kDay : -((-moment + kDay - 1) / kDay);
  const std::int64_t seconds = moment - day * kDay;
  rs.Fields("CurrentStartDate") = Variant::date(values::oleFromLinear(static_cast<double>(day)));
  rs.Fields("CurrentStartTime") = Variant::date(values::oleFromLinear(static_cast<double>(seconds) / kDay));
}

// A 32-bit error number as the runtime shows it.
long numberOf(const std::exception& e) {
  if (const auto* s = dynamic_cast<const ServerCallError*>(&e)) return s->number();
  return ErrorNumber(e);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The present moment, read once per pass.
struct ScheduleEvaluation::Now {
  std::int64_t day = 0;      // days since day zero
  std::int64_t seconds = 0;  // time of day
  int weekday = 1;           // 1 Sunday .. 7 Saturday
  int dayOfMonth = 1;
  int month = 1;
  int daysInMonth = 31;
  std::int64_t moment() const { return day * kDay + seconds; }

  static Now read() {
    const double ole = values::oleFromTimePoint(clock::Clock::current().wallNow());
    Now n;
    n.day = dayOf(ole);
    n.seconds = secondsOf(ole);
    n.weekday = values::weekdayOf(ole);
    n.dayOfMonth = values::dayOfMonth(ole);
    n.month = values::monthOf(ole);
    n.daysInMonth = values::dayOfMonth(values::makeDate(values::yearOf(ole), n.month + 1, 0));
    return n;
  }
};

std::int64_t NextStartEveryHours(std::int32_t n, std::int32_t startHour, std::int32_t startMinute, std::int32_t& mode,
                                 std::int64_t nowSeconds) {
  const std::int64_t hourNow = nowSeconds / 3600;
  std::int64_t h = 0;
  if (mode == 1) {
    h = hourNow + n;
  } else if (startHour < hourNow) {
    mode = 1;
    h = hourNow + n;
  } else {
    h = startHour + static_cast<std::int64_t>(mode) * n;
  }
  // An hour of 24 or more lies on a later day.
  return h * 3600 + static_cast<std::int64_t>(startMinute) * 60;
}

std::int64_t NextStartEveryMinutes(std::int32_t n, std::int32_t startHour, std::int32_t startMinute,
                                   std::int32_t& mode, std::int64_t nowSeconds) {
  const std::int64_t hourNow = nowSeconds / 3600;
  const std::int64_t minuteNow = (nowSeconds / 60) % 60;
  if (mode == 1 || startHour < hourNow) {
    mode = 1;
    return hourNow * 3600 + (minuteNow + n) * 60;  // minutes past 59 carry into the hours
  }
  // A stored minute of 60 or more counts the interval on from it, less the
  // hour it passed.
  const std::int64_t m = startMinute >= 60 ? static_cast<std::int64_t>(n) + startMinute - 60 : startMinute;
  std::int64_t h = startHour;
  if (mode != 2 && minuteNow + n >= 60) ++h;
  return h * 3600 + m * 60;
}

ScheduleEvaluation::ScheduleEvaluation(ExecutiveState& state, TransferServerPort& server, Hooks hooks)
    : state_(state), server_(server), hooks_(std::move(hooks)) {}

void ScheduleEvaluation::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

void ScheduleEvaluation::rowFailed(const std::string& id, const std::exception& e) {
  const std::string line = fmt::format("*** Error in FT scheduler, schedule row skipped. ***\r\n{}Error Number -{}\r\n"
                                       "**CHECK AUTOMATIC FT INFORMATION** FTid ={}\r\n",
                                       ErrorDescription(e), numberOf(e), id);
  auto [it, added] = failedRows_.try_emplace(id, line);
  if (added || it->second != line) {
    it->second = line;
    log(line);
  }
}

void ScheduleEvaluation::rowPassed(const std::string& id) { failedRows_.erase(id); }

// ---- the pass ---------------------------------------------------------------------

void ScheduleEvaluation::EvaluateTransferSchedules() {
  const Now now = Now::read();
  db::Workspace ws;
  db::Database database;
  db::Recordset rs;
  try {
    ws = db::CreateWorkspace("", "admin", "");
    database = ws.OpenDatabase(state_.ConfigDatabasePath);
    rs = database.OpenRecordset(configdb::kScheduleTable, db::dbOpenTable);
    if (state_.ResyncSchedules)
      reinitialise(database, rs, now);
    else
      walk(rs, now);
  } catch (const std::exception& e) {
    // A failure of the pass itself (the database, the table): the next
    // pass re-reads everything.
    const long number = numberOf(e);
    std::string message(kCriticalSchedulerError);
    if (number != 458)
      message += fmt::format("\r\n{}Error Number -{}\r\n**DISABLE AUTOMATIC File Transfer Emulators**\r\n FTid =NULL DATA "
                             "FIELDS\r\n",
                             ErrorDescription(e), number);
    state_.ResyncSchedules = true;
    ++state_.ScheduleIndex;
    log(message);
    if (state_.ScheduleIndex >= static_cast<std::int32_t>(list1_.size())) state_.ScheduleIndex = 1;
  }
  IgnoringFailure([&] { rs.Close(); });
  IgnoringFailure([&] { database.Close(); });
  IgnoringFailure([&] { ws.Close(); });
  // The automatic start waits for this, whatever the pass achieved.
  state_.FirstEvaluationDone = true;
}

void ScheduleEvaluation::reinitialise(db::Database& database, db::Recordset& rs, const Now& now) {
  state_.ResyncSchedules = false;
  transferLaunched_ = false;
  state_.ServerClosedFlag = true;
  bool anyActive = false;
  list1_.clear();
  if (rs.RecordCount() > 0) {
    // Every row is written: one transaction for all of them, not one synced
    // write each (a thousand rows took seconds). This pass starts no
    // transfer, so the lock is held only for the rows' writes; a commit that
    // fails undoes them all and the pass says so.
    database.BeginTrans();
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      std::string id;
      try {
        id = values::toText(field(rs, "FileTransferID"));
        list1_.push_back(id);
        checkRowMoments(rs, now.day, now.seconds);
        rs.Edit();
        const std::int64_t startDay =
            dayOf(values::makeDate(whole(rs, "StartDateYear"), whole(rs, "StartDateMonth"), whole(rs, "StartDateDay")));
        const std::int32_t startHour = whole(rs, "StartTimeHour");
        const std::int32_t startMinute = whole(rs, "StartTimeMinute");
        const std::int64_t t = static_cast<std::int64_t>(startHour) * 3600 + static_cast<std::int64_t>(startMinute) * 60 - 1;
        const Variant& units = field(rs, "EveryTimeUnits");
        const Variant& kind = field(rs, "RepeatIntervalType");
        // Only the kind that repeats every N hours or minutes takes its next
        // moment from the interval; the others are due from their start time.
        const auto byUnit = [&](std::int64_t& moment) {
          if (units.isNull() || units.isEmpty() || kind.isNull() || kind.isEmpty() || values::toLong(kind) != 2) return;
          const std::int32_t unit = values::toLong(units);
          std::int32_t mode = unit == 0 ? 0 : 2;
          if (unit == 0)
            moment = now.day * kDay +
                     NextStartEveryHours(values::toLong(field(rs, "EveryTimeAmout")), startHour, startMinute, mode, now.seconds);
          else if (unit == 1)
            moment = now.day * kDay + NextStartEveryMinutes(values::toLong(field(rs, "EveryTimeAmout")), startHour,
                                                            startMinute, mode, now.seconds);
        };
        // A start date still to come waits for its own start time.
        std::int64_t moment = startDay * kDay + t;
        if (startDay == now.day) {
          if (now.seconds >= t) byUnit(moment);
        } else if (now.day > startDay) {
          moment = now.day * kDay + t;
          byUnit(moment);
        }
        writeMoment(rs, moment);
        if (isTrue(field(rs, "TransferActivate"))) {
          anyActive = true;
          state_.NoActiveSchedule = false;
        }
        rs.Fields("CurrentlyRunning") = false;
        rs.Fields("RunThisDayofWeek") = false;
        rs.Fields("RunThisDayOfMonth") = false;
        // A one-time row keeps its mark: it has run, and must not run again.
        if (field(rs, "OneShotComplete").isNull()) rs.Fields("OneShotComplete") = false;
        rs.Update();
        rowPassed(id);
      } catch (const std::exception& e) {
        IgnoringFailure([&] { rs.CancelUpdate(); });
        rowFailed(id, e);
      }
    }
    database.CommitTrans();
  }
  IgnoringFailure([&] { rs.Close(); });
  if (state_.NoActiveSchedule) {
    state_.ResyncSchedules = true;
    state_.TransferServerReady = true;
    return;
  }
  if (!anyActive) return;
  // Creation: a probe, then a new server unless one was made before.
  bool busy = false;
  if (!probe(busy)) {
    IgnoringFailure([&] { server_.release(); });
    state_.TransferServerCreated = false;
  }
  if (state_.TransferServerCreated) return;
  state_.TransferServerCreated = true;
  server_.create();
  server_.SetTransferType("DIRECTIVE", 6);
  log("File transfer server ready..\r\n");
  state_.TransferServerReady = true;
}

bool ScheduleEvaluation::probe(bool& busy) {
  busy = false;
  try {
    server_.GetRunningStatus();
    return true;
  } catch (const std::exception& e) {
    const long number = numberOf(e);
    if (number == kErrObjectNotSet) return false;
    if (number == kErrCantCallOutInInputSyncCall) {
      log(fmt::format("System Menu busy while trying to schedule Hoxley outgoing call. {}\r\n", number));
      busy = true;
      return false;
    }
    log(fmt::format("Error File Transfer Scheduler functions - {}  Error Number -{}\r\n", ErrorDescription(e), number));
    return false;
  }
}

void ScheduleEvaluation::createServer(std::string_view line) {
  server_.create();
  server_.SetTransferType("DIRECTIVE", 6);
  log(std::string(line) + "\r\n");
  state_.TransferServerReady = true;
}

// A failing creation or call before a walk is logged as a probe error and
// the pass goes on.
void ScheduleEvaluation::serverStep(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log(fmt::format("Error File Transfer Scheduler functions - {}  Error Number -{}\r\n", ErrorDescription(e),
                    numberOf(e)));
  }
}

void ScheduleEvaluation::walk(db::Recordset& rs, const Now& now) {
  bool busy = false;
  if (!state_.ServerClosedFlag) {
    // A scheduled transfer is in progress: only the server is watched.
    transferLaunched_ = true;
    IgnoringFailure([&] { rs.Close(); });
    if (!probe(busy) && !busy) {
      state_.ServerClosedFlag = true;
      state_.ResyncSchedules = true;
    }
    if (busy) ++state_.ScheduleIndex;
    return;
  }
  transferLaunched_ = false;
  const bool alive = probe(busy);
  if (busy) {
    ++state_.ScheduleIndex;
    if (state_.ScheduleIndex >= static_cast<std::int32_t>(list1_.size())) state_.ScheduleIndex = 1;
    return;
  }
  if (!alive) serverStep([&] {
      IgnoringFailure([&] { server_.release(); });
      createServer("Re-starting file transfer server..");
    });
  if (state_.DayChanged && state_.ScheduleIndex == 1) {
    serverStep([&] {
      IgnoringFailure([&] { server_.AbortServerApp(); });
      IgnoringFailure([&] { server_.release(); });
      createServer("**resource clean-up and re-start ft server.**");
    });
    state_.DayChanged = false;
  }

  if (rs.RecordCount() > 0) {
    rs.Index("PrimaryKey");
    while (state_.ScheduleIndex <= static_cast<std::int32_t>(list1_.size())) {
      if (hooks_.pumpEvents) hooks_.pumpEvents();
      const std::string& id = list1_[static_cast<std::size_t>(state_.ScheduleIndex - 1)];
      rs.Seek("=", values::toLong(Variant(id)));
      if (rs.NoMatch()) {
        ++state_.ScheduleIndex;
        if (hooks_.setPanel1) hooks_.setPanel1(std::string(kNoMatchingScheduleId));
        log(std::string(kNoMatchingScheduleId));
        // The list is stale: built afresh by the next pass, so that a row
        // removed near its end cannot keep the walk from the others.
        state_.ResyncSchedules = true;
        break;
      }
      if (transferLaunched_) break;
      try {
        evaluateRow(rs, now);
        rowPassed(id);
      } catch (const std::exception& e) {
        IgnoringFailure([&] { rs.CancelUpdate(); });
        rowFailed(id, e);
      }
      ++state_.ScheduleIndex;
    }
  }
  if (state_.ScheduleIndex >= static_cast<std::int32_t>(list1_.size())) state_.ScheduleIndex = 1;
}

void ScheduleEvaluation::evaluateRow(db::Recordset& rs, const Now& now) {
  checkRowMoments(rs, now.day, now.seconds);
  const std::string reference = values::toText(field(rs, "AssociatedIDDirective"));
  const std::int32_t kind = values::toLong(field(rs, "RepeatIntervalType"));
  if (kind < 1 || kind > 5) return;
  if (!isTrue(field(rs, "TransferActivate"))) return;

  const std::int32_t startHour = whole(rs, "StartTimeHour");
  const std::int32_t startMinute = whole(rs, "StartTimeMinute");
  const std::int64_t t = static_cast<std::int64_t>(startHour) * 3600 + static_cast<std::int64_t>(startMinute) * 60 - 1;
  const bool afterT = now.seconds >= t;
  const Variant& running = field(rs, "CurrentlyRunning");
  const bool notRunning = isFalse(running);
  // Starts the row's transfer; false when it could not be handed over (the
  // due time is spent all the same).
  const auto start = [&] { return StartScheduledTransfer(reference, rs); };
  const auto settle = [&](bool started) {
    if (started) rs.Fields("CurrentlyRunning") = true;
    else if (state_.ServerClosedFlag) rs.Fields("CurrentlyRunning") = false;
  };
  // One write of the row: `change` sets its fields between Edit and Update.
  const auto write = [&](const auto& change) {
    rs.Edit();
    change();
    rs.Update();
  };
  // A row run by day of week, week of month or month that already ran in
  // this period: true when its evaluation ends here (a run the server lost
  // is cleared when `lost()` says so); in a new period its flag is cleared.
  const auto ranThisPeriod = [&](std::string_view flag, std::string_view current, std::int32_t period,
                                 const auto& lost) {
    if (!isTrue(field(rs, flag))) return false;
    if (values::toLong(field(rs, current)) == period) {
      if (isTrue(running) && lost()) write([&] { rs.Fields("CurrentlyRunning") = false; });
      return true;
    }
    write([&] { rs.Fields(flag) = false; });
    return false;
  };
  // The last write of such a row: a due row is marked for its period.
  const auto markPeriod = [&](bool due, bool started, std::string_view flag, std::string_view current,
                              std::int32_t period) {
    write([&] {
      if (due) {
        rs.Fields(flag) = true;
        rs.Fields(current) = period;
      }
      settle(started);
    });
  };
  const auto serverClosed = [&] { return state_.ServerClosedFlag; };

  switch (kind) {
    case 1: {  // once, on its start date at or after its start time
      const std::int64_t startDay =
          dayOf(values::makeDate(whole(rs, "StartDateYear"), whole(rs, "StartDateMonth"), whole(rs, "StartDateDay")));
      const bool due = now.day == startDay && afterT && notRunning && isFalse(field(rs, "OneShotComplete"));
      const bool started = due && start();
      rs.Edit();
      if (due) rs.Fields("OneShotComplete") = true;
      settle(started);
      rs.Update();
      return;
    }
    case 2: {
      const std::int32_t units = values::toLong(field(rs, "EveryTimeUnits"));
      const std::int64_t startDay =
          dayOf(values::makeDate(whole(rs, "StartDateYear"), whole(rs, "StartDateMonth"), whole(rs, "StartDateDay")));
      const bool due = now.day >= startDay && (now.day > startDay || afterT) && now.moment() >= currentMoment(rs) &&
                       (units == 0 || units == 1);
      const bool started = due && notRunning && start();
      rs.Edit();
      if (due) {
        std::int32_t mode = 1;
        const std::int32_t n = values::toLong(field(rs, "EveryTimeAmout"));
        const std::int64_t next = units == 0 ? NextStartEveryHours(n, startHour, startMinute, mode, now.seconds)
                                             : NextStartEveryMinutes(n, startHour, startMinute, mode, now.seconds);
        writeMoment(rs, now.day * kDay + next);
      }
      settle(started);
      rs.Update();
      return;
    }
    case 3: {
      const std::int64_t currentDay = dayOf(values::toDate(field(rs, "CurrentStartDate")));
      if (ranThisPeriod("RunThisDayofWeek", "CurrentDayofWeek", now.weekday, serverClosed)) return;
      static constexpr std::string_view kDays[] = {"DayofWeekSunday",   "DayofWeekMonday", "DayofWeekTuesday",
                                                   "DayofWeekWednesday", "DayofWeekThursday", "DayofWeekFriday",
                                                   "DayofWeekSaturday"};
      const Variant& chosen = field(rs, kDays[now.weekday - 1]);
      const bool due = now.day >= currentDay && afterT && isFalse(field(rs, "CurrentlyRunning")) &&
                       isFalse(field(rs, "RunThisDayofWeek")) && !chosen.isNull() && values::toLong(chosen) == 1;
      markPeriod(due, due && start(), "RunThisDayofWeek", "CurrentDayofWeek", now.weekday);
      return;
    }
    case 4: {
      const std::int64_t currentDay = dayOf(values::toDate(field(rs, "CurrentStartDate")));
      const std::int32_t period = (now.dayOfMonth - 1) / 7 + 1;
      bool started = false, due = false;
      if (now.day >= currentDay) {
        const auto transferGone = [&] { return hooks_.isEmulatorRunning && !hooks_.isEmulatorRunning(reference); };
        if (ranThisPeriod("RunThisWeekofMonth", "CurrentWeekofMonth", period, transferGone)) return;
        // The weeks ticked in the editor; none ticked: every week.
        static constexpr std::string_view kWeeks[] = {"WeekofMonthFirst", "WeekofMonthSecond", "WeekofMonthThird",
                                                      "WeekofMonthFourth", "WeekofMonthLast"};
        bool anyTicked = false, ticked = false;
        for (int w = 0; w < 5; ++w) {
          const Variant& v = field(rs, kWeeks[w]);
          if (v.isNull() || v.isEmpty() || values::toLong(v) != 1) continue;
          anyTicked = true;
          if (w < 4 ? period == w + 1 : now.dayOfMonth + 7 > now.daysInMonth) ticked = true;
        }
        const Variant& weekday = field(rs, "DayOfWeek");
        due = afterT && isFalse(field(rs, "CurrentlyRunning")) && !weekday.isNull() &&
              values::toLong(weekday) == now.weekday - 1 && (!anyTicked || ticked);
        started = due && start();
      }
      markPeriod(due, started, "RunThisWeekofMonth", "CurrentWeekofMonth", period);
      return;
    }
    case 5: {
      if (ranThisPeriod("RunThisDayOfMonth", "CurrentMonthRun", now.month, serverClosed)) return;
      const Variant& dayNumber = field(rs, "DayNumberOfEveryMonth");
      const bool due = afterT && isFalse(field(rs, "CurrentlyRunning")) && isFalse(field(rs, "RunThisDayOfMonth")) &&
                       !dayNumber.isNull() && values::toLong(dayNumber) == now.dayOfMonth;
      markPeriod(due, due && start(), "RunThisDayOfMonth", "CurrentMonthRun", now.month);
      return;
    }
    default:
      return;
  }
}

// ---- the scheduled transfer ---------------------------------------------------------

bool ScheduleEvaluation::StartScheduledTransfer(const std::string& reference, db::Recordset& schedule) {
  const auto fail = [&](const std::string& why) {
    log(fmt::format("Auto Start not made for {}: {}", reference, why));
    return false;
  };
  const std::size_t colon = reference.find(':');
  if (colon == std::string::npos) return fail("the directive reference has no \":\"");
  std::int32_t emulatorId = 0;
  std::string title(kNullTitle);
  try {
    const std::int32_t directive = values::toLong(Variant(reference.substr(0, colon)));
    if (hooks_.titleByDirective) title = hooks_.titleByDirective(directive, emulatorId);
  } catch (const std::exception& e) {
    return fail(ErrorLine(e));
  }
  if (emulatorId == 0) return fail("no emulation has this directive reference");
  const Variant& pathField = schedule.Fields("DirectiveFilePath").Value();
  const std::string path = pathField.isNull() ? std::string() : values::toText(pathField);
  if (path.empty() || path[0] != '/' || !isRegularFile(path))
    return fail(fmt::format("the directive file \"{}\" is not an existing file named by its full path",
                            path.empty() ? std::string(kNullTitle) : path));
  try {
    server_.StartFileTransfer("TransferDetail-", hooks_.mainWindowHandle ? hooks_.mainWindowHandle() : 0, emulatorId);
    server_.SetDirectivePath(path);
    server_.SetTransferType("DIRECTIVE", 6);
    server_.SetValidateandConnect();
  } catch (const std::exception& e) {
    return fail(fmt::format("{}  Error Number -{}", ErrorDescription(e), numberOf(e)));
  }
  transferLaunched_ = true;
  state_.ServerClosedFlag = false;
  log(fmt::format("Auto Start={} id={}", title, emulatorId));
  if (hooks_.setPanel1) hooks_.setPanel1(fmt::format("Auto Start Emulator ID={}", emulatorId));
  return true;
}

}  // namespace vor::ostran

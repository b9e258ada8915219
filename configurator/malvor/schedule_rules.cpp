/*
 * Turns what was typed into the schedule editor into numbers, and decides what its controls show.
 * The up-down helpers are lenient and read a number at the start of a text, while the path to
 * storage is strict and takes whole numbers only. CheckScheduleTexts must pass before
 * TakeScheduleTexts, which reports no problem itself.
 */
#include "configurator/malvor/schedule_rules.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "platform/values/convert.h"
#include "platform/values/dates.h"

namespace vor::malvor {

using configdb::RepeatKind;

namespace {

// The number at the start of `text` (values::leadingNumber); none for one too
// large for it (error 6).
std::optional<double> leadingNumberOf(std::string_view text) {
  // A number too large to read is treated like a missing one, so callers have a single case to
  // handle.
  try {
    return values::leadingNumber(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// At most one group is enabled; once only and no kind fall through to none.
RepeatGroups GroupsForRepeat(RepeatKind kind) {
  switch (kind) {
    case RepeatKind::Every: return {true, false, false, false};
    case RepeatKind::DaysOfWeek: return {false, false, true, false};
    case RepeatKind::WeekOfMonth: return {false, false, false, true};
    case RepeatKind::DayOfMonth: return {false, true, false, false};
    case RepeatKind::OnlyOnce:
    case RepeatKind::None: break;
  }
  return {};
}

// For PM, 3 becomes 15 and 0 becomes 12, while 12 and above stay. For AM, 15 becomes 3, and 12 and
// below stay. An unchanged or unreadable hour gives nothing, so the caller has no new text to
// write.
std::optional<std::string> HourAfterHalfChange(std::string_view hourText, bool pm) {
  const auto read = leadingNumberOf(hourText);
  if (!read) return std::nullopt;
  const double hour = *read;
  double changed = hour;
  if (!pm && hour > 12) changed = hour - 12;
  if (pm && hour < 12) changed = hour + 12;
  if (changed == hour) return std::nullopt;
  return values::signedNumberText(values::Variant(changed));
}

int UpDownValueForAmount(std::string_view text) {
  const double n = leadingNumberOf(text).value_or(0);
  // Written as a negated test so that a value that is not a number also gives 1. A fraction such
  // as 0.5 passes and is floored to 0 below.
  if (!(n > 0)) return 1;
  // Converting a double beyond int's range is undefined, so large amounts are capped before the
  // cast: 3000000000 gives 2147483647.
  if (n >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(std::floor(n));
}

std::optional<int> TypedWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches an empty text, blanks alone and a sign with no digits after it.
  if (i == end) return std::nullopt;
  long long value = 0;
  for (; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Tested after every digit, which stops long inputs well before the long long could overflow.
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

namespace {

struct RangeCheck {
  const char* field;
  const std::string* text;
  int min, max;
};

}  // namespace

std::optional<ScheduleInputProblem> CheckScheduleTexts(const ScheduleTexts& t) {
  const int amountMax = configdb::EveryAmountLimit(static_cast<std::int16_t>(t.units));
  const char* const unit = t.units == configdb::kEveryMinutes ? "minutes" : "hours";
  // Kept in a variable of its own because the table below holds only a pointer to its characters.
  const std::string amountField = fmt::format("Every (amount of {})", unit);
  const RangeCheck checks[] = {
      {"Start Time hour", &t.hour, 0, kHourMax},
      {"Start Time minute", &t.minute, 0, kMinuteMax},
      {amountField.c_str(), &t.amount, 1, amountMax > 0 ? amountMax : 24},
      {"Day of every Month", &t.dayOfMonth, 1, kDayOfMonthMax},
      {"On Date month", &t.month, 1, 12},
      {"On Date day", &t.day, 1, 31},
      {"On Date year", &t.year, 100, 9999},
  };
  // The order of the table decides which box is reported when several are wrong, since the first
  // failure returns.
  for (const auto& c : checks) {
    const auto n = TypedWholeNumber(*c.text);
    if (n && *n >= c.min && *n <= c.max) continue;
    const std::string what = n ? fmt::format("\"{}\" is outside {} to {}", *c.text, c.min, c.max)
                               : fmt::format("\"{}\" is not a whole number", *c.text);
    return ScheduleInputProblem{
        c.field, fmt::format("{}: {}. Enter a whole number from {} to {}; nothing was saved.", c.field, what, c.min, c.max)};
  }
  // The start date is stored as a date: its day must be one of its month's.
  const int month = *TypedWholeNumber(t.month);
  // Reading the optionals without a test is sound here: the loop has returned already for any text
  // that is no number.
  const int year = *TypedWholeNumber(t.year);
  // For 4/31 the range check passes, since 31 is allowed there, but last is 30 and the day is
  // refused.
  const int last = values::daysInMonth(year, month);
  if (*TypedWholeNumber(t.day) > last) {
    const char* const field = "On Date day";
    return ScheduleInputProblem{
        field, fmt::format("{}: \"{}\" is past the last day of {}/{} ({}). Enter a whole number from 1 to {}; nothing was saved.",
                           field, t.day, month, year, last, last)};
  }
  return std::nullopt;
}

void TakeScheduleTexts(const ScheduleTexts& t, configdb::ScheduleRecord& r) {
  // An unreadable text gives 0, which would be stored as month or day 0; the check beforehand
  // rules that out.
  auto number = [](const std::string& text) { return TypedWholeNumber(text).value_or(0); };
  r.startHour = number(t.hour);
  r.startMinute = number(t.minute);
  r.everyAmount = number(t.amount);
  r.everyUnits = static_cast<std::int16_t>(t.units);
  r.dayOfMonth = number(t.dayOfMonth);
  r.startMonth = number(t.month);
  r.startDay = number(t.day);
  r.startYear = number(t.year);
}

}  // namespace vor::malvor

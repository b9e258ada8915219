// The transfer schedule editor's rules that need no window: which groups of
// controls each repeat kind enables, the start time's half-day rule, the
// value a typed amount gives its up-down, and the check and conversion of
// what the engineer typed into the schedule record that is stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "configurator/common/schedule_record.h"

namespace vor::malvor {

// The controls a repeat kind enables: the "Every" fields, the day-of-month
// fields, the weekday frame and the week-of-month frame. No kind chosen
// enables none of them.
struct RepeatGroups {
  bool every = false;
  bool dayOfMonth = false;
  bool daysOfWeek = false;
  bool weekOfMonth = false;
  bool operator==(const RepeatGroups&) const = default;
};
RepeatGroups GroupsForRepeat(configdb::RepeatKind kind);

// The up-down ranges.
inline constexpr int kHourMax = 23;
inline constexpr int kMinuteMax = 59;
inline constexpr int kDayOfMonthMax = 31;

// The hour box after the half of the day was changed on its up-down to AM
// (`pm` false) or PM: an hour above 12 loses 12 for AM, one below 12 gains
// 12 for PM, written with a blank where its sign would be
// (values::signedNumberText: 15 to AM gives " 3"). None when the hour stays
// (12 to AM).
std::optional<std::string> HourAfterHalfChange(std::string_view hourText, bool pm);

// The value an amount box (repeat amount, day of the month) gives its
// up-down: the number at the start of the text (values::leadingNumber), 1 when
// that is 0 or less or no number.
int UpDownValueForAmount(std::string_view text);

// A typed whole number: optional blanks, an optional sign, digits, optional
// blanks. None for anything else (no digits, a fraction, other text) or a
// number beyond 32 bits.
std::optional<int> TypedWholeNumber(std::string_view text);

// What the engineer typed into the boxes the up-downs and the date picker
// stand beside.
struct ScheduleTexts {
  std::string hour, minute;             // txtHour, txtMinute
  std::string amount;                   // txtEveryHour
  int units = configdb::kEveryHours;    // list position of cmbotimeselector
  std::string dayOfMonth;               // txtDayofMonth
  std::string month, day, year;         // txtDate 0, 1, 2
};

// A box whose text cannot be stored: the field as the window names it and
// the whole sentence shown to the engineer.
struct ScheduleInputProblem {
  std::string field;
  std::string message;
};
// The first box, in the window's order, whose text is no whole number or
// lies outside what its up-down holds: hour 0 to 23, minute 0 to 59, repeat
// amount 1 to 24 hours or 1 to 60 minutes, day of the month 1 to 31; and of
// the start date: month 1 to 12, day 1 to 31, year 100 to 9999, and a day
// its month has in that year (no 2/29/2027, no 4/31).
std::optional<ScheduleInputProblem> CheckScheduleTexts(const ScheduleTexts& texts);

// The numbers of checked texts in `record` (start time, amount, unit, day of
// the month, start date); the other fields are left as they are.
void TakeScheduleTexts(const ScheduleTexts& texts, configdb::ScheduleRecord& record);

}  // namespace vor::malvor

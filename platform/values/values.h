// The value library in one include: Variant, the runtime's
// errors and conversions, OLE dates, the date/time/number pictures, the
// Windows-1252 code page, the string functions and twips.
//
// Naming: a function that stands for one of the runtime's carries the
// runtime's name (CLng, Val, IsNumeric, Mid, DateSerial, Weekday, Format),
// so code reads like the procedures it implements; helpers of our own are camelCase
// (toOleDate, parseDateText, toWindows1252).
#pragma once

#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"
#include "platform/values/variant.h"

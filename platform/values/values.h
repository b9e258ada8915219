// The value library in one include: Variant, the runtime's
// errors and conversions, OLE dates, the date/time/number pictures, the
// Windows-1252 code page, the string functions and twips.
//
// Naming: a conversion, test or date builder says what it gives (toLong,
// toText, isNumber, makeDate, addToDate, findPosition); the short text and
// date functions keep plain names (Val, Mid, Trim, Weekday, Format); helpers
// are camelCase (toOleDate, parseDateText, toWindows1252).
#pragma once

#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"
#include "platform/values/variant.h"

// The forms runtime stand-in (vbrt) in one include: Variant, the runtime's
// errors and conversions, OLE dates, the date/time/number pictures, the
// Windows-1252 code page, the string functions and twips.
//
// Naming: a function that stands for one of the runtime's carries the
// runtime's name (CLng, Val, IsNumeric, Mid, DateSerial, Weekday, Format),
// so code reads like the procedures it implements; helpers of our own are camelCase
// (toOleDate, parseDateText, toWindows1252).
#pragma once

#include "platform/vbrt/codepage.h"
#include "platform/vbrt/convert.h"
#include "platform/vbrt/dates.h"
#include "platform/vbrt/errors.h"
#include "platform/vbrt/format.h"
#include "platform/vbrt/strings.h"
#include "platform/vbrt/twips.h"
#include "platform/vbrt/variant.h"

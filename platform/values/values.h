// The value library in one include: Variant, the numbered errors and the
// conversions, OLE dates, the date/time/number pictures, the Windows-1252
// code page, the text functions and twips.
//
// Naming: every function is camelCase and says what it does or gives:
// conversions and tests (toLong, toText, isNumber), builders (makeDate,
// toOleDate), parts (yearOf, weekdayOf), text (charCount, substring,
// trimBlanks, findPosition, leadingNumber, signedNumberText), pictures
// (formatPicture, formatDateParts) and code pages (toWindows1252).
#pragma once

#include "platform/values/codepage.h"
#include "platform/values/convert.h"
#include "platform/values/dates.h"
#include "platform/values/errors.h"
#include "platform/values/format.h"
#include "platform/values/strings.h"
#include "platform/values/twips.h"
#include "platform/values/variant.h"

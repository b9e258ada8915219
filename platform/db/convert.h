// Conversion of assigned values to the type of the field that stores them,
// the way the database engine coerced a Variant on assignment: numbers and
// numeric texts to numbers (half to even), anything to text, Yes/No from
// numbers, Booleans and "True"/"False"/"Yes"/"No"/"On"/"Off", dates from
// OLE date numbers and from "m/d/yyyy [h:mm[:ss] [AM|PM]]" texts.
#pragma once

#include "platform/db/db.h"

#include <optional>
#include <string>
#include <string_view>

namespace vor::db::detail {

// The value `v` as stored in a field of type `type` and text size `size`,
// or a DbError: 3421 when it does not convert, 3163 when a text is longer
// than `size` characters, 3349 when a number is out of the type's range.
// Null and Empty give Null.
Variant toFieldValue(const Variant& v, DataType type, int size);

// The same for a Seek key: a value that converts but cannot be stored (too
// long, out of range) can match no row, so it gives nullopt; a value that
// does not convert fails with 3464.
std::optional<Variant> toCriteriaValue(const Variant& v, DataType type);

// A value as text: "True"/"False", numbers in their
// shortest form (15 digits for Double, 7 for Single), dates as m/d/yyyy
// h:mm:ss AM, the date or the time alone when the other part is zero.
std::string textOf(const Variant& v);

// A decimal number with optional blanks around it, sign, fraction and
// exponent; nullopt for anything else.
std::optional<double> parseNumber(std::string_view text);

// An OLE date from "m/d/yyyy", "m/d/yyyy h:mm[:ss] [AM|PM]", "h:mm[:ss]
// [AM|PM]" or "yyyy-mm-dd[ hh:mm[:ss]]"; nullopt for anything else.
std::optional<double> parseDateText(std::string_view text);
std::string formatOleDate(double oleDate);

// Length of a UTF-8 text in UTF-16 units, the unit declared text sizes count
// in (a character beyond U+FFFF takes two).
std::size_t textLength(std::string_view utf8);

}  // namespace vor::db::detail

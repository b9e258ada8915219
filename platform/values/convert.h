// Conversions of a Variant to whole and floating numbers, truth values, text
// and dates, and the two readers of numbers in text, with the errors they
// raise (RuntimeError 6 out of range, 13 type mismatch, 94 a Null value).
//
// Whole numbers: toLong (32-bit), toInt (16-bit).
// | value                         | result                                               |
// |-------------------------------|------------------------------------------------------|
// | Empty                         | 0                                                    |
// | Null                          | error 94                                             |
// | True / False                  | -1 / 0                                               |
// | 2.5, 3.5, -2.5, 0.5           | 2, 4, -2, 0 (banker's rounding: a tie goes to even)  |
// | 2147483647.5, 32767.5 (toInt) | error 6                                              |
// | Currency, Date                | rounded the same way                                 |
// | " 12 ", "12-", "(12)", "$1,234", "1e3", "&H1F", "&O17"  | 12, -12, -12, 1234, 1000, 31, 15 |
// | "2.5", "2.500000001"          | 2, 3 (the tie is decided on the decimal digits)      |
// | "&HFFFF", "&HFFFFFFFF"        | toLong: 65535, -1; toInt: -1, error 6 (hex/octal text is |
// |                               | read as unsigned bits of the target's width)          |
// | "", " ", "abc", "1 2", "12abc", "-", "&H", "1e", "4/7/2005", "1<NUL>"  | error 13       |
// | Byte() array                  | error 13                                             |
// Text is read strictly, in the English (US) locale: the whole text must be
// a number, with blanks (space, tab, CR, LF, VT, FF) around it, one leading "+" and/or "-",
// "$", "(" ... ")" for negative, "," anywhere in the digits as a thousands
// separator (",1" and "1,,2" pass), one ".", an exponent
// "e"/"E" with optional sign, a trailing "+" or "-", or "&H"/"&O" digits.
// A NUL byte is an ordinary non-numeric character, not an end of the text,
// so that it never hides the bytes after it.
// Invalid UTF-8 is never numeric.
//
// toDouble/toSingle: the same text rules; a value beyond the type's range is error 6
// ("1e400"), a value below its smallest is 0 ("1e-400"); hex/octal text is a
// 32-bit Long ("&HFFFFFFFF" is -1).
// toBool: numbers are True when not 0; text "True"/"False" (any case) or a
// number; other text error 13.
// isNumber: Empty, Boolean and every number type are numeric; Null, dates and
// Byte() arrays are not; text is numeric exactly when toDouble would accept it.
//
// toText (the text a value prints as):
// | value                | text                                                  |
// |----------------------|-------------------------------------------------------|
// | 1.5, 100, -0.25      | "1.5", "100", "-0.25"                                 |
// | 1E+15, 0.00001       | "1E+15", "1E-05" (15 significant digits, Single 7)    |
// | True                 | "True"                                                |
// | Currency 1.5         | "1.5"                                                 |
// | Date                 | the general date: "3/7/2001 2:05:09 PM", "3/7/2001" (midnight), "2:05:09 PM" (day zero) |
// | Empty / Null         | "" / error 94                                         |
// | Byte() array         | its bytes read as UTF-16LE                            |
// signedNumberText: as toText but a number that is not negative gets one
// leading blank where its sign would be (signedNumberText(12) = " 12",
// signedNumberText(-3) = "-3"); text is first converted with toDouble.
//
// leadingNumber: the number a text starts with, read leniently (no error for
// what follows it, unlike the strict reader above):
// | text                       | value   | rule                                                  |
// |----------------------------|---------|-------------------------------------------------------|
// | "12abc", "  12", "1.2.3"   | 12, 12, 1.2 | leading blanks skipped, stops at the first character that cannot continue the number |
// | " 1 2", "1 . 5", "- 1"     | 12, 1.5, -1 | blanks, tabs and line feeds inside are ignored     |
// | "", "abc", "-", "+-1", ".", "$5", "1,000" | 0, 0, 0, 0, 0, 0, 1 |                              |
// | "1e3", "1D3", "1e", "1e+"  | 1000, 1000, 1, 1 | an exponent without digits is not part of the number |
// | "&H1F", "&o17", "&H", "&HG"| 31, 15, 0, 0 | radix prefixes                                    |
// | "&HFFFF", "&H8000", "&H10000", "&HFFFFFFFF" | -1, -32768, 65536, -1 | up to FFFF a 16-bit Integer, then a 32-bit Long |
// | "&HFFFF&"                  | 65535   | the Long suffix "&" after hex/octal digits             |
// | "&H1FFFFFFFF", "1e400"     | error 6 | ("1e-400" is 0)                                       |
// | "50.5%"                    | 50.5    | the number ends at "%"; no error                      |
// | "1<NUL> 2"                 | 1       | NUL stops the number like any other character         |
//
// toDate: text as parseDateText (dates.h) reads it; numbers are OLE
// dates (error 6 outside 100-01-01 to 9999-12-31); Empty is day zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/values/variant.h"

namespace vor::values {

std::int32_t toLong(const Variant& v);
std::int16_t toInt(const Variant& v);
double toDouble(const Variant& v);
float toSingle(const Variant& v);
bool toBool(const Variant& v);
std::string toText(const Variant& v);
std::string signedNumberText(const Variant& v);
// An OLE date (see dates.h).
double toDate(const Variant& v);

double leadingNumber(std::string_view text);
bool isNumber(const Variant& v);

// The whole number nearest to x, a tie going to the even one (the rounding of
// toLong/toInt); RuntimeError 6 when x is not finite.
double roundHalfEven(double x);

}  // namespace vor::values

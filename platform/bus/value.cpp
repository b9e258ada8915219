#include "platform/bus/value.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "platform/bus/error.h"

namespace vor::bus {
namespace {

// Whole-number view of a Variant, or nullopt when it holds no number.
std::optional<std::int64_t> wholeNumber(const values::Variant& v, const char* target) {
  using values::VarType;
  // There are three outcomes: a number, nullopt for types such as String that hold none, so that
  // the caller words the mismatch, and a throw for Null or a value out of range. The target name
  // serves the messages only.
  switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::Integer: return v.get<std::int16_t>();
    case VarType::Long: return v.get<std::int32_t>();
    case VarType::Byte: return v.get<std::uint8_t>();
    // True is -1 here, not 1, so toLong on True gives -1 and toByte on it overflows.
    case VarType::Boolean: return v.get<bool>() ? -1 : 0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
    case VarType::Currency: {
      double d = v.type() == VarType::Single     ? v.get<float>()
                 : v.type() == VarType::Double   ? v.get<double>()
                 : v.type() == VarType::Date     ? v.get<values::DateValue>().oleDate
                                                 : static_cast<double>(v.get<values::CurrencyValue>().scaled) / 10000.0;
      // The limit lies just under 2^63, about 9.22e18, because casting a larger double to 64 bits
      // is undefined. NaN and the infinities are caught first.
      if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw Error::overflow(fmt::format("{} does not fit a {}", d, target));
      // nearbyint follows the current rounding mode, which by default is half to even: 2.5 gives 2
      // and 3.5 gives 4.
      return static_cast<std::int64_t>(std::nearbyint(d));
    }
    case VarType::Null: throw Error::invalidUseOfNull(fmt::format("Null where a {} was expected", target));
    default: return std::nullopt;
  }
}

template <class T>
T narrow(const Value& value, const char* target) {
  auto n = wholeNumber(value.variant(), target);
  if (!n) throw Error::typeMismatch(fmt::format("{} where a {} was expected", describe(value), target));
  // Compared in 64 bits before the cast: 40000 as an Integer raises overflow here, where a bare
  // cast would wrap it to -25536.
  if (*n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max())
    throw Error::overflow(fmt::format("{} does not fit a {}", *n, target));
  return static_cast<T>(*n);
}

}  // namespace

const values::Variant& Value::variant() const {
  if (const auto* v = std::get_if<values::Variant>(&v_)) return *v;
  if (isMissing()) throw Error::argumentNotOptional("a value was expected but none was passed");
  throw Error::typeMismatch("a string array where a single value was expected");
}

const Strings& Value::strings() const {
  if (const auto* s = std::get_if<Strings>(&v_)) return *s;
  if (isMissing()) throw Error::argumentNotOptional("a string array was expected but none was passed");
  // describe calls strings() only for a string array, and at this point the value holds a Variant,
  // so the two cannot call each other in a loop.
  throw Error::typeMismatch(describe(*this) + " where a string array was expected");
}

std::string Value::toString() const {
  const auto& v = variant();
  if (v.isEmpty()) return {};
  if (v.isNull()) throw Error::invalidUseOfNull("Null where a text was expected");
  if (const auto* s = v.getIf<std::string>()) return *s;
  throw Error::typeMismatch(describe(*this) + " where a text was expected");
}

std::int32_t Value::toLong() const { return narrow<std::int32_t>(*this, "Long"); }
std::int16_t Value::toInteger() const { return narrow<std::int16_t>(*this, "Integer"); }
std::uint8_t Value::toByte() const { return narrow<std::uint8_t>(*this, "Byte"); }

double Value::toDouble() const {
  const auto& v = variant();
  using values::VarType;
  // These types can hold a fraction, which wholeNumber would round away: Currency 15000 must give
  // 1.5, not 2.
  switch (v.type()) {
    case VarType::Single: return v.get<float>();
    case VarType::Double: return v.get<double>();
    case VarType::Date: return v.get<values::DateValue>().oleDate;
    case VarType::Currency: return static_cast<double>(v.get<values::CurrencyValue>().scaled) / 10000.0;
    default: break;
  }
  // Left for this path are Empty, the whole numbers and Boolean, so True becomes -1.0. Null throws
  // inside the call.
  auto n = wholeNumber(v, "Double");
  if (!n) throw Error::typeMismatch(describe(*this) + " where a Double was expected");
  return static_cast<double>(*n);
}

bool Value::toBool() const {
  const auto& v = variant();
  // Compared before any rounding: a Double of 0.25 is True, though its whole-number view is 0.
  if (v.type() == values::VarType::Single || v.type() == values::VarType::Double) return toDouble() != 0.0;
  auto n = wholeNumber(v, "Boolean");
  if (!n) throw Error::typeMismatch(describe(*this) + " where a Boolean was expected");
  return *n != 0;
}

values::Bytes Value::toBytes() const {
  const auto& v = variant();
  if (v.isEmpty()) return {};
  if (v.isNull()) throw Error::invalidUseOfNull("Null where a byte array was expected");
  if (const auto* b = v.getIf<values::Bytes>()) return *b;
  throw Error::typeMismatch(describe(*this) + " where a byte array was expected");
}

std::string describe(const Value& value) {
  // Missing and string arrays must be handled before variant() is called, which throws for both.
  // This function builds error messages and must not raise such an error itself.
  if (value.isMissing()) return "Missing";
  if (value.isStrings()) return fmt::format("string array of {}", value.strings().size());
  const auto& v = value.variant();
  using values::VarType;
  switch (v.type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Integer: return fmt::format("Integer {}", v.get<std::int16_t>());
    case VarType::Long: return fmt::format("Long {}", v.get<std::int32_t>());
    case VarType::Single: return fmt::format("Single {}", v.get<float>());
    case VarType::Double: return fmt::format("Double {}", v.get<double>());
    case VarType::Currency: return fmt::format("Currency {}", static_cast<double>(v.get<values::CurrencyValue>().scaled) / 10000.0);
    case VarType::Date: return fmt::format("Date {}", v.get<values::DateValue>().oleDate);
    case VarType::String: {
      const auto& s = v.get<std::string>();
      return s.size() > 40 ? fmt::format("String \"{}...\"", s.substr(0, 40)) : fmt::format("String \"{}\"", s);
    }
    case VarType::Boolean: return v.get<bool>() ? "Boolean True" : "Boolean False";
    // fmt prints an unsigned 8-bit value as a number, not as a character.
    case VarType::Byte: return fmt::format("Byte {}", v.get<std::uint8_t>());
    case VarType::ByteArray: return fmt::format("byte array of {}", v.get<values::Bytes>().size());
  }
  return "Variant";
}

}  // namespace vor::bus

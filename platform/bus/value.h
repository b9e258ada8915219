// A value as it travels between the suite's processes: a runtime Variant
// (Empty, Null or a typed value), a string array, which the runtime's Variant
// does not hold, or Missing, the optional argument a caller left out. A
// server must be able to tell "not passed" from "passed Empty": by-reference
// outputs are written only where the caller passed a place for them.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/values/variant.h"

namespace vor::bus {

struct Missing {
  friend bool operator==(Missing, Missing) { return true; }
};
using Strings = std::vector<std::string>;

class Value {
 public:
  using Storage = std::variant<values::Variant, Strings, Missing>;

  Value() = default;  // Empty
  Value(values::Variant v) : v_(std::move(v)) {}
  Value(Strings s) : v_(std::move(s)) {}
  Value(Missing m) : v_(m) {}
  template <class T>
    requires(std::is_constructible_v<values::Variant, T &&> &&
             !std::is_same_v<std::remove_cvref_t<T>, values::Variant> &&
             !std::is_same_v<std::remove_cvref_t<T>, Value>)
  Value(T&& v) : v_(values::Variant(std::forward<T>(v))) {}

  static Value missing() { return Value(Missing{}); }

  bool isMissing() const { return std::holds_alternative<Missing>(v_); }
  bool isStrings() const { return std::holds_alternative<Strings>(v_); }
  bool isVariant() const { return std::holds_alternative<values::Variant>(v_); }
  bool isEmpty() const { return isVariant() && variant().isEmpty(); }
  bool isNull() const { return isVariant() && variant().isNull(); }

  // The Variant held; throws Error (type mismatch) for a string array and
  // (argument not optional) for Missing.
  const values::Variant& variant() const;
  // The string array held; throws Error (type mismatch) otherwise.
  const Strings& strings() const;

  // Strict conversions for handlers and callers. Whole-number types convert
  // into each other when the value fits (else overflow, 6); floating types
  // round half to even into whole numbers; Booleans are -1/0 and any
  // non-zero number is true; Empty reads as 0, "" or False. Text never turns
  // into a number or back (type mismatch, 13): that is the runtime's
  // business. Null raises 94, Missing 449.
  std::string toString() const;
  std::int32_t toLong() const;
  std::int16_t toInteger() const;
  std::uint8_t toByte() const;
  double toDouble() const;
  bool toBool() const;
  values::Bytes toBytes() const;

  const Storage& storage() const { return v_; }
  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  Storage v_;
};

// Short description for messages: "Long 5", "String \"abc\"", "Missing".
std::string describe(const Value& v);

}  // namespace vor::bus

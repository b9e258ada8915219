// Variant: a value that is Empty (never assigned), Null (no data, as a
// database field can be), or one typed value. Database fields, bus arguments
// and the conversions all trade in it.
//
// Type numbers are fixed (they travel with stored and carried values), so
// code that shows or compares them keeps its meaning. Text is held as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vor::values {

enum class VarType : int {
  Empty = 0,
  Null = 1,
  Integer = 2,   // 16-bit
  Long = 3,      // 32-bit
  Single = 4,
  Double = 5,
  Currency = 6,  // 64-bit fixed point, four decimals
  Date = 7,      // OLE date: days since 1899-12-30, time as the fraction
  String = 8,
  Boolean = 11,
  Byte = 17,
  ByteArray = 8209,  // array of Byte
};

struct EmptyValue {
  friend bool operator==(EmptyValue, EmptyValue) { return true; }
};
struct NullValue {
  friend bool operator==(NullValue, NullValue) { return true; }
};
// An OLE date kept apart from Double so that the type survives a round trip.
struct DateValue {
  double oleDate = 0.0;
  friend bool operator==(DateValue, DateValue) = default;
};
// Currency scaled by 10,000 (1.5 is 15000).
struct CurrencyValue {
  std::int64_t scaled = 0;
  friend bool operator==(CurrencyValue, CurrencyValue) = default;
};
using Bytes = std::vector<std::uint8_t>;

class Variant {
 public:
  using Storage = std::variant<EmptyValue, NullValue, std::int16_t, std::int32_t, float, double, CurrencyValue,
                               DateValue, std::string, bool, std::uint8_t, Bytes>;

  Variant() = default;
  Variant(EmptyValue) {}
  Variant(NullValue v) : v_(v) {}
  Variant(std::int16_t v) : v_(v) {}
  Variant(std::int32_t v) : v_(v) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(CurrencyValue v) : v_(v) {}
  Variant(DateValue v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(bool v) : v_(v) {}
  Variant(std::uint8_t v) : v_(v) {}
  Variant(Bytes v) : v_(std::move(v)) {}

  static Variant null() { return Variant(NullValue{}); }
  static Variant date(double oleDate) { return Variant(DateValue{oleDate}); }

  VarType type() const {
    static constexpr VarType kTypes[] = {VarType::Empty,  VarType::Null,     VarType::Integer, VarType::Long,
                                         VarType::Single, VarType::Double,   VarType::Currency, VarType::Date,
                                         VarType::String, VarType::Boolean,  VarType::Byte,    VarType::ByteArray};
    return kTypes[v_.index()];
  }
  bool isEmpty() const { return std::holds_alternative<EmptyValue>(v_); }
  bool isNull() const { return std::holds_alternative<NullValue>(v_); }

  template <class T>
  bool holds() const { return std::holds_alternative<T>(v_); }
  // The held value of type T; throws std::bad_variant_access on another type.
  template <class T>
  const T& get() const { return std::get<T>(v_); }
  template <class T>
  const T* getIf() const { return std::get_if<T>(&v_); }

  const Storage& storage() const { return v_; }

  // Same type and same value (not a loose comparison across types).
  friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

 private:
  Storage v_;
};

}  // namespace vor::values

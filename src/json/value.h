// The JSON value tree: null, boolean, exact 64-bit integers (negative ones as i64, the others as
// u64), double, string, array, object with members in document order.
//
// Objects are small vectors searched linearly; a parsed object holds each key once (a key given
// twice keeps its last value in the place of its first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  enum class Type { Null, Bool, Int, UInt, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) { if (i < 0) v_ = i; else v_ = static_cast<std::uint64_t>(i); }
  Value(std::uint64_t u) : v_(u) {}
  Value(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { auto t = type(); return t == Type::Int || t == Type::UInt || t == Type::Double; }
  bool is_integer() const { auto t = type(); return t == Type::Int || t == Type::UInt; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(v_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(v_); }
  double as_double_exact() const { return std::get<double>(v_); }
  // Any number as a double (integers converted to the nearest double).
  double as_number() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Member lookup on an object (nullptr when absent or when this is not an object).
  const Value* find(std::string_view key) const;
  // Sets a member of an object (replacing an existing one in its place).
  void set(std::string_view key, Value v);

  // Convenience readers for loosely typed provider data: nullptr / nullopt when not of that type.
  const std::string* string_or_null() const { return is_string() ? &as_string() : nullptr; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

}  // namespace json

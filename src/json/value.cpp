/*
 * Implements the Value members that convert any number to a double, find a member by linear scan,
 * and set a member while keeping the order of existing keys.
 */
#include "json/value.h"

namespace json {

double Value::as_number() const {
  switch (type()) {
    case Type::Int: return static_cast<double>(as_i64());
    case Type::UInt: return static_cast<double>(as_u64());
    case Type::Double: return as_double_exact();
    default: return 0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) return &v;
  return nullptr;
}

// Any non-object is first replaced by an empty object; an existing key keeps its place, and a new
// key goes last.
void Value::set(std::string_view key, Value v) {
  if (!is_object()) v_ = Object{};
  auto& o = as_object();
  for (auto& [k, e] : o)
    if (k == key) {
      e = std::move(v);
      return;
    }
  o.emplace_back(std::string(key), std::move(v));
}

}  // namespace json

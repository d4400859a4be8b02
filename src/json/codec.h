// Typed decoding and encoding on top of json::Source and json::Writer.
//
// A record type describes its fields once, in declaration order; the same table then reads the
// object form and the array form of the record (from text or from a parsed value) and writes the
// record compact or pretty:
//
//   const json::Record<Movie>& json_record(const Movie*) {   // found by argument-dependent lookup
//     static const json::Record<Movie> r("Movie", {
//       json::field<&Movie::id>("id"),
//       json::field<&Movie::poster>("poster", json::Optional),   // left out when absent
//       json::field<&Movie::series_id>("series_id", json::Nullable),  // written as null when absent
//       json::field<&Movie::year>("year", json::Default),  // not required; default when missing
//     });
//     return r;
//   }
//
// Reading rules: keys matched exactly; unknown keys skipped with their values (they may repeat);
// a known key given twice fails with "duplicate field `k`" before its value is read; missing
// required fields are reported after the closing brace, the first in table order, as "missing
// field `k`"; optional fields take null and a missing key alike as absent. The array form takes
// one element per field in table order ("invalid length n, expected struct X with N elements").
// Anything else than an object or an array: "invalid type: ..., expected struct X".
//
// Codecs exist for std::string, bool, the integer types (range-checked: "invalid value: integer
// `300`, expected u8"), double, float, json::Value, std::optional, std::vector, string-keyed maps
// (std::map / std::unordered_map / std::vector<std::pair<std::string, X>>) and every record type.
// A type gets its own codec by specialising json::Codec.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/source.h"
#include "json/value.h"
#include "json/writer.h"

namespace json {

enum Presence { Required, Optional, Nullable, Default };

template <class T>
struct Field {
  std::string_view name;
  Presence presence;
  Status (*read)(Source&, T&);
  void (*write)(Writer&, const T&);
  bool (*absent)(const T&);
};

template <class T>
struct Record {
  Record(std::string_view name, std::vector<Field<T>> f)
      : expecting("struct " + std::string(name)), fields(std::move(f)) {
    array_text = expecting + " with " + std::to_string(fields.size()) +
                 (fields.size() == 1 ? " element" : " elements");
  }
  std::string expecting;
  std::string array_text;
  std::vector<Field<T>> fields;
};

template <class T, class = void>
struct Codec;  // primary: undefined

template <class T>
concept HasRecord = requires(const T* p) {
  { json_record(p) };
};

// ---- reading and writing entry points ----

template <class T>
Status read(Source& src, T& out) {
  return Codec<T>::read(src, out);
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

// A whole document of type T from text (white space around it allowed, nothing else).
template <class T>
core::Result<T> from_text(std::string_view text) {
  TextSource src(text);
  T out{};
  if (auto st = read(src, out); !st) return std::move(st).take_error();
  if (auto st = src.finish(); !st) return std::move(st).take_error();
  return out;
}

// A value of type T from a parsed value (no positions in the errors).
template <class T>
core::Result<T> from_value(const Value& v) {
  ValueSource src(v);
  T out{};
  if (auto st = read(src, out); !st) return std::move(st).take_error();
  return out;
}

template <class T>
std::string to_json(const T& v) {
  std::string out;
  Writer w(out);
  write(w, v);
  return out;
}

template <class T>
std::string to_pretty_json(const T& v, std::string_view indent = "  ") {
  std::string out;
  Writer w(out, indent);
  write(w, v);
  return out;
}

// ---- record fields ----

template <class M>
struct member_traits;
template <class C, class M>
struct member_traits<M C::*> {
  using class_type = C;
  using member_type = M;
};

template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};

template <auto P>
Field<typename member_traits<decltype(P)>::class_type> field(std::string_view name, Presence presence = Required) {
  using C = typename member_traits<decltype(P)>::class_type;
  using M = typename member_traits<decltype(P)>::member_type;
  Field<C> f;
  f.name = name;
  f.presence = presence;
  f.read = [](Source& src, C& obj) -> Status { return Codec<M>::read(src, obj.*P); };
  f.write = [](Writer& w, const C& obj) { Codec<M>::write(w, obj.*P); };
  if constexpr (is_optional<M>::value) {
    f.absent = [](const C& obj) { return !(obj.*P).has_value(); };
  } else {
    f.absent = [](const C&) { return false; };
  }
  return f;
}

template <class T>
Status read_record(Source& src, const Record<T>& rec, T& out) {
  const auto n = rec.fields.size();
  Kind k = src.peek();
  if (k == Kind::Object) {
    if (auto st = src.begin_object(rec.expecting); !st) return st;
    // Records have few fields: a bit mask (and a vector only for very wide records).
    std::uint64_t seen_bits = 0;
    std::vector<bool> seen_wide(n > 64 ? n : 0, false);
    auto seen = [&](std::size_t i) { return i < 64 ? ((seen_bits >> i) & 1) != 0 : static_cast<bool>(seen_wide[i]); };
    thread_local std::string key;
    std::size_t hint = 0;  // members usually come in table order
    while (true) {
      auto more = src.next_key(key);
      if (!more) return std::move(more).take_error();
      if (!*more) break;
      std::size_t i = n;
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t j = hint + k < n ? hint + k : hint + k - n;
        if (rec.fields[j].name == key) {
          i = j;
          break;
        }
      }
      if (i == n) {
        if (auto st = src.skip(); !st) return st;
        continue;
      }
      if (seen(i)) return src.key_error("duplicate field `" + std::string(rec.fields[i].name) + "`");
      if (i < 64) seen_bits |= std::uint64_t(1) << i;
      else seen_wide[i] = true;
      hint = i + 1 < n ? i + 1 : 0;
      if (auto st = rec.fields[i].read(src, out); !st) return st;
    }
    if (auto st = src.end_object(); !st) return st;
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen(i) && rec.fields[i].presence == Required)
        return src.error("missing field `" + std::string(rec.fields[i].name) + "`");
    }
    return {};
  }
  if (k == Kind::Array) {
    if (auto st = src.begin_array(rec.expecting); !st) return st;
    for (std::size_t i = 0; i < n; ++i) {
      auto more = src.next_element();
      if (!more) return std::move(more).take_error();
      if (!*more) {
        // The rest must all have defaults (optional fields count as present-or-null only).
        for (std::size_t j = i; j < n; ++j) {
          if (rec.fields[j].presence != Default) {
            if (auto st = src.end_array(); !st) return st;
            return src.error("invalid length " + std::to_string(j) + ", expected " + rec.array_text);
          }
        }
        break;
      }
      if (auto st = rec.fields[i].read(src, out); !st) return st;
    }
    return src.end_array();
  }
  return src.invalid_type(rec.expecting);
}

template <class T>
void write_record(Writer& w, const Record<T>& rec, const T& v) {
  w.begin_object();
  for (const auto& f : rec.fields) {
    if (f.presence == Optional && f.absent(v)) continue;
    w.key(f.name);
    f.write(w, v);
  }
  w.end_object();
}

template <class T>
struct Codec<T, std::enable_if_t<HasRecord<T>>> {
  static Status read(Source& src, T& out) { return read_record(src, json_record(static_cast<const T*>(nullptr)), out); }
  static void write(Writer& w, const T& v) { write_record(w, json_record(static_cast<const T*>(nullptr)), v); }
};

// ---- scalars ----

template <>
struct Codec<std::string> {
  static Status read(Source& src, std::string& out) { return src.read_string(out, "a string"); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static Status read(Source& src, bool& out) { return src.read_bool(out, "a boolean"); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<double> {
  static Status read(Source& src, double& out) { return src.read_f64(out, "f64"); }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<float> {
  static Status read(Source& src, float& out) {
    double d = 0;
    auto st = src.read_f64(d, "f32");
    out = static_cast<float>(d);
    return st;
  }
  static void write(Writer& w, float v) { w.f64(static_cast<double>(v)); }
};

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else return "u64";
}

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static Status read(Source& src, I& out) {
    constexpr auto name = int_name<I>();
    if constexpr (std::is_signed_v<I>) {
      std::int64_t v = 0;
      if (auto st = src.read_i64(v, name); !st) return st;
      if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
        return src.error("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
      out = static_cast<I>(v);
    } else {
      std::uint64_t v = 0;
      if (auto st = src.read_u64(v, name); !st) return st;
      if (v > std::numeric_limits<I>::max())
        return src.error("invalid value: integer `" + std::to_string(v) + "`, expected " + std::string(name));
      out = static_cast<I>(v);
    }
    return {};
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) w.i64(v);
    else w.u64(v);
  }
};

template <>
struct Codec<Value> {
  static Status read(Source& src, Value& out) { return src.read_value(out); }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class X>
struct Codec<std::optional<X>> {
  static Status read(Source& src, std::optional<X>& out) {
    auto null = src.take_null();
    if (!null) return std::move(null).take_error();
    if (*null) {
      out.reset();
      return {};
    }
    X x{};
    if (auto st = Codec<X>::read(src, x); !st) return st;
    out = std::move(x);
    return {};
  }
  static void write(Writer& w, const std::optional<X>& v) {
    if (v) Codec<X>::write(w, *v);
    else w.null();
  }
};

template <class X>
struct Codec<std::vector<X>> {
  static Status read(Source& src, std::vector<X>& out) {
    if (auto st = src.begin_array("a sequence"); !st) return st;
    out.clear();
    bool sized = false;
    while (true) {
      auto more = src.next_element();
      if (!more) return std::move(more).take_error();
      if (!*more) break;
      const std::size_t before = src.remaining_hint();
      X x{};
      if (auto st = Codec<X>::read(src, x); !st) return st;
      out.push_back(std::move(x));
      if (!sized) {
        // Large lists: size the buffer from the first element's length, never beyond a few
        // times the input that is left (hostile input cannot make this reserve much).
        sized = true;
        const std::size_t after = src.remaining_hint();
        std::size_t want = 0;
        if (!src.is_text()) want = after;
        else if (before > after) want = std::min(after / (before - after), after * 4 / sizeof(X));
        if (want > 16) out.reserve(1 + want + want / 8);
      }
    }
    return src.end_array();
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& x : v) Codec<X>::write(w, x);
    w.end_array();
  }
};

// String-keyed maps; a key given twice keeps the later value (in the place of the first where
// the container keeps an order).
template <class Map, class X>
struct MapCodec {
  static Status read(Source& src, Map& out) {
    if (auto st = src.begin_object("a map"); !st) return st;
    out.clear();
    std::string key;
    while (true) {
      auto more = src.next_key(key);
      if (!more) return std::move(more).take_error();
      if (!*more) break;
      X x{};
      if (auto st = Codec<X>::read(src, x); !st) return st;
      put(out, key, std::move(x));
    }
    return src.end_object();
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    for (const auto& [k, v] : m) {
      w.key(k);
      Codec<X>::write(w, v);
    }
    w.end_object();
  }

 private:
  static void put(Map& m, const std::string& key, X&& x) {
    if constexpr (requires { m.insert_or_assign(key, std::move(x)); }) {
      m.insert_or_assign(key, std::move(x));
    } else {
      auto it = m.begin();
      while (it != m.end() && it->first != key) ++it;
      if (it != m.end()) it->second = std::move(x);
      else m.emplace_back(key, std::move(x));
    }
  }
};

template <class X>
struct Codec<std::map<std::string, X>> : MapCodec<std::map<std::string, X>, X> {};
template <class X>
struct Codec<std::unordered_map<std::string, X>> : MapCodec<std::unordered_map<std::string, X>, X> {};
// Ordered members (document order kept).
template <class X>
struct Codec<std::vector<std::pair<std::string, X>>> : MapCodec<std::vector<std::pair<std::string, X>>, X> {};

}  // namespace json

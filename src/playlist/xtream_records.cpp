/*
 * Declares the JSON layout of each panel record and implements the panel's leniencies as
 * json::Codec specialisations. Each json_record builds its Record once, as a function-local
 * static, binding every member to its key as Optional, Required or Default; only
 * XtreamSeriesInfo's members are Required. PanelInt also takes a digit string, StringOrNumber
 * keeps any value as text, and EpisodeMap accepts a list where a map is expected.
 */
#include "playlist/xtream_records.h"

#include <limits>

#include "json/writer.h"

namespace playlist::xtream {

using json::Default;
using json::field;
using json::Optional;
using json::Required;

const json::Record<XtreamCategory>& json_record(const XtreamCategory*) {
  static const json::Record<XtreamCategory> r("XtreamCategory", {
      field<&XtreamCategory::category_id>("category_id", Optional),
      field<&XtreamCategory::category_name>("category_name", Optional),
  });
  return r;
}

const json::Record<XtreamStream>& json_record(const XtreamStream*) {
  static const json::Record<XtreamStream> r("XtreamStream", {
      field<&XtreamStream::stream_id>("stream_id", Optional),
      field<&XtreamStream::name>("name", Optional),
      field<&XtreamStream::stream_icon>("stream_icon", Optional),
      field<&XtreamStream::epg_channel_id>("epg_channel_id", Optional),
      field<&XtreamStream::category_id>("category_id", Optional),
  });
  return r;
}

const json::Record<XtreamVod>& json_record(const XtreamVod*) {
  static const json::Record<XtreamVod> r("XtreamVod", {
      field<&XtreamVod::stream_id>("stream_id", Optional),
      field<&XtreamVod::name>("name", Optional),
      field<&XtreamVod::stream_icon>("stream_icon", Optional),
      field<&XtreamVod::plot>("plot", Optional),
      field<&XtreamVod::releaseDate>("releaseDate", Optional),
      field<&XtreamVod::rating>("rating", Default),
      field<&XtreamVod::duration_secs>("duration_secs", Optional),
      field<&XtreamVod::category_id>("category_id", Optional),
      field<&XtreamVod::container_extension>("container_extension", Optional),
  });
  return r;
}

const json::Record<XtreamSeries>& json_record(const XtreamSeries*) {
  static const json::Record<XtreamSeries> r("XtreamSeries", {
      field<&XtreamSeries::series_id>("series_id", Optional),
      field<&XtreamSeries::name>("name", Optional),
      field<&XtreamSeries::cover>("cover", Optional),
      field<&XtreamSeries::backdrop_path>("backdrop_path", Optional),
      field<&XtreamSeries::plot>("plot", Optional),
      field<&XtreamSeries::releaseDate>("releaseDate", Optional),
      field<&XtreamSeries::rating>("rating", Optional),
      field<&XtreamSeries::category_id>("category_id", Optional),
  });
  return r;
}

const json::Record<XtreamEpisode>& json_record(const XtreamEpisode*) {
  static const json::Record<XtreamEpisode> r("XtreamEpisode", {
      field<&XtreamEpisode::id>("id", Optional),
      field<&XtreamEpisode::episode_num>("episode_num", Optional),
      field<&XtreamEpisode::season>("season", Optional),
      field<&XtreamEpisode::title>("title", Optional),
      field<&XtreamEpisode::plot>("plot", Optional),
      field<&XtreamEpisode::duration_secs>("duration_secs", Optional),
      field<&XtreamEpisode::info>("info", Optional),
      field<&XtreamEpisode::container_extension>("container_extension", Optional),
  });
  return r;
}

const json::Record<XtreamSeriesInfo>& json_record(const XtreamSeriesInfo*) {
  static const json::Record<XtreamSeriesInfo> r("XtreamSeriesInfo", {
      field<&XtreamSeriesInfo::info>("info", Required),
      field<&XtreamSeriesInfo::episodes>("episodes", Required),
  });
  return r;
}

const json::Record<UserInfo>& json_record(const UserInfo*) {
  static const json::Record<UserInfo> r("UserInfo", {
      field<&UserInfo::exp_date>("exp_date", Optional),
  });
  return r;
}

const json::Record<ApiRoot>& json_record(const ApiRoot*) {
  static const json::Record<ApiRoot> r("ApiRoot", {
      field<&ApiRoot::user_info>("user_info", Optional),
  });
  return r;
}

// Int and UInt are printed through their own readings, so a value above the signed range keeps its
// digits. A double goes through format_double, and a non-number gives the empty string.
std::string number_text(const json::Value& v) {
  switch (v.type()) {
    case json::Value::Type::Int: return std::to_string(v.as_i64());
    case json::Value::Type::UInt: return std::to_string(v.as_u64());
    case json::Value::Type::Double: return json::format_double(v.as_double_exact());
    default: return {};
  }
}

// Any value but null gives some text. Arrays, objects and booleans come out as JSON text, so true
// gives "true".
std::optional<std::string> string_or_number(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.as_string();
  if (v.is_number()) return number_text(v);
  return json::to_string(v);
}

}  // namespace playlist::xtream

namespace json {

namespace {

// A string of decimal digits only, within [0, max]; nullopt otherwise.
std::optional<std::uint64_t> decimal_in_range(std::string_view s, std::uint64_t max) {
  // Rejects the empty string and any sign, space or other non-digit. Leading zeros are accepted,
  // so "007" reads as 7.
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the value never wraps. With max 4294967295 and v 429496729,
    // the digit 5 passes because (4294967295 - 5) / 10 is 429496729, but 6 fails because
    // (4294967295 - 6) / 10 is 429496728.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

template <class I>
Status Codec<playlist::xtream::PanelInt<I>>::read(Source& src, playlist::xtream::PanelInt<I>& out) {
  // Only a string takes the lenient path; any other kind goes to the plain integer codec with its
  // own errors.
  if (src.peek() != Kind::String) return Codec<I>::read(src, out.value);
  std::string text;
  if (auto st = src.read_string(text, int_name<I>()); !st) return st;
  auto v = decimal_in_range(text, std::numeric_limits<I>::max());
  // A string that is no decimal in range fails as it would have without the leniency.
  if (!v) return src.error(invalid_type_text(describe(Value(std::move(text))), int_name<I>()));
  // The cast keeps every digit, since the range check used I's maximum.
  out.value = static_cast<I>(*v);
  return {};
}

// These back the header's extern template declarations; only the uint64 and uint32 forms are
// built.
template struct Codec<playlist::xtream::PanelInt<std::uint64_t>>;
template struct Codec<playlist::xtream::PanelInt<std::uint32_t>>;

// The whole value is read, so no kind of rating can fail the record; only a malformed document
// fails.
Status Codec<playlist::xtream::StringOrNumber>::read(Source& src, playlist::xtream::StringOrNumber& out) {
  Value v;
  if (auto st = src.read_value(v); !st) return st;
  out.text = playlist::xtream::string_or_number(v);
  return {};
}

// The text is always written as a JSON string, so a numeric rating read earlier is written back as
// text.
void Codec<playlist::xtream::StringOrNumber>::write(Writer& w, const playlist::xtream::StringOrNumber& v) {
  if (v.text) w.string(*v.text);
  else w.null();
}

Status Codec<playlist::xtream::EpisodeMap>::read(Source& src, playlist::xtream::EpisodeMap& out) {
  using List = std::vector<playlist::xtream::XtreamEpisode>;
  // Any non-array input is read in the ordinary key/list pair form, under that codec's rules.
  if (src.peek() != Kind::Array) return Codec<std::vector<std::pair<std::string, List>>>::read(src, out.seasons);
  // The panel's map with keys 0..n-1, written as a list.
  if (auto st = src.begin_array("a map"); !st) return st;
  // Cleared first so that a reused map holds only this document's seasons.
  out.seasons.clear();
  for (std::size_t i = 0;; ++i) {
    auto more = src.next_element();
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    List list;
    if (auto st = Codec<List>::read(src, list); !st) return st;
    out.seasons.emplace_back(std::to_string(i), std::move(list));
  }
  return src.end_array();
}

void Codec<playlist::xtream::EpisodeMap>::write(Writer& w, const playlist::xtream::EpisodeMap& v) {
  // Always written in the pair form, so a list that was read in as keys "0", "1" comes back as
  // those keys.
  Codec<std::vector<std::pair<std::string, std::vector<playlist::xtream::XtreamEpisode>>>>::write(w, v.seasons);
}

}  // namespace json

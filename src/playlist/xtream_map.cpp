/*
 * Maps the panel's decoded records into catalogue entries. Each map_* function drops an entry that
 * lacks its panel id, derives a stable id from the playlist id and that panel id, and builds the
 * stream URL from a StreamContext prefix. Texts and image addresses are bounded before they are
 * moved into the result. Series detail is read member by member from its info object, and each
 * episode gets a fallback key built from its series, season key and place, so an episode without a
 * panel id keeps the same id between fetches.
 */
#include "playlist/xtream_map.h"

#include <utility>

#include "core/text_bounds.h"
#include "core/utf8.h"
#include "net/url.h"
#include "playlist/ids.h"

namespace playlist::xtream {

namespace {

// A string is used as it is and a number in number_text's form, so 7 gives "7". Any other kind
// gives the empty string, which resolve_category treats as no category.
std::string id_text(const json::Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_number()) return number_text(v);
  return {};
}

std::string join(const std::string& prefix, std::string_view id, std::string_view dot_ext) {
  std::string url;
  url.reserve(prefix.size() + id.size() + dot_ext.size());
  url += prefix;
  url += id;
  url += dot_ext;
  return url;
}

namespace bounds = core::text_bounds;

// The text member `key` of an object value, within max_chars; absent for any other kind of member.
std::optional<std::string> text_member(const json::Value& obj, std::string_view key, std::size_t max_chars) {
  const json::Value* m = obj.find(key);
  if (m && m->is_string()) return std::string(core::bounded_text(m->as_string(), max_chars));
  return std::nullopt;
}

// Takes the member only when it is a string of at most kImageAddressBytes bytes; a longer address
// is left out entirely rather than cut short.
std::optional<std::string> image_member(const json::Value& obj, std::string_view key) {
  const json::Value* m = obj.find(key);
  if (m && m->is_string() && m->as_string().size() <= bounds::kImageAddressBytes) return m->as_string();
  return std::nullopt;
}

std::string name_or_empty(std::optional<std::string>&& name) {
  if (!name) return {};
  core::bound_text(*name, bounds::kName);
  return std::move(*name);
}

// Lower-cases one code point with a fixed offset per range, so 'A' (0x41) plus 32 gives 0x61.
// Where capital and small letters alternate, the capital is the even code point in some ranges and
// the odd one in others: 0x100 gives 0x101, but 0x139 gives 0x13A. A small letter, or anything
// outside every range, is returned unchanged.
char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return (c % 2 == 0) ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  if (c >= 0x10A0 && c <= 0x10C5) return c + 7264;
  if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return (c % 2 == 0) ? c + 1 : c;
  if (c >= 0x2160 && c <= 0x216F) return c + 16;
  if (c >= 0x24B6 && c <= 0x24CF) return c + 26;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

StreamContext::StreamContext(std::string_view base_url, std::string_view username, std::string_view password) {
  const std::string account = "/" + net::percent_encode(username) + "/" + net::percent_encode(password) + "/";
  const std::string base(base_url);
  live_ = base + "/live" + account;
  movie_ = base + "/movie" + account;
  series_ = base + "/series" + account;
}

// Decodes one UTF-8 sequence at a time, lower-cases the code point and encodes it again. The
// output can differ in length from the input, so the reserve is only a first guess.
std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = core::utf8_char_length(s.substr(i));
    if (len == 0) {
      // Not UTF-8: kept byte for byte.
      out.push_back(s[i++]);
      continue;
    }
    // Keeps the payload bits of the leading byte according to the sequence length, then shifts in
    // six bits from each continuation byte. For "É", bytes C3 89, this gives (0x03 << 6) | 0x09 =
    // 0xC9, which lower_code_point turns into 0xE9.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Handled apart because its lower case is two code points, which the one-to-one
    // lower_code_point cannot return.
    if (c == 0x130) {
      out += "i\xCC\x87";  // U+0130 lower-cases to i + combining dot above
    } else {
      core::append_utf8(out, lower_code_point(c));
    }
    i += len;
  }
  return out;
}

// An id known to the table gives the table's name as stored. An unknown id gives its own text
// bounded to kGroup, so category 7 missing from the table shows as the group "7".
std::optional<std::string> resolve_category(const std::optional<json::Value>& category_id,
                                            const CategoryTable& table) {
  if (!category_id) return std::nullopt;
  std::string id = id_text(*category_id);
  if (id.empty()) return std::nullopt;
  if (auto it = table.find(id); it != table.end()) return it->second;
  core::bound_text(id, core::text_bounds::kGroup);
  return id;
}

// " MP4 " becomes "mp4", and an extension that is all spaces falls back to "mp4" like an absent
// one.
std::string stream_extension(const std::optional<std::string>& container_extension) {
  if (!container_extension) return "mp4";
  std::string ext = lower_text(core::trim_unicode(*container_extension));
  return ext.empty() ? "mp4" : ext;
}

std::optional<Channel> map_live_stream(XtreamStream&& s, const CategoryTable& table, const StreamContext& cx,
                                       std::string_view playlist_id) {
  if (!s.stream_id) return std::nullopt;
  const std::string sid = std::to_string(s.stream_id->value);
  Channel c;
  c.id = stable_id(playlist_id, IdKind::Channel, sid);
  c.name = name_or_empty(std::move(s.name));
  // A live URL always ends in ".m3u8" after the decimal stream id, whatever container the panel
  // names.
  c.stream_url = join(cx.live_prefix(), sid, ".m3u8");
  core::bound_image_address(s.stream_icon);
  c.logo = std::move(s.stream_icon);
  c.group_title = resolve_category(s.category_id, table);
  c.epg_channel_id = std::move(s.epg_channel_id);
  c.playlist_id = std::string(playlist_id);
  c.stream_id = s.stream_id->value;
  return c;
}

std::optional<Movie> map_vod(XtreamVod&& v, const CategoryTable& table, const StreamContext& cx,
                             std::string_view playlist_id) {
  if (!v.stream_id) return std::nullopt;
  const std::string sid = std::to_string(v.stream_id->value);
  Movie m;
  m.id = stable_id(playlist_id, IdKind::Movie, sid);
  m.name = name_or_empty(std::move(v.name));
  m.stream_url = join(cx.movie_prefix(), sid, "." + stream_extension(v.container_extension));
  core::bound_image_address(v.stream_icon);
  // The icon is copied into backdrop before it is moved into poster; with the two lines swapped,
  // backdrop would get a moved-from value.
  m.backdrop = v.stream_icon;
  m.poster = std::move(v.stream_icon);
  core::bound_text(v.plot, bounds::kDescription);
  m.plot = std::move(v.plot);
  core::bound_text(v.releaseDate, bounds::kGroup);
  m.year = std::move(v.releaseDate);
  core::bound_text(v.rating.text, bounds::kGroup);
  m.rating = std::move(v.rating.text);
  m.genre = resolve_category(v.category_id, table);
  if (v.duration_secs) m.duration = v.duration_secs->value;
  m.playlist_id = std::string(playlist_id);
  m.stream_id = v.stream_id->value;
  m.container_extension = std::move(v.container_extension);
  return m;
}

std::optional<SeriesItem> map_series(XtreamSeries&& s, const CategoryTable& table, std::string_view playlist_id) {
  if (!s.series_id) return std::nullopt;
  SeriesItem it;
  it.id = stable_id(playlist_id, IdKind::Series, std::to_string(s.series_id->value));
  it.name = name_or_empty(std::move(s.name));
  core::bound_image_address(s.cover);
  it.poster = std::move(s.cover);
  // The backdrop is set from a non-empty string, or from an array whose first element is a string.
  // Any other form, or an empty string or array, leaves it unset.
  if (s.backdrop_path) {
    const json::Value& b = *s.backdrop_path;
    if (b.is_string() && !b.as_string().empty()) {
      it.backdrop = b.as_string();
    } else if (b.is_array() && !b.as_array().empty() && b.as_array().front().is_string()) {
      it.backdrop = b.as_array().front().as_string();
    }
    core::bound_image_address(it.backdrop);
  }
  core::bound_text(s.plot, bounds::kDescription);
  it.plot = std::move(s.plot);
  core::bound_text(s.releaseDate, bounds::kGroup);
  it.year = std::move(s.releaseDate);
  if (s.rating) {
    core::bound_text(s.rating->text, bounds::kGroup);
    it.rating = std::move(s.rating->text);
  }
  it.genre = resolve_category(s.category_id, table);
  it.playlist_id = std::string(playlist_id);
  it.series_id = s.series_id->value;
  return it;
}

Episode map_episode(XtreamEpisode&& e, const StreamContext& cx, std::string_view playlist_id,
                    std::string_view fallback_key) {
  Episode out;
  // The panel id is used when present, otherwise a stable id from the fallback key; either one
  // also becomes the URL's path segment.
  out.id = e.id ? std::move(*e.id) : stable_id(playlist_id, IdKind::Episode, fallback_key);
  out.episode_num = e.episode_num ? e.episode_num->value : 0;
  out.season = e.season ? e.season->value : 0;
  // A missing title becomes "Episode 5" for episode 5, or "Episode 0" when the number is missing
  // too.
  out.title = e.title ? name_or_empty(std::move(e.title)) : "Episode " + std::to_string(out.episode_num);
  out.stream_url = join(cx.series_prefix(), out.id, "." + stream_extension(e.container_extension));
  core::bound_text(e.plot, bounds::kDescription);
  out.plot = std::move(e.plot);
  if (e.duration_secs) out.duration = e.duration_secs->value;
  if (e.info && e.info->is_object()) out.poster = image_member(*e.info, "movie_image");
  out.container_extension = std::move(e.container_extension);
  return out;
}

SeriesDetail map_series_info(XtreamSeriesInfo&& info, const StreamContext& cx, std::string_view playlist_id,
                             std::uint64_t series_id) {
  SeriesDetail d;
  SeriesItem& head = d.series;
  const std::string sid = std::to_string(series_id);
  head.id = stable_id(playlist_id, IdKind::Series, sid);
  const json::Value& i = info.info;
  // Info members of the wrong kind are simply left out; a missing name gives the empty string.
  head.name = text_member(i, "name", bounds::kName).value_or(std::string());
  head.poster = image_member(i, "cover");
  head.backdrop = image_member(i, "backdrop_path");
  head.plot = text_member(i, "plot", bounds::kDescription);
  head.year = text_member(i, "releaseDate", bounds::kGroup);
  head.rating = text_member(i, "rating", bounds::kGroup);
  head.genre = text_member(i, "genre", bounds::kGroup);
  head.playlist_id = std::string(playlist_id);
  head.series_id = series_id;

  d.seasons.reserve(info.episodes.seasons.size());
  for (auto& [key, list] : info.episodes.seasons) {
    std::vector<Episode> episodes;
    episodes.reserve(list.size());
    for (std::size_t n = 0; n < list.size(); ++n) {
      // Length-prefixed so that no two (key, place) pairs give the same text.
      const std::string fallback = sid + "/" + std::to_string(key.size()) + ":" + key + "/" + std::to_string(n);
      episodes.push_back(map_episode(std::move(list[n]), cx, playlist_id, fallback));
    }
    d.seasons.emplace_back(key, std::move(episodes));
  }
  return d;
}

}  // namespace playlist::xtream

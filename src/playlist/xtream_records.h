// The answers of an Xtream Codes panel, as read from its JSON documents.
//
// Reading is strict (json/codec.h rules): keys matched exactly, unknown keys skipped, a known key
// twice is an error, the array form of a record is accepted, and one bad item makes the whole
// document unreadable. Two leniencies are deliberate, because real panels write them routinely:
//  - integer fields (ids, numbers, durations) also take a string holding only decimal digits whose
//    value is in the field's range ("stream_id":"123");
//  - `episodes` written as a JSON array (how an empty or 0-indexed map comes out of the panel) is
//    read as the map it stands for, its keys "0", "1", ...
// Anything else stays strict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/codec.h"

namespace playlist::xtream {

// An unsigned integer field as panels write it (a JSON integer or a string of digits).
template <class I>
struct PanelInt {
  I value{};
  friend bool operator==(const PanelInt&, const PanelInt&) = default;
};

// `rating` of a movie or a series: a string as is, a number as its decimal text, any other value
// as its compact JSON text.
struct StringOrNumber {
  std::optional<std::string> text;
};

struct XtreamCategory {
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
};

struct XtreamStream {
  std::optional<PanelInt<std::uint64_t>> stream_id;
  std::optional<std::string> name;
  std::optional<std::string> stream_icon;
  std::optional<std::string> epg_channel_id;
  std::optional<json::Value> category_id;
};

struct XtreamVod {
  std::optional<PanelInt<std::uint64_t>> stream_id;
  std::optional<std::string> name;
  std::optional<std::string> stream_icon;
  std::optional<std::string> plot;
  std::optional<std::string> releaseDate;
  StringOrNumber rating;
  std::optional<PanelInt<std::uint64_t>> duration_secs;
  std::optional<json::Value> category_id;
  std::optional<std::string> container_extension;
};

struct XtreamSeries {
  std::optional<PanelInt<std::uint64_t>> series_id;
  std::optional<std::string> name;
  std::optional<std::string> cover;
  std::optional<json::Value> backdrop_path;
  std::optional<std::string> plot;
  std::optional<std::string> releaseDate;
  // Panels send it as a number as often as as a text; either is read, so that one entry's rating
  // never makes the whole series list unreadable.
  std::optional<StringOrNumber> rating;
  std::optional<json::Value> category_id;
};

struct XtreamEpisode {
  std::optional<std::string> id;
  std::optional<PanelInt<std::uint32_t>> episode_num;
  std::optional<PanelInt<std::uint32_t>> season;
  std::optional<std::string> title;
  std::optional<std::string> plot;
  std::optional<PanelInt<std::uint64_t>> duration_secs;
  std::optional<json::Value> info;
  std::optional<std::string> container_extension;
};

// Season key as the panel wrote it -> its episodes, in the panel's order (a key given twice keeps
// its first place and its last list).
struct EpisodeMap {
  std::vector<std::pair<std::string, std::vector<XtreamEpisode>>> seasons;
};

struct XtreamSeriesInfo {
  json::Value info;
  EpisodeMap episodes;
};

struct UserInfo {
  std::optional<json::Value> exp_date;
};

struct ApiRoot {
  std::optional<UserInfo> user_info;
};

const json::Record<XtreamCategory>& json_record(const XtreamCategory*);
const json::Record<XtreamStream>& json_record(const XtreamStream*);
const json::Record<XtreamVod>& json_record(const XtreamVod*);
const json::Record<XtreamSeries>& json_record(const XtreamSeries*);
const json::Record<XtreamEpisode>& json_record(const XtreamEpisode*);
const json::Record<XtreamSeriesInfo>& json_record(const XtreamSeriesInfo*);
const json::Record<UserInfo>& json_record(const UserInfo*);
const json::Record<ApiRoot>& json_record(const ApiRoot*);

// The decimal text of a JSON number as the panel's numbers are shown: an integer as its digits
// (with a minus sign when negative), any other number in its shortest form ("7.5", "8.0", "1e-7").
std::string number_text(const json::Value& number);

// de_string_or_number on a value already read: nullopt for null.
std::optional<std::string> string_or_number(const json::Value& v);

}  // namespace playlist::xtream

namespace json {

template <class I>
struct Codec<playlist::xtream::PanelInt<I>> {
  static Status read(Source& src, playlist::xtream::PanelInt<I>& out);
  static void write(Writer& w, const playlist::xtream::PanelInt<I>& v) { Codec<I>::write(w, v.value); }
};

extern template struct Codec<playlist::xtream::PanelInt<std::uint64_t>>;
extern template struct Codec<playlist::xtream::PanelInt<std::uint32_t>>;

template <>
struct Codec<playlist::xtream::StringOrNumber> {
  static Status read(Source& src, playlist::xtream::StringOrNumber& out);
  static void write(Writer& w, const playlist::xtream::StringOrNumber& v);
};

template <>
struct Codec<playlist::xtream::EpisodeMap> {
  static Status read(Source& src, playlist::xtream::EpisodeMap& out);
  static void write(Writer& w, const playlist::xtream::EpisodeMap& v);
};

}  // namespace json

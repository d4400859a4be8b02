/*
 * Builds the JSON tables of the four stored records and the codec for playlist kinds. Each
 * json_record overload returns a table built once, on its first call, and reused afterwards. The
 * full playlist table and the file form come from one field list, playlist_fields, and differ only
 * in whether the password is added, so the text from playlists_file_text cannot carry a password.
 * A playlist kind is read from either its string or a one-member object holding null, and is
 * always written as the string.
 */
#include "persist/records.h"

namespace persist {

std::string_view to_string(PlaylistType t) {
  switch (t) {
    case PlaylistType::Xtream: return "xtream";
    case PlaylistType::M3u: return "m3u";
    case PlaylistType::Stalker: return "stalker";
  }
  // Reached only for a value outside the three enumerators, such as one made by a cast; such a
  // value is written as "xtream".
  return "xtream";
}

std::optional<PlaylistType> playlist_type_from(std::string_view s) {
  if (s == "xtream") return PlaylistType::Xtream;
  if (s == "m3u") return PlaylistType::M3u;
  if (s == "stalker") return PlaylistType::Stalker;
  // The comparison is exact, so "M3U" or " m3u" give no kind.
  return std::nullopt;
}

namespace {

// Fields up to and including url, shared by the full table and the file form.
template <class Extra>
std::vector<json::Field<Playlist>> playlist_fields(Extra extra) {
  std::vector<json::Field<Playlist>> f{
      json::field<&Playlist::id>("id"),
      json::field<&Playlist::name>("name"),
      json::field<&Playlist::type>("type"),
      json::field<&Playlist::url>("url"),
      json::field<&Playlist::username>("username", json::Optional),
  };
  // The hook runs after username, so any field it adds sits between username and mac in the table.
  extra(f);
  f.push_back(json::field<&Playlist::mac>("mac", json::Optional));
  f.push_back(json::field<&Playlist::expiry>("expiry", json::Optional));
  return f;
}

}  // namespace

const json::Record<Playlist>& json_record(const Playlist*) {
  // The password is optional here, so a playlist read through this table without one is accepted
  // and keeps no password.
  static const json::Record<Playlist> r("Playlist", playlist_fields([](auto& f) {
    f.push_back(json::field<&Playlist::password>("password", json::Optional));
  }));
  return r;
}

void write_playlist_file_form(json::Writer& w, const Playlist& p) {
  // This table has no password field, so a playlist whose password is set is still written without
  // it; save_json puts those passwords in the credential store first, and load_json fetches them
  // back by playlist id.
  static const json::Record<Playlist> file_form("Playlist", playlist_fields([](auto&) {}));
  json::write_record(w, file_form, p);
}

std::string playlists_file_text(const std::vector<Playlist>& list) {
  std::string out;
  json::Writer w(out, "  ");
  w.begin_array();
  for (const auto& p : list) write_playlist_file_form(w, p);
  w.end_array();
  return out;
}

const json::Record<EpgSource>& json_record(const EpgSource*) {
  static const json::Record<EpgSource> r("EpgSource", {
      json::field<&EpgSource::id>("id"),
      json::field<&EpgSource::url>("url"),
      json::field<&EpgSource::name>("name"),
  });
  return r;
}

const json::Record<FavoriteItem>& json_record(const FavoriteItem*) {
  static const json::Record<FavoriteItem> r("FavoriteItem", {
      json::field<&FavoriteItem::id>("id"),
      json::field<&FavoriteItem::name>("name"),
      json::field<&FavoriteItem::type>("type"),
      json::field<&FavoriteItem::poster>("poster", json::Optional),
      json::field<&FavoriteItem::playlist_id>("playlist_id"),
  });
  return r;
}

const json::Record<ResumeEntry>& json_record(const ResumeEntry*) {
  static const json::Record<ResumeEntry> r("ResumeEntry", {
      json::field<&ResumeEntry::key>("key"),
      json::field<&ResumeEntry::position_sec>("position_sec"),
      json::field<&ResumeEntry::duration_sec>("duration_sec"),
      json::field<&ResumeEntry::title>("title"),
      json::field<&ResumeEntry::poster_url>("poster_url", json::Optional),
      json::field<&ResumeEntry::stream_url>("stream_url"),
      json::field<&ResumeEntry::updated_at>("updated_at"),
  });
  return r;
}

}  // namespace persist

namespace json {

Status Codec<persist::PlaylistType>::read(Source& src, persist::PlaylistType& out) {
  auto unknown = [](const std::string& s) {
    return "unknown variant `" + s + "`, expected one of `xtream`, `m3u`, `stalker`";
  };
  std::string name;
  switch (src.peek()) {
    case Kind::String: {
      if (auto st = src.read_string(name, "variant identifier"); !st) return st;
      auto t = persist::playlist_type_from(name);
      if (!t) return src.error(unknown(name));
      out = *t;
      return {};
    }
    case Kind::Object: {
      // {"m3u": null}: exactly one member, a known kind, a null value.
      if (auto st = src.begin_object("enum PlaylistType"); !st) return st;
      // next_key answers false when the object has no more members, so {} ends with "expected
      // value".
      auto more = src.next_key(name);
      if (!more) return std::move(more).take_error();
      if (!*more) return src.error("expected value");
      auto t = persist::playlist_type_from(name);
      if (!t) return src.key_error(unknown(name));
      // take_null answers false when the value is not null, so {"m3u": 1} fails as an invalid type
      // ("unit").
      auto null = src.take_null();
      if (!null) return std::move(null).take_error();
      if (!*null) return src.invalid_type("unit");
      std::string extra;
      // A second member is refused: {"m3u": null, "xtream": null} ends with "expected value".
      more = src.next_key(extra);
      if (!more) return std::move(more).take_error();
      if (*more) return src.error("expected value");
      if (auto st = src.end_object(); !st) return st;
      out = *t;
      return {};
    }
    // Numbers, booleans, arrays and null are not kinds.
    default:
      return src.error("expected value");
  }
}

}  // namespace json

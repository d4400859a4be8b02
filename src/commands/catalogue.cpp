// The catalogue commands: live channels, movies, series and one series' details of a playlist,
// by its kind. Nothing is kept between calls and no store is changed; the store's lock is held
// only for the lookup, never during a request.
//
// M3U lists can hold hundreds of thousands of entries, so their answers are written straight from
// the loaded text (playlist/m3u.h) instead of through records.
#include <cstdint>
#include <string>

#include "app/command.h"
#include "commands/catalogue.h"
#include "commands/live_overview.h"
#include "commands/playlist.h"
#include "playlist/m3u.h"
#include "playlist/stalker.h"
#include "playlist/xtream.h"

namespace commands {

using persist::Playlist;
using persist::PlaylistType;

namespace {

core::Result<Playlist> playlist_arg(app::Context& cx) {
  auto id = cx.args.get<std::string>("playlistId");
  if (!id) return id.take_error();
  return find_playlist(cx.app.state<persist::PlaylistStore>(), *id);
}

playlist::xtream::XtreamClient xtream_client(const Playlist& p) {
  return playlist::xtream::XtreamClient(p.url, p.username.value_or(""), p.password.value_or(""));
}

app::CommandResult m3u_answer(const Playlist& p, playlist::M3uKind kind, const playlist::FirstRecords* first = nullptr) {
  auto out = playlist::m3u_json_from_source(p.url, p.id, kind, first);
  if (!out) return out.take_error();
  if (kind == playlist::M3uKind::Channels && out->channels == 0 && out->movies > 0)
    return core::Error{"No live channels found, but " + std::to_string(out->movies) +
                       " VOD items were detected. This looks like a Movies/VOD playlist \xE2\x80\x94 browse it under "
                       "Movies instead."};
  return std::move(out->json);
}

}  // namespace

app::CommandResult live_channels_answer(app::Context& cx, std::string_view playlist_id,
                                        const playlist::FirstRecords* first) {
  auto p = find_playlist(cx.app.state<persist::PlaylistStore>(), playlist_id);
  if (!p) return p.take_error();
  switch (p->type) {
    case PlaylistType::Xtream: {
      // The answer is written while the panel's list is read; no records are kept in between.
      return xtream_client(*p).live_channels_json(p->id, first);
    }
    case PlaylistType::M3u:
      return m3u_answer(*p, playlist::M3uKind::Channels, first);
    case PlaylistType::Stalker: {
      auto channels = playlist::StalkerClient(p->url, p->mac.value_or("")).fetch_channels(p->id);
      if (!channels) return channels.take_error();
      return app::to_result(*channels);
    }
  }
  return std::string("[]");
}

namespace {

// The list the Live TV page's overview fetched a moment ago is that list: it is not fetched twice.
app::CommandResult fetch_live_channels(app::Context& cx) {
  auto id = cx.args.get<std::string>("playlistId");
  if (!id) return id.take_error();
  auto handed = cx.app.has_state<LiveHandoff>() ? cx.app.state<LiveHandoff>().take(*id) : nullptr;
  if (handed) {
    cx.shared_result = std::move(handed);
    return std::string();
  }
  return live_channels_answer(cx, *id);
}

app::CommandResult fetch_vod(app::Context& cx) {
  auto p = playlist_arg(cx);
  if (!p) return p.take_error();
  switch (p->type) {
    case PlaylistType::Xtream: {
      return xtream_client(*p).vod_json(p->id);
    }
    case PlaylistType::M3u:
      return m3u_answer(*p, playlist::M3uKind::Movies);
    case PlaylistType::Stalker:
      break;
  }
  return std::string("[]");
}

app::CommandResult fetch_series(app::Context& cx) {
  auto p = playlist_arg(cx);
  if (!p) return p.take_error();
  if (p->type != PlaylistType::Xtream) return std::string("[]");
  return xtream_client(*p).series_json(p->id);
}

app::CommandResult fetch_series_info(app::Context& cx) {
  auto id = cx.args.get<std::string>("playlistId");
  if (!id) return id.take_error();
  auto series_id = cx.args.get<std::uint64_t>("seriesId");
  if (!series_id) return series_id.take_error();
  auto p = find_playlist(cx.app.state<persist::PlaylistStore>(), *id);
  if (!p) return p.take_error();
  if (p->type != PlaylistType::Xtream) return core::Error{"Series info only available for Xtream playlists"};
  auto detail = xtream_client(*p).series_detail(p->id, *series_id);
  if (!detail) return detail.take_error();
  return app::to_result(*detail);
}

}  // namespace

MORV_REGISTER_COMMAND(fetch_live_channels);
MORV_REGISTER_COMMAND(fetch_vod);
MORV_REGISTER_COMMAND(fetch_series);
MORV_REGISTER_COMMAND(fetch_series_info);

}  // namespace commands

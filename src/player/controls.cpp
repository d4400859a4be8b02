#include "player/controls.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/proxy_port.h"
#include "player/stream_address.h"
#include "player/stream_route.h"
#include "player/surface_calls.h"

namespace player {

namespace {

// Only the first entries of libmpv's track list are read.
constexpr std::int64_t kMaxTracks = 64;

core::Status not_found() { return core::err("player not found"); }

core::Status command(MpvStore& store, std::string_view id, const std::vector<std::string>& words) {
  core::Status st = not_found();
  store.with_player(id, [&](MpvPlayer& p) { st = run_mpv_command(p.instance.mpv(), words); });
  return st;
}

// A live stream has no length: libmpv answers the span it has read so far, which grows as the
// stream plays, and the page would show it as a film's. What a stream is comes first from the page,
// which makes a live player for a channel and a film's player otherwise; the stream itself cannot
// say: a film sent without Content-Length (chunked or up to the close) has no size and cannot be
// sought in, like a channel, and an rtmp or rtsp channel can be sought in, like a film. A list
// overrules the page: a DASH stream whose manifest says it is live (the proxy reads it and gives
// the player HLS), or a list libmpv cannot seek in (a list without an end; a finished one can be
// sought in), is live in any player. In a live player a stream with no size is live (a transport
// stream, rtmp, rtsp, radio); a channel whose address is a file with a size keeps that file's
// length. Nothing is judged before a file is open.
bool live_stream(Mpv mpv, const MpvPlayer& p) {
  const auto format = get_property_string(mpv, "file-format");
  if (!format) return false;
  if (p.session.live()) return true;
  if ((*format == "hls" || *format == "dash") && !get_property_flag(mpv, "seekable")) return true;
  return p.live && !get_property_string(mpv, "file-size");
}

std::string track_path(std::int64_t i, const char* leaf) {
  return "track-list/" + std::to_string(i) + "/" + leaf;
}

}  // namespace

core::Status load_url(MpvStore& store, std::string_view id, const std::string& url) {
  // Checked before the player is looked up: a refused address never reaches libmpv.
  auto address = checked_stream_address(url);
  if (!address) return std::move(address).take_error();
  std::uint16_t port = 0;
  if (goes_through_proxy(*address)) {
    // The proxy starts with the program; only a load in its first moments can come before it.
    auto published = app::wait_for_proxy_port(std::chrono::seconds(10));
    if (!published) return core::err("the local stream proxy is not running");
    port = *published;
  }
  const StreamRoute route = stream_route(*address, port);
  proxy::StreamSession session;
  if (port != 0) {
    auto opened = proxy::StreamSession::open();
    if (!opened) return std::move(opened).take_error();
    session = std::move(*opened);
  }
  core::Status st = not_found();
  store.with_player(id, [&](MpvPlayer& p) {
    const Mpv mpv = p.instance.mpv();
    // What the last stream could open beneath it must not carry over to this one, nor its cookies.
    st = set_option_string(mpv, "demuxer-lavf-o", route.demuxer_options);
    if (!st) return;
    // The top-level request too goes to the proxy as to an HTTP proxy, whatever the user's
    // environment names as one.
    if (port != 0) st = set_option_string(mpv, "http-proxy", proxy_address(port));
    if (!st) return;
    st = set_option_string(mpv, "http-header-fields",
                           stream_header_fields(session.active() ? session.header_field() : std::string()));
    if (!st) return;
    p.session = std::move(session);
    p.edge.reset();
    p.guard.begin_load();
    st = run_mpv_command(mpv, {"loadfile", route.address, "replace"});
    // A file that reached its end is held paused (keep-open), and libmpv carries that pause over
    // to the next file: a reconnect after the end would open on its first picture and stand
    // there. A load plays. Unpaused only after loadfile, which has taken the ended file out of
    // its end state, so the end cannot pause the player again in between.
    if (st) set_property_flag(mpv, "pause", false);
  });
  return st;
}

core::Status set_paused(MpvStore& store, std::string_view id, bool paused) {
  if (!store.with_player(id, [&](MpvPlayer& p) { set_property_flag(p.instance.mpv(), "pause", paused); }))
    return not_found();
  return {};
}

// A live stream is sought no further than it has reached (live_edge.h).
core::Status seek(MpvStore& store, std::string_view id, double position) {
  core::Status st = not_found();
  store.with_player(id, [&](MpvPlayer& p) {
    const Mpv mpv = p.instance.mpv();
    double to = position;
    if (live_stream(mpv, p)) {
      const auto now = LiveEdge::Clock::now();
      const double at = get_property_f64(mpv, "time-pos");
      p.edge.saw(at, now);
      to = p.edge.clamp(position, at + get_property_f64(mpv, "demuxer-cache-duration"), now);
    }
    st = run_mpv_command(mpv, {"seek", number_text(to), "absolute"});
  });
  return st;
}

core::Status set_volume(MpvStore& store, std::string_view id, double volume) {
  const double v = std::min(volume > 0.0 ? volume : 0.0, 150.0);
  if (!store.with_player(id, [&](MpvPlayer& p) { set_property_f64(p.instance.mpv(), "volume", v); }))
    return not_found();
  return {};
}

core::Status resize(MpvStore& store, app::Shell& shell, std::string_view id, Rect rect, FrameMark frame) {
  std::optional<SurfaceId> surface;
  if (!store.find_surface(id, surface)) return not_found();
  // An id the host no longer has (a destroy already taken) is ignored there.
  if (surface) shell.surfaces().move(*surface, rect, frame);
  return {};
}

core::Status set_audio_track(MpvStore& store, std::string_view id, std::int64_t track) {
  return command(store, id, {"set", "aid", track == 0 ? std::string("auto") : std::to_string(track)});
}

core::Status set_sub_track(MpvStore& store, std::string_view id, std::int64_t track) {
  return command(store, id, {"set", "sid", track == 0 ? std::string("no") : std::to_string(track)});
}

core::Status set_sub_scale(MpvStore& store, std::string_view id, double scale) {
  return command(store, id, {"set", "sub-scale", number_text(scale)});
}

std::vector<MpvTrack> get_tracks(MpvStore& store, std::string_view id) {
  std::vector<MpvTrack> tracks;
  store.with_player(id, [&](MpvPlayer& p) {
    const Mpv mpv = p.instance.mpv();
    const std::int64_t count = std::min(get_property_i64(mpv, "track-list/count"), kMaxTracks);
    for (std::int64_t i = 0; i < count; ++i) {
      std::string type = get_property_string(mpv, track_path(i, "type")).value_or("");
      if (type.empty()) continue;
      MpvTrack t;
      t.id = get_property_i64(mpv, track_path(i, "id"));
      t.track_type = std::move(type);
      t.title = get_property_string(mpv, track_path(i, "title"));
      t.lang = get_property_string(mpv, track_path(i, "lang"));
      t.selected = get_property_flag(mpv, track_path(i, "selected"));
      tracks.push_back(std::move(t));
    }
  });
  return tracks;
}

PlayerProperties get_properties(MpvStore& store, std::string_view id) {
  PlayerProperties props;
  store.with_player(id, [&](MpvPlayer& p) {
    const Mpv mpv = p.instance.mpv();
    props.duration =
        live_stream(mpv, p) ? std::numeric_limits<double>::infinity() : get_property_f64(mpv, "duration");
    props.position = get_property_f64(mpv, "time-pos");
    props.paused = get_property_flag(mpv, "pause");
    props.volume = get_property_f64(mpv, "volume");
    props.idle = get_property_flag(mpv, "idle-active");
    // A live stream's position tells how far it has reached (live_edge.h).
    if (std::isinf(props.duration)) p.edge.saw(props.position, LiveEdge::Clock::now());
  });
  return props;
}

TechStats get_tech_stats(MpvStore& store, std::string_view id) {
  TechStats s;
  store.with_player(id, [&](MpvPlayer& p) {
    const Mpv mpv = p.instance.mpv();
    s.width = get_property_i64(mpv, "width");
    s.height = get_property_i64(mpv, "height");
    s.video_codec = get_property_string(mpv, "video-codec").value_or("");
    s.fps = get_property_f64(mpv, "estimated-vf-fps");
    s.video_bitrate = get_property_i64(mpv, "video-bitrate");
    s.pixel_format = get_property_string(mpv, "video-params/pixelformat").value_or("");
    s.hwdec_active = get_property_string(mpv, "hwdec-current").value_or("");
    s.audio_codec = get_property_string(mpv, "audio-codec-name").value_or("");
    s.audio_bitrate = get_property_i64(mpv, "audio-bitrate");
    s.audio_channels = get_property_i64(mpv, "audio-params/channel-count");
    s.demuxer_cache_duration = get_property_f64(mpv, "demuxer-cache-duration");
    s.dropped_frames = get_property_i64(mpv, "vo-delayed-frame-count");
  });
  return s;
}

}  // namespace player

#include "player/mpv_store.h"

#include <utility>

#include "player/confinement.h"
#include "player/hwdec.h"
#include "player/stream_route.h"
#include "player/surface_calls.h"

namespace player {

std::optional<MpvPlayer> MpvStore::insert(const std::string& id, MpvPlayer p) {
  std::lock_guard lock(mu_);
  auto [it, inserted] = players_.try_emplace(id);
  std::optional<MpvPlayer> replaced;
  if (!inserted) replaced.emplace(std::move(it->second));
  {
    std::lock_guard surfaces(surfaces_mu_);
    surfaces_.insert_or_assign(id, p.surface);
  }
  it->second = std::move(p);
  return replaced;
}

std::optional<MpvPlayer> MpvStore::remove(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = players_.find(std::string(id));
  if (it == players_.end()) return std::nullopt;
  std::optional<MpvPlayer> out(std::move(it->second));
  players_.erase(it);
  std::lock_guard surfaces(surfaces_mu_);
  surfaces_.erase(std::string(id));
  return out;
}

std::vector<MpvPlayer> MpvStore::take_all() {
  std::lock_guard lock(mu_);
  std::vector<MpvPlayer> out;
  out.reserve(players_.size());
  for (auto& [id, p] : players_) out.push_back(std::move(p));
  players_.clear();
  std::lock_guard surfaces(surfaces_mu_);
  surfaces_.clear();
  return out;
}

bool MpvStore::find_surface(std::string_view id, std::optional<SurfaceId>& surface) const {
  std::lock_guard lock(surfaces_mu_);
  auto it = surfaces_.find(std::string(id));
  if (it == surfaces_.end()) return false;
  surface = it->second;
  return true;
}

std::size_t MpvStore::size() const {
  std::lock_guard lock(mu_);
  return players_.size();
}

void retire(app::Shell& shell, MpvPlayer player) {
  if (player.surface && !destroy_surface(shell, *player.surface)) {
    player.instance.leak();
    player.guard.leak();
  }
  // player.instance terminates here, on this worker, off the main loop.
}

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

MpvOption text_option(std::string name, std::string value, bool fatal = false) {
  return MpvOption{std::move(name), false, std::move(value), 0, fatal};
}

MpvOption int_option(std::string name, std::int64_t value) {
  return MpvOption{std::move(name), true, {}, value, false};
}

// The network protocols libmpv's stream layer may open for a player's top-level address: what
// the accepted stream schemes (stream_address.h) need underneath (tcp, tls, udp, rtp, http
// proxies), AES-128 HLS segments (crypto) and keys written inline in a playlist (data). No file,
// pipe, unix socket or other local protocol: a redirect named by a stream cannot reach the
// user's files. What a stream's demuxer may open beneath it is narrower (stream_route.h).
constexpr const char* kProtocolWhitelist =
    "protocol_whitelist=[http,https,httpproxy,tls,tcp,udp,rtp,rtmp,rtmps,srt,crypto,data]";

// Nothing a stream carries may start a program, load code or read a local file. Each option is
// fatal: a libmpv that refuses one would play with its default, which is the unsafe side.
void add_lockdown_options(std::vector<MpvOption>& opts) {
  // No user configuration, scripts or profiles: the player is ours, not the user's mpv.
  opts.push_back(text_option("config", "no", true));
  opts.push_back(text_option("load-scripts", "no", true));
  opts.push_back(text_option("load-auto-profiles", "no", true));
  // libmpv's built-in scripts. The youtube hook starts an external downloader for addresses it
  // likes (and for any http address that fails), with the address, password and all, on its
  // command line.
  opts.push_back(text_option("ytdl", "no", true));
  opts.push_back(text_option("osc", "no", true));
  opts.push_back(text_option("load-stats-overlay", "no", true));
  opts.push_back(text_option("load-osd-console", "no", true));
  // No key bindings: the page is the only input, and a binding can run any command.
  opts.push_back(text_option("input-default-bindings", "no", true));
  opts.push_back(text_option("input-builtin-bindings", "no", true));
  opts.push_back(text_option("input-vo-keyboard", "no", true));
  // No position state read from the user's mpv folder; resume positions are the program's own.
  opts.push_back(text_option("resume-playback", "no", true));
  // A playlist fetched from the network may name only network entries (libmpv's default, stated
  // here so that it stays). References themselves stay allowed (access-references): HLS segments
  // and keys are opened through them, kept to the network by the protocol list below.
  opts.push_back(text_option("load-unsafe-playlists", "no", true));
  // Every stream is read by libavformat, within the formats the route allows (stream_route.h).
  // libmpv's own readers open further addresses that no check or route sees: its playlist
  // readers (shortcut files, PLS, Reference and M3U lists, found by content, type or address) load
  // each entry as a new file, its edit list ("# mpv EDL v0", known by its first line) and cue
  // sheets open what they name, and its archive reader unpacks. No IPTV container needs them. A
  // channel whose address is itself a list is read by the list reader alone, through the proxy's
  // list address, and each entry is checked and routed again (load_guard.h).
  opts.push_back(text_option("demuxer", "lavf", true));
  opts.push_back(text_option("stream-lavf-o", kProtocolWhitelist, true));
}

}  // namespace

std::vector<MpvOption> creation_options(bool live, bool headless) {
  std::vector<MpvOption> opts;
  add_lockdown_options(opts);
  // The desktop player draws through the render API into its surface, so there is no window id
  // to hand over; the headless player draws and plays nowhere.
  if (headless) {
    opts.push_back(text_option("vo", "null", true));
    opts.push_back(text_option("ao", "null", true));
  } else {
    opts.push_back(text_option("vo", "libmpv", true));
    // libmpv's automatic probe ends with SDL when no sound server answers. SDL's audio start and
    // stop share global state, and players probing at once (a Multiview grid starting or
    // reconnecting) left a player's thread waiting for ever in SDL's shutdown, and every call
    // for that player with it. The sound servers and ALSA are tried directly; without any of them
    // the stream plays silently on libmpv's null output: after a failed probe libmpv drops the
    // audio, and a radio station, having nothing else, would not play at all.
    opts.push_back(text_option("ao", "pipewire,pulse,alsa,jack,null"));
  }
  opts.push_back(text_option("keep-open", "yes", true));
  opts.push_back(text_option("user-agent", kUserAgent, true));
  opts.push_back(text_option("gpu-api", "d3d11"));
  opts.push_back(text_option("hwdec", hardware_decoding()));
  opts.push_back(text_option("hwdec-codecs", "all"));
  opts.push_back(text_option("audio-spdif", ""));
  opts.push_back(text_option("audio-client-name", "Morvellance"));
  opts.push_back(text_option("volume-max", "150"));
  opts.push_back(text_option("network-timeout", "30"));
  opts.push_back(text_option("cache", "yes"));
  opts.push_back(text_option("cache-pause", "no"));
  opts.push_back(text_option("demuxer-lavf-probescore", "10"));
  // Where the picture is drawn by libmpv's software renderer (no OpenGL, or software OpenGL), each
  // frame is converted and scaled on the CPU to the surface's size; libmpv's default there is a
  // lanczos filter with dithering, several times the cost of decoding a 720p stream. Bilinear
  // without dithering is what a live picture of that size needs. The OpenGL path does not use these.
  opts.push_back(text_option("zimg-scaler", "bilinear"));
  opts.push_back(text_option("zimg-dither", "no"));
  opts.push_back(text_option("sws-scaler", "fast-bilinear"));
  // Until a load names its own (stream_route.h), nothing beneath a stream reaches the network.
  opts.push_back(text_option("demuxer-lavf-o", std::string(kNestedOptions), true));
  // The local proxy answers only the page's origin; http and https streams go through it.
  opts.push_back(text_option("http-header-fields", stream_header_fields(), true));
  if (live) {
    opts.push_back(int_option("demuxer-max-bytes", 2097152));
    opts.push_back(int_option("demuxer-max-back-bytes", 0));
    opts.push_back(text_option("cache-secs", "8"));
  } else {
    opts.push_back(int_option("demuxer-max-bytes", 52428800));
    opts.push_back(int_option("demuxer-max-back-bytes", 26214400));
  }
  return opts;
}

namespace {

// The libmpv instance of a new player with its options set and initialised, made on a confined
// thread (confinement.h) so that every thread libmpv starts for it is confined too.
core::Result<MpvInstance> confined_instance(const MpvEntryPoints& api, bool live, bool headless) {
  core::Status status;
  MpvInstance instance;
  core::Status walled = run_confined([&] {
    mpv_handle* raw = api.create();
    if (!raw) {
      status = core::err("mpv_create returned null (is libmpv-2.dll present?)");
      return;
    }
    MpvInstance made(api, raw);
    const Mpv mpv = made.mpv();
    for (const auto& opt : creation_options(live, headless)) {
      core::Status st = opt.is_int ? set_option_i64(mpv, opt.name, opt.number)
                                   : set_option_string(mpv, opt.name, opt.text);
      if (!st && opt.fatal) {
        status = std::move(st);  // the instance terminates with `made`
        return;
      }
    }
    if (int rc = api.initialize(raw); rc < 0) {
      status = core::err("mpv_initialize failed: " + std::to_string(rc));
      return;
    }
    instance = std::move(made);
  });
  if (!walled) return std::move(walled).take_error();
  if (!status) return std::move(status).take_error();
  return instance;
}

}  // namespace

core::Status create_player(MpvStore& store, app::Shell& shell, const CreateArgs& args) {
  const bool headless = shell.surfaces().headless();
  auto instance = confined_instance(store.api(), args.live, headless);
  if (!instance) return std::move(instance).take_error();
  MpvPlayer player{LoadGuard(store.api(), instance->handle()), std::move(*instance), std::nullopt, {}, args.live};

  if (!headless) {
    auto surface = create_surface(shell, player.instance.handle(), args.rect);
    if (!surface) return std::move(surface).take_error();
    player.surface = *surface;
  }

  if (auto replaced = store.insert(args.player_id, std::move(player))) retire(shell, std::move(*replaced));
  return {};
}

core::Status destroy_player(MpvStore& store, app::Shell& shell, std::string_view player_id) {
  if (auto removed = store.remove(player_id)) retire(shell, std::move(*removed));
  return {};
}

}  // namespace player

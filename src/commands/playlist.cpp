// The playlist commands: list, add (one per kind), remove, update and the expiry refresh.
//
// Every change is saved to "playlists.json" while the store's lock is held; no network request
// and no credential-store call runs under that lock except the ones save_json itself makes.
// A save that fails answers its error and leaves the store as it was (persist::save_then_keep).
#include "commands/playlist.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command.h"
#include "core/utf8.h"
#include "persist/credential_store.h"
#include "persist/persist.h"
#include "playlist/ids.h"
#include "playlist/stalker.h"
#include "playlist/xtream.h"

namespace commands {

using persist::Playlist;
using persist::PlaylistStore;
using persist::PlaylistType;

core::Result<Playlist> find_playlist(PlaylistStore& store, std::string_view id) {
  std::lock_guard lock(store.mu);
  for (const auto& p : store.playlists)
    if (p.id == id) return p;
  return core::Error{"Playlist '" + std::string(id) + "' not found"};
}

namespace {

core::Error connect_failed(const std::string& cause) { return core::Error{"Failed to connect: " + cause}; }

// Saves the store with the playlist of that id changed by edit ("Playlist '{id}' not found" when
// there is none). Called with the store's lock held.
template <class Edit>
core::Status save_edited(PlaylistStore& store, std::string_view id, Edit edit) {
  auto next = store.playlists;
  auto it = std::find_if(next.begin(), next.end(), [&](const Playlist& p) { return p.id == id; });
  if (it == next.end()) return core::Error{"Playlist '" + std::string(id) + "' not found"};
  edit(*it);
  return persist::save_then_keep(persist::kPlaylistsFile, store.playlists, std::move(next));
}

// Appends the new playlist and saves. Its password goes to the credential store first, so a
// refusal there stores nothing.
app::CommandResult append_playlist(app::Context& cx, Playlist p) {
  if (p.password) {
    if (auto st = persist::credentials::store(p.id, *p.password); !st) return std::move(st).take_error();
  }
  auto& store = cx.app.state<PlaylistStore>();
  core::Status saved;
  {
    std::lock_guard lock(store.mu);
    auto next = store.playlists;
    next.push_back(p);
    saved = persist::save_then_keep(persist::kPlaylistsFile, store.playlists, std::move(next));
  }
  if (!saved) {
    // No playlist has this new id, so its entry guards nothing; left behind it would only be a
    // secret nobody can reach. A credential store that fails here too leaves just that.
    if (p.password) (void)persist::credentials::remove(p.id);
    return std::move(saved).take_error();
  }
  return app::to_result(p);
}

app::CommandResult list_playlists(app::Context& cx) {
  auto& store = cx.app.state<PlaylistStore>();
  std::vector<Playlist> copy;
  {
    std::lock_guard lock(store.mu);
    copy = store.playlists;
  }
  return app::to_result(copy);
}

app::CommandResult add_m3u_playlist(app::Context& cx) {
  auto name = cx.args.get<std::string>("name");
  if (!name) return name.take_error();
  auto url = cx.args.get<std::string>("url");
  if (!url) return url.take_error();
  Playlist p;
  p.id = playlist::uuid_v4();
  p.name = std::move(*name);
  p.type = PlaylistType::M3u;
  p.url = std::move(*url);
  return append_playlist(cx, std::move(p));
}

app::CommandResult add_xtream_playlist(app::Context& cx) {
  auto name = cx.args.get<std::string>("name");
  if (!name) return name.take_error();
  auto url = cx.args.get<std::string>("url");
  if (!url) return url.take_error();
  auto username = cx.args.get<std::string>("username");
  if (!username) return username.take_error();
  auto password = cx.args.get<std::string>("password");
  if (!password) return password.take_error();

  const playlist::xtream::XtreamClient client(*url, *username, *password);
  // The account request runs beside the trial fetch; both are waited for. A failed trial is
  // explained by the account's refusal when there was one: the list's own text would only say
  // that an empty or unexpected body could not be read.
  auto account = std::async(std::launch::async, [&client] { return client.check_account(); });
  auto trial = client.live_channels("test");
  auto checked = account.get();
  if (!trial) return connect_failed(checked.refusal ? *checked.refusal : trial.error());

  Playlist p;
  p.id = playlist::uuid_v4();
  p.name = std::move(*name);
  p.type = PlaylistType::Xtream;
  p.url = std::move(*url);
  p.username = std::move(*username);
  p.password = std::move(*password);
  p.expiry = std::move(checked.expiry);
  return append_playlist(cx, std::move(p));
}

app::CommandResult add_stalker_playlist(app::Context& cx) {
  auto name = cx.args.get<std::string>("name");
  if (!name) return name.take_error();
  auto url = cx.args.get<std::string>("url");
  if (!url) return url.take_error();
  auto mac = cx.args.get<std::string>("mac");
  if (!mac) return mac.take_error();

  auto trial = playlist::StalkerClient(*url, *mac).fetch_channels("test");
  if (!trial) return connect_failed(trial.error());

  Playlist p;
  p.id = playlist::uuid_v4();
  p.name = std::move(*name);
  p.type = PlaylistType::Stalker;
  p.url = std::move(*url);
  p.mac = std::move(*mac);
  return append_playlist(cx, std::move(p));
}

app::CommandResult remove_playlist(app::Context& cx) {
  auto id = cx.args.get<std::string>("id");
  if (!id) return id.take_error();
  auto& store = cx.app.state<PlaylistStore>();
  bool removed = false;
  {
    std::lock_guard lock(store.mu);
    auto next = store.playlists;
    removed = std::erase_if(next, [&](const Playlist& p) { return p.id == *id; }) > 0;
    if (auto st = persist::save_then_keep(persist::kPlaylistsFile, store.playlists, std::move(next)); !st)
      return std::move(st).take_error();
  }
  // Only once the file no longer names the playlist. Whether or not its password was loaded (the
  // credential store may have been unavailable at start-up), its entry goes; a missing entry, or a
  // credential store that fails here, is not an error.
  if (removed) (void)persist::credentials::remove(*id);
  return app::null_result();
}

// A text edit of update_playlist: trimmed; nothing when it trims to empty.
std::optional<std::string> trimmed(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return std::string(core::trim_unicode(*v));
}

app::CommandResult update_playlist(app::Context& cx) {
  auto id = cx.args.get<std::string>("id");
  if (!id) return id.take_error();
  auto name = cx.args.opt<std::string>("name");
  if (!name) return name.take_error();
  auto url = cx.args.opt<std::string>("url");
  if (!url) return url.take_error();
  auto expiry = cx.args.opt<std::string>("expiry");
  if (!expiry) return expiry.take_error();
  const auto new_name = trimmed(*name), new_url = trimmed(*url), new_expiry = trimmed(*expiry);

  auto& store = cx.app.state<PlaylistStore>();
  std::lock_guard lock(store.mu);
  Playlist copy;
  auto saved = save_edited(store, *id, [&](Playlist& p) {
    if (new_name && !new_name->empty()) p.name = *new_name;
    if (new_url && !new_url->empty()) p.url = *new_url;
    if (new_expiry) {
      if (new_expiry->empty()) p.expiry.reset();
      else p.expiry = *new_expiry;
    }
    copy = p;
  });
  if (!saved) return std::move(saved).take_error();
  return app::to_result(copy);
}

// The account's expiry, telling a panel that could not be asked (an error: the stored date must
// stay) from a readable answer without a usable date (nothing: the stored date goes).
core::Result<std::optional<std::string>> account_expiry(const playlist::xtream::XtreamClient& client) {
  using namespace std::chrono_literals;
  net::Options o;
  o.connect_timeout = 15s;
  o.timeout = 120s;
  auto r = net::Client(o).get(client.account_url());
  if (!r) return core::Error{"Failed to fetch account info"};
  auto root = json::from_text<playlist::xtream::ApiRoot>(r->body);
  if (!root) return core::Error{"Failed to parse account info"};
  if (!root->user_info || !root->user_info->exp_date) return std::optional<std::string>{};
  return playlist::xtream::expiry_date(*root->user_info->exp_date);
}

app::CommandResult refresh_playlist_expiry(app::Context& cx) {
  auto id = cx.args.get<std::string>("id");
  if (!id) return id.take_error();
  auto& store = cx.app.state<PlaylistStore>();
  auto found = find_playlist(store, *id);
  if (!found) return found.take_error();
  if (found->type != PlaylistType::Xtream)
    return core::Error{"Expiry refresh is only available for Xtream playlists"};

  const playlist::xtream::XtreamClient client(found->url, found->username.value_or(""), found->password.value_or(""));
  // A panel that cannot be asked leaves the stored date alone; only a readable answer without a
  // usable date clears it.
  auto date = account_expiry(client);
  if (!date) return date.take_error();

  std::lock_guard lock(store.mu);
  Playlist copy;
  auto saved = save_edited(store, *id, [&](Playlist& p) {
    p.expiry = std::move(*date);
    copy = p;
  });
  if (!saved) return std::move(saved).take_error();
  return app::to_result(copy);
}

}  // namespace

// Those that only touch the playlist store run in its lane; those that wait on a provider run freely.
MORV_REGISTER_COMMAND(list_playlists, "playlists");
MORV_REGISTER_COMMAND(add_m3u_playlist, "playlists");
MORV_REGISTER_COMMAND(add_xtream_playlist);
MORV_REGISTER_COMMAND(add_stalker_playlist);
MORV_REGISTER_COMMAND(remove_playlist, "playlists");
MORV_REGISTER_COMMAND(update_playlist, "playlists");
MORV_REGISTER_COMMAND(refresh_playlist_expiry);

}  // namespace commands

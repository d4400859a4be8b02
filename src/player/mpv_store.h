// The player store: every libmpv player the page has created, by the page's player id.
//
// Threading: any worker may call in; one mutex guards the map and is held only around a lookup
// and the single libmpv call that follows, never across a wait for the main thread and never
// while an instance terminates. Surfaces are created, moved and destroyed on the main thread
// (surface_calls.h); this file never touches GTK.
// Ownership: the store owns each libmpv instance (dropping a player terminates it) but not its
// surface, which retire() removes on the main thread before the instance goes.
// Errors: the commands' own texts ("player not found", ...). Nothing here throws on purpose, and a
// lock is only ever held by a scoped guard, so a command that fails leaves the store usable.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "core/result.h"
#include "player/mpv_api.h"
#include "player/live_edge.h"
#include "player/load_guard.h"
#include "player/surface.h"
#include "proxy/stream_sessions.h"

namespace player {

// One libmpv instance, terminated with mpv_terminate_destroy when dropped.
class MpvInstance {
 public:
  MpvInstance() = default;
  MpvInstance(const MpvEntryPoints& api, mpv_handle* handle) : api_(&api), handle_(handle) {}
  MpvInstance(MpvInstance&& o) noexcept : api_(o.api_), handle_(std::exchange(o.handle_, nullptr)) {}
  MpvInstance& operator=(MpvInstance&& o) noexcept {
    if (this != &o) {
      reset();
      api_ = o.api_;
      handle_ = std::exchange(o.handle_, nullptr);
    }
    return *this;
  }
  ~MpvInstance() { reset(); }

  Mpv mpv() const { return Mpv{api_, handle_}; }
  mpv_handle* handle() const { return handle_; }
  // Gives the instance up without terminating it (its render context could not be freed).
  void leak() { handle_ = nullptr; }

 private:
  // What the instance's readers held (a live list's init sections and segments by the thousand)
  // was taken from the C allocator in small blocks, which it keeps for reuse once freed: they are
  // handed back to the system once the instance is gone.
  void reset() {
    if (!handle_) return;
    api_->terminate_destroy(std::exchange(handle_, nullptr));
    ::malloc_trim(0);
  }
  const MpvEntryPoints* api_ = nullptr;
  mpv_handle* handle_ = nullptr;
};

struct MpvPlayer {
  LoadGuard guard;  // before the instance: it must outlive the instance's termination
  MpvInstance instance;
  std::optional<SurfaceId> surface;  // none in the headless shell
  // The proxy's session of the stream loaded last (none for a stream that does not go through
  // the proxy): dropped with the next load and with the player.
  proxy::StreamSession session;
  // Made for channels (the page's live players) rather than for films.
  bool live = false;
  LiveEdge edge;  // of the stream loaded last
};

class MpvStore {
 public:
  explicit MpvStore(const MpvEntryPoints& api = real_mpv()) : api_(&api) {}
  MpvStore(const MpvStore&) = delete;
  MpvStore& operator=(const MpvStore&) = delete;

  const MpvEntryPoints& api() const { return *api_; }

  // Runs f(MpvPlayer&) under the lock; false (f not run) when no player has the id.
  template <class F>
  bool with_player(std::string_view id, F&& f) {
    std::lock_guard lock(mu_);
    auto it = players_.find(std::string(id));
    if (it == players_.end()) return false;
    f(it->second);
    return true;
  }

  // Stores the player under id; answers the player it replaced, which the caller retires after
  // the lock is released.
  std::optional<MpvPlayer> insert(const std::string& id, MpvPlayer p);
  // Takes the player out of the store.
  std::optional<MpvPlayer> remove(std::string_view id);
  // Takes every player out of the store (the page that made them is gone).
  std::vector<MpvPlayer> take_all();
  std::size_t size() const;

  // Whether a player has the id, and its surface (none in the headless shell). Under a lock of
  // its own that no libmpv call is made under, so the main thread may ask without waiting on a
  // player's call.
  bool find_surface(std::string_view id, std::optional<SurfaceId>& surface) const;

 private:
  const MpvEntryPoints* api_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, MpvPlayer> players_;
  mutable std::mutex surfaces_mu_;
  std::unordered_map<std::string, std::optional<SurfaceId>> surfaces_;
};

// Tears down a player taken out of the store: its surface first (render context freed on the
// main thread, waited for), then the instance is terminated on the calling worker. When the main
// loop is gone the render context may still exist, and the instance is left alone rather than
// terminated under it. Call without holding the store's lock.
void retire(app::Shell& shell, MpvPlayer player);

struct CreateArgs {
  std::string player_id;
  Rect rect;
  bool live = false;
};

// One libmpv option of player creation; a failing fatal option ends the creation.
struct MpvOption {
  std::string name;
  bool is_int;
  std::string text;
  std::int64_t number = 0;
  bool fatal = false;
};

// The options of a new player, in the order they are set.
std::vector<MpvOption> creation_options(bool live, bool headless);

// mpv_create: a complete player (instance, options, initialisation, surface), stored under the
// id. A player it replaces is retired after the lock is released.
core::Status create_player(MpvStore& store, app::Shell& shell, const CreateArgs& args);

// mpv_destroy: takes the player out and retires it; an unknown id is no error.
core::Status destroy_player(MpvStore& store, app::Shell& shell, std::string_view player_id);

}  // namespace player

/*
 * Runs surface creation and destruction as tasks on the main thread and blocks the calling worker
 * on a one-shot reply until that task answers.
 */
#include "player/surface_calls.h"

#include <utility>

#include "player/oneshot.h"

namespace player {

core::Result<SurfaceId> create_surface(app::Shell& shell, mpv_handle* player, Rect rect) {
  OneShot<core::Result<SurfaceId>> reply;
  bool queued = shell.run_on_main([tx = reply.sender(), &shell, player, rect] {
    tx.send(shell.surfaces().create(player, rect));
  });
  if (!queued) return core::err("player surface channel closed");
  auto got = reply.wait();
  // An empty reply means the task was dropped without sending a value.
  if (!got) return core::err("player surface channel closed");
  return std::move(*got);
}

bool destroy_surface(app::Shell& shell, SurfaceId id) {
  OneShot<bool> reply;
  bool queued = shell.run_on_main([tx = reply.sender(), &shell, id] {
    shell.surfaces().destroy(id);
    tx.send(true);
  });
  return queued && reply.wait().value_or(false);
}

}  // namespace player

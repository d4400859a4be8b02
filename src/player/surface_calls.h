// Surface work from a worker thread: each call is queued on the main thread with
// app::Shell::run_on_main. Creation and destruction wait for the main thread's reply (never while
// holding a lock). A move is no worker's: mpv_resize runs on the main thread (controls.h).
#pragma once

#include "app/shell.h"
#include "core/result.h"
#include "player/surface.h"

namespace player {

// The new surface, the host's error, or "player surface channel closed" when the main loop dropped or refused the task.
core::Result<SurfaceId> create_surface(app::Shell& shell, mpv_handle* player, Rect rect);

// True once the main thread has removed the surface (and freed its render context); false when
// the main loop dropped the task, in which case the render context may still exist.
bool destroy_surface(app::Shell& shell, SurfaceId id);

}  // namespace player

// Player surfaces: where a libmpv player draws. The desktop shell places one GL area per player
// under the transparent page, drawn through libmpv's render API; the headless shell has no
// surfaces (players run with vo=null, ao=null).
//
// Threading: create, move and destroy run on the main thread only (GTK is not thread-safe); the
// player commands reach them through surface_calls.h, never directly.
// Ownership: a surface holds the player's render context, so it must be destroyed before the
// player's libmpv instance is terminated. The host never terminates an instance itself.
#pragma once

#include <mpv/client.h>

#include <cstdint>
#include <optional>

#include "core/result.h"

namespace player {

// A rectangle in the page's CSS pixels (GTK logical pixels), as the page sends it.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

using SurfaceId = std::uint64_t;

// The number (0-63) the page shows in its frame mark in the frame that lays a box out, when it
// sent one: the desktop shell moves the picture when the page's frame with that number is shown.
using FrameMark = std::optional<std::uint8_t>;
inline constexpr int kFrameMarks = 64;

class SurfaceHost {
 public:
  virtual ~SurfaceHost() = default;
  // True when players cannot draw anywhere (vo=null, ao=null); the calls below are then never
  // made, and a host without surfaces need not override them.
  virtual bool headless() const = 0;

  // Places a new surface at rect and attaches the player's render context to it; on success the
  // render context exists (libmpv's vo=libmpv cannot start video without it). The player is an
  // initialised instance that outlives the surface.
  virtual core::Result<SurfaceId> create(mpv_handle* player, Rect rect) {
    return core::err("no player surfaces");
  }
  // Moves and resizes a surface; an unknown id is ignored.
  virtual void move(SurfaceId id, Rect rect, FrameMark frame) {}
  // Frees the surface's render context and removes it; an unknown id is ignored.
  virtual void destroy(SurfaceId id) {}
};

}  // namespace player

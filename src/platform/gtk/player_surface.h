// The desktop player surfaces: one area per player in the GtkLayout under the transparent web view,
// at the page's CSS-pixel rectangle (GTK logical pixels), drawn by libmpv's render API: a GtkGLArea
// through OpenGL where that runs on a graphics card, else a drawing area painted with the picture
// libmpv's software renderer made.
//
// Threading: main thread only, like every GTK call. libmpv's update callback comes from libmpv's
// threads and only queues a redraw on the main loop.
// Ownership: each surface owns its render context and frees it before the GL area goes, when the
// player's surface is destroyed or when the window is torn down (unrealize), whichever comes
// first; the libmpv instance belongs to the player store, which terminates it afterwards.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string_view>

#include "player/surface.h"

namespace platform::gtk {

class GlSurfaceHost final : public player::SurfaceHost {
 public:
  explicit GlSurfaceHost(GtkLayout* layer);
  ~GlSurfaceHost() override;
  GlSurfaceHost(const GlSurfaceHost&) = delete;
  GlSurfaceHost& operator=(const GlSurfaceHost&) = delete;

  bool headless() const override { return false; }
  core::Result<player::SurfaceId> create(mpv_handle* player, player::Rect rect) override;
  void move(player::SurfaceId id, player::Rect rect) override;
  void destroy(player::SurfaceId id) override;

  struct Surface;

 private:
  GtkLayout* layer_;
  player::SurfaceId next_id_ = 1;
  std::map<player::SurfaceId, std::unique_ptr<Surface>> surfaces_;
};

}  // namespace platform::gtk

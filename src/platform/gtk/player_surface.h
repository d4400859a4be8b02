// The desktop player surfaces: one area per player in the GtkLayout under the transparent web view,
// at the page's CSS-pixel rectangle (GTK logical pixels), drawn by libmpv's render API: a GtkGLArea
// through OpenGL where that runs on a graphics card, else a drawing area painted with the picture
// libmpv's software renderer made.
//
// A move waits for the page: the page reports a box while it lays out the frame that shows it, and
// that frame reaches the window later (a window resize: 0.1-0.2 s later on a busy machine with
// software drawing). The move is held until the web view is next given a frame of the page, and
// applied before the window paints it, so picture and page change in the same frame.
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
  // page: the web view whose frames the moves wait for.
  GlSurfaceHost(GtkLayout* layer, GtkWidget* page);
  ~GlSurfaceHost() override;
  GlSurfaceHost(const GlSurfaceHost&) = delete;
  GlSurfaceHost& operator=(const GlSurfaceHost&) = delete;

  bool headless() const override { return false; }
  core::Result<player::SurfaceId> create(mpv_handle* player, player::Rect rect) override;
  void move(player::SurfaceId id, player::Rect rect) override;
  void destroy(player::SurfaceId id) override;

  struct Surface;

 private:
  void place(Surface& s, player::Rect rect);
  void watch_page();
  void page_drawn();
  void release_held();
  static void on_page_invalidated(GdkWindow* window, cairo_region_t* region);
  static gboolean on_release(gpointer self);

  GtkLayout* layer_;
  GtkWidget* page_;
  gulong page_realized_ = 0;
  player::SurfaceId next_id_ = 1;
  std::map<player::SurfaceId, std::unique_ptr<Surface>> surfaces_;
  // The boxes waiting for the page's next frame, and the main-loop sources that apply them (at
  // once before the window's next paint, or at the latest after kHoldLimitMs).
  std::map<player::SurfaceId, player::Rect> held_;
  guint release_source_ = 0;
  guint limit_source_ = 0;
};

}  // namespace platform::gtk

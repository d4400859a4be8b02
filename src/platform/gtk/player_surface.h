// The desktop player surfaces: one area per player in the GtkLayout under the transparent web view,
// at the page's CSS-pixel rectangle (GTK logical pixels), drawn by libmpv's render API: a GtkGLArea
// through OpenGL where that runs on a graphics card, else a drawing area painted with the picture
// libmpv's software renderer made.
//
// A move waits for the page: the page reports a box while it lays out the frame that shows it, and
// that frame reaches the window later (a window resize: 0.1-0.2 s later on a busy machine with
// software drawing). The move is held until the web view holds the page's frame that lays the box
// out, and applied before the window paints it, so picture and page change in the same frame. The
// page names that frame: each box comes with a number the page also shows in a mark in its top-left
// corner (ui/src/player/frameMark.ts), read back from the view's frame before each paint while a
// move waits. Until the page has shown a mark, and for a box without a number, the view's next
// frame releases the move; no move waits longer than kHoldLimitMs.
//
// A surface draws its area again whenever the player's video output changes, not only at a new
// frame: a stream without video (a radio station) then shows an empty picture, not the last frame
// of the channel before it.
//
// Threading: main thread only, like every GTK call. libmpv's update callback and the wakeup of the
// surface's own client handle come from libmpv's threads and only queue work on the main loop.
// Ownership: each surface owns its render context and the client handle that watches the video
// output, and frees both before the GL area goes, when the player's surface is destroyed or when
// the window is torn down (unrealize), whichever comes first; the libmpv instance belongs to the
// player store, which terminates it afterwards (libmpv's termination waits for every client
// handle, so none may outlive this).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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
  void move(player::SurfaceId id, player::Rect rect, player::FrameMark frame) override;
  void destroy(player::SurfaceId id) override;

  struct Surface;

 private:
  void place(Surface& s, player::Rect rect);
  void watch_page();
  void page_drawn();
  void schedule_release();
  void release_held(bool limit);
  player::FrameMark shown_mark();
  static void on_page_invalidated(GdkWindow* window, cairo_region_t* region);
  static gboolean on_release(gpointer self);
  static gboolean on_limit(gpointer self);

  GtkLayout* layer_;
  GtkWidget* page_;
  gulong page_realized_ = 0;
  player::SurfaceId next_id_ = 1;
  std::map<player::SurfaceId, std::unique_ptr<Surface>> surfaces_;
  // The boxes waiting for their page frame, oldest first, and the main-loop sources that apply them
  // (before the window's next paint, or at the latest after kHoldLimitMs).
  struct Held {
    player::Rect rect;
    player::FrameMark frame;
  };
  std::map<player::SurfaceId, std::vector<Held>> held_;
  guint release_source_ = 0;
  guint limit_source_ = 0;
  // A new frame of the page came since the last look: boxes without a number may go.
  bool page_frame_ = false;
  // The view's frame drawn to read its mark, kept while moves wait; and the mark read, until the
  // view is given another frame (empty: not read since).
  cairo_surface_t* scratch_ = nullptr;
  std::optional<player::FrameMark> shown_;
  bool marks_seen_ = false;
};

}  // namespace platform::gtk

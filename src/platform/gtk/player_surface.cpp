#include "platform/gtk/player_surface.h"

#include <dlfcn.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/player_surfaces.h"
#include "player/frame_mark.h"

namespace platform::gtk {

namespace {

// OpenGL entry points for libmpv, from whichever GL library GTK's context came from (GLX on X11,
// EGL on Wayland). Looked up at run time so the program links no GL library itself.
using ProcLookup = void* (*)(const char*);

ProcLookup find_lookup() {
  static const ProcLookup lookup = [] () -> ProcLookup {
    const char* libs[][2] = {{"libGL.so.1", "glXGetProcAddressARB"}, {"libEGL.so.1", "eglGetProcAddress"}};
    GdkDisplay* display = gdk_display_get_default();
    const bool wayland = display && std::string(G_OBJECT_TYPE_NAME(display)).find("Wayland") != std::string::npos;
    for (int pass = 0; pass < 2; ++pass) {
      auto& lib = libs[wayland ? 1 - pass : pass];
      if (void* h = dlopen(lib[0], RTLD_LAZY | RTLD_LOCAL))
        if (void* fn = dlsym(h, lib[1])) return reinterpret_cast<ProcLookup>(fn);
    }
    return nullptr;
  }();
  return lookup;
}

void* get_proc_address(void*, const char* name) {
  ProcLookup lookup = find_lookup();
  return lookup ? lookup(name) : nullptr;
}

constexpr int kFramebufferBinding = 0x8CA6;  // GL_FRAMEBUFFER_BINDING
constexpr unsigned kRenderer = 0x1F01;       // GL_RENDERER

gint logical(std::int32_t v) { return std::max<std::int32_t>(v, 0); }

// The OpenGL renderer GTK's contexts get on this display ("" when there is none), read once from
// a context on a hidden window of its own: a context on the main window would switch that window
// to painting through OpenGL.
std::string gl_renderer() {
  static const std::string name = [] {
    GdkWindowAttr attr{};
    attr.width = attr.height = 1;
    attr.wclass = GDK_INPUT_OUTPUT;
    attr.window_type = GDK_WINDOW_TOPLEVEL;
    GdkWindow* window = gdk_window_new(nullptr, &attr, 0);
    if (!window) return std::string();
    std::string out;
    if (GdkGLContext* gl = gdk_window_create_gl_context(window, nullptr)) {
      if (gdk_gl_context_realize(gl, nullptr)) {
        gdk_gl_context_make_current(gl);
        using GetString = const unsigned char* (*)(unsigned);
        if (auto get = reinterpret_cast<GetString>(get_proc_address(nullptr, "glGetString")))
          if (const unsigned char* r = get(kRenderer)) out = reinterpret_cast<const char*>(r);
        gdk_gl_context_clear_current();
      }
      g_object_unref(gl);
    }
    gdk_window_destroy(window);
    return out;
  }();
  return name;
}

// True for an OpenGL renderer that is a software rasteriser (Mesa's llvmpipe and the like), and
// for none at all: the surfaces then draw through libmpv's software renderer, which costs a
// fraction of composing the whole window through software OpenGL at every video frame.
bool software_rasteriser(std::string_view renderer) {
  std::string lower(renderer);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  if (lower.empty()) return true;
  for (const char* soft : {"llvmpipe", "softpipe", "software", "swrast"})
    if (lower.find(soft) != std::string::npos) return true;
  return false;
}

// The web view above the surfaces draws its page through GDK's OpenGL-to-cairo path, which,
// where the window is not painted through OpenGL, paints nothing for a repaint that covers only
// part of the view: the page vanished over a software-drawn picture at its every new frame, and
// where an area moved away or went. Repainting the whole stack (the layer and the page above)
// keeps the page drawn.
//
// own_repaint is true while it asks: that repaint is no frame of the page (see watch_page).
bool own_repaint = false;

void repaint_stack(GtkWidget* child) {
  GtkWidget* stack = child;
  while (GtkWidget* parent = gtk_widget_get_parent(stack)) {
    stack = parent;
    if (GTK_IS_OVERLAY(stack)) break;
  }
  own_repaint = true;
  gtk_widget_queue_draw(stack);
  own_repaint = false;
}

constexpr const char* kHostKey = "morv-surface-host";
// The surface drawn in an area, for the main-loop task that reads its player's events; unset once
// the surface stops watching, so a task queued before that finds nothing to do.
constexpr const char* kSurfaceKey = "morv-surface";
// A box whose page sends no new frame (nothing around it was redrawn) still moves, this late.
constexpr guint kHoldLimitMs = 1000;
// Boxes kept per surface while they wait; an older one would only be passed over.
constexpr std::size_t kHeldBoxes = 16;

}  // namespace

struct GlSurfaceHost::Surface {
  GtkWidget* area = nullptr;
  mpv_handle* player = nullptr;
  mpv_render_context* render = nullptr;
  std::string error;  // why the render context could not be made
  // Software drawing: the last picture libmpv drew, kept for redraws without a new frame.
  bool software = false;
  cairo_surface_t* picture = nullptr;
  std::unique_ptr<unsigned char, decltype(&std::free)> pixels{nullptr, &std::free};
  // libmpv asks for a redraw only when it has a new frame: when the stream's video output goes
  // (a radio station after a channel, a load that failed) it frees its last frame and asks for
  // nothing, and the area would keep showing the old channel's picture for as long as the next
  // stream plays. A client of its own tells the surface of each change of the video output, and
  // the area is drawn again by libmpv, which draws an empty picture where it holds no frame.
  mpv_handle* video_watch = nullptr;
  bool redraw = false;  // software drawing: libmpv draws the picture again at the next paint

  ~Surface() { drop_picture(); }

  void free_render() {
    if (!render) return;
    unwatch_video();
    if (!software) gtk_gl_area_make_current(GTK_GL_AREA(area));
    mpv_render_context_free(render);  // no update callback runs after this returns
    render = nullptr;
    drop_picture();
  }

  // With the render context: its area is drawn again after each change of the video output.
  void watch_video() {
    video_watch = mpv_create_client(player, "surface");
    if (!video_watch) return;  // the area keeps its last picture, as before the watch
    for (int id = MPV_EVENT_SHUTDOWN; id <= MPV_EVENT_HOOK; ++id)
      if (id != MPV_EVENT_VIDEO_RECONFIG) (void)mpv_request_event(video_watch, static_cast<mpv_event_id>(id), 0);
    g_object_set_data(G_OBJECT(area), kSurfaceKey, this);
    mpv_set_wakeup_callback(video_watch, &Surface::on_wakeup, area);
  }

  void unwatch_video() {
    if (!video_watch) return;
    mpv_set_wakeup_callback(video_watch, nullptr, nullptr);  // no call runs after this returns
    mpv_destroy(video_watch);                                // the player lives on: its own handle is kept
    video_watch = nullptr;
    g_object_set_data(G_OBJECT(area), kSurfaceKey, nullptr);
  }

  static void on_wakeup(void* p) {
    // Any libmpv thread, with libmpv's locks held: only hand the events to the main loop. The area
    // stays alive until the watch is destroyed, which ends these calls first.
    g_idle_add_full(G_PRIORITY_DEFAULT, &Surface::on_video_events, g_object_ref(static_cast<GtkWidget*>(p)), g_object_unref);
  }

  static gboolean on_video_events(gpointer a) {
    auto* s = static_cast<Surface*>(g_object_get_data(G_OBJECT(a), kSurfaceKey));
    if (!s || !s->video_watch) return G_SOURCE_REMOVE;
    // Only video changes and the player's end reach the watch; the queue holds what came since the
    // last look.
    bool changed = false;
    for (;;) {
      const mpv_event_id id = mpv_wait_event(s->video_watch, 0)->event_id;
      if (id == MPV_EVENT_NONE || id == MPV_EVENT_SHUTDOWN) break;
      changed = changed || id == MPV_EVENT_VIDEO_RECONFIG;
    }
    if (changed) s->draw_again();
    return G_SOURCE_REMOVE;
  }

  void draw_again() {
    if (!software) {
      gtk_gl_area_queue_render(GTK_GL_AREA(area));
      return;
    }
    redraw = true;
    repaint_stack(area);
  }

  void drop_picture() {
    if (picture) cairo_surface_destroy(picture);
    picture = nullptr;
    pixels.reset();
  }

  static void on_update(void* p) {
    // libmpv's thread: only hand the redraw to the main loop. The area stays alive until the
    // render context is freed, which ends these calls first.
    auto* area = static_cast<GtkWidget*>(p);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer a) -> gboolean {
          if (GTK_IS_GL_AREA(a)) gtk_gl_area_queue_render(GTK_GL_AREA(a));
          else repaint_stack(GTK_WIDGET(a));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(area), g_object_unref);
  }

  // Without OpenGL, libmpv draws into memory and the picture is painted as an
  // image: the only redraw is the area's own, where software OpenGL in the window would make GTK
  // composite the whole window through it at every frame.
  bool make_software_render() {
    const char* api = MPV_RENDER_API_TYPE_SW;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(api)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    int rc = mpv_render_context_create(&render, player, params);
    if (rc < 0) {
      render = nullptr;
      error = "mpv_render_context_create failed: " + std::to_string(rc);
      return false;
    }
    mpv_render_context_set_update_callback(render, &Surface::on_update, area);
    watch_video();
    return true;
  }

  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer p) {
    auto* s = static_cast<Surface*>(p);
    if (!s->render) return FALSE;
    const int scale = gtk_widget_get_scale_factor(widget);
    const int width = gtk_widget_get_allocated_width(widget) * scale;
    const int height = gtk_widget_get_allocated_height(widget) * scale;
    if (width <= 0 || height <= 0) return TRUE;
    // Only a new frame or a new size is drawn by libmpv; the page's redraws over the area reuse
    // the last picture.
    const bool frame = (mpv_render_context_update(s->render) & MPV_RENDER_UPDATE_FRAME) != 0;
    const bool resized = !s->picture || cairo_image_surface_get_width(s->picture) != width ||
                         cairo_image_surface_get_height(s->picture) != height;
    if (resized) {
      s->drop_picture();
      // Rows and start aligned for libmpv's SIMD paths.
      const std::size_t stride = (static_cast<std::size_t>(width) * 4 + 63) / 64 * 64;
      s->pixels.reset(static_cast<unsigned char*>(std::aligned_alloc(64, stride * static_cast<std::size_t>(height))));
      if (!s->pixels) return TRUE;
      s->picture = cairo_image_surface_create_for_data(s->pixels.get(), CAIRO_FORMAT_RGB24, width, height,
                                                       static_cast<int>(stride));
      cairo_surface_set_device_scale(s->picture, scale, scale);
    }
    if (frame || resized || std::exchange(s->redraw, false)) {
      cairo_surface_flush(s->picture);
      int size[2] = {width, height};
      std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s->picture));
      // CAIRO_FORMAT_RGB24 is a native-endian 32-bit word: blue first in memory here.
      char format[] = "bgr0";
      mpv_render_param params[] = {
          {MPV_RENDER_PARAM_SW_SIZE, size},
          {MPV_RENDER_PARAM_SW_FORMAT, format},
          {MPV_RENDER_PARAM_SW_STRIDE, &stride},
          {MPV_RENDER_PARAM_SW_POINTER, s->pixels.get()},
          {MPV_RENDER_PARAM_INVALID, nullptr},
      };
      mpv_render_context_render(s->render, params);
      cairo_surface_mark_dirty(s->picture);
    }
    cairo_set_source_surface(cr, s->picture, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }

  static void on_realize(GtkGLArea* area, gpointer p) {
    auto* s = static_cast<Surface*>(p);
    gtk_gl_area_make_current(area);
    if (GError* e = gtk_gl_area_get_error(area)) {
      s->error = std::string("OpenGL unavailable: ") + e->message;
      return;
    }
    mpv_opengl_init_params gl{&get_proc_address, nullptr};
    const char* api = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(api)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    int rc = mpv_render_context_create(&s->render, s->player, params);
    if (rc < 0) {
      s->render = nullptr;
      s->error = "mpv_render_context_create failed: " + std::to_string(rc);
      return;
    }
    mpv_render_context_set_update_callback(s->render, &Surface::on_update, s->area);
    s->watch_video();
  }

  static void on_unrealize(GtkGLArea*, gpointer p) { static_cast<Surface*>(p)->free_render(); }

  // The window going away takes the area with it; the host must not touch it afterwards.
  static void on_destroy(GtkWidget*, gpointer p) {
    auto* s = static_cast<Surface*>(p);
    s->free_render();
    s->area = nullptr;
  }

  // Renders only when asked (a new frame, a new size): with GTK's automatic rendering every redraw
  // of the page above the area would have libmpv draw the same frame again.
  // A drawing area moved or resized: the page over where it was and is now is repainted too.
  static void on_allocate(GtkWidget* area, GdkRectangle*, gpointer) {
    if (GTK_IS_GL_AREA(area)) gtk_gl_area_queue_render(GTK_GL_AREA(area));
    else repaint_stack(area);
  }

  static gboolean on_render(GtkGLArea* area, GdkGLContext*, gpointer p) {
    auto* s = static_cast<Surface*>(p);
    if (!s->render) return TRUE;
    (void)mpv_render_context_update(s->render);
    static const auto get_integer =
        reinterpret_cast<void (*)(unsigned, int*)>(get_proc_address(nullptr, "glGetIntegerv"));
    int fbo = 0;
    if (get_integer) get_integer(kFramebufferBinding, &fbo);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    mpv_opengl_fbo target{fbo, gtk_widget_get_allocated_width(GTK_WIDGET(area)) * scale,
                          gtk_widget_get_allocated_height(GTK_WIDGET(area)) * scale, 0};
    int flip_y = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flip_y},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(s->render, params);
    return TRUE;
  }

  // Frees the render context, then removes the area from the layer.
  void remove() {
    free_render();
    g_signal_handlers_disconnect_by_data(area, this);
    GtkWidget* layer = software ? gtk_widget_get_parent(area) : nullptr;
    gtk_widget_destroy(area);
    area = nullptr;
    // The page over where the area was; asked once it is gone, as GTK's own repaint is.
    if (layer) repaint_stack(layer);
  }
};

GlSurfaceHost::GlSurfaceHost(GtkLayout* layer, GtkWidget* page) : layer_(layer), page_(page) {
  // Cleared by GLib if the view goes first (the window is torn down before the host).
  g_object_add_weak_pointer(G_OBJECT(page_), reinterpret_cast<gpointer*>(&page_));
  // The view's window is made again if the view is realised again.
  page_realized_ = g_signal_connect_swapped(
      page_, "realize", G_CALLBACK(+[](GlSurfaceHost* self) { self->watch_page(); }), this);
  watch_page();
}

GlSurfaceHost::~GlSurfaceHost() {
  if (release_source_) g_source_remove(release_source_);
  if (limit_source_) g_source_remove(limit_source_);
  if (page_) {
    g_object_remove_weak_pointer(G_OBJECT(page_), reinterpret_cast<gpointer*>(&page_));
    g_signal_handler_disconnect(page_, page_realized_);
    GdkWindow* window = gtk_widget_get_window(page_);
    if (window && g_object_get_data(G_OBJECT(window), kHostKey) == this) {
      gdk_window_set_invalidate_handler(window, nullptr);
      g_object_set_data(G_OBJECT(window), kHostKey, nullptr);
    }
  }
  for (auto& [id, s] : surfaces_)
    if (s->area) s->remove();
  if (scratch_) cairo_surface_destroy(scratch_);
}

// WebKit asks its view to be redrawn when a new frame of the page has come in, and shows that
// frame at the redraw: an invalidation of the view's window that is not our own repaint is the
// page's next frame.
void GlSurfaceHost::watch_page() {
  GdkWindow* window = gtk_widget_get_window(page_);
  if (!window) return;
  g_object_set_data(G_OBJECT(window), kHostKey, this);
  gdk_window_set_invalidate_handler(window, &GlSurfaceHost::on_page_invalidated);
}

void GlSurfaceHost::on_page_invalidated(GdkWindow* window, cairo_region_t*) {
  auto* self = static_cast<GlSurfaceHost*>(g_object_get_data(G_OBJECT(window), kHostKey));
  if (self && !own_repaint) self->page_drawn();
}

void GlSurfaceHost::page_drawn() {
  shown_.reset();
  if (held_.empty()) return;
  page_frame_ = true;
  schedule_release();
}

void GlSurfaceHost::schedule_release() {
  // Not from inside GDK's invalidation or the page's call: from the main loop, ahead of the
  // window's next paint (GDK paints at a lower priority), so the moved areas are laid out in the
  // frame that shows the page's frame.
  if (!release_source_) release_source_ = g_idle_add_full(G_PRIORITY_HIGH, &GlSurfaceHost::on_release, this, nullptr);
}

gboolean GlSurfaceHost::on_release(gpointer p) {
  auto* self = static_cast<GlSurfaceHost*>(p);
  self->release_source_ = 0;
  self->release_held(false);
  return G_SOURCE_REMOVE;
}

gboolean GlSurfaceHost::on_limit(gpointer p) {
  auto* self = static_cast<GlSurfaceHost*>(p);
  self->limit_source_ = 0;
  self->release_held(true);
  return G_SOURCE_REMOVE;
}

player::FrameMark GlSurfaceHost::shown_mark() {
  if (shown_) return *shown_;
  shown_.emplace();
  if (!page_ || !gtk_widget_is_drawable(page_)) return {};
  const int scale = gtk_widget_get_scale_factor(page_);
  const int width = gtk_widget_get_allocated_width(page_) * scale;
  const int height = gtk_widget_get_allocated_height(page_) * scale;
  if (width <= 0 || height <= 0) return {};
  if (!scratch_ || cairo_image_surface_get_width(scratch_) != width || cairo_image_surface_get_height(scratch_) != height) {
    if (scratch_) cairo_surface_destroy(scratch_);
    scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_set_device_scale(scratch_, scale, scale);
  }
  cairo_t* cr = cairo_create(scratch_);
  // The corner is cleared first: a view that draws nothing must not leave an old mark there.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, 0, 0, 1, 1);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The whole view: GDK's OpenGL-to-cairo path paints nothing for a part of it (see repaint_stack).
  gtk_widget_draw(page_, cr);
  cairo_destroy(cr);
  cairo_surface_flush(scratch_);
  if (cairo_surface_status(scratch_) != CAIRO_STATUS_SUCCESS) return {};
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, cairo_image_surface_get_data(scratch_), sizeof pixel);
  *shown_ = player::read_frame_mark(pixel);
  marks_seen_ = marks_seen_ || shown_->has_value();
  return *shown_;
}

void GlSurfaceHost::release_held(bool limit) {
  const bool page_frame = std::exchange(page_frame_, false);
  bool numbered = false;
  for (const auto& [id, boxes] : held_)
    for (const Held& b : boxes) numbered = numbered || b.frame.has_value();
  const player::FrameMark shown = !limit && numbered ? shown_mark() : player::FrameMark{};
  for (auto it = held_.begin(); it != held_.end();) {
    auto& boxes = it->second;
    // The newest box that may go takes the older ones with it. A numbered box goes once the view
    // holds its frame. A frame without a mark, once the page has shown one, is not the page's
    // frame at the view's size (a resize draws the frame from before it offset): the box waits. Until
    // a mark is seen, and for a box without a number, the view's next frame releases it; every box
    // goes at the limit.
    std::size_t go = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Held& b = boxes[i];
      bool ready = limit || (!b.frame && page_frame);
      if (!ready && b.frame) ready = shown ? player::frame_reached(*shown, *b.frame) : page_frame && !marks_seen_;
      if (ready) go = i + 1;
    }
    if (go == 0) {
      ++it;
      continue;
    }
    const player::Rect rect = boxes[go - 1].rect;
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(go));
    auto s = surfaces_.find(it->first);
    if (s != surfaces_.end() && s->second->area) place(*s->second, rect);
    it = boxes.empty() ? held_.erase(it) : std::next(it);
  }
  if (!held_.empty()) return;
  if (limit_source_) g_source_remove(limit_source_);
  limit_source_ = 0;
  if (scratch_) cairo_surface_destroy(scratch_);
  scratch_ = nullptr;
}

core::Result<player::SurfaceId> GlSurfaceHost::create(mpv_handle* player, player::Rect rect) {
  auto s = std::make_unique<Surface>();
  s->player = player;
  s->software = software_rasteriser(gl_renderer());
  if (s->software) {
    s->area = gtk_drawing_area_new();
    // Drawn in the layer's window like the OpenGL area, with no window of its own to move.
    gtk_widget_set_has_window(s->area, FALSE);
    g_signal_connect(s->area, "draw", G_CALLBACK(&Surface::on_draw), s.get());
    g_signal_connect(s->area, "size-allocate", G_CALLBACK(&Surface::on_allocate), s.get());
    s->make_software_render();
  } else {
    s->area = gtk_gl_area_new();
    gtk_gl_area_set_auto_render(GTK_GL_AREA(s->area), FALSE);
    g_signal_connect(s->area, "realize", G_CALLBACK(&Surface::on_realize), s.get());
    g_signal_connect(s->area, "unrealize", G_CALLBACK(&Surface::on_unrealize), s.get());
    g_signal_connect(s->area, "render", G_CALLBACK(&Surface::on_render), s.get());
    g_signal_connect(s->area, "size-allocate", G_CALLBACK(&Surface::on_allocate), s.get());
  }
  g_signal_connect(s->area, "destroy", G_CALLBACK(&Surface::on_destroy), s.get());
  gtk_widget_set_size_request(s->area, logical(rect.width), logical(rect.height));
  gtk_layout_put(layer_, s->area, rect.x, rect.y);
  gtk_widget_show(s->area);
  // Realised now, not at the next frame: video cannot start before the render context exists.
  gtk_widget_realize(s->area);
  if (!s->render) {
    std::string error = s->error.empty() ? "player surface not realised" : s->error;
    s->remove();
    return core::err(std::move(error));
  }
  const player::SurfaceId id = next_id_++;
  surfaces_.emplace(id, std::move(s));
  return id;
}

void GlSurfaceHost::place(Surface& s, player::Rect rect) {
  gtk_layout_move(layer_, s.area, rect.x, rect.y);
  gtk_widget_set_size_request(s.area, logical(rect.width), logical(rect.height));
}

void GlSurfaceHost::move(player::SurfaceId id, player::Rect rect, player::FrameMark frame) {
  auto it = surfaces_.find(id);
  if (it == surfaces_.end() || !it->second->area) return;
  auto& boxes = held_[id];
  if (boxes.size() >= kHeldBoxes) boxes.erase(boxes.begin());
  boxes.push_back({rect, frame});
  if (!limit_source_) limit_source_ = g_timeout_add(kHoldLimitMs, &GlSurfaceHost::on_limit, this);
  // The view may already hold the frame with this box: the page's call and its frame travel apart.
  if (frame) schedule_release();
}

void GlSurfaceHost::destroy(player::SurfaceId id) {
  held_.erase(id);
  if (held_.empty() && limit_source_) {
    g_source_remove(limit_source_);
    limit_source_ = 0;
  }
  auto it = surfaces_.find(id);
  if (it == surfaces_.end()) return;
  if (it->second->area) it->second->remove();
  surfaces_.erase(it);
}

std::unique_ptr<player::SurfaceHost> make_player_surfaces(GtkLayout* layer, GtkWidget* page) {
  return std::make_unique<GlSurfaceHost>(layer, page);
}

}  // namespace platform::gtk

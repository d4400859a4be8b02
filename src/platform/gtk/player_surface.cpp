#include "platform/gtk/player_surface.h"

#include <dlfcn.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <string>

#include "platform/gtk/player_surfaces.h"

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

gint logical(std::int32_t v) { return std::max<std::int32_t>(v, 0); }

}  // namespace

struct GlSurfaceHost::Surface {
  GtkWidget* area = nullptr;
  mpv_handle* player = nullptr;
  mpv_render_context* render = nullptr;
  std::string error;  // why the render context could not be made

  void free_render() {
    if (!render) return;
    gtk_gl_area_make_current(GTK_GL_AREA(area));
    mpv_render_context_free(render);  // no update callback runs after this returns
    render = nullptr;
  }

  static void on_update(void* p) {
    // libmpv's thread: only hand the redraw to the main loop. The area stays alive until the
    // render context is freed, which ends these calls first.
    auto* area = static_cast<GtkWidget*>(p);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer a) -> gboolean {
          gtk_gl_area_queue_render(GTK_GL_AREA(a));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(area), g_object_unref);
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
  }

  static void on_unrealize(GtkGLArea*, gpointer p) { static_cast<Surface*>(p)->free_render(); }

  // The window going away takes the area with it; the host must not touch it afterwards.
  static void on_destroy(GtkWidget*, gpointer p) {
    auto* s = static_cast<Surface*>(p);
    s->free_render();
    s->area = nullptr;
  }

  static gboolean on_render(GtkGLArea* area, GdkGLContext*, gpointer p) {
    auto* s = static_cast<Surface*>(p);
    if (!s->render) return TRUE;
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
    gtk_widget_destroy(area);
    area = nullptr;
  }
};

GlSurfaceHost::GlSurfaceHost(GtkLayout* layer) : layer_(layer) {}

GlSurfaceHost::~GlSurfaceHost() {
  for (auto& [id, s] : surfaces_)
    if (s->area) s->remove();
}

core::Result<player::SurfaceId> GlSurfaceHost::create(mpv_handle* player, player::Rect rect) {
  auto s = std::make_unique<Surface>();
  s->player = player;
  s->area = gtk_gl_area_new();
  g_signal_connect(s->area, "realize", G_CALLBACK(&Surface::on_realize), s.get());
  g_signal_connect(s->area, "unrealize", G_CALLBACK(&Surface::on_unrealize), s.get());
  g_signal_connect(s->area, "render", G_CALLBACK(&Surface::on_render), s.get());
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

void GlSurfaceHost::move(player::SurfaceId id, player::Rect rect) {
  auto it = surfaces_.find(id);
  if (it == surfaces_.end() || !it->second->area) return;
  gtk_layout_move(layer_, it->second->area, rect.x, rect.y);
  gtk_widget_set_size_request(it->second->area, logical(rect.width), logical(rect.height));
}

void GlSurfaceHost::destroy(player::SurfaceId id) {
  auto it = surfaces_.find(id);
  if (it == surfaces_.end()) return;
  if (it->second->area) it->second->remove();
  surfaces_.erase(it);
}

std::unique_ptr<player::SurfaceHost> make_player_surfaces(GtkLayout* layer) {
  return std::make_unique<GlSurfaceHost>(layer);
}

}  // namespace platform::gtk

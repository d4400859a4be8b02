// The player surfaces of the main window live in a GtkLayout that the shell places under the
// transparent web view. The player module provides the host (GL areas drawn by libmpv's render
// API); the shell only hands it the container.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "player/surface.h"

namespace platform::gtk {

// Called once on the main thread, after the window exists (player_surface.cpp); page is the web
// view drawn over the layer.
std::unique_ptr<player::SurfaceHost> make_player_surfaces(GtkLayout* layer, GtkWidget* page);

}  // namespace platform::gtk

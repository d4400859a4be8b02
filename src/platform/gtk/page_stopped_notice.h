// What the window shows once the shell has stopped loading a page that kept freezing: a line that
// says so, with "Try again" (the start page, loaded afresh) and "Quit" (the window is undecorated,
// so this is the user's way out when nothing else answers).
//
// Threading: main thread only. Ownership: the widget belongs to the overlay it is added to.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace platform::gtk {

inline constexpr const char* kPageStoppedText =
    "The page stopped responding again each time it was reloaded, so it is not loaded again for now.";

class PageStoppedNotice {
 public:
  // Adds the (hidden) notice above everything else in overlay.
  PageStoppedNotice(GtkOverlay* overlay, std::function<void()> try_again, std::function<void()> quit);
  PageStoppedNotice(const PageStoppedNotice&) = delete;
  PageStoppedNotice& operator=(const PageStoppedNotice&) = delete;

  void show();
  void hide();

 private:
  static void on_try_again(GtkButton*, gpointer self);
  static void on_quit(GtkButton*, gpointer self);

  GtkWidget* box_;
  GtkWidget* again_ = nullptr;
  std::function<void()> try_again_;
  std::function<void()> quit_;
};

}  // namespace platform::gtk

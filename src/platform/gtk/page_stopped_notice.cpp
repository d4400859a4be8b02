#include "platform/gtk/page_stopped_notice.h"

#include <utility>

namespace platform::gtk {

namespace {

// Light on the page's dark background, whatever the desktop's theme.
constexpr const char* kStyle =
    ".morv-stopped { background: #26262a; color: #f2f2f2; border-radius: 16px; padding: 24px 28px; }"
    ".morv-stopped label { color: #f2f2f2; font-size: 15px; }"
    ".morv-stopped button { padding: 6px 18px; background-image: none; background-color: #3a3a40;"
    " border-color: #5a5a62; box-shadow: none; }"
    ".morv-stopped button:hover, .morv-stopped button:focus { background-color: #4a4a52; }"
    ".morv-stopped button label { font-size: 13px; }";

}  // namespace

PageStoppedNotice::PageStoppedNotice(GtkOverlay* overlay, std::function<void()> try_again, std::function<void()> quit)
    : box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 18)), try_again_(std::move(try_again)), quit_(std::move(quit)) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(overlay)), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_style_context_add_class(gtk_widget_get_style_context(box_), "morv-stopped");
  gtk_widget_set_halign(box_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box_, GTK_ALIGN_CENTER);

  GtkWidget* text = gtk_label_new(kPageStoppedText);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 48);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(box_), text, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  GtkWidget* again = again_ = gtk_button_new_with_label("Try again");
  GtkWidget* quit_button = gtk_button_new_with_label("Quit");
  g_signal_connect(again, "clicked", G_CALLBACK(on_try_again), this);
  g_signal_connect(quit_button, "clicked", G_CALLBACK(on_quit), this);
  gtk_box_pack_start(GTK_BOX(row), again, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), quit_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), row, FALSE, FALSE, 0);

  gtk_widget_show_all(box_);
  gtk_widget_set_no_show_all(box_, TRUE);
  gtk_widget_hide(box_);
  gtk_overlay_add_overlay(overlay, box_);
}

// The page's process is gone, so the keyboard goes to the notice: Space or Return tries again.
void PageStoppedNotice::show() {
  gtk_widget_show(box_);
  gtk_widget_grab_focus(again_);
}

void PageStoppedNotice::hide() { gtk_widget_hide(box_); }

void PageStoppedNotice::on_try_again(GtkButton*, gpointer self) { static_cast<PageStoppedNotice*>(self)->try_again_(); }

void PageStoppedNotice::on_quit(GtkButton*, gpointer self) { static_cast<PageStoppedNotice*>(self)->quit_(); }

}  // namespace platform::gtk

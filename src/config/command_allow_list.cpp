/*
 * Decides whether the page in a given window may call a shell command. A constant table of command
 * keys is searched by binary search, and each key carries a local-only flag and window-label glob
 * patterns. A call is allowed only if the key is found exactly, the flag is set and some pattern
 * matches the window label. command_allow_list() exposes the one table, and not_allowed_text gives
 * the refusal message. Any command missing from the table is refused.
 */
#include "config/command_allow_list.h"

#include <algorithm>

namespace config {

namespace {

// A pattern without '*' or '?' matches only identical text, so "main" admits the window labelled
// main and no other.
constexpr std::string_view kMainPattern[] = {"main"};
constexpr std::span<const std::string_view> kMain{kMainPattern};

// What the main window is granted: the shell's default sets, four window commands, the platform
// query, open, and the two application plugins' defaults; kept sorted by key.
constexpr AllowEntry kEntries[] = {
    {"plugin:app|bundle_type", true, kMain},
    {"plugin:app|identifier", true, kMain},
    {"plugin:app|name", true, kMain},
    {"plugin:app|register_listener", true, kMain},
    {"plugin:app|remove_listener", true, kMain},
    {"plugin:app|shell_version", true, kMain},
    {"plugin:app|version", true, kMain},
    {"plugin:event|emit", true, kMain},
    {"plugin:event|emit_to", true, kMain},
    {"plugin:event|listen", true, kMain},
    {"plugin:event|unlisten", true, kMain},
    {"plugin:image|from_bytes", true, kMain},
    {"plugin:image|from_path", true, kMain},
    {"plugin:image|new", true, kMain},
    {"plugin:image|rgba", true, kMain},
    {"plugin:image|size", true, kMain},
    {"plugin:menu|append", true, kMain},
    {"plugin:menu|create_default", true, kMain},
    {"plugin:menu|get", true, kMain},
    {"plugin:menu|insert", true, kMain},
    {"plugin:menu|is_checked", true, kMain},
    {"plugin:menu|is_enabled", true, kMain},
    {"plugin:menu|items", true, kMain},
    {"plugin:menu|new", true, kMain},
    {"plugin:menu|popup", true, kMain},
    {"plugin:menu|prepend", true, kMain},
    {"plugin:menu|remove", true, kMain},
    {"plugin:menu|remove_at", true, kMain},
    {"plugin:menu|set_accelerator", true, kMain},
    {"plugin:menu|set_as_app_menu", true, kMain},
    {"plugin:menu|set_as_help_menu_for_nsapp", true, kMain},
    {"plugin:menu|set_as_window_menu", true, kMain},
    {"plugin:menu|set_as_windows_menu_for_nsapp", true, kMain},
    {"plugin:menu|set_checked", true, kMain},
    {"plugin:menu|set_enabled", true, kMain},
    {"plugin:menu|set_icon", true, kMain},
    {"plugin:menu|set_text", true, kMain},
    {"plugin:menu|text", true, kMain},
    {"plugin:mpv|mpv_create", true, kMain},
    {"plugin:mpv|mpv_destroy", true, kMain},
    {"plugin:mpv|mpv_get_tracks", true, kMain},
    {"plugin:mpv|mpv_load_url", true, kMain},
    {"plugin:mpv|mpv_pause", true, kMain},
    {"plugin:mpv|mpv_resize", true, kMain},
    {"plugin:mpv|mpv_resume", true, kMain},
    {"plugin:mpv|mpv_seek", true, kMain},
    {"plugin:mpv|mpv_set_audio_track", true, kMain},
    {"plugin:mpv|mpv_set_sub_scale", true, kMain},
    {"plugin:mpv|mpv_set_sub_track", true, kMain},
    {"plugin:mpv|mpv_set_volume", true, kMain},
    {"plugin:mpv|player_get_properties", true, kMain},
    {"plugin:os|platform", true, kMain},
    {"plugin:path|basename", true, kMain},
    {"plugin:path|dirname", true, kMain},
    {"plugin:path|extname", true, kMain},
    {"plugin:path|is_absolute", true, kMain},
    {"plugin:path|join", true, kMain},
    {"plugin:path|normalize", true, kMain},
    {"plugin:path|resolve", true, kMain},
    {"plugin:path|resolve_directory", true, kMain},
    {"plugin:resources|close", true, kMain},
    {"plugin:shell|open", true, kMain},
    {"plugin:tray|get_by_id", true, kMain},
    {"plugin:tray|new", true, kMain},
    {"plugin:tray|remove_by_id", true, kMain},
    {"plugin:tray|set_icon", true, kMain},
    {"plugin:tray|set_icon_as_template", true, kMain},
    {"plugin:tray|set_menu", true, kMain},
    {"plugin:tray|set_show_menu_on_left_click", true, kMain},
    {"plugin:tray|set_temp_dir_path", true, kMain},
    {"plugin:tray|set_title", true, kMain},
    {"plugin:tray|set_tooltip", true, kMain},
    {"plugin:tray|set_visible", true, kMain},
    {"plugin:updater|install_apk", true, kMain},
    {"plugin:webview|get_all_webviews", true, kMain},
    {"plugin:webview|internal_toggle_devtools", true, kMain},
    {"plugin:webview|webview_position", true, kMain},
    {"plugin:webview|webview_size", true, kMain},
    {"plugin:window|available_monitors", true, kMain},
    {"plugin:window|close", true, kMain},
    {"plugin:window|current_monitor", true, kMain},
    {"plugin:window|cursor_position", true, kMain},
    {"plugin:window|get_all_windows", true, kMain},
    {"plugin:window|inner_position", true, kMain},
    {"plugin:window|inner_size", true, kMain},
    {"plugin:window|internal_toggle_maximize", true, kMain},
    {"plugin:window|is_always_on_top", true, kMain},
    {"plugin:window|is_closable", true, kMain},
    {"plugin:window|is_decorated", true, kMain},
    {"plugin:window|is_enabled", true, kMain},
    {"plugin:window|is_focused", true, kMain},
    {"plugin:window|is_fullscreen", true, kMain},
    {"plugin:window|is_maximizable", true, kMain},
    {"plugin:window|is_maximized", true, kMain},
    {"plugin:window|is_minimizable", true, kMain},
    {"plugin:window|is_minimized", true, kMain},
    {"plugin:window|is_resizable", true, kMain},
    {"plugin:window|is_visible", true, kMain},
    {"plugin:window|minimize", true, kMain},
    {"plugin:window|monitor_from_point", true, kMain},
    {"plugin:window|outer_position", true, kMain},
    {"plugin:window|outer_size", true, kMain},
    {"plugin:window|primary_monitor", true, kMain},
    {"plugin:window|scale_factor", true, kMain},
    {"plugin:window|start_dragging", true, kMain},
    {"plugin:window|theme", true, kMain},
    {"plugin:window|title", true, kMain},
    {"plugin:window|toggle_maximize", true, kMain},
};

}  // namespace

// Wildcard match over the whole text: '?' takes one character and '*' takes any run, including
// none. star remembers the last '*' and mark the text position it began at. On a mismatch the '*'
// absorbs one more character and matching restarts just after it. Example "ma*" on "main": 'm' and
// 'a' match, '*' sets star 2 and mark 2, then each of 'i' and 'n' is absorbed by backtracking, and
// p ends at 3, so the match succeeds. Empty text matches only a pattern of '*' characters.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Three conditions refuse a call: no exact key, local_only unset, or no pattern that matches
// window_label. An entry with an empty pattern list is refused for every window.
bool CommandAllowList::allows(std::string_view command, std::string_view window_label) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), command,
                             [](const AllowEntry& e, std::string_view key) { return e.key < key; });
  if (it == entries_.end() || it->key != command || !it->local_only) return false;
  return std::any_of(it->windows.begin(), it->windows.end(),
                     [&](std::string_view pattern) { return glob_match(pattern, window_label); });
}

const CommandAllowList& command_allow_list() {
  // constexpr makes this constant-initialised, so the table is ready before any call and never
  // changes.
  static constexpr CommandAllowList list{std::span<const AllowEntry>(kEntries)};
  return list;
}

// Builds the refusal text from the command name as given, e.g. "Command x not allowed by ACL".
std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace config

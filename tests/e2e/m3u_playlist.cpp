/*
 * Clears the program's playlists through its commands and adds one M3U playlist: it lists what is
 * there, removes each by its id, then adds the new one, stopping at the first command that fails.
 */
#include "e2e/m3u_playlist.h"

#include "json/writer.h"

namespace e2e {

namespace {
std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }
}  // namespace

std::string use_only_m3u_playlist(Session& s, const std::string& name, const std::string& url) {
  auto before = s.invoke("list_playlists");
  if (!before.ok || !before.value.is_array()) return "list_playlists: " + text(before.value);
  for (const auto& p : before.value.as_array()) {
    auto removed = s.invoke("remove_playlist", R"({"id":)" + json::to_string(*p.find("id")) + "}");
    if (!removed.ok) return "remove_playlist: " + text(removed.value);
  }
  // The name and url pass through the JSON writer, so quotes in them stay escaped.
  auto added = s.invoke("add_m3u_playlist", R"({"name":)" + json::to_string(json::Value(name)) + R"(,"url":)" + json::to_string(json::Value(url)) + "}");
  return added.ok ? "" : "add_m3u_playlist: " + text(added.value);
}

}  // namespace e2e

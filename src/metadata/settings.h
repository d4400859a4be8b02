// Settings of the metadata and update clients that are not user data: where the movie database,
// OMDb, the chart feeds and the update server live, and the movie-database key.
//
// Every value has a built-in default (the key's comes from the build, MORV_TMDB_API_KEY; it is
// empty unless the build supplies one) and can be replaced from the environment, so tests and
// developers point the clients at a local server:
//   MORV_TMDB_URL, MORV_TMDB_API_KEY, MORV_TMDB_IMAGE_URL, MORV_OMDB_URL, MORV_CHART_URL,
//   MORV_UPDATE_URL, MORV_UPDATE_ALLOW_LOOPBACK_HTTP=1 (installers over plain http from
//   127.0.0.1 only; for tests) and MORV_UPDATE_MAX_BYTES (the largest installer saved, in bytes).
// Addresses are kept without a trailing slash. The page can change none of these.
//
// The key is a secret of the build: it goes into request addresses and nowhere else (no error
// text, no log line, no record).
#pragma once

#include <cstdint>
#include <string>

namespace metadata {

struct Settings {
  std::string tmdb_api_base;
  std::string tmdb_api_key;  // empty: no key, the movie-database commands refuse to run
  std::string tmdb_image_base;
  std::string omdb_api_base;
  std::string chart_feed_base;
  std::string update_base;
  bool allow_loopback_http_installer = false;
  std::uint64_t max_installer_bytes = std::uint64_t{2} << 30;

  // Built-in defaults overridden by the environment; read on every call (cheap), so a command
  // always sees the current environment.
  static Settings current();
};

}  // namespace metadata

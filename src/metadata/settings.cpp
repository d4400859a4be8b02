/*
 * Builds the settings from the environment on each call, falling back to fixed public addresses
 * and the build's key, with addresses stripped of trailing slashes and the installer limit taken
 * only from a plain decimal number.
 */
#include "metadata/settings.h"

#include <cstdlib>
#include <string_view>

#ifndef MORV_TMDB_API_KEY_DEFAULT
#define MORV_TMDB_API_KEY_DEFAULT ""
#endif

namespace metadata {
namespace {

std::string without_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A variable that is set but empty returns empty, not the fallback.
std::string from_env(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

}  // namespace

Settings Settings::current() {
  Settings s;
  s.tmdb_api_base = without_trailing_slash(from_env("MORV_TMDB_URL", "https://api.themoviedb.org"));
  s.tmdb_api_key = from_env("MORV_TMDB_API_KEY", MORV_TMDB_API_KEY_DEFAULT);
  s.tmdb_image_base = without_trailing_slash(from_env("MORV_TMDB_IMAGE_URL", "https://image.tmdb.org"));
  s.omdb_api_base = without_trailing_slash(from_env("MORV_OMDB_URL", "https://www.omdbapi.com"));
  s.chart_feed_base = without_trailing_slash(from_env("MORV_CHART_URL", "https://rss.imdb.com"));
  s.update_base = without_trailing_slash(from_env("MORV_UPDATE_URL", "https://updates.morvellance.app"));
  s.allow_loopback_http_installer = from_env("MORV_UPDATE_ALLOW_LOOPBACK_HTTP", "") == "1";
  if (const char* max = std::getenv("MORV_UPDATE_MAX_BYTES")) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(max, &end, 10);
    // An empty value, a sign, a leading blank or trailing text such as "5MB" leaves the default in
    // place.
    if (*max >= '0' && *max <= '9' && end && *end == 0) s.max_installer_bytes = n;
  }
  return s;
}

}  // namespace metadata

/*
 * Fetches the chart feed with a ten-second timeout and a capped body, then turns it into titles.
 * The body is decoded lossily and scanned line by line; title lines are unwrapped and cleaned, and
 * the list is cut to kMaxChartTitles. Network failures are mapped to the fixed wordings of
 * http_text.h.
 */
#include "metadata/chart.h"

#include <chrono>

#include "metadata/http_text.h"
#include "core/utf8.h"
#include "net/http.h"

namespace metadata {
namespace {

// Both the prefix and the suffix must match; otherwise s is left unchanged and false is returned.
bool strip(std::string_view& s, std::string_view prefix, std::string_view suffix) {
  if (s.size() < prefix.size() + suffix.size()) return false;
  if (s.substr(0, prefix.size()) != prefix || s.substr(s.size() - suffix.size()) != suffix) return false;
  s = s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
  return true;
}

}  // namespace

// Stops at the first byte that is neither a digit nor a dot, so "12. Dune" leaves " Dune" and the
// caller trims it.
std::string_view strip_rank_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  return s.substr(i);
}

std::vector<std::string> extract_rss_titles(std::string_view feed) {
  std::vector<std::string> out;
  bool channel_title_seen = false;
  while (!feed.empty()) {
    auto nl = feed.find('\n');
    std::string_view line = feed.substr(0, nl);
    feed = nl == std::string_view::npos ? std::string_view() : feed.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = core::trim_unicode(line);
    // The CDATA form is tried first because the plain form also matches a CDATA line and would
    // keep the "<![CDATA[" markers.
    if (!strip(line, "<title><![CDATA[", "]]></title>") && !strip(line, "<title>", "</title>")) continue;
    if (!channel_title_seen) {
      channel_title_seen = true;
      continue;
    }
    auto title = core::trim_unicode(strip_rank_prefix(core::trim_unicode(line)));
    // Only the last " (" is cut, so "Dune (Part Two) (2024)" becomes "Dune (Part Two)".
    if (auto cut = title.rfind(" ("); cut != std::string_view::npos) title = title.substr(0, cut);
    if (!title.empty()) out.emplace_back(title);
  }
  return out;
}

std::string chart_address(const Settings& s, std::string_view media_type) {
  return s.chart_feed_base + (media_type == "tv" ? "/chart/tvmeter" : "/chart/moviemeter");
}

core::Result<std::vector<std::string>> fetch_imdb_trending(const Settings& s, const std::string& media_type) {
  const std::string url = chart_address(s, media_type);
  net::Options o;
  o.timeout = std::chrono::seconds(10);
  o.user_agent = std::string(kChartUserAgent);
  o.max_body = kMaxMetadataBody;
  const net::Client client(o);
  auto r = client.get(url);
  if (!r) {
    const auto& e = r.error();
    // Body-read failures never show the address, and build failures carry no prefix. All other
    // stages say "Fetch failed: " and add the address.
    if (e.stage == net::Stage::Read) return core::err("Body read failed: " + std::string(kDecodeError));
    if (e.stage == net::Stage::Build) return core::err(std::string(kBuilderError));
    return core::err("Fetch failed: " + describe_for_url(e, url));
  }
  auto titles = extract_rss_titles(core::utf8_lossy(r.value().body));
  if (titles.empty()) return core::err(std::string(kNoChartTitles));
  if (titles.size() > kMaxChartTitles) titles.resize(kMaxChartTitles);
  return titles;
}

}  // namespace metadata

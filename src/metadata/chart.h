// The chart titles feed: an RSS chart read line by line into up to thirty plain titles.
//
// The feed is taken as text (bad UTF-8 replaced), never parsed as XML: only lines that hold one
// whole title element count, the first of them is the channel's own title, and each item title
// loses its rank prefix ("12.") and its last parenthesised part (" (2024)"). Entities stay as sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "metadata/settings.h"

namespace metadata {

inline constexpr std::size_t kMaxChartTitles = 30;
inline constexpr std::string_view kNoChartTitles = "No titles found in IMDb RSS feed";
inline constexpr std::string_view kChartUserAgent = "Mozilla/5.0 (compatible; Morvellance/1.0)";

std::string_view strip_rank_prefix(std::string_view s);
std::vector<std::string> extract_rss_titles(std::string_view feed);
// The feed's address: the TV chart for exactly "tv", the movie chart otherwise.
std::string chart_address(const Settings& s, std::string_view media_type);

core::Result<std::vector<std::string>> fetch_imdb_trending(const Settings& s, const std::string& media_type);

}  // namespace metadata

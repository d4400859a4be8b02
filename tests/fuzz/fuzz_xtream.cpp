// A panel's answers as arbitrary bytes: each list and the series details are read as records and
// mapped to catalogue records. Reading answers a value or an error; what is mapped from valid
// UTF-8 is written as JSON that reads back, and every stream address starts with its prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "json/codec.h"
#include "json/value.h"
#include "playlist/catalogue.h"
#include "playlist/xtream_map.h"
#include "playlist/xtream_records.h"

namespace {

using namespace playlist;
using namespace playlist::xtream;

template <class R>
void check_written(const R& records, bool utf8_in) {
  const std::string text = json::to_json(records);
  if (!json::parse(text)) std::abort();
  if (utf8_in && !core::is_valid_utf8(text)) std::abort();
}

void check_address(const std::string& url, const std::string& prefix) {
  if (!url.starts_with(prefix)) std::abort();
}

// One list read as T records and mapped to R records (stream addresses under prefix).
template <class R, class T, class Map>
void map_list(std::string_view text, bool utf8, const std::string& prefix, Map&& map) {
  auto list = json::from_text<std::vector<T>>(text);
  if (!list) return;
  std::vector<R> out;
  for (auto& item : list.value()) {
    auto r = map(std::move(item));
    if (!r) continue;
    if constexpr (requires { r->stream_url; }) check_address(r->stream_url, prefix);
    out.push_back(std::move(*r));
  }
  check_written(out, utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = core::is_valid_utf8(text);
  const StreamContext cx("http://panel.example:8080", "us er", "p&ss/");
  CategoryTable table{{"1", "News"}, {"2", "Films"}};

  map_list<Channel, XtreamStream>(text, utf8, cx.live_prefix(),
                                  [&](XtreamStream&& x) { return map_live_stream(std::move(x), table, cx, "pl"); });
  map_list<Movie, XtreamVod>(text, utf8, cx.movie_prefix(),
                             [&](XtreamVod&& x) { return map_vod(std::move(x), table, cx, "pl"); });
  map_list<SeriesItem, XtreamSeries>(text, utf8, "",
                                     [&](XtreamSeries&& x) { return map_series(std::move(x), table, "pl"); });
  if (auto info = json::from_text<XtreamSeriesInfo>(text)) {
    SeriesDetail d = map_series_info(std::move(info.value()), cx, "pl", 7);
    for (const auto& [key, episodes] : d.seasons)
      for (const auto& e : episodes) check_address(e.stream_url, cx.series_prefix());
    check_written(d, utf8);
  }
  (void)json::from_text<ApiRoot>(text);
  (void)json::from_text<std::vector<XtreamCategory>>(text);
  return 0;
}

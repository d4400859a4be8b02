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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = core::is_valid_utf8(text);
  const StreamContext cx("http://panel.example:8080", "us er", "p&ss/");
  CategoryTable table{{"1", "News"}, {"2", "Films"}};

  if (auto list = json::from_text<std::vector<XtreamStream>>(text)) {
    std::vector<Channel> out;
    for (auto& s : list.value())
      if (auto c = map_live_stream(std::move(s), table, cx, "pl")) {
        check_address(c->stream_url, cx.live_prefix());
        out.push_back(std::move(*c));
      }
    check_written(out, utf8);
  }
  if (auto list = json::from_text<std::vector<XtreamVod>>(text)) {
    std::vector<Movie> out;
    for (auto& v : list.value())
      if (auto m = map_vod(std::move(v), table, cx, "pl")) {
        check_address(m->stream_url, cx.movie_prefix());
        out.push_back(std::move(*m));
      }
    check_written(out, utf8);
  }
  if (auto list = json::from_text<std::vector<XtreamSeries>>(text)) {
    std::vector<SeriesItem> out;
    for (auto& s : list.value())
      if (auto it = map_series(std::move(s), table, "pl")) out.push_back(std::move(*it));
    check_written(out, utf8);
  }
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

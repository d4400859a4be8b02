// A generated 100,000-entry get_vod_streams answer served by the fake panel on 127.0.0.1.
// Measured in one run: the time from request to finished Movie JSON (the movie pair, reading,
// mapping, writing) against a plain libcurl download of the same body, and the process's peak
// memory growth during the request against the body size.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "json/codec.h"
#include "net/http.h"
#include "playlist/xtream.h"
#include "support/http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 100000;
constexpr int kRuns = 5;

std::string generate_vod_list(int n) {
  std::string out = "[";
  char buf[1024];
  for (int i = 1; i <= n; ++i) {
    // Shaped like a real panel's entry, with the forms panels mix: string and number ratings,
    // string ids, escaped slashes, non-ASCII titles, unknown keys.
    int len = std::snprintf(
        buf, sizeof buf,
        R"x(%s{"num":%d,"name":"Film n\u00ba %d – Édition %d (20%02d)","stream_type":"movie","stream_id":%s,)x"
        R"x("stream_icon":"http:\/\/img.panel.example\/posters\/%08x.jpg","rating":%s,"rating_5based":%d.%d,)x"
        R"x("added":"16%08d","is_adult":"0","category_id":"%d","container_extension":"%s","custom_sid":"",)x"
        R"x("direct_source":"","plot":"A story about number %d and what became of it.","releaseDate":"20%02d-0%d-1%d",)x"
        R"x("duration_secs":%d,"tmdb_id":"%d"})x",
        i == 1 ? "" : ",", i, i, i % 7, i % 25, (i % 3 == 0) ? ("\"" + std::to_string(i) + "\"").c_str()
                                                               : std::to_string(i).c_str(),
        unsigned(i * 2654435761u), (i % 2) ? ("\"" + std::to_string(i % 10) + ".5\"").c_str() : "7.5", i % 5,
        i % 10, i, i % 40, (i % 4 == 0) ? "mkv" : "mp4", i, i % 25, 1 + i % 9, i % 10, 3600 + i % 5000, 10000 + i);
    out.append(buf, std::size_t(len));
  }
  out += "]";
  return out;
}

std::size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Resets the kernel's peak-RSS mark so VmHWM then measures one phase.
void reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

std::size_t peak_rss_bytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

size_t append(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

// The reference: libcurl alone into one buffer of the announced size (no regrowth).
std::size_t curl_download(const std::string& url, std::size_t announced) {
  std::string body;
  body.reserve(announced);
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  return body.size();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto body = std::make_shared<const std::string>(generate_vod_list(kEntries));
  testsupport::HttpServer panel;
  // Served in pieces from one shared buffer, so the server adds no copy of the body per request.
  panel.route("/player_api.php", [body](const testsupport::HttpRequest& r) {
    if (r.param("action") == "get_vod_categories") {
      std::string cats = "[";
      for (int i = 0; i < 40; ++i)
        cats += std::string(i ? "," : "") + R"({"category_id":")" + std::to_string(i) +
                R"(","category_name":"Category )" + std::to_string(i) + "\"}";
      return testsupport::HttpResponse::json(cats + "]");
    }
    testsupport::HttpResponse resp;
    resp.headers.emplace_back("Content-Type", "application/json");
    resp.headers.emplace_back("Content-Length", std::to_string(body->size()));
    std::size_t at = 0;
    resp.stream = [body, at](std::string& next) mutable {
      const std::size_t n = std::min<std::size_t>(256 * 1024, body->size() - at);
      next.assign(*body, at, n);
      at += n;
      return at < body->size();
    };
    return resp;
  });
  const std::string list_url = panel.url("/player_api.php?username=u&password=p&action=get_vod_streams");
  playlist::xtream::XtreamClient client(panel.url(), "u", "p");

  std::vector<double> download, ours, full, via_records;
  std::size_t json_size = 0, movies = 0, peak_growth = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = Clock::now();
    std::size_t got = curl_download(list_url, body->size());
    download.push_back(ms(Clock::now() - t0));
    if (got != body->size()) {
      std::fprintf(stderr, "bench_xtream: download gave %zu of %zu bytes\n", got, body->size());
      return 1;
    }

    // This program's HTTP client alone, holding the body as the Xtream client does.
    t0 = Clock::now();
    auto plain = net::Client().get(list_url);
    ours.push_back(ms(Clock::now() - t0));
    if (!plain || plain->body.size() != body->size()) {
      std::fprintf(stderr, "bench_xtream: net::Client download failed\n");
      return 1;
    }
    plain = net::HttpError{net::Stage::Read, ""};

    const std::size_t before = rss_bytes();
    reset_peak();
    t0 = Clock::now();
    auto answer = client.vod_json("pl-bench");
    full.push_back(ms(Clock::now() - t0));
    if (!answer) {
      std::fprintf(stderr, "bench_xtream: %s\n", answer.error().c_str());
      return 1;
    }
    const std::size_t peak = peak_rss_bytes();
    peak_growth = std::max(peak_growth, peak > before ? peak - before : 0);
    json_size = answer->size();
    answer = std::string();

    // The same answer through records: the list of Movie first, then its JSON.
    t0 = Clock::now();
    auto records = client.vod("pl-bench");
    std::string out = json::to_json(records.value());
    via_records.push_back(ms(Clock::now() - t0));
    movies = records->size();
  }

  const double d = median(download), f = median(full);
  std::printf("xtream: body %.1f MB, %d entries -> %zu movies, answer %.1f MB\n", double(body->size()) / 1e6,
              kEntries, movies, double(json_size) / 1e6);
  std::printf("xtream: libcurl download %.1f ms (net::Client %.1f ms); request to Movie JSON %.1f ms "
              "(through a list of Movie: %.1f ms)\n",
              d, median(ours), f, median(via_records));
  std::printf("xtream: time ratio %.2f (goal <= 1.5)\n", f / d);
  std::printf("xtream: peak memory growth %.1f MB = %.2f x body (goal <= 3)\n", double(peak_growth) / 1e6,
              double(peak_growth) / double(body->size()));
  curl_global_cleanup();
  return 0;
}

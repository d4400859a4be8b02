// Reading a generated 50 MB array of records: our strict record reader against nlohmann-json's
// parser and simdjson's DOM parser on the same bytes, in the same run. Prints ratios.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "json/codec.h"

namespace {

// One record of the generated array; poster_url is the only optional member, so the generator can
// leave it out on some records.
struct Rec {
  std::string key;
  double position_sec = 0;
  double duration_sec = 0;
  std::string title;
  std::optional<std::string> poster_url;
  std::string stream_url;
  std::int64_t updated_at = 0;
};

// The field table for Rec, built once as a function-local static and returned by reference; its
// unnamed pointer parameter is never read, so only its type matters, and poster_url is the one
// field marked json::Optional.
const json::Record<Rec>& json_record(const Rec*) {
  static const json::Record<Rec> r("ResumeEntry", {
      json::field<&Rec::key>("key"), json::field<&Rec::position_sec>("position_sec"),
      json::field<&Rec::duration_sec>("duration_sec"), json::field<&Rec::title>("title"),
      json::field<&Rec::poster_url>("poster_url", json::Optional), json::field<&Rec::stream_url>("stream_url"),
      json::field<&Rec::updated_at>("updated_at"),
  });
  return r;
}

// Returns the fastest wall time of `runs` calls to f. The start value 1e30 is beaten by the first
// run; with runs <= 0 it comes back unchanged.
template <class F>
double best_of(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process for every contender alike, so repeated runs measure the
  // parsers rather than the kernel's page faults.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // argv[1] is a size in MiB, 50 by default, so the target is 50 << 20 = 52428800 bytes;
  // std::stoul throws on a non-numeric argument.
  std::size_t target = (argc > 1 ? std::stoul(argv[1]) : 50) << 20;
  // A fixed seed makes every run build the same records, so timings compare across runs.
  std::mt19937_64 rng(42);
  std::vector<Rec> recs;
  std::size_t approx = 0;
  // Each record counts as 260 bytes toward the target, so 50 MiB gives ceil(52428800 / 260) =
  // 201650 records; the real text size differs and is printed after serialising.
  while (approx < target) {
    Rec r;
    auto n = recs.size();
    r.key = "playlist:3f2a9c1e-0000-4000-8000-" + std::to_string(n) + ":vod:" + std::to_string(rng() % 1000000);
    r.position_sec = static_cast<double>(rng() % 100000) / 7.0;
    r.duration_sec = 5400.5;
    // Embedded quotes and non-ASCII characters make every parser handle escapes and multibyte
    // UTF-8.
    r.title = "Película número " + std::to_string(n) + " \"quoted\" – ünïcödé";
    // Records whose index divides by 3 (0, 3, 6, ...) get no poster_url, so a third of the records
    // exercise the optional field.
    if (n % 3) r.poster_url = "https://img.example.invalid/p/" + std::to_string(n) + ".jpg";
    r.stream_url = "http://provider.invalid:8080/movie/user/pass/" + std::to_string(n) + ".mkv";
    r.updated_at = 1700000000 + static_cast<std::int64_t>(n);
    approx += 260;
    recs.push_back(std::move(r));
  }
  std::string text = json::to_pretty_json(recs);
  std::printf("json: %zu records, %.1f MB\n", recs.size(), text.size() / 1048576.0);

  std::size_t ours_count = 0;
  double ours = best_of(5, [&] {
    auto r = json::from_text<std::vector<Rec>>(text);
    // A failed parse aborts rather than being timed as a fast run.
    if (!r) std::abort();
    ours_count = r->size();
  });
  double nl = best_of(5, [&] {
    auto j = nlohmann::json::parse(text);
    // The element count is checked against our reader's count, which the earlier timing sets, so
    // all parsers must agree on the same bytes.
    if (j.size() != ours_count) std::abort();
  });
  simdjson::dom::parser parser;
  // The padded copy is made outside the timed lambda, and one parser object serves all five runs.
  simdjson::padded_string padded(text);
  double simd = best_of(5, [&] {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc)) std::abort();
  });
  std::printf("json: strict reader %.3f s, nlohmann %.3f s, simdjson %.3f s\n", ours, nl, simd);
  // nl / ours above 1 means the strict reader is faster; 0.1 s against 0.3 s prints 3.00x.
  std::printf("json: speed vs nlohmann-json: %.2fx (goal >= 3x)\n", nl / ours);
  std::printf("json: speed vs simdjson (reference): %.2fx\n", simd / ours);
  return 0;
}

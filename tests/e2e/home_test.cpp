// The Home page in the real program: a catalogue from a local M3U host fills the banner and the
// category rows, and Ctrl+Shift+E writes the category file into the download folder, a second
// export of the same day under a name of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/session.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace fs = std::filesystem;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 300 x 450 poster picture (one frame of a test pattern) as PNG.
bool make_poster(const fs::path& file, const std::string& pattern) {
  return e2e::run_ffmpeg({"-f", "lavfi", "-i", pattern + "=size=300x450", "-frames:v", "1", file.string()});
}

struct Entry {
  std::string name;
  std::string group;
};

// Titles the category tables know, titles placed by their provider category, and two versions
// of one title.
std::vector<Entry> catalogue() {
  std::vector<Entry> out = {
      {"|EN| Toy Story (1995) 4K", "US | VOD Animation"},
      {"FR - Toy Story", "FR | VOD Animation"},
      {"12 Angry Men", "US | VOD Drama"},
      {"Casablanca", "US | VOD Drama"},
      {"The Matrix", "US | VOD Sci-Fi"},
      {"Scream", "US | VOD Horror"},
      {"Heat, \"Director's Cut\"", "US | VOD Crime"},
  };
  const char* groups[] = {"US | VOD Action", "UK | VOD Comedy", "|EN| NETFLIX", "US | VOD Western", "DE | VOD Family",
                          "US | VOD Misc"};
  const char* words[] = {"Garden", "Island", "Secrets", "Empire", "Harbour", "Falcon", "Winter", "Signal"};
  for (int i = 0; i < 30; i++)
    out.push_back({std::string("Movie ") + words[i % 8] + " " + words[(i * 3 + 1) % 8] + " " + std::to_string(i + 1),
                   groups[i % 6]});
  return out;
}

std::string m3u(const std::vector<Entry>& entries, const std::string& base) {
  std::string out = "#EXTM3U\n";
  for (size_t i = 0; i < entries.size(); i++) {
    out += "#EXTINF:-1 tvg-logo=\"" + base + "/poster" + std::to_string(i % 3) + ".png\" group-title=\"" +
           entries[i].group + "\"," + entries[i].name + "\n";
    out += "http://127.0.0.1:9/movie/u/p/" + std::to_string(1000 + i) + ".mp4\n";
  }
  return out;
}

std::string csv_field(const std::string& v) {
  if (v.find_first_of(",\"\n\r") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The export the page must write: no ratings, so no "Trending Now"; one row per provider
// category in the order categories first occur.
std::string expected_csv(const std::vector<Entry>& entries) {
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  for (const auto& e : entries) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == e.group; });
    if (it == rows.end()) rows.push_back({e.group, {e.name}});
    else it->second.push_back(e.name);
  }
  std::string out = "Type,Category,Title";
  for (const auto& [group, names] : rows)
    for (const auto& n : names) out += "\nMovies," + csv_field(group) + "," + csv_field(n);
  return out;
}

std::string utc_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Presses Ctrl+Shift+E in the page (the physical key E).
constexpr const char* kPressExport = R"JS(
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'E', code: 'KeyE', ctrlKey: true, shiftKey: true, bubbles: true }));
  return true;
)JS";

}  // namespace

TEST(Home, RowsFromTheCatalogueAndTheCategoryExportIntoTheDownloadFolder) {
  const fs::path media = e2e::Session::output_dir() / "home-media";
  fs::remove_all(media);
  fs::create_directories(media);
  const char* patterns[] = {"testsrc2", "smptebars", "rgbtestsrc"};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(make_poster(media / ("poster" + std::to_string(i) + ".png"), patterns[i])) << "ffmpeg made no poster";

  const auto entries = catalogue();
  testsupport::HttpServer host;
  const std::string base = "http://localhost:" + std::to_string(host.port());
  host.route("/list.m3u", testsupport::HttpResponse::text(m3u(entries, base), "audio/x-mpegurl"));
  host.route("/poster*", [&](const testsupport::HttpRequest& req) {
    const fs::path file = media / fs::path(req.path).filename();
    auto r = testsupport::HttpResponse::text(fs::is_regular_file(file) ? read_file(file) : "", "image/png");
    if (!fs::is_regular_file(file)) r.status = 404;
    return r;
  });

  auto& s = e2e::session();
  const fs::path downloads = s.data_home() / "Downloads";
  fs::remove_all(downloads);
  auto before = s.invoke("list_playlists");
  ASSERT_TRUE(before.ok && before.value.is_array()) << text(before.value);
  for (const auto& p : before.value.as_array())
    ASSERT_TRUE(s.invoke("remove_playlist", R"({"id":)" + json::to_string(*p.find("id")) + "}").ok);
  auto added = s.invoke("add_m3u_playlist", R"({"name":"E2E Home","url":)" + json::to_string(json::Value(host.url("/list.m3u"))) + "}");
  ASSERT_TRUE(added.ok) << text(added.value);

  s.execute("setTimeout(() => location.assign('/'), 0); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname === '/' && !!document.querySelector('.sidebar') &&"
                         " !document.querySelector('.splash-overlay') && document.querySelectorAll('.h-row').length > 3;",
                         45000))
      << "no rows: " << text(s.execute("return location.href + ' ' + (document.querySelector('.home-page')?.textContent ?? '');"));
  const std::string titles = text(s.execute("return [...document.querySelectorAll('.h-row-title')].map((e) => e.textContent).join('|');"));
  EXPECT_EQ(titles.rfind("Trending Now|", 0), 0u) << titles;
  for (const char* named : {"Netflix", "Disney+", "CLASSIC", "SCI-FI FANTASY", "HORROR", "ACTION", "COMEDY", "WESTERN"})
    EXPECT_NE(titles.find(std::string("|") + named + "|"), std::string::npos) << named << " missing from " << titles;
  EXPECT_TRUE(s.wait_for("return !!document.querySelector('.hero-banner .hero-title') &&"
                         " [...document.querySelectorAll('.hero-bg-img.active')].some((i) => i.complete && i.naturalWidth === 300) &&"
                         " [...document.querySelectorAll('.h-row img')].filter((i) => i.complete && i.naturalWidth === 300).length >= 5;",
                         20000))
      << "the banner or the posters did not load";
  const fs::path shot = e2e::Session::output_dir() / "home.png";
  ASSERT_TRUE(s.screenshot(shot));
  std::cout << "screenshot: " << shot.string() << "\n";
  // The named rows below the banner.
  s.execute("const rows = document.querySelectorAll('.h-row'); rows[1].scrollIntoView({ block: 'start' }); return true;");
  ASSERT_TRUE(s.wait_for("const r = document.querySelectorAll('.h-row')[1].getBoundingClientRect(); return Math.abs(r.top) < 60;", 5000));
  const fs::path rows_shot = e2e::Session::output_dir() / "home-rows.png";
  ASSERT_TRUE(s.screenshot(rows_shot));
  std::cout << "screenshot: " << rows_shot.string() << "\n";

  const std::string want = expected_csv(entries);
  const std::string name = "morvellance-categories-" + utc_today();
  const fs::path first = downloads / (name + ".csv");
  const fs::path second = downloads / (name + " (2).csv");
  auto file_is = [&](const fs::path& p) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::is_regular_file(p) && read_file(p) == want) return true;
      s.wait_for("return document.querySelector('.export-toast') === null;", 200);
    }
    return false;
  };

  ASSERT_EQ(text(s.execute(kPressExport)), "true");
  EXPECT_TRUE(file_is(first)) << "no " << first << " with the catalogue; it holds: " << read_file(first);
  ASSERT_TRUE(s.wait_for("return document.querySelector('.export-toast') === null;", 20000)) << "the toast stayed";
  ASSERT_EQ(text(s.execute(kPressExport)), "true");
  EXPECT_TRUE(file_is(second)) << "no " << second << "; folder: "
                               << [&] {
                                    std::string all;
                                    for (const auto& f : fs::directory_iterator(downloads)) all += f.path().filename().string() + " ";
                                    return all;
                                  }();
  EXPECT_EQ(read_file(first), want);
}

#include "playlist/m3u.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.h"
#include "playlist/ids.h"
#include "support/http_server.h"

namespace {

using playlist::M3uContent;

// One expected entry: 'C' channel or 'M' movie, then name, url, logo, group, tvg-id ("-" = absent).
struct Want {
  char kind;
  std::string name, url, logo = "-", group = "-", tvg = "-";
};

struct Case {
  const char* label;
  std::string body;
  std::vector<Want> want;
  std::string error = "";  // expected error text instead of entries
};

std::string opt(const std::optional<std::string>& v) { return v ? *v : "-"; }

std::vector<Want> flatten(const M3uContent& c, const std::string& body) {
  // Keep the text order across both kinds by the position of each URL in the body.
  std::vector<std::pair<std::size_t, Want>> all;
  std::size_t from_c = 0, from_m = 0;
  for (const auto& ch : c.channels) {
    from_c = body.find(ch.stream_url, from_c);
    all.push_back({from_c++, {'C', ch.name, ch.stream_url, opt(ch.logo), opt(ch.group_title), opt(ch.epg_channel_id)}});
  }
  for (const auto& m : c.movies) {
    from_m = body.find(m.stream_url, from_m);
    all.push_back({from_m++, {'M', m.name, m.stream_url, opt(m.poster), opt(m.genre), "-"}});
  }
  std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<Want> out;
  for (auto& [pos, w] : all) out.push_back(w);
  return out;
}

const std::string kPreviewPrefix = "No #EXTINF entries found. Response may not be an M3U playlist. Preview: ";

std::vector<Case> cases() {
  return {
      {"no header, one channel",
       "#EXTINF:-1 tvg-id=\"a.uk\" tvg-logo=\"http://l/a.png\" group-title=\"News\",Alpha\nhttp://h/live/1.ts\n",
       {{'C', "Alpha", "http://h/live/1.ts", "http://l/a.png", "News", "a.uk"}}},
      {"header and CRLF lines",
       "#EXTM3U\r\n#EXTINF:-1,One\r\nhttp://h/1.m3u8\r\n#EXTINF:-1,Two\r\nhttp://h/2.mp4\r\n",
       {{'C', "One", "http://h/1.m3u8"}, {'M', "Two", "http://h/2.mp4"}}},
      {"byte-order mark before the first entry is ignored",
       "\xEF\xBB\xBF#EXTINF:-1,First\nhttp://h/1.ts\n", {{'C', "First", "http://h/1.ts"}}},
      {"byte-order mark before the header",
       "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,First\nhttp://h/1.ts\n", {{'C', "First", "http://h/1.ts"}}},
      {"comment between info and URL keeps the entry",
       "#EXTM3U\n#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=x\n#EXTGRP:G\nhttp://h/a.ts\n", {{'C', "A", "http://h/a.ts"}}},
      {"two info lines in a row: the second wins",
       "#EXTINF:-1 group-title=\"G1\",First\n#EXTINF:-1 group-title=\"G2\",Second\nhttp://h/x.ts\n",
       {{'C', "Second", "http://h/x.ts", "-", "G2"}}},
      {"URL lines without a pending entry are ignored",
       "http://h/stray.ts\n#EXTINF:-1,A\nhttp://h/a.ts\nhttp://h/again.ts\n", {{'C', "A", "http://h/a.ts"}}},
      {"pending entry at the end is dropped", "#EXTINF:-1,A\nhttp://h/a.ts\n#EXTINF:-1,B\n",
       {{'C', "A", "http://h/a.ts"}}},
      {"empty title", "#EXTINF:-1 tvg-id=\"x\",\nhttp://h/a.ts\n", {{'C', "", "http://h/a.ts", "-", "-", "x"}}},
      {"no comma gives Unknown", "#EXTINF:-1\nhttp://h/a.ts\n", {{'C', "Unknown", "http://h/a.ts"}}},
      {"title keeps its commas", "#EXTINF:-1 tvg-id=\"t\",Crouching Tiger, Hidden Dragon\nhttp://h/movie/1.mkv\n",
       {{'M', "Crouching Tiger, Hidden Dragon", "http://h/movie/1.mkv"}}},
      {"comma inside a quoted value is not the title's",
       "#EXTINF:-1 group-title=\"Films, Classic\" tvg-logo=\"http://l/x,y.png\",The Title\nhttp://h/a.ts\n",
       {{'C', "The Title", "http://h/a.ts", "http://l/x,y.png", "Films, Classic"}}},
      {"quotes that never close fall back to the last comma",
       "#EXTINF:-1 group-title=\"Broken,Name, Last\nhttp://h/a.ts\n", {{'C', "Last", "http://h/a.ts"}}},
      {"title with quotes after the comma",
       "#EXTINF:-1,The \"Best\" Show, Part 2\nhttp://h/a.ts\n", {{'C', "The \"Best\" Show, Part 2", "http://h/a.ts"}}},
      {"empty and blank attributes are absent, padded ones trimmed",
       "#EXTINF:-1 tvg-id=\"\" tvg-logo=\"   \" group-title=\"  Sport \",S\nhttp://h/s.ts\n",
       {{'C', "S", "http://h/s.ts", "-", "Sport"}}},
      {"unterminated attribute is absent", "#EXTINF:-1 tvg-id=\"abc,T\nhttp://h/t.ts\n",
       {{'C', "T", "http://h/t.ts"}}},
      {"attribute names match as substrings, first occurrence wins",
       "#EXTINF:-1 xtvg-id=\"first\" tvg-id=\"second\",N\nhttp://h/n.ts\n", {{'C', "N", "http://h/n.ts", "-", "-", "first"}}},
      {"attribute found in the title part",
       "#EXTINF:-1,Name tvg-logo=\"http://l/t.png\"\nhttp://h/n.ts\n",
       {{'C', "Name tvg-logo=\"http://l/t.png\"", "http://h/n.ts", "http://l/t.png"}}},
      {"movie: extension in capitals before a query", "#EXTINF:-1,M\nhttp://h/v/film.MKV?token=1\n",
       {{'M', "M", "http://h/v/film.MKV?token=1"}}},
      {"movie: every listed extension",
       "#EXTINF:-1,a\nhttp://h/a.avi\n#EXTINF:-1,b\nhttp://h/b.mov\n#EXTINF:-1,c\nhttp://h/c.m4v\n"
       "#EXTINF:-1,d\nhttp://h/d.webm\n#EXTINF:-1,e\nhttp://h/e.flv\n#EXTINF:-1,f\nhttp://h/f.wmv\n",
       {{'M', "a", "http://h/a.avi"}, {'M', "b", "http://h/b.mov"}, {'M', "c", "http://h/c.m4v"},
        {'M', "d", "http://h/d.webm"}, {'M', "e", "http://h/e.flv"}, {'M', "f", "http://h/f.wmv"}}},
      {"movie and series folders; capitals and query extensions are live",
       "#EXTINF:-1,a\nhttp://h/series/u/p/1.ts\n#EXTINF:-1,b\nhttp://h/MOVIE/u/p/2.ts\n"
       "#EXTINF:-1,c\nhttp://h/live/3.ts?f=x.mp4\n#EXTINF:-1,d\nhttp://h/x.m3u8?p=/movie/\n",
       {{'M', "a", "http://h/series/u/p/1.ts"}, {'C', "b", "http://h/MOVIE/u/p/2.ts"},
        {'C', "c", "http://h/live/3.ts?f=x.mp4"}, {'M', "d", "http://h/x.m3u8?p=/movie/"}}},
      {"lines and titles trimmed of Unicode white space",
       "  #EXTINF:-1 tvg-logo=\"\xC2\xA0http://l/p.png\xE3\x80\x80\",\xE2\x80\x83" "Caf\xC3\xA9\xC2\xA0 \n\t http://h/c.ts \r\n",
       {{'C', "Caf\xC3\xA9", "http://h/c.ts", "http://l/p.png"}}},
      {"lower-case directive is not an entry", "#extinf:-1,A\nhttp://h/a.ts\n", {},
       kPreviewPrefix + "\"#extinf:-1,A http://h/a.ts \""},
      {"#EXTINF without colon: empty lists, no error", "#EXTINF-1,A\nhttp://h/a.ts\n", {}},
      {"empty body", "", {}, kPreviewPrefix + "\"\""},
      {"HTML page", "<html>\r\n<body>Not found</body>\n</html>", {},
       kPreviewPrefix + "\"<html> <body>Not found</body> </html>\""},
  };
}

TEST(M3uParse, Table) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    auto r = playlist::parse_m3u(c.body, "pl-1");
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    auto got = flatten(*r, c.body);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, c.want[i].kind);
      EXPECT_EQ(got[i].name, c.want[i].name);
      EXPECT_EQ(got[i].url, c.want[i].url);
      EXPECT_EQ(got[i].logo, c.want[i].logo);
      EXPECT_EQ(got[i].group, c.want[i].group);
      EXPECT_EQ(got[i].tvg, c.want[i].tvg);
    }
    for (const auto& ch : r->channels) {
      EXPECT_EQ(ch.playlist_id, "pl-1");
      EXPECT_FALSE(ch.stream_id.has_value());
    }
    for (const auto& m : r->movies) {
      EXPECT_EQ(m.playlist_id, "pl-1");
      EXPECT_FALSE(m.backdrop || m.plot || m.year || m.rating || m.duration || m.container_extension);
    }
  }
}

TEST(M3uParse, PreviewCountsCharactersAndStopsAt120) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "\xC3\xA9";  // 200 two-byte characters
  auto r = playlist::parse_m3u(body, "p");
  ASSERT_FALSE(r.ok());
  std::string want = kPreviewPrefix + "\"";
  for (int i = 0; i < 120; ++i) want += "\xC3\xA9";
  EXPECT_EQ(r.error(), want + "\"");
}

TEST(M3uParse, IdsAreStableAcrossParsesAndDistinctPerEntry) {
  const std::string body = "#EXTINF:-1,A\nhttp://h/a.ts\n#EXTINF:-1,B\nhttp://h/b.ts\n#EXTINF:-1,M\nhttp://h/m.mp4\n";
  auto a = playlist::parse_m3u(body, "p1");
  auto b = playlist::parse_m3u(body, "p1");
  auto other = playlist::parse_m3u(body, "p2");
  ASSERT_TRUE(a.ok() && b.ok() && other.ok());
  EXPECT_EQ(a->channels[0].id, b->channels[0].id);
  EXPECT_EQ(a->movies[0].id, b->movies[0].id);
  EXPECT_NE(a->channels[0].id, a->channels[1].id);
  EXPECT_NE(a->channels[0].id, other->channels[0].id);
  EXPECT_EQ(a->channels[0].id.size(), 36u);
}

// The same stream under two groups (and a movie twice): every entry of the answer has its own id,
// the first keeps the id it always had, and the fast writer agrees with the records.
TEST(M3uParse, RepeatedStreamsGetDistinctIds) {
  const std::string body =
      "#EXTINF:-1 group-title=\"News\",CNN\nhttp://h/cnn.ts\n"
      "#EXTINF:-1 group-title=\"US\",CNN US\nhttp://h/cnn.ts\n"
      "#EXTINF:-1,Other\nhttp://h/o.ts\n"
      "#EXTINF:-1,Film\nhttp://h/f.mp4\n#EXTINF:-1,Film again\nhttp://h/f.mp4\n";
  auto a = playlist::parse_m3u(body, "p1");
  auto b = playlist::parse_m3u(body, "p1");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a->channels.size(), 3u);
  ASSERT_EQ(a->movies.size(), 2u);
  EXPECT_EQ(a->channels[0].id, playlist::stable_id("p1", playlist::IdKind::Channel, "http://h/cnn.ts"));
  EXPECT_NE(a->channels[1].id, a->channels[0].id);
  EXPECT_NE(a->channels[1].id, a->channels[2].id);
  EXPECT_EQ(a->movies[0].id, playlist::stable_id("p1", playlist::IdKind::Movie, "http://h/f.mp4"));
  EXPECT_NE(a->movies[1].id, a->movies[0].id);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a->channels[i].id, b->channels[i].id);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(a->movies[i].id, b->movies[i].id);
  EXPECT_EQ(playlist::m3u_json(body, "p1", playlist::M3uKind::Channels)->json, json::to_json(a->channels));
  EXPECT_EQ(playlist::m3u_json(body, "p1", playlist::M3uKind::Movies)->json, json::to_json(a->movies));
}

TEST(M3uAttr, ReadsFirstOccurrence) {
  EXPECT_EQ(playlist::m3u_attr("#EXTINF:-1 tvg-id=\" x \",T", "tvg-id"), std::optional<std::string_view>("x"));
  EXPECT_EQ(playlist::m3u_attr("#EXTINF:-1 tvg-id=x,T", "tvg-id"), std::nullopt);
  EXPECT_EQ(playlist::m3u_attr("#EXTINF:-1 tvg-id=\"x", "tvg-id"), std::nullopt);
  EXPECT_EQ(playlist::m3u_attr("#EXTINF:-1 TVG-ID=\"x\"", "tvg-id"), std::nullopt);
}

// The fast writer of the catalogue commands must give exactly what the records' own writer gives.
TEST(M3uJson, MatchesRecordWriter) {
  const std::string body =
      "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\" tvg-logo=\"http://l/a.png\" group-title=\"G \\\\ \\\"q\\\"\",A \"quoted\"\n"
      "http://h/a.ts\n#EXTINF:-1,Plain\nhttp://h/p.ts\n"
      "#EXTINF:-1 tvg-logo=\"http://l/m.jpg\" group-title=\"VOD\",Film\x01\nhttp://h/m.mp4\n#EXTINF:-1,Bare\nhttp://h/b.mkv\n";
  auto parsed = playlist::parse_m3u(body, "pl\"x");
  ASSERT_TRUE(parsed.ok());
  auto ch = playlist::m3u_json(body, "pl\"x", playlist::M3uKind::Channels);
  auto mv = playlist::m3u_json(body, "pl\"x", playlist::M3uKind::Movies);
  ASSERT_TRUE(ch.ok() && mv.ok());
  EXPECT_EQ(ch->json, json::to_json(parsed->channels));
  EXPECT_EQ(mv->json, json::to_json(parsed->movies));
  EXPECT_EQ(ch->channels, 2u);
  EXPECT_EQ(ch->movies, 2u);
}

// Pieces cut anywhere (inside a CRLF, a multi-byte character, the byte-order mark or a
// line) give what the whole text gives.
TEST(M3uScanner, PiecesOfAnySize) {
  const std::string body =
      "\xEF\xBB\xBF#EXTINF:-1 tvg-id=\"x\" group-title=\"\xC3\x9Cber, alles\",Caf\xC3\xA9 \xF0\x9F\x94\xB4, Live\r\n"
      "http://h/a.ts\r\n#EXTINF:-1,Bad \xE2\x82 byte\nhttp://h/m/b.mp4\n\n#EXTINF:-1,Last\nhttp://h/c.ts";
  auto whole = playlist::parse_m3u(body, "p");
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->channels.size(), 2u);
  ASSERT_EQ(whole->movies.size(), 1u);
  EXPECT_EQ(whole->channels[0].name, "Caf\xC3\xA9 \xF0\x9F\x94\xB4, Live");
  EXPECT_EQ(whole->movies[0].name, "Bad \xEF\xBF\xBD byte");
  const std::string want = json::to_json(whole->channels) + json::to_json(whole->movies);
  for (std::size_t size = 1; size <= body.size(); ++size) {
    playlist::M3uContent got;
    playlist::M3uScanner scanner([&](const playlist::M3uEntry& e) {
      auto one = playlist::parse_m3u("#EXTINF:-1" + std::string(e.tvg_id ? " tvg-id=\"" + std::string(*e.tvg_id) + "\"" : "") +
                                         (e.group_title ? " group-title=\"" + std::string(*e.group_title) + "\"" : "") + "," +
                                         std::string(e.title) + "\n" + std::string(e.url),
                                     "p");
      ASSERT_TRUE(one.ok());
      for (auto& c : one->channels) got.channels.push_back(c);
      for (auto& m : one->movies) got.movies.push_back(m);
    });
    for (std::size_t at = 0; at < body.size(); at += size) scanner.feed(std::string_view(body).substr(at, size));
    scanner.finish();
    EXPECT_FALSE(scanner.error().has_value());
    EXPECT_EQ(json::to_json(got.channels) + json::to_json(got.movies), want) << "pieces of " << size;
  }
}

// A long text with every kind of line: the streaming writer must give exactly the records' JSON.
TEST(M3uJson, LongTextMatchesRecords) {
  std::string body = "\xEF\xBB\xBF#EXTM3U\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    const char* nl = i % 7 == 0 ? "\r\n" : "\n";
    body += "#EXTINF:-1 tvg-id=\"c" + n + "\" group-title=\"G, " + std::to_string(i % 13) + "\",Name " + n +
            (i % 11 == 0 ? " \xC3\xA9\xE2" : "") + ", part" + nl;
    if (i % 17 == 0) body += std::string("#EXTVLCOPT:x=y") + nl;
    if (i % 23 == 0) body += std::string("#EXTINF:-1,replaced") + nl;
    body += "http://h/" + std::string(i % 3 == 0 ? "movie/" : "live/") + n + (i % 3 == 0 ? ".mkv" : ".ts") + nl;
  }
  auto parsed = playlist::parse_m3u(body, "p");
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->channels.size() + parsed->movies.size(), 20000u);
  auto ch = playlist::m3u_json(body, "p", playlist::M3uKind::Channels);
  auto mv = playlist::m3u_json(body, "p", playlist::M3uKind::Movies);
  ASSERT_TRUE(ch.ok() && mv.ok());
  EXPECT_TRUE(ch->json == json::to_json(parsed->channels));
  EXPECT_TRUE(mv->json == json::to_json(parsed->movies));
  EXPECT_EQ(ch->channels, parsed->channels.size());
  EXPECT_EQ(ch->movies, parsed->movies.size());
}

TEST(M3uJson, NoEntriesGivesPreviewError) {
  auto r = playlist::m3u_json("hello\nworld", "p", playlist::M3uKind::Channels);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kPreviewPrefix + "\"hello world\"");
}

class M3uLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("morv-m3u-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& data) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
  std::filesystem::path dir_;
};

TEST_F(M3uLoad, LocalFile) {
  auto path = write("list.m3u", "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.ts\n#EXTINF:-1,B\nhttp://h/b.mp4\n");
  auto r = playlist::load_m3u(path, "p");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->channels.size(), 1u);
  ASSERT_EQ(r->movies.size(), 1u);
  EXPECT_EQ(r->movies[0].name, "B");
}

TEST_F(M3uLoad, LocalFileDecodedLeniently) {
  auto path = write("bad.m3u", "#EXTINF:-1,Caf\xE9 \xE2\x82\nhttp://h/a.ts\n");
  auto r = playlist::load_m3u(path, "p");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->channels.size(), 1u);
  EXPECT_EQ(r->channels[0].name, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST_F(M3uLoad, UnreadableSourcesFail) {
  const std::string failed = "Failed to read M3U file";
  EXPECT_EQ(playlist::load_m3u((dir_ / "missing.m3u").string(), "p").error(), failed);
  EXPECT_EQ(playlist::load_m3u("HTTP://127.0.0.1:1/list.m3u", "p").error(), failed);
  EXPECT_EQ(playlist::load_m3u("", "p").error(), failed);
}

// Only a regular file under the size cap is read; whatever else the path names is refused at once,
// by both loaders, and a pipe without a writer does not leave the call waiting for one.
TEST_F(M3uLoad, OnlyRegularFilesAreRead) {
  const std::string failed = "Failed to read M3U file";
  const std::string fifo = (dir_ / "fifo.m3u").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path zero_link = dir_ / "zero.m3u";
  std::filesystem::create_symlink("/dev/zero", zero_link);
  const std::filesystem::path fifo_link = dir_ / "fifo-link.m3u";
  std::filesystem::create_symlink(fifo, fifo_link);
  // Sparse: nothing is written, and nothing is read before the size is seen.
  const std::string big = write("big.m3u", "");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(playlist::kM3uSizeCap) + 1), 0);
  const struct {
    const char* label;
    std::string path;
  } cases[] = {
      {"FIFO", fifo},
      {"link to a FIFO", fifo_link.string()},
      {"link to /dev/zero", zero_link.string()},
      {"folder", dir_.string()},
      {"device", "/dev/null"},
      {"over the size cap", big},
  };
  for (const auto& c : cases) {
    for (const bool as_json : {false, true}) {
      auto load = std::async(std::launch::async, [&] {
        if (as_json) {
          auto r = playlist::m3u_json_from_source(c.path, "p", playlist::M3uKind::Channels);
          return r ? std::string("read") : r.error();
        }
        auto r = playlist::load_m3u(c.path, "p");
        return r ? std::string("read") : r.error();
      });
      if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Still blocked in the open of the pipe: a writer that leaves at once ends the wait.
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
        ADD_FAILURE() << c.label << ": the load was still waiting after 30 s";
      }
      EXPECT_EQ(load.get(), failed) << c.label << (as_json ? " (answer)" : " (records)");
    }
  }
  // A link to a regular list is the user's choice of path and is followed.
  const std::filesystem::path list_link = dir_ / "list-link.m3u";
  std::filesystem::create_symlink(write("list.m3u", "#EXTINF:-1,A\nhttp://h/a.ts\n"), list_link);
  auto r = playlist::load_m3u(list_link.string(), "p");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->channels.size(), 1u);
}

TEST(M3uHttp, FetchesAndParsesAnyStatus) {
  testsupport::HttpServer server;
  server.route("/list.m3u", testsupport::HttpResponse::text("#EXTINF:-1,A\nhttp://h/a.ts\n"));
  testsupport::HttpResponse missing = testsupport::HttpResponse::text("<html>\n<h1>404</h1>\n</html>", "text/html");
  missing.status = 404;
  missing.reason = "Not Found";
  server.route("/missing.m3u", missing);
  testsupport::HttpResponse cut = testsupport::HttpResponse::text(std::string(5000, 'x'));
  cut.cut_body_after = 100;
  server.route("/cut.m3u", cut);
  server.route("/latin.m3u", testsupport::HttpResponse::text("#EXTINF:-1,\xE9t\xE9\nhttp://h/e.ts\n"));

  auto ok = playlist::load_m3u(server.url("/list.m3u"), "p");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->channels.size(), 1u);

  auto latin = playlist::load_m3u(server.url("/latin.m3u"), "p");
  ASSERT_TRUE(latin.ok()) << latin.error();
  EXPECT_EQ(latin->channels.at(0).name, "\xEF\xBF\xBDt\xEF\xBF\xBD");

  EXPECT_EQ(playlist::load_m3u(server.url("/missing.m3u"), "p").error(), kPreviewPrefix + "\"<html> <h1>404</h1> </html>\"");
  EXPECT_EQ(playlist::load_m3u(server.url("/cut.m3u"), "p").error(), "Failed to read M3U response");
}

TEST(M3uHttp, UnreachableHost) {
  std::string url;
  {
    testsupport::HttpServer gone;
    url = gone.url("/list.m3u");
  }
  EXPECT_EQ(playlist::load_m3u(url, "p").error(), "Failed to fetch M3U URL");
  EXPECT_EQ(playlist::load_m3u("http://", "p").error(), "Failed to fetch M3U URL");
}

}  // namespace

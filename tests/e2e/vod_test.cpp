// Movies, Series and Search in the real program, against a fake Xtream panel and a fake movie
// database on 127.0.0.1: a movie's detail with cast and similar titles, the movie playing and
// offered again at its position on the second visit; a series' seasons and episodes, an episode sent
// without a length playing to its end and the next one following by itself; Search results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/session.h"
#include "json/writer.h"
#include "support/http_server.h"
#include "support/media_files.h"

namespace fs = std::filesystem;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {

// Strings come back without JSON quotes and every other value as its JSON text, so a script
// returning true compares equal to "true".
std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small H.264 clip whose index comes first, so a player can start and seek while it downloads.
bool make_clip(const fs::path& file, int seconds, const std::string& colour) {
  // A solid-colour clip at 10 frames a second, so 180 seconds is 1800 frames; the result is
  // whatever run_ffmpeg reports.
  return e2e::run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=320x180:rate=10:duration=" + std::to_string(seconds),
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                     file.string()});
}

// One frame of the test pattern at the given size, such as "300x450" for the posters.
bool make_picture(const fs::path& file, const std::string& size) {
  return e2e::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size, "-frames:v", "1", file.string()});
}

// The clips and pictures all sit in this one directory, and every route that serves a file
// resolves its name here.
fs::path media_dir() { return e2e::Session::output_dir() / "vod-media"; }

// A missing file is answered with 404 and an empty body; a present one is sent whole in one
// answer, with no byte ranges.
HttpResponse file_answer(const fs::path& file, const std::string& type) {
  if (!fs::is_regular_file(file)) {
    auto r = HttpResponse::text("", type);
    r.status = 404;
    return r;
  }
  return HttpResponse::text(read_file(file), type);
}

// Every film and episode address plays the clip named, with byte ranges as providers serve them:
// without them the player can seek only within what it has read, which on a busy machine is not
// yet where the checks seek to.
HttpResponse clip_answer(const HttpRequest& r, const char* name) {
  // The request is copied and only its path rewritten, so /movie/<anything> asks for /<name> while
  // the rest of the request, headers included, reaches stream_file_response as sent.
  HttpRequest as = r;
  as.path = std::string("/") + name;
  return testsupport::stream_file_response(media_dir(), as);
}

// The clip named as some providers send films: chunked, with neither a length nor byte ranges.
// The film still has its length for the page, which shows its timeline and sees its end.
HttpResponse chunked_clip_answer(const char* name) {
  // The whole-file answer is only marked chunked; a missing clip still comes back as a 404,
  // chunked as well.
  HttpResponse r = file_answer(media_dir() / name, "video/mp4");
  r.chunked = true;
  return r;
}

// The fake movie database: "Heat" and "Dark" are known, every other title is not found, and
// nothing is trending. Pictures come from its image host.
struct MovieDatabase {
  // Answers the JSON routes below.
  testsupport::HttpServer api;
  // Answers picture requests under /t/p/.
  testsupport::HttpServer images;

  MovieDatabase() {
    // The query must equal "Heat" exactly to give id 949; any other query, including "heat", gets
    // empty results.
    api.route("/3/search/movie", [](const HttpRequest& r) {
      return HttpResponse::json(r.param("query") == "Heat" ? R"({"results":[{"id":949}]})" : R"({"results":[]})");
    });
    api.route("/3/search/tv", [](const HttpRequest& r) {
      return HttpResponse::json(r.param("query") == "Dark" ? R"({"results":[{"id":70523}]})" : R"({"results":[]})");
    });
    // Three cast entries, two of them with a profile picture, which the movie test expects as
    // three cast cards; the poster and backdrop names are files made by MetadataHost.
    api.route("/3/movie/949", HttpResponse::json(R"({"id":949,"title":"Heat","tagline":"A Los Angeles crime saga",
      "overview":"Obsessive master thief Neil McCauley leads a top-notch crew on various daring heists.",
      "poster_path":"/heat.png","backdrop_path":"/back.png","vote_average":7.9,"vote_count":7284,
      "release_date":"1995-12-15","runtime":170,"genres":[{"id":28,"name":"Action"},{"id":80,"name":"Crime"}],
      "credits":{"cast":[{"name":"Al Pacino","character":"Vincent Hanna","profile_path":"/face.png"},
                         {"name":"Robert De Niro","character":"Neil McCauley","profile_path":"/face.png"},
                         {"name":"Val Kilmer","character":"Chris Shiherlis"}],
                 "crew":[{"name":"Michael Mann","job":"Director"}]},
      "videos":{"results":[{"key":"trailer-key","site":"YouTube","type":"Trailer"}]}})"));
    // The two titles the detail's similar row is expected to show, in this order; only the first
    // has a poster, and /similar below stays empty.
    api.route("/3/movie/949/recommendations", HttpResponse::json(
        R"({"results":[{"id":9,"title":"The Insider","release_date":"1999-11-05","vote_average":7.8,"poster_path":"/insider.png"},
                       {"id":10,"title":"Collateral","release_date":"2004-08-06","vote_average":7.5}]})"));
    api.route("/3/movie/949/similar", HttpResponse::json(R"({"results":[]})"));
    api.route("/3/tv/70523", HttpResponse::json(R"({"id":70523,"name":"Dark","overview":"A missing child.",
      "first_air_date":"2017-12-01","vote_average":8.4,"vote_count":10,"genres":[],"credits":{"cast":[],"crew":[]},
      "videos":{"results":[]}})"));
    api.route("/3/tv/70523/recommendations", HttpResponse::json(R"({"results":[]})"));
    api.route("/3/tv/70523/similar", HttpResponse::json(R"({"results":[]})"));
    // The episode names Secrets and Lies are the card titles the episode test waits for, in place
    // of the panel's "Episode 1" and "Episode 2".
    api.route("/3/tv/70523/season/1", HttpResponse::json(R"({"episodes":[
      {"episode_number":1,"name":"Secrets","overview":"A child goes missing.","still_path":"/still.png","runtime":51},
      {"episode_number":2,"name":"Lies","overview":"Ulrich digs.","still_path":"/still.png","runtime":44}]})"));
    // One episode, the one the countdown at the end of season 1 hands over to.
    api.route("/3/tv/70523/season/2", HttpResponse::json(R"({"episodes":[
      {"episode_number":1,"name":"Beginnings and Endings","overview":"Six months later.","runtime":53}]})"));
    api.route("/3/trending/movie/week", HttpResponse::json(R"({"results":[]})"));
    api.route("/3/trending/tv/week", HttpResponse::json(R"({"results":[]})"));
    // Only the last path segment is kept, so a request for /t/p/w500/heat.png is served
    // media_dir()/heat.png whatever the size segment says.
    images.route("/t/p/*", [](const HttpRequest& r) { return file_answer(media_dir() / fs::path(r.path).filename(), "image/png"); });
  }
};

// Set in MetadataHost::SetUp and deleted in TearDown, so it is non-null only between the two.
MovieDatabase* database = nullptr;

// Serves the fake movie database to the shared program: set up before the first test starts it.
class MetadataHost final : public ::testing::Environment {
 public:
  // The pictures are made before the servers start answering for them: posters and faces 300x450,
  // the backdrop 1280x720 and episode stills 500x281.
  void SetUp() override {
    fs::create_directories(media_dir());
    for (const char* p : {"heat.png", "insider.png", "face.png"}) make_picture(media_dir() / p, "300x450");
    make_picture(media_dir() / "back.png", "1280x720");
    make_picture(media_dir() / "still.png", "500x281");
    database = new MovieDatabase();
    // Points the shared program at the fake API and image host before any test starts it.
    e2e::set_metadata_host(database->api.url(), "0123456789abcdef0123456789abcdef", database->images.url());
  }
  // Runs after the last test, so both servers answer for the whole run.
  void TearDown() override {
    delete database;
    database = nullptr;
  }
};

// Registration happens during static initialisation; Google Test takes ownership of the
// environment, and the variable exists only to make that call run.
[[maybe_unused]] ::testing::Environment* const metadata_host = ::testing::AddGlobalTestEnvironment(new MetadataHost);

// The fake Xtream panel: two movies, one series of two seasons; streams are the clips.
struct Panel {
  testsupport::HttpServer server;
  Panel() {
    // A request without an action is the account check and reports an active account; each known
    // action answers a fixed list, and any other action gets an empty array.
    server.route("/player_api.php", [](const HttpRequest& r) {
      const std::string action = r.param("action");
      if (action.empty()) return HttpResponse::json(R"({"user_info":{"auth":1,"status":"Active","exp_date":"4102444800"}})");
      if (action == "get_vod_categories") return HttpResponse::json(R"([{"category_id":"1","category_name":"Crime"}])");
      // The Heat stream is named "|EN| Heat (1995)", yet the tests look for a card titled "Heat"
      // while Search shows the name as sent.
      if (action == "get_vod_streams")
        return HttpResponse::json(R"JSON([{"stream_id":501,"name":"|EN| Heat (1995)","category_id":"1","container_extension":"mp4","rating":"8.3"},
                                          {"stream_id":502,"name":"The Insider","category_id":"1","container_extension":"mp4"}])JSON");
      if (action == "get_series_categories") return HttpResponse::json(R"([{"category_id":"2","category_name":"Sci-Fi"}])");
      if (action == "get_series")
        return HttpResponse::json(R"([{"series_id":20,"name":"Dark","category_id":"2","rating":"8.7"},{"series_id":21,"name":"Heat Street","category_id":"2"}])");
      // Episodes are grouped under season keys "1" and "2", three in all, the last being the only
      // one in season 2.
      if (action == "get_series_info")
        return HttpResponse::json(R"({"info":{"name":"Dark","plot":"A missing child.","releaseDate":"2017-12-01","genre":"Sci-Fi"},
          "episodes":{"1":[{"id":"101","episode_num":1,"season":1,"title":"Episode 1","container_extension":"mp4"},
                           {"id":"102","episode_num":2,"season":1,"title":"Episode 2","container_extension":"mp4"}],
                      "2":[{"id":"201","episode_num":1,"season":2,"title":"Episode 1","container_extension":"mp4"}]}})");
      return HttpResponse::json("[]");
    });
    // Films are served with byte ranges while episodes come chunked without a length, the case the
    // episode test covers.
    server.route("/movie/*", [](const HttpRequest& r) { return clip_answer(r, "movie.mp4"); });
    // Every episode address gets the same clip, whatever id it names.
    server.route("/series/*", [](const HttpRequest&) { return chunked_clip_answer("episode.mp4"); });
  }
};

// Replaces the stored playlists by the panel's and opens path once the layout has settled.
void use_panel(e2e::Session& s, const testsupport::HttpServer& panel, const std::string& path) {
  // Each stored playlist is removed by its id so only the panel is left; the first failing call
  // ends this function, not the test.
  auto before = s.invoke("list_playlists");
  ASSERT_TRUE(before.ok && before.value.is_array()) << text(before.value);
  for (const auto& p : before.value.as_array())
    ASSERT_TRUE(s.invoke("remove_playlist", R"({"id":)" + json::to_string(*p.find("id")) + "}").ok);
  auto added = s.invoke("add_xtream_playlist", R"({"name":"E2E Panel","url":)" + json::to_string(json::Value(panel.url())) +
                                                   R"(,"username":"u","password":"p"})");
  ASSERT_TRUE(added.ok) << text(added.value);
  // The navigation is deferred by a zero timeout so the script returns its value before the page
  // starts to unload.
  s.execute("setTimeout(() => location.assign(arguments[0]), 0); return true;", json::Array{json::Value(path)});
  // The page counts as ready only on the wanted path with the sidebar drawn and the splash gone,
  // within 45 seconds.
  ASSERT_TRUE(s.wait_for("return location.pathname === " + json::to_string(json::Value(path)) +
                             " && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');",
                         45000))
      << text(s.execute("return location.href;"));
}

// A panel with a movie in two versions and a series whose third episode has no picture, none of
// them known to the movie database: what the detail views draw from the provider alone.
struct VersionsPanel {
  testsupport::HttpServer server;
  VersionsPanel() {
    // The lambda captures this so the still's address is built from this server's own URL when the
    // series info is asked for.
    server.route("/player_api.php", [this](const HttpRequest& r) {
      const std::string action = r.param("action");
      if (action.empty()) return HttpResponse::json(R"({"user_info":{"auth":1,"status":"Active"}})");
      if (action == "get_vod_categories") return HttpResponse::json(R"([{"category_id":"1","category_name":"Thriller"}])");
      if (action == "get_vod_streams")
        return HttpResponse::json(R"JSON([{"stream_id":601,"name":"|EN| Ronin (1998)","category_id":"1","container_extension":"mp4"},
                                          {"stream_id":602,"name":"|DE| Ronin (1998)","category_id":"1","container_extension":"mp4"}])JSON");
      if (action == "get_series_categories") return HttpResponse::json(R"([{"category_id":"2","category_name":"Drama"}])");
      if (action == "get_series") return HttpResponse::json(R"([{"series_id":30,"name":"Lookout","category_id":"2"}])");
      if (action == "get_series_info") {
        const std::string still = server.url("/img/still.png");
        // The first two episodes carry a picture and a plot; the third has no info at all, which
        // the test expects to see as a placeholder card.
        return HttpResponse::json(R"({"info":{"name":"Lookout","plot":"A watch on the coast."},"episodes":{"1":[
          {"id":"301","episode_num":1,"season":1,"title":"Fog","container_extension":"mp4","info":{"movie_image":")" + still + R"(","plot":"The fog comes in from the sea and stays for three days, and nobody on the coast can say where the boat went."}},
          {"id":"302","episode_num":2,"season":1,"title":"Lights","container_extension":"mp4","info":{"movie_image":")" + still + R"(","plot":"Lights out at sea."}},
          {"id":"303","episode_num":3,"season":1,"title":"Harbour","container_extension":"mp4"}]}})");
      }
      return HttpResponse::json("[]");
    });
    // Serves still.png and any other name from the media directory, by the last path segment only.
    server.route("/img/*", [](const HttpRequest& r) { return file_answer(media_dir() / fs::path(r.path).filename(), "image/png"); });
  }
};

// Clicks the first element matching the selector whose text contains `text`.
constexpr const char* kClick = R"JS(
  const [sel, txt] = arguments;
  const el = [...document.querySelectorAll(sel)].find((e) => e.textContent.includes(txt) || e.title === txt);
  if (!el) return false;
  el.click();
  return true;
)JS";

// Moves the player's seek bar as a user would (React reads the input event).
constexpr const char* kSeekTo = R"JS(
  const bar = document.querySelector('.seek-bar');
  if (!bar || Number(bar.max) <= 0) return false;
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  set.call(bar, String(arguments[0]));
  bar.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
)JS";

// Positions saved by a test are not left for the tests after it (Home would show them).
void forget_positions(e2e::Session& s) {
  // Clean-up only: a failed listing ends it quietly, and the result of each clearing call is
  // ignored.
  auto entries = s.invoke("list_resume_entries");
  if (!entries.ok || !entries.value.is_array()) return;
  for (const auto& e : entries.value.as_array())
    (void)s.invoke("clear_resume_position", R"({"key":)" + json::to_string(*e.find("key")) + "}");
}

// The window's picture once the page has drawn what it holds now (two frames later).
void shot(e2e::Session& s, const std::string& name) {
  (void)s.execute_async("const done = arguments[arguments.length - 1];"
                        " requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 0)));");
  // The script above finishes only after two animation frames and one more task, so the picture
  // shows what those frames drew.
  const fs::path file = e2e::Session::output_dir() / name;
  ASSERT_TRUE(s.screenshot(file));
  std::cout << "screenshot: " << file.string() << "\n";
}

}  // namespace

// The 180-second clip leaves room for the seek to 100 seconds and for playback to run on from
// there.
TEST(Vod, MovieDetailPlaysAndOffersResumeOnTheSecondVisit) {
  ASSERT_TRUE(make_clip(media_dir() / "movie.mp4", 180, "navy")) << "ffmpeg made no clip";
  Panel panel;
  auto& s = e2e::session();
  use_panel(s, panel.server, "/vod");
  // An ASSERT inside use_panel returns only from use_panel, so the test checks for a fatal failure
  // itself and stops here.
  if (HasFatalFailure()) return;

  // The card is titled plainly "Heat", although the panel names the stream "|EN| Heat (1995)".
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.home-row-card[title=\"Heat\"]');", 30000))
      << text(s.execute("return document.querySelector('.vod-screen')?.textContent ?? 'no page';"));
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".home-row-card"), json::Value("Heat")})), "true");
  // The movie database's details, cast and the similar title the playlist carries.
  ASSERT_TRUE(s.wait_for("return document.querySelectorAll('.detail-cast-card').length === 3 &&"
                         " document.querySelector('.detail-tagline')?.textContent === 'A Los Angeles crime saga' &&"
                         " [...document.querySelectorAll('.sim-card')].length === 2;",
                         20000))
      << text(s.execute("return document.querySelector('.detail-view')?.textContent ?? 'no detail';"));
  // Four pictures are expected: the two cast faces, the one similar title with a poster and the
  // detail's own poster.
  EXPECT_TRUE(s.wait_for("return [...document.querySelectorAll('.detail-cast-img, .sim-img, img.detail-poster')]"
                         ".filter((i) => i.complete && i.naturalWidth > 0).length >= 4;",
                         15000))
      << "pictures did not load";
  EXPECT_EQ(text(s.execute("return [...document.querySelectorAll('.sim-title')].map((e) => e.textContent).join('|');")),
            "The Insider|Collateral");
  shot(s, "vod-movie-detail.png");

  // First visit: play, move to 1:40, leave.
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".detail-pill-btn.primary"), json::Value("Play")})), "true");
  ASSERT_TRUE(s.wait_for("return location.pathname === '/player' && !!document.querySelector('.player-screen.mpv-mode');", 30000))
      << text(s.execute("return document.querySelector('.player-screen')?.className ?? location.pathname;"));
  // The resume key belongs to the playlist and marks the item as a film, in the form
  // playlist:...:vod:....
  EXPECT_EQ(text(s.execute("return history.state.usr.resumeKey.startsWith('playlist:') && history.state.usr.resumeKey.includes(':vod:');")),
            "true");
  // The seek script is wrapped in a function so wait_for can retry it; it returns false until the
  // seek bar has a positive maximum, and 100 seconds is 1:40.
  ASSERT_TRUE(s.wait_for(std::string("return (function () {") + kSeekTo + "})(100);", 20000)) << "no seek bar with a duration";
  // Any time from 1:30 to 1:59 is accepted, around the 1:40 the seek asked for.
  ASSERT_TRUE(s.wait_for("const t = document.querySelectorAll('.time-label')[0]?.textContent ?? '';"
                         " return /^1:(3\\d|4\\d|5\\d)$/.test(t);",
                         20000))
      << text(s.execute("return document.querySelectorAll('.time-label')[0]?.textContent;"));
  (void)s.execute("document.querySelector('.player-back-btn').click(); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname === '/vod';", 15000));

  // Second visit: the position is offered.
  ASSERT_TRUE(s.wait_for(std::string("return (function () {") + kClick + "})('.home-row-card', 'Heat');", 20000));
  ASSERT_TRUE(s.wait_for(std::string("return (function () {") + kClick + "})('.detail-pill-btn.primary', 'Play');", 20000));
  ASSERT_TRUE(s.wait_for("return document.querySelector('.resume-title')?.textContent === 'Continue watching?';", 30000))
      << text(s.execute("return document.querySelector('.player-screen')?.textContent ?? location.pathname;"));
  const std::string stopped = text(s.execute("return document.querySelector('.resume-modal').textContent;"));
  // Only the minute is checked, since the position saved on leaving can lie anywhere past 1:00.
  EXPECT_NE(stopped.find("Stopped at 1:"), std::string::npos) << stopped;
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".resume-modal button"), json::Value("Resume")})), "true");
  // Accepts 1:30 to 1:59 or any time in the third minute, since playback has moved on from the
  // saved position by the time it is read.
  EXPECT_TRUE(s.wait_for("const t = document.querySelectorAll('.time-label')[0]?.textContent ?? '';"
                         " return /^1:(3\\d|4\\d|5\\d)|^2:/.test(t);",
                         20000))
      << "playback did not continue from the saved position: "
      << text(s.execute("return document.querySelectorAll('.time-label')[0]?.textContent;"));
  (void)s.execute("document.querySelector('.player-back-btn').click(); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname !== '/player';", 15000));
  // The saved position would otherwise show up on Home for later tests.
  forget_positions(s);
}

TEST(Vod, EpisodePlaysAndTheNextEpisodeFollows) {
  // A 4-second clip so the episode ends soon; it is served chunked, so its length must come from
  // the page's own data.
  ASSERT_TRUE(make_clip(media_dir() / "episode.mp4", 4, "darkgreen")) << "ffmpeg made no clip";
  Panel panel;
  auto& s = e2e::session();
  use_panel(s, panel.server, "/series");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.series-row-card[title=\"Dark\"]');", 30000))
      << text(s.execute("return document.querySelector('.vod-screen')?.textContent ?? 'no page';"));
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".series-row-card"), json::Value("Dark")})), "true");
  // The titles come from the movie database's season 1, not from the panel's episode names.
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.ep-card-title')].map((e) => e.textContent).join('|') === 'Secrets|Lies';",
                         20000))
      << text(s.execute("return document.querySelector('.detail-view')?.textContent ?? 'no detail';"));
  EXPECT_EQ(text(s.execute("return [...document.querySelectorAll('.season-select-pill option')].map((e) => e.textContent).join('|');")),
            "Season 1|Season 2");
  // Both season 1 episodes have a still, so exactly two loaded pictures are expected.
  EXPECT_TRUE(s.wait_for("return [...document.querySelectorAll('.ep-card-img')].filter((i) => i.complete && i.naturalWidth > 0).length === 2;",
                         15000));
  shot(s, "vod-series-detail.png");

  // The last episode of season 1 plays to its end; the countdown hands over to season 2.
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".episode-card"), json::Value("Lies")})), "true");
  ASSERT_TRUE(s.wait_for("return location.pathname === '/player' && history.state.usr.title === 'Dark S1E2';", 15000))
      << text(s.execute("return JSON.stringify(history.state);"));
  // The countdown must show as "Next episode in" followed by a number of seconds, within 40
  // seconds of playback starting.
  ASSERT_TRUE(s.wait_for("return /^Next episode in \\d+…$/.test(document.querySelector('.next-episode-overlay .next-ep-label')?.textContent ?? '');",
                         40000))
      << text(s.execute("return document.querySelector('.player-screen')?.textContent ?? location.pathname;"));
  EXPECT_NE(text(s.execute("return document.querySelector('.next-episode-overlay').textContent;")).find("S2E1"), std::string::npos);
  // The handover needs no click: the route state turns to the next episode by itself.
  ASSERT_TRUE(s.wait_for("return history.state?.usr?.title === 'Dark S2E1' && !!document.querySelector('.player-screen');", 30000))
      << text(s.execute("return JSON.stringify(history.state);"));
  // An episode's resume key ends in its own episode id, here that of the episode now playing.
  EXPECT_EQ(text(s.execute("return history.state.usr.resumeKey.endsWith(':episode:' + history.state.usr.currentEpisodeId);")), "true");
  (void)s.execute("document.querySelector('.player-back-btn')?.click(); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname !== '/player';", 15000));
  forget_positions(s);
}

TEST(Vod, SearchFindsTheLoadedTitles) {
  Panel panel;
  auto& s = e2e::session();
  use_panel(s, panel.server, "/vod");
  if (HasFatalFailure()) return;
  // Movies and then Series are opened first so both catalogues are loaded before the search runs.
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.home-row-card');", 30000));
  (void)s.execute("document.querySelector('.nav-item[data-label=\"Series\"]').click(); return true;");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.series-row-card');", 30000));
  (void)s.execute("document.querySelector('.nav-item[data-label=\"Search\"]').click(); return true;");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.search-bar');", 10000));
  (void)s.execute(R"JS(
    const field = document.querySelector('.search-bar');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'he');
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;)JS");
  // The query "he" is set the way a user typing it would set it, and both sections are expected to
  // show.
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.search-section-title')].map((e) => e.textContent).join('|') === 'Movies|Series';",
                         10000))
      << text(s.execute("return document.querySelector('.search-screen').textContent;"));
  // Every title containing "he" in any case is expected: "|EN| Heat (1995)", "The Insider" and
  // "Heat Street", while "Dark" has none.
  EXPECT_EQ(text(s.execute("return [...document.querySelectorAll('.poster-title')].map((e) => e.textContent).join('|');")),
            "|EN| Heat (1995)|The Insider|Heat Street");
  shot(s, "vod-search.png");
}

// The controls and cards of the detail views as this web engine draws them: the version select is
// the page's dark field (the engine's own select is a light box), and an episode without a picture
// stands in line with the others.
TEST(Vod, DetailViewsDrawTheirSelectsAndEpisodeRowInTheTheme) {
  // The panel's titles are unknown to the fake database, so the detail views show only what the
  // provider sends.
  VersionsPanel panel;
  auto& s = e2e::session();
  use_panel(s, panel.server, "/vod");
  if (HasFatalFailure()) return;

  // The two Ronin streams are expected as a single card whose version select offers EN and DE.
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.home-row-card[title=\"Ronin\"]');", 30000))
      << text(s.execute("return document.querySelector('.vod-screen')?.textContent ?? 'no page';"));
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".home-row-card"), json::Value("Ronin")})), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.detail-version-select') && !!document.querySelector('.detail-title');", 20000))
      << text(s.execute("return document.querySelector('.detail-view')?.textContent ?? 'no detail';"));
  // The select's options, its disabled native look and the page's dark colours, with an SVG drawn
  // as the arrow.
  EXPECT_EQ(text(s.execute(R"JS(
    const el = document.querySelector('.detail-version-select');
    const st = getComputedStyle(el);
    return [[...el.options].map((o) => o.textContent).join('|'), st.appearance, st.backgroundColor, st.color,
            st.backgroundImage.startsWith('url("data:image/svg+xml')].join(' ');)JS")),
            "EN|DE none rgb(32, 32, 32) rgb(242, 242, 242) true");
  shot(s, "vod-movie-versions.png");

  (void)s.execute("document.querySelector('.nav-item[data-label=\"Series\"]').click(); return true;");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.series-row-card[title=\"Lookout\"]');", 30000));
  ASSERT_EQ(text(s.execute(kClick, json::Array{json::Value(".series-row-card"), json::Value("Lookout")})), "true");
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.ep-card-title')].map((e) => e.textContent).join('|') === 'Fog|Lights|Harbour';",
                         20000))
      << text(s.execute("return document.querySelector('.detail-view')?.textContent ?? 'no detail';"));
  EXPECT_TRUE(s.wait_for("return [...document.querySelectorAll('.ep-card-img')].filter((i) => i.complete && i.naturalWidth > 0).length === 2;",
                         15000));
  // The third episode has no picture, so its card is expected to show the placeholder text E3.
  EXPECT_EQ(text(s.execute("return document.querySelector('.episode-card:nth-child(3) .ep-card-placeholder')?.textContent;")), "E3");
  // Every card, picture and title top in one line.
  EXPECT_EQ(text(s.execute(R"JS(
    const tops = (sel) => new Set([...document.querySelectorAll(sel)].map((e) => Math.round(e.getBoundingClientRect().top))).size;
    return [tops('.episode-card'), tops('.ep-card-thumb'), tops('.ep-card-title')].join(' ');)JS")),
            "1 1 1");
  // The season select is expected to drop the engine's native look as well.
  EXPECT_EQ(text(s.execute("return getComputedStyle(document.querySelector('.season-select-pill')).appearance;")), "none");
  // The page is left to settle so the screenshot shows the finished row.
  EXPECT_TRUE(s.wait_until_settled());
  shot(s, "vod-episode-row.png");
}

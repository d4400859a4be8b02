// The Settings page in the real program: a playlist and a guide source added there from local
// hosts, the guide's programme on the Live TV page, both still listed after a restart (and the
// programme named again before the guide page is opened), an expiry date typed with real key
// presses; the About
// tab's update check, download with progress and launch of a test installer against a local update
// host; and the layout's update modal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "e2e/page_actions.h"
#include "e2e/session.h"
#include "e2e/x_input.h"
#include "e2e/x_screen.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace fs = std::filesystem;
using e2e::kClickByText;
using e2e::kType;
using e2e::shot;
using e2e::text;

namespace {

constexpr std::size_t kInstallerSize = 3 * 1024 * 1024;
constexpr std::size_t kFirstPart = kInstallerSize / 2;

// The update host of the whole test program. The program reads its address at start, so it runs
// before the shared session starts and offers this program's own version until a test offers a
// newer one: the other tests never see an update prompt.
class UpdateHost {
 public:
  UpdateHost() : marker_dir_(make_marker_dir()) {
    server_.route("/version.json", [this](const testsupport::HttpRequest&) {
      std::lock_guard lock(mu_);
      const std::string entry = R"({"version":")" + offered_ + R"(","url":")" + server_.url("/Morvellance-0.7.0.AppImage") + R"("})";
      return testsupport::HttpResponse::json(R"({"android":{"version":"9.9.9","url":""},"desktop":)" + entry + "}");
    });
    server_.route("/Morvellance-0.7.0.AppImage", [this](const testsupport::HttpRequest&) {
      testsupport::HttpResponse r;
      r.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Length", std::to_string(kInstallerSize)}};
      auto body = std::make_shared<std::string>(installer());
      auto sent = std::make_shared<std::size_t>(0);
      // Half the file, then the rest once the test has seen the progress in the page.
      r.stream = [this, body, sent](std::string& next) {
        if (*sent >= body->size()) return false;
        if (*sent == kFirstPart) {
          std::unique_lock lock(mu_);
          cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
        }
        const std::size_t end = *sent < kFirstPart ? kFirstPart : body->size();
        next = body->substr(*sent, std::min<std::size_t>(end - *sent, 64 * 1024));
        *sent += next.size();
        return true;
      };
      return r;
    });
  }
  ~UpdateHost() {
    release();
    std::error_code ec;
    fs::remove_all(marker_dir_, ec);
  }

  std::string url() const { return server_.url(); }
  fs::path marker() const { return marker_dir_ / "installed"; }

  void offer(std::string version) {
    std::lock_guard lock(mu_);
    offered_ = std::move(version);
    released_ = false;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  static fs::path make_marker_dir() {
    char tmpl[] = "/tmp/morv-e2e-installer-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
  }

  // A harmless stand-in for an installer: it only writes the marker file. The rest of the file is
  // comment lines, so the download is large enough to report progress.
  std::string installer() const {
    std::string script = "#!/bin/sh\necho installed > '" + marker().string() + "'\nexit 0\n";
    while (script.size() < kInstallerSize) script += "# padding padding padding padding padding padding padding\n";
    script.resize(kInstallerSize - 1);
    script += '\n';
    return script;
  }

  fs::path marker_dir_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string offered_ = "0.6.0";
  bool released_ = false;
  // Last, so it stops (and joins its answers) before what they use goes away.
  testsupport::HttpServer server_;
};

UpdateHost* update_host = nullptr;

class UpdateHostEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    host_ = std::make_unique<UpdateHost>();
    update_host = host_.get();
    setenv("MORV_UPDATE_URL", host_->url().c_str(), 1);
    setenv("MORV_UPDATE_ALLOW_LOOPBACK_HTTP", "1", 1);
  }
  void TearDown() override {
    update_host = nullptr;
    host_.reset();
  }

 private:
  std::unique_ptr<UpdateHost> host_;
};
[[maybe_unused]] ::testing::Environment* const update_env = ::testing::AddGlobalTestEnvironment(new UpdateHostEnvironment);

// XMLTV time "YYYYMMDDhhmmss +0000" at now + offset.
std::string xmltv_time(std::chrono::minutes offset) {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
  return buf;
}

json::Value str(std::string_view s) { return json::Value(s); }

// The page inside the layout with the splash gone; a full load when it is elsewhere.
void to_layout(e2e::Session& s) {
  if (text(s.execute("return !!document.querySelector('.sidebar');")) != "true")
    s.execute("setTimeout(() => location.assign('/'), 0); return true;");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 40000))
      << "no layout: " << text(s.execute("return location.href;"));
}

void nav(e2e::Session& s, const char* label) {
  ASSERT_EQ(text(s.execute("const n = document.querySelector(`.nav-item[data-label=\"${arguments[0]}\"]`); n?.click(); return !!n;",
                           json::Array{str(label)})),
            "true");
}

void settings_tab(e2e::Session& s, const char* label) {
  ASSERT_EQ(text(s.execute(kClickByText, json::Array{str(".settings-tab"), str(label)})), "true") << label;
  ASSERT_TRUE(s.wait_for(std::string("return document.querySelector('.settings-tab.active')?.textContent === '") + label + "';"));
}

void type(e2e::Session& s, const char* placeholder, const std::string& value) {
  ASSERT_EQ(text(s.execute(kType, json::Array{str(std::string("input[placeholder=\"") + placeholder + "\"]"), str(value)})), "true")
      << placeholder;
}

void click(e2e::Session& s, const char* selector, const char* label) {
  ASSERT_EQ(text(s.execute(kClickByText, json::Array{str(selector), str(label)})), "true") << selector << " " << label;
}

// A picture of the page once it has come to rest: pictures loaded, no finite animation or
// transition still running, and two frames painted since.
void still_shot(e2e::Session& s, const char* name) {
  EXPECT_TRUE(s.wait_for(R"JS(
    return [...document.images].every((i) => i.complete) &&
      document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== 'running');)JS"));
  s.execute_async("const done = arguments[arguments.length - 1];"
                  "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  shot(s, name);
}

constexpr const char* kNames = "return [...document.querySelectorAll('.playlist-item .playlist-name')].map((e) => e.textContent);";

bool listed(e2e::Session& s, const std::string& name) {
  return text(s.execute(kNames)).find("\"" + name + "\"") != std::string::npos;
}

}  // namespace

TEST(Settings, APlaylistAndAGuideAddedThereFeedLiveTvAndOutlastARestart) {
  testsupport::HttpServer host;
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 tvg-id=\"e2e.settings\" group-title=\"News\",Settings News\n"
                                                          "http://127.0.0.1:9/settings-news.ts\n",
                                                          "audio/x-mpegurl"));
  const std::string guide = "<?xml version=\"1.0\"?>\n<tv><channel id=\"e2e.settings\"><display-name>Settings News</display-name></channel>"
                            "<programme start=\"" + xmltv_time(std::chrono::minutes(-60)) + "\" stop=\"" + xmltv_time(std::chrono::minutes(120)) +
                            "\" channel=\"e2e.settings\"><title>Evening &amp; Weather</title></programme></tv>\n";
  host.route("/guide.xml", testsupport::HttpResponse::text(guide, "application/xml"));

  auto& s = e2e::session();
  // Settings lies inside the layout, which a program without playlists leaves for the sign-in
  // page; a stand-in playlist keeps it there and is removed from Settings below.
  auto before = s.invoke("list_playlists");
  ASSERT_TRUE(before.ok && before.value.is_array()) << text(before.value);
  if (before.value.as_array().empty()) {
    auto stand_in = s.invoke("add_m3u_playlist", R"({"name":"E2E Stand-in","url":)" + json::to_string(str(host.url("/list.m3u"))) + "}");
    ASSERT_TRUE(stand_in.ok) << text(stand_in.value);
  }
  to_layout(s);
  nav(s, "Settings");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.settings-screen');"));

  click(s, ".add-btn", "+ M3U / M3U8");
  type(s, "Name", "E2E Settings List");
  type(s, "M3U URL or local file path", host.url("/list.m3u"));
  click(s, ".add-form .form-btn.submit", "Add Playlist");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.add-buttons');"))
      << text(s.execute("return document.querySelector('.form-error')?.textContent ?? 'no error';"));
  ASSERT_TRUE(listed(s, "E2E Settings List")) << text(s.execute(kNames));
  // Make it the active playlist and drop every other one from the page.
  ASSERT_EQ(text(s.execute(R"JS(
    const rows = [...document.querySelectorAll('.playlist-item')];
    const mine = rows.find((r) => r.querySelector('.playlist-name').textContent === 'E2E Settings List');
    [...mine.querySelectorAll('.pl-btn')].find((b) => b.textContent === 'Set active')?.click();
    for (const r of rows) if (r !== mine) [...r.querySelectorAll('.pl-btn')].find((b) => b.textContent === 'Remove').click();
    return true;)JS")),
            "true");
  ASSERT_TRUE(s.wait_for(R"JS(
    const rows = [...document.querySelectorAll('.playlist-item')];
    return rows.length === 1 && rows[0].classList.contains('active') && rows[0].querySelector('.pl-active-badge')?.textContent === 'Active';)JS"))
      << text(s.execute(kNames));
  still_shot(s, "settings-playlists.png");

  settings_tab(s, "EPG Sources");
  // The answer is held here: a loop over a member of the temporary would read freed memory.
  const auto sources = s.invoke("list_epg_sources");
  ASSERT_TRUE(sources.ok && sources.value.is_array()) << text(sources.value);
  for (const auto& src : sources.value.as_array())
    ASSERT_TRUE(s.invoke("remove_epg_source", R"({"id":)" + json::to_string(*src.find("id")) + "}").ok);
  click(s, ".add-btn", "+ Add EPG Source");
  type(s, "Name", "E2E Guide");
  type(s, "XMLTV URL", host.url("/guide.xml"));
  click(s, ".add-form .form-btn.submit", "Add Source");
  ASSERT_TRUE(s.wait_for("return !document.querySelector('.add-form') && !!document.querySelector('.add-btn');", 30000))
      << text(s.execute("return document.querySelector('.form-error')?.textContent ?? 'no error';"));
  ASSERT_TRUE(listed(s, "E2E Guide")) << text(s.execute(kNames));
  still_shot(s, "settings-epg.png");

  settings_tab(s, "Integrations");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.integration-card .integration-input');"));
  EXPECT_EQ(text(s.execute("return document.querySelector('.integration-link').textContent;")), "www.omdbapi.com");
  still_shot(s, "settings-integrations.png");

  // The guide downloaded by the add names the programme on the air in the Live TV grid.
  nav(s, "Live TV");
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.livetv-ch-name')].some((e) => e.textContent === 'Settings News');", 30000))
      << text(s.execute("return document.querySelector('.livetv-grid-panel')?.textContent ?? location.href;"));
  EXPECT_TRUE(s.wait_for("return document.querySelector('.livetv-ch-programme')?.textContent === 'Evening & Weather';"))
      << text(s.execute("return document.querySelector('.livetv-ch-card')?.textContent;"));

  s.restart();
  to_layout(s);
  // The guide page has not been opened in this run: the layout fetched the guide at start-up.
  nav(s, "Live TV");
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.livetv-ch-name')].some((e) => e.textContent === 'Settings News');", 30000))
      << text(s.execute("return document.querySelector('.livetv-grid-panel')?.textContent ?? location.href;"));
  EXPECT_TRUE(s.wait_for("return document.querySelector('.livetv-ch-programme')?.textContent === 'Evening & Weather';", 30000))
      << text(s.execute("return document.querySelector('.livetv-ch-card')?.textContent;"));
  nav(s, "Settings");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.playlist-item');"));
  EXPECT_EQ(text(s.execute(kNames)), R"(["E2E Settings List"])");

  // The expiry date typed with the keyboard, as a user does: real key presses into the field.
  click(s, ".pl-btn", "Edit");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.playlist-expiry-input');"));
  {
    e2e::XInput input(e2e::program_display());
    ASSERT_TRUE(input.ok());
    e2e::Point field;
    ASSERT_TRUE(e2e::centre_of(s, ".playlist-expiry-input", field));
    input.move(field.x, field.y);
    input.click(1);
    ASSERT_TRUE(s.wait_for("return document.activeElement?.classList.contains('playlist-expiry-input');", 10000));
    input.type("2031-05-17");
  }
  EXPECT_TRUE(s.wait_for("return document.querySelector('.playlist-expiry-input').value === '2031-05-17';", 10000))
      << text(s.execute("return document.querySelector('.playlist-expiry-input').value;"));
  still_shot(s, "settings-expiry-typed.png");
  click(s, ".playlist-edit-form .form-btn.submit", "Save");
  ASSERT_TRUE(s.wait_for("return !document.querySelector('.playlist-edit-form');"));
  const auto stored = s.invoke("list_playlists");
  ASSERT_TRUE(stored.ok && stored.value.is_array() && stored.value.as_array().size() == 1) << text(stored.value);
  EXPECT_EQ(text(*stored.value.as_array()[0].find("expiry")), "2031-05-17");

  settings_tab(s, "EPG Sources");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.playlist-item');"));
  EXPECT_EQ(text(s.execute(kNames)), R"(["E2E Guide"])");
}

TEST(Settings, AboutDownloadsTheOfferedInstallerWithProgressAndLaunchesIt) {
  ASSERT_NE(update_host, nullptr);
  auto& s = e2e::session();
  auto before = s.invoke("list_playlists");
  ASSERT_TRUE(before.ok && before.value.is_array()) << text(before.value);
  testsupport::HttpServer host;
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n", "audio/x-mpegurl"));
  if (before.value.as_array().empty()) {
    ASSERT_TRUE(s.invoke("add_m3u_playlist", R"({"name":"E2E Stand-in","url":)" + json::to_string(str(host.url("/list.m3u"))) + "}").ok);
  }
  to_layout(s);

  // Offered only now: the layout checked at its mounting and found this program's version.
  struct Restore {
    ~Restore() {
      if (update_host) update_host->offer("0.6.0");
    }
  } restore;
  update_host->offer("0.7.0");
  nav(s, "Settings");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.settings-screen');"));
  settings_tab(s, "About");
  ASSERT_TRUE(s.wait_for("return document.querySelector('.about-version-badge')?.textContent === 'v0.6.0';"));
  click(s, ".about-update-btn", "Check for Updates");
  ASSERT_TRUE(s.wait_for("return document.querySelector('.about-status.update')?.textContent === 'v0.7.0 is available';", 30000))
      << text(s.execute("return document.querySelector('.about-hero')?.textContent;"));
  click(s, ".about-download-btn", "Download Update");
  // Half the installer is in; the host holds the rest until the page has shown it.
  // (Events come every 256 KiB of the chunks the transfer delivers, so the last one before the
  // stall lies somewhere in the quarter megabyte below the half.)
  ASSERT_TRUE(s.wait_for(R"JS(
    const m = /^Downloading… (\d+\.\d) \/ 3\.0 MB$/.exec(document.querySelector('.about-download-btn')?.textContent ?? '');
    const width = parseFloat(document.querySelector('.about-progress-fill')?.style.width ?? '0');
    return !!m && Number(m[1]) >= 1.2 && width >= 40 && width <= 50;)JS",
                         30000))
      << text(s.execute("return document.querySelector('.about-hero')?.textContent;"));
  still_shot(s, "settings-about-downloading.png");
  update_host->release();
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.about-download-btn')].some((b) => b.textContent === 'Install Update');", 30000))
      << text(s.execute("return document.querySelector('.about-hero')?.textContent;"));
  click(s, ".about-download-btn", "Install Update");

  bool installed = false;
  for (int i = 0; i < 300 && !installed; ++i) {
    installed = fs::exists(update_host->marker());
    if (!installed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(installed) << "the installer left no marker; page: " << text(s.execute("return document.querySelector('.about-hero')?.textContent;"));
  EXPECT_EQ(text(s.execute("return document.querySelector('.about-status.fail')?.textContent ?? null;")), "null");
  still_shot(s, "settings-about.png");

  // A new mounting of the layout checks again after the splash and offers the update in its modal.
  fs::remove(update_host->marker());
  s.reload();
  ASSERT_TRUE(s.wait_for("return document.querySelector('.update-modal-title')?.textContent === 'Update Available v0.7.0';", 40000))
      << text(s.execute("return location.href;"));
  still_shot(s, "update-modal.png");
  click(s, ".update-modal-btn.secondary", "Close");
  EXPECT_TRUE(s.wait_for("return !document.querySelector('.update-modal-backdrop');"));
}

// The desktop program as the page sees it: loaded from its own origin under its policy, with a
// bridge that answers, rejects with the exact texts and keeps to the allow list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/session.h"
#include "e2e/x_screen.h"
#include "json/source.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

}  // namespace

TEST(Shell, PageLoadsFromItsOriginAndItsScriptRuns) {
  auto& s = e2e::session();
  // The page may have moved on to one of its own routes by now.
  EXPECT_EQ(text(s.execute("return location.protocol + '//' + location.host;")), "morvellance://localhost");
  EXPECT_EQ(text(s.execute("return document.title;")), "Morvellance");
  // The module script mounted the interface into #root.
  EXPECT_TRUE(s.wait_for("const r = document.getElementById('root');"
                         "return !!r && Object.keys(r).some((k) => k.startsWith('__reactContainer'));"));
  EXPECT_EQ(text(s.execute("return window.__MORV__.platform;")), "linux");
  EXPECT_EQ(text(s.execute("return window.__MORV__.windowLabel;")), "main");
}

TEST(Shell, InlineScriptIsRefusedByThePolicy) {
  auto& s = e2e::session();
  json::Value r = s.execute_async(
      "const done = arguments[arguments.length - 1];"
      // An inline script the policy allowed would have run while it was appended, before the
      // report of a refusal.
      "document.addEventListener('securitypolicyviolation', (e) => {"
      "  if (e.blockedURI === 'inline') done({ ran: window.__inlineRan === true, violation: e.effectiveDirective });"
      "});"
      "const el = document.createElement('script');"
      "el.textContent = 'window.__inlineRan = true;';"
      "document.head.appendChild(el);");
  ASSERT_TRUE(r.is_object()) << text(r);
  EXPECT_FALSE(r.find("ran")->as_bool());
  EXPECT_TRUE(text(*r.find("violation")).starts_with("script-src")) << text(r);
}

TEST(Shell, InvokeAnswersAndRejectsWithTheExactText) {
  auto& s = e2e::session();
  auto favorites = s.invoke("get_favorites");
  EXPECT_TRUE(favorites.ok) << text(favorites.value);
  EXPECT_EQ(text(favorites.value), "[]");

  auto nope = s.invoke("nope");
  EXPECT_FALSE(nope.ok);
  ASSERT_TRUE(nope.value.is_string()) << text(nope.value);
  EXPECT_EQ(nope.value.as_string(), "Command nope not found");
}

TEST(Shell, ShellCommandsFollowTheAllowList) {
  auto& s = e2e::session();
  auto title = s.invoke("plugin:window|set_title", R"({"label":"main","value":"x"})");
  EXPECT_FALSE(title.ok);
  EXPECT_EQ(text(title.value), "Command plugin:window|set_title not allowed by ACL");

  auto version = s.invoke("plugin:app|version");
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(text(version.value), "0.6.0");

  auto platform = s.invoke("plugin:os|platform");
  EXPECT_TRUE(platform.ok);
  EXPECT_EQ(text(platform.value), "linux");

  auto listen = s.invoke("plugin:event|listen",
                         R"({"event":"update-download-progress","target":{"kind":"Any"},"handler":1})");
  ASSERT_TRUE(listen.ok) << text(listen.value);
  ASSERT_TRUE(listen.value.is_integer());
  auto unlisten = s.invoke("plugin:event|unlisten",
                           R"({"event":"update-download-progress","eventId":)" + text(listen.value) + "}");
  EXPECT_TRUE(unlisten.ok) << text(unlisten.value);
}

// The program's events reach the page's handlers while the page goes on with its own work, in the
// order the program sent them. The first channels of a long list come as one event larger than a
// reply may be: it reaches the handler whole, between the small ones sent before and after it.
TEST(Shell, ProgramEventsReachThePagesHandlers) {
  constexpr int kChannels = 3000;
  const std::string padding(200, 'x');
  std::string m3u = "#EXTM3U\n";
  for (int i = 0; i < kChannels; ++i)
    m3u += "#EXTINF:-1,Ch " + std::to_string(i) + " \u00fc\u2713 " + padding + "\nhttp://127.0.0.1:9/" + std::to_string(i) + ".ts\n";
  testsupport::HttpServer host;
  host.route("/events.m3u", testsupport::HttpResponse::text(m3u, "audio/x-mpegurl"));
  auto& s = e2e::session();
  auto added = s.invoke("add_m3u_playlist", json::to_string(json::Value(json::Object{
                                                {"name", json::Value("Events")}, {"url", json::Value(host.url("/events.m3u"))}})));
  ASSERT_TRUE(added.ok) << text(added.value);
  const json::Value* id = added.value.find("id");
  ASSERT_TRUE(id && id->is_string());
  ASSERT_EQ(text(s.execute("window.__heard = [];"
                           "const handler = window.__MORV__.registerCallback((e) => window.__heard.push(e));"
                           "return window.__MORV__.invoke('plugin:event|listen', {event: 'live-first-channels', handler})"
                           "  .then((eventId) => { window.__eventId = eventId; return 'listening'; });")),
            "listening");
  for (int limit : {2, kChannels - 1, 2}) {
    auto overview = s.invoke("fetch_live_overview", R"({"playlistId":)" + json::to_string(*id) + R"(,"limit":)" +
                                                        std::to_string(limit) + "}");
    ASSERT_TRUE(overview.ok) << text(overview.value);
  }
  ASSERT_TRUE(s.wait_for("return window.__heard.length >= 3;", 20000)) << text(s.execute("return window.__heard.length;"));
  EXPECT_EQ(text(s.execute("const name = (i) => `Ch ${i} \u00fc\u2713 ` + 'x'.repeat(200);"
                           "return window.__heard.map((e) => `${e.event} ${e.id === window.__eventId} `"
                           "  + `${e.payload.channels.length} ${e.payload.channels.every((c, i) => c.name === name(i))}`).join('|');")),
            "live-first-channels true 2 true|live-first-channels true " + std::to_string(kChannels - 1) +
                " true|live-first-channels true 2 true");
  s.execute("return window.__MORV__.invoke('plugin:event|unlisten', {event: 'live-first-channels', eventId: window.__eventId});");
  EXPECT_TRUE(s.invoke("remove_playlist", R"({"id":)" + json::to_string(*id) + "}").ok);
}

TEST(Shell, NavigationAwayFromTheOriginIsRefused) {
  auto& s = e2e::session();
  std::string before = text(s.execute("return location.href;"));
  s.execute("window.__stayed = true; location.href = 'https://example.invalid/'; return null;");
  // The refusal leaves the document where it was; give a wrongly accepted navigation time to start.
  EXPECT_FALSE(s.wait_for("return window.__stayed !== true;", 1500));
  EXPECT_TRUE(text(s.execute("return location.href;")).starts_with("morvellance://localhost/"));
  EXPECT_EQ(text(s.execute("return String(window.__stayed);")), "true") << before;
}

// The screenshot is the window's page: its size, and a square of a colour the page shows nowhere
// else, drawn for the shot where the page put it.
TEST(Shell, Screenshot) {
  auto& s = e2e::session();
  const json::Value view = s.execute_async(
      "const done = arguments[arguments.length - 1];"
      "const mark = document.createElement('div');"
      "mark.id = 'morv-e2e-mark';"
      "mark.style.cssText = 'position:fixed;left:100px;top:60px;width:40px;height:40px;z-index:2147483647;"
      "background:rgb(255,0,255)';"
      "document.body.appendChild(mark);"
      "requestAnimationFrame(() => requestAnimationFrame(() =>"
      "  done({ w: innerWidth, h: innerHeight, ratio: devicePixelRatio })));");
  ASSERT_TRUE(view.is_object()) << text(view);
  auto path = e2e::Session::output_dir() / "shell.png";
  const bool shot = s.screenshot(path);
  s.execute("document.getElementById('morv-e2e-mark')?.remove(); return null;");
  ASSERT_TRUE(shot);
  std::cout << "screenshot: " << path.string() << "\n";
  const auto png = e2e::read_png(path.string());
  ASSERT_TRUE(png) << "no PNG: " << path.string();
  const double ratio = view.find("ratio")->as_number();
  EXPECT_EQ(png->width, static_cast<int>(view.find("w")->as_number() * ratio + 0.5));
  EXPECT_EQ(png->height, static_cast<int>(view.find("h")->as_number() * ratio + 0.5));
  auto near = [](e2e::Screen::Px p, int r, int g, int b) {
    return std::abs(p.r - r) <= 8 && std::abs(p.g - g) <= 8 && std::abs(p.b - b) <= 8;
  };
  const auto at = [&](int x, int y) { return png->at(static_cast<int>(x * ratio), static_cast<int>(y * ratio)); };
  EXPECT_TRUE(near(at(120, 80), 255, 0, 255));
  EXPECT_FALSE(near(at(160, 80), 255, 0, 255));
  EXPECT_FALSE(near(at(120, 120), 255, 0, 255));
}

TEST(Shell, MessagesWithoutTheBridgesTokenAreRefused) {
  auto& s = e2e::session();
  // The message channel without the bridge's per-run secret, from the top document.
  json::Value r = s.execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.webkit.messageHandlers.morvellance"
      "  .postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {} }))"
      "  .then((reply) => done(reply), (e) => done('rejected: ' + e.message));");
  EXPECT_EQ(text(r), R"({"err":"Command plugin:app|version not allowed by ACL"})");
}

// A real frame of another origin (a sandboxed frame's origin is opaque). It reaches the message
// channel like any frame, but neither our top frame's bridge nor its per-run secret: whatever it
// sends is refused, a program command as much as a shell command.
TEST(Shell, AFrameOfAnotherOriginCannotCallACommand) {
  auto& s = e2e::session();
  s.execute(
      "window.__morvFrameLoaded = false;"
      "const f = document.createElement('iframe');"
      "f.id = 'morv-e2e-frame'; f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = '<p>frame</p>';"
      "f.onload = () => { window.__morvFrameLoaded = true; };"
      "document.body.appendChild(f); return null;");
  ASSERT_TRUE(s.wait_for("return window.__morvFrameLoaded === true;"));
  const json::Value index = s.execute("return window.frames.length - 1;");
  ASSERT_TRUE(index.is_integer());
  // Back to the top document and without the frame, whatever happens below.
  struct Leave {
    e2e::Session& s;
    ~Leave() {
      try {
        s.switch_to_frame(std::nullopt);
        s.execute("document.getElementById('morv-e2e-frame')?.remove(); return null;");
      } catch (const std::exception& e) {
        ADD_FAILURE() << "could not leave the frame: " << e.what();
      }
    }
  } leave{s};
  s.switch_to_frame(std::stoi(json::to_string(index)));

  json::Value r = s.execute_async(
      "const done = arguments[arguments.length - 1];"
      "const out = { origin: self.origin, bridge: typeof window.__MORV__, parent: 'readable', replies: [] };"
      "try { void parent.__MORV__.invoke; } catch (e) { out.parent = e.name; }"
      "const channel = window.webkit?.messageHandlers?.morvellance;"
      "if (!channel) { out.replies.push('no channel'); done(out); return; }"
      "const send = (m) => channel.postMessage(JSON.stringify(m)).then((r) => r, (e) => 'rejected: ' + e.message);"
      "Promise.all([send({ cmd: 'list_playlists', args: {} }),"
      "             send({ token: 'guess', cmd: 'list_playlists', args: {} }),"
      "             send({ token: '', cmd: 'plugin:app|version', args: {} })])"
      "  .then((replies) => { out.replies = replies; done(out); });");
  EXPECT_EQ(text(r), R"({"bridge":"undefined","origin":"null","parent":"SecurityError","replies":[)"
                     R"("{\"err\":\"Command list_playlists not allowed by ACL\"}",)"
                     R"("{\"err\":\"Command list_playlists not allowed by ACL\"}",)"
                     R"("{\"err\":\"Command plugin:app|version not allowed by ACL\"}"]})");
}

TEST(Shell, PageHasLocalStorage) {
  auto& s = e2e::session();
  EXPECT_EQ(text(s.execute("localStorage.setItem('morv-e2e', 'kept'); return localStorage.getItem('morv-e2e');")),
            "kept");
  s.execute("localStorage.removeItem('morv-e2e'); return null;");
}

TEST(Shell, TheProgramsFoldersArePrivate) {
  auto& s = e2e::session();
  namespace fs = std::filesystem;
  for (const fs::path& dir : {s.data_home() / "com.morvellance.app", s.data_home() / "com.morvellance.app" / "webview"}) {
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
  }
}

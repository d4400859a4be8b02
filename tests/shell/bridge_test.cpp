// One call from the page through the bridge: who may call, what the shell's own commands do,
// and how replies and events are worded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "app/task_pool.h"
#include "epg/epg_cache.h"
#include "platform/bridge.h"
#include "platform/bridge_script.h"
#include "json/source.h"
#include "platform/headless/headless_shell.h"
#include "persist/stores.h"
#include "store/temp_home.h"
#include "support/http_server.h"

namespace {

class FakeWindow final : public platform::WindowOps {
 public:
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void close() override { calls.push_back("close"); }
  core::Status start_dragging() override {
    calls.push_back("start_dragging");
    return {};
  }
  core::Status open_external(const std::string& address) override {
    calls.push_back("open " + address);
    return {};
  }
  std::vector<std::string> calls;
};

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

class BridgeTest : public ::testing::Test {
 protected:
  platform::HeadlessShell shell;
  app::TaskPool pool;
  app::AppHandle app{shell, pool};
  FakeWindow window;
  platform::Bridge bridge{app, window, {"main", "linux", "0.6.0", kToken}};

  // The reply envelope of one call (waits for replies that come back through the main thread).
  std::string call(const std::string& cmd, const std::string& args_json = "{}", bool ours = true,
                   const std::string& token = kToken) {
    std::string message = "{\"token\":\"" + token + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args_json + "}";
    return raw(message, ours);
  }
  // Adds an M3U playlist of that address (to a playlist store made here) and answers the
  // arguments of its list calls, {"playlistId":...}; "" when it could not be added.
  std::string m3u_playlist_args(const std::string& url) {
    app.manage(std::make_shared<persist::PlaylistStore>());
    const std::string added = call("add_m3u_playlist", R"({"name":"Big","url":")" + url + "\"}");
    auto playlist = json::parse(added);
    const json::Value* ok = playlist ? playlist->find("ok") : nullptr;
    const json::Value* id = ok ? ok->find("id") : nullptr;
    EXPECT_TRUE(id) << added;
    return id ? R"({"playlistId":)" + json::to_string(*id) + "}" : "";
  }
  std::string raw(const std::string& message, bool ours = true) {
    auto reply = std::make_shared<std::promise<std::string>>();
    auto fut = reply->get_future();
    bridge.handle(message, ours, [reply](std::string envelope) {
      reply->set_value(std::move(envelope));
    });
    if (fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "<no reply>";
    return fut.get();
  }
};

}  // namespace

TEST_F(BridgeTest, ShellCommandsAnswerTheirValues) {
  EXPECT_EQ(call("plugin:app|version"), R"({"ok":"0.6.0"})");
  EXPECT_EQ(call("plugin:os|platform"), R"({"ok":"linux"})");
}

TEST_F(BridgeTest, ShellCommandsOutsideTheListAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* cmd;
    const char* reply;
  } cases[] = {
      {"plugin:window|set_title", R"({"err":"Command plugin:window|set_title not allowed by ACL"})"},
      {"plugin:window|set_size", R"({"err":"Command plugin:window|set_size not allowed by ACL"})"},
      {"plugin:os|hostname", R"({"err":"Command plugin:os|hostname not allowed by ACL"})"},
      {"plugin:shell|execute", R"({"err":"Command plugin:shell|execute not allowed by ACL"})"},
      {"plugin:nothing", R"({"err":"Command plugin:nothing not allowed by ACL"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.cmd, R"({"label":"main","title":"x"})"), c.reply) << c.cmd;
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(BridgeTest, AllowedButUnprovidedShellCommandsAreNotFound) {
  EXPECT_EQ(call("plugin:mpv|mpv_create"), R"({"err":"Command plugin:mpv|mpv_create not found"})");
  EXPECT_EQ(call("plugin:updater|install_apk"), R"({"err":"Command plugin:updater|install_apk not found"})");
  EXPECT_EQ(call("plugin:window|is_maximized", R"({"label":"main"})"),
            R"({"err":"Command plugin:window|is_maximized not found"})");
}

TEST_F(BridgeTest, CallsNotFromOurPageAreRefused) {
  const char* refused = R"({"err":"Command plugin:app|version not allowed by ACL"})";
  EXPECT_EQ(call("plugin:app|version", "{}", /*ours=*/false), refused);
  EXPECT_EQ(call("plugin:app|version", "{}", true, "wrong"), refused);
  EXPECT_EQ(raw(R"({"cmd":"plugin:app|version","args":{}})"), refused);
  EXPECT_EQ(call("get_proxy_port", "{}", true, ""), R"({"err":"Command get_proxy_port not allowed by ACL"})");
  EXPECT_EQ(call("plugin:window|close", R"({"label":"main"})", false),
            R"({"err":"Command plugin:window|close not allowed by ACL"})");
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(BridgeTest, MalformedMessagesGetAnError) {
  for (const char* m : {"", "not json", "[]", R"({"token":"x"})", R"({"cmd":5})"})
    EXPECT_EQ(raw(m), R"({"err":"invalid message from the page"})") << m;
}

TEST_F(BridgeTest, ProgramCommandsGoToTheDispatcherUnchecked) {
  EXPECT_EQ(call("nope"), R"({"err":"Command nope not found"})");
  std::string port = call("get_proxy_port");
  EXPECT_TRUE(port.starts_with("{\"ok\":")) << port;
}

TEST_F(BridgeTest, WindowCommandsActOnTheNamedWindowOnly) {
  EXPECT_EQ(call("plugin:window|minimize", R"({"label":"main"})"), R"({"ok":null})");
  EXPECT_EQ(call("plugin:window|toggle_maximize", R"({"label":"main"})"), R"({"ok":null})");
  EXPECT_EQ(call("plugin:window|start_dragging", R"({"label":"main"})"), R"({"ok":null})");
  EXPECT_EQ(call("plugin:window|close", R"({"label":"main"})"), R"({"ok":null})");
  EXPECT_EQ(call("plugin:window|close", R"({"label":"other"})"), R"({"err":"window not found"})");
  EXPECT_EQ(call("plugin:window|close", R"({"label":5})"),
            R"({"err":"invalid args `label` for command `close`: invalid type: integer `5`, expected a string"})");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging", "close"}));
}

TEST_F(BridgeTest, OpenTakesOnlyWebMailAndPhoneAddresses) {
  EXPECT_EQ(call("plugin:shell|open", R"({"path":"https://example.org/x?y=1"})"), R"({"ok":null})");
  EXPECT_EQ(call("plugin:shell|open", R"({"path":"mailto:a@example.org"})"), R"({"ok":null})");
  EXPECT_EQ(call("plugin:shell|open", R"({"path":"file:///etc/passwd"})"),
            R"({"err":"only http, https, mailto and tel addresses can be opened"})");
  EXPECT_EQ(call("plugin:shell|open", R"({"path":"https://example.org/","with":"firefox"})"),
            R"({"err":"opening with a named program is not allowed"})");
  EXPECT_EQ(call("plugin:shell|open", R"({})"),
            R"({"err":"invalid args `path` for command `open`: command open missing required key path"})");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"open https://example.org/x?y=1", "open mailto:a@example.org"}));
}

TEST(OpenableAddress, Table) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"http://example.org", true},     {"https://example.org/a b", false}, {"HTTPS://example.org/", true},
      {"mailto:x@example.org", true},   {"tel:+4912345", true},            {"tel:", false},
      {"file:///etc/passwd", false},    {"javascript:alert(1)", false},     {"ftp://example.org/", false},
      {"/usr/bin/xterm", false},        {"https:///etc/passwd", false},     {"http:example.org", false},
      {"https://example.org/\n", false}, {"", false},                       {"smb://host/share", false},
      {"-e https://example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::openable_address(c.address), c.ok) << c.address;
}

TEST_F(BridgeTest, EventSubscriptionsComeAndGo) {
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"update-download-progress","target":{"kind":"Any"},"handler":4})"),
            R"({"ok":1})");
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"other","target":{"kind":"Any"},"handler":5})"), R"({"ok":2})");
  auto listeners = bridge.listeners_of("update-download-progress");
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners[0].handler, 4u);
  EXPECT_EQ(listeners[0].event_id, 1u);

  // The wrong event name leaves the subscription in place.
  EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"other","eventId":1})"), R"({"ok":null})");
  EXPECT_EQ(bridge.listeners_of("update-download-progress").size(), 1u);
  EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"update-download-progress","eventId":1})"), R"({"ok":null})");
  EXPECT_TRUE(bridge.listeners_of("update-download-progress").empty());

  bridge.new_document();
  EXPECT_TRUE(bridge.listeners_of("other").empty());
}

TEST_F(BridgeTest, EventNamesAreChecked) {
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"a b","handler":1})"),
            R"({"err":"invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})");
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"x","handler":"1"})"),
            R"({"err":"invalid args `handler` for command `listen`: invalid type: string \"1\", expected u64"})");
}

TEST(EventDelivery, PayloadTravelsAsAStringThePageOnlyParses) {
  platform::EventListener l{3, 9, "update-download-progress"};
  EXPECT_EQ(platform::event_delivery(l, R"({"downloaded":1,"total":2})"),
            R"([9,"{\"event\":\"update-download-progress\",\"id\":3,\"payload\":{\"downloaded\":1,\"total\":2}}"])");
  // Whatever the payload holds, the pair reads back as the callback id and one string: the whole event.
  const std::string payload = R"("\"]);alert(1);//</script>\u2028")";
  auto pair = json::parse(platform::event_delivery(l, payload));
  ASSERT_TRUE(pair && pair->is_array() && pair->as_array().size() == 2);
  EXPECT_EQ(pair->as_array()[0].as_u64(), 9u);
  ASSERT_TRUE(pair->as_array()[1].is_string());
  EXPECT_EQ(pair->as_array()[1].as_string(), R"({"event":"update-download-progress","id":3,"payload":)" + payload + "}");
}

// The page's request for events: answered at once when some wait, else held until one comes, with
// every event that waited, in order, for the page's subscriptions only.
TEST_F(BridgeTest, ThePageTakesItsEventsByAskingForThem) {
  const std::string take = std::string(R"({"token":")") + kToken + R"(","events":true})";
  std::vector<std::string> answers;
  auto ask = [&] { bridge.handle(take, true, [&](std::string list) { answers.push_back(std::move(list)); }); };

  ASSERT_EQ(call("plugin:event|listen", R"({"event":"progress","handler":4})"), R"({"ok":1})");
  ASSERT_EQ(call("plugin:event|listen", R"({"event":"first","handler":5})"), R"({"ok":2})");
  ask();
  EXPECT_TRUE(answers.empty());  // nothing yet: the request stays open
  bridge.emit("unheard", "1");
  EXPECT_TRUE(answers.empty());
  bridge.emit("progress", R"({"n":1})");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], R"([[4,"{\"event\":\"progress\",\"id\":1,\"payload\":{\"n\":1}}"]])");

  // Events with no request open wait for the next one, which takes them all.
  bridge.emit("progress", R"({"n":2})");
  bridge.emit("first", "");
  bridge.emit("progress", R"({"n":3})");
  ask();
  ASSERT_EQ(answers.size(), 2u);
  auto list = json::parse(answers[1]);
  ASSERT_TRUE(list && list->is_array());
  std::vector<std::string> got;
  for (const auto& pair : list->as_array()) got.push_back(std::to_string(pair.as_array()[0].as_u64()) + " " + pair.as_array()[1].as_string());
  EXPECT_EQ(got, (std::vector<std::string>{R"(4 {"event":"progress","id":1,"payload":{"n":2}})",
                                           R"(5 {"event":"first","id":2,"payload":null})",
                                           R"(4 {"event":"progress","id":1,"payload":{"n":3}})"}));

  // A second request lets the first go empty; a new document lets the open one go, and what its
  // page had not taken goes with it.
  ask();
  ask();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2], "[]");
  bridge.new_document();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[3], "[]");
  ASSERT_EQ(call("plugin:event|listen", R"({"event":"progress","handler":7})"), R"({"ok":3})");
  bridge.emit("progress", R"({"n":4})");
  ask();
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[4], R"([[7,"{\"event\":\"progress\",\"id\":3,\"payload\":{\"n\":4}}"]])");
}

// The engine may keep an earlier document of the view running, hidden, and asking for events: each
// document keeps its own request and takes only the events it subscribed to.
TEST_F(BridgeTest, EachDocumentTakesTheEventsItSubscribedTo) {
  auto message = [](const std::string& doc, const std::string& rest) {
    return std::string(R"({"token":")") + kToken + R"(","doc":")" + doc + R"(",)" + rest + "}";
  };
  std::vector<std::string> shown, hidden;
  auto ask = [&](const std::string& doc, std::vector<std::string>& answers) {
    bridge.handle(message(doc, R"("events":true)"), true, [&answers](std::string list) { answers.push_back(std::move(list)); });
  };
  ASSERT_EQ(raw(message("shown", R"("cmd":"plugin:event|listen","args":{"event":"progress","handler":1})")), R"({"ok":1})");
  ask("hidden", hidden);
  ask("shown", shown);
  bridge.emit("progress", "1");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], R"([[1,"{\"event\":\"progress\",\"id\":1,\"payload\":1}"]])");
  EXPECT_TRUE(hidden.empty());  // still open, and no answer takes the shown document's request from it
  ask("hidden", hidden);
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0], "[]");  // its own older request, let go
  ask("shown", shown);
  bridge.emit("progress", "2");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], R"([[1,"{\"event\":\"progress\",\"id\":1,\"payload\":2}"]])");
  EXPECT_EQ(hidden.size(), 1u);
}

// No request waits longer than the shell lets it: it is answered empty, and an event that comes
// afterwards waits for the page's next request.
TEST_F(BridgeTest, AnOpenRequestIsLetGoEmptyOnceItIsOld) {
  const std::string take = std::string(R"({"token":")") + kToken + R"(","events":true})";
  std::vector<std::string> answers;
  auto ask = [&] { bridge.handle(take, true, [&](std::string list) { answers.push_back(std::move(list)); }); };
  ASSERT_EQ(call("plugin:event|listen", R"({"event":"progress","handler":4})"), R"({"ok":1})");
  const auto asked = std::chrono::steady_clock::now();
  ask();
  bridge.let_go_events(asked - std::chrono::seconds(1));
  EXPECT_TRUE(answers.empty());  // asked after that: still open
  bridge.let_go_events(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "[]");
  bridge.emit("progress", "1");
  EXPECT_EQ(answers.size(), 1u);
  ask();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], R"([[4,"{\"event\":\"progress\",\"id\":1,\"payload\":1}"]])");
}

TEST_F(BridgeTest, OnlyOurPageWithTheTokenMayTakeEvents) {
  ASSERT_EQ(call("plugin:event|listen", R"({"event":"progress","handler":4})"), R"({"ok":1})");
  bridge.emit("progress", "1");
  const std::string refused = R"({"err":"invalid message from the page"})";
  EXPECT_EQ(raw(R"({"token":"wrong","events":true})"), refused);
  EXPECT_EQ(raw(R"({"events":true})"), refused);
  EXPECT_EQ(raw(std::string(R"({"token":")") + kToken + R"(","events":true})", /*ours=*/false), refused);
  // The event still waits for our page.
  EXPECT_EQ(raw(std::string(R"({"token":")") + kToken + R"(","events":true})"),
            R"([[4,"{\"event\":\"progress\",\"id\":1,\"payload\":1}"]])");
}

namespace {

// Takes a document's events until none wait, as the page does: whole pairs are handed on, pieces
// ([callback id, piece, 1 while more follow]) are joined first. Each event as "<callback id>
// <event JSON text>"; every reply must be a list within reply_bytes.
std::vector<std::string> take_all_events(platform::Bridge& b, std::size_t reply_bytes) {
  const std::string take = std::string(R"({"token":")") + kToken + R"(","events":true})";
  std::vector<std::string> events;
  std::string pieces;
  for (int guard = 0; guard < 100000; ++guard) {
    std::string reply = "<open>";
    b.handle(take, true, [&reply](std::string list) { reply = std::move(list); });
    if (reply == "<open>") {  // nothing waits: let the request go
      b.let_go_events(std::chrono::steady_clock::now() + std::chrono::seconds(1));
      break;
    }
    EXPECT_LE(reply.size(), reply_bytes) << reply.substr(0, 200);
    auto list = json::parse(reply);
    if (!list || !list->is_array()) {
      ADD_FAILURE() << reply.substr(0, 200);
      break;
    }
    for (const auto& item : list->as_array()) {
      const auto& a = item.as_array();
      if (a.size() == 3) {
        pieces += a[1].as_string();
        if (a[2].as_u64() == 1) continue;
        events.push_back(std::to_string(a[0].as_u64()) + " " + std::exchange(pieces, {}));
      } else {
        EXPECT_TRUE(pieces.empty()) << "a whole event in the middle of a large one's pieces";
        events.push_back(std::to_string(a[0].as_u64()) + " " + a[1].as_string());
      }
    }
  }
  EXPECT_TRUE(pieces.empty()) << "a large event left unfinished";
  return events;
}

}  // namespace

// An event longer than a reply may be travels in pieces, each reply within the slice size, and
// arrives whole in its place among the small ones; many small ones share replies up to that size.
TEST_F(BridgeTest, ALargeEventTravelsInPiecesInItsPlaceAmongTheSmallOnes) {
  constexpr std::size_t kSlice = 256;
  platform::Bridge sliced{app, window, {"main", "linux", "0.6.0", kToken}, {kSlice, kSlice}};
  auto listen = [&](const std::string& event, int handler) {
    std::string reply;
    sliced.handle(std::string(R"({"token":")") + kToken + R"(","cmd":"plugin:event|listen","args":{"event":")" + event +
                      R"(","handler":)" + std::to_string(handler) + "}}",
                  true, [&reply](std::string r) { reply = std::move(r); });
    ASSERT_TRUE(reply.starts_with(R"({"ok":)")) << reply;
  };
  listen("progress", 4);
  listen("live-first-channels", 5);
  // Text that grows when escaped, and sequences of two, three and four bytes that a cut must not split.
  std::string name;
  for (int i = 0; i < 300; ++i) name += i % 5 == 0 ? R"(\"q\"\\)" : i % 5 == 1 ? "ü" : i % 5 == 2 ? "✓" : i % 5 == 3 ? "😀" : "a";
  const std::string big = R"({"playlistId":"p","channels":[{"name":")" + name + R"("},{"name":"x"}]})";
  std::vector<std::string> expected;
  int n = 0;
  auto small = [&] {
    const std::string payload = R"({"n":)" + std::to_string(++n) + "}";
    sliced.emit("progress", payload);
    expected.push_back(R"(4 {"event":"progress","id":1,"payload":)" + payload + "}");
  };
  auto large = [&](const std::string& payload) {
    sliced.emit("live-first-channels", payload);
    expected.push_back(R"(5 {"event":"live-first-channels","id":2,"payload":)" + payload + "}");
  };
  small();
  large(big);
  for (int i = 0; i < 20; ++i) small();
  large(big + " ");
  small();
  EXPECT_EQ(take_all_events(sliced, kSlice), expected);

  // A request already open is answered with the first piece.
  const std::string take = std::string(R"({"token":")") + kToken + R"(","events":true})";
  std::string reply;
  sliced.handle(take, true, [&reply](std::string r) { reply = std::move(r); });
  EXPECT_TRUE(reply.empty());
  sliced.emit("live-first-channels", big);
  EXPECT_TRUE(reply.starts_with(R"([[5,"{\"event\":\"live-first-channels\",\"id\":2,\"payload\":)")) << reply;
  EXPECT_TRUE(reply.ends_with(",1]]")) << reply;
  EXPECT_LE(reply.size(), kSlice);
}

// Every payload length across the point where an event stops fitting one reply, with text that
// grows when escaped and multi-byte sequences at every offset: the event arrives whole.
TEST_F(BridgeTest, EventsOfEveryLengthAroundTheSliceSizeArriveWhole) {
  constexpr std::size_t kSlice = 96;
  platform::Bridge sliced{app, window, {"main", "linux", "0.6.0", kToken}, {kSlice, kSlice}};
  std::string reply;
  sliced.handle(std::string(R"({"token":")") + kToken + R"(","cmd":"plugin:event|listen","args":{"event":"e","handler":1}})",
                true, [&reply](std::string r) { reply = std::move(r); });
  ASSERT_EQ(reply, R"({"ok":1})");
  const std::string_view pattern = "\"ab\\✓c😀é";
  std::vector<std::string> expected;
  for (std::size_t length = 0; length < 3 * kSlice; ++length) {
    std::string text(length % 7, 'x');
    while (text.size() < length) text += pattern;
    const std::string payload = json::to_string(json::Value(text));
    sliced.emit("e", payload);
    expected.push_back(R"(1 {"event":"e","id":1,"payload":)" + payload + "}");
  }
  EXPECT_EQ(take_all_events(sliced, kSlice), expected);
}

TEST(ReplyEnvelope, OkCarriesJsonErrCarriesText) {
  EXPECT_EQ(platform::reply_envelope({true, "[1,2]"}), R"({"ok":[1,2]})");
  EXPECT_EQ(platform::reply_envelope({true, ""}), R"({"ok":null})");
  EXPECT_EQ(platform::reply_envelope({false, "Failed to parse \"x\"\n"}), R"({"err":"Failed to parse \"x\"\n"})");
}

TEST(PageOrigin, OnlyOurOriginIsOursAndNavigable) {
  struct Case {
    const char* uri;
    bool ours;
    bool navigable;
  } cases[] = {
      {"morvellance://localhost/", true, true},
      {"morvellance://localhost/player", true, true},
      {"morvellance://localhost", true, true},
      {"morvellance://localhost.evil.example/", false, false},
      {"morvellance://localhost@evil/", false, false},
      {"morvellance://other/", false, false},
      {"https://example.org/", false, false},
      {"about:blank", false, true},
      {"blob:morvellance://localhost/1234", false, true},
      {"blob:https://example.org/1234", false, false},
      {"data:text/html,hi", false, false},
      {"file:///etc/passwd", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_our_page(c.uri), c.ours) << c.uri;
    EXPECT_EQ(platform::navigation_allowed(c.uri), c.navigable) << c.uri;
  }
}

TEST(BridgeScript, CarriesTheValuesAsStringLiterals) {
  std::string s = platform::bridge_script("morvellance", "tok\"en", "main", "linux");
  EXPECT_NE(s.find(R"(var token = "tok\"en";)"), std::string::npos);
  EXPECT_NE(s.find(R"(messageHandlers["morvellance"])"), std::string::npos);
  EXPECT_NE(s.find(R"(platform: "linux")"), std::string::npos);
  EXPECT_EQ(s.find('@'), std::string::npos);
}

namespace {

// The bridge with a tiny slicing threshold beside the default one, on the same program, so the same
// command's answer can be taken both ways.
class SlicingTest : public BridgeTest {
 protected:
  SlicingTest() {
    auto& cache = app.manage(std::make_shared<epg::EpgCache>());
    for (int i = 0; i < 40; ++i)
      cache.sources.push_back({"id-" + std::to_string(i), "http://127.0.0.1:9/guide-" + std::to_string(i) + ".xml?a=1,b=[2]",
                               "Guide \"" + std::to_string(i) + "\" ünï ✓"});
  }
  platform::Bridge sliced{app, window, {"main", "linux", "0.6.0", kToken}, {64, 100}};

  std::string call_sliced(const std::string& cmd, const std::string& args_json = "{}") {
    return respond_of(sliced, "{\"token\":\"" + std::string(kToken) + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args_json + "}");
  }
  std::string slice(std::uint64_t id, const std::string& token = kToken, bool ours = true) {
    return respond_of(sliced, "{\"token\":\"" + token + "\",\"slice\":" + std::to_string(id) + "}", ours);
  }
  static std::string respond_of(platform::Bridge& b, const std::string& message, bool ours = true) {
    auto reply = std::make_shared<std::promise<std::string>>();
    auto fut = reply->get_future();
    b.handle(message, ours, [reply](std::string envelope) { reply->set_value(std::move(envelope)); });
    if (fut.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "<no reply>";
    return fut.get();
  }
  // The id of a {"slices":id} reply, or 0.
  static std::uint64_t slices_id(const std::string& reply) {
    auto v = json::parse(reply);
    const json::Value* id = v ? v->find("slices") : nullptr;
    return id && id->type() == json::Value::Type::UInt ? id->as_u64() : 0;
  }
  // Every slice of answer id, rebuilt into one array (from the sliced bridge, or from `from`).
  core::Result<json::Value> take(std::uint64_t id, std::size_t* count = nullptr, platform::Bridge* from = nullptr) {
    json::Array items;
    for (int guard = 0; guard < 10000; ++guard) {
      std::string s = from ? respond_of(*from, "{\"token\":\"" + std::string(kToken) + "\",\"slice\":" + std::to_string(id) + "}")
                           : slice(id);
      if (s.empty() || (s[0] != '0' && s[0] != '1')) return core::err(s);
      auto part = json::parse(std::string_view(s).substr(1));
      if (!part || !part->is_array()) return core::err(s);
      for (auto& e : part->as_array()) items.push_back(e);
      if (count) ++*count;
      if (s[0] == '0') return json::Value(std::move(items));
    }
    return core::err("too many slices");
  }
};

}  // namespace

TEST_F(SlicingTest, ALargeAnswerTravelsInSlicesThatRebuildTodaysAnswer) {
  std::string whole = call("list_epg_sources");
  ASSERT_TRUE(whole.starts_with("{\"ok\":[")) << whole;
  auto expected = json::parse(whole);
  ASSERT_TRUE(expected);

  std::uint64_t id = slices_id(call_sliced("list_epg_sources"));
  ASSERT_NE(id, 0u);
  std::size_t count = 0;
  auto rebuilt = take(id, &count);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(*rebuilt, *expected->find("ok"));
  EXPECT_GT(count, 10u);
  // Taken whole, the answer is let go.
  EXPECT_EQ(slice(id), R"({"err":"the answer is no longer available"})");
}

TEST_F(SlicingTest, SmallAnswersAndErrorsKeepTheirEnvelope) {
  EXPECT_EQ(call_sliced("plugin:app|version"), R"({"ok":"0.6.0"})");
  EXPECT_EQ(call_sliced("get_favorites_nope"), R"({"err":"Command get_favorites_nope not found"})");
  const std::string err = call_sliced("remove_epg_source");
  EXPECT_EQ(err, R"({"err":"invalid args `id` for command `remove_epg_source`: command remove_epg_source missing required key id"})");
}

TEST_F(SlicingTest, SlicesGoOnlyToOurPage) {
  std::uint64_t id = slices_id(call_sliced("list_epg_sources"));
  ASSERT_NE(id, 0u);
  EXPECT_EQ(slice(id, "wrong"), R"({"err":"invalid message from the page"})");
  EXPECT_EQ(slice(id, kToken, /*ours=*/false), R"({"err":"invalid message from the page"})");
  EXPECT_EQ(respond_of(sliced, std::string(R"({"token":")") + kToken + R"(","slice":"1"})"),
            R"({"err":"invalid message from the page"})");
  // Refused requests took nothing: the answer is still whole.
  auto rebuilt = take(id);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(rebuilt->as_array().size(), 40u);
}

TEST_F(SlicingTest, HeldAnswersGoWithTheDocumentButNeverWhileWanted) {
  std::uint64_t first = slices_id(call_sliced("list_epg_sources"));
  ASSERT_NE(first, 0u);
  sliced.new_document();
  EXPECT_EQ(slice(first), R"({"err":"the answer is no longer available"})");

  // Beyond what may be held, a new answer waits for room and then says so; none held is lost.
  platform::AnswerSlicing few{64, 100};
  few.held.max_answers = 3;
  few.held.wait_for_room = std::chrono::milliseconds(1);
  platform::Bridge bridge{app, window, {"main", "linux", "0.6.0", kToken}, few};
  auto call_few = [&] {
    return respond_of(bridge, "{\"token\":\"" + std::string(kToken) + R"(","cmd":"list_epg_sources","args":{}})");
  };
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(slices_id(call_few()));
  EXPECT_EQ(call_few(), R"({"err":"too many large answers are waiting for the page"})");
  for (auto id : ids) {
    auto taken = take(id, nullptr, &bridge);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken->as_array().size(), 40u);
  }
  EXPECT_NE(slices_id(call_few()), 0u) << "room again once the page took them";
}

// The page as its bridge script behaves: every answer announced in slices is collected one slice
// per main-thread task, the collections of answers asked for together interleaved. Each slice
// costs the page what the web view takes to move it in (some 30 MB/s, measured), so commands
// can finish faster than the page collects, as they do in the program.
class CollectingPage {
 public:
  // The page starts taking slices once start_after answers have been announced.
  CollectingPage(platform::Bridge& bridge, platform::HeadlessShell& shell, std::size_t start_after)
      : bridge_(bridge), shell_(shell), start_after_(start_after) {}

  void call(const std::string& cmd, const std::string& args_json) {
    shell_.run_on_main([this, cmd, args_json] {
      bridge_.handle("{\"token\":\"" + std::string(kToken) + "\",\"cmd\":\"" + cmd + "\",\"args\":" + args_json + "}", true,
                     [this](std::string reply) { on_reply(std::move(reply)); });
    });
  }
  // The element counts of the answers that arrived whole, and the errors of the others, once
  // n answers have ended.
  bool wait(std::size_t n, std::vector<std::size_t>& whole, std::vector<std::string>& errors) {
    std::unique_lock lk(mu_);
    bool done = cv_.wait_for(lk, std::chrono::seconds(240), [&] { return whole_.size() + errors_.size() >= n; });
    whole = whole_;
    errors = errors_;
    return done;
  }

 private:
  void on_reply(std::string reply) {
    auto v = json::parse(reply);
    if (const json::Value* id = v && v->is_object() ? v->find("slices") : nullptr) {
      // Busy elsewhere until the first answers are all in, then on every one of them at once.
      waiting_.push_back(id->as_u64());
      if (waiting_.size() < start_after_ && !started_) return;
      started_ = true;
      for (auto w : waiting_) collect(w, std::make_shared<std::size_t>(0));
      waiting_.clear();
    } else if (const json::Value* ok = v && v->is_object() ? v->find("ok") : nullptr) {
      end(ok->is_array() ? ok->as_array().size() : 0, {});
    } else {
      end(0, reply.substr(0, 200));
    }
  }
  void collect(std::uint64_t id, std::shared_ptr<std::size_t> count) {
    shell_.run_on_main([this, id, count] {
      bridge_.handle("{\"token\":\"" + std::string(kToken) + "\",\"slice\":" + std::to_string(id) + "}", true,
                     [this, id, count](std::string s) {
                       if (s.empty() || (s[0] != '0' && s[0] != '1')) return end(0, s.substr(0, 200));
                       std::this_thread::sleep_for(std::chrono::microseconds(s.size() / 30));
                       auto part = json::parse(std::string_view(s).substr(1));
                       if (!part || !part->is_array()) return end(0, "a slice that does not parse");
                       *count += part->as_array().size();
                       {
                         std::lock_guard lk(mu_);
                         bytes_ += s.size() - 3;  // the mark and the brackets of each slice
                       }
                       if (s[0] == '1') return collect(id, count);
                       end(*count, {});
                     });
    });
  }
  void end(std::size_t elements, std::string error) {
    std::lock_guard lk(mu_);
    if (error.empty()) whole_.push_back(elements);
    else errors_.push_back(std::move(error));
    cv_.notify_all();
  }

  platform::Bridge& bridge_;
  platform::HeadlessShell& shell_;
  const std::size_t start_after_;
  std::vector<std::uint64_t> waiting_;  // announced, not yet collected (main thread)
  bool started_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::size_t> whole_;
  std::vector<std::string> errors_;
  std::size_t bytes_ = 0;

 public:
  std::size_t bytes_taken() {
    std::lock_guard lk(mu_);
    return bytes_;
  }
};

// Twenty channel lists of some 7.7 MB asked for at once, as a page loading a large catalogue in
// several places does: every one arrives whole.
TEST_F(BridgeTest, TwentyLargeAnswersAskedTogetherAllArriveWhole) {
  // Few channels with long logo addresses: the lists are quick to read, so the answers come back
  // close together, and each is still some 7.7 MB.
  constexpr int kChannels = 3000;
  const std::string logo_path(2300, 'l');
  std::string m3u = "#EXTM3U\n";
  for (int i = 0; i < kChannels; ++i) {
    const std::string n = std::to_string(i);
    m3u += "#EXTINF:-1 tvg-id=\"ch" + n + ".test\" tvg-logo=\"http://127.0.0.1:9/logo/" + logo_path + n + ".png\" group-title=\"Group " +
           std::to_string(i % 23) + "\",Channel " + n + " with a longer name\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
  }
  testsupport::HttpServer host;
  // The lists are sent only once as many as may be built at once have been asked for, so the
  // answers come back together.
  const int together = static_cast<int>(platform::AnswerSlicing{}.max_building);
  std::mutex mu;
  std::condition_variable all_asked;
  int asked = 0;
  bool adding = true;
  host.route("/big.m3u", [&](const testsupport::HttpRequest&) {
    std::unique_lock lk(mu);
    if (adding) return testsupport::HttpResponse::text(m3u, "audio/x-mpegurl");
    const int batch_end = std::min(20, (asked / together + 1) * together);
    ++asked;
    all_asked.notify_all();
    all_asked.wait_for(lk, std::chrono::seconds(60), [&] { return asked >= batch_end; });
    return testsupport::HttpResponse::text(m3u, "audio/x-mpegurl");
  });
  storetest::TempHome home;
  const std::string args = m3u_playlist_args(host.url("/big.m3u"));
  ASSERT_NE(args, "");
  {
    std::lock_guard lk(mu);
    adding = false;
  }

  platform::Bridge page_bridge{app, window, {"main", "linux", "0.6.0", kToken}};
  // The page is busy while the first sixteen come in (as many as may wait for it at once).
  CollectingPage page(page_bridge, shell, 16);
  for (int i = 0; i < 20; ++i) page.call("fetch_live_channels", args);
  std::vector<std::size_t> whole;
  std::vector<std::string> errors;
  ASSERT_TRUE(page.wait(20, whole, errors)) << whole.size() << " whole, " << errors.size() << " failed";
  std::printf("large answers of about %zu bytes: %zu of 20 arrived whole\n",
              whole.empty() ? 0 : page.bytes_taken() / 20, whole.size());
  EXPECT_EQ(whole, std::vector<std::size_t>(20, kChannels));
  EXPECT_TRUE(errors.empty()) << errors.size() << " failed, first: " << (errors.empty() ? "" : errors[0]);
}

// Answers that are whole provider lists take their memory while they are built and while they
// wait for room to be held, so only so many are built or waiting at once: 24 list calls made
// together never have more than that many lists on their way from the provider, and every one
// still arrives whole.
TEST_F(BridgeTest, ListCallsAreBuiltOnlyAsFastAsThereIsRoomForThem) {
  constexpr int kChannels = 20000;
  constexpr int kCalls = 24;
  std::string m3u = "#EXTM3U\n";
  for (int i = 0; i < kChannels; ++i) {
    const std::string n = std::to_string(i);
    m3u += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + n + "\",Channel " + n + "\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
  }
  testsupport::HttpServer host;
  const int together = static_cast<int>(platform::AnswerSlicing{}.max_building);
  std::mutex mu;
  std::condition_variable in_cv;
  int sending = 0, most_at_once = 0, arrived = 0;
  host.route("/big.m3u", [&](const testsupport::HttpRequest&) {
    // Each request stays until as many as may be built at once are in (or no more will come), so
    // the count is taken at its height.
    std::unique_lock lk(mu);
    most_at_once = std::max(most_at_once, ++sending);
    ++arrived;
    in_cv.notify_all();
    in_cv.wait_for(lk, std::chrono::seconds(30), [&] { return sending >= together || arrived >= kCalls; });
    most_at_once = std::max(most_at_once, sending);
    --sending;
    return testsupport::HttpResponse::text(m3u, "audio/x-mpegurl");
  });
  storetest::TempHome home;
  const std::string args = m3u_playlist_args(host.url("/big.m3u"));
  ASSERT_NE(args, "");

  const platform::AnswerSlicing slicing;  // each list's answer, some 5 MB, travels in slices
  platform::Bridge page_bridge{app, window, {"main", "linux", "0.6.0", kToken}, slicing};
  CollectingPage page(page_bridge, shell, 1);
  for (int i = 0; i < kCalls; ++i) page.call("fetch_live_channels", args);
  std::vector<std::size_t> whole;
  std::vector<std::string> errors;
  ASSERT_TRUE(page.wait(kCalls, whole, errors)) << whole.size() << " whole, " << errors.size() << " failed";
  EXPECT_TRUE(errors.empty()) << errors.size() << " failed, first: " << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(whole, std::vector<std::size_t>(kCalls, kChannels));
  std::lock_guard lk(mu);
  EXPECT_GE(most_at_once, 1);
  EXPECT_LE(most_at_once, static_cast<int>(slicing.max_building)) << "lists built at once";
}

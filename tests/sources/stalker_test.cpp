/*
 * Tests the Stalker portal client against a local HTTP server: a handshake request gets a token,
 * then numbered list pages are fetched with that token as a bearer header and mapped to channel
 * records. The helpers build handshake and page JSON bodies and a route that answers pages by
 * number. Each test can then check the exact requests sent, the error text of each failing step,
 * when paging stops, how a stream address is cut out of a cmd string, and how ids are chosen when
 * the portal gives none.
 */
#include "playlist/stalker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_server.h"

namespace {

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;

// The list request target without its page number; tests append "1" or "3". Any change to the
// client's query string must be mirrored here.
const std::string kListTarget =
    "/portal.php?action=get_all_channels&type=itv&action=get_ordered_list&genre=*&force_ch_link_check=&fav=0"
    "&sortby=number&hd=0&p=";

// The token is pasted in raw, so a token holding quotes or backslashes must already be
// JSON-escaped by the caller, as the line-break case below does with \\r\\n.
std::string handshake(const std::string& token) { return R"({"js":{"token":")" + token + R"("}})"; }

// items is a comma-joined run of channel objects placed inside data; extra is raw JSON appended
// after the array inside js, used for the total_items and max_page_items fields. For example
// page("") gives {"js":{"data":[]}}, an empty page.
std::string page(const std::string& items, const std::string& extra = "") {
  return R"({"js":{"data":[)" + items + "]" + extra + "}}";
}

// A portal whose channel list answers by page number.
void serve_pages(HttpServer& s, std::vector<std::string> pages, const std::string& token = "tok") {
  s.route("/portal.php", [pages = std::move(pages), token](const HttpRequest& r) {
    if (r.param("action") == "handshake") return HttpResponse::json(handshake(token));
    // A missing p counts as page 0, which, like any page past the end, answers an empty data
    // array; p=1 maps to pages[0].
    std::size_t p = std::stoul(r.param("p").empty() ? "0" : r.param("p"));
    if (p >= 1 && p <= pages.size()) return HttpResponse::json(pages[p - 1]);
    return HttpResponse::json(page(""));
  });
}

TEST(Stalker, RequestsHeadersAndMapping) {
  HttpServer s;
  // Of these four items only 7 and 8 become channels: an item with no name field or no cmd field
  // yields nothing, while an empty name is kept.
  serve_pages(s, {page(R"({"id":"7","name":"One","logo":"http://l/1.png","cmd":"ffrt http://s/1","tv_genre_id":"3"},)"
                       R"({"id":"8","name":"","cmd":"ffrt3 http://s/2","logo":null},)"
                       R"({"id":"9","cmd":"http://s/noname"},)"
                       R"({"id":"10","name":"NoCmd"})")});
  // Whatever path s.url("//") adds, the targets checked below still start with a single
  // /portal.php.
  playlist::StalkerClient client(s.url("//"), "00:1A:79:00:00:01");
  auto r = client.fetch_channels("pl");
  ASSERT_TRUE(r.ok()) << r.error();

  auto reqs = s.requests();
  // One page without paging fields means no second list request follows the handshake.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/portal.php?action=handshake&type=stb&token=");
  EXPECT_EQ(reqs[1].target, kListTarget + "1");
  for (const auto& q : reqs) {
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.header("User-Agent"), "Mozilla/5.0 (QtEmbedded; U; Linux; C)");
    EXPECT_EQ(q.header("X-User-Agent"), "Model: MAG250; Link: WiFi");
    EXPECT_EQ(q.header("Cookie"), "mac=00:1A:79:00:00:01; stb_lang=en; timezone=Europe/London");
  }
  // The handshake carries no bearer token; only the list request does.
  EXPECT_EQ(reqs[0].header("Authorization"), "");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok");

  ASSERT_EQ(r->size(), 2u);
  const auto& a = (*r)[0];
  EXPECT_EQ(a.id, "7");
  EXPECT_EQ(a.name, "One");
  EXPECT_EQ(a.stream_url, "http://s/1");
  EXPECT_EQ(a.logo, std::optional<std::string>("http://l/1.png"));
  // tv_genre_id becomes the group title as text, while the guide id and stream id stay unset.
  EXPECT_EQ(a.group_title, std::optional<std::string>("3"));
  EXPECT_FALSE(a.epg_channel_id.has_value());
  EXPECT_FALSE(a.stream_id.has_value());
  EXPECT_EQ(a.playlist_id, "pl");
  const auto& b = (*r)[1];
  EXPECT_EQ(b.name, "");
  EXPECT_EQ(b.stream_url, "http://s/2");
  // A null logo maps to no logo rather than an empty one.
  EXPECT_FALSE(b.logo.has_value());
}

TEST(Stalker, EmptyTokenAndEmptyMac) {
  HttpServer s;
  // An empty token sends no Authorization header, and an empty MAC still yields a cookie whose mac
  // value is empty.
  serve_pages(s, {page("")}, "");
  auto r = playlist::StalkerClient(s.url(), "").fetch_channels("pl");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("Authorization"), "");
  EXPECT_EQ(reqs[1].header("Cookie"), "mac=; stb_lang=en; timezone=Europe/London");
}

TEST(Stalker, ErrorTexts) {
  struct Case {
    const char* label;
    std::string handshake_body;
    std::string list_body;
    std::string error;
  };
  // Every handshake failure, whether non-JSON, empty, missing or non-text token, or a duplicated
  // token key, gives one text. Every list body that cannot be read, including an id given as a
  // number, gives another.
  const std::vector<Case> cases = {
      {"handshake error page", "<html>error</html>", "", "Stalker handshake parse failed"},
      {"handshake empty body", "", "", "Stalker handshake parse failed"},
      {"handshake without token", R"({"js":{}})", "", "Stalker handshake parse failed"},
      {"handshake token not a text", R"({"js":{"token":5}})", "", "Stalker handshake parse failed"},
      {"handshake token twice", R"({"js":{"token":"a","token":"b"}})", "", "Stalker handshake parse failed"},
      {"list id as number", handshake("t"), page(R"({"id":5,"name":"x","cmd":"y"})"), "Failed to parse Stalker channels"},
      {"list data null", handshake("t"), R"({"js":{"data":null}})", "Failed to parse Stalker channels"},
      {"list without js", handshake("t"), R"({"data":[]})", "Failed to parse Stalker channels"},
      {"list not JSON", handshake("t"), "<html/>", "Failed to parse Stalker channels"},
      {"token with line break", handshake("t\\r\\nX-Evil: 1"), page(""), "Failed to fetch Stalker channels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpServer s;
    // Every request that is not the handshake gets the list body, whatever page it names.
    s.route("/portal.php", [&c](const HttpRequest& r) {
      return HttpResponse::json(r.param("action") == "handshake" ? c.handshake_body : c.list_body);
    });
    auto r = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // The \\r\\n decodes to a real CR LF in the token, and the list request then fails before it
    // reaches the server, so only the handshake is recorded.
    if (c.error == "Failed to fetch Stalker channels") {
      EXPECT_EQ(s.requests().size(), 1u);
    }
  }
}

TEST(Stalker, ErrorStatusIsReadLikeAnyOther) {
  HttpServer s;
  s.route("/portal.php", [](const HttpRequest& r) {
    // An item with no id is still mapped, and the 500 status does not stop the body from being
    // read.
    auto resp = HttpResponse::json(r.param("action") == "handshake" ? handshake("t") : page(R"({"name":"A","cmd":"c"})"));
    resp.status = 500;
    resp.reason = "Internal Server Error";
    return resp;
  });
  auto r = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 1u);
}

TEST(Stalker, UnreachableAndControlCharacters) {
  std::string url;
  {
    HttpServer gone;
    // Once this scope closes the server is gone, so the handshake to url cannot connect.
    url = gone.url();
  }
  EXPECT_EQ(playlist::StalkerClient(url, "m").fetch_channels("pl").error(), "Stalker handshake failed");
  EXPECT_EQ(playlist::StalkerClient("not a url", "m").fetch_channels("pl").error(), "Stalker handshake failed");

  HttpServer s;
  serve_pages(s, {page("")});
  // A MAC holding CR LF or a NUL fails at the handshake stage before any request is made, as the
  // empty request log below confirms.
  EXPECT_EQ(playlist::StalkerClient(s.url(), "00:11\r\nX-Evil: 1").fetch_channels("pl").error(),
            "Stalker handshake failed");
  EXPECT_EQ(playlist::StalkerClient(s.url(), std::string("a\0b", 3)).fetch_channels("pl").error(),
            "Stalker handshake failed");
  EXPECT_TRUE(s.requests().empty());
}

TEST(Stalker, FetchesEveryPage) {
  HttpServer s;
  // Five items at two per page make three pages, so the client asks pages 1 to 3 and stops: the
  // handshake plus three list requests. Page 1 gives the counts as numbers and page 2 as strings,
  // and both are accepted.
  serve_pages(s, {page(R"({"id":"1","name":"a","cmd":"c1"},{"id":"2","name":"b","cmd":"c2"})",
                       R"(,"total_items":5,"max_page_items":2)"),
                  page(R"({"id":"3","name":"c","cmd":"c3"},{"id":"4","name":"d","cmd":"c4"})",
                       R"(,"total_items":"5","max_page_items":"2")"),
                  page(R"({"id":"5","name":"e","cmd":"c5"})")});
  auto r = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[4].id, "5");
  auto reqs = s.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[3].target, kListTarget + "3");
}

TEST(Stalker, StopsOnRepeatedOrEmptyPages) {
  {
    // A portal that ignores the page number: page 2 brings nothing new.
    HttpServer s;
    s.route("/portal.php", [](const HttpRequest& r) {
      if (r.param("action") == "handshake") return HttpResponse::json(handshake("t"));
      // The counts claim 100000 pages, but page 2 repeats page 1's item, so fetching stops there
      // with one channel and three requests in all.
      return HttpResponse::json(page(R"({"id":"1","name":"a","cmd":"c1"})", R"(,"total_items":100000,"max_page_items":1)"));
    });
    auto r = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ(s.requests().size(), 3u);
  }
  {
    HttpServer s;
    serve_pages(s, {page(R"({"id":"1","name":"a","cmd":"c1"})", R"(,"total_items":10,"max_page_items":1)")});
    auto r = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ(s.requests().size(), 3u);  // handshake, page 1, empty page 2
  }
  {
    // A failing later page fails the whole fetch.
    HttpServer s;
    s.route("/portal.php", [](const HttpRequest& r) {
      if (r.param("action") == "handshake") return HttpResponse::json(handshake("t"));
      // Page 2 answers plain text, and the whole fetch fails with the list parse error instead of
      // returning page 1's channel.
      if (r.param("p") == "1") return HttpResponse::json(page(R"({"id":"1","name":"a","cmd":"c"})", R"(,"total_items":2,"max_page_items":1)"));
      return HttpResponse::text("oops");
    });
    EXPECT_EQ(playlist::StalkerClient(s.url(), "m").fetch_channels("pl").error(), "Failed to parse Stalker channels");
  }
}

TEST(Stalker, StreamUrlFromCmd) {
  // In these cases a known leading word (ffrt, ffrt3, ffmpeg, auto, in any letter case) followed
  // by blanks is removed once when an http or https address follows. An rtmp address, an unknown
  // first word, a leading blank or a bare word leaves cmd unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ffrt http://s/1", "http://s/1"},
      {"ffrt3 http://s/1", "http://s/1"},
      {"ffrt ffrt http://s/1", "ffrt http://s/1"},
      {"ffmpeg http://s/1", "http://s/1"},
      {"auto https://s/1", "https://s/1"},
      {"FFRT http://s/1", "http://s/1"},
      {"ffmpeg rtmp://s/1", "ffmpeg rtmp://s/1"},
      {"http://s/plain", "http://s/plain"},
      {"ffrt", "ffrt"},
      {"", ""},
      {" http://s/1", " http://s/1"},
      {"two words http://s/1", "two words http://s/1"},
      // Any run of blanks parts the player word from the address.
      {"auto   http://h/7", "http://h/7"},
      {"auto\thttp://h/7", "http://h/7"},
      {"auto \t http://h/7", "http://h/7"},
      {"ffrt   http://s/1", "http://s/1"},
      {"ffrt3 \thttp://s/1", "http://s/1"},
      {"ffrt  ffrt http://s/1", "ffrt http://s/1"},
      {"auto   rtmp://s/1", "auto   rtmp://s/1"},
      {"auto   ", "auto   "},
  };
  for (const auto& [cmd, url] : cases) EXPECT_EQ(playlist::stalker_stream_url(cmd), url) << cmd;
}

// A portal that lists one address twice, without ids of its own: two records, two ids, the first
// as it always was, the same again on the next fetch.
TEST(Stalker, RepeatedAddressesGetDistinctIds) {
  HttpServer s;
  serve_pages(s, {page(R"({"name":"CNN","cmd":"ffrt http://s/cnn"},{"name":"CNN US","cmd":"ffrt http://s/cnn"},)"
                       R"({"id":"cnn","name":"Panel id","cmd":"ffrt http://s/cnn"})")});
  auto a = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
  auto b = playlist::StalkerClient(s.url(), "m").fetch_channels("pl");
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a->size(), 3u);
  // Built with only the first item's name and cmd and no id, so mapping it alone shows the id that
  // item gets without a duplicate beside it.
  playlist::StalkerChannel first;
  first.name = "CNN";
  first.cmd = "ffrt http://s/cnn";
  EXPECT_EQ((*a)[0].id, playlist::map_stalker_channel(first, "pl")->id);
  EXPECT_NE((*a)[1].id, (*a)[0].id);
  // A provider id is kept as given even when its address repeats an earlier item's.
  EXPECT_EQ((*a)[2].id, "cnn");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*a)[i].id, (*b)[i].id);
}

TEST(Stalker, IdsWithoutProviderIdAreStable) {
  playlist::StalkerChannel item;
  item.name = "A";
  item.cmd = "ffrt http://s/a";
  auto a = playlist::map_stalker_channel(item, "pl");
  auto b = playlist::map_stalker_channel(item, "pl");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  // An item without a provider id gets a 36-character id, the same on every call for the same
  // fields.
  EXPECT_EQ(a->id.size(), 36u);
  item.id = "";
  // An id set to the empty string is kept as empty rather than replaced, so an absent id and an
  // empty one are treated differently.
  EXPECT_EQ(playlist::map_stalker_channel(item, "pl")->id, "");
}

}  // namespace

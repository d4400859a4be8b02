// Long provider texts through the command driver: one text of a million characters, copied into
// every record that refers to it, or long names on every entry. The answer stays in proportion to
// what the provider sent, each text is cut at its bound between two characters, and texts and
// addresses of real lengths come through unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_harness.h"
#include "core/text_bounds.h"
#include "playlist/ids.h"
#include "support/http_server.h"

namespace sourcestest {
namespace {

namespace bounds = core::text_bounds;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

// A text of `chars` characters of one, two and three bytes, so a cut by bytes would split one.
std::string long_text(std::size_t chars) {
  static const std::string units[] = {"a", "\xC3\xA9", "\xE2\x9C\x93"};  // a, é, ✓
  std::string out;
  // The three units average two bytes, so reserving chars * 2 fits the whole text. A million
  // characters come to about 2 MB.
  out.reserve(chars * 2);
  for (std::size_t i = 0; i < chars; ++i) out += units[i % 3];
  return out;
}

// The first n characters of valid UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
  // Counts one lead byte and then skips its continuation bytes (10xxxxxx). An n past the end
  // returns the whole text.
  std::size_t i = 0;
  for (std::size_t c = 0; c < n && i < s.size(); ++c) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::string json_text(const std::string& s) { return quoted(s); }

// A provider on 127.0.0.1 that counts the body bytes it sends.
struct CountingHost {
  testsupport::HttpServer server;
  // Shared with each route's lambda. Every response body's size is added to it, whatever the path.
  std::shared_ptr<std::atomic<std::size_t>> sent = std::make_shared<std::atomic<std::size_t>>(0);
  using Body = std::function<std::string(const HttpRequest&)>;
  void serve(const std::string& path, Body body) {
    server.route(path, [sent = sent, body = std::move(body)](const HttpRequest& r) {
      HttpResponse a = HttpResponse::json(body(r));
      *sent += a.body.size();
      return a;
    });
  }
};

// An Xtream panel whose lists are the given bodies (by action); the account is valid.
void xtream_panel(CountingHost& host, std::vector<std::pair<std::string, std::string>> lists) {
  // The account is answered as valid, with auth 1. An action that is not in lists gets an empty
  // list.
  host.serve("/player_api.php", [lists = std::move(lists)](const HttpRequest& r) -> std::string {
    const std::string action = r.param("action");
    if (action.empty()) return R"({"user_info":{"auth":1,"exp_date":"86400"}})";
    for (const auto& [a, body] : lists)
      if (a == action) return body;
    return "[]";
  });
}

std::string category(const std::string& name) {
  // A single category with id "1". Every record of xtream_list refers to it, so one long category
  // name gets copied into each record.
  return R"([{"category_id":"1","category_name":)" + json_text(name) + "}]";
}

// n records of one Xtream list: id member, name and the category.
std::string xtream_list(const char* id_key, int n, const std::function<std::string(int)>& name,
                        const std::string& more = "") {
  // Ids start at 1. `more` is appended as raw text inside each record, so it has to begin with a
  // comma.
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out += "{\"" + std::string(id_key) + "\":" + std::to_string(i + 1) + ",\"name\":" + json_text(name(i)) +
           ",\"category_id\":\"1\"" + more + "}";
  }
  return out + "]";
}

std::string m3u(int n, const std::function<std::string(int)>& name, const std::function<std::string(int)>& group,
                const std::function<std::string(int)>& url) {
  // The name, group and URL go into the lines unescaped. The texts used here contain no quotes or
  // newlines.
  std::string out = "#EXTM3U\n";
  for (int i = 0; i < n; ++i)
    out += "#EXTINF:-1 tvg-id=\"c" + std::to_string(i) + "\" group-title=\"" + group(i) + "\"," + name(i) + "\n" +
           url(i) + "\n";
  return out;
}

std::string stalker_page(int n, const std::function<std::string(int)>& name, const std::string& genre) {
  // Every item fits on one page, since total_items equals max_page_items. Each item carries the
  // same genre text.
  std::string items;
  for (int i = 0; i < n; ++i) {
    if (i) items += ',';
    items += R"({"id":")" + std::to_string(i) + R"(","name":)" + json_text(name(i)) + R"(,"cmd":"ffrt http://s/)" +
             std::to_string(i) + R"(","tv_genre_id":)" + json_text(genre) + "}";
  }
  return R"({"js":{"total_items":)" + std::to_string(n) + R"(,"max_page_items":)" + std::to_string(n) +
         R"(,"data":[)" + items + "]}}";
}

class LongTexts : public CommandTest {
 protected:
  // Every call goes through the driver, so an answer's size is measured on the text the driver
  // writes.
  void SetUp() override {
    CommandTest::SetUp();
    via_driver_ = true;
  }

 public:
  std::string add(const std::string& cmd, const std::string& args) { return str(ok(cmd, args), "id"); }
};

// Built once at program start and shared by every case: about 2 MB and 200 KB.
const std::string kMillion = long_text(1'000'000);
const std::string kHundredK = long_text(100'000);

struct Expect {
  const char* field;   // a member of every record
  std::string value;   // its value in every record (after the cut)
};

struct LongCase {
  const char* what;
  // Sets the host up and adds the playlist; answers its id.
  std::function<std::string(LongTexts&, CountingHost&)> add;
  const char* command;
  std::size_t records;
  std::vector<Expect> expect;
  std::vector<const char*> absent;  // members left out of every record
};

TEST_F(LongTexts, AnswersStayInProportionToWhatWasSent) {
  const auto xtream = [](std::vector<std::pair<std::string, std::string>> lists) {
    // Each helper returns the setup that a case runs later, with its bodies captured by value.
    return [lists](LongTexts& t, CountingHost& host) {
      xtream_panel(host, lists);
      return t.add("add_xtream_playlist", R"({"name":"X","url":")" + host.server.url() +
                                              R"(","username":"u","password":"p"})");
    };
  };
  const auto m3u_list = [](std::string body) {
    return [body](LongTexts& t, CountingHost& host) {
      host.serve("/list.m3u", [body](const HttpRequest&) { return body; });
      return t.add("add_m3u_playlist", R"({"name":"M","url":")" + host.server.url("/list.m3u") + "\"}");
    };
  };
  const auto big_name = [](int) { return kHundredK; };
  const auto short_name = [](int i) { return "Channel " + std::to_string(i); };
  // An address of more than 100,000 characters. Its case lists logo under `absent`, so the member
  // must be left out of every record.
  const std::string big_logo = ",\"stream_icon\":\"http://l/" + std::string(100'000, 'x') + "\"";

  const std::vector<LongCase> cases = {
      {"xtream: a category name of a million characters on 300 channels",
       xtream({{"get_live_categories", category(kMillion)}, {"get_live_streams", xtream_list("stream_id", 300, short_name)}}),
       "fetch_live_channels", 300, {{"group_title", first_chars(kMillion, bounds::kGroup)}}, {}},
      {"xtream: the same as the genre of 100 movies",
       xtream({{"get_vod_categories", category(kMillion)}, {"get_vod_streams", xtream_list("stream_id", 100, short_name)}}),
       "fetch_vod", 100, {{"genre", first_chars(kMillion, bounds::kGroup)}}, {}},
      {"xtream: the same as the genre of 100 series",
       xtream({{"get_series_categories", category(kMillion)}, {"get_series", xtream_list("series_id", 100, short_name)}}),
       "fetch_series", 100, {{"genre", first_chars(kMillion, bounds::kGroup)}}, {}},
      {"xtream: 100 channels with names of 100,000 characters and over-long logos",
       xtream({{"get_live_categories", category("News")},
               {"get_live_streams", xtream_list("stream_id", 100, big_name, big_logo)}}),
       "fetch_live_channels", 100, {{"name", first_chars(kHundredK, bounds::kName)}, {"group_title", "News"}}, {"logo"}},
      {"xtream: 20 movies with plots of a million characters",
       xtream({{"get_vod_categories", category("Films")},
               {"get_vod_streams", xtream_list("stream_id", 20, short_name, ",\"plot\":" + json_text(kMillion))}}),
       "fetch_vod", 20, {{"plot", first_chars(kMillion, bounds::kDescription)}}, {}},
      {"m3u: 20 channels with a group title of a million characters",
       m3u_list(m3u(20, short_name, [](int) { return kMillion; }, [](int i) { return "http://h/live/" + std::to_string(i) + ".ts"; })),
       "fetch_live_channels", 20, {{"group_title", first_chars(kMillion, bounds::kGroup)}}, {}},
      {"m3u: 300 channels with names of 100,000 characters",
       m3u_list(m3u(300, big_name, [](int) { return "News"; }, [](int i) { return "http://h/live/" + std::to_string(i) + ".ts"; })),
       "fetch_live_channels", 300, {{"name", first_chars(kHundredK, bounds::kName)}, {"group_title", "News"}}, {}},
      {"stalker: 50 channels with names and a genre of 100,000 characters",
       [](LongTexts& t, CountingHost& host) {
         host.serve("/portal.php", [](const HttpRequest& r) -> std::string {
           if (r.param("action") == "handshake") return R"({"js":{"token":"tok"}})";
           return stalker_page(50, [](int) { return kHundredK; }, kHundredK);
         });
         return t.add("add_stalker_playlist",
                      R"({"name":"S","url":")" + host.server.url() + R"(","mac":"00:1A:79:00:00:01"})");
       },
       "fetch_live_channels", 50,
       {{"name", first_chars(kHundredK, bounds::kName)}, {"group_title", first_chars(kHundredK, bounds::kGroup)}}, {}},
  };

  bool skipped = false;
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases whose description starts with this prefix need the credential store. They are skipped
    // one by one while the rest still run, and the test is marked skipped at the end.
    if (std::string(c.what).starts_with("xtream") && !has_keyring()) {
      skipped = true;  // an Xtream password needs the credential store
      continue;
    }
    CountingHost host;
    const std::string id = c.add(*this, host);
    ASSERT_FALSE(id.empty());
    // Counting starts after the add, so only the requests caused by the measured command count.
    host.sent->store(0);
    const Answer a = call(c.command, R"({"playlistId":")" + id + "\"}");
    ASSERT_TRUE(a.ok) << a.body.substr(0, 300);
    const std::size_t sent = host.sent->load();
    ASSERT_GT(sent, 0u);
    // The answer may be at most three times what the provider sent. For example, a 2 MB category
    // copied uncut onto 300 channels would be about 600 MB, far past that bound.
    EXPECT_LE(a.body.size(), 3 * sent) << "answered " << a.body.size() << " bytes for " << sent << " sent";
    const json::Value v = a.value();
    ASSERT_TRUE(v.is_array());
    ASSERT_EQ(v.as_array().size(), c.records);
    for (const json::Value& r : v.as_array()) {
      // str returns "<absent>" for a missing member, so a record that drops a field fails this
      // equality.
      for (const Expect& e : c.expect) ASSERT_EQ(str(r, e.field), e.value) << e.field;
      for (const char* field : c.absent) ASSERT_EQ(r.find(field), nullptr) << field;
    }
  }
  if (skipped) GTEST_SKIP() << "Xtream cases need a session bus: run through scripts/test (private keyring)";
}

// A guide's programmes with a title and a description of a million characters each.
TEST_F(LongTexts, GuideTextsAreBounded) {
  // Five programmes, each with a title, description and category of a million characters. Each
  // icon address is longer than kImageAddressBytes by its prefix, which is why the icon must be
  // left out.
  std::string guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int i = 0; i < 5; ++i)
    guide += "<programme start=\"20240301120000 +0100\" stop=\"20240301130000 +0100\" channel=\"c" +
             std::to_string(i) + "\"><title>" + kMillion + "</title><desc>" + kMillion + "</desc><category>" +
             kMillion + "</category><icon src=\"http://i/" + std::string(bounds::kImageAddressBytes, 'i') +
             "\"/></programme>\n";
  guide += "</tv>\n";
  CountingHost host;
  host.serve("/guide.xml", [&guide](const HttpRequest&) { return guide; });
  const std::string url = host.server.url("/guide.xml");
  ok("add_epg_source", R"({"name":"G","url":")" + url + "\"}");
  const Answer a = call("fetch_epg", R"({"sourceUrl":")" + url + "\"}");
  ASSERT_TRUE(a.ok) << a.body.substr(0, 300);
  EXPECT_LE(a.body.size(), 3 * host.sent->load());
  const json::Value v = a.value();
  ASSERT_TRUE(v.is_array());
  ASSERT_EQ(v.as_array().size(), 5u);
  for (const json::Value& p : v.as_array()) {
    // The title is cut at the name bound, the description at the description bound and the
    // category at the group bound.
    EXPECT_EQ(str(p, "title"), first_chars(kMillion, bounds::kName));
    EXPECT_EQ(str(p, "description"), first_chars(kMillion, bounds::kDescription));
    EXPECT_EQ(str(p, "category"), first_chars(kMillion, bounds::kGroup));
    EXPECT_EQ(p.find("icon"), nullptr);
  }
}

// Texts and addresses of real lengths, in several scripts, come through byte for byte, and the
// ids made from the addresses stay what they were. An address too long for any server to take is
// not cut into another address: its entry is left out, and no other entry's id changes.
TEST_F(LongTexts, RealLengthsAreUntouchedAndOverlongAddressesAreLeftOut) {
  // first_chars cuts the text to 300 characters in mixed scripts on a character boundary. The test
  // expects these to come through unchanged.
  const std::string name = first_chars("Ünïcødé ✓ 中文频道 " + long_text(400), 300);
  const std::string group = first_chars("Гру́ппа | Sports ✓ " + long_text(200), 200);
  const std::string logo = "http://l/" + std::string(4000, 'l') + ".png";
  const std::string inline_logo = "data:image/png;base64," + std::string(30'000, 'A');
  const auto url = [](int i) { return "http://h/live/" + std::to_string(i) + "?token=" + std::string(6000, 't'); };
  // Longer than kStreamAddressBytes by the length of its prefix.
  const std::string too_long = "http://h/live/x?token=" + std::string(bounds::kStreamAddressBytes, 't');

  std::string body = "#EXTM3U\n";
  for (int i = 0; i < 3; ++i) {
    // The over-long entry goes just before entry 1, so the list reads: entry 0, the over-long one,
    // entry 1, entry 2.
    if (i == 1) body += "#EXTINF:-1 group-title=\"" + group + "\"," + name + "\n" + too_long + "\n";
    body += "#EXTINF:-1 tvg-logo=\"" + (i == 2 ? inline_logo : logo) + "\" group-title=\"" + group + "\"," + name +
            "\n" + url(i) + "\n";
  }
  const std::string file = write_file("real.m3u", body);
  // The local file's path is passed as the URL, quoted as a JSON string.
  const std::string id = str(ok("add_m3u_playlist", R"({"name":"M","url":)" + quoted(file) + "}"), "id");
  const json::Value live = ok("fetch_live_channels", R"({"playlistId":")" + id + "\"}");
  ASSERT_TRUE(live.is_array());
  // Three entries, because the over-long address's entry is dropped.
  ASSERT_EQ(live.as_array().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const json::Value& c = live.as_array()[std::size_t(i)];
    EXPECT_EQ(str(c, "name"), name);
    EXPECT_EQ(str(c, "group_title"), group);
    // The 30,000-byte inline data address is kept whole, like the 4000-character logo.
    EXPECT_EQ(str(c, "logo"), i == 2 ? inline_logo : logo);
    EXPECT_EQ(str(c, "stream_url"), url(i));
    // The expected id comes from the playlist id and this entry's own URL, not from its position.
    // The entry dropped before entry 1 must not change entry 1's id.
    EXPECT_EQ(str(c, "id"), playlist::stable_id(id, playlist::IdKind::Channel, url(i)));
  }
}

}  // namespace
}  // namespace sourcestest

// The catalogue answers read while the list downloads must be exactly the answers of reading the
// whole body as one document (the records path): the same bytes for every body that reads, the
// same error text for every body that does not, however the body is split on the wire and
// whether or not its length is announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/codec.h"
#include "playlist/xtream.h"
#include "support/http_server.h"

namespace {

using playlist::xtream::XtreamClient;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

// One movie, live stream or series entry per line shape a panel writes: string and number ids,
// string and number ratings, escaped slashes, \u escapes, non-ASCII text, unknown keys with
// nested values holding brackets and commas in strings.
std::string entry(int i) {
  char buf[1024];
  const std::string id = (i % 3 == 0) ? "\"" + std::to_string(i) + "\"" : std::to_string(i);
  const std::string rating = (i % 2) ? "\"" + std::to_string(i % 10) + ".5\"" : (i % 4 ? "7.5" : "8");
  std::snprintf(buf, sizeof buf,
                R"x({"num":%d,"name":"Film n\u00ba %d \u2013 \u00c9dition \"%d\" (a\\b)","stream_type":"movie",)x"
                R"x("stream_id":%s,"series_id":%s,"stream_icon":"http:\/\/img.example\/p\/%08x.jpg","cover":"c%d",)x"
                R"x("rating":%s,"category_id":%s,"container_extension":"%s","epg_channel_id":"e%d.tv",)x"
                R"x("plot":"Ligne 1\nLigne 2 \ud83c\udfac","releaseDate":"20%02d-01-02","duration_secs":%d,)x"
                R"x("backdrop_path":["b%d","x"],"extra":{"k":["[,]",{"z":"}{"}],"n":null,"t":true}})x",
                i, i, i % 7, id.c_str(), id.c_str(), unsigned(i * 2654435761u), i, rating.c_str(),
                (i % 5 == 0) ? std::to_string(i % 40).c_str() : ("\"" + std::to_string(i % 40) + "\"").c_str(),
                (i % 4 == 0) ? " MKV" : "mp4", i, i % 25, 3600 + i % 5000, i);
  return buf;
}

std::string list_of(int n, const std::string& sep = ",") {
  std::string out = "[";
  for (int i = 1; i <= n; ++i) out += (i > 1 ? sep : "") + entry(i);
  return out + "]";
}

// A panel that sends each list in pieces of a set size, with or without a Content-Length.
class Panel {
 public:
  Panel() {
    server_.route("/player_api.php", [this](const HttpRequest& r) { return answer(r.param("action")); });
  }
  void serve(std::string list, std::size_t piece, bool announce) {
    std::lock_guard lock(mu_);
    list_ = std::make_shared<const std::string>(std::move(list));
    piece_ = piece;
    announce_ = announce;
  }
  std::string url() const { return server_.url(); }

 private:
  HttpResponse answer(const std::string& action) {
    if (action.find("categories") != std::string::npos)
      return HttpResponse::json(R"([{"category_id":"3","category_name":"Thr\"ee"},{"category_id":"5"}])");
    std::lock_guard lock(mu_);
    HttpResponse r;
    r.headers = {{"Content-Type", "application/json"}};
    if (announce_) r.headers.emplace_back("Content-Length", std::to_string(list_->size()));
    r.chunked = !announce_;
    r.stream = [body = list_, piece = piece_, at = std::size_t(0)](std::string& next) mutable {
      next.assign(*body, at, piece);
      at += next.size();
      return at < body->size();
    };
    if (list_->empty()) r.stream = nullptr;
    return r;
  }

  std::mutex mu_;
  std::shared_ptr<const std::string> list_ = std::make_shared<const std::string>();
  std::size_t piece_ = 1;
  bool announce_ = true;
  testsupport::HttpServer server_;  // last: stopped first
};

template <class R>
std::string text_of(const core::Result<R>& r) {
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<R, std::string>) return r.value();
  else return json::to_json(r.value());
}

// Each kind's answer written straight against the records path, for one body.
void expect_same_answers(XtreamClient& client, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(text_of(client.live_channels_json("pl")), text_of(client.live_channels("pl")));
  EXPECT_EQ(text_of(client.vod_json("pl")), text_of(client.vod("pl")));
  EXPECT_EQ(text_of(client.series_json("pl")), text_of(client.series("pl")));
}

TEST(XtreamStreamedAnswer, LongListsMatchTheWholeReadingByteForByte) {
  Panel panel;
  XtreamClient client(panel.url(), "u", "p/w");
  // Several segments' worth, with white space of every kind between the elements.
  const std::string lists[] = {list_of(2500), list_of(2500, " ,\r\n\t")};
  for (const auto& list : lists) {
    for (const std::size_t piece : {std::size_t(61), std::size_t(4096), std::size_t(70001)}) {
      for (const bool announce : {true, false}) {
        panel.serve(list, piece, announce);
        expect_same_answers(client, "pieces of " + std::to_string(piece) + (announce ? ", announced" : ", chunked"));
      }
    }
  }
  // And the answer is a real one.
  panel.serve(list_of(2500), 4096, true);
  auto vod = client.vod_json("pl");
  ASSERT_TRUE(vod.ok()) << vod.error();
  EXPECT_EQ(json::parse(vod.value()).value().as_array().size(), 2500u);
}

// The ids of one answer, in order.
std::vector<std::string> ids_of(const std::string& answer) {
  std::vector<std::string> ids;
  const json::Value list = json::parse(answer).value();
  for (const auto& record : list.as_array()) ids.push_back(record.find("id")->as_string());
  return ids;
}

// Panels repeat entries: the same id next to itself, and again whole segments later (a list
// served twice over, one entry many times). Each repeat's id depends on how many came before it
// in the whole answer, wherever the body was cut into segments.
TEST(XtreamStreamedAnswer, RepeatedIdsAcrossSegmentsGetTheSameDistinctIds) {
  std::string list = "[";
  for (int i = 1; i <= 1200; ++i) list += entry(i) + ",";
  for (int i = 1; i <= 1200; ++i) list += entry(i) + ",";  // every id again, several segments later
  for (int i = 0; i < 30; ++i) list += entry(i % 2 ? 777 : 5) + ",";
  list += entry(1) + "]";
  Panel panel;
  XtreamClient client(panel.url(), "u", "p");
  for (const std::size_t piece : {std::size_t(4096), std::size_t(70001)}) {
    for (const bool announce : {true, false}) {
      panel.serve(list, piece, announce);
      expect_same_answers(client, "pieces of " + std::to_string(piece) + (announce ? ", announced" : ", chunked"));
    }
  }
  auto vod = client.vod_json("pl");
  ASSERT_TRUE(vod.ok()) << vod.error();
  const auto ids = ids_of(vod.value());
  ASSERT_EQ(ids.size(), 2431u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  // The first of each keeps the id it has in a list without repeats.
  panel.serve(list_of(1200), 4096, true);
  const auto plain = ids_of(client.vod_json("pl").value());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), ids.begin()));
}

TEST(XtreamStreamedAnswer, QuirkyAndBrokenBodiesGiveTheSameAnswersAndErrors) {
  const std::string many = list_of(1500);
  // A long list broken late (in a later segment) and early.
  std::string late_bad = many;
  late_bad.insert(late_bad.size() - 1, R"(,{"stream_id":"x","series_id":"x"})");
  std::string early_bad = many;
  early_bad.insert(1, R"({"stream_id":1,"series_id":1,"name":"a","name":"b"},)");
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"empty list", "[]"},
      {"blank list", " \n[ \r\n ]\n "},
      {"empty body", ""},
      {"null", "null"},
      {"an object", R"({"stream_id":1})"},
      {"html", "<html><body>Access denied</body></html>"},
      {"byte order mark", "\xEF\xBB\xBF[{\"stream_id\":1,\"series_id\":1}]"},
      {"positional records", R"([[1,"n","i","e",7],[2,"m",null,null,"9"]])"},
      {"nulls everywhere", R"([{"stream_id":1,"series_id":2,"name":null,"stream_icon":null,"category_id":null}])"},
      {"numbers of every form", R"([{"stream_id":1,"series_id":1,"rating":8.0},{"stream_id":2,"series_id":2,"rating":1e-7}])"},
      {"an entry without ids", R"([{"name":"a"},{"stream_id":4,"series_id":4}])"},
      {"repeated entries", "[" + entry(9) + "," + entry(9) + "]"},
      {"an element too many commas", R"([{"stream_id":1,"series_id":1},,{"stream_id":2}])"},
      {"a trailing comma", R"([{"stream_id":1,"series_id":1},])"},
      {"text after the list", R"([{"stream_id":1,"series_id":1}] x)"},
      {"a second list", R"([{"stream_id":1,"series_id":1}][])"},
      {"cut short", R"([{"stream_id":1,"series_id":1},{"stream_id")"},
      {"nested beyond the reader's limit", R"([{"stream_id":1,"x":)" + std::string(130, '[') + std::string(130, ']') + "}]"},
      {"nested deep but readable", R"([{"stream_id":1,"series_id":1,"x":)" + std::string(110, '[') +
                                       std::string(110, ']') + "}]"},
      {"a lone surrogate", R"([{"stream_id":1,"series_id":1,"name":"\ud800"}])"},
      {"bytes that are not UTF-8", "[{\"stream_id\":1,\"series_id\":1,\"name\":\"\xff\"}]"},
      {"a control character in a string", "[{\"stream_id\":1,\"name\":\"a\tb\"}]"},
      {"a long list broken late", late_bad},
      {"a long list broken early", early_bad},
  };
  Panel panel;
  XtreamClient client(panel.url(), "u", "p");
  for (const auto& [name, body] : bodies) {
    for (const std::size_t piece : {std::size_t(5), std::size_t(65536)}) {
      for (const bool announce : {true, false}) {
        if (body.size() > 100000 && piece < 100) continue;  // keeps the test quick
        panel.serve(body, piece, announce);
        expect_same_answers(client, std::string(name) + ", pieces of " + std::to_string(piece) +
                                        (announce ? ", announced" : ", chunked"));
      }
    }
  }
}

// The Live TV page's first screen: the first channels are handed over while the panel still holds
// the rest of the list, exactly as the answer then starts.
TEST(XtreamStreamedAnswer, FirstChannelsAreHandedOverBeforeTheListEnds) {
  const std::string list = list_of(3000);
  const auto held = std::make_shared<testsupport::HeldBody>();
  testsupport::HttpServer server;
  server.route("/player_api.php", [held, &list](const HttpRequest& r) {
    if (r.param("action").find("categories") != std::string::npos) return HttpResponse::json("[]");
    // Half the list (several segments' worth), then nothing until released.
    return testsupport::HeldBody::response(held, "application/json", list.substr(0, list.size() / 2),
                                           list.substr(list.size() / 2));
  });
  XtreamClient client(server.url(), "u", "p");
  std::promise<std::pair<std::string, bool>> taken;  // the records, and whether the rest was still held
  const playlist::FirstRecords first{100, [&](std::string_view records) {
                                       taken.set_value({std::string(records), !held->released()});
                                     }};
  auto answer = std::async(std::launch::async, [&] { return client.live_channels_json("pl", &first); });
  auto handed = taken.get_future();
  const bool in_time = handed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  held->release();
  const auto whole = answer.get();
  ASSERT_TRUE(in_time);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const auto [records, while_held] = handed.get();
  EXPECT_TRUE(while_held);
  const json::Value all = json::parse(whole.value()).value();
  ASSERT_EQ(all.as_array().size(), 3000u);
  // Whole records, the answer's own first ones.
  EXPECT_EQ(whole.value().compare(1, records.size(), records), 0);
  const json::Value got = json::parse("[" + records + "]").value();
  ASSERT_GE(got.as_array().size(), 100u);
  ASSERT_LT(got.as_array().size(), 3000u);
  for (std::size_t i = 0; i < got.as_array().size(); ++i) EXPECT_EQ(got.as_array()[i], all.as_array()[i]) << i;
  // And the answer is the one given without the hand-over.
  EXPECT_EQ(whole.value(), client.live_channels_json("pl").value());
}

}  // namespace

// The shared fake server is what every network test stands on: check it answers as scripted.
#include "support/http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string head;
};

size_t collect(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

Fetched fetch(const std::string& url, curl_slist* headers = nullptr) {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &f.head);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  f.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(c);
  return f;
}

TEST(HttpServer, AnswersRoutesAndRecordsRequests) {
  testsupport::HttpServer server;
  server.route("/a", testsupport::HttpResponse::json("{\"x\":1}"));
  server.route("/p/*", [](const testsupport::HttpRequest& r) {
    return testsupport::HttpResponse::text("prefix " + r.path + " " + r.param("k"));
  });
  curl_slist* h = curl_slist_append(nullptr, "X-Test: yes");
  Fetched a = fetch(server.url("/a?u=1"), h);
  curl_slist_free_all(h);
  EXPECT_EQ(a.code, CURLE_OK);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"x\":1}");
  EXPECT_NE(a.head.find("Content-Type: application/json"), std::string::npos);

  Fetched p = fetch(server.url("/p/q/r?k=a%26b%23c&z"));
  EXPECT_EQ(p.body, "prefix /p/q/r a&b#c");

  Fetched missing = fetch(server.url("/nothing"));
  EXPECT_EQ(missing.status, 404);

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/a?u=1");
  EXPECT_EQ(reqs[0].path, "/a");
  EXPECT_EQ(reqs[0].query, "u=1");
  EXPECT_EQ(reqs[0].header("x-test"), "yes");
  EXPECT_EQ(reqs[1].param("z"), "");
  EXPECT_EQ(reqs[1].param("absent"), "");
  server.clear_requests();
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpServer, CutBodyChunkedStreamAndRedirect) {
  testsupport::HttpServer server;
  testsupport::HttpResponse cut = testsupport::HttpResponse::text("0123456789");
  cut.cut_body_after = 4;
  server.route("/cut", cut);
  testsupport::HttpResponse chunked = testsupport::HttpResponse::text("chunky body");
  chunked.chunked = true;
  server.route("/chunked", chunked);
  testsupport::HttpResponse streamed;
  int left = 3;
  streamed.stream = [left](std::string& next) mutable {
    next = "piece" + std::to_string(left);
    return --left > 0;
  };
  streamed.chunked = true;
  server.route("/stream", streamed);
  server.route("/moved", testsupport::HttpResponse::redirect("/chunked"));

  Fetched c = fetch(server.url("/cut"));
  EXPECT_EQ(c.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(c.body, "0123");

  EXPECT_EQ(fetch(server.url("/chunked")).body, "chunky body");
  EXPECT_EQ(fetch(server.url("/stream")).body, "piece3piece2piece1");

  Fetched r = fetch(server.url("/moved"));
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.head.find("Location: /chunked"), std::string::npos);
}

TEST(HttpServer, DestructorCutsStallsShort) {
  auto server = std::make_unique<testsupport::HttpServer>();
  testsupport::HttpResponse slow = testsupport::HttpResponse::text("late");
  slow.delay_before_head = std::chrono::milliseconds(60000);
  server->route("/slow", slow);
  std::string url = server->url("/slow");
  std::thread t([&] { fetch(url); });
  // Let the request arrive, then stop: the stall must not keep the destructor waiting a minute.
  for (int i = 0; i < 200 && server->requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto start = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  t.join();
}

}  // namespace

// Fake providers on 127.0.0.1 for the command tests: an Xtream panel and a Stalker portal.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "support/http_server.h"

namespace sourcestest {

using testsupport::HttpRequest;
using testsupport::HttpResponse;

// Answers each panel action from a fixed body. account and fail_streams are shared with the
// route's lambda through shared_ptr, so a test can change them while the server runs.
struct FakePanel {
  testsupport::HttpServer server;
  // The account answer; settable while the server runs.
  std::shared_ptr<std::string> account = std::make_shared<std::string>(R"({"user_info":{"exp_date":"86400"}})");
  // When this flag is set, the live stream list comes back as an HTML page with a text/html type
  // instead of JSON.
  std::shared_ptr<std::atomic<bool>> fail_streams = std::make_shared<std::atomic<bool>>(false);

  FakePanel() {
    server.route("/player_api.php", [account = account, fail = fail_streams](const HttpRequest& r) {
      const std::string action = r.param("action");
      // A request with no action is the account request.
      if (action.empty()) return HttpResponse::json(*account);
      if (action == "get_live_categories") return HttpResponse::json(R"([{"category_id":"5","category_name":"News"}])");
      if (action == "get_live_streams") {
        if (*fail) return HttpResponse::text("<html>down</html>", "text/html");
        return HttpResponse::json(R"([{"stream_id":1,"name":"Live A","category_id":"5"},{"stream_id":2,"name":"Live B"}])");
      }
      if (action == "get_vod_categories") return HttpResponse::json(R"([{"category_id":"7","category_name":"Films"}])");
      if (action == "get_vod_streams")
        return HttpResponse::json(R"([{"stream_id":10,"name":"Film","category_id":"7","container_extension":"mkv"}])");
      if (action == "get_series_categories") return HttpResponse::json("[]");
      if (action == "get_series") return HttpResponse::json(R"([{"series_id":20,"name":"Show"}])");
      if (action == "get_series_info")
        return HttpResponse::json(
            R"({"info":{"name":"Show"},"episodes":{"1":[{"id":"100","episode_num":1,"season":1,"title":"Pilot","container_extension":"mp4"}]}})");
      // Any other action, including an unknown one, gets an empty list.
      return HttpResponse::json("[]");
    });
  }
  std::string url() const { return server.url("/"); }
};

// A portal with `total` channels served `per_page` at a time.
struct FakePortal {
  testsupport::HttpServer server;
  // A handshake gets a token. Every other request is treated as page p, which is 1-based and
  // defaults to 1. It holds ids (p-1)*per_page up to p*per_page, stopping at total. With total 5
  // and per_page 2, page 3 holds only id 4.
  FakePortal(int total, int per_page) {
    server.route("/portal.php", [total, per_page](const HttpRequest& r) {
      if (r.param("action") == "handshake") return HttpResponse::json(R"({"js":{"token":"tok"}})");
      const int p = std::stoi(r.param("p").empty() ? "1" : r.param("p"));
      std::string items;
      for (int i = (p - 1) * per_page; i < p * per_page && i < total; ++i) {
        if (!items.empty()) items += ',';
        items += R"({"id":")" + std::to_string(i) + R"(","name":"Ch )" + std::to_string(i) +
                 R"(","cmd":"ffrt http://s/)" + std::to_string(i) + R"("})";
      }
      // Every page reports the full total and the page size, not the number of items on that page.
      // A page past the end has an empty data array.
      return HttpResponse::json(R"({"js":{"total_items":)" + std::to_string(total) +
                                R"(,"max_page_items":)" + std::to_string(per_page) + R"(,"data":[)" + items + "]}}");
    });
  }
  std::string url() const { return server.url(); }
};

}  // namespace sourcestest

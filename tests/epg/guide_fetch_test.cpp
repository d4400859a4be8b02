// Guide downloads against an XMLTV host on 127.0.0.1: plain, gzip by address, by header and by
// content, a plain document at a ".gz" address, a body cut short, stalls, a guide that never
// ends, unreachable hosts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "epg/guide_body.h"
#include "epg/guide_fetch.h"
#include "guide_docs.h"
#include "support/http_server.h"

namespace {

using epgtest::gzip;
using epgtest::guide;
using epgtest::programme;
using testsupport::HttpResponse;
using testsupport::HttpServer;

const std::string kDoc = guide(programme("one", "First") + programme("two", "Second &amp; more"));

HttpResponse body(std::string bytes, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpResponse r;
  r.body = std::move(bytes);
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/xml");
  return r;
}

struct Fetched {
  bool ok = false;
  std::string error;
  std::vector<std::string> titles;
  std::optional<epg::ParseWarning> warning;
};

Fetched fetch(const std::string& url, epg::FetchLimits limits = {}) {
  Fetched f;
  auto r = epg::fetch_guide(url, limits, [&](epg::EpgProgramme&& p) { f.titles.push_back(p.title); });
  f.ok = r.ok();
  if (r) f.warning = r->warning;
  else f.error = r.error();
  return f;
}

TEST(GuideFetch, EveryWayOfServingAGuide) {
  HttpServer host;
  const std::string gz = gzip(kDoc);
  host.route("/guide.xml", body(kDoc));
  host.route("/guide.xml.gz", body(gz));
  host.route("/xmltv.php", body(gz, {{"Content-Encoding", "gzip"}}));
  host.route("/get.php", body(gz));  // gzip known only by its bytes
  host.route("/plain.xml.gz", body(kDoc));  // mislabelled: plain text at a ".gz" address
  host.route("/moved", HttpResponse::redirect("/guide.xml.gz"));
  HttpResponse chunked = body(kDoc);
  chunked.chunked = true;
  host.route("/chunked.xml", chunked);
  HttpResponse missing = body("<html><body>Not Found</body></html>");
  missing.status = 404;
  missing.reason = "Not Found";
  host.route("/missing.xml", missing);

  const std::vector<std::string> both = {"First", "Second & more"};
  for (std::string path : {"/guide.xml", "/guide.xml.gz", "/xmltv.php?username=u&password=p&type=xmltv",
                           "/get.php", "/plain.xml.gz", "/moved", "/chunked.xml"}) {
    Fetched f = fetch(host.url(path));
    EXPECT_TRUE(f.ok) << path << ": " << f.error;
    EXPECT_EQ(f.titles, both) << path;
    EXPECT_FALSE(f.warning) << path;
  }
  Fetched m = fetch(host.url("/missing.xml"));
  EXPECT_TRUE(m.ok);
  EXPECT_TRUE(m.titles.empty());

  // The body is asked for as it is: no Accept-Encoding, no User-Agent.
  for (const auto& req : host.requests()) {
    EXPECT_EQ(req.header("Accept-Encoding"), "") << req.target;
    EXPECT_EQ(req.header("User-Agent"), "") << req.target;
  }
}

TEST(GuideFetch, FailuresAnswerTheirOwnTexts) {
  HttpServer host;
  HttpResponse cut = body(kDoc);
  cut.cut_body_after = 40;
  host.route("/cut.xml", cut);
  HttpResponse cut_gz = body(gzip(kDoc));
  cut_gz.cut_body_after = 30;
  host.route("/cut.xml.gz", cut_gz);
  host.route("/latin1.xml", body(guide(programme("one", "Caf\xE9"))));
  host.route("/latin1.xml.gz", body(gzip(guide(programme("one", "Caf\xE9")))));
  host.route("/broken.gz", body(std::string("\x1f\x8b\x08\x00garbage", 12)));
  host.route("/loop", HttpResponse::redirect("/loop"));
  host.route("/to-ftp", HttpResponse::redirect("ftp://127.0.0.1/guide.xml"));

  struct Case {
    std::string url;
    std::string_view error;
  };
  const Case cases[] = {
      {host.url("/cut.xml"), epg::kReadFailed},
      {host.url("/cut.xml.gz"), epg::kReadFailed},
      {host.url("/latin1.xml"), epg::kNotUtf8},
      {host.url("/latin1.xml.gz"), epg::kGzipFailed},
      {host.url("/broken.gz"), epg::kGzipFailed},
      {host.url("/loop"), epg::kFetchFailed},
      {host.url("/to-ftp"), epg::kFetchFailed},
      {"ftp://127.0.0.1/guide.xml", epg::kFetchFailed},
      {"not a url", epg::kFetchFailed},
      {"", epg::kFetchFailed},
  };
  for (const auto& c : cases) {
    Fetched f = fetch(c.url);
    EXPECT_FALSE(f.ok) << c.url;
    EXPECT_EQ(f.error, c.error) << c.url;
  }
}

TEST(GuideFetch, UnreachableHostIsAFetchFailure) {
  std::string url;
  {
    HttpServer gone;
    url = gone.url("/guide.xml");
  }
  EXPECT_EQ(fetch(url).error, epg::kFetchFailed);
}

TEST(GuideFetch, StallsAreCutByTheLowSpeedLimit) {
  using namespace std::chrono_literals;
  HttpServer host;
  HttpResponse before_head = body(kDoc);
  before_head.delay_before_head = 30s;
  host.route("/stall-head.xml", before_head);
  HttpResponse before_body = body(kDoc);
  before_body.delay_before_body = 30s;
  host.route("/stall-body.xml", before_body);

  epg::FetchLimits limits;
  limits.low_speed_bytes = 1024;
  limits.low_speed_time = 1s;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(host.url("/stall-head.xml"), limits).error, epg::kFetchFailed);
  EXPECT_EQ(fetch(host.url("/stall-body.xml"), limits).error, epg::kReadFailed);
  // Bounded well below the server's stall (a guard against waiting for it, not a timing test).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 25s);
}

// A guide that keeps a trickle going (about 20 KB/s, far above the low-speed limit) for far longer
// than the download's time bound is given up at the bound, and the text names it. The server ends
// the document after a minute, so that a fetch without the bound still ends.
TEST(GuideFetch, AGuideThatNeverEndsIsGivenUpAtTheTimeBound) {
  using namespace std::chrono_literals;
  HttpServer host;
  std::string programmes;
  while (programmes.size() < 1000) programmes += programme("one", "Again");
  HttpResponse endless = body("");
  endless.chunked = true;
  auto sent_pieces = std::make_shared<std::atomic<int>>(0);
  endless.stream = [programmes, sent_pieces](std::string& next) {
    const int sent = ++*sent_pieces;
    if (sent == 1) {
      next = "<tv>\n";
      return true;
    }
    std::this_thread::sleep_for(50ms);  // the server's pace, not a wait of the test
    if (sent > 1200) {
      next = "</tv>\n";
      return false;
    }
    next = programmes;
    return true;
  };
  host.route("/endless.xml", endless);

  epg::FetchLimits limits;
  limits.total_time = 1s;
  auto t0 = std::chrono::steady_clock::now();
  Fetched f = fetch(host.url("/endless.xml"), limits);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "Failed to read EPG response: not finished within 1 s");
  EXPECT_GT(sent_pieces->load(), 3) << "the guide was not arriving";
  // Bounded well below the server's minute (a guard against waiting for it, not a timing test).
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
}

TEST(GuideFetch, MalformedDocumentKeepsEarlierProgrammesAndReportsOnce) {
  HttpServer host;
  const std::string doc = "<tv>" + programme("one", "Kept") + "<programme channel=\"one\"><title>Lost</tv>";
  host.route("/bad.xml", body(doc));
  Fetched f = fetch(host.url("/bad.xml"));
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.titles, std::vector<std::string>{"Kept"});
  ASSERT_TRUE(f.warning);
  EXPECT_EQ(f.warning->message, "expected </title>, found </tv>");
}

}  // namespace

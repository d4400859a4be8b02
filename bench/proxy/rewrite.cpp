// Large lists rewritten by the local proxy: long HLS media lists (relative and absolute segment
// addresses with queries) and DASH manifests of many representations, each fetched once at a time
// through the proxy (GET /proxy?url=, the page's origin) from an upstream of this program on
// 127.0.0.1. Prints, per list, its size, the list bytes rewritten per second (best of the runs,
// whole request) and the process's peak memory growth during the list's first request.
//
// The run script pins the process to one core and runs this program built from the tree before
// too, list by list in turn with it (MORV_REWRITE_ONLY, names from --names), so that both see the
// machine alike; with MORV_REWRITE_BEFORE naming the rows of the tree before, each row is printed
// beside its figures.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loopback.h"
#include "net/url.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

struct List {
  std::string name;  // also the upstream path
  std::string type;
  std::string body;
};

std::string token(std::size_t i) {
  char t[24];
  std::snprintf(t, sizeof t, "%08zx", i * 2654435761u % 4294967291u);
  return t;
}

// A live-style media list of 2-second segments.
std::string hls(std::size_t segments, bool absolute) {
  std::string s = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n";
  s += "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k1.bin?t=" + token(0) + "\"\n";
  for (std::size_t i = 0; i < segments; ++i) {
    s += "#EXTINF:2.000,\n";
    if (absolute) s += "https://cdn" + std::to_string(i % 4) + ".example.net/live/ch7/";
    s += "seg-" + std::to_string(100000 + i) + ".ts?t=" + token(i) + "\n";
  }
  return s + "#EXT-X-ENDLIST\n";
}

// A manifest of one period whose representations carry their own bases (absolute or relative),
// relative media templates (kept) and root-relative or climbing initialisations (rewritten).
std::string dash(std::size_t representations) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
      "type=\"static\" mediaPresentationDuration=\"PT2H\" minBufferTime=\"PT2S\" "
      "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">\n <Period id=\"p0\">\n  "
      "<AdaptationSet mimeType=\"video/mp4\" segmentAlignment=\"true\">\n";
  for (std::size_t i = 0; i < representations; ++i) {
    std::string id = "v";
    id += std::to_string(i);
    s += "   <Representation id=\"";
    s += id;
    s += "\" bandwidth=\"";
    s += std::to_string(400000 + i);
    s += "\">\n    <BaseURL>";
    if (i % 2 == 0) {
      s += "https://cdn";
      s += std::to_string(i % 4);
      s += ".example.net/vod/";
    }
    s += id;
    s += "/</BaseURL>\n    <SegmentTemplate duration=\"2000\" media=\"$Number$.m4s?t=";
    s += token(i);
    s += "\" initialization=\"";
    s += i % 3 ? "/init/" : "../../init/";
    s += id;
    s += ".mp4\"/>\n   </Representation>\n";
  }
  return s + "  </AdaptationSet>\n </Period>\n</MPD>\n";
}

std::vector<List> lists() {
  std::vector<List> out;
  for (std::size_t n : {std::size_t(20000), std::size_t(200000)}) {
    const std::string k = std::to_string(n / 1000) + "k";
    out.push_back({"hls-" + k + "-relative.m3u8", "application/vnd.apple.mpegurl", hls(n, false)});
    out.push_back({"hls-" + k + "-absolute.m3u8", "application/vnd.apple.mpegurl", hls(n, true)});
  }
  for (std::size_t n : {std::size_t(20000), std::size_t(60000)})
    out.push_back({"dash-" + std::to_string(n / 1000) + "k.mpd", "application/dash+xml", dash(n)});
  return out;
}

const std::vector<List>* g_lists = nullptr;

void serve_one(int fd) {
  const std::string head = benchproxy::read_head(fd);
  const List* found = nullptr;
  for (const auto& l : *g_lists)
    if (head.starts_with("GET /" + l.name + " ")) found = &l;
  std::string answer = found ? "HTTP/1.1 200 OK\r\nContent-Type: " + found->type +
                                   "\r\nContent-Length: " + std::to_string(found->body.size())
                             : std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0");
  answer += "\r\nConnection: close\r\n\r\n";
  if (benchproxy::send_all(fd, answer) && found) benchproxy::send_all(fd, found->body);
  ::close(fd);
}

struct Fetch {
  double seconds = 0;
  int status = 0;
  std::size_t body = 0;
};

// One GET over a fresh connection, its body counted and dropped.
Fetch fetch(std::uint16_t port, const std::string& target) {
  std::vector<char> buf(256 << 10);
  Fetch f;
  const auto start = Clock::now();
  const int fd = benchproxy::connect_loopback(port);
  if (fd < 0) return f;
  benchproxy::send_all(fd, benchproxy::page_request(port, target));
  std::string head;
  bool in_body = false;
  for (;;) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (in_body) {
      f.body += std::size_t(n);
      continue;
    }
    head.append(buf.data(), std::size_t(n));
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    in_body = true;
    f.body = head.size() - (end + 4);
    if (head.starts_with("HTTP/1.1 ")) f.status = std::atoi(head.c_str() + 9);
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return f;
}

// "name MB/s growth-MB" rows of an earlier run.
std::map<std::string, std::pair<double, double>> earlier(const char* path) {
  std::map<std::string, std::pair<double, double>> rows;
  if (!path) return rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string tag, name;
    double rate = 0, growth = 0;
    if (row >> tag >> name >> rate >> growth && tag == "row") rows[name] = {rate, growth};
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<List> all = lists();
  if (argc > 1 && std::string_view(argv[1]) == "--names") {
    for (const auto& l : all) std::printf("%s\n", l.name.c_str());
    return 0;
  }
  g_lists = &all;
  const auto rig = benchproxy::start_rig(serve_one);
  if (!rig) return 1;
  const std::uint16_t up_port = rig->upstream;
  const std::uint16_t px = rig->proxy->port();
  const auto before = earlier(std::getenv("MORV_REWRITE_BEFORE"));
  const double mb = 1 << 20;

  // MORV_REWRITE_ONLY: only the lists whose names hold it (for profiling one kind).
  const char* only = std::getenv("MORV_REWRITE_ONLY");
  for (const auto& l : all) {
    if (only && l.name.find(only) == std::string::npos) continue;
    const std::string target = "/proxy?url=" + net::percent_encode("http://127.0.0.1:" +
                                                                   std::to_string(up_port) + "/" +
                                                                   l.name);
    double best = 0, growth = 0;
    for (int run = 0; run < kRuns; ++run) {
      benchproxy::PeakRss rss;
      const Fetch f = fetch(px, target);
      if (run == 0) growth = double(rss.stop()) / mb;
      if (f.status != 200 || f.body < l.body.size()) {
        std::fprintf(stderr, "%s: status %d, %zu bytes\n", l.name.c_str(), f.status, f.body);
        return 1;
      }
      best = std::max(best, double(l.body.size()) / f.seconds / mb);
    }
    // A machine-readable row for a later run to print beside its own.
    std::printf("row %s %.3f %.2f\n", l.name.c_str(), best, growth);
    const auto b = before.find(l.name);
    const double list_mb = double(l.body.size()) / mb;
    if (b == before.end()) {
      std::printf("rewrite %-26s %5.1f MB list: %7.1f MB/s, memory growth %6.1f MB (%.1fx list)\n",
                  l.name.c_str(), list_mb, best, growth, growth / list_mb);
    } else {
      std::printf(
          "rewrite %-26s %5.1f MB list: before %6.2f MB/s, now %7.1f MB/s (x%.1f, goal %s); "
          "memory growth before %.1f MB, now %.1f MB (%.1fx list)\n",
          l.name.c_str(), list_mb, b->second.first, best, best / b->second.first,
          l.name.starts_with("hls") ? ">= 20 MB/s" : ">= 30 MB/s", b->second.second, growth,
          growth / list_mb);
    }
    std::fflush(stdout);
  }
  return 0;
}

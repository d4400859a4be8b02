/*
 * Makes test media with ffmpeg and serves it from loopback hosts: a VOD HLS stream or a one-colour
 * clip written into a directory, a radio tone sent in pieces, and any file under a run-long shared
 * host. serve_live_stream reads the index.m3u8 that make_hls_stream wrote, so that must run first,
 * and turns it into a moving live window. Its clock starts at the first playlist request. An
 * optional Outage, shared with the test and guarded by its own mutex, is asked before any file is
 * served.
 */
#include "e2e/hls_media.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

bool make_hls_stream(const std::filesystem::path& dir, const std::string& size, int seconds) {
  // Emptied first so no segment of an earlier run stays beside the new playlist.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // At rate 25, "-g 50" puts a keyframe every 2 s, matching "-hls_time 2", so each segment can
  // start on a keyframe.
  return run_ffmpeg({
      "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds),
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50",
      "-c:a", "aac", "-b:a", "64k", "-ac", "2",
      "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
      "-hls_segment_filename", (dir / "seg%03d.ts").string(), (dir / "index.m3u8").string()});
}

bool make_still_clip(const std::filesystem::path& dir, const std::string& name, const std::string& colour,
                     const std::string& size, int seconds) {
  std::filesystem::create_directories(dir);
  return run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=" + size + ":rate=5", "-t", std::to_string(seconds),
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-f", "mpegts",
                     (dir / name).string()});
}

// The host, its directory list and the mutex are statics, so every caller in the run shares one
// server and one route per directory.
std::string served_file(const std::filesystem::path& file) {
  static testsupport::HttpServer host;
  static std::mutex mu;
  static std::vector<std::filesystem::path> dirs;
  std::lock_guard lock(mu);
  const std::filesystem::path dir = file.parent_path();
  auto it = std::find(dirs.begin(), dirs.end(), dir);
  // Taken before push_back: a directory not yet seen has index dirs.size(), the slot it is about
  // to get, e.g. the second new directory is served under "/files/1/".
  const std::string route = "/files/" + std::to_string(it - dirs.begin()) + "/";
  if (it == dirs.end()) {
    dirs.push_back(dir);
    serve_stream_files(host, route + "*", dir);
  }
  return host.url(route + file.filename().string());
}

namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool serve_station(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir, Station kind) {
  const bool ogg = kind == Station::Ogg;
  const std::filesystem::path file = dir / (ogg ? "station.ogg" : "station.mp3");
  std::filesystem::create_directories(dir);
  if (!run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=60", "-c:a", ogg ? "libvorbis" : "libmp3lame", file.string()}))
    return false;
  auto audio = std::make_shared<const std::string>(read_file(file));
  host.route(route, [audio, ogg](const testsupport::HttpRequest&) {
    testsupport::HttpResponse r;
    r.status_line = ogg ? "HTTP/1.0 200 OK" : "ICY 200 OK";
    r.headers = {{"Content-Type", ogg ? "application/ogg" : "audio/mpeg"}, {"icy-name", "E2E Radio"}, {"icy-pub", "1"}};
    // Made per request, so each listener gets its own offset and hears the tone from its start.
    // The function gives 16384-byte pieces and returns false with the last one: 40000 bytes go as
    // 16384, 16384 and 7232. No Content-Length is set.
    r.stream = [audio, at = std::size_t(0)](std::string& next) mutable {
      next = audio->substr(at, 16384);
      at += next.size();
      return at < audio->size();
    };
    return r;
  });
  return true;
}

void Outage::set_down(bool down) {
  std::lock_guard lock(mu_);
  down_ = down;
}

bool Outage::refuse() {
  std::lock_guard lock(mu_);
  // Only refused requests are timed.
  if (down_) refused_.push_back(std::chrono::steady_clock::now());
  return down_;
}

// With refusals at 0, 50 and 1000 ms and a 500 ms gap, the first two count as one try, so the
// result is 2.
int Outage::refused_tries(std::chrono::milliseconds gap) const {
  std::lock_guard lock(mu_);
  int tries = 0;
  for (std::size_t i = 0; i < refused_.size(); ++i)
    if (i == 0 || refused_[i] - refused_[i - 1] >= gap) ++tries;
  return tries;
}

void serve_live_stream(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir,
                       int window, std::shared_ptr<Outage> outage) {
  // The made playlist's segments: their lengths and names, in order.
  std::vector<std::pair<double, std::string>> segments;
  std::istringstream made(read_file(dir / "index.m3u8"));
  double length = 0;
  for (std::string line; std::getline(made, line);) {
    // strtod reads the seconds after the 8-character "#EXTINF:" tag, stopping at the comma; the
    // value is kept for the next non-comment line, the segment's name.
    if (line.rfind("#EXTINF:", 0) == 0) length = std::strtod(line.c_str() + 8, nullptr);
    else if (!line.empty() && line[0] != '#') segments.emplace_back(length, line);
  }
  struct Clock {
    std::mutex mu;
    std::optional<std::chrono::steady_clock::time_point> start;
  };
  auto clock = std::make_shared<Clock>();
  host.route(route, [dir, segments, window, clock, outage](const testsupport::HttpRequest& req) {
    if (outage && outage->refuse()) {
      testsupport::HttpResponse down = testsupport::HttpResponse::text("down");
      down.status = 503;
      down.reason = "Service Unavailable";
      return down;
    }
    // Segment requests are served as plain files; only the playlist is rewritten.
    if (std::filesystem::path(req.path).filename() != "index.m3u8") return testsupport::stream_file_response(dir, req);
    double elapsed = 0;
    {
      std::lock_guard lock(clock->mu);
      const auto now = std::chrono::steady_clock::now();
      // Refused requests return before this point, so an outage neither starts nor resets the
      // clock.
      if (!clock->start) clock->start = now;
      elapsed = std::chrono::duration<double>(now - *clock->start).count();
    }
    // The newest segment: the window's last at the start, one more for every segment played since.
    const int count = static_cast<int>(segments.size());
    // With window 3 and 2 s segments, elapsed 4.5 s adds two segments: newest goes from 2 to 4 and
    // first becomes 2. newest never passes the last segment.
    int newest = std::min(window, count) - 1;
    double played = 0;
    while (newest + 1 < count && played + segments[newest + 1].first <= elapsed) {
      played += segments[newest + 1].first;
      ++newest;
    }
    const int first = std::max(0, newest - window + 1);
    double longest = 0;
    for (const auto& s : segments) longest = std::max(longest, s.first);
    // No EXT-X-ENDLIST is written, which marks the list as live; the media sequence is the first
    // segment's index, so players can tell which entries are new.
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(static_cast<int>(std::ceil(longest))) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = first; i <= newest; ++i)
      text += "#EXTINF:" + std::to_string(segments[i].first) + ",\n" + segments[i].second + "\n";
    return testsupport::HttpResponse::text(std::move(text), "application/vnd.apple.mpegurl");
  });
}

}  // namespace e2e

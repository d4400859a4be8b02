// Test streams for the end-to-end tests, made by ffmpeg at run time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/media_files.h"

namespace e2e {

using testsupport::run_ffmpeg;
using testsupport::serve_stream_files;

// An HLS stream (H.264 and AAC in 2 s segments, a test picture and a tone) as dir/index.m3u8
// with dir/seg000.ts and on; dir is emptied first. size is ffmpeg's "WxH". False if ffmpeg failed.
bool make_hls_stream(const std::filesystem::path& dir, const std::string& size = "640x360", int seconds = 30);

// The address of a media file on a loopback host that lives for the whole run, as a provider
// serves a film: the players open network addresses only.
std::string served_file(const std::filesystem::path& file);

// A still picture of one colour (ffmpeg's colour name, "WxH") for seconds, one frame a second, as
// dir/name (an MPEG-TS file), to be served with serve_stream_files. False if ffmpeg failed.
bool make_still_clip(const std::filesystem::path& dir, const std::string& name, const std::string& colour,
                     const std::string& size, int seconds);

// A radio station without a picture, as providers send one: a minute of a tone with no length,
// piece by piece, at route on host. Shoutcast: MP3 after "ICY 200 OK"; Ogg: Vorbis in Ogg after an
// HTTP/1.0 head with icy lines (an Icecast station). The audio is made by ffmpeg into dir; false
// if it failed.
enum class Station { Shoutcast, Ogg };
bool serve_station(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir, Station kind);

// A provider that can be taken down and brought back: while it is down, every request of its
// stream is answered 503, and the moments of those answers are kept.
class Outage {
 public:
  void set_down(bool down);
  // True (and the refusal kept) when the request is to be refused.
  bool refuse();
  // The refused requests, as tries: a refusal less than `gap` after the previous one is the same try.
  int refused_tries(std::chrono::milliseconds gap) const;

 private:
  mutable std::mutex mu_;
  bool down_ = false;
  std::vector<std::chrono::steady_clock::time_point> refused_;
};

// Serves a stream made by make_hls_stream as a live channel does: its playlist (index.m3u8) is a
// window of `window` segments without an end, which moves on in real time from the first request
// and stands still at the last segment; the segments as serve_stream_files serves them. The clock
// runs on through an outage, so the channel comes back at its live point.
void serve_live_stream(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir,
                       int window = 3, std::shared_ptr<Outage> outage = nullptr);

}  // namespace e2e

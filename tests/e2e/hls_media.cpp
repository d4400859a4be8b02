#include "e2e/hls_media.h"

#include <string>

namespace e2e {

bool make_hls_stream(const std::filesystem::path& dir, const std::string& size, int seconds) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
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

}  // namespace e2e

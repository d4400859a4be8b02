/*
 * Implements the test helpers: a private temporary folder made with mkdtemp and removed
 * recursively on destruction, a clip generated by ffmpeg into such a folder, a loopback HTTP host
 * serving its own folder under /media/, and two polling loops. Clip and ClipHost each own a
 * TempDir and give empty results when its path is empty. Both loops sample every 20 ms until their
 * condition holds or the deadline passes.
 */
#include "clip.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "support/media_files.h"

namespace clip {

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable buffer; an
  // unset or empty TMPDIR falls back to /tmp.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/morv-player-XXXXXX";
  // On failure dir_ stays empty, which every user checks before writing into it.
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Clip::Clip() {
  if (dir_.path().empty()) return;
  const std::string srt = (dir_.path() / "subs.srt").string();
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:06,000\nHello\n";
  const std::string out = (dir_.path() / "clip.mkv").string();
  // Each of the four inputs is mapped to one output stream, giving one video, two audio and one
  // subtitle track in that order.
  bool ok = testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25",
                 "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                 "-f", "lavfi", "-i", "sine=frequency=880:duration=6",
                 "-i", srt,
                 "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s",
                 "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt",
                 "-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English",
                 "-metadata:s:a:1", "language=ger", "-metadata:s:a:1", "title=Deutsch",
                 "-metadata:s:s:0", "language=eng",
                 out});
  if (ok) path_ = out;
}

Clip::~Clip() = default;

ClipHost::ClipHost() { testsupport::serve_stream_files(server_, "/media/*", dir_.path()); }

std::string ClipHost::make(const std::string& name, const std::vector<std::string>& args) {
  if (dir_.path().empty()) return "";
  std::vector<std::string> all = args;
  all.push_back((dir_.path() / name).string());
  // ffmpeg takes its output path last, so it is appended after the caller's arguments.
  return testsupport::run_ffmpeg(std::move(all)) ? url(name) : "";
}

std::string ClipHost::serve_copy(const std::filesystem::path& file) {
  std::error_code ec;
  if (dir_.path().empty() || !std::filesystem::copy_file(file, dir_.path() / file.filename(), ec)) return "";
  return url(file.filename().string());
}

bool ClipHost::asked_for(const std::string& path) const {
  for (const auto& r : server_.requests())
    if (r.path == path) return true;
  return false;
}

bool poll_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (cond()) return true;
    // One last check after the deadline counts a condition that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

::testing::AssertionResult plays_continuously(const std::function<double()>& position, double segment,
                                              int boundaries, std::chrono::milliseconds limit) {
  // Below this much of a step back the position has not fallen back (a frame's rounding).
  constexpr double kSlack = 0.1;
  const auto end = std::chrono::steady_clock::now() + limit;
  double first = 0, highest = 0;
  while (true) {
    const double now = position();
    // With highest 4.0, a reading of 3.95 passes and 3.85 fails.
    if (highest > 0 && now + kSlack < highest)
      return ::testing::AssertionFailure() << "the position fell back from " << highest << " s to " << now << " s";
    // Readings of zero or less before the stream starts never set first.
    if (now > 0 && first == 0) first = now;
    highest = std::max(highest, now);
    // With first 1.2, segment 2 and boundaries 2, success comes once highest reaches 5.2.
    if (first > 0 && highest >= first + segment * boundaries) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= end)
      return ::testing::AssertionFailure() << "the position climbed from " << first << " s to " << highest
                                           << " s, short of " << first + segment * boundaries << " s";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace clip

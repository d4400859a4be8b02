// DASH streams for the player tests, made once with Debian's ffmpeg and served over loopback:
// a live channel on the wall clock (its manifest with a timeline or a numbered template, and an
// HLS list of the same segments beside it), and a short film with video and audio in separate
// AdaptationSets, whose manifests are written in the forms providers use. The video is H.264 and
// the audio AAC, so the players are given their segments remuxed into MPEG-TS (ts_remux.h).
//
// Threading: Media is made and read on the test's thread; a LiveChannel's routes answer on the
// host's serving thread and keep what they record under a lock, read from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "clip.h"
#include "support/http_server.h"

namespace dash_hls_media {

// Seconds of each segment, live and film alike.
inline constexpr int kSegmentSeconds = 2;
// Segments of the film (video and audio each).
inline constexpr int kFilmSegments = 6;
inline constexpr double kFilmSeconds = kFilmSegments * kSegmentSeconds;

// One fMP4 file holding a whole Representation, indexed by its sidx (the on-demand profile).
struct SingleFile {
  std::string name;
  std::uint64_t init_last = 0;  // ftyp and moov: bytes 0..init_last
  std::uint64_t index_first = 0, index_last = 0;  // the sidx
};

class Media {
 public:
  // Made with ffmpeg once per build tree (testsupport::shared_media); ok() answers whether all of
  // it was. The files are shared: a test serves them and never changes them.
  Media();
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;

  bool ok() const { return ok_; }
  // init-stream0.m4s and chunk-stream0-NNNNN.m4s: video, live_segments() segments from number 1.
  const std::filesystem::path& live_dir() const { return live_; }
  static constexpr int live_segments() { return 110; }
  // The film: init-stream{0,1}.m4s and chunk-stream{0,1}-NNNNN.m4s (video 0, audio 1), and the
  // single files video.mp4 and audio.mp4 of the same picture and tone.
  const std::filesystem::path& film_dir() const { return film_; }
  const SingleFile& single_video() const { return video_; }
  const SingleFile& single_audio() const { return audio_; }

 private:
  std::filesystem::path live_, film_;
  SingleFile video_, audio_;
  bool ok_ = false;
};

// How a film manifest is written. Every address it names is relative unless a base says otherwise.
struct FilmManifest {
  enum class Segments { kTemplate, kList, kBase };
  Segments segments = Segments::kTemplate;
  // BaseURL of the MPD, its Periods, AdaptationSets and Representations ("" for none).
  std::string mpd_base, period_base, set_base, representation_base;
  bool two_periods = false;    // the film cut after its second segment, the rest in a Period of its own
  std::string query;           // put after every segment and initialization address ("?tok=abc")
  bool protection = false;     // ContentProtection on both sets, as a DRM provider writes it
};

std::string film_manifest(const Media& media, const FilmManifest& form);

// The live channel's forms.
enum class LiveForm { kTimeline, kNumber, kHls };

// A live channel of media's live segments on the wall clock, served by host under prefix
// ("/live/"): timeline.mpd (a sliding window of a timeline, startNumber moving with it),
// number.mpd (a numbered template reckoned from availabilityStartTime) and live.m3u8 (the same
// window as HLS with EXT-X-MAP), and the segments, each out once it has ended. The channel began
// `began_ago` before it was made; a segment not out yet is answered 404.
class LiveChannel {
 public:
  static constexpr int kWindowSegments = 40;  // the timeShiftBufferDepth, and the HLS list's length

  LiveChannel(testsupport::HttpServer& host, const std::string& prefix, const Media& media,
              std::chrono::seconds began_ago);
  static const char* manifest_name(LiveForm form);

  // Segments out now.
  long long out() const;
  // The first media segment asked for since made (its number), how many were out then, and how
  // many were out when the manifest (or list) was first asked for: a reader starts from a window
  // it was given, which may have been read a while before on a busy machine.
  struct Asked {
    long long number = 0, out = 0, listed = 0;
  };
  std::optional<Asked> first_asked() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The most resident memory a process had while it was watched (read every 5 ms from /proc).
class PeakWatch {
 public:
  explicit PeakWatch(pid_t pid);
  ~PeakWatch() { stop(); }
  PeakWatch(const PeakWatch&) = delete;
  PeakWatch& operator=(const PeakWatch&) = delete;
  std::size_t stop();

 private:
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

std::size_t resident_bytes(pid_t pid);

}  // namespace dash_hls_media

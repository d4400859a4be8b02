/*
 * Makes the DASH and HLS test media once with ffmpeg, writes manifests over it, and serves a live
 * channel that follows the wall clock. Media joins the ffmpeg command lines into a recipe text and
 * passes it to shared_media, which runs them into live/ and film/. It then checks that the last
 * segments exist and reads the box layout of the two single files, which the kBase film manifests
 * use. film_manifest builds a static MPD out of nested lambdas: a period holds representations,
 * and each representation holds segments. A LiveChannel's route handler and its handle share one
 * State, which works out from its start time which segments are out and records the first requests
 * under its mutex. PeakWatch samples resident memory on its own thread until stop().
 */
#include "dash_hls_media.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "proc_status.h"
#include "support/media_files.h"

namespace dash_hls_media {

namespace fs = std::filesystem;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

namespace {

// The live manifest's timescale: one 2 s segment is 2 * 12800 = 25600 ticks.
constexpr int kTimescale = 12800;  // ffmpeg's for 25 frames a second in mp4

// Reads the whole file as bytes. A missing file gives an empty string, which indexed then rejects
// because it finds no moov.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The init section and the sidx of an fMP4 file, from its top-level boxes; nothing when either
// is missing.
std::optional<SingleFile> indexed(const fs::path& file) {
  const std::string b = read_file(file);
  // Reads a big-endian unsigned number of `bytes` bytes at `at`. The loop's conditions keep at +
  // bytes within b.
  auto be = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  SingleFile f;
  f.name = file.filename().string();
  bool moov = false, sidx = false;
  // Walks the top-level boxes in order and stops once the sidx is found. Nothing after the sidx is
  // needed.
  for (std::size_t at = 0; at + 8 <= b.size() && !sidx;) {
    std::uint64_t size = be(at, 4);
    const std::string type = b.substr(at + 4, 4);
    // In ISO BMFF a size of 1 means a 64-bit size follows the type. If fewer than 16 bytes remain,
    // size stays 1 and the next check rejects the file.
    if (size == 1 && at + 16 <= b.size()) size = be(at + 8, 8);
    // A size below 8 (a size of 0 included) or one past the file's end rejects the file. This also
    // keeps `at` strictly advancing.
    if (size < 8 || at + size > b.size()) return std::nullopt;
    if (type == "moov") {
      moov = true;
      // The init range runs from byte 0 through the end of moov. For example, ftyp 32 bytes and
      // moov 700 give init_last = 731.
      f.init_last = at + size - 1;
    } else if (type == "sidx") {
      sidx = true;
      f.index_first = at;
      f.index_last = at + size - 1;
    }
    at += size;
  }
  if (!moov || !sidx) return std::nullopt;
  return f;
}

// Pads to five digits to match $Number%05d$: 7 becomes "00007". Numbers above 99999 come out
// wider.
std::string number5(long long n) {
  char s[16];
  std::snprintf(s, sizeof s, "%05lld", n);
  return s;
}

// Whole seconds in UTC, as written for availabilityStartTime and publishTime.
std::string utc(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// An empty base gives no element, so a level without a base writes no BaseURL.
std::string base(const std::string& b) { return b.empty() ? "" : "<BaseURL>" + b + "</BaseURL>"; }

}  // namespace

namespace {

// The ffmpeg runs that make the media under root: the live channel's segments, the film's (video
// and audio sets) and its two single files.
std::vector<std::vector<std::string>> media_commands(const fs::path& root) {
  // With an empty root the paths come out relative ("live/made.mpd"), so the recipe text does not
  // depend on where the media lands.
  const fs::path live = root / "live", film = root / "film";
  const std::string picture = "testsrc=size=160x120:rate=25:duration=";
  // 110 segments of 2 s make 220 s of live picture.
  const std::string seconds = std::to_string(Media::live_segments() * kSegmentSeconds);
  const std::string film_seconds = std::to_string(int(kFilmSeconds));
  // A keyframe at each segment's start, so every segment is kSegmentSeconds long.
  return {{"-f", "lavfi", "-i", picture + seconds, "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-sc_threshold",
           "0", "-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "1",
           (live / "made.mpd").string()},
          {"-f", "lavfi", "-i", picture + film_seconds, "-f", "lavfi", "-i", "sine=frequency=440:duration=" + film_seconds,
           "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-sc_threshold", "0",
           "-c:a", "aac", "-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0",
           "-adaptation_sets", "id=0,streams=v id=1,streams=a", (film / "made.mpd").string()},
          {"-f", "lavfi", "-i", picture + film_seconds, "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
           "-sc_threshold", "0", "-f", "mp4", "-movflags", "+dash+frag_keyframe+global_sidx",
           (film / "video.mp4").string()},
          {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + film_seconds, "-c:a", "aac", "-f", "mp4", "-movflags",
           "+dash+global_sidx", "-frag_duration", "2000000", (film / "audio.mp4").string()}};
}

}  // namespace

Media::Media() {
  std::string recipe;
  // The recipe is built from the commands with an empty root, so it is the same text whichever
  // directory shared_media chooses.
  for (const auto& command : media_commands({}))
    for (const auto& arg : command) recipe += arg + '\n';
  const fs::path root = testsupport::shared_media("dash-hls", recipe, [](const fs::path& at) {
    std::error_code ec;
    // Errors are ignored here. A directory that could not be made shows up as an ffmpeg failure
    // below.
    fs::create_directories(at / "live", ec);
    fs::create_directories(at / "film", ec);
    for (const auto& command : media_commands(at))
      if (!testsupport::run_ffmpeg(command)) return false;
    return true;
  });
  // An empty root means the media could not be made, and ok_ stays false.
  if (root.empty()) return;
  live_ = root / "live";
  film_ = root / "film";
  const auto video = indexed(film_ / "video.mp4"), audio = indexed(film_ / "audio.mp4");
  // Checks for the last segment of each set, live chunk-stream0-00110 and film audio
  // chunk-stream1-00006, as evidence that ffmpeg wrote everything.
  ok_ = video && audio && fs::is_regular_file(live_ / ("chunk-stream0-" + number5(live_segments()) + ".m4s")) &&
        fs::is_regular_file(film_ / ("chunk-stream1-" + number5(kFilmSegments) + ".m4s"));
  if (ok_) {
    video_ = *video;
    audio_ = *audio;
  }
}

std::string film_manifest(const Media& media, const FilmManifest& form) {
  const std::string q = form.query;
  const std::string protection =
      form.protection ? "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
                        "cenc:default_KID=\"10000000-1000-1000-1000-100000000001\"/>"
                        "<ContentProtection schemeIdUri=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\">"
                        "<cenc:pssh>AAAAAA==</cenc:pssh></ContentProtection>"
                      : "";
  // Segments first..last of stream (0 video, 1 audio) in the chosen form, timed from `offset` s.
  auto segments = [&](int stream, int first, int last) -> std::string {
    const std::string id = std::to_string(stream);
    // Milliseconds before the first segment. For first = 3 this is 2 * 2 * 1000 = 4000, so the
    // second period's timeline starts at 4 s, matching startNumber 3.
    const std::string pto = std::to_string((first - 1) * kSegmentSeconds * 1000);
    switch (form.segments) {
      case FilmManifest::Segments::kTemplate:
        return "<SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"" + std::to_string(first) +
               "\" presentationTimeOffset=\"" + pto + "\" initialization=\"init-stream$RepresentationID$.m4s" + q +
               "\" media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s" + q + "\"/>";
      case FilmManifest::Segments::kList: {
        std::string list = "<SegmentList timescale=\"1000\" duration=\"2000\" presentationTimeOffset=\"" + pto +
                           "\"><Initialization sourceURL=\"init-stream" + id + ".m4s" + q + "\"/>";
        for (int n = first; n <= last; ++n)
          list += "<SegmentURL media=\"chunk-stream" + id + "-" + number5(n) + ".m4s" + q + "\"/>";
        return list + "</SegmentList>";
      }
      case FilmManifest::Segments::kBase: {
        // kBase names the single file's byte ranges. `first` and `last` are not used here.
        const SingleFile& f = stream == 0 ? media.single_video() : media.single_audio();
        return "<SegmentBase indexRange=\"" + std::to_string(f.index_first) + "-" + std::to_string(f.index_last) +
               "\"><Initialization range=\"0-" + std::to_string(f.init_last) + "\"/></SegmentBase>";
      }
    }
    // Reached only for a value outside the enum.
    return "";
  };
  auto representation = [&](int stream, int first, int last) {
    const bool video = stream == 0;
    std::string r = "<Representation id=\"" + std::to_string(stream) + "\" bandwidth=\"" +
                    (video ? "200000\" width=\"160\" height=\"120\" codecs=\"avc1.64000c\" mimeType=\"video/mp4\">"
                           : "96000\" audioSamplingRate=\"44100\" codecs=\"mp4a.40.2\" mimeType=\"audio/mp4\">");
    // Under kBase the file name (plus the query) is appended to the Representation's base. With no
    // base and query "?tok=abc" this gives BaseURL "video.mp4?tok=abc".
    const std::string file = form.segments == FilmManifest::Segments::kBase
                                 ? (video ? media.single_video().name : media.single_audio().name) + q
                                 : "";
    if (!form.representation_base.empty() || !file.empty()) r += base(form.representation_base + file);
    return r + segments(stream, first, last) + "</Representation>";
  };
  auto period = [&](const std::string& id, int first, int last) {
    // For segments 3..6: start PT4S and duration (6 - 3 + 1) * 2 = PT8S.
    const std::string start = std::to_string((first - 1) * kSegmentSeconds);
    const std::string length = std::to_string((last - first + 1) * kSegmentSeconds);
    return "<Period id=\"" + id + "\" start=\"PT" + start + "S\" duration=\"PT" + length + "S\">" +
           base(form.period_base) + "<AdaptationSet id=\"0\" contentType=\"video\" segmentAlignment=\"true\">" +
           base(form.set_base) + protection + representation(0, first, last) +
           "</AdaptationSet><AdaptationSet id=\"1\" contentType=\"audio\" lang=\"eng\" segmentAlignment=\"true\">" +
           base(form.set_base) + protection + representation(1, first, last) + "</AdaptationSet></Period>";
  };
  // Two periods split after segment 2: p1 covers 0–4 s and p2 covers 4–12 s.
  std::string periods = form.two_periods ? period("p1", 1, 2) + period("p2", 3, kFilmSegments)
                                         : period("p1", 1, kFilmSegments);
  // SegmentBase films announce the on-demand profile; template and list films announce the live
  // profile.
  const bool on_demand = form.segments == FilmManifest::Segments::kBase;
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:cenc=\"urn:mpeg:cenc:2013\" profiles=\"") +
         (on_demand ? "urn:mpeg:dash:profile:isoff-on-demand:2011" : "urn:mpeg:dash:profile:isoff-live:2011") +
         "\" type=\"static\" mediaPresentationDuration=\"PT" + std::to_string(int(kFilmSeconds)) +
         "S\" minBufferTime=\"PT2S\">" + base(form.mpd_base) + periods + "</MPD>";
}

// Shared through a shared_ptr by the channel and its route handler, so the handler keeps working
// whatever the channel's lifetime.
struct LiveChannel::State {
  std::chrono::system_clock::time_point began;
  fs::path dir;
  mutable std::mutex mu;
  std::optional<Asked> first;
  std::optional<long long> listed;  // out when a manifest was first asked for

  // Segments fully ended. For example, 100 s after `began`, 100000 / 2000 = 50 are out. The count
  // is clamped to 0..110.
  long long out(std::chrono::system_clock::time_point now) const {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - began).count();
    return std::clamp<long long>(since / (kSegmentSeconds * 1000), 0, Media::live_segments());
  }

  // The window out at `now`: its first segment's number and how many are out.
  std::pair<long long, long long> window(std::chrono::system_clock::time_point now) const {
    // For o = 50 and a window of 40 this gives 11..50. For o = 5 it gives 1..5.
    const long long o = out(now);
    return {std::max<long long>(1, o - kWindowSegments + 1), o};
  }

  std::string manifest(LiveForm form, std::chrono::system_clock::time_point now) const {
    const auto [first, o] = window(now);
    // Ticks per segment: 2 * 12800 = 25600.
    const long long d = kSegmentSeconds * kTimescale;
    // As ffmpeg's live writer writes one: the window's first number, its first time, a repeat count.
    const std::string segments =
        form == LiveForm::kTimeline
            ? "startNumber=\"" + std::to_string(first) + "\"><SegmentTimeline><S t=\"" +
                  std::to_string((first - 1) * d) + "\" d=\"" + std::to_string(d) + "\" r=\"" +
                  std::to_string(o - first) + "\"/></SegmentTimeline></SegmentTemplate>"
            : "startNumber=\"1\" duration=\"" + std::to_string(d) + "\"/>";
    // For window 11..50 the timeline reads startNumber 11, t = 10 * 25600 = 256000, r = 39 (one S
    // plus 39 repeats makes 40 segments). kNumber leaves the reader to count from
    // availabilityStartTime.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
           "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" availabilityStartTime=\"" +
           utc(began) + "\" publishTime=\"" + utc(now) + "\" minimumUpdatePeriod=\"PT2S\" minBufferTime=\"PT2S\" " +
           "timeShiftBufferDepth=\"PT" + std::to_string(kWindowSegments * kSegmentSeconds) +
           "S\" suggestedPresentationDelay=\"PT6S\"><Period id=\"0\" start=\"PT0S\">"
           "<AdaptationSet id=\"0\" contentType=\"video\" segmentAlignment=\"true\"><Representation id=\"0\" "
           "mimeType=\"video/mp4\" codecs=\"avc1.64000c\" bandwidth=\"200000\" width=\"160\" height=\"120\">"
           "<SegmentTemplate timescale=\"" +
           std::to_string(kTimescale) +
           "\" initialization=\"init-stream$RepresentationID$.m4s\" "
           "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\" " +
           segments + "</Representation></AdaptationSet></Period></MPD>";
  }

  std::string hls(std::chrono::system_clock::time_point now) const {
    const auto [first, o] = window(now);
    // No EXT-X-ENDLIST is written, so the list reads as live. The media sequence moves with the
    // window's first number.
    std::string list = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:" + std::to_string(kSegmentSeconds) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n#EXT-X-MAP:URI=\"init-stream0.m4s\"\n";
    for (long long n = first; n <= o; ++n)
      list += "#EXTINF:" + std::to_string(kSegmentSeconds) + ".000,\nchunk-stream0-" + number5(n) + ".m4s\n";
    return list;
  }
};

LiveChannel::LiveChannel(testsupport::HttpServer& host, const std::string& prefix, const Media& media,
                         std::chrono::seconds began_ago)
    : state_(std::make_shared<State>()) {
  // On a whole second: availabilityStartTime is written to the second, and a reader reckoning
  // from it must find each segment out when the clock says it is.
  state_->began = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - began_ago;
  state_->dir = media.live_dir();
  // Captures the shared state by value so the handler does not depend on this object.
  host.route(prefix + "*", [state = state_](const HttpRequest& req) {
    const auto now = std::chrono::system_clock::now();
    const std::string name = fs::path(req.path).filename().string();
    for (LiveForm form : {LiveForm::kTimeline, LiveForm::kNumber, LiveForm::kHls})
      if (name == manifest_name(form)) {
        {
          std::lock_guard lock(state->mu);
          // Set once, at the first manifest or list request of any form.
          if (!state->listed) state->listed = state->out(now);
        }
        return form == LiveForm::kHls ? HttpResponse::text(state->hls(now), "application/vnd.apple.mpegurl")
                                      : HttpResponse::text(state->manifest(form, now), "application/dash+xml");
      }
    long long number = 0;
    // Only video segment names are parsed. The init segment and other names go straight to the
    // file response.
    if (std::sscanf(name.c_str(), "chunk-stream0-%lld.m4s", &number) == 1) {
      const long long out = state->out(now);
      {
        std::lock_guard lock(state->mu);
        // Keeps only the first segment request. If no manifest was read yet, `listed` takes the
        // current out count.
        if (!state->first) state->first = Asked{number, out, state->listed.value_or(out)};
      }
      // For example, with 50 out, a request for 51 gets 404 until 102 s after `began`.
      if (number > out) {
        HttpResponse r = HttpResponse::text("not yet");
        r.status = 404;
        r.reason = "Not Found";
        return r;
      }
    }
    return testsupport::stream_file_response(state->dir, req);
  });
}

const char* LiveChannel::manifest_name(LiveForm form) {
  switch (form) {
    case LiveForm::kTimeline:
      return "timeline.mpd";
    case LiveForm::kNumber:
      return "number.mpd";
    case LiveForm::kHls:
      return "live.m3u8";
  }
  return "";
}

// Computed from the wall clock at each call.
long long LiveChannel::out() const { return state_->out(std::chrono::system_clock::now()); }

std::optional<LiveChannel::Asked> LiveChannel::first_asked() const {
  std::lock_guard lock(state_->mu);
  return state_->first;
}

// Reads the VmRSS field of the process's status through status_bytes.
std::size_t resident_bytes(pid_t pid) { return static_cast<std::size_t>(status_bytes(pid, "VmRSS:")); }

// pid_, stop_ and peak_ are declared before thread_, so they are initialised before the thread
// body reads them.
PeakWatch::PeakWatch(pid_t pid)
    : pid_(pid), thread_([this] {
        while (!stop_) {
          // Only this thread writes peak_, so the separate load and store cannot lose a sample.
          peak_ = std::max<std::size_t>(peak_, resident_bytes(pid_));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }) {}

// Safe to call twice: the destructor's call finds the thread no longer joinable. The result is the
// highest sample taken before the join.
std::size_t PeakWatch::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return peak_;
}

}  // namespace dash_hls_media

// HLS whose addresses carry a query, as CDNs and panels sign them, played by the real player in
// the headless driver through the proxy: MPEG-TS segments in the clear and under an AES-128 key,
// and fMP4 segments under their map, every address of the list with a token, a signed token with dots, or a query
// that names the list: each stream plays as one, across its segments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpResponse;

// One-second segments: a stream that plays segment by segment restarts every second.
constexpr double kSegment = 1.0;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The list with query appended to every address it names: address lines and URI attributes.
std::string with_query(const std::string& list, const std::string& query) {
  std::string out;
  for (std::size_t at = 0, nl; (nl = list.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = list.substr(at, nl - at);
    if (!line.empty() && line[0] != '#') {
      line += query;
    } else if (const std::size_t uri = line.find("URI=\""); uri != std::string::npos) {
      line.insert(line.find('"', uri + 5), query);
    }
    out += line + "\n";
  }
  return out;
}

class QueriedHls : public DriverPlayerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    const fs::path ts = host_.dir() / "ts", fmp4 = host_.dir() / "fmp4", plain = host_.dir() / "plain";
    for (const auto& dir : {ts, fmp4, plain}) fs::create_directories(dir);
    std::ofstream(ts / "key.bin", std::ios::binary) << "0123456789abcdef";
    std::ofstream(host_.dir() / "keyinfo") << "key.bin\n" << (ts / "key.bin").string() << "\n";
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=duration=10:size=160x120:rate=25", "-g", "25"};
    std::vector<std::string> args = picture;
    args.insert(args.end(), {"-c:v", "mpeg2video", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                             "-hls_key_info_file", (host_.dir() / "keyinfo").string(), "-hls_segment_filename",
                             (ts / "seg%d.ts").string(), (ts / "index.m3u8").string()});
    ASSERT_TRUE(testsupport::run_ffmpeg(args)) << "ffmpeg could not make the TS stream";
    args = picture;
    args.insert(args.end(), {"-c:v", "mpeg2video", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                             "-hls_segment_filename", (plain / "seg%d.ts").string(), (plain / "index.m3u8").string()});
    ASSERT_TRUE(testsupport::run_ffmpeg(args)) << "ffmpeg could not make the clear TS stream";
    args = picture;
    args.insert(args.end(), {"-c:v", "mpeg4", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                             "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                             "-hls_segment_filename", (fmp4 / "seg%d.m4s").string(), (fmp4 / "index.m3u8").string()});
    ASSERT_TRUE(testsupport::run_ffmpeg(args)) << "ffmpeg could not make the fMP4 stream";
    ts_list_ = file_text(ts / "index.m3u8");
    fmp4_list_ = file_text(fmp4 / "index.m3u8");
    plain_list_ = file_text(plain / "index.m3u8");
    ASSERT_NE(ts_list_.find("URI=\"key.bin\""), std::string::npos) << ts_list_;
    ASSERT_NE(fmp4_list_.find("URI=\"init.mp4\""), std::string::npos) << fmp4_list_;
    // The provider's files whatever the query; the list as each case writes it.
    testsupport::serve_stream_files(host_.server(), "/ts/*", ts);
    testsupport::serve_stream_files(host_.server(), "/fmp4/*", fmp4);
    testsupport::serve_stream_files(host_.server(), "/plain/*", plain);
    start_player(false);
  }

  // The query the host saw on a request for path ("" when it was never asked for).
  std::string query_of(const std::string& path) {
    for (const auto& r : host_.server().requests())
      if (r.path == path) return r.query;
    return {};
  }

  std::string ts_list_, fmp4_list_, plain_list_;
};

TEST_F(QueriedHls, SegmentsMapsAndKeysWithAQueryPlayAsOneStream) {
  const std::string queries[] = {
      "?token=abc",
      "?Expires=1767225600&Signature=v1.Zm9v.YmFy~x_y-z.2&Key-Pair-Id=K2.JX",
      "?src=index.m3u8",
  };
  struct Kind {
    const char* dir;
    const std::string* list;
    const char* named;  // a file the list names besides its segments, or none
    const char* segment;  // one segment well inside the stream
  };
  // Segments in the clear play as files of their own when the list is misread: the position
  // restarts at each. The others do not start at all.
  const Kind kinds[] = {{"plain", &plain_list_, nullptr, "seg3.ts"},
                        {"ts", &ts_list_, "key.bin", "seg3.ts"},
                        {"fmp4", &fmp4_list_, "init.mp4", "seg3.m4s"}};
  for (const auto& kind : kinds) {
    for (const auto& query : queries) {
      SCOPED_TRACE(std::string(kind.dir) + " " + query);
      const std::string list_path = "/" + std::string(kind.dir) + "/index.m3u8";
      host_.server().route(list_path, HttpResponse::text(with_query(*kind.list, query), "application/vnd.apple.mpegurl"));
      host_.server().clear_requests();
      auto a = load(host_.server().url(list_path));
      ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
      // Once the list is asked for, the stream before it has ended: what is read is this one.
      ASSERT_TRUE(poll_until([&] { return asked_for(list_path); }));
      EXPECT_TRUE(plays_continuously(kSegment, 4));
      // What was fetched carried the provider's query, through the proxy.
      const std::string dir = "/" + std::string(kind.dir) + "/";
      EXPECT_EQ(query_of(dir + kind.segment), query.substr(1));
      EXPECT_FALSE(asked_past_proxy(dir + kind.segment)) << "the player asked the provider itself";
      if (kind.named) EXPECT_EQ(query_of(dir + kind.named), query.substr(1));
    }
  }
}

// An HLS list libavformat refuses (its target duration is negative) fails as the stream it is: it
// is not read again as a list of files whose segments would play one by one. The player ends idle
// without a duration, which the page shows as a stream that is unavailable.
TEST_F(QueriedHls, AnHlsListThatFailsIsNotPlayedAsAListOfFiles) {
  std::string list = plain_list_;
  const std::string target = "#EXT-X-TARGETDURATION:";
  const std::size_t at = list.find(target);
  ASSERT_NE(at, std::string::npos) << list;
  list.insert(at + target.size(), "-");
  host_.server().route("/refused/index.m3u8", HttpResponse::text(list, "application/vnd.apple.mpegurl"));
  testsupport::serve_stream_files(host_.server(), "/refused/*", host_.dir() / "plain");
  const auto asked = [&](const std::string& path) {
    int n = 0;
    for (const auto& r : host_.server().requests()) n += r.path == path;
    return n;
  };
  auto a = load(host_.server().url("/refused/index.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  // Asked for as a stream, then once more at the list address; then the player stands idle.
  ASSERT_TRUE(poll_until([&] { return asked("/refused/index.m3u8") >= 2 && flag("idle"); })) << text_of(last_);
  EXPECT_EQ(asked("/refused/seg0.ts"), 0) << "a segment was played as a file of its own";
  EXPECT_EQ(number("duration"), 0) << text_of(last_);
}

}  // namespace

// Fragmented-MP4 segments remuxed into MPEG-TS: a DASH film made with Debian's ffmpeg (H.264 with
// B-frames, AAC) is remuxed segment by segment, and what comes out is read back with libavformat:
// the same packets at the same times as the MP4 reader gives them, in Annex B and ADTS; hostile
// or cut input gives an error value.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proxy/ts_remux.h"
#include "support/media_files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

struct Packet {
  std::int64_t pts = 0, dts = 0;  // in 1/90000 s
  bool key = false;
  std::string head;  // the first bytes of its data
};

struct Read {
  std::string format, codec;
  std::vector<Packet> packets;
};

// A file's first stream as libavformat reads it, timestamps in 1/90000 s.
std::optional<Read> read_media(const fs::path& file) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> c(raw, [](AVFormatContext* p) { avformat_close_input(&p); });
  if (avformat_find_stream_info(c.get(), nullptr) < 0 || c->nb_streams < 1) return std::nullopt;
  Read r;
  r.format = c->iformat->name;
  r.codec = avcodec_get_name(c->streams[0]->codecpar->codec_id);
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  const AVRational tb = c->streams[0]->time_base;
  while (av_read_frame(c.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == 0)
      r.packets.push_back({av_rescale_q(pkt->pts, tb, {1, 90000}), av_rescale_q(pkt->dts, tb, {1, 90000}),
                           (pkt->flags & AV_PKT_FLAG_KEY) != 0,
                           std::string(reinterpret_cast<const char*>(pkt->data), std::min(pkt->size, 4))});
    av_packet_unref(pkt.get());
  }
  return r;
}

class TsRemux : public ::testing::Test {
 protected:
  // The film is made once for all the tests.
  static void SetUpTestSuite() {
    char name[] = "/tmp/morv-ts-remux-XXXXXX";
    if (!mkdtemp(name)) return;
    dir_ = new fs::path(name);
    fs::create_directories(*dir_ / "mpeg4");
    made_ = testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=6", "-map", "0:v", "-map", "1:a", "-c:v",
                                     "libx264", "-preset", "veryfast", "-g", "50", "-sc_threshold", "0", "-c:a", "aac",
                                     "-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0",
                                     "-adaptation_sets", "id=0,streams=v id=1,streams=a",
                                     (*dir_ / "made.mpd").string()}) &&
            testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "mpeg4",
                                     "-f", "dash", "-seg_duration", "2", (*dir_ / "mpeg4" / "made.mpd").string()});
  }
  static void TearDownTestSuite() {
    if (dir_) fs::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_) << "ffmpeg could not make the film"; }

  static std::string init(int stream) { return read_file(*dir_ / ("init-stream" + std::to_string(stream) + ".m4s")); }
  static std::string segment(int stream, int number) {
    return read_file(*dir_ / ("chunk-stream" + std::to_string(stream) + "-0000" + std::to_string(number) + ".m4s"));
  }
  // What libavformat reads from bytes (written to a file named name).
  static std::optional<Read> read_bytes(const std::string& name, std::string_view bytes) {
    write_file(*dir_ / name, bytes);
    return read_media(*dir_ / name);
  }

  static fs::path* dir_;
  static bool made_;
};

fs::path* TsRemux::dir_ = nullptr;
bool TsRemux::made_ = false;

// Each video segment comes out as MPEG-TS with every packet the MP4 reader gives, at the same
// times (B-frames keep their offsets), the first a key frame, in Annex B.
TEST_F(TsRemux, VideoSegmentsKeepTheirPacketsAndTimes) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("segment " + std::to_string(n));
    const auto ts = proxy::remux_to_ts(init(0), segment(0, n));
    ASSERT_TRUE(ts.ok()) << ts.error();
    ASSERT_EQ(ts->size() % 188, 0u);
    for (std::size_t at = 0; at < ts->size(); at += 188) ASSERT_EQ((*ts)[at], 0x47) << "at " << at;
    const auto out = read_bytes("out.ts", *ts);
    const auto in = read_bytes("in.mp4", init(0) + segment(0, n));
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->format, "mpegts");
    EXPECT_EQ(out->codec, "h264");
    ASSERT_EQ(out->packets.size(), 50u);
    ASSERT_EQ(out->packets.size(), in->packets.size());
    EXPECT_TRUE(out->packets.front().key);
    // Annex B: a start code, where the MP4 had a length.
    EXPECT_TRUE(out->packets.front().head.starts_with(std::string("\0\0\0\1", 4)) ||
                out->packets.front().head.starts_with(std::string("\0\0\1", 3)));
    bool b_frames = false;
    for (std::size_t i = 0; i < out->packets.size(); ++i) {
      EXPECT_EQ(out->packets[i].pts, in->packets[i].pts) << "packet " << i;
      EXPECT_EQ(out->packets[i].dts, in->packets[i].dts) << "packet " << i;
      b_frames = b_frames || out->packets[i].pts != out->packets[i].dts;
    }
    EXPECT_TRUE(b_frames) << "the film was meant to have B-frames";
    // Timed where the segment lies in the film, not from zero.
    EXPECT_NEAR(double(out->packets.front().pts) / 90000, (n - 1) * 2.0, 0.2);
  }
}

// Audio comes out as ADTS at the segment's own times, joining the next segment's.
TEST_F(TsRemux, AudioSegmentsAreAdtsAtTheirTimes) {
  std::vector<Read> reads;
  for (int n = 1; n <= 3; ++n) {
    const auto ts = proxy::remux_to_ts(init(1), segment(1, n));
    ASSERT_TRUE(ts.ok()) << ts.error();
    const auto out = read_bytes("out.ts", *ts);
    const auto in = read_bytes("in.mp4", init(1) + segment(1, n));
    ASSERT_TRUE(out && in);
    EXPECT_EQ(out->codec, "aac");
    ASSERT_FALSE(out->packets.empty());
    ASSERT_EQ(out->packets.size(), in->packets.size());
    EXPECT_EQ(static_cast<unsigned char>(out->packets.front().head[0]), 0xFF) << "not ADTS";
    EXPECT_EQ(out->packets.front().pts, in->packets.front().pts);
    reads.push_back(*out);
  }
  // 1024 samples a packet at 44100 Hz: each segment starts where the last one ended.
  for (std::size_t i = 1; i < reads.size(); ++i) {
    const auto& before = reads[i - 1].packets;
    const std::int64_t end = before.back().pts + (before.back().pts - before[before.size() - 2].pts);
    EXPECT_NEAR(double(reads[i].packets.front().pts), double(end), 2) << "segment " << i + 1;
  }
}

// What cannot be remuxed is an error value, never a crash: garbage, nothing, a segment without its
// init, an init without a segment, cut segments and inits, a codec MPEG-TS is not given.
TEST_F(TsRemux, WhatDoesNotRemuxIsAnError) {
  std::string garbage(5000, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
  const std::string video = segment(0, 2);
  const std::string box_of_garbage = std::string("\0\0\0\x10moof", 8) + garbage;
  // A run of samples that claims two billion of them in 12 bytes (no per-sample fields), and the
  // same in a sample table of the init.
  const auto box = [](const std::string& type, const std::string& payload) {
    const std::size_t n = payload.size() + 8;
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + payload;
  };
  const std::string claims = std::string("\x7f\xff\xff\xff", 4);
  const std::string endless_run =
      box("moof", box("traf", box("tfhd", std::string("\0\0\0\0\0\0\0\1", 8)) +
                                  box("trun", std::string(4, '\0') + claims))) + box("mdat", "x");
  const std::string endless_table =
      box("moov", box("trak", box("mdia", box("minf", box("stbl", box("stco", std::string(4, '\0') + claims))))));
  // The same run in a box that says it is longer than the bytes there are (the reader reads it as
  // far as it goes).
  std::string overrunning_run = box("moof", box("traf", box("tfhd", std::string("\0\0\0\0\0\0\0\1", 8)) +
                                                          box("trun", std::string(4, '\0') + claims)));
  overrunning_run.replace(overrunning_run.size() - 16, 4, std::string("\0\x23\0\x40", 4));
  struct Row {
    const char* name;
    std::string init, segment;
  } rows[] = {
      {"garbage", garbage, garbage},
      {"nothing", "", ""},
      {"a segment without its init", "", video},
      {"an init without a segment", init(0), ""},
      {"a segment cut in half", init(0), video.substr(0, video.size() / 2)},
      {"a segment cut in its first box", init(0), video.substr(0, 40)},
      {"an init cut short", init(0).substr(0, 300), video},
      {"an init followed by garbage", init(0), box_of_garbage},
      {"a run of samples claiming billions", init(0), endless_run},
      {"a sample table claiming billions", endless_table, video},
      {"a run of samples claiming billions in a box longer than the data", init(0), overrunning_run},
      {"an init whose last box runs on into the segment", init(0) + overrunning_run.substr(0, 40),
       overrunning_run.substr(40)},
      {"MPEG-4 Visual", read_file(*dir_ / "mpeg4" / "init-stream0.m4s"),
       read_file(*dir_ / "mpeg4" / "chunk-stream0-00001.m4s")},
  };
  for (const Row& row : rows) {
    const auto ts = proxy::remux_to_ts(row.init, row.segment);
    ASSERT_FALSE(ts.ok()) << row.name;
    EXPECT_TRUE(ts.error().starts_with("segment could not be remuxed: ")) << row.name << ": " << ts.error();
  }
  // Those that claim more than they hold are refused before the reader sizes anything by them.
  for (const auto& [in, seg] :
       {std::pair{init(0), endless_run}, std::pair{endless_table, video}, std::pair{init(0), overrunning_run}}) {
    const auto ts = proxy::remux_to_ts(in, seg);
    ASSERT_FALSE(ts.ok());
    EXPECT_EQ(ts.error(), "segment could not be remuxed: its tables count more entries than they hold");
  }
}

TEST(TsCarries, CodecLists) {
  const struct {
    const char* codecs;
    bool carried;
  } rows[] = {
      {"avc1.64001f", true},     {"avc3.4d401e", true},        {"hvc1.1.6.L93.B0", true},
      {"hev1.2.4.L120.90", true}, {"mp4a.40.2", true},          {"ac-3", true},
      {"ec-3", true},            {"Opus", true},               {"opus", true},
      {"avc1.64001f,mp4a.40.2", true}, {"avc1.64001f, mp4a.40.2", true},
      {"", false},               {"mp4v.20.9", false},         {"avc1.64001f,stpp", false},
      {"vp09.00.10.08", false},  {"av01.0.04M.08", false},     {"avc1.64001f,", false},
      {"AVC1.64001f", false},    {"dvh1.05.06", false},        {"flac", false},
  };
  for (const auto& row : rows) EXPECT_EQ(proxy::ts_carries(row.codecs), row.carried) << row.codecs;
}

}  // namespace

// Which addresses a player may open: network streams only, decided on the scheme.
#include <gtest/gtest.h>

#include "player/stream_address.h"

namespace {

TEST(StreamAddress, NetworkStreamsPassTrimmed) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/live/1.ts", "http://h/live/1.ts"},
      {"https://h:8443/a.m3u8?token=x", "https://h:8443/a.m3u8?token=x"},
      // libmpv knows its stream readers by their lower-case names only.
      {"HTTP://H/A.M3U8", "http://H/A.M3U8"},
      {"HtTpS://h/x", "https://h/x"},
      {"RTMP://h/live/S", "rtmp://h/live/S"},
      {"UDP://@239.1.1.1:1234", "udp://@239.1.1.1:1234"},
      {"  http://h/x \t\r\n", "http://h/x"},
      {"rtmp://h/live/stream", "rtmp://h/live/stream"},
      {"rtmps://h/live/stream", "rtmps://h/live/stream"},
      {"rtsp://h:554/ch1", "rtsp://h:554/ch1"},
      {"rtp://239.0.0.1:5000", "rtp://239.0.0.1:5000"},
      {"udp://@239.1.1.1:1234", "udp://@239.1.1.1:1234"},
      {"srt://h:9000?mode=caller", "srt://h:9000?mode=caller"},
      {"srt://h:9000?latency=200&MODE=Caller", "srt://h:9000?latency=200&MODE=Caller"},
      {"srt://h:9000", "srt://h:9000"},
      // Whatever follows the scheme is the stream's business (spaces and quotes included).
      {"http://h/a b.m3u8?x=\"1\"", "http://h/a b.m3u8?x=\"1\""},
  };
  for (const auto& [in, out] : cases) {
    auto r = player::checked_stream_address(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out) << in;
  }
}

TEST(StreamAddress, EverythingElseIsRefused) {
  const std::string cases[] = {
      // Generated sources, whose filters write, read and draw files.
      "av://lavfi:testsrc=d=0.2,metadata=mode=print:file=/tmp/x", "AV://LAVFI:testsrc", "  av://lavfi:testsrc  ",
      "lavfi://testsrc", "avdevice://x11grab:", "ffmpeg://http://h/x", "lavf://http://h/x",
      // External programs.
      "ytdl://abc", "YTDL://abc",
      // Local files and composed playlists.
      "file:///etc/passwd", "FILE:///etc/passwd", " file:///etc/passwd", "/home/u/list.m3u", "list.edl", "~/a.ts",
      "edl://a.ts;b.ts", "appending://http://h/x", "memory://#EXTM3U", "fd://0", "fdclose://3", "mf://*.jpg",
      "cdda://", "dvb://1@x", "bd://", "dvd://", "smb://h/s", "ftp://h/a.ts", "sftp://h/a.ts", "data:video/mp2t,x",
      "slice://0-10@http://h/x", "null://", "hls://h/a", "mpv://x",
      // Streams that would wait for peers to call in on every interface.
      "srt://0.0.0.0:9000?mode=listener", "srt://:9000?mode=listener", "SRT://h:9000?latency=1&Mode=Listener",
      "srt://h:9000?mode=rendezvous", "srt://h:9000?mode=1", "srt://h:9000?mode=caller&mode=listener",
      "srt://h:9000?mode", "srt://h:9000?mode=",
      // Not quite an address.
      "", "   ", "http:h/x", "http:/h/x", "http://", "http:", "//h/x", ":http://h", "1http://h/x", "http ://h/x",
      "--ytdl=yes", "-", "\xe2\x80\x8bhttp://h/x",
      // Control characters anywhere.
      std::string("http://h/\0x", 11), "http://h/x\nfile:///etc/passwd", "http://h/\x01", "http://h/\x7f",
      "http://h/a\tb",
  };
  for (const auto& in : cases) {
    auto r = player::checked_stream_address(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error(), "unsupported stream address") << in;
  }
}

}  // namespace

// Which addresses a player may open: network streams only, decided on the scheme.
#include <gtest/gtest.h>

#include <cctype>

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
      {"srt://h:9000?latency=200&mode=caller", "srt://h:9000?latency=200&mode=caller"},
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
      // libavformat knows its keys and words in lower case only: "MODE" is no option it reads, and
      // "Caller" no mode.
      "srt://h:9000?latency=200&MODE=Caller", "srt://h:9000?mode=Caller",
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

// The options of udp, rtp and srt addresses, which libavformat reads from the query: only those a
// channel needs, within bounds. Each case is the address's query; true when it may be played.
TEST(StreamAddress, UdpRtpAndSrtOptionsAreKeptToWhatAChannelNeeds) {
  struct Case {
    const char* scheme_and_host;
    std::string query;
    bool allowed;
    std::string lowered = {};  // the query as it goes to libavformat, when not as written
  };
  // A source list of 255 characters, the most libavformat reads.
  std::string longest_list = "10.0.0.1";
  for (int i = 0; i < 27; ++i) longest_list += i < 4 ? ",10.0.0.10" : ",10.0.0.1";
  ASSERT_EQ(longest_list.size(), 255u);
  // libavformat reads the first 255 bytes of a udp or srt value (1023 of an rtp one), and its
  // leading zeros: these are read as 0, or as the number after them when it is within the cut.
  const auto zeros = [](std::size_t n, const char* then) { return std::string(n, '0') + then; };
  const Case cases[] = {
      // udp: the receive ring, at most libavformat's default (7*4096 packets): a larger one, as in
      // the address that grew a paused player by a gigabyte, is lowered to it.
      {"udp://@239.1.1.1:5000", "", true},
      {"udp://@239.1.1.1:5000", "fifo_size=0", true},
      {"udp://@239.1.1.1:5000", "fifo_size=28672", true},
      {"udp://@239.1.1.1:5000", "fifo_size=28673", true, "fifo_size=28672"},
      {"udp://@239.1.1.1:5000", "fifo_size=10000000&overrun_nonfatal=1", true, "fifo_size=28672&overrun_nonfatal=1"},
      {"udp://@239.1.1.1:5000", "fifo_size=1000000", true, "fifo_size=28672"},
      {"udp://@239.1.1.1:5000", "fifo_size=99999999999999999999", true, "fifo_size=28672"},
      {"udp://@239.1.1.1:5000", "fifo_size=-1", false},
      {"udp://@239.1.1.1:5000", "fifo_size=+5", false},
      {"udp://@239.1.1.1:5000", "fifo_size=0x10", false},
      {"udp://@239.1.1.1:5000", "fifo_size= 5", false},
      {"udp://@239.1.1.1:5000", "fifo_size", false},
      {"udp://@239.1.1.1:5000", "overrun_nonfatal=1&fifo_size=28672", true},
      {"udp://@239.1.1.1:5000", "overrun_nonfatal=2", false},
      {"udp://@239.1.1.1:5000", "buffer_size=8388608", true},
      {"udp://@239.1.1.1:5000", "buffer_size=8388609", true, "buffer_size=8388608"},
      {"udp://@239.1.1.1:5000", "timeout=1", true},
      {"udp://@239.1.1.1:5000", "timeout=30000000", true},
      {"udp://@239.1.1.1:5000", "timeout=0", false},
      {"udp://@239.1.1.1:5000", "timeout=30000001", true, "timeout=30000000"},
      {"udp://@239.1.1.1:5000", "pkt_size=1316", true},
      {"udp://@239.1.1.1:5000", "pkt_size=65536", true},
      {"udp://@239.1.1.1:5000", "pkt_size=65537", false},
      {"udp://@239.1.1.1:5000", "pkt_size=0", false},
      // Values as libavformat reads them: cut to 255 bytes, leading zeros and all, and passed on
      // written plainly.
      {"udp://@239.1.1.1:5000", "timeout=" + zeros(300, "5"), false},
      {"udp://@239.1.1.1:5000", "timeout=" + zeros(255, "5"), false},
      {"udp://@239.1.1.1:5000", "timeout=" + zeros(254, "5"), true, "timeout=5"},
      {"udp://@239.1.1.1:5000", "pkt_size=" + zeros(300, "1316"), false},
      {"udp://@239.1.1.1:5000", "pkt_size=01316", true, "pkt_size=1316"},
      {"udp://@239.1.1.1:5000", "fifo_size=" + zeros(300, "5"), true, "fifo_size=0"},
      {"udp://@239.1.1.1:5000", "buffer_size=" + zeros(250, "99999999"), true, "buffer_size=99999"},
      {"udp://@239.1.1.1:5000", "overrun_nonfatal=" + zeros(300, "1"), true, "overrun_nonfatal=0"},
      {"udp://@239.1.1.1:5000", "reuse=" + zeros(300, "2"), true, "reuse=0"},
      {"udp://@239.1.1.1:5000", "reuse=1&reuse_socket=0", true},
      {"udp://@239.1.1.1:5000", "reuse", false},
      {"udp://@239.1.1.1:5000", "reuse=yes", false},
      {"udp://@239.1.1.1:5000", "sources=10.0.0.1,10.0.0.2&block=10.0.0.3", true},
      {"udp://@239.1.1.1:5000", "sources=" + longest_list, true},
      {"udp://@239.1.1.1:5000", "sources=" + longest_list + "0", false},
      {"udp://@239.1.1.1:5000", "sources=fe80::1", true},
      {"udp://@239.1.1.1:5000", "sources=provider.example", false},
      {"udp://@239.1.1.1:5000", "sources=10.0.0.1,", false},
      {"udp://@239.1.1.1:5000", "sources=", false},
      {"udp://@239.1.1.1:5000", "block=10.0.0.1,,10.0.0.2", false},
      {"udp://@239.1.1.1:5000", "localaddr=192.168.1.20", true},
      {"udp://@239.1.1.1:5000", "localaddr=::1", true},
      {"udp://@239.1.1.1:5000", "localaddr=0.0.0.0", true},
      {"udp://@239.1.1.1:5000", "localaddr=eth0", false},
      {"udp://@239.1.1.1:5000", "localaddr=192.168.1.256", false},
      // The hop limit of what a receiver never sends.
      {"udp://@239.1.1.1:5000", "ttl=1", true},
      {"udp://@239.1.1.1:5000", "ttl=255&fifo_size=100", true},
      {"udp://@239.1.1.1:5000", "ttl=256", false},
      {"udp://@239.1.1.1:5000", "ttl=-1", false},
      {"udp://@239.1.1.1:5000", "ttl=" + zeros(300, "1"), true, "ttl=0"},
      // The port the address names, as libavformat reads it from the address.
      {"udp://@239.1.1.1:5000", "localport=5000", true},
      {"udp://10.0.0.1:5000", "localport=5000", true},
      {"udp://@:5000", "localport=5000", true},
      {"udp://u@[fe80::1]:5000/x", "localport=05000", true, "localport=5000"},
      {"udp://10.0.0.1:5000#", "localport=5000", true},
      {"udp://a@b@10.0.0.1:5000", "localport=5000", true},
      {"udp://10.0.0.1:5000", "localport=" + zeros(300, "5000"), false},
      {"udp://10.0.0.1:5000", "localport=5001", false},
      {"udp://10.0.0.1:05000", "localport=5000", true},
      {"udp://10.0.0.1", "localport=5000", false},
      {"udp://[fe80::1]5000", "localport=5000", false},
      {"udp://10.0.0.1:65536", "localport=65536", false},
      {"udp://10.0.0.1:0", "localport=0", false},
      {"udp://10.0.0.1:5000", "localport=", false},
      // Ports the address does not name, sending, and everything else libavformat reads.
      {"udp://@239.1.1.1:5000", "localport=6000", false},
      {"udp://@239.1.1.1:5000", "local_port=5000", false},
      {"udp://@239.1.1.1:5000", "connect=1", false},
      {"udp://@239.1.1.1:5000", "dscp=1", false},
      {"udp://@239.1.1.1:5000", "broadcast=1", false},
      {"udp://@239.1.1.1:5000", "bitrate=1000", false},
      {"udp://@239.1.1.1:5000", "burst_bits=1000", false},
      {"udp://@239.1.1.1:5000", "udplite_coverage=8", false},
      {"udp://@239.1.1.1:5000", "mode=caller", false},
      // Keys as libavformat compares them: case for case, not percent-decoded.
      {"udp://@239.1.1.1:5000", "FIFO_SIZE=1", false},
      {"udp://@239.1.1.1:5000", "fifo%5Fsize=1", false},
      // Every repeat of a key is checked and bounded, though libavformat reads only the first.
      {"udp://@239.1.1.1:5000", "fifo_size=100&fifo_size=10000000", true, "fifo_size=100&fifo_size=28672"},
      {"udp://@239.1.1.1:5000", "pkt_size=1316&pkt_size=188", true},
      // The query is all that follows the first "?", a "#" and further "?" included.
      {"udp://@239.1.1.1:5000", "pkt_size=1316#x&localport=1", false},
      {"udp://@239.1.1.1:5000", "pkt_size=1316?localport=1", false},
      {"udp://@239.1.1.1:5000#", "localport=1", false},
      {"udp://@239.1.1.1:5000", "&&pkt_size=1316&", true},
      {"UDP://@239.1.1.1:5000", "localport=6000", false},
      // rtp: the same receive settings; no other port, and no forward error correction (more
      // ports, and it sends).
      {"rtp://239.0.0.1:5000", "", true},
      {"rtp://239.0.0.1:5000", "pkt_size=1316&buffer_size=1048576&timeout=5000000", true},
      {"rtp://239.0.0.1:5000", "sources=10.0.0.1&localaddr=10.0.0.2", true},
      {"rtp://239.0.0.1:5000", "localport=6000", false},
      {"rtp://239.0.0.1:5000", "localport=5000", false},
      {"rtp://239.0.0.1:5000", "ttl=1", false},
      // rtp reads 1023 bytes of a value.
      {"rtp://239.0.0.1:5000", "timeout=" + zeros(300, "5000000"), true, "timeout=5000000"},
      {"rtp://239.0.0.1:5000", "timeout=" + zeros(1023, "5"), false},
      {"rtp://239.0.0.1:5000", "localrtpport=6000", false},
      {"rtp://239.0.0.1:5000", "localrtcpport=6001", false},
      {"rtp://239.0.0.1:5000", "rtcpport=6001", false},
      {"rtp://239.0.0.1:5000", "connect=1", false},
      {"rtp://239.0.0.1:5000", "write_to_source=1", false},
      {"rtp://239.0.0.1:5000", "fec=prompeg=l=5:d=5", false},
      {"rtp://239.0.0.1:5000", "fifo_size=100", false},
      {"rtp://239.0.0.1:5000", "buffer_size=8388609", true, "buffer_size=8388608"},
      // srt as a caller.
      {"srt://h:9000", "mode=caller&latency=200000&passphrase=0123456789&pbkeylen=16", true},
      {"srt://h:9000", "streamid=#!::r=live/ch1,m=request&transtype=live", true},
      {"srt://h:9000", "latency=5000000&rcvlatency=0&peerlatency=5000000", true},
      {"srt://h:9000", "latency=5000001", true, "latency=5000000"},
      {"srt://h:9000", "rcvlatency=5000001", true, "rcvlatency=5000000"},
      {"srt://h:9000", "peerlatency=5000001", true, "peerlatency=5000000"},
      {"srt://h:9000", "passphrase=012345678", false},
      {"srt://h:9000", "passphrase=" + std::string(79, 'p'), true},
      {"srt://h:9000", "passphrase=" + std::string(80, 'p'), false},
      {"srt://h:9000", "pbkeylen=32", true},
      {"srt://h:9000", "pbkeylen=20", false},
      {"srt://h:9000", "enforced_encryption=1&tlpktdrop=0&nakreport=1", true},
      {"srt://h:9000", "tlpktdrop=2", false},
      {"srt://h:9000", "streamid=" + std::string(255, 's'), true},
      {"srt://h:9000", "streamid=" + std::string(256, 's'), false},
      {"srt://h:9000", "timeout=30000000&connect_timeout=30000", true},
      {"srt://h:9000", "connect_timeout=30001", true, "connect_timeout=30000"},
      {"srt://h:9000", "timeout=0", false},
      {"srt://h:9000", "payload_size=1456&pkt_size=1316", true},
      {"srt://h:9000", "payload_size=1457", false},
      {"srt://h:9000", "pkt_size=1457", false},
      {"srt://h:9000", "transtype=file", false},
      {"srt://h:9000", "rcvbuf=12288000&ffs=25600", true},
      {"srt://h:9000", "rcvbuf=12288001", true, "rcvbuf=12288000"},
      {"srt://h:9000", "ffs=31", false},
      {"srt://h:9000", "ffs=25601", true, "ffs=25600"},
      {"srt://h:9000", "timeout=" + zeros(300, "5"), false},
      {"srt://h:9000", "latency=" + zeros(255, "1"), true, "latency=0"},
      {"srt://h:9000", "streamid=" + std::string(255, 's') + "&passphrase=0123456789+", true},
      // What a receiver sends is its acknowledgements; 0 sets the rate by the input's. libsrt
      // reads the value in C's bases (010 is 8): it goes on in decimal.
      {"srt://h:9000", "maxbw=0", true},
      {"srt://h:9000", "maxbw=1000&latency=200", true},
      {"srt://h:9000", "maxbw=010", true, "maxbw=10"},
      {"srt://h:9000", "maxbw=99999999999999999999", true, "maxbw=1099511627776"},
      {"srt://h:9000", "maxbw=-1", false},
      {"srt://h:9000", "maxbw=0x10", false},
      {"srt://h:9000", "listen_timeout=1000", false},
      {"srt://h:9000", "sndbuf=1000", false},
      {"srt://h:9000", "tsbpddelay=1000", false},
      {"srt://h:9000", "linger=1", false},
      {"srt://h:9000", "fifo_size=1", false},
      {"srt://127.0.0.1:9000", "mode=listener", false},
      // Other schemes' queries are their streams' business.
      {"http://h/a.m3u8", "fifo_size=10000000&localport=1", true},
      {"rtsp://h/ch", "localport=1", true},
  };
  for (const auto& c : cases) {
    const std::string in = std::string(c.scheme_and_host) + (c.query.empty() ? "" : "?" + c.query);
    auto r = player::checked_stream_address(in);
    EXPECT_EQ(static_cast<bool>(r), c.allowed) << in;
    if (!r) {
      EXPECT_EQ(r.error(), "unsupported stream address") << in;
      continue;
    }
    std::string scheme_and_host = c.scheme_and_host;
    for (std::size_t i = 0; i < scheme_and_host.find(':'); ++i) scheme_and_host[i] = char(std::tolower(scheme_and_host[i]));
    const std::string& query = c.lowered.empty() ? c.query : c.lowered;
    EXPECT_EQ(*r, scheme_and_host + (query.empty() ? "" : "?" + query)) << in;
  }
}

}  // namespace

// Playlists in, rewritten playlists out.
#include "proxy/rewrite.h"

#include "proxy/path_address.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace {

constexpr std::uint16_t kPort = 41234;
// Base the playlists are read from. Relative entries resolve against its directory /live/chan/. An
// empty URI gives back index.m3u8?token=t1, and "?only=q" replaces the query. No expected output
// carries the fragment "#f".
const std::string kBase = "http://cdn.example.com/live/chan/index.m3u8?token=t1#f";

// The proxy address of an absolute address (encoded as the page expects: unreserved kept).
std::string P(const std::string& encoded) { return "http://127.0.0.1:41234/proxy?url=" + encoded; }
// Its path form, as rewritten lists write it: the encoded origin, then the path and query.
std::string D(const std::string& origin_path) { return "http://127.0.0.1:41234/d/" + origin_path; }

// One expectation for proxied_url: the address as a playlist writes it, and the whole query-form
// proxy address expected back.
struct ProxiedCase {
  std::string address;
  std::string expected;
};

TEST(ProxiedUrl, ResolvesNormalisesAndEncodes) {
  const ProxiedCase cases[] = {
      {"seg1.ts", P("http%3A%2F%2Fcdn.example.com%2Flive%2Fchan%2Fseg1.ts")},
      {"/root/seg.ts", P("http%3A%2F%2Fcdn.example.com%2Froot%2Fseg.ts")},
      {"../other/a.m3u8", P("http%3A%2F%2Fcdn.example.com%2Flive%2Fother%2Fa.m3u8")},
      {"//edge.example.net/x.ts", P("http%3A%2F%2Fedge.example.net%2Fx.ts")},
      {"HTTPS://Edge.Example.NET:443/A.ts", P("https%3A%2F%2Fedge.example.net%2FA.ts")},
      {"a b.ts?x=1&y=2",
       P("http%3A%2F%2Fcdn.example.com%2Flive%2Fchan%2Fa%2520b.ts%3Fx%3D1%26y%3D2")},
      {"100%25.ts", P("http%3A%2F%2Fcdn.example.com%2Flive%2Fchan%2F100%2525.ts")},
      {"?only=q", P("http%3A%2F%2Fcdn.example.com%2Flive%2Fchan%2Findex.m3u8%3Fonly%3Dq")},
      {"é.ts", P("http%3A%2F%2Fcdn.example.com%2Flive%2Fchan%2F%25C3%25A9.ts")},
      {"skd://key-1", P("skd%3A%2F%2Fkey-1")},
      // The parser rejects it: the text goes out as written.
      {"http://h:99999/x.ts", P("http%3A%2F%2Fh%3A99999%2Fx.ts")},
      // Already a proxy address of this proxy: not wrapped again.
      {"http://127.0.0.1:41234/proxy?url=http%3A%2F%2Fa%2Fb.ts",
       "http://127.0.0.1:41234/proxy?url=http%3A%2F%2Fa%2Fb.ts"},
      {"http://127.0.0.1:41234/d/http%3A%2F%2Fa/b.ts", "http://127.0.0.1:41234/d/http%3A%2F%2Fa/b.ts"},
      // Another port is another server.
      {"http://127.0.0.1:9/proxy?url=x", P("http%3A%2F%2F127.0.0.1%3A9%2Fproxy%3Furl%3Dx")},
  };
  // The input address is printed with a failure so the failing row can be found in the table.
  for (const auto& c : cases)
    EXPECT_EQ(proxy::proxied_url(c.address, kBase, kPort), c.expected) << c.address;
}

// One playlist expectation: name labels the failure, in is the playlist text, and out is the exact
// text the rewrite must produce.
struct PlaylistCase {
  const char* name;
  std::string in;
  std::string out;
};

// Rewrites every case against kBase and kPort without the limits argument that the bounded tests
// pass.
void expect_rewritten(std::span<const PlaylistCase> cases) {
  for (const auto& c : cases) {
    auto out = proxy::rewrite_playlist(c.in, kBase, kPort);
    // ASSERT returns from the helper, so the first case that fails to rewrite stops the remaining
    // cases. The reported error says why.
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    // The output is compared byte for byte. Every expected line therefore ends in a single "\n",
    // even when the input used CR LF or had no final line end.
    EXPECT_EQ(std::string_view(*out), c.out) << c.name;
  }
}

// General rewriting. Empty input gives empty output. Address lines and URI attributes become
// path-form addresses, and the rest of each tag keeps its text.
TEST(RewritePlaylist, Table) {
  // The path-form prefix for kBase's directory. Only the origin is encoded and the path follows as
  // written, so relative "x" becomes D(chan + "x"). Compare P, which encodes everything.
  const std::string chan = "http%3A%2F%2Fcdn.example.com/live/chan/";
  const PlaylistCase cases[] = {
      {"empty", "", ""},
      {"master",
       "#EXTM3U\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=640x360\n"
       "low/index.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2560000\n"
       "https://other.example/hi.m3u8\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",URI=\"audio/en.m3u8\"\n",
       "#EXTM3U\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=640x360\n" +
           D(chan + "low/index.m3u8") + "\n#EXT-X-STREAM-INF:BANDWIDTH=2560000\n" +
           D("https%3A%2F%2Fother.example/hi.m3u8") +
           "\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",URI=\"" +
           D(chan + "audio/en.m3u8") + "\"\n"},
      {"media with key, map and byte ranges",
       "#EXTM3U\r\n"
       "#EXT-X-TARGETDURATION:6\r\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1.bin\",IV=0x0123456789ABCDEF0123456789ABCDEF\r\n"
       "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\r\n"
       "#EXTINF:6.0,\r\n"
       "#EXT-X-BYTERANGE:1000@720\r\n"
       "main.mp4\r\n"
       "#EXT-X-ENDLIST",
       "#EXTM3U\n"
       "#EXT-X-TARGETDURATION:6\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" +
           D("http%3A%2F%2Fcdn.example.com/keys/k1.bin") +
           "\",IV=0x0123456789ABCDEF0123456789ABCDEF\n"
           "#EXT-X-MAP:URI=\"" +
           D(chan + "init.mp4") +
           "\",BYTERANGE=\"720@0\"\n"
           "#EXTINF:6.0,\n"
           "#EXT-X-BYTERANGE:1000@720\n" +
           D(chan + "main.mp4") + "\n#EXT-X-ENDLIST\n"},
      {"tags without an address attribute stay",
       "#EXT-X:uri=\"a.ts\"\n#EXT-X:XURI=a.ts\n#EXTINF:10,Title, with comma\n#EXTINF:10,URI=a.ts\n",
       "#EXT-X:uri=\"a.ts\"\n#EXT-X:XURI=a.ts\n#EXTINF:10,Title, with comma\n#EXTINF:10,URI=a.ts\n"},
      {"indented address trimmed, indented tag kept", "  \u3000seg.ts \t\n  #EXTINF:1,  \n",
       D(chan + "seg.ts") + "\n  #EXTINF:1,  \n"},
      {"blank lines become empty lines", "#EXTM3U\n \t\n\n\r\nx.ts",
       "#EXTM3U\n\n\n\n" + D(chan + "x.ts") + "\n"},
      {"empty URI value", "#EXT-X:URI=\"\"\n",
       "#EXT-X:URI=\"" + D(chan + "index.m3u8?token=t1") + "\"\n"},
      {"indented tag, blank after the comma",
       "  #EXT-X-KEY:METHOD=AES-128, URI=\"k.bin\"\n",
       "  #EXT-X-KEY:METHOD=AES-128, URI=\"" + D(chan + "k.bin") + "\"\n"},
      // A byte-order mark does not make the header line an address.
      {"byte-order mark before the header", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:2,\nseg.ts\n",
       "#EXTM3U\n#EXTINF:2,\n" + D(chan + "seg.ts") + "\n"},
      {"byte-order mark before blank lines", "\xEF\xBB\xBF\r\n#EXTM3U\nseg.ts\n", "\n#EXTM3U\n" + D(chan + "seg.ts") + "\n"},
      {"byte-order mark before a list of sections", "\xEF\xBB\xBF[playlist]\nFile1=a.mp3\n",
       "[playlist]\nFile1=" + D(chan + "a.mp3") + "\n"},
  };
  // Unlike the later bounded tests, none of these rows is expected to fail.
  expect_rewritten(cases);
}

// After the rewrite a playlist names only the proxy's addresses and inline keys: what has another
// scheme goes, with the tags that describe only that address, and the rest still plays. Text that
// merely looks like an address attribute (a comment, a date range's client attribute, the inside
// of another quoted value) stays.
TEST(RewritePlaylist, OnlyProxyAddressesAndInlineKeysRemain) {
  // Same path-form prefix for kBase's directory as in the table above.
  const std::string chan = "http%3A%2F%2Fcdn.example.com/live/chan/";
  // An inline key. The cases expect data addresses in key and session-key URIs to survive
  // untouched in either letter case ("DATA:,k"), while a data MAP or a data segment line is
  // dropped.
  const std::string data_key = "data:text/plain;base64,AAECAwQFBgcICQoLDA0ODw==";
  // Lines that name another scheme go with the tags tied to them. A dropped variant takes its
  // STREAM-INF, and a whole tag goes when its URI does. A dropped segment takes its EXTINF,
  // PROGRAM-DATE-TIME and BYTERANGE, but DISCONTINUITY and comments stay. In section lists, File,
  // Ref and URL keys in any case, and with blanks around '=', are addresses; kept keys are written
  // back as "File3=" without the blanks.
  const PlaylistCase cases[] = {
      {"inline key", "#EXT-X-KEY:METHOD=AES-128,URI=\"" + data_key + "\",IV=0x01\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" + data_key + "\",IV=0x01\n"},
      {"inline session key", "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"DATA:,k\"\n",
       "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"DATA:,k\"\n"},
      {"key system addresses",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key-1?x=1\",KEYFORMAT=\"com.example.fps\"\n"
       "#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"SKD://Key-2\"\n"
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"urn:uuid:1077efec-c0b2-4d02-ace3-3c1e52e2fb4b\"\n"
       "#EXTINF:4,\na.ts\n",
       "#EXTINF:4,\n" + D(chan + "a.ts") + "\n"},
      {"a variant that listens, among good ones",
       "#EXTM3U\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1\n"
       "tcp://0.0.0.0:4567?listen=1\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2\n"
       "good.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=3\n"
       "  RTMP://0.0.0.0:1935/app/x \n",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2\n" + D(chan + "good.m3u8") + "\n"},
      {"renditions, I-frame lists, maps and other tags naming other schemes",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"tls://0.0.0.0:9?listen=1\"\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"srt://0.0.0.0:9?mode=listener\"\n"
       "#EXT-X-MAP:URI=\"file:///etc/init.mp4\"\n"
       "#EXT-X-MAP:URI=\"data:video/mp4;base64,AAAA\"\n"
       "#EXT-X-SESSION-DATA:DATA-ID=\"d\",URI=\"udp://239.0.0.1:1234\"\n"
       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"rtsp://h/p\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"y\",URI=\"en.m3u8\"\n",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"y\",URI=\"" + D(chan + "en.m3u8") + "\"\n"},
      {"a segment of another scheme goes with the tags that describe it",
       "#EXTM3U\n"
       "#EXT-X-TARGETDURATION:4\n"
       "#EXTINF:4,\n"
       "a.ts\n"
       "#EXT-X-DISCONTINUITY\n"
       "#EXT-X-PROGRAM-DATE-TIME:2024-03-01T12:00:00Z\n"
       "#EXTINF:4,\n"
       "#EXT-X-BYTERANGE:100@0\n"
       "# a comment stays\n"
       "file:///x.ts\n"
       "#EXTINF:4,\n"
       "data:video/mp2t;base64,R0A=\n"
       "#EXTINF:4,\n"
       "c.ts\n",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\n" + D(chan + "a.ts") +
           "\n#EXT-X-DISCONTINUITY\n# a comment stays\n#EXTINF:4,\n" + D(chan + "c.ts") + "\n"},
      {"describing tags at the end, with no address after them", "#EXTINF:4,\n",
       "#EXTINF:4,\n"},
      {"http and https in any case are wrapped",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"HTTPS://Keys.Example/k\"\nHttp://cdn.example.com/a.ts\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" + D("https%3A%2F%2Fkeys.example/k") + "\"\n" + D("http%3A%2F%2Fcdn.example.com/a.ts") + "\n"},
      {"an address of this proxy, in either form, is not wrapped again",
       "http://127.0.0.1:41234/d/http%3A%2F%2Fh/x.ts?t=1\n#EXT-X-KEY:URI=\"http://127.0.0.1:41234/proxy?url=k\"\n",
       "http://127.0.0.1:41234/d/http%3A%2F%2Fh/x.ts?t=1\n#EXT-X-KEY:URI=\"http://127.0.0.1:41234/proxy?url=k\"\n"},
      {"an http address the parser rejects is still wrapped as written",
       "#EXT-X-MAP:URI=\"http://h:99999/i.mp4\"\n", "#EXT-X-MAP:URI=\"" + P("http%3A%2F%2Fh%3A99999%2Fi.mp4") + "\"\n"},
      {"a comment holding the attribute text", "# note URI=\"x\" here\n#X-TAG:URI=\"a.ts\"\n",
       "# note URI=\"x\" here\n#X-TAG:URI=\"a.ts\"\n"},
      {"a date range's client attribute",
       "#EXT-X-DATERANGE:ID=\"ad1\",START-DATE=\"2024-03-01T12:00:00Z\",X-ASSET-URI=\"http://ads.example/a.m3u8\"\n",
       "#EXT-X-DATERANGE:ID=\"ad1\",START-DATE=\"2024-03-01T12:00:00Z\",X-ASSET-URI=\"http://ads.example/a.m3u8\"\n"},
      {"the URI attribute after one whose name ends in URI",
       "#EXT-X-FOO:X-ASSET-URI=\"ad.m3u8\",URI=\"main.m3u8\"\n",
       "#EXT-X-FOO:X-ASSET-URI=\"ad.m3u8\",URI=\"" + D(chan + "main.m3u8") + "\"\n"},
      {"attribute text inside another quoted value",
       "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a,URI=\",URI=\"en.m3u8\"\n",
       "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a,URI=\",URI=\"" + D(chan + "en.m3u8") + "\"\n"},
      {"a steering server, relative and absolute",
       "#EXT-X-CONTENT-STEERING:SERVER-URI=\"/steer?x=1\",PATHWAY-ID=\"A\"\n"
       "#EXT-X-CONTENT-STEERING:PATHWAY-ID=\"B\",SERVER-URI=\"https://s.example/st\"\n"
       "#EXT-X-CONTENT-STEERING:SERVER-URI=\"tcp://0.0.0.0:1?listen=1\"\n",
       "#EXT-X-CONTENT-STEERING:SERVER-URI=\"" + D("http%3A%2F%2Fcdn.example.com/steer?x=1") +
           "\",PATHWAY-ID=\"A\"\n#EXT-X-CONTENT-STEERING:PATHWAY-ID=\"B\",SERVER-URI=\"" +
           D("https%3A%2F%2Fs.example/st") + "\"\n"},
      {"a list of sections: the File and Ref keys hold addresses, other schemes go",
       "[playlist]\r\nNumberOfEntries=3\r\nFile1=a.mp3\r\nTitle1=One\r\nFILE2 = tcp://0.0.0.0:1?listen=1\r\n"
       "File3=https://r.example/b\r\nVersion=2\r\n",
       "[playlist]\nNumberOfEntries=3\nFile1=" + D(chan + "a.mp3") + "\nTitle1=One\nFile3=" +
           D("https%3A%2F%2Fr.example/b") + "\nVersion=2\n"},
      {"references", "[Reference]\nRef1=rtsp://h/x\nRef2=http://h/y\n",
       "[Reference]\nRef2=" + D("http%3A%2F%2Fh/y") + "\n"},
      // libmpv takes an address from the key words alone too.
      {"keys without a number", "[playlist]\nFile=udp://h:1\nFile=http://h/y\nRef=rtsp://h/x\n",
       "[playlist]\nFile=" + D("http%3A%2F%2Fh/y") + "\n"},
      {"an internet shortcut", "[InternetShortcut]\nURL=rtmp://h/x\nURL=http://h/y\n",
       "[InternetShortcut]\nURL=" + D("http%3A%2F%2Fh/y") + "\n"},
  };
  // Same helper, so a case that fails to rewrite stops the rest here too.
  expect_rewritten(cases);
}

// Lines and attribute lists read as libavformat's HLS reader reads them: a line ends at a lone CR
// or a NUL byte too, and every URI attribute counts, bare or quoted, the last of a name as well as
// the first. Whatever it would fetch is a proxy address after the rewrite.
TEST(RewritePlaylist, ReadsLinesAndAttributesAsLibavformat) {
  using namespace std::string_literals;
  // Prefix for kBase's directory, as in the tests above.
  const std::string chan = "http%3A%2F%2Fcdn.example.com/live/chan/";
  const std::string other = "http%3A%2F%2Fother.example/";
  // A CR inside a quoted NAME ends the tag line with its quote unclosed, and the remainder becomes
  // an address line whose quotes and comma are encoded as %22 and ','. Bare URI values are written
  // back quoted, and single quotes stay part of the value. An unclosed quote is closed in the
  // output, and a trailing backslash stays after it. An escaped quote becomes %22 and a backslash
  // %5C. The "tag goes" case expects empty output because each of its two lines holds one dropped
  // address.
  const PlaylistCase cases[] = {
      {"a lone CR ends a line", "#EXTINF:2.0,\rhttp://other.example/x.ts\r#EXTINF:2.0,\ry.ts",
       "#EXTINF:2.0,\n" + D(other + "x.ts") + "\n#EXTINF:2.0,\n" + D(chan + "y.ts") + "\n"},
      {"CR LF is one end, CR CR LF two", "#EXTM3U\r\n\r\r\nx.ts\r\n", "#EXTM3U\n\n\n" + D(chan + "x.ts") + "\n"},
      {"a NUL byte ends a comment", "# note\0http://other.example/x.ts\n"s, "# note\n" + D(other + "x.ts") + "\n"},
      {"a NUL byte ends a tag", "#EXTINF:2,\0\0x.ts\0"s, "#EXTINF:2,\n\n" + D(chan + "x.ts") + "\n"},
      {"a CR inside a quoted value ends the line",
       "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a\rhttp://other.example/r.m3u8\",URI=\"en.m3u8\"\n",
       "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a\n" + D(other + "r.m3u8%22,URI=%22en.m3u8%22") + "\n"},
      {"a bare URI in a key, a map and a rendition",
       "#EXT-X-KEY:METHOD=AES-128,URI=http://other.example/k,IV=0x1\n"
       "#EXT-X-MAP:URI=init.mp4 BYTERANGE=\"720@0\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=http://other.example/a.m3u8\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" + D(other + "k") + "\",IV=0x1\n"
       "#EXT-X-MAP:URI=\"" + D(chan + "init.mp4") + "\" BYTERANGE=\"720@0\"\n"
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"" + D(other + "a.m3u8") + "\"\n"},
      {"bare URIs in a session key, an I-frame list and a steering server",
       "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=http://other.example/s\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=i.m3u8\n"
       "#EXT-X-CONTENT-STEERING:SERVER-URI=http://other.example/st,PATHWAY-ID=\"A\"\n",
       "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"" + D(other + "s") + "\"\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"" + D(chan + "i.m3u8") + "\"\n"
       "#EXT-X-CONTENT-STEERING:SERVER-URI=\"" + D(other + "st") + "\",PATHWAY-ID=\"A\"\n"},
      {"a bare value quoted with other marks", "#EXT-X-MAP:URI='a.ts'\n", "#EXT-X-MAP:URI=\"" + D(chan + "'a.ts'") + "\"\n"},
      {"an empty bare value is the list's own address", "#EXT-X-KEY:URI=,METHOD=AES-128\n",
       "#EXT-X-KEY:URI=\"" + D(chan + "index.m3u8?token=t1") + "\",METHOD=AES-128\n"},
      {"every URI of a tag", "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",URI=\"http://other.example/k2\" , URI=k3\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" + D(chan + "k1") + "\",URI=\"" + D(other + "k2") + "\" , URI=\"" +
           D(chan + "k3") + "\"\n"},
      {"an inline key and an address in one tag",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"data:,0123456789abcdef\",URI=http://other.example/k\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"data:,0123456789abcdef\",URI=\"" + D(other + "k") + "\"\n"},
      {"a tag goes when any of its addresses goes",
       "#EXT-X-MAP:URI=\"i.mp4\",URI=\"file:///etc/x\"\n#EXT-X-MEDIA:URI=tcp://0.0.0.0:1?listen=1,URI=\"a.m3u8\"\n", ""},
      {"a quote that is not closed runs to the line's end", "#EXT-X-MAP:URI=\"init.mp4\n#EXT-X-MAP:URI=\"i.mp4\\\n",
       "#EXT-X-MAP:URI=\"" + D(chan + "init.mp4") + "\"\n#EXT-X-MAP:URI=\"" + D(chan + "i.mp4") + "\"\\\n"},
      {"a backslash takes the quote after it into the value",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"k\\\",URI=\\\"http://other.example/k\"\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"" + D(chan + "k%22,URI=%22http://other.example/k") + "\"\n"},
      {"a value holding a backslash is written without one", "#EXT-X-KEY:URI=\"k?a=\\\\b\\\"c\"\n",
       "#EXT-X-KEY:URI=\"" + D(chan + "k?a=%5Cb%22c") + "\"\n"},
      // The name runs from the last separator to the '=': "x,URI" is no URI, neither to libavformat.
      {"a name is all the text up to its '='", "#EXT-X-KEY:IV=0x1 x,URI=http://other.example/k,METHOD=NONE\n",
       "#EXT-X-KEY:IV=0x1 x,URI=http://other.example/k,METHOD=NONE\n"},
  };
  // Same helper, so the first failing row stops the rest.
  expect_rewritten(cases);
}

// libavformat keeps every MAP it reads for the stream's life: one that names the init section in
// effect again is left out, as long as nothing could make the reader take it differently.
TEST(RewritePlaylist, AMapRepeatingTheOneInEffectIsLeftOut) {
  // Prefix for kBase's directory, as in the tests above.
  const std::string chan = "http%3A%2F%2Fcdn.example.com/live/chan/";
  // Builds the expected rewritten MAP line for init.mp4, with rest appended after the closing
  // quote, for example a BYTERANGE attribute.
  const auto map = [&](const std::string& rest) { return "#EXT-X-MAP:URI=\"" + D(chan + "init.mp4") + "\"" + rest + "\n"; };
  // A MAP for a different init section. After it, naming init.mp4 again is not a repeat.
  const std::string b = "#EXT-X-MAP:URI=\"" + D(chan + "b.mp4") + "\"\n";
  // One rewritten segment with its EXTINF. It appears once per input segment, showing that
  // segments stay while repeated MAPs vanish.
  const std::string seg = "#EXTINF:2,\n" + D(chan + "s.m4s") + "\n";
  // The rewritten AES-128 key line. While a key is in effect, no MAP is left out.
  const std::string key = "#EXT-X-KEY:METHOD=AES-128,URI=\"" + D(chan + "k") + "\",IV=0x1\n";
  // The relative, bare and absolute spellings of init.mp4 count as one address, and a BYTERANGE
  // matches whatever the attribute order. Any KEY line between two MAPs keeps the second. In the
  // key case, the MAP after METHOD=NONE stays because the key line precedes it, and only the
  // fourth goes. A MAP dropped for another scheme leaves init.mp4 in effect, so the third MAP is a
  // repeat.
  const PlaylistCase cases[] = {
      {"the same address before each segment, however written",
       "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2,\ns.m4s\n#EXT-X-MAP:URI=init.mp4\n#EXTINF:2,\ns.m4s\n"
       "#EXT-X-MAP:URI=\"http://cdn.example.com/live/chan/init.mp4\"\n#EXTINF:2,\ns.m4s\n",
       map("") + seg + seg + seg},
      {"the same byte range, its attributes in another order",
       "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n#EXTINF:2,\ns.m4s\n"
       "#EXT-X-MAP:BYTERANGE=\"720@0\",URI=\"init.mp4\"\n#EXTINF:2,\ns.m4s\n",
       map(",BYTERANGE=\"720@0\"") + seg + seg},
      {"another byte range, or none, is another init section",
       "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@720\"\n"
       "#EXT-X-MAP:URI=\"init.mp4\"\n",
       map(",BYTERANGE=\"720@0\"") + map(",BYTERANGE=\"720@720\"") + map("")},
      {"one named again after another stays",
       "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-MAP:URI=\"b.mp4\"\n#EXT-X-MAP:URI=\"init.mp4\"\n", map("") + b + map("")},
      {"a key line between, even one lifting no key",
       "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"init.mp4\"\n",
       map("") + "#EXT-X-KEY:METHOD=NONE\n" + map("")},
      {"under a key every MAP stays, and repeats go again once it is lifted",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2,\ns.m4s\n"
       "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"init.mp4\"\n"
       "#EXT-X-MAP:URI=\"init.mp4\"\n",
       key + map("") + seg + map("") + "#EXT-X-KEY:METHOD=NONE\n" + map("")},
      {"a method the reader cuts to a key's is a key",
       "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k\"\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-MAP:URI=\"init.mp4\"\n",
       "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"" + D(chan + "k") + "\"\n" + map("") + map("")},
      {"a MAP that goes changes nothing in effect",
       "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-MAP:URI=\"file:///etc/init.mp4\"\n#EXT-X-MAP:URI=\"init.mp4\"\n", map("")},
  };
  // Same helper, so the first failing row stops the rest.
  expect_rewritten(cases);
}

// Variables are put into addresses before they are wrapped: once percent-encoded in a proxy
// address, "{$name}" can no longer be replaced by the player. The base's query is
// "token=t1" (see kBase).
TEST(RewritePlaylist, VariablesArePutIntoAddresses) {
  using namespace std::string_literals;
  // Prefix for kBase's directory, as in the tests above.
  const std::string chan = "http%3A%2F%2Fcdn.example.com/live/chan/";
  // Worked traces. With p=v, "{$p}/init.mp4" resolves as "v/init.mp4". With a="{$b}", the value is
  // not rescanned, so "{$a}{$b}" gives literal {$b} (braces encoded as %7B and %7D) followed by B.
  // "{${$k}}" replaces only the inner {$k}. A QUERYPARAM found in kBase's query is written out as
  // a NAME/VALUE definition holding t1, while "none", absent from the query, stays. In the CR case
  // p is never defined, so {$p} stays literal and b" becomes its own address line. In the tcp case
  // the variant and its STREAM-INF go, while the DEFINE stays.
  const PlaylistCase cases[] = {
      {"name and value in an address line and a URI attribute",
       "#EXT-X-DEFINE:NAME=\"p\",VALUE=\"v\"\n#EXT-X-MAP:URI=\"{$p}/init.mp4\"\nseg.ts?x={$p}\n",
       "#EXT-X-DEFINE:NAME=\"p\",VALUE=\"v\"\n#EXT-X-MAP:URI=\"" + D(chan + "v/init.mp4") +
           "\"\n" + D(chan + "seg.ts?x=v") + "\n"},
      {"a host from a variable",
       "#EXT-X-DEFINE:NAME=\"host-1_A\",VALUE=\"https://edge.example\"\n{$host-1_A}/a.ts\n",
       "#EXT-X-DEFINE:NAME=\"host-1_A\",VALUE=\"https://edge.example\"\n" +
           D("https%3A%2F%2Fedge.example/a.ts") + "\n"},
      {"a value is put in once, not searched again; the first definition wins",
       "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"{$b}\"\n#EXT-X-DEFINE:NAME=\"b\",VALUE=\"B\"\n"
       "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"later\"\n{$a}{$b}.ts\n",
       "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"{$b}\"\n#EXT-X-DEFINE:NAME=\"b\",VALUE=\"B\"\n"
       "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"later\"\n" + D(chan + "%7B$b%7DB.ts") + "\n"},
      {"unknown names, imported ones and names with other bytes stay as written",
       "#EXT-X-DEFINE:IMPORT=\"imp\"\n#EXT-X-DEFINE:NAME=\"b d\",VALUE=\"x\"\n"
       "#EXT-X-DEFINE:NAME=\"k\",VALUE=\"K\"\n{$imp}{$b d}{${$k}}{$k.ts\n",
       "#EXT-X-DEFINE:IMPORT=\"imp\"\n#EXT-X-DEFINE:NAME=\"b d\",VALUE=\"x\"\n"
       "#EXT-X-DEFINE:NAME=\"k\",VALUE=\"K\"\n" +
           D(chan + "%7B$imp%7D%7B$b%20d%7D%7B$K%7D%7B$k.ts") + "\n"},
      {"a query parameter of the list's own address, told to the player as a value",
       "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXT-X-DEFINE:QUERYPARAM=\"none\"\nseg.ts?t={$token}\n",
       "#EXT-X-DEFINE:NAME=\"token\",VALUE=\"t1\"\n#EXT-X-DEFINE:QUERYPARAM=\"none\"\n" +
           D(chan + "seg.ts?t=t1") + "\n"},
      // Definitions are read from the lines the addresses are read from, as the player reads them.
      {"definitions on lines ended by CR",
       "#EXTM3U\r#EXT-X-DEFINE:NAME=\"p\",VALUE=\"test/\"\r#EXT-X-DEFINE:QUERYPARAM=\"token\"\r"
       "{$p}seg.ts?t={$token}\r",
       "#EXTM3U\n#EXT-X-DEFINE:NAME=\"p\",VALUE=\"test/\"\n#EXT-X-DEFINE:NAME=\"token\",VALUE=\"t1\"\n" +
           D(chan + "test/seg.ts?t=t1") + "\n"},
      {"definitions on lines ended by NUL", "#EXTM3U\0#EXT-X-DEFINE:NAME=\"p\",VALUE=\"test/\"\0{$p}seg.ts\0"s,
       "#EXTM3U\n#EXT-X-DEFINE:NAME=\"p\",VALUE=\"test/\"\n" + D(chan + "test/seg.ts") + "\n"},
      {"a CR inside a value ends the definition, unclosed",
       "#EXT-X-DEFINE:NAME=\"p\",VALUE=\"a\rb\"\n{$p}.ts\n",
       "#EXT-X-DEFINE:NAME=\"p\",VALUE=\"a\n" + D(chan + "b%22") + "\n" + D(chan + "%7B$p%7D.ts") + "\n"},
      {"a variable that makes another scheme is dropped",
       "#EXT-X-DEFINE:NAME=\"s\",VALUE=\"tcp\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\n{$s}://0.0.0.0:1?listen=1\n",
       "#EXT-X-DEFINE:NAME=\"s\",VALUE=\"tcp\"\n"},
  };
  // Same helper, so the first failing row stops the rest.
  expect_rewritten(cases);
}

// A QUERYPARAM value is percent-decoded before it is put in; the bytes that could split a line,
// close a quoted attribute or break UTF-8 are encoded again, in the definition told to the player
// as in the addresses, whatever the list's own address holds.
TEST(RewritePlaylist, QueryParameterValuesAreDecodedAndSafe) {
  const std::string dir = "http%3A%2F%2Fh/l/";
  // {$tok} is used in a key URI and in a segment query. The value is therefore seen in three
  // places: the definition, an attribute and an address line.
  const std::string list =
      "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"tok\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k?{$tok}\"\n"
      "#EXTINF:4,\ns.ts?t={$tok}\n";
  // What the list becomes when the variable holds value (as it lands in the definition) and
  // encoded (as it lands in an address's query).
  const auto rewritten = [&](const std::string& value, const std::string& encoded) {
    // The definition gets value and the addresses get encoded. For example, tok=a%2Fb%20c decodes
    // to "a/b c" in the definition, while the addresses hold a/b%20c, where only the blank is
    // encoded again.
    return "#EXTM3U\n#EXT-X-DEFINE:NAME=\"tok\",VALUE=\"" + value +
           "\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + D(dir + "k?" + encoded) + "\"\n#EXTINF:4,\n" +
           D(dir + "s.ts?t=" + encoded) + "\n";
  };
  // Here the playlist stays fixed and the base address varies, because the variable's value comes
  // from the base's query.
  const struct {
    const char* name;
    std::string base;
    std::string out;
  } cases[] = {
      {"decoded as the RFC says", "http://h/l/i.m3u8?tok=a%2Fb%20c", rewritten("a/b c", "a/b%20c")},
      {"'+' is no blank; a name may be encoded", "http://h/l/i.m3u8?%74ok=a+b%C3%A9",
       rewritten("a+b\xC3\xA9", "a+b%C3%A9")},
      {"an encoded line end stays encoded", "http://h/l/i.m3u8?tok=a%0D%0Ab",
       rewritten("a%0D%0Ab", "a%0D%0Ab")},
      {"a line end written in the address", "http://h/l/i.m3u8?tok=a\nb#x", rewritten("a%0Ab", "a%0Ab")},
      {"other control characters and DEL", "http://h/l/i.m3u8?tok=%00%09%1F%7F.",
       rewritten("%00%09%1F%7F.", "%00%09%1F%7F.")},
      {"a quote cannot close the attribute", "http://h/l/i.m3u8?tok=%22x%22", rewritten("%22x%22", "%22x%22")},
      {"bytes that are not UTF-8", "http://h/l/i.m3u8?tok=%FF%C3%A9%C3.", rewritten("%FF\xC3\xA9%C3.", "%FF%C3%A9%C3.")},
  };
  // Same checks as expect_rewritten, but each case passes its own base. Notable rows: '+' stays
  // '+', "%74ok" decodes to the name tok, and a raw line end in the base becomes %0A while "#x" is
  // cut off as the fragment. Bytes that are not valid UTF-8, such as %FF and a lone %C3, stay
  // encoded, while the valid é pair is decoded in the definition.
  for (const auto& c : cases) {
    auto out = proxy::rewrite_playlist(list, c.base, kPort);
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    EXPECT_EQ(std::string_view(*out), c.out) << c.name;
  }
}

// Every substitution is bounded by the address bound: values that multiply when put in many
// times fail the rewrite with the address error, before any long text is made.
TEST(RewritePlaylist, SubstitutionIsBounded) {
  // A 1000-byte value referenced 100 times would make 100,000 bytes after substitution, far above
  // the 16384-byte address bound.
  const std::string big(1000, 'v');
  std::string refs;
  for (int i = 0; i < 100; ++i) refs += "{$v}";
  const std::string list = "#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" + big + "\"\n" + refs + "\n";
  // The limits are the output bound and the address bound: 1 << 20 is 1048576 and 16 << 10 is
  // 16384. The error text reports the second one.
  auto out = proxy::rewrite_playlist(list, kBase, kPort, {1 << 20, 16 << 10});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "playlist address longer than 16384 bytes");
  // The same substitution inside a quoted URI attribute fails the same way. The bound therefore
  // covers attribute values as well as address lines.
  const std::string tag = "#EXT-X-DEFINE:NAME=\"v\",VALUE=\"" + big + "\"\n#EXT-X-KEY:URI=\"" + refs + "\"\n";
  out = proxy::rewrite_playlist(tag, kBase, kPort, {1 << 20, 16 << 10});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "playlist address longer than 16384 bytes");
}

// Short lines under a long base address grow a hundredfold when rewritten: the output and each
// address are bounded, and the error names the bound.
TEST(RewritePlaylist, OutputAndAddressAreBounded) {
  // Puts 1000 'p' characters in the directory, so every resolved address is over 1000 bytes
  // although the input lines are short.
  const std::string long_dir = "http://cdn.example.com/" + std::string(1000, 'p') + "/";
  const std::string long_base = long_dir + "i.m3u8";
  // The exact rewritten form of "a", taken from path_form_address so the bounds below can be set
  // to its length. value() assumes that call succeeds.
  const std::string one = proxy::path_form_address(long_dir + "a", kPort).value();
  // The same for the key attribute "k.bin", used to place the address bound one byte below it.
  const std::string key = proxy::path_form_address(long_dir + "k.bin", kPort).value();
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "a\n";  // 40 KB in, about 21 MB out

  // Limits passed as the fourth argument. An empty error means the rewrite must succeed.
  struct Case {
    const char* name;
    std::string in;
    proxy::RewriteLimits limits;
    std::string error;  // "" = rewritten
  };
  // Worked example: "a\na\n" rewrites to two copies of one, each followed by "\n", so
  // 2*(one.size()+1) bytes. That bound passes and one less fails, so both bounds are inclusive.
  // Bound 50 rejects the 100-byte line before it is resolved, while a 100-byte tag line is not
  // held to the address bound. The many-line input fails at the 1 MiB output bound.
  const Case cases[] = {
      {"many short lines under a long base", many, {1 << 20, 16 << 10},
       "rewritten playlist larger than 1048576 bytes"},
      {"output exactly at the bound", "a\na\n", {2 * (one.size() + 1), 16 << 10}, ""},
      {"output one byte over", "a\na\n", {2 * (one.size() + 1) - 1, 16 << 10},
       "rewritten playlist larger than " + std::to_string(2 * (one.size() + 1) - 1) + " bytes"},
      {"address exactly at the bound", "a\n", {1 << 20, one.size()}, ""},
      {"address one byte over", "a\n", {1 << 20, one.size() - 1},
       "playlist address longer than " + std::to_string(one.size() - 1) + " bytes"},
      {"URI attribute one byte over", "#EXT-X-KEY:URI=\"k.bin\"\n", {1 << 20, key.size() - 1},
       "playlist address longer than " + std::to_string(key.size() - 1) + " bytes"},
      {"address line longer than the bound before resolving", std::string(100, 'x') + "\n",
       {1 << 20, 50}, "playlist address longer than 50 bytes"},
      {"tag lines are not addresses", "#" + std::string(100, 'x') + "\n", {1 << 20, 50}, ""},
  };
  // Each case uses long_base, so every relative line resolves under the long directory.
  for (const auto& c : cases) {
    auto out = proxy::rewrite_playlist(c.in, long_base, kPort, c.limits);
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
      // Even an accepted rewrite is checked to stay within max_output.
      EXPECT_LE(out->size(), c.limits.max_output) << c.name;
    } else {
      ASSERT_FALSE(out.ok()) << c.name;
      EXPECT_EQ(out.error(), c.error) << c.name;
    }
  }
}

}  // namespace

// DASH manifests in, HLS lists out: the master's variants and renditions, each segment form of a
// media list, bases, Periods, the live clock, bounds and hostile values.
#include "proxy/dash_hls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "proxy/dash_segments.h"
#include "proxy/dash_time.h"
#include "proxy/sidx.h"

namespace {

using proxy::dash::Limits;
using Clock = std::chrono::system_clock;

const std::string kAddr = "https://cdn.example.com/live/chan/manifest.mpd?tok=abc&x=1";
// The directory of kAddr. A relative segment or initialization address gets this prefix when no
// BaseURL comes between, so expected lists are written as kDir followed by the relative part.
const std::string kDir = "https://cdn.example.com/live/chan/";

std::string list_at(std::string_view key) { return "http://127.0.0.1:9/h/" + std::string(key); }

// Wraps the attributes and body in an MPD root that carries the DASH namespace, so each case
// writes only what differs. The XML declaration in front is part of what the parser must accept.
std::string mpd(const std::string& attributes, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + attributes +
         ">" + body + "</MPD>";
}
// A Period without attributes: its start and end come from the MPD, or from the Periods around it.
std::string period(const std::string& body) { return "<Period>" + body + "</Period>"; }

// A static presentation of 8 s. It is the end that template durations are counted against when a
// Period gives none of its own.
const std::string kStatic = "type=\"static\" mediaPresentationDuration=\"PT8S\"";
// Timescale 1000 and duration 2000 give 2-s segments. Over kStatic's 8 s, each Representation has
// four, numbered 1 to 4; ManyRepresentationsAreKeyedInOnePass looks for r99999/4.m4s.
const std::string kTemplate =
    "<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"$RepresentationID$/$Number$.m4s\" "
    "initialization=\"$RepresentationID$/init.mp4\"/>";

// Builds the master with kAddr, list_at and, unless a test passes its own, the default limits.
core::Result<std::string> master(const std::string& manifest, const Limits& limits = {}) {
  return proxy::dash::master_list(manifest, kAddr, list_at, limits);
}

// Addresses are given to the player as they are, except those a test marks as refused.
std::optional<std::string> as_is(std::string_view absolute) {
  // Returning nullopt makes media_list leave that segment out of the list, as the SegmentList case
  // with a "refused" address expects. Every other address goes to the player unchanged.
  if (absolute.find("refused") != std::string_view::npos) return std::nullopt;
  return std::string(absolute);
}

// The default index fetch fails. A test that did not supply one but still reached a SegmentBase
// would get "no index expected" instead of a list.
core::Result<std::string> no_index(std::string_view, std::uint64_t, std::uint64_t) {
  return core::err("no index expected");
}

// Times count from the clock's epoch. at_ms(0) is the epoch itself, which static manifests never
// read.
Clock::time_point at_ms(std::int64_t ms) { return Clock::time_point(std::chrono::milliseconds(ms)); }

// Media list for kAddr with as_is. Unless given, now is the epoch and the fetch is no_index: live
// tests pass their own now, and SegmentBase tests pass their own fetch.
core::Result<std::string> media(const std::string& manifest, std::string_view key, const Limits& limits = {},
                                Clock::time_point now = at_ms(0),
                                const proxy::dash::FetchIndex& fetch = no_index) {
  return proxy::dash::media_list(manifest, kAddr, key, now, as_is, fetch, limits);
}

// Every list starts with these two lines. The master adds EXT-X-INDEPENDENT-SEGMENTS after them.
const std::string kHead = "#EXTM3U\n#EXT-X-VERSION:7\n";
const std::string kMasterHead = kHead + "#EXT-X-INDEPENDENT-SEGMENTS\n";

// Builds the whole text of a VOD media list. vod(2, 1, body) gives a target duration of 2, a first
// segment numbered 1, and EXT-X-ENDLIST after body.
std::string vod(int target, long sequence, const std::string& body) {
  return kHead + "#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n#EXT-X-MEDIA-SEQUENCE:" +
         std::to_string(sequence) + "\n#EXT-X-PLAYLIST-TYPE:VOD\n" + body + "#EXT-X-ENDLIST\n";
}

// The segments of a media list: each address with its sequence number.
std::map<std::string, long> sequences(const std::string& list) {
  // A line that is neither empty nor a tag is a segment address: it takes the current number,
  // which then goes up by one, and a media-sequence line resets the number. With
  // "#EXT-X-MEDIA-SEQUENCE:5" followed by segments a and b, the map is a=5 and b=6. Addresses
  // before any such line count from -1, and a repeated address keeps the later number.
  std::map<std::string, long> out;
  long next = -1;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(start, end - start);
    // 22 is the length of "#EXT-X-MEDIA-SEQUENCE:", so the rest of the line is the number.
    // std::stol throws if that does not read.
    if (line.starts_with("#EXT-X-MEDIA-SEQUENCE:")) next = std::stol(line.substr(22));
    else if (!line.empty() && line[0] != '#') out[line] = next++;
    // Steps past the newline. After a last line that has no newline, start becomes size()+1 and
    // the loop ends.
    start = end + 1;
  }
  return out;
}

// Each search starts one past the previous hit, so overlapping occurrences count too. A text
// without any gives 0.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// In PeriodsJoinWithDiscontinuities, name holds the stream key to ask for and manifest is left
// empty.
struct Case {
  const char* name;
  std::string manifest;
  std::string expected;
};

// In the first case, each variant's bandwidth adds the default audio rendition's: 800000 + 128000
// = 928000 and 2000000 + 128000 = 2128000. a2 (128000) is taken over a1 as its set's best, and the
// codecs join the video's with the audio set's mp4a.40.2. In the keys case, ids that repeat or are
// missing are keyed by place as v<set>.<index>: the two x become v0.1 and v0.2, and the
// Representation without an id becomes v0.3.
TEST(DashHlsMaster, VariantsRenditionsAndWhatIsLeftOut) {
  // An id of 65 characters. The expected master keys it by place, as v1.0 (second set, first
  // Representation), rather than by id.
  const std::string rep65(65, 'r');
  const Case cases[] = {
      {"video variants with an audio group, one rendition per audio set (its best), text and images left out",
       mpd(kStatic,
           period("<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\">" + kTemplate +
                  "<Representation id=\"v1\" bandwidth=\"800000\" width=\"640\" height=\"360\" codecs=\"avc1.4d401e\"/>"
                  "<Representation id=\"v2\" bandwidth=\"2000000\" width=\"1280\" height=\"720\" codecs=\"avc1.64001f\"/>"
                  "</AdaptationSet><AdaptationSet mimeType=\"audio/mp4\" lang=\"en\" codecs=\"mp4a.40.2\">" +
                  kTemplate +
                  "<Representation id=\"a1\" bandwidth=\"64000\"/><Representation id=\"a2\" bandwidth=\"128000\"/>"
                  "</AdaptationSet><AdaptationSet contentType=\"audio\" lang=\"fr\">" +
                  kTemplate +
                  "<Representation id=\"a3\" bandwidth=\"96000\" codecs=\"mp4a.40.5\"/></AdaptationSet>"
                  "<AdaptationSet contentType=\"text\" mimeType=\"text/vtt\"><Representation id=\"t1\" "
                  "bandwidth=\"1000\"><BaseURL>subs.vtt</BaseURL></Representation></AdaptationSet>"
                  "<AdaptationSet mimeType=\"application/mp4\" codecs=\"stpp\">" +
                  kTemplate +
                  "<Representation id=\"t2\" bandwidth=\"1000\"/></AdaptationSet>"
                  "<AdaptationSet contentType=\"image\" mimeType=\"image/jpeg\">" +
                  kTemplate + "<Representation id=\"i1\" bandwidth=\"1000\"/></AdaptationSet>")),
       kMasterHead +
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"en\",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,"
           "URI=\"http://127.0.0.1:9/h/a-a2\"\n"
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"fr\",LANGUAGE=\"fr\",DEFAULT=NO,AUTOSELECT=YES,"
           "URI=\"http://127.0.0.1:9/h/a-a3\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=928000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"audio\"\n"
           "http://127.0.0.1:9/h/v-v1\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=2128000,RESOLUTION=1280x720,CODECS=\"avc1.64001f,mp4a.40.2\",AUDIO=\"audio\"\n"
           "http://127.0.0.1:9/h/v-v2\n"},
      {"audio only: each audio Representation a variant, no renditions",
       mpd(kStatic, period("<AdaptationSet mimeType=\"audio/mp4\">" + kTemplate +
                           "<Representation id=\"lo\" bandwidth=\"48000\" codecs=\"mp4a.40.5\"/>"
                           "<Representation id=\"hi\" bandwidth=\"128000\" codecs=\"mp4a.40.2\"/></AdaptationSet>")),
       kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=48000,CODECS=\"mp4a.40.5\"\nhttp://127.0.0.1:9/h/a-lo\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nhttp://127.0.0.1:9/h/a-hi\n"},
      {"protected sets and Representations are left out",
       mpd(kStatic,
           period("<AdaptationSet contentType=\"video\">" + kTemplate +
                  "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\"/>"
                  "<Representation id=\"drm\" bandwidth=\"1\"/></AdaptationSet>"
                  "<AdaptationSet contentType=\"video\">" +
                  kTemplate +
                  "<Representation id=\"p\" bandwidth=\"5\"><ContentProtection schemeIdUri=\"x\"/></Representation>"
                  "<Representation id=\"clear\" bandwidth=\"300000\" width=\"320\" height=\"180\"/></AdaptationSet>"
                  "<AdaptationSet contentType=\"audio\">" +
                  kTemplate +
                  "<cenc:ContentProtection xmlns:cenc=\"urn:mpeg:cenc:2013\" schemeIdUri=\"x\"/>"
                  "<Representation id=\"a\" bandwidth=\"1\"/></AdaptationSet>")),
       kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=320x180\nhttp://127.0.0.1:9/h/v-clear\n"},
      {"keys: ids percent-encoded, repeated, missing or long ones by place; a base of another scheme left out",
       mpd(kStatic, period("<AdaptationSet contentType=\"video\">" + kTemplate +
                           "<Representation id=\"cam 1/hd\" bandwidth=\"1000\"/>"
                           "<Representation id=\"x\" bandwidth=\"2000\"/><Representation id=\"x\" bandwidth=\"3000\"/>"
                           "<Representation bandwidth=\"4000\"/><Representation id=\"ftp\" bandwidth=\"5000\">"
                           "<BaseURL>ftp://files.example.com/</BaseURL></Representation></AdaptationSet>"
                           "<AdaptationSet contentType=\"video\">" +
                           kTemplate + "<Representation id=\"" + rep65 +
                           "\" bandwidth=\"6000\"/></AdaptationSet>")),
       kMasterHead + "#EXT-X-STREAM-INF:BANDWIDTH=1000\nhttp://127.0.0.1:9/h/v-cam%201%2Fhd\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=2000\nhttp://127.0.0.1:9/h/v0.1\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=3000\nhttp://127.0.0.1:9/h/v0.2\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=4000\nhttp://127.0.0.1:9/h/v0.3\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=5000\nhttp://127.0.0.1:9/h/v-ftp\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=6000\nhttp://127.0.0.1:9/h/v1.0\n"},
      {"quotes and line ends in languages and codecs do not reach the list",
       mpd(kStatic, period("<AdaptationSet contentType=\"video\">" + kTemplate +
                           "<Representation id=\"v\" bandwidth=\"1\" codecs=\"avc1&quot;,X&#10;Y\"/></AdaptationSet>"
                           "<AdaptationSet contentType=\"audio\" lang=\"e&quot;n&#13;\">" +
                           kTemplate + "<Representation id=\"a\" bandwidth=\"1\"/></AdaptationSet>")),
       kMasterHead +
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"en\",LANGUAGE=\"en\",DEFAULT=YES,AUTOSELECT=YES,"
           "URI=\"http://127.0.0.1:9/h/a-a\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=2,CODECS=\"avc1,XY\",AUDIO=\"audio\"\nhttp://127.0.0.1:9/h/v-v\n"},
      {"kinds from Representation types and codecs; a name without a language; prefixed, odd-case elements",
       mpd(kStatic, "<x:period xmlns:x=\"urn:mpeg:dash:schema:mpd:2011\"><x:adaptationset>" + kTemplate +
                        "<x:representation id=\"v\" mimeType=\"video/mp4\" bandwidth=\"10\"/></x:adaptationset>"
                        "<AdaptationSet>" +
                        kTemplate + "<Representation id=\"a\" codecs=\"mp4a.40.2\" bandwidth=\"5\"/></AdaptationSet>"
                        "</x:period>"),
       kMasterHead +
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"Audio 1\",DEFAULT=YES,AUTOSELECT=YES,"
           "URI=\"http://127.0.0.1:9/h/a-a\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=15,AUDIO=\"audio\"\nhttp://127.0.0.1:9/h/v-v\n"},
  };
  for (const auto& c : cases) {
    auto out = master(c.manifest);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.name;
    // Read again, the manifest gives the same keys.
    auto again = master(c.manifest);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *out) << c.name;
  }
  // Every key the master names has its media list, also with its id decoded.
  const std::string& keyed = cases[3].manifest;
  // v-cam 1/hd is the decoded form of v-cam%201%2Fhd, and both must find the same Representation.
  for (const char* key : {"v-cam%201%2Fhd", "v-cam 1/hd", "v0.1", "v0.2", "v0.3", "v-ftp", "v1.0"}) {
    auto out = media(keyed, key);
    EXPECT_TRUE(out) << key << ": " << out.error();
  }
  // A Representation left out has no list.
  auto left_out = media(cases[2].manifest, "v-p");
  ASSERT_FALSE(left_out);
  EXPECT_EQ(left_out.error(), "DASH manifest no longer has the stream v-p");
}

TEST(DashHlsMaster, NamesAtMostTheBoundKeepingAVariant) {
  // Six video Representations in one set and six audio sets with one Representation each: twelve
  // streams in all.
  std::string video, audio;
  for (int i = 0; i < 6; ++i) {
    video += "<Representation id=\"v" + std::to_string(i) + "\" bandwidth=\"" + std::to_string(1000 + i) + "\"/>";
    audio += "<AdaptationSet contentType=\"audio\">" + kTemplate + "<Representation id=\"a" + std::to_string(i) +
             "\" bandwidth=\"1\"/></AdaptationSet>";
  }
  const std::string manifest =
      mpd(kStatic, period("<AdaptationSet contentType=\"video\">" + kTemplate + video + "</AdaptationSet>" + audio));
  // The third Limits field bounds how many variants and renditions the master names together. Even
  // with a bound of 1, one variant must be kept; at 100, all twelve fit.
  for (std::size_t bound : {1u, 2u, 5u, 100u}) {
    auto out = master(manifest, Limits{1 << 20, 1000, bound});
    ASSERT_TRUE(out) << bound << ": " << out.error();
    const std::size_t variants = count_of(*out, "#EXT-X-STREAM-INF"), renditions = count_of(*out, "#EXT-X-MEDIA:");
    EXPECT_LE(variants + renditions, bound) << *out;
    EXPECT_GE(variants, 1u) << *out;
    if (bound == 100) {
      EXPECT_EQ(variants + renditions, 12u);
    }
  }
}

// Each broken manifest must be refused with the same reason by summarize, master_list and
// media_list, so the caller sees one message whichever of them runs first.
TEST(DashHls, RefusalsNameTheirReason) {
  const std::string protected_only =
      mpd(kStatic, period("<AdaptationSet contentType=\"video\"><ContentProtection schemeIdUri=\"x\"/>" + kTemplate +
                          "<Representation id=\"v\" bandwidth=\"1\"/></AdaptationSet>"));
  const struct {
    const char* name;
    std::string manifest;
    std::string error;
  } cases[] = {
      {"not XML", "<MPD><Period></MPD>", "DASH manifest is not well-formed XML"},
      {"a document type", "<!DOCTYPE MPD [<!ENTITY a \"b\">]><MPD/>", "DASH manifest has a document type"},
      {"another root", "<html><body/></html>", "DASH manifest has no MPD root"},
      {"only protected streams", protected_only, "DASH manifest is protected (DRM)"},
      {"only subtitles",
       mpd(kStatic, period("<AdaptationSet contentType=\"text\">" + kTemplate +
                           "<Representation id=\"t\" bandwidth=\"1\"/></AdaptationSet>")),
       "DASH manifest names no stream that can be played"},
      {"no Periods", mpd(kStatic, ""), "DASH manifest names no stream that can be played"},
  };
  for (const auto& c : cases) {
    auto summary = proxy::dash::summarize(c.manifest, kAddr);
    ASSERT_FALSE(summary) << c.name;
    EXPECT_EQ(summary.error(), c.error) << c.name;
    auto m = master(c.manifest);
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error(), c.error) << c.name;
    auto l = media(c.manifest, "v-v");
    ASSERT_FALSE(l) << c.name;
    EXPECT_EQ(l.error(), c.error) << c.name;
  }
  // A base of another scheme is left out, as if it were not there: the segments are found under
  // the manifest's own address.
  const std::string other_scheme =
      mpd(kStatic, "<BaseURL>rtmp://media.example.com/</BaseURL>" +
                       period("<AdaptationSet contentType=\"video\">" + kTemplate +
                              "<Representation id=\"v\" bandwidth=\"1\"/></AdaptationSet>"));
  // summarize accepts the manifest, and the media list resolves against kAddr's directory, as if
  // the rtmp base were absent.
  ASSERT_TRUE(proxy::dash::summarize(other_scheme, kAddr));
  const auto under_manifest = media(other_scheme, "v-v");
  ASSERT_TRUE(under_manifest) << under_manifest.error();
  EXPECT_EQ(under_manifest->find("rtmp"), std::string::npos) << *under_manifest;
  EXPECT_NE(under_manifest->find("https://cdn.example.com/live/chan/"), std::string::npos) << *under_manifest;
  // A key that names no Representation (v-w, where only v exists) gives the stream-gone error
  // rather than a parse error.
  auto gone = media(mpd(kStatic, period("<AdaptationSet contentType=\"video\">" + kTemplate +
                                        "<Representation id=\"v\" bandwidth=\"1\"/></AdaptationSet>")),
                    "v-w");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "DASH manifest no longer has the stream v-w");
}

TEST(DashHls, SummarySaysLiveAndUpdatePeriod) {
  const std::string body = period("<AdaptationSet contentType=\"video\">" + kTemplate +
                                  "<Representation id=\"v\" bandwidth=\"1\"/></AdaptationSet>");
  // PT2.5S must read as 2500 ms. The static manifest below has live false and no update period at
  // all.
  auto live = proxy::dash::summarize(
      mpd("type=\"dynamic\" availabilityStartTime=\"2026-01-01T00:00:00Z\" minimumUpdatePeriod=\"PT2.5S\"", body),
      kAddr);
  ASSERT_TRUE(live) << live.error();
  EXPECT_TRUE(live->live);
  EXPECT_EQ(live->update_period, std::chrono::milliseconds(2500));
  auto vod = proxy::dash::summarize(mpd(kStatic, body), kAddr);
  ASSERT_TRUE(vod) << vod.error();
  EXPECT_FALSE(vod->live);
  EXPECT_FALSE(vod->update_period);
}

// A sidx box: version, timescale, earliest time, first offset and references (type, size, duration).
std::string sidx_box(int version, std::uint32_t timescale, std::uint64_t earliest, std::uint64_t first_offset,
                     const std::vector<std::tuple<int, std::uint32_t, std::uint32_t>>& refs) {
  // Writes an ISO BMFF sidx. After the version and zero flags come a reference id of 1 and the
  // timescale. Then the earliest time and the first offset follow, as 32-bit fields for version 0
  // or 64-bit fields for version 1. A reserved 16 bits and the 16-bit reference count close the
  // header, and each reference then takes 12 bytes.
  std::string body;
  // Writes v big-endian in the given number of bytes, high byte first; any bits above those bytes
  // are dropped.
  const auto put = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) body.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The version sits in the top byte of the full-box word and the flags below it are zero.
  put(static_cast<std::uint64_t>(version) << 24, 4);
  put(1, 4);
  put(timescale, 4);
  put(earliest, version == 0 ? 4 : 8);
  put(first_offset, version == 0 ? 4 : 8);
  put(0, 2);
  put(refs.size(), 2);
  for (const auto& [type, size, duration] : refs) {
    // A set top bit marks a reference to another index rather than to media. The size sits in the
    // 31 bits below it, followed by the duration and a SAP word.
    put((static_cast<std::uint64_t>(type) << 31) | size, 4);
    put(duration, 4);
    put(0x90000000, 4);
  }
  // The box size counts its own 8 header bytes. Version 0 with three references has a body of 24 +
  // 36 = 60 bytes and a box of 68; version 1 has 32 + 36 = 68 and 76.
  std::string box;
  const std::uint64_t total = body.size() + 8;
  for (int i = 3; i >= 0; --i) box.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
  return box + "sidx" + body;
}

// Each case asks for v-v2, so each manifest names a Representation v2 or expects the key to find
// it; all of them are static, so the clock is not read.
TEST(DashHlsMedia, EachSegmentForm) {
  const std::string in_video = "<AdaptationSet contentType=\"video\">";
  const Case cases[] = {
      {"template and timeline inherited attribute by attribute: timescale from the Period, the rest from the "
       "set, startNumber from the Representation; every identifier and width",
       mpd(kStatic, period("<SegmentTemplate timescale=\"1000\"/>" + in_video +
                           "<SegmentTemplate media=\"$RepresentationID$/$Bandwidth$/$Number%05d$-$Time$-$$.m4s\" "
                           "initialization=\"$RepresentationID$/init-$Bandwidth$.mp4\" startNumber=\"7\">"
                           "<SegmentTimeline><S t=\"1000\" d=\"2000\" r=\"2\"/><S d=\"1000\"/></SegmentTimeline>"
                           "</SegmentTemplate><Representation id=\"v1\" bandwidth=\"500\"/>"
                           "<Representation id=\"v2\" bandwidth=\"900\"><SegmentTemplate startNumber=\"1\"/>"
                           "</Representation></AdaptationSet>")),
       vod(2, 1,
           "#EXT-X-MAP:URI=\"" + kDir + "v2/init-900.mp4\"\n#EXTINF:2.000000,\n" + kDir +
               "v2/900/00001-1000-$.m4s\n#EXTINF:2.000000,\n" + kDir + "v2/900/00002-3000-$.m4s\n" +
               "#EXTINF:2.000000,\n" + kDir + "v2/900/00003-5000-$.m4s\n#EXTINF:1.000000,\n" + kDir +
               "v2/900/00004-7000-$.m4s\n")},
      {"template duration over the presentation: the last segment ends with it",
       mpd("type=\"static\" mediaPresentationDuration=\"PT7S\"",
           period(in_video + "<Representation id=\"v2\" bandwidth=\"1\"><SegmentTemplate timescale=\"90000\" "
                             "duration=\"180000\" startNumber=\"0\" media=\"s$Number$.ts\"/></Representation>"
                             "</AdaptationSet>")),
       vod(2, 0,
           "#EXTINF:2.000000,\n" + kDir + "s0.ts\n#EXTINF:2.000000,\n" + kDir + "s1.ts\n#EXTINF:2.000000,\n" + kDir +
               "s2.ts\n#EXTINF:1.000000,\n" + kDir + "s3.ts\n")},
      {"r=-1 repeats up to the next S@t, then up to the Period's end",
       mpd("type=\"static\" mediaPresentationDuration=\"PT8S\"",
           period(in_video + "<Representation id=\"v2\" bandwidth=\"1\"><SegmentTemplate timescale=\"10\" "
                             "media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"10\" r=\"-1\"/>"
                             "<S t=\"30\" d=\"20\" r=\"-1\"/></SegmentTimeline></SegmentTemplate></Representation>"
                             "</AdaptationSet>")),
       vod(2, 1,
           "#EXTINF:1.000000,\n" + kDir + "0.m4s\n#EXTINF:1.000000,\n" + kDir + "10.m4s\n#EXTINF:1.000000,\n" + kDir +
               "20.m4s\n#EXTINF:2.000000,\n" + kDir + "30.m4s\n#EXTINF:2.000000,\n" + kDir +
               "50.m4s\n#EXTINF:1.000000,\n" + kDir + "70.m4s\n")},
      {"presentationTimeOffset: media times past it, the Period's end counted from it",
       mpd("type=\"static\"",
           "<Period duration=\"PT3S\">" + in_video +
               "<Representation id=\"v2\" bandwidth=\"1\"><SegmentTemplate timescale=\"1000\" "
               "presentationTimeOffset=\"500000\" media=\"$Time$.m4s\"><SegmentTimeline><S t=\"500000\" d=\"1500\" "
               "r=\"5\"/></SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period>"),
       vod(2, 1, "#EXTINF:1.500000,\n" + kDir + "500000.m4s\n#EXTINF:1.500000,\n" + kDir + "501500.m4s\n")},
      {"SegmentList: addresses, media ranges, an initialization with a range",
       mpd("type=\"static\" mediaPresentationDuration=\"PT6S\"",
           period(in_video +
                  "<Representation id=\"v2\" bandwidth=\"1\"><BaseURL>media/file.mp4</BaseURL>"
                  "<SegmentList timescale=\"10\" duration=\"20\"><Initialization sourceURL=\"init.mp4\" range=\"0-99\"/>"
                  "<SegmentURL media=\"a.m4s\"/><SegmentURL mediaRange=\"100-199\"/>"
                  "<SegmentURL media=\"//other.example.org/c.m4s\" mediaRange=\"200-299\"/><SegmentURL media=\"d.m4s\"/>"
                  "</SegmentList></Representation></AdaptationSet>")),
       vod(2, 1,
           "#EXT-X-MAP:URI=\"" + kDir + "media/init.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:2.000000,\n" + kDir +
               "media/a.m4s\n#EXTINF:2.000000,\n#EXT-X-BYTERANGE:100@100\n" + kDir +
               "media/file.mp4\n#EXTINF:2.000000,\n#EXT-X-BYTERANGE:100@200\nhttps://other.example.org/c.m4s\n")},
      {"SegmentList with a timeline; a segment whose address the proxy cannot give is left out",
       mpd("type=\"static\" mediaPresentationDuration=\"PT6S\"",
           period(in_video +
                  "<Representation id=\"v2\" bandwidth=\"1\"><SegmentList><SegmentTimeline><S t=\"0\" d=\"1\"/>"
                  "<S d=\"2\" r=\"1\"/></SegmentTimeline><SegmentURL media=\"a\"/><SegmentURL media=\"refused\"/>"
                  "<SegmentURL media=\"c\"/></SegmentList></Representation></AdaptationSet>")),
       vod(2, 1, "#EXTINF:1.000000,\n" + kDir + "a\n#EXTINF:2.000000,\n" + kDir + "c\n")},
      {"bases at every level, each against the one above; query fields and encoded characters kept",
       mpd(kStatic, "<BaseURL>base/</BaseURL><Period><BaseURL>https://edge.example.net/p/</BaseURL>" + in_video +
                        "<BaseURL>/root/</BaseURL><SegmentTemplate timescale=\"1\" duration=\"4\" "
                        "media=\"s $Number$.m4s?tok=abc&amp;x=1&amp;n=%41\" initialization=\"i%20t.mp4\"/>"
                        "<Representation id=\"v1\" bandwidth=\"1\"><BaseURL>//other.example.org/r%20x/</BaseURL>"
                        "</Representation><Representation id=\"v2\" bandwidth=\"1\"><BaseURL> sub/ </BaseURL>"
                        "<BaseURL>ignored/</BaseURL></Representation></AdaptationSet></Period>"),
       vod(4, 1,
           "#EXT-X-MAP:URI=\"https://edge.example.net/root/sub/i%20t.mp4\"\n#EXTINF:4.000000,\n"
           "https://edge.example.net/root/sub/s%201.m4s?tok=abc&x=1&n=%41\n#EXTINF:4.000000,\n"
           "https://edge.example.net/root/sub/s%202.m4s?tok=abc&x=1&n=%41\n")},
      {"a Period without a duration ends where the next one starts",
       mpd("type=\"static\"",
           "<Period>" + in_video + "<Representation id=\"v2\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" "
           "duration=\"2\" media=\"$Number$.m4s\"/></Representation></AdaptationSet></Period>"
           "<Period start=\"PT3S\"><AdaptationSet contentType=\"audio\"/></Period>"),
       vod(2, 1, "#EXTINF:2.000000,\n" + kDir + "1.m4s\n#EXTINF:1.000000,\n" + kDir + "2.m4s\n")},
      {"no base: against the manifest's address, its query left behind",
       mpd(kStatic, period(in_video + "<Representation id=\"v2\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" "
                                      "duration=\"8\" media=\"../seg.m4s?a=1&amp;b=2\"/></Representation>"
                                      "</AdaptationSet>")),
       vod(8, 1, "#EXTINF:8.000000,\nhttps://cdn.example.com/live/seg.m4s?a=1&b=2\n")},
  };
  for (const auto& c : cases) {
    // All cases share the one key v-v2; the first case's v1 must not leak into v2's list.
    auto out = media(c.manifest, "v-v2");
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

TEST(DashHlsMedia, ManifestAddressesWithQueriesAndEncodedCharacters) {
  // The initialization is only a query, so it resolves to the manifest's own path with the new
  // query. The media address holds a space and an encoded slash, which must come out as %20 and
  // stay %2F.
  const std::string manifest =
      mpd(kStatic, period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                          "<SegmentTemplate timescale=\"1\" duration=\"8\" media=\"seg $Number$.m4s?x=1&amp;y=%2F\" "
                          "initialization=\"?init&amp;x=1\"/></Representation></AdaptationSet>"));
  const struct {
    const char* address;
    std::string init, segment;
  } cases[] = {
      {"https://cdn.example.com/live/ch%20a/manifest.mpd?tok=a%2Bb&x=1",
       "https://cdn.example.com/live/ch%20a/manifest.mpd?init&x=1",
       "https://cdn.example.com/live/ch%20a/seg%201.m4s?x=1&y=%2F"},
      {"HTTPS://CDN.example.com:443/a b/./c/../manifest.mpd?tok=1&x=1#frag",
       "https://cdn.example.com/a%20b/manifest.mpd?init&x=1", "https://cdn.example.com/a%20b/seg%201.m4s?x=1&y=%2F"},
  };
  // The first address keeps its encoded path. The second is normalized: a lower-case scheme, the
  // default port dropped, dot segments removed, the space encoded, and the fragment and old query
  // gone.
  for (const auto& c : cases) {
    auto out = proxy::dash::media_list(manifest, c.address, "v-v", at_ms(0), as_is, no_index);
    ASSERT_TRUE(out) << c.address << ": " << out.error();
    EXPECT_EQ(*out, vod(8, 1, "#EXT-X-MAP:URI=\"" + c.init + "\"\n#EXTINF:8.000000,\n" + c.segment + "\n")) << c.address;
  }
}

TEST(DashHlsMedia, SegmentBaseReadsItsIndex) {
  // The first reference is 500 bytes of media lasting 90000/90000 = 1 s. The second is a nested
  // index (type 1) of 300 bytes, which is not listed but whose bytes are skipped. The third is 700
  // bytes lasting 2 s.
  const std::vector<std::tuple<int, std::uint32_t, std::uint32_t>> refs = {
      {0, 500, 90000}, {1, 300, 5}, {0, 700, 180000}};
  const struct {
    const char* name;
    std::string box;
    std::string initialization;
  } cases[] = {
      {"version 0, an Initialization range", sidx_box(0, 90000, 0, 10, refs), "<Initialization range=\"0-999\"/>"},
      {"version 1, the initialization before the index", sidx_box(1, 90000, 0, 10, refs), ""},
  };
  for (const auto& c : cases) {
    const std::string manifest =
        mpd(kStatic, period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                            "<BaseURL>v.mp4?sig=1&amp;e=2</BaseURL><SegmentBase indexRange=\"1000-1199\">" +
                            c.initialization + "</SegmentBase></Representation></AdaptationSet>"));
    // Records each index fetch as "address first-last", so the test can check that the range came
    // from indexRange and was asked for only once.
    std::vector<std::string> asked;
    const auto fetch = [&](std::string_view address, std::uint64_t first, std::uint64_t last) -> core::Result<std::string> {
      asked.push_back(std::string(address) + " " + std::to_string(first) + "-" + std::to_string(last));
      // The box is shorter than the 200 bytes indexRange spans. The media is placed after the box
      // itself, as anchor shows.
      return c.box;
    };
    auto out = media(manifest, "v-v", {}, at_ms(0), fetch);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    const std::string file = kDir + "v.mp4?sig=1&e=2";
    // Media starts after the index box plus its first offset. For version 0 that is 1000 + 68 + 10
    // = 1078, so the first segment is 500@1078 and the third 700@1878, past the 300 nested bytes
    // (anchor + 500 + 300).
    const std::uint64_t anchor = 1000 + c.box.size() + 10;
    // Both cases expect the initialization as 1000@0: the version 0 case takes it from its range
    // 0-999, and the version 1 case, which has no Initialization, from the bytes ahead of
    // indexRange.
    EXPECT_EQ(*out, vod(2, 1,
                        "#EXT-X-MAP:URI=\"" + file + "\",BYTERANGE=\"1000@0\"\n#EXTINF:1.000000,\n" +
                            "#EXT-X-BYTERANGE:500@" + std::to_string(anchor) + "\n" + file +
                            "\n#EXTINF:2.000000,\n#EXT-X-BYTERANGE:700@" + std::to_string(anchor + 800) + "\n" +
                            file + "\n"))
        << c.name;
    // The file is resolved from the BaseURL with its query kept, and only indexRange's bytes are
    // asked for.
    EXPECT_EQ(asked, std::vector<std::string>{file + " 1000-1199"}) << c.name;
  }
  const std::string manifest =
      mpd(kStatic, period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                          "<SegmentBase indexRange=\"10-20\"/></Representation></AdaptationSet>"));
  // When the index fetch fails, the whole list fails, with the fetch's own message and no wording
  // added.
  auto failed = media(manifest, "v-v", {}, at_ms(0),
                      [](std::string_view, std::uint64_t, std::uint64_t) -> core::Result<std::string> {
                        return core::err("upstream answered 404");
                      });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "upstream answered 404");
}

// Where MPEG-TS carries every codec a Representation names (its own @codecs or its set's) and the
// Period has an initialization, each segment is named by its remux address (the segment and the
// initialization with their byte ranges), with no EXT-X-MAP or EXT-X-BYTERANGE; other codecs, no
// codecs, or no initialization keep the fMP4 list.
TEST(DashHlsMedia, SegmentsOfCodecsMpegTsCarriesAreNamedForTheirRemux) {
  // The remux callback's answer replaces a segment's address in the list. It writes "ts", the
  // segment (with its range when ranged), "|" and the initialization, so the expected lists show
  // exactly which parts were passed.
  const auto remux = [](const proxy::AddressPart& segment, const proxy::AddressPart& init) {
    const auto text = [](const proxy::AddressPart& p) {
      return p.address + (p.ranged ? " " + std::to_string(p.first) + "-" + std::to_string(p.last) : "");
    };
    return std::optional<std::string>("ts " + text(segment) + " | " + text(init));
  };
  // A static manifest of 4 s with one video set, so 2-s segments give two of them.
  const auto video = [](const std::string& set_attributes, const std::string& inside) {
    return mpd("type=\"static\" mediaPresentationDuration=\"PT4S\"",
               period("<AdaptationSet contentType=\"video\"" + set_attributes + ">" + inside + "</AdaptationSet>"));
  };
  // The remuxed form: no EXT-X-MAP, and each segment paired with v/init.mp4. two_mp4 below holds
  // the same two segments as an fMP4 list with its map.
  const std::string two_ts = "#EXTINF:2.000000,\nts " + kDir + "v/1.m4s | " + kDir + "v/init.mp4\n#EXTINF:2.000000,\nts " +
                             kDir + "v/2.m4s | " + kDir + "v/init.mp4\n";
  const std::string two_mp4 = "#EXT-X-MAP:URI=\"" + kDir + "v/init.mp4\"\n#EXTINF:2.000000,\n" + kDir +
                              "v/1.m4s\n#EXTINF:2.000000,\n" + kDir + "v/2.m4s\n";
  // Two references of 500 and 700 bytes, each 2000/1000 = 2 s, with a first offset of 0. The box
  // is 24 + 24 + 8 = 56 bytes, so anchor is 1056 and indexRange 1000-1055 ends just before the
  // media; the segments are 1056-1555 and 1556-2255.
  const std::string sidx = sidx_box(0, 1000, 0, 0, {{0, 500, 2000}, {0, 700, 2000}});
  const std::string file = kDir + "v.mp4";
  const std::uint64_t anchor = 1000 + sidx.size();
  const Case cases[] = {
      {"H.264 and AAC", video("", kTemplate + "<Representation id=\"v\" bandwidth=\"1\" codecs=\"avc1.64001f,mp4a.40.2\"/>"),
       vod(2, 1, two_ts)},
      {"the set's codecs", video(" codecs=\"hvc1.1.6.L93.B0\"", kTemplate + "<Representation id=\"v\" bandwidth=\"1\"/>"),
       vod(2, 1, two_ts)},
      {"MPEG-4 Visual", video("", kTemplate + "<Representation id=\"v\" bandwidth=\"1\" codecs=\"mp4v.20.9\"/>"),
       vod(2, 1, two_mp4)},
      {"a codec besides one carried", video("", kTemplate + "<Representation id=\"v\" bandwidth=\"1\" codecs=\"avc1.64001f,wvtt\"/>"),
       vod(2, 1, two_mp4)},
      {"no codecs", video("", kTemplate + "<Representation id=\"v\" bandwidth=\"1\"/>"), vod(2, 1, two_mp4)},
      {"no initialization",
       video("", "<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"$RepresentationID$/$Number$.m4s\"/>"
                 "<Representation id=\"v\" bandwidth=\"1\" codecs=\"avc1.64001f\"/>"),
       vod(2, 1, "#EXTINF:2.000000,\n" + kDir + "v/1.m4s\n#EXTINF:2.000000,\n" + kDir + "v/2.m4s\n")},
      {"byte ranges of one file",
       video("", "<Representation id=\"v\" bandwidth=\"1\" codecs=\"avc1.64001f\"><BaseURL>v.mp4</BaseURL>"
                 "<SegmentBase indexRange=\"1000-" + std::to_string(anchor - 1) +
                 "\"><Initialization range=\"0-999\"/></SegmentBase></Representation>"),
       vod(2, 1, "#EXTINF:2.000000,\nts " + file + " " + std::to_string(anchor) + "-" + std::to_string(anchor + 499) +
                     " | " + file + " 0-999\n#EXTINF:2.000000,\nts " + file + " " + std::to_string(anchor + 500) + "-" +
                     std::to_string(anchor + 1199) + " | " + file + " 0-999\n")},
  };
  for (const auto& c : cases) {
    // The fetch always answers with sidx, but only the byte-range case has a SegmentBase that
    // reads it.
    const auto out = proxy::dash::media_list(
        c.manifest, kAddr, "v-v", at_ms(0), as_is,
        [&](std::string_view, std::uint64_t, std::uint64_t) -> core::Result<std::string> { return sidx; }, {}, remux);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

TEST(DashHlsSidx, BoxesAndRefusals) {
  // One media reference of 100 bytes lasting 1000/1000 = 1 s, with a first offset of 0.
  const std::string good = sidx_box(0, 1000, 0, 0, {{0, 100, 1000}});
  // A 12-byte box of another type. It goes ahead of the index in the first case and stands alone
  // in the no-sidx case.
  const std::string styp = std::string("\0\0\0\x0cstypmsdh", 12);
  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // empty: read
  } cases[] = {
      {"a box before the index", styp + good, ""},
      {"cut short", good.substr(0, good.size() - 1), "DASH segment index is cut short"},
      {"no sidx", styp, "DASH segment index has no sidx box"},
      {"a timescale of 0", sidx_box(0, 0, 0, 0, {{0, 1, 1}}), "DASH segment index has a timescale of 0"},
      {"only nested references", sidx_box(1, 1, 0, 0, {{1, 1, 1}}), "DASH segment index has no media references"},
      {"a box claiming more than it has", std::string("\xff\xff\xff\xffsidx", 8), "DASH segment index is cut short"},
      {"a large size field", std::string("\0\0\0\1sidx\xff\xff\xff\xff\xff\xff\xff\xff", 16),
       "DASH segment index is cut short"},
  };
  for (const auto& c : cases) {
    // 50 is where the bytes sit in the file. With a first offset of 0, the one reference must
    // begin at 50 + bytes.size(), right after the box; in the first case that size includes the 12
    // bytes ahead of it.
    auto sidx = proxy::dash::read_sidx(c.bytes, 50);
    if (c.error.empty()) {
      ASSERT_TRUE(sidx) << c.name << ": " << sidx.error();
      ASSERT_EQ(sidx->references.size(), 1u);
      EXPECT_EQ(sidx->references[0].offset, 50 + c.bytes.size());
    } else {
      ASSERT_FALSE(sidx) << c.name;
      EXPECT_EQ(sidx.error(), c.error) << c.name;
    }
  }
}

TEST(DashHlsMedia, PeriodsJoinWithDiscontinuities) {
  // Each Period's addresses sit under its own prefix, p1/ or p2/, with 2-s segments at timescale
  // 1.
  const auto templ = [](const std::string& p) {
    return "<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"" + p + "/$RepresentationID$/$Number$.m4s\" "
           "initialization=\"" + p + "/$RepresentationID$/init.mp4\"/>";
  };
  // p1 lasts 4 s (two segments) and p2 the 2 s left of 6 (one segment). In p2 the audio set comes
  // first and sd comes before hd, so v-hd must be matched by id, not by position. p1's audio
  // Representation has no id, so it is keyed a0.0 and its empty $RepresentationID$ gives
  // p1//init.mp4; in p2, the same key finds x by place.
  const std::string manifest = mpd(
      "type=\"static\" mediaPresentationDuration=\"PT6S\"",
      "<Period id=\"p1\" duration=\"PT4S\"><AdaptationSet contentType=\"video\">" + templ("p1") +
          "<Representation id=\"hd\" bandwidth=\"2\"/><Representation id=\"sd\" bandwidth=\"1\"/></AdaptationSet>"
          "<AdaptationSet contentType=\"audio\">" + templ("p1") + "<Representation bandwidth=\"1\"/></AdaptationSet>"
          "</Period><Period id=\"p2\"><AdaptationSet contentType=\"audio\">" + templ("p2") +
          "<Representation id=\"x\" bandwidth=\"1\"/></AdaptationSet><AdaptationSet contentType=\"video\">" +
          templ("p2") + "<Representation id=\"sd\" bandwidth=\"1\"/><Representation id=\"hd\" bandwidth=\"2\"/>"
          "</AdaptationSet></Period>");
  const Case cases[] = {
      {"v-hd", "",
       vod(2, 1,
           "#EXT-X-MAP:URI=\"" + kDir + "p1/hd/init.mp4\"\n#EXTINF:2.000000,\n" + kDir +
               "p1/hd/1.m4s\n#EXTINF:2.000000,\n" + kDir + "p1/hd/2.m4s\n#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"" +
               kDir + "p2/hd/init.mp4\"\n#EXTINF:2.000000,\n" + kDir + "p2/hd/1.m4s\n")},
      {"a0.0", "",
       vod(2, 1,
           "#EXT-X-MAP:URI=\"" + kDir + "p1//init.mp4\"\n#EXTINF:2.000000,\n" + kDir + "p1//1.m4s\n#EXTINF:2.000000,\n" + kDir +
               "p1//2.m4s\n#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"" + kDir + "p2/x/init.mp4\"\n#EXTINF:2.000000,\n" +
               kDir + "p2/x/1.m4s\n")},
  };
  auto m = master(manifest);
  ASSERT_TRUE(m) << m.error();
  for (const auto& c : cases) {
    // The master must name each key that is asked for below.
    EXPECT_NE(m->find(list_at(c.name)), std::string::npos) << *m;
    auto out = media(manifest, c.name);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    // At each change of Period the list gets EXT-X-DISCONTINUITY and a new EXT-X-MAP before that
    // Period's segments.
    EXPECT_EQ(*out, c.expected) << c.name;
  }
}

TEST(DashHlsMedia, AKeyOfALaterPeriodIsFound) {
  // A live window whose first Period (an insert) has other Representations than the programme.
  const auto in_period = [](const std::string& start, const std::string& id) {
    return "<Period start=\"" + start + "\"><AdaptationSet contentType=\"video\"><Representation id=\"" + id +
           "\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" duration=\"2\" media=\"" + id +
           "-$Number$.m4s\"/></Representation></AdaptationSet></Period>";
  };
  // The window is 8 s and now is 10 s after the start. insert (0-6 s) gives segments 1 to 3, and
  // main, from 6 s, has ended 1 (6-8 s) and 2 (8-10 s).
  const std::string manifest =
      mpd("type=\"dynamic\" availabilityStartTime=\"2026-12-17T08:00:00Z\" timeShiftBufferDepth=\"PT8S\"",
          in_period("PT0S", "insert") + in_period("PT6S", "main"));
  const std::int64_t start = *proxy::dash::date_time_ms("2026-12-17T08:00:00Z");
  // Either key names the programme's one video Representation: by id in its own Period, by place
  // in the other.
  const std::string expected = "#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:2.000000,\n" + kDir +
                               "insert-1.m4s\n#EXTINF:2.000000,\n" + kDir + "insert-2.m4s\n#EXTINF:2.000000,\n" +
                               kDir + "insert-3.m4s\n#EXT-X-DISCONTINUITY\n#EXTINF:2.000000,\n" + kDir +
                               "main-1.m4s\n#EXTINF:2.000000,\n" + kDir + "main-2.m4s\n";
  for (const char* key : {"v-main", "v-insert"}) {
    auto out = media(manifest, key, {}, at_ms(start + 10'000));
    ASSERT_TRUE(out) << key << ": " << out.error();
    EXPECT_TRUE(out->ends_with(expected)) << key << ":\n" << *out;
  }
  // Once the insert has left the window, the numbers move on past every one the list had.
  auto before = media(manifest, "v-main", {}, at_ms(start + 10'000));
  // At 16 s, with only main's Period left, main has run to segment 5 (14-16 s). All its numbers
  // must exceed the highest one given before, and main-2 and main-3 stay one apart.
  auto after = media(mpd("type=\"dynamic\" availabilityStartTime=\"2026-12-17T08:00:00Z\" "
                         "timeShiftBufferDepth=\"PT8S\"",
                         in_period("PT6S", "main")),
                     "v-main", {}, at_ms(start + 16'000));
  ASSERT_TRUE(before && after);
  long highest_before = 0;
  for (const auto& [address, sequence] : sequences(*before)) highest_before = std::max(highest_before, sequence);
  const auto later = sequences(*after);
  ASSERT_FALSE(later.empty()) << *after;
  for (const auto& [address, sequence] : later) EXPECT_GT(sequence, highest_before) << address;
  EXPECT_EQ(later.at(kDir + "main-2.m4s") + 1, later.at(kDir + "main-3.m4s"));
}

// The live tests' clock: availabilityStartTime and a time after it.
const std::string kStart = "2026-12-17T08:00:00Z";
// Dereferenced without a check: the test's own start time must read.
const std::int64_t kStartMs = *proxy::dash::date_time_ms(kStart);

// A dynamic manifest with kStart and a 2-s update period, holding one Period at 0 with one video
// set. extra adds a window or other attributes.
std::string live(const std::string& extra, const std::string& representation) {
  return mpd("type=\"dynamic\" availabilityStartTime=\"" + kStart + "\" minimumUpdatePeriod=\"PT2S\" " + extra,
             "<Period start=\"PT0S\"><AdaptationSet contentType=\"video\">" + representation +
                 "</AdaptationSet></Period>");
}

// Case one: at 3600.5 s with 2-s segments, 1800 have ended, the last at index 1799, numbered 10 +
// 1799 = 1809; a 10-s window keeps five, 1805 to 1809. Case two: the Period starts at 100 s, so at
// 3700.5 s its own clock reads 3600.5 s; the last whole $Time$ segment is 3598-3600, and a 6-s
// window keeps 3594, 3596 and 3598.
TEST(DashHlsLive, ListsWhatTheClockMakesAvailable) {
  const struct {
    const char* name;
    std::string manifest;
    // Case three: at 3601 s, the repeat of a hundred million is cut to the segments ended by 3600
    // s, 1797 to 1799. Case four: at 61 s the last ended segment is 29 (58-60 s), and a 1-s window
    // still gets 27 to 29. Case five: 5 s before the start nothing has ended, so the body is empty
    // and the sequence is 0.
    std::int64_t now_after_start_ms;
    std::string expected_body;  // after the media sequence line
    long sequence;
  } cases[] = {
      {"a template without a timeline reckoned from the clock, within the time-shift window",
       live("timeShiftBufferDepth=\"PT10S\"",
            "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1000\" duration=\"2000\" "
            "startNumber=\"10\" media=\"$Number$.m4s\" initialization=\"init.mp4\"/></Representation>"),
       3'600'500,
       "#EXT-X-MAP:URI=\"" + kDir + "init.mp4\"\n#EXTINF:2.000000,\n" + kDir + "1805.m4s\n#EXTINF:2.000000,\n" +
           kDir + "1806.m4s\n#EXTINF:2.000000,\n" + kDir + "1807.m4s\n#EXTINF:2.000000,\n" + kDir +
           "1808.m4s\n#EXTINF:2.000000,\n" + kDir + "1809.m4s\n",
       1805},
      {"r=-1 repeats up to now; a Period start shifts the clock",
       mpd("type=\"dynamic\" availabilityStartTime=\"" + kStart + "\" timeShiftBufferDepth=\"PT6S\"",
           "<Period start=\"PT100S\"><AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
           "<SegmentTemplate timescale=\"1\" media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"2\" r=\"-1\"/>"
           "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period>"),
       3'700'500,
       "#EXTINF:2.000000,\n" + kDir + "3594.m4s\n#EXTINF:2.000000,\n" + kDir + "3596.m4s\n#EXTINF:2.000000,\n" +
           kDir + "3598.m4s\n",
       100'000'000 + 1797},
      {"a repeat of a hundred million cut to the window by arithmetic",
       live("timeShiftBufferDepth=\"PT6S\"",
            "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" media=\"$Number$.m4s\" "
            "startNumber=\"0\"><SegmentTimeline><S t=\"0\" d=\"2\" r=\"100000000\"/></SegmentTimeline>"
            "</SegmentTemplate></Representation>"),
       3'601'000,
       "#EXTINF:2.000000,\n" + kDir + "1797.m4s\n#EXTINF:2.000000,\n" + kDir + "1798.m4s\n#EXTINF:2.000000,\n" +
           kDir + "1799.m4s\n",
       1797},
      {"a window shorter than three segments still lists three",
       live("timeShiftBufferDepth=\"PT1S\"",
            "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" duration=\"2\" "
            "media=\"$Number$.m4s\" startNumber=\"0\"/></Representation>"),
       61'000,
       "#EXTINF:2.000000,\n" + kDir + "27.m4s\n#EXTINF:2.000000,\n" + kDir + "28.m4s\n#EXTINF:2.000000,\n" + kDir +
           "29.m4s\n",
       27},
      {"nothing available yet",
       live("", "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" duration=\"2\" "
                "media=\"$Number$.m4s\"/></Representation>"),
       -5000, "", 0},
  };
  for (const auto& c : cases) {
    auto out = media(c.manifest, "v-v", {}, at_ms(kStartMs + c.now_after_start_ms));
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    const std::size_t sequence_line = out->find("#EXT-X-MEDIA-SEQUENCE:");
    ASSERT_NE(sequence_line, std::string::npos) << *out;
    const std::size_t body = out->find('\n', sequence_line) + 1;
    EXPECT_EQ(out->substr(body), c.expected_body) << c.name;
    // 22 is the length of the media-sequence tag, so what follows is the first segment's number.
    EXPECT_EQ(std::stol(out->substr(sequence_line + 22)), c.sequence) << c.name;
    // A live list must neither end nor call itself VOD, so that players keep reloading it.
    EXPECT_EQ(out->find("#EXT-X-ENDLIST"), std::string::npos) << c.name;
    EXPECT_EQ(out->find("#EXT-X-PLAYLIST-TYPE"), std::string::npos) << c.name;
  }
}

TEST(DashHlsLive, WithoutAWindowKeepsAFewMinutesEndingAtTheEdge) {
  const std::string manifest =
      live("", "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1000\" duration=\"2000\" "
               "media=\"$Number$.m4s\"/></Representation>");
  // 36,001.3 s in with 2-s segments numbered from 1. Between 60 and 151 segments means roughly two
  // to five minutes of 2-s segments.
  const std::int64_t now = kStartMs + 36'000'000 + 1'300;  // ten hours in
  auto out = media(manifest, "v-v", {}, at_ms(now));
  ASSERT_TRUE(out) << out.error();
  const auto segments = sequences(*out);
  EXPECT_GE(segments.size(), 60u);
  EXPECT_LE(segments.size(), 151u);
  // A player starting at the last segment starts within a segment of the live edge: it ended
  // 1.3 s ago (segment 18000 covers 35,998-36,000 s and is numbered from 1).
  long last = 0;
  for (const auto& [address, sequence] : segments) last = std::max(last, sequence);
  EXPECT_EQ(last, 18000);
  EXPECT_EQ(segments.at(kDir + "18000.m4s"), 18000);
}

TEST(DashHlsLive, ASlidingWindowKeepsEachSegmentsNumber) {
  // Six segments (r=5) of 2 s from first_t, under a 30-s window, so every segment that has ended
  // is listed.
  const auto manifest = [](const std::string& media_template, const std::string& start_number, int first_t) {
    return live("timeShiftBufferDepth=\"PT30S\"",
                "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1000\" media=\"" +
                    media_template + "\"" + start_number + "><SegmentTimeline><S t=\"" + std::to_string(first_t) +
                    "\" d=\"2000\" r=\"5\"/></SegmentTimeline></SegmentTemplate></Representation>");
  };
  // Before: t from 8000 to 18000, read at 20.5 s. After: t from 12000 to 22000, read at 24.5 s.
  // The four at 12000 to 18000 appear in both and must keep their numbers, whether those come from
  // a startNumber that moves from 5 to 7 or from the times alone.
  const struct {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"$Number$ with startNumber moved along", manifest("n$Number$.m4s", " startNumber=\"5\"", 8000),
       manifest("n$Number$.m4s", " startNumber=\"7\"", 12000)},
      {"$Time$ with startNumber moved along", manifest("t$Time$.m4s", " startNumber=\"5\"", 8000),
       manifest("t$Time$.m4s", " startNumber=\"7\"", 12000)},
      {"$Time$ without startNumber", manifest("t$Time$.m4s", "", 8000), manifest("t$Time$.m4s", "", 12000)},
  };
  for (const auto& c : cases) {
    auto before = media(c.before, "v-v", {}, at_ms(kStartMs + 20'500));
    auto after = media(c.after, "v-v", {}, at_ms(kStartMs + 24'500));
    ASSERT_TRUE(before && after) << c.name;
    const auto a = sequences(*before), b = sequences(*after);
    ASSERT_EQ(a.size(), 6u) << c.name << "\n" << *before;
    ASSERT_EQ(b.size(), 6u) << c.name << "\n" << *after;
    std::size_t shared = 0;
    for (const auto& [address, sequence] : b) {
      // Only addresses found in both lists are compared. Segments that left or joined the window
      // have nothing to match.
      if (!a.contains(address)) continue;
      ++shared;
      EXPECT_EQ(a.at(address), sequence) << c.name << ": " << address;
    }
    EXPECT_EQ(shared, 4u) << c.name;
  }
}

TEST(DashHlsBounds, ExpansionsFitTheLimitsOrAreRefused) {
  const std::string in_set = "<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">";
  // 500,000 SegmentURLs in a 100-day presentation. Counted against 1000 segments, they are
  // refused; with 2,000,000 allowed, the text outgrows 1 MiB instead.
  std::string many_urls = "<MPD type=\"static\" mediaPresentationDuration=\"P100D\"><Period>" + in_set +
                          "<SegmentList duration=\"1\">";
  for (int i = 0; i < 500'000; ++i) many_urls.append("<SegmentURL media=\"s").append(std::to_string(i)).append("\"/>");
  many_urls += "</SegmentList></Representation></AdaptationSet></Period></MPD>";
  // 70,000 Periods of 1 s with one segment each: over 1000 under the small limits, but listed
  // under the defaults with 69,999 discontinuities, one between each pair.
  std::string many_periods = "<MPD type=\"static\">";
  for (int i = 0; i < 70'000; ++i)
    many_periods += "<Period duration=\"PT1S\"><AdaptationSet contentType=\"video\"><Representation id=\"v\" "
                    "bandwidth=\"1\"><SegmentTemplate timescale=\"1\" duration=\"1\" media=\"$Number$\"/>"
                    "</Representation></AdaptationSet></Period>";
  many_periods += "</MPD>";
  const std::string repeats =
      mpd("type=\"static\" mediaPresentationDuration=\"P10Y\"",
          period(in_set + "<SegmentTemplate timescale=\"1\" media=\"$Number$\"><SegmentTimeline>"
                          "<S t=\"0\" d=\"2\" r=\"100000000\"/></SegmentTimeline></SegmentTemplate>"
                          "</Representation></AdaptationSet>"));
  // P100Y is 3,153,600,000 s, so at 2 s per segment that is about 1.58 billion segments against
  // the default bound of 2,000,000.
  const std::string century =
      mpd("type=\"static\" mediaPresentationDuration=\"P100Y\"",
          period(in_set + "<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\"/>"
                          "</Representation></AdaptationSet>"));
  // The window reaches back further than the clock: an hour in, at most 3600 one-second segments
  // have ended, which is still over 1000.
  const std::string long_window =
      live("timeShiftBufferDepth=\"P9999Y\"",
           "<Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate timescale=\"1\" duration=\"1\" "
           "media=\"$Number$\"/></Representation>");
  // 1 MiB of list text, 1000 segments and 16 streams, as the error texts and
  // ManyRepresentationsAreKeyedInOnePass bear out.
  const Limits small{std::size_t(1) << 20, 1000, 16};
  const struct {
    const char* name;
    const std::string& manifest;
    Limits limits;
    std::string error;  // empty: listed
  } cases[] = {
      {"a repeat of a hundred million", repeats, small, "DASH media list would have more than 1000 segments"},
      {"a template over a hundred years", century, Limits{}, "DASH media list would have more than 2000000 segments"},
      {"half a million addresses, counted", many_urls, small, "DASH media list would have more than 1000 segments"},
      {"half a million addresses, measured", many_urls, Limits{std::size_t(1) << 20, 2'000'000, 16},
       "DASH media list larger than 1048576 bytes"},
      {"seventy thousand Periods", many_periods, small, "DASH media list would have more than 1000 segments"},
      {"seventy thousand Periods within the default limits", many_periods, Limits{}, ""},
      {"a live window of ten thousand years", long_window, small, "DASH media list would have more than 1000 segments"},
  };
  for (const auto& c : cases) {
    // An hour after kStart. Only the live case reads the clock.
    auto out = media(c.manifest, "v-v", c.limits, at_ms(kStartMs + 3'600'000));
    if (c.error.empty()) {
      ASSERT_TRUE(out) << c.name << ": " << out.error();
      // The one case that is listed is the Periods one, so its discontinuity count is what gets
      // checked.
      EXPECT_EQ(count_of(*out, "#EXT-X-DISCONTINUITY"), 69'999u) << c.name;
      EXPECT_LE(out->size(), c.limits.max_list_bytes) << c.name;
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error(), c.error) << c.name;
    }
  }
}

TEST(DashHlsBounds, ManyRepresentationsAreKeyedInOnePass) {
  std::string reps;
  // 100,000 ids, r0 to r99999, followed by a second r7. The first r7 is then keyed by place as
  // v0.7, and the second as v0.100000.
  for (int i = 0; i < 100'000; ++i) reps += "<Representation id=\"r" + std::to_string(i) + "\" bandwidth=\"1\"/>";
  reps += "<Representation id=\"r7\" bandwidth=\"1\"/>";
  const std::string manifest =
      mpd(kStatic, period("<AdaptationSet contentType=\"video\">" + kTemplate + reps + "</AdaptationSet>"));
  // Under the small limits, the master names only 16 of the 100,001 Representations.
  auto m = master(manifest, Limits{std::size_t(1) << 20, 1000, 16});
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(count_of(*m, "#EXT-X-STREAM-INF"), 16u);
  // A repeated id is named by place; the others by id.
  EXPECT_NE(m->find(list_at("v0.7") + "\n"), std::string::npos) << *m;
  // Keys the master did not name still find their Representation: four 2-s segments over 8 s, the
  // last being r99999/4.m4s.
  auto last = media(manifest, "v-r99999");
  ASSERT_TRUE(last) << last.error();
  EXPECT_NE(last->find(kDir + "r99999/4.m4s\n"), std::string::npos) << *last;
  auto repeated = media(manifest, "v0.100000");
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_NE(repeated->find(kDir + "r7/1.m4s\n"), std::string::npos) << *repeated;
}

TEST(DashHlsBounds, HostileValuesAreRefusedOrReadSafely) {
  // Wraps segment elements in one video Representation of a 10-s static presentation, so each case
  // writes only its segment description.
  const auto rep = [](const std::string& segments) {
    return mpd("type=\"static\" mediaPresentationDuration=\"PT10S\"",
               period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">" + segments +
                      "</Representation></AdaptationSet>"));
  };
  const std::string huge = "4611686018427387904";  // 2^62, the largest number read
  // A refused case must give exactly its reason. Times past 128 bits, a duration of 2^62 and a
  // Representation without segment elements are still listed.
  const struct {
    const char* name;
    std::string manifest;
    std::string error;  // empty: listed
  } cases[] = {
      {"a duration past every integer",
       rep("<SegmentTemplate media=\"$Number$\"><SegmentTimeline><S d=\"99999999999999999999999\"/>"
           "</SegmentTimeline></SegmentTemplate>"),
       "DASH manifest gives no segments for a Representation"},
      {"timescale 0", rep("<SegmentTemplate timescale=\"0\" duration=\"1\" media=\"$Number$\"/>"),
       "DASH manifest has a segment timescale of 0"},
      {"duration 0", rep("<SegmentTemplate duration=\"0\" media=\"$Number$\"/>"),
       "DASH manifest gives no segments for a Representation"},
      {"a negative duration", rep("<SegmentTemplate duration=\"-2\" media=\"$Number$\"/>"),
       "DASH manifest has a segment timing that does not read"},
      {"a width of 99999", rep("<SegmentTemplate duration=\"1\" media=\"$Number%099999d$\"/>"),
       "DASH manifest has a segment template that cannot be read"},
      {"an unknown identifier", rep("<SegmentTemplate duration=\"1\" media=\"$Foo$\"/>"),
       "DASH manifest has a segment template that cannot be read"},
      {"an open identifier", rep("<SegmentTemplate duration=\"1\" media=\"a$Number\"/>"),
       "DASH manifest has a segment template that cannot be read"},
      {"a format on the id", rep("<SegmentTemplate duration=\"1\" media=\"$RepresentationID%02d$\"/>"),
       "DASH manifest has a segment template that cannot be read"},
      {"times at the bound",
       rep("<SegmentTemplate timescale=\"1\" startNumber=\"" + huge + "\" media=\"$Number$-$Time$\"><SegmentTimeline><S t=\"" +
           huge + "\" d=\"" + huge + "\" r=\"" + huge + "\"/></SegmentTimeline></SegmentTemplate>"),
       "DASH manifest gives no segments for a Representation"},
      {"repeats whose times add up past 128 bits",
       rep("<SegmentTemplate timescale=\"1\" media=\"$Time$\"><SegmentTimeline><S t=\"0\" d=\"" + huge + "\" r=\"" +
           huge + "\"/><S d=\"" + huge + "\" r=\"" + huge + "\"/><S d=\"" + huge + "\" r=\"" + huge +
           "\"/></SegmentTimeline></SegmentTemplate>"),
       ""},
      {"a duration at the bound", rep("<SegmentTemplate timescale=\"1\" duration=\"" + huge + "\" media=\"x\"/>"), ""},
      {"no template attributes at all", rep("<SegmentTemplate/>"), "DASH manifest gives no segments for a Representation"},
      {"a list without addresses", rep("<SegmentList duration=\"1\"/>"),
       "DASH manifest gives no segments for a Representation"},
      {"an index range that does not read", rep("<SegmentBase indexRange=\"9-1\"/>"),
       "DASH manifest has a segment timing that does not read"},
      {"no segment elements: the file is one segment", rep(""), ""},
      {"a live manifest without its start",
       mpd("type=\"dynamic\"", period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                                      "<SegmentTemplate duration=\"1\" media=\"$Number$\"/></Representation>"
                                      "</AdaptationSet>")),
       "DASH live manifest has no availabilityStartTime"},
      {"a live start that does not read",
       mpd("type=\"dynamic\" availabilityStartTime=\"yesterday\"",
           period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\"><SegmentTemplate "
                  "duration=\"1\" media=\"$Number$\"/></Representation></AdaptationSet>")),
       "DASH live manifest has no availabilityStartTime"},
      {"a static template with no end",
       mpd("type=\"static\"", period("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                                     "<SegmentTemplate duration=\"1\" media=\"$Number$\"/></Representation>"
                                     "</AdaptationSet>")),
       "DASH manifest gives no duration for a Period"},
  };
  for (const auto& c : cases) {
    // Every case runs under the small limits. now is kStart itself, so the live cases fail on
    // their start time, not on the clock.
    auto out = media(c.manifest, "v-v", Limits{std::size_t(1) << 20, 1000, 16}, at_ms(kStartMs));
    if (c.error.empty()) {
      EXPECT_TRUE(out) << c.name << ": " << out.error();
    } else {
      ASSERT_FALSE(out) << c.name << ":\n" << *out;
      EXPECT_EQ(out.error(), c.error) << c.name;
    }
  }
}

// P1Y counts as 365 days and P1M as 30 days. A fraction is allowed only on seconds and is cut to
// whole ms, so PT1.23456S gives 1234. Negatives, missing units, units in the wrong place or order,
// and overflow all give nullopt.
TEST(DashHlsTime, DurationsAndDates) {
  const struct {
    const char* text;
    std::optional<std::int64_t> ms;
  } durations[] = {
      {"PT2S", 2000},           {"PT0.5S", 500},        {"PT1M30.25S", 90'250},
      {"P1DT1H", 90'000'000},   {"P1Y", 31'536'000'000}, {"P1M", 2'592'000'000},
      {"PT1.23456S", 1234},     {"PT0S", 0},            {"P100Y", 3'153'600'000'000},
      {"", std::nullopt},       {"P", std::nullopt},    {"PT", std::nullopt},
      {"-PT2S", std::nullopt},  {"PT2", std::nullopt},  {"P2H", std::nullopt},
      {"PT1.5M", std::nullopt}, {"PT2S1M", std::nullopt}, {"P99999999999Y", std::nullopt},
      {"P999999999999999999999D", std::nullopt},
  };
  for (const auto& c : durations) EXPECT_EQ(proxy::dash::duration_ms(c.text), c.ms) << c.text;
  // A zone offset is subtracted to reach UTC, so +01:00 an hour later and -01:00 an hour earlier
  // read the same instant as Z, and no zone reads as UTC. Impossible days or months, a date alone,
  // an offset without minutes and a five-digit year give nullopt.
  const struct {
    const char* text;
    std::optional<std::int64_t> ms;
  } dates[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5Z", 1500},
      {"2000-03-01T00:00:00Z", 951'868'800'000},
      {"2000-03-01T01:00:00+01:00", 951'868'800'000},
      {"2000-02-29T23:00:00-01:00", 951'868'800'000},
      {"2000-03-01T00:00:00", 951'868'800'000},
      {"2001-02-29T00:00:00Z", std::nullopt},
      {"2000-13-01T00:00:00Z", std::nullopt},
      {"2000-01-01", std::nullopt},
      {"2000-01-01T00:00:00+1", std::nullopt},
      {"99999-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : dates) EXPECT_EQ(proxy::dash::date_time_ms(c.text), c.ms) << c.text;
}

}  // namespace

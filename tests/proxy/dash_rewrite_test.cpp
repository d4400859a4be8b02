// DASH manifests in, rewritten manifests out.
#include "proxy/dash_rewrite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The proxy's port as handed to rewrite_manifest in every call below; D writes the same 41234 into
// its literal, so the two must change together.
constexpr std::uint16_t kPort = 41234;
// The address the manifest is taken to come from. Relative addresses resolve against its folder
// /live/chan/, so "media/" becomes /live/chan/media/. Its query holds a bare '&', which kOwnBase
// expects back escaped as &amp;.
const std::string kBase = "http://cdn.example.com/live/chan/manifest.mpd?token=t&x=1";
// The origin of kBase, percent-encoded into one path segment: ':' as %3A and each '/' as %2F.
const std::string kCdn = "http%3A%2F%2Fcdn.example.com";
// The https origin used by the cases' absolute bases, encoded the same way as kCdn.
const std::string kEdge = "https%3A%2F%2Fedge.example.net";

// A path-form proxy address: an encoded origin and the rest as written into the manifest.
std::string D(const std::string& origin, const std::string& rest) {
  // The origin sits in a single segment, so a player resolving "../" or a root-relative path
  // against a base of this form stays under the same /d/<origin> prefix. For example, D(kCdn,
  // "/a.m4s") is 25 + 28 + 6 = 59 bytes.
  return "http://127.0.0.1:41234/d/" + origin + rest;
}
// The base the rewriter inserts right after the MPD start tag when the root has no kept base of
// its own. Cases with an absolute base on the root expect no insertion. An empty base is replaced
// by it.
const std::string kOwnBase = "<BaseURL>" + D(kCdn, "/live/chan/manifest.mpd?token=t&amp;x=1") + "</BaseURL>";

// One table row. For the rewrite test, out is the expected manifest. RefusedManifests reuses the
// type with out holding the expected error text.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// Each case rewrites a whole manifest and compares it byte for byte. Besides address rewriting,
// this checks that untouched text, quoting style, prefixes and trailing content survive as
// written.
TEST(DashRewrite, AddressesGoThroughTheProxy) {
  // The cases cover where bases are placed and which base counts, templates copied down into
  // Representations, removal of addresses with non-http schemes, entity and quote handling, and
  // non-MPD markup passed through unchanged.
  const Case cases[] = {
      {"segments relative to the manifest get its address as base",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD type=\"static\">\n<Period><AdaptationSet>"
       "<Representation id=\"v\"><SegmentTemplate initialization=\"init-$RepresentationID$.m4s\" "
       "media=\"chunk-$RepresentationID$-$Number%05d$.m4s\"/></Representation></AdaptationSet></Period></MPD>\n",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD type=\"static\">" + kOwnBase +
           "\n<Period><AdaptationSet><Representation id=\"v\"><SegmentTemplate "
           "initialization=\"init-$RepresentationID$.m4s\" media=\"chunk-$RepresentationID$-$Number%05d$.m4s\"/>"
           "</Representation></AdaptationSet></Period></MPD>\n"},
      {"an absolute base of the manifest",
       "<MPD><BaseURL>https://edge.example.net/vod/</BaseURL><Period/></MPD>",
       "<MPD><BaseURL>" + D(kEdge, "/vod/") + "</BaseURL><Period/></MPD>"},
      {"a relative base of the manifest, blanks around it",
       "<MPD><BaseURL>\n  media/\n</BaseURL><Period/></MPD>",
       "<MPD><BaseURL>" + D(kCdn, "/live/chan/media/") + "</BaseURL><Period/></MPD>"},
      {"nested bases, each against the one around it",
       "<MPD><BaseURL>https://edge.example.net/vod/</BaseURL><Period><BaseURL>p1/</BaseURL><AdaptationSet>"
       "<BaseURL>/root/</BaseURL><Representation><BaseURL>//other.example/r/</BaseURL>"
       "<SegmentTemplate media=\"/abs-$Number$.m4s\"/></Representation></AdaptationSet></Period></MPD>",
       "<MPD><BaseURL>" + D(kEdge, "/vod/") + "</BaseURL><Period><BaseURL>" + D(kEdge, "/vod/p1/") +
           "</BaseURL><AdaptationSet><BaseURL>" + D(kEdge, "/root/") + "</BaseURL><Representation><BaseURL>" +
           D("https%3A%2F%2Fother.example", "/r/") + "</BaseURL><SegmentTemplate media=\"" +
           D("https%3A%2F%2Fother.example", "/abs-$Number$.m4s") +
           "\"/></Representation></AdaptationSet></Period></MPD>"},
      {"a base written after what it applies to",
       "<MPD><Period><AdaptationSet><SegmentTemplate media=\"/s.m4s\"/>"
       "<BaseURL>https://edge.example.net/a/</BaseURL></AdaptationSet></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><AdaptationSet><SegmentTemplate media=\"" + D(kEdge, "/s.m4s") +
           "\"/><BaseURL>" + D(kEdge, "/a/") + "</BaseURL></AdaptationSet></Period></MPD>"},
      {"absolute and protocol-relative templates; relative ones stay",
       "<MPD><Period><SegmentTemplate media=\"http://cdn2.example/$RepresentationID$/seg-$Number$.m4s\" "
       "initialization=\"//edge.example.net/init.mp4\" index=\"idx.sidx\"/></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><SegmentTemplate media=\"" +
           D("http%3A%2F%2Fcdn2.example", "/$RepresentationID$/seg-$Number$.m4s") + "\" initialization=\"" +
           D("http%3A%2F%2Fedge.example.net", "/init.mp4") + "\" index=\"idx.sidx\"/></Period></MPD>"},
      {"a path climbing past the provider's root is resolved here",
       "<MPD><Period><SegmentList><SegmentURL media=\"../../../x.m4s\" index=\"../y.sidx\"/></SegmentList>"
       "</Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><SegmentList><SegmentURL media=\"" + D(kCdn, "/x.m4s") +
           "\" index=\"../y.sidx\"/></SegmentList></Period></MPD>"},
      // A template on an AdaptationSet or a Period applies under each Representation's own base,
      // as the player takes it; where its value does not reach what the provider means there, the
      // Representation holds the address itself.
      {"a template climbing out of the manifest's folder, under a Representation's relative base",
       "<MPD><Period><AdaptationSet><SegmentTemplate media=\"../../../s/$Number$.m4s\" initialization=\"i.mp4\"/>"
       "<Representation id=\"v\"><BaseURL>r/a/b/</BaseURL></Representation></AdaptationSet></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><AdaptationSet><SegmentTemplate media=\"" + D(kCdn, "/s/$Number$.m4s") +
           "\" initialization=\"i.mp4\"/><Representation id=\"v\"><BaseURL>" + D(kCdn, "/live/chan/r/a/b/") +
           "</BaseURL><SegmentTemplate media=\"" + D(kCdn, "/live/chan/s/$Number$.m4s") +
           "\"/></Representation></AdaptationSet></Period></MPD>"},
      {"a kept template under absolute bases of Representations and of an AdaptationSet",
       "<MPD><Period><SegmentTemplate media=\"../x-$Number$.m4s\"/><AdaptationSet><SegmentTemplate media=\"../s/$Number$.m4s\"/>"
       "<Representation id=\"a\"><BaseURL>https://edge.example.net/</BaseURL></Representation><Representation id=\"b\"/>"
       "<Representation id=\"c\"><BaseURL>https://edge.example.net/</BaseURL><SegmentTemplate initialization=\"i.mp4\">"
       "</SegmentTemplate></Representation></AdaptationSet><AdaptationSet><BaseURL>https://edge.example.net/</BaseURL>"
       "<Representation id=\"d\"/></AdaptationSet></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><SegmentTemplate media=\"../x-$Number$.m4s\"/><AdaptationSet><SegmentTemplate "
           "media=\"../s/$Number$.m4s\"/><Representation id=\"a\"><BaseURL>" + D(kEdge, "/") +
           "</BaseURL><SegmentTemplate media=\"" + D(kEdge, "/s/$Number$.m4s") + "\"/></Representation><Representation "
           "id=\"b\"/><Representation id=\"c\"><BaseURL>" + D(kEdge, "/") + "</BaseURL><SegmentTemplate "
           "initialization=\"i.mp4\" media=\"" + D(kEdge, "/s/$Number$.m4s") + "\"></SegmentTemplate></Representation>"
           "</AdaptationSet><AdaptationSet><BaseURL>" + D(kEdge, "/") + "</BaseURL><Representation id=\"d\">"
           "<SegmentTemplate media=\"" + D(kEdge, "/x-$Number$.m4s") + "\"/></Representation></AdaptationSet></Period></MPD>"},
      // The player takes an AdaptationSet's last base before a Representation, and none after it.
      {"several bases of an AdaptationSet, a template and a segment list judged under the one the player takes",
       "<MPD><Period><AdaptationSet><BaseURL>a/b/c/</BaseURL><BaseURL>https://edge.example.net/</BaseURL>"
       "<SegmentTemplate media=\"../s.m4s\"/><Representation id=\"v\"/><Representation id=\"w\"><SegmentList>"
       "<SegmentURL media=\"../1.m4s\"/></SegmentList></Representation></AdaptationSet></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><AdaptationSet><BaseURL>" + D(kCdn, "/live/chan/a/b/c/") + "</BaseURL><BaseURL>" +
           D(kEdge, "/") + "</BaseURL><SegmentTemplate media=\"../s.m4s\"/><Representation id=\"v\"><SegmentTemplate "
           "media=\"" + D(kCdn, "/live/chan/a/b/s.m4s") + "\"/></Representation><Representation id=\"w\"><SegmentList>"
           "<SegmentURL media=\"" + D(kCdn, "/live/chan/a/b/1.m4s") + "\"/></SegmentList><SegmentTemplate media=\"" +
           D(kCdn, "/live/chan/a/b/s.m4s") + "\"/></Representation></AdaptationSet></Period></MPD>"},
      {"a base of an AdaptationSet written after its Representations",
       "<MPD><Period><AdaptationSet><SegmentTemplate media=\"s.m4s\"/><Representation id=\"v\"/><Representation "
       "id=\"w\"><SegmentTemplate media=\"w.m4s\"/></Representation><BaseURL>https://edge.example.net/e/</BaseURL>"
       "</AdaptationSet></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><AdaptationSet><SegmentTemplate media=\"s.m4s\"/><Representation id=\"v\">"
           "<SegmentTemplate media=\"" + D(kEdge, "/e/s.m4s") + "\"/></Representation><Representation id=\"w\">"
           "<SegmentTemplate media=\"" + D(kEdge, "/e/w.m4s") + "\"/></Representation><BaseURL>" + D(kEdge, "/e/") +
           "</BaseURL></AdaptationSet></Period></MPD>"},
      {"several bases of a Representation: the first counts, as it does for the player",
       "<MPD><Period><AdaptationSet><Representation><BaseURL>a/b/</BaseURL><BaseURL>https://edge.example.net/</BaseURL>"
       "<SegmentTemplate media=\"../s.m4s\"/></Representation></AdaptationSet></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><AdaptationSet><Representation><BaseURL>" + D(kCdn, "/live/chan/a/b/") +
           "</BaseURL><BaseURL>" + D(kEdge, "/") + "</BaseURL><SegmentTemplate media=\"../s.m4s\"/></Representation>"
           "</AdaptationSet></Period></MPD>"},
      {"addresses of other schemes go, with their elements or attributes",
       "<MPD><BaseURL>tcp://127.0.0.1:9/</BaseURL><Location>rtmp://h/app</Location><Period><SegmentList>"
       "<Initialization sourceURL=\"file:///etc/passwd\" range=\"0-9\"/>"
       "<SegmentURL media=\"udp://127.0.0.1:5/\" mediaRange=\"0-1\"/><SegmentURL media='crypto+http://h/x'/>"
       "</SegmentList><SegmentTemplate media=\"data:,x\" initialization=\"ok.m4s\"/>"
       "<RepresentationIndex sourceURL=\"srt://h:1\"/><SegmentURL media=\"http://h:99999/\"/></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><SegmentList><Initialization range=\"0-9\"/>"
           "<SegmentURL mediaRange=\"0-1\"/><SegmentURL/></SegmentList><SegmentTemplate initialization=\"ok.m4s\"/>"
           "<RepresentationIndex/><SegmentURL/></Period></MPD>"},
      {"the first kept base counts; a Location is proxied",
       "<MPD><BaseURL>tcp://h:1/</BaseURL><BaseURL>https://edge.example.net/</BaseURL>"
       "<Location>http://cdn.example.com/next.mpd</Location><Period/></MPD>",
       "<MPD><BaseURL>" + D(kEdge, "/") + "</BaseURL><Location>" + D(kCdn, "/next.mpd") +
           "</Location><Period/></MPD>"},
      {"references decoded, results escaped",
       "<MPD><BaseURL>http&#x3A;//edge.example.net/a&amp;b/</BaseURL><Period><SegmentTemplate "
       "media=\"http://h/s?x=1&amp;y=&#50;&#x26;z\" initialization=\"i&amp;n&apos;it.m4s\"/></Period></MPD>",
       "<MPD><BaseURL>" + D("http%3A%2F%2Fedge.example.net", "/a&amp;b/") +
           "</BaseURL><Period><SegmentTemplate media=\"" + D("http%3A%2F%2Fh", "/s?x=1&amp;y=2&amp;z") +
           "\" initialization=\"i&amp;n&apos;it.m4s\"/></Period></MPD>"},
      {"values quoted either way",
       "<MPD><Period><SegmentTemplate media='http://h/x?a=\"b\"' initialization=\"http://h/i'n.mp4\"/>"
       "</Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><SegmentTemplate media='" + D("http%3A%2F%2Fh", "/x?a=%22b%22") +
           "' initialization=\"" + D("http%3A%2F%2Fh", "/i&apos;n.mp4") + "\"/></Period></MPD>"},
      {"blanks in a value as the parser hands it on",
       "<MPD><Period><SegmentTemplate media=\"\thttp://h/y\" index=\"&#10;http://h/z\"/></Period></MPD>",
       "<MPD>" + kOwnBase + "<Period><SegmentTemplate media=\"" + D("http%3A%2F%2Fh", "/y") + "\" index=\"" +
           D("http%3A%2F%2Fh", "/z") + "\"/></Period></MPD>"},
      {"time sources of the http schemes",
       "<MPD><UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:http-xsdate:2014\" value=\"https://time.example/now\"/>"
       "<UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:direct:2014\" value=\"2024-01-01T00:00:00Z\"/>"
       "<UTCTiming value=\"tcp://h:1/\" schemeIdUri=\"urn:mpeg:dash:utc:http-iso:2014\"/><Period/></MPD>",
       "<MPD>" + kOwnBase + "<UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:http-xsdate:2014\" value=\"" +
           D("https%3A%2F%2Ftime.example", "/now") +
           "\"/><UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:direct:2014\" value=\"2024-01-01T00:00:00Z\"/>"
           "<UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:http-iso:2014\"/><Period/></MPD>"},
      {"names matched without prefix and letter case",
       "<x:MPD xmlns:x=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:media=\"tcp://ns\"><x:Period>"
       "<x:segmenttemplate x:media=\"/a.m4s\"/></x:Period></x:MPD>",
       "<x:MPD xmlns:x=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:media=\"tcp://ns\"><x:BaseURL>" +
           D(kCdn, "/live/chan/manifest.mpd?token=t&amp;x=1") + "</x:BaseURL><x:Period><x:segmenttemplate x:media=\"" +
           D(kCdn, "/a.m4s") + "\"/></x:Period></x:MPD>"},
      {"an empty base is the manifest's own address", "<MPD><BaseURL/><Period/></MPD>",
       "<MPD>" + kOwnBase + "<Period/></MPD>"},
      {"markup of another root is no manifest: as it is",
       "<!DOCTYPE html>\n<html><body><a href=\"tcp://h/\">x</a><br></body></html>",
       "<!DOCTYPE html>\n<html><body><a href=\"tcp://h/\">x</a><br></body></html>"},
      {"comments, CDATA and what follows the root",
       "\xEF\xBB\xBF<!-- a --><MPD><!-- <BaseURL>tcp://x/</BaseURL> --><BaseURL><![CDATA[https://edge.example.net/c&d/]]>"
       "<!-- c --></BaseURL><Period/></MPD>\n<!-- end -->\n",
       "\xEF\xBB\xBF<!-- a --><MPD><!-- <BaseURL>tcp://x/</BaseURL> --><BaseURL>" + D(kEdge, "/c&amp;d/") +
           "</BaseURL><Period/></MPD>\n<!-- end -->\n"},
  };
  // Every case uses the same kBase and kPort, so each expected output is written against the same
  // origin and proxy address.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records the last size passed to the admission callback, which returns true to grant the
    // room.
    std::size_t admitted = 0;
    // The arguments are the input text, the manifest's address, the proxy port, default limits
    // ({}) and the admission callback.
    auto out = proxy::rewrite_manifest(c.in, kBase, kPort, {}, [&](std::size_t n) {
      admitted = n;
      return true;
    });
    // ASSERT stops the loop at the first refused case, so a wrong expectation in a later case is
    // not reported until this one passes.
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    EXPECT_EQ(std::string_view(*out), c.out) << c.name;
    // The last size the callback was asked to admit equals the size of the output, so the room
    // requested matches what is returned.
    EXPECT_EQ(admitted, out->size()) << c.name;
  }
}

// Each input must be refused with its exact message, covering document types, well-formedness,
// encoding and markup inside an address.
TEST(DashRewrite, RefusedManifests) {
  // Here out holds the expected error text, not a manifest.
  const Case cases[] = {
      {"a document type declaring an entity",
       "<!DOCTYPE MPD [<!ENTITY b \"tcp://h/\">]><MPD><BaseURL>&b;</BaseURL></MPD>",
       "DASH manifest has a document type"},
      {"a document type without entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE MPD SYSTEM \"x.dtd\"><MPD/>",
       "DASH manifest has a document type"},
      {"cut short", "<MPD><Period><SegmentTemplate media=\"a.m4s\"/>", "DASH manifest is not well-formed XML"},
      {"cut inside a value", "<MPD><Period><SegmentTemplate media=\"a.m4", "DASH manifest is not well-formed XML"},
      {"end tags crossed", "<MPD><Period></MPD></Period>", "DASH manifest is not well-formed XML"},
      {"an entity no one declared", "<MPD><BaseURL>&nbsp;</BaseURL></MPD>", "DASH manifest is not well-formed XML"},
      {"a bare ampersand", "<MPD a=\"x&y\"/>", "DASH manifest is not well-formed XML"},
      {"'<' in a value", "<MPD a=\"<\"/>", "DASH manifest is not well-formed XML"},
      {"an attribute twice", "<MPD a=\"1\" a=\"2\"/>", "DASH manifest is not well-formed XML"},
      {"attributes not apart", "<MPD a=\"1\"b=\"2\"/>", "DASH manifest is not well-formed XML"},
      {"a reference to no character", "<MPD a=\"&#0;\"/>", "DASH manifest is not well-formed XML"},
      {"text after the root", "<MPD/>x", "DASH manifest is not well-formed XML"},
      {"two roots", "<MPD/><MPD/>", "DASH manifest is not well-formed XML"},
      {"a declaration not first", "<!-- x --><?xml version=\"1.0\"?><MPD/>", "DASH manifest is not well-formed XML"},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><MPD/>", "DASH manifest is not in UTF-8"},
      {"markup inside an address", "<MPD><BaseURL>http://h/<x/>y</BaseURL></MPD>",
       "DASH manifest has markup inside an address"},
  };
  // These inputs carry no special limits; the refusal comes from the text itself.
  for (const auto& c : cases) {
    bool asked = false;
    // The assignment both records the call and returns true, so a callback reached by mistake
    // would still grant the room rather than mask the refusal.
    auto out = proxy::rewrite_manifest(c.in, kBase, kPort, {}, [&](std::size_t) { return asked = true; });
    // On an unexpected success, the rewritten manifest is printed to show what got through.
    ASSERT_FALSE(out.ok()) << c.name << ": " << *out;
    EXPECT_EQ(out.error(), c.out) << c.name;
    // A refused manifest must be rejected before any room is asked for, so nothing is reserved for
    // output that is never produced.
    EXPECT_FALSE(asked) << c.name;
  }
  // The parser refuses deeper nesting than this.
  std::string deep = "<MPD>";
  // With the MPD root, 300 nested <a> elements give a depth of 301, past the limit of 256 named in
  // the message.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  deep += "</MPD>";
  // Called with only three arguments, relying on the default limits and admission of
  // rewrite_manifest.
  EXPECT_EQ(proxy::rewrite_manifest(deep, kBase, kPort).error(), "DASH manifest is nested deeper than 256 elements");
}

// The limits are given as {total rewritten bytes, bytes per proxied address}, judged from the two
// calls below that name each bound in their messages.
TEST(DashRewrite, Bounds) {
  // Rewriting this manifest inserts kOwnBase and proxies /a.m4s, so the output is well over 100
  // bytes.
  const std::string manifest = "<MPD><Period><SegmentTemplate media=\"/a.m4s\"/></Period></MPD>";
  EXPECT_EQ(proxy::rewrite_manifest(manifest, kBase, kPort, {100, 1 << 14}).error(),
            "rewritten manifest larger than 100 bytes");
  // kBase itself is 57 bytes, under 60. What exceeds 60 is its proxied form: D(kCdn,
  // "/live/chan/manifest.mpd?token=t&x=1") is 88 bytes, while the /a.m4s address is 59.
  EXPECT_EQ(proxy::rewrite_manifest(manifest, kBase, kPort, {1 << 20, 60}).error(),
            "manifest address longer than 60 bytes");
  // A callback that refuses the room fails the rewrite even though both size limits are met.
  EXPECT_EQ(proxy::rewrite_manifest(manifest, kBase, kPort, {}, [](std::size_t) { return false; }).error(),
            "no room for the rewritten manifest");
}

// Some first bytes of a body, and how manifest_start should judge them.
struct StartCase {
  std::string first_bytes;
  // Manifest, Other, or Undecided, where Undecided means more bytes are needed before a decision.
  proxy::ManifestStart start;
};

// The judgment skips a byte-order mark, blanks, an XML declaration, comments and processing
// instructions, then looks at the root name. The name is matched with any prefix removed and
// without regard to letter case.
TEST(DashRewrite, KnownByItsFirstBytes) {
  using S = proxy::ManifestStart;
  // A DOCTYPE whose root is MPD, or one not yet closed, counts as a manifest so that the rewriter
  // later refuses it. "<!DOCTYPE html>" is Other. A '>' inside a quoted SYSTEM id does not close
  // the DOCTYPE, so that input stays Undecided. "<MP" is Undecided because "<MPDx>" shows that a
  // longer name can still differ.
  const StartCase cases[] = {
      {"<MPD>", S::Manifest},
      {"\xEF\xBB\xBF \r\n<?xml version='1.0'?>\n<!-- c -->\n<?pi x?><mpd ", S::Manifest},
      {"<x:MPD xmlns:x=\"u\"", S::Manifest},
      {"<!DOCTYPE MPD>\n<MPD/>", S::Manifest},
      {"<!DOCTYPE x [ <!ENTITY e 'x'> ]>", S::Manifest},
      {"<!DOCTYPE x SYSTEM \"a>\" [", S::Manifest},
      {"<!DOCTYPE html>\n<html>", S::Other},
      {"<MPDx>", S::Other},
      {"<html>", S::Other},
      {"<!x", S::Other},
      {"#EXTM3U\n", S::Other},
      {"G@\x11\x10", S::Other},
      {std::string("\0\0\0\x18" "ftyp", 8), S::Other},
      {"", S::Undecided},
      {" \r\n", S::Undecided},
      {"\xEF\xBB", S::Undecided},
      {"<?xml version", S::Undecided},
      {"<!-", S::Undecided},
      {"<!-- long comment", S::Undecided},
      {"<!DOCTYPE x SYSTEM \"a>", S::Undecided},
      {"<MP", S::Undecided},
  };
  // Some inputs hold NUL bytes and are built with an explicit length; streaming them on failure
  // may print control characters.
  for (const auto& c : cases) EXPECT_EQ(proxy::manifest_start(c.first_bytes), c.start) << c.first_bytes;
}

// is_markup is true when, after a byte-order mark and blanks, the text opens with '<'. Empty or
// all-blank text is false, as is a list whose first line is not markup even if '<' appears later.
TEST(DashRewrite, MarkupIsToldFromLists) {
  EXPECT_TRUE(proxy::is_markup("\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?><MPD/>"));
  EXPECT_TRUE(proxy::is_markup("<html>"));
  // '<' appears only on the second line, after the #EXTM3U line, so this is not markup.
  EXPECT_FALSE(proxy::is_markup("#EXTM3U\n<a>"));
  EXPECT_FALSE(proxy::is_markup(" \r\n"));
  EXPECT_FALSE(proxy::is_markup(""));
}

// held_start takes the judgment already made and the first bytes. A manifest start turns Other
// into Playlist, so the body is held for rewriting like a list.
TEST(DashRewrite, AManifestIsHeldLikeAList) {
  using B = proxy::BodyStart;
  EXPECT_EQ(proxy::held_start(B::Other, "<MPD "), B::Playlist);
  // A body already judged Playlist stays Playlist.
  EXPECT_EQ(proxy::held_start(B::Playlist, "#EXTM3U"), B::Playlist);
  EXPECT_EQ(proxy::held_start(B::Other, "<html>"), B::Other);
  // An XML declaration alone does not yet name the root, so Other becomes Undecided until more
  // bytes arrive.
  EXPECT_EQ(proxy::held_start(B::Other, "<?xml "), B::Undecided);
  // Blanks alone keep the body Undecided.
  EXPECT_EQ(proxy::held_start(B::Undecided, " \r\n"), B::Undecided);
}

}  // namespace

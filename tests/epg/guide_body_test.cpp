// The body pipeline: gzip recognised by its bytes, UTF-8 checked across pieces, the caps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epg/guide_body.h"
#include "guide_docs.h"

namespace {

using epgtest::gzip;
using epgtest::guide;
using epgtest::programme;

// What one run through GuideBody leaves behind: whether every feed and the finish succeeded, the
// error text, the titles the reader handed on, and whether the body was taken for gzip.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::string> titles;
  bool gzip = false;
};

// Feeds the body in pieces of chunk bytes and stops at the first feed that returns false; finish
// is called only when every feed succeeded, while the error and the gzip flag are read either way.
// A 10-byte body with chunk 4 goes in as bytes 0–3, 4–7 and 8–9. The default cap of 1 << 30 is far
// above any body here.
Outcome run(const std::string& body, std::size_t chunk, std::uint64_t cap = std::uint64_t(1) << 30) {
  Outcome o;
  epg::XmltvReader reader([&](epg::EpgProgramme&& p) { o.titles.push_back(p.title); });
  epg::GuideBody b(reader, cap);
  bool ok = true;
  for (std::size_t i = 0; i < body.size() && ok; i += chunk) ok = b.feed(std::string_view(body).substr(i, chunk));
  if (ok) ok = b.finish();
  o.ok = ok;
  o.error = std::string(b.error());
  o.gzip = b.gzip();
  return o;
}

// The first title holds characters of two, three and four UTF-8 bytes, so one- and two-byte chunks
// split characters between feeds.
const std::string kDoc = guide(programme("one", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80") + programme("two", "Second"));
const std::vector<std::string> kTitles = {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "Second"};

TEST(GuideBody, BodiesAndTheirOutcomes) {
  const std::string gz = gzip(kDoc);
  std::string trailing = gz + "garbage after the member";
  // The same document is cut at byte 60, and each half is compressed as its own gzip member,
  // placed back to back; the case expects the title from the pair.
  std::string two_members = gzip(guide(programme("one", "A")).substr(0, 60)) + gzip(guide(programme("one", "A")).substr(60));
  // Dropping the last five bytes cuts into the gzip trailer, so the stream never reaches its end.
  std::string truncated = gz.substr(0, gz.size() - 5);
  std::string corrupt = gz;
  corrupt[gz.size() / 2] = static_cast<char>(corrupt[gz.size() / 2] ^ 0x55);
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    std::string_view error;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"plain", kDoc, true, "", kTitles},
      {"gzip", gz, true, "", kTitles},
      {"gzip with trailing bytes", trailing, true, "", kTitles},
      {"two gzip members", two_members, true, "", {"A"}},
      {"empty", "", true, "", {}},
      {"one byte", "<", true, "", {}},
      {"a lone magic byte is plain text", "\x1f", true, "", {}},
      {"truncated gzip", truncated, false, epg::kGzipFailed, {}},
      {"corrupt gzip", corrupt, false, epg::kGzipFailed, {}},
      {"magic then garbage", std::string("\x1f\x8bnot deflate at all"), false, epg::kGzipFailed, {}},
      {"latin-1 plain", guide(programme("one", "Caf\xE9")), false, epg::kNotUtf8, {}},
      {"latin-1 gzip", gzip(guide(programme("one", "Caf\xE9"))), false, epg::kGzipFailed, {}},
      {"surrogate bytes", guide(programme("one", "\xED\xA0\x80")), false, epg::kNotUtf8, {}},
      {"overlong", guide(programme("one", "\xC0\xAF")), false, epg::kNotUtf8, {}},
      {"cut inside a character", kDoc + "\xE2\x82", false, epg::kNotUtf8, {}},
      {"not UTF-8 after a markup fault", guide(programme("one", "A") + "</x>" + "\xFF"), false, epg::kNotUtf8, {}},
      {"error page", "<html><body><h1>404 Not Found</h1><hr></body></html>", true, "", {}},
  };
  for (const auto& c : cases) {
    // One- and two-byte chunks split the gzip magic and multi-byte characters across feeds; a
    // chunk of 1 << 20 hands each body over at once.
    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(1000), std::size_t(1) << 20}) {
      testing::internal::CaptureStderr();
      Outcome o = run(c.body, chunk);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(o.ok, c.ok) << c.name << " chunk " << chunk;
      EXPECT_EQ(o.error, c.error) << c.name << " chunk " << chunk;
      if (c.ok) EXPECT_EQ(o.titles, c.titles) << c.name << " chunk " << chunk;
    }
  }
}

TEST(GuideBody, GzipIsDecidedByTheBytesNotTheName) {
  EXPECT_TRUE(run(gzip(kDoc), 7).gzip);
  EXPECT_FALSE(run(kDoc, 7).gzip);
}

TEST(GuideBody, TextCapHoldsForPlainAndForADecompressionBomb) {
  const std::string big = guide(std::string(1 << 20, ' '));
  Outcome plain = run(big, 4096, 1 << 19);
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.error, epg::kReadFailed);
  // About a thousand to one: a small body that would inflate past the cap.
  Outcome bomb = run(gzip(big), 4096, 1 << 19);
  EXPECT_FALSE(bomb.ok);
  // Past the cap, plain text fails with kReadFailed, but compressed text fails with kGzipFailed.
  EXPECT_EQ(bomb.error, epg::kGzipFailed);
  // With a 2 MiB cap, the same compressed body reads through, so the failure above comes from the
  // cap alone.
  EXPECT_TRUE(run(gzip(big), 4096, 2 << 20).ok);
}

}  // namespace

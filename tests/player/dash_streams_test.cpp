// DASH through the real command in the headless driver, the manifest and its segments fetched
// through the local proxy: segments named relative to the manifest play, and a manifest cannot
// lead the player to anything but the provider's http.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "clip.h"
#include "counting_service.h"
#include "driver_json.h"
#include "driver_player.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpResponse;

class DashStreams : public DriverPlayerTest {
 protected:
  void SetUp() override {
    const fs::path dash = host_.dir() / "dash";
    fs::create_directories(dash);
    // ffmpeg names the segments relative to the manifest (init-stream0.m4s,
    // chunk-stream0-00001.m4s) in a SegmentTemplate, with no BaseURL.
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v",
                                         "mpeg4", "-f", "dash", "-seg_duration", "2", "-use_template", "1",
                                         "-use_timeline", "0", (dash / "manifest.mpd").string()}))
        << "ffmpeg could not make the stream";
    std::ifstream in(dash / "manifest.mpd");
    std::stringstream text;
    text << in.rdbuf();
    manifest_ = text.str();
    ASSERT_NE(manifest_.find("media=\"chunk-stream"), std::string::npos) << manifest_;
    testsupport::serve_stream_files(host_.server(), "/dash/*", dash);
    start_player(false);
  }

  double position() { return number("position"); }
  // The manifest ffmpeg made with text put first inside its root element.
  std::string manifest_with(const std::string& text) const {
    std::string m = manifest_;
    m.insert(m.find('>', m.find("<MPD")) + 1, text);
    return m;
  }

  // The manifest ffmpeg made with its Representation's SegmentTemplate moved up to the
  // AdaptationSet, its addresses written after prefix, and the Representation given a BaseURL.
  std::string manifest_with_set_template(const std::string& prefix, const std::string& base) const {
    std::string m = manifest_;
    const std::size_t at = m.find("<SegmentTemplate");
    const std::string close = "</SegmentTemplate>";
    std::string segment_template = m.substr(at, m.find(close, at) + close.size() - at);
    m.erase(at, segment_template.size());
    for (const std::string attribute : {"initialization=\"", "media=\""})
      segment_template.insert(segment_template.find(attribute) + attribute.size(), prefix);
    m.insert(m.find('>', m.find("<Representation")) + 1, "<BaseURL>" + base + "</BaseURL>");
    m.insert(m.find('>', m.find("<AdaptationSet")) + 1, segment_template);
    return m;
  }

  std::string manifest_;
};

TEST_F(DashStreams, SegmentsRelativeToTheManifestPlay) {
  auto a = load(host_.server().url("/dash/manifest.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return position() > 0.5; })) << text_of(last_);
  EXPECT_TRUE(asked_for("/dash/init-stream0.m4s"));
  EXPECT_TRUE(asked_for("/dash/chunk-stream0-00001.m4s"));
}

// A base of another scheme is dropped: the segments are still found next to the manifest, and the
// service it names is never called, neither over tcp nor over http past the proxy.
TEST_F(DashStreams, ABaseNamingATcpServiceNeverCallsIt) {
  CountingService other;
  const std::string at = "127.0.0.1:" + std::to_string(other.port()) + "/";
  const std::string bases[] = {"tcp://" + at, "crypto+http://" + at};
  for (std::size_t i = 0; i < std::size(bases); ++i) {
    SCOPED_TRACE(bases[i]);
    const std::string path = "/dash/other-" + std::to_string(i) + ".mpd";
    host_.server().route(path, HttpResponse::text(manifest_with("<BaseURL>" + bases[i] + "</BaseURL>"),
                                                  "application/dash+xml"));
    host_.server().clear_requests();
    auto a = load(host_.server().url(path));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    // The segments asked for since this load, then the picture moving: this stream plays.
    ASSERT_TRUE(poll_until([&] {
      return other.calls() > 0 || (asked_for("/dash/chunk-stream0-00001.m4s") && position() > 0.5);
    })) << text_of(last_);
    EXPECT_EQ(other.calls(), 0) << "the player called a service that is not the provider's http";
  }
}

// A template on the AdaptationSet applies under the Representation's own base: the segments are
// fetched from where the provider means them, the only place that has them.
TEST_F(DashStreams, ATemplateOfTheAdaptationSetPlaysUnderTheRepresentationsBase) {
  const fs::path dash = host_.dir() / "dash";
  struct Case {
    std::string name, prefix, base, meant;
  };
  const Case cases[] = {
      // Under /m/r/a/b/, "../../s/" is /m/r/s/; against the manifest's folder it would climb out.
      {"climbing out of the manifest's folder, under a relative base", "../../s/", "r/a/b/", "/m/r/s/"},
      // Against the manifest's folder "../t/" stays on the server; under its root it is /t/.
      {"climbing past an absolute base's root", "../t/", host_.server().url("/"), "/t/"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    testsupport::serve_stream_files(host_.server(), c.meant + "*", dash);
    const std::string path = "/m/set-template-" + std::to_string(i) + ".mpd";
    host_.server().route(path, HttpResponse::text(manifest_with_set_template(c.prefix, c.base), "application/dash+xml"));
    host_.server().clear_requests();
    auto a = load(host_.server().url(path));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until([&] { return asked_for(c.meant + "chunk-stream0-00001.m4s") && position() > 0.5; }))
        << text_of(last_);
    EXPECT_TRUE(asked_for(c.meant + "init-stream0.m4s"));
  }
}

}  // namespace

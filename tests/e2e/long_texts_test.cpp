// Long provider texts in the real program: Live TV on an M3U list with a group title of a million
// characters and channel names of 100,000 keeps drawing frames while it lists them, as it does
// for a list of the same size with ordinary texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "e2e/m3u_playlist.h"
#include "e2e/session.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// The longest time between two frames of the page from now on, in milliseconds, kept in
// window.__longestFrame by a loop of animation frames (a long task in the page, or a long layout
// or paint, holds the next frame back by as long as it runs).
constexpr const char* kFrameProbe = R"JS(
  window.__longestFrame = 0;
  window.__frames = 0;
  let last = performance.now();
  const tick = (now) => {
    window.__longestFrame = Math.max(window.__longestFrame, now - last);
    window.__frames += 1;
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;
)JS";

constexpr int kChannels = 300;

// An M3U list of kChannels channels "Channel <n>", the first in a group of a million characters
// and the others in "News", every name followed by 100,000 characters. Or, with long_texts
// false, the same bytes in lines the reader passes over (comments), with ordinary texts: the
// same download and reading.
std::string channel_list(bool long_texts) {
  std::string list = "#EXTM3U\n";
  for (int i = 0; i < kChannels; ++i) {
    const std::string n = std::to_string(i);
    const std::string group = i == 0 ? std::string(1'000'000, 'G') : "News";
    const std::string padding(100'000, 'n');
    if (long_texts) {
      list += "#EXTINF:-1 group-title=\"" + group + "\",Channel " + n + " " + padding;
    } else {
      list += "# " + group + padding + "\n#EXTINF:-1 group-title=\"News\",Channel " + n;
    }
    list += "\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
  }
  return list;
}

// Makes the list at path the only playlist, opens Live TV on a fresh page and answers the longest
// frame, in milliseconds, from the click until the whole list is shown and some frames after (so
// that a long task the list set off is counted too); a negative value after a failed check.
double longest_frame_opening_live_tv(e2e::Session& s, const testsupport::HttpServer& host, const std::string& path) {
  EXPECT_EQ(e2e::use_only_m3u_playlist(s, "E2E Long", host.url(path)), "");
  s.execute("window.__oldPage = true; setTimeout(() => location.assign('/'), 0); return true;");
  if (!s.wait_for("return !window.__oldPage && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');")) {
    ADD_FAILURE() << "no layout: " << text(s.execute("return location.href;"));
    return -1;
  }
  if (text(s.execute(kFrameProbe)) != "true" ||
      text(s.execute("const n = document.querySelector('.nav-item[data-label=\"Live TV\"]'); n?.click(); return !!n;")) != "true") {
    ADD_FAILURE() << "no Live TV entry";
    return -1;
  }
  // The whole list, not only the first screen that comes ahead of it.
  if (!s.wait_for("return performance.getEntriesByName('fetch_live_channels decoded').length > 0 &&"
                  " [...document.querySelectorAll('.livetv-ch-name')].some((n) => n.textContent.startsWith('Channel '));")) {
    ADD_FAILURE() << "no channels: "
                  << text(s.execute("return document.querySelector('.livetv-grid-panel')?.textContent?.slice(0, 300) ?? location.href;"));
    return -1;
  }
  const std::string frames_now = text(s.execute("return String(window.__frames);"));
  if (!s.wait_for("return window.__frames >= " + frames_now + " + 30;")) {
    ADD_FAILURE() << "the page stopped drawing frames";
    return -1;
  }
  const json::Value longest = s.execute("return window.__longestFrame;");
  if (!longest.is_number()) {
    ADD_FAILURE() << text(longest);
    return -1;
  }
  return longest.as_number();
}

TEST(LongTexts, LiveTvListsAMillionCharacterGroupAsFastAsOrdinaryTexts) {
  testsupport::HttpServer host;
  host.route("/ordinary.m3u", testsupport::HttpResponse::text(channel_list(false), "audio/x-mpegurl"));
  host.route("/long.m3u",
             testsupport::HttpResponse::text(channel_list(true), "audio/x-mpegurl"));
  auto& s = e2e::session();

  // Opening Live TV on this list costs a long frame of its own, whatever the texts: the page is
  // mounted and painted for the first time while the program downloads and reads 30 MB. On a
  // quiet machine it stays well under a second; beside another test run it was seen at 0.3-2.3 s,
  // with ordinary texts as with long ones. So the long texts are held to a second, or on a machine
  // too busy for that to three times what the same bytes with ordinary texts take, measured just
  // before and after in this run. Long texts that reach the page whole add frames of seconds (each
  // is laid out in full) and fail either way.
  //
  // A busy machine also stalls a single opening now and then (4.3 s with long texts beside 0.4
  // and 0.8 s with ordinary ones, once in a run beside two others): so the long texts get up to
  // three openings, each between two ordinary ones, and pass when one of them keeps within the
  // bound. Texts laid out whole are slow at every opening.
  constexpr int kTries = 3;
  double before = longest_frame_opening_live_tv(s, host, "/ordinary.m3u");
  ASSERT_GE(before, 0);
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    const double long_texts = longest_frame_opening_live_tv(s, host, "/long.m3u");
    ASSERT_GE(long_texts, 0);
    const double after = longest_frame_opening_live_tv(s, host, "/ordinary.m3u");
    ASSERT_GE(after, 0);
    const double ordinary = std::max(before, after);
    std::cout << "e2e: longest frame opening Live TV: " << before << " ms with ordinary texts, " << long_texts
              << " ms with long ones, " << after << " ms with ordinary ones again\n";
    if (long_texts < std::max(1000.0, 3 * ordinary)) return;
    if (attempt == kTries)
      ADD_FAILURE() << "the longest frame took " << long_texts << " ms, against " << ordinary
                    << " ms with ordinary texts, at each of " << kTries << " openings";
    before = after;
  }
}

}  // namespace

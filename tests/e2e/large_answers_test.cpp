// Large answers in the real program: a command whose answer runs to megabytes reaches the page
// (taken in slices by the page's bridge) as the very value the command driver prints for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/session.h"
#include "json/source.h"
#include "json/writer.h"
#include "support/driver.h"
#include "support/http_server.h"

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// Names and groups with the characters that matter to a cut: commas, brackets, quotes, escapes
// and characters of several bytes.
std::string big_m3u(int channels) {
  std::string out = "#EXTM3U\n";
  for (int i = 0; i < channels; ++i) {
    const std::string n = std::to_string(i);
    out += "#EXTINF:-1 tvg-id=\"ch" + n + ".e2e\" tvg-logo=\"http://127.0.0.1:9/logo/" + n + ".png\" group-title=\"Grüppe " +
           std::to_string(i % 23) + " [x], ✓\",Channel \"" + n + "\", {ünï} \\ 😀\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
  }
  return out;
}

std::string big_guide(int programmes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int i = 0; i < programmes; ++i) {
    const std::string n = std::to_string(i);
    out += "<programme start=\"20240101" + std::to_string(10 + i % 10) + "0000 +0000\" stop=\"20240101" +
           std::to_string(11 + i % 10) + "0000 +0000\" channel=\"ch" + std::to_string(i % 500) +
           ".e2e\"><title>Show &quot;" + n + "&quot;, part [1], ✓</title><desc>Line, {a} \\ b ü 😀 " + n +
           "</desc><category>News</category></programme>\n";
  }
  return out + "</tv>\n";
}

// The value with every object's members in name order: the WebDriver hands objects back with
// their members reordered, and the order of members is no part of a JSON value.
json::Value in_name_order(const json::Value& v) {
  if (v.is_array()) {
    json::Array out;
    for (const auto& e : v.as_array()) out.push_back(in_name_order(e));
    return json::Value(std::move(out));
  }
  if (v.is_object()) {
    json::Object out;
    for (const auto& [k, e] : v.as_object()) out.emplace_back(k, in_name_order(e));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return json::Value(std::move(out));
  }
  return v;
}

}  // namespace

TEST(LargeAnswers, ReachThePageAsTheSameValueTheDriverPrints) {
  testsupport::HttpServer host;
  host.route("/big.m3u", testsupport::HttpResponse::text(big_m3u(15000), "audio/x-mpegurl"));
  host.route("/guide.xml", testsupport::HttpResponse::text(big_guide(20000), "application/xml"));

  auto& s = e2e::session();
  auto added = s.invoke("add_m3u_playlist",
                        R"({"name":"E2E Large","url":)" + json::to_string(json::Value(host.url("/big.m3u"))) + "}");
  ASSERT_TRUE(added.ok) << text(added.value);
  const std::string playlist = json::to_string(*added.value.find("id"));

  struct Case {
    const char* cmd;
    std::string args;
  } cases[] = {
      {"fetch_live_channels", R"({"playlistId":)" + playlist + "}"},
      {"fetch_epg", R"({"sourceUrl":)" + json::to_string(json::Value(host.url("/guide.xml"))) + "}"},
  };
  for (const auto& c : cases) {
    auto run = testsupport::run_driver({testsupport::request(1, c.cmd, c.args)},
                                       {"XDG_DATA_HOME=" + s.data_home().string()}, std::chrono::seconds(120));
    ASSERT_EQ(run.lines.size(), 1u) << c.cmd << ": " << run.stderr_text;
    // Well past the size at which the page's bridge takes an answer in slices.
    ASSERT_GT(run.lines[0].size(), std::size_t{3} << 20) << c.cmd;
    const json::Value expected = run.answer(1);
    ASSERT_TRUE(expected.find("ok") && expected.find("ok")->is_array()) << c.cmd << ": " << run.lines[0].substr(0, 300);

    auto got = s.invoke(c.cmd, c.args);
    ASSERT_TRUE(got.ok) << c.cmd << ": " << text(got.value).substr(0, 300);
    ASSERT_TRUE(got.value.is_array()) << c.cmd;
    EXPECT_EQ(got.value.as_array().size(), expected.find("ok")->as_array().size()) << c.cmd;
    const json::Value want_value = in_name_order(*expected.find("ok"));
    const json::Value have_value = in_name_order(got.value);
    const auto& want = want_value.as_array();
    const auto& have = have_value.as_array();
    for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
      if (want[i] == have[i]) continue;
      ADD_FAILURE() << c.cmd << " #" << i << ": " << json::to_string(have[i]) << " != " << json::to_string(want[i]);
      break;
    }
  }

  // A caller that asks for the parts sees each slice's elements as it arrives: together, in
  // order, the very elements of the answer; and a fault of its own spoils nothing.
  json::Value parts = s.execute_async(
      "const [args, done] = arguments;"
      "const seen = [];"
      "window.__MORV__.invoke('fetch_live_channels', args, (part) => {"
      "  seen.push(part);"
      "  throw new Error('a fault of the caller');"
      "}).then((list) => {"
      "  const joined = [].concat(...seen);"
      "  done({ parts: seen.length, count: list.length,"
      "         same: joined.length === list.length && joined.every((e, i) => e === list[i]) });"
      "}, (e) => done({ error: String(e) }));",
      json::Array{*json::parse(R"({"playlistId":)" + playlist + "}")});
  ASSERT_EQ(parts.find("error"), nullptr) << json::to_string(parts);
  EXPECT_GT(parts.find("parts")->as_number(), 1) << json::to_string(parts);
  EXPECT_EQ(parts.find("count")->as_number(), 15000) << json::to_string(parts);
  EXPECT_TRUE(parts.find("same")->as_bool()) << json::to_string(parts);

  // The page keeps working on small answers after the large ones.
  auto removed = s.invoke("remove_playlist", R"({"id":)" + playlist + "}");
  EXPECT_TRUE(removed.ok) << text(removed.value);
}

// Path-form proxy addresses: built from provider addresses, read back from request targets, and
// what a player's relative references become against them.
#include "proxy/path_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/url.h"

namespace {

constexpr std::uint16_t kPort = 41234;
const std::string kOwn = "http://127.0.0.1:41234";

struct BuildCase {
  std::string address;
  std::optional<std::string> path_form;  // after "http://127.0.0.1:41234"
};

TEST(PathFormAddress, BuildsAndReadsBack) {
  const BuildCase cases[] = {
      {"http://cdn.example.com/live/a.mpd", "/d/http%3A%2F%2Fcdn.example.com/live/a.mpd"},
      // Normalised as a browser would; the fragment goes, the query and templates stay.
      {"HTTPS://user:pw@Cdn.Example.com:8443/a/./b/../c?x=1&y=$Number$#frag",
       "/d/https%3A%2F%2Fuser%3Apw%40cdn.example.com%3A8443/a/c?x=1&y=$Number$"},
      {"http://h:80/seg-$Number%05d$-$RepresentationID$.m4s", "/d/http%3A%2F%2Fh/seg-$Number%05d$-$RepresentationID$.m4s"},
      {"http://h", "/d/http%3A%2F%2Fh/"},
      {"http://h//other.example/x", "/d/http%3A%2F%2Fh//other.example/x"},
      {"http://[::1]:8080/x", "/d/http%3A%2F%2F%5B%3A%3A1%5D%3A8080/x"},
      {"http://h/a%20b/?q=%2F", "/d/http%3A%2F%2Fh/a%20b/?q=%2F"},
      // Other schemes and what does not parse have no path form.
      {"tcp://h:1/x", std::nullopt},
      {"crypto+http://h/x", std::nullopt},
      {"data:,x", std::nullopt},
      {"rtmp://h/app", std::nullopt},
      {"relative/x.m4s", std::nullopt},
      {"http://h:99999/x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto built = proxy::path_form_address(c.address, kPort);
    ASSERT_EQ(built.has_value(), c.path_form.has_value()) << c.address;
    if (!built) continue;
    EXPECT_EQ(*built, kOwn + *c.path_form) << c.address;
    // The proxy reads back the address as normalised, without its fragment.
    const std::string normalised = net::resolve_url("about:blank", c.address).value();
    EXPECT_EQ(proxy::path_form_target(*c.path_form), normalised.substr(0, normalised.find('#'))) << c.address;
    // Built from the address as the parser wrote it, it is not parsed again but comes out alike.
    EXPECT_EQ(proxy::path_form_of_parsed(normalised, kPort), built) << c.address;
  }
}

TEST(PathFormAddress, AnAddressOfThisProxyIsNotWrappedAgain) {
  const std::string own[] = {kOwn + "/proxy?url=http%3A%2F%2Fh%2Fx", kOwn + "/d/http%3A%2F%2Fh/x"};
  for (const auto& a : own) {
    EXPECT_EQ(proxy::path_form_address(a, kPort), a);
    EXPECT_EQ(proxy::path_form_of_parsed(a, kPort), a);
  }
  // Another port is another server.
  EXPECT_EQ(proxy::path_form_address("http://127.0.0.1:9/d/x", kPort),
            kOwn + "/d/http%3A%2F%2F127.0.0.1%3A9/d/x");
}

struct TargetCase {
  std::string target;
  std::optional<std::string> address;
};

TEST(PathFormAddress, RequestTargets) {
  const TargetCase cases[] = {
      // Dot segments stay under the origin, whatever the player sent.
      {"/d/http%3A%2F%2Fh/a/../../../b?q=1", "http://h/b?q=1"},
      {"/d/http%3A%2F%2Fh", "http://h/"},
      {"/d/http%3A%2F%2Fh?q", "http://h/?q"},
      {"/d/http%3a%2f%2fh/x", "http://h/x"},
      {"/d/HTTPS%3A%2F%2FH:443/x", "https://h/x"},
      {"/d/http%3A%2F%2Fh//evil.example/x", "http://h//evil.example/x"},
      {"/d/http%3A%2F%2Fh/$Number$/a b", "http://h/$Number$/a%20b"},
      // The proxy's own port is read like any other; the upstream client refuses to connect.
      {"/d/http%3A%2F%2F127.0.0.1%3A41234/x", "http://127.0.0.1:41234/x"},
      // Not an encoded http(s) origin: refused.
      {"/d/http%3A%2F%2Fh%2Fpath/x", std::nullopt},
      {"/d/tcp%3A%2F%2Fh%3A1/x", std::nullopt},
      {"/d/ftp%3A%2F%2Fh/x", std::nullopt},
      {"/d/data%3A%2Cx", std::nullopt},
      {"/d/http%3A%2F%2F/x", std::nullopt},
      {"/d/http%3A%2F%2Fh%3Fq/x", std::nullopt},
      {"/d/http%3A%2F%2Fh%23f/x", std::nullopt},
      {"/d/http%3A%2F%2Fh%5C/x", std::nullopt},
      {"/d/http%3A%2F%2Fh%20x/y", std::nullopt},
      {"/d/http%3A%2F%2Fh%3A99999/x", std::nullopt},
      {"/d/http://h/x", std::nullopt},
      {"/d//x", std::nullopt},
      {"/d/", std::nullopt},
      {"/proxy?url=http%3A%2F%2Fh%2Fx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::path_form_target(c.target), c.address) << c.target;
}

struct ReferenceCase {
  std::string ref;
  std::optional<std::string> reaches;  // what the proxy fetches for it; nothing: not a path form
};

// A player resolves a manifest's relative references against its path-form base: each reaches
// what it names against the provider's address, except a path that climbs past the provider's
// root and references that leave the path (the manifest rewrite resolves those itself).
TEST(PathFormAddress, RelativeReferencesResolveAsAgainstTheProvider) {
  const std::string provider = "http://cdn.example.com/live/chan/manifest.mpd?token=t";
  const std::string base = proxy::path_form_address(provider, kPort).value();
  const ReferenceCase cases[] = {
      {"seg-1.m4s", "http://cdn.example.com/live/chan/seg-1.m4s"},
      {"$RepresentationID$/init.mp4", "http://cdn.example.com/live/chan/$RepresentationID$/init.mp4"},
      {"../other/x.m4s?k=v", "http://cdn.example.com/live/other/x.m4s?k=v"},
      {"../../x.m4s", "http://cdn.example.com/x.m4s"},
      {"?t=2", "http://cdn.example.com/live/chan/manifest.mpd?t=2"},
      {"", "http://cdn.example.com/live/chan/manifest.mpd?token=t"},
      {"../../../x.m4s", std::nullopt},
      {"/abs/x.m4s", std::nullopt},
      {"//other.example/x.m4s", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string resolved = net::resolve_url(base, c.ref).value();
    std::optional<std::string> reaches;
    if (resolved.starts_with(kOwn + "/")) reaches = proxy::path_form_target(resolved.substr(kOwn.size()));
    EXPECT_EQ(reaches, c.reaches) << c.ref << " -> " << resolved;
    if (c.reaches) {
      EXPECT_EQ(*c.reaches, net::resolve_url(provider, c.ref).value()) << c.ref;
    }
  }
}

}  // namespace

namespace {

// Media-list addresses carry the key and the manifest's whole address, and read back to both.
TEST(ListFormAddress, BuildsAndReadsBack) {
  const struct {
    std::string key, manifest;
    std::optional<std::string> list_form;  // after "http://127.0.0.1:41234"
  } cases[] = {
      {"v1", "http://cdn.example.com/live/a.mpd", "/h/v1/http%3A%2F%2Fcdn.example.com/live/a.mpd"},
      {"a/b c", "https://cdn.example.com/a.mpd?token=1&x=1#f", "/h/a%2Fb%20c/https%3A%2F%2Fcdn.example.com/a.mpd?token=1&x=1"},
      {"", "http://h/a.mpd", std::nullopt},
      {std::string(proxy::kMaxListKeyBytes + 1, 'k'), "http://h/a.mpd", std::nullopt},
      {"v1", "tcp://h/a.mpd", std::nullopt},
      {"v1", kOwn + "/d/http%3A%2F%2Fh/a.mpd", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto built = proxy::list_form_address(c.key, c.manifest, kPort);
    ASSERT_EQ(built.has_value(), c.list_form.has_value()) << c.key << " " << c.manifest;
    if (!built) continue;
    EXPECT_EQ(*built, kOwn + *c.list_form);
    const auto read = proxy::list_form_target(*c.list_form);
    ASSERT_TRUE(read) << *c.list_form;
    EXPECT_EQ(read->key, c.key);
    EXPECT_EQ(read->manifest, c.manifest.substr(0, c.manifest.find('#')));
  }
  // What is not a list address of a provider's manifest is not read as one.
  for (const std::string bad : {"/h/", "/h/v1", "/h//http%3A%2F%2Fh/a.mpd", "/h/v%001/http%3A%2F%2Fh/a.mpd",
                                "/h/v1/tcp%3A%2F%2Fh/a.mpd", "/d/http%3A%2F%2Fh/a.mpd", "/h/v1/http%3A%2F%2Fh%2Fx/a.mpd"})
    EXPECT_FALSE(proxy::list_form_target(bad)) << bad;
}

TEST(RemuxFormAddress, BuildsAndReadsBack) {
  using proxy::AddressPart;
  const std::string init = "http%3A%2F%2Fcdn.example.com%2Fv%2Finit.mp4%3Fk%3D1";
  const struct {
    AddressPart segment, init;
    proxy::Space bound;
    std::optional<std::string> remux_form;  // after "http://127.0.0.1:41234"
  } cases[] = {
      {{"http://cdn.example.com/v/1.m4s?k=1"}, {"http://cdn.example.com/v/init.mp4?k=1#x"}, proxy::Space::Loopback,
       "/t/-/-/" + init + "/http%3A%2F%2Fcdn.example.com/v/1.m4s?k=1"},
      {{"https://cdn.example.com/v.mp4", true, 1000, 1499}, {"https://cdn.example.com/v.mp4", true, 0, 999},
       proxy::Space::Public,
       "/t/~public/0-999/1000-1499/https%3A%2F%2Fcdn.example.com%2Fv.mp4/https%3A%2F%2Fcdn.example.com/v.mp4"},
      {{"http://cdn.example.com/v.mp4", true, 5, 3}, {"http://cdn.example.com/i.mp4"}, proxy::Space::Loopback,
       std::nullopt},
      {{"http://cdn.example.com/1.m4s"}, {"tcp://cdn.example.com/i.mp4"}, proxy::Space::Loopback, std::nullopt},
      {{"rtmp://cdn.example.com/1.m4s"}, {"http://cdn.example.com/i.mp4"}, proxy::Space::Loopback, std::nullopt},
      {{kOwn + "/d/http%3A%2F%2Fh/1.m4s"}, {"http://cdn.example.com/i.mp4"}, proxy::Space::Loopback, std::nullopt},
      {{"http://cdn.example.com/1.m4s"}, {kOwn + "/d/http%3A%2F%2Fh/i.mp4"}, proxy::Space::Loopback, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto built = proxy::remux_form_address(c.segment, c.init, kPort, c.bound);
    ASSERT_EQ(built.has_value(), c.remux_form.has_value()) << c.segment.address << " " << c.init.address;
    if (!built) continue;
    EXPECT_EQ(*built, kOwn + *c.remux_form);
    const proxy::Untagged untagged = proxy::untag(*c.remux_form);
    EXPECT_EQ(untagged.bound, c.bound);
    const auto read = proxy::remux_form_target(untagged.target);
    ASSERT_TRUE(read) << *c.remux_form;
    for (const auto& [got, want] : {std::pair{read->segment, c.segment}, std::pair{read->init, c.init}}) {
      EXPECT_EQ(got.address, want.address.substr(0, want.address.find('#')));
      EXPECT_EQ(got.ranged, want.ranged);
      EXPECT_EQ(got.first, want.first);
      EXPECT_EQ(got.last, want.last);
    }
  }
  // What is not a remux address of a provider's segment is not read as one.
  for (const std::string& bad : std::vector<std::string>{"/t/", "/t/-/-/", "/t/-/-/" + init, "/t/-/-/" + init + "/", "/t/5-3/-/" + init + "/http%3A%2F%2Fh/1.m4s",
        "/t/-/1-/" + init + "/http%3A%2F%2Fh/1.m4s", "/t/x-1/-/" + init + "/http%3A%2F%2Fh/1.m4s",
        "/t/12345678901234567890-12345678901234567891/-/" + init + "/http%3A%2F%2Fh/1.m4s",
        "/t/-/-/tcp%3A%2F%2Fh%2Fi.mp4/http%3A%2F%2Fh/1.m4s", "/t/-/-/" + init + "/tcp%3A%2F%2Fh/1.m4s",
        "/t/-/-//http%3A%2F%2Fh/1.m4s", "/d/http%3A%2F%2Fh/1.m4s"})
    EXPECT_FALSE(proxy::remux_form_target(bad)) << bad;
}

}  // namespace

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "command_harness.h"
#include "commands/playlist.h"
#include "fakes.h"
#include "persist/credential_store.h"

namespace sourcestest {
namespace {

using Playlists = CommandTest;

TEST_F(Playlists, EmptyListAndM3uAdds) {
  EXPECT_EQ(call("list_playlists").body, "[]");
  auto a = ok("add_m3u_playlist", R"({"name":"  Spaced  ","url":"http://h/list.m3u"})");
  auto b = ok("add_m3u_playlist", R"({"name":"","url":""})");
  EXPECT_EQ(str(a, "name"), "  Spaced  ");
  EXPECT_EQ(str(a, "type"), "m3u");
  EXPECT_EQ(a.find("username"), nullptr);
  EXPECT_EQ(a.find("expiry"), nullptr);
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(str(a, "id"), v4)) << str(a, "id");
  EXPECT_NE(str(a, "id"), str(b, "id"));

  auto list = ok("list_playlists");
  ASSERT_EQ(list.as_array().size(), 2u);
  EXPECT_EQ(str(list.as_array()[0], "id"), str(a, "id"));
  EXPECT_EQ(str(list.as_array()[1], "id"), str(b, "id"));
  const std::string file = playlists_text();
  EXPECT_LT(file.find(str(a, "id")), file.find(str(b, "id")));
}

TEST_F(Playlists, FindPlaylistGivesADetachedCopy) {
  auto added = ok("add_m3u_playlist", R"({"name":"A","url":"u"})");
  auto& store = app_->state<persist::PlaylistStore>();
  auto found = commands::find_playlist(store, str(added, "id"));
  ASSERT_TRUE(found.ok()) << found.error();
  ok("update_playlist", R"({"id":")" + str(added, "id") + R"(","name":"B"})");
  EXPECT_EQ(found->name, "A");
  EXPECT_EQ(commands::find_playlist(store, " " + str(added, "id")).error(), "Playlist ' " + str(added, "id") + "' not found");
}

TEST_F(Playlists, MissingOrWrongArgumentsAreTheBridges) {
  EXPECT_EQ(err("add_m3u_playlist", R"({"name":"x"})"),
            "invalid args `url` for command `add_m3u_playlist`: command add_m3u_playlist missing required key url");
  EXPECT_EQ(err("update_playlist", R"({"id":"x","name":5})").rfind("invalid args `name` for command `update_playlist`: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(playlists_file()));
}

TEST_F(Playlists, UpdateTrimsAndKeeps) {
  auto p = ok("add_m3u_playlist", R"({"name":"Old","url":"http://h/a.m3u"})");
  const std::string id = str(p, "id");
  auto u = ok("update_playlist", R"({"id":")" + id + R"(","name":"\u00a0 New \t","url":"   ","expiry":" 2030-01-02 "})");
  EXPECT_EQ(str(u, "name"), "New");
  EXPECT_EQ(str(u, "url"), "http://h/a.m3u");
  EXPECT_EQ(str(u, "expiry"), "2030-01-02");
  u = ok("update_playlist", R"({"id":")" + id + R"(","name":null,"expiry":"not a date"})");
  EXPECT_EQ(str(u, "name"), "New");
  EXPECT_EQ(str(u, "expiry"), "not a date");
  u = ok("update_playlist", R"({"id":")" + id + R"("})");
  EXPECT_EQ(str(u, "expiry"), "not a date");
  u = ok("update_playlist", R"({"id":")" + id + R"(","expiry":"  "})");
  EXPECT_EQ(u.find("expiry"), nullptr);
  EXPECT_EQ(playlists_text().find("expiry"), std::string::npos);
  EXPECT_NE(playlists_text().find("\"name\": \"New\""), std::string::npos);

  // Ids match exactly: another letter case is another playlist, and nothing is written.
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string before = playlists_text();
  EXPECT_EQ(err("update_playlist", R"({"id":")" + upper + R"(","name":"X"})"), "Playlist '" + upper + "' not found");
  EXPECT_EQ(playlists_text(), before);
}

TEST_F(Playlists, RemoveUnknownStillWrites) {
  auto p = ok("add_m3u_playlist", R"({"name":"A","url":"u"})");
  std::filesystem::remove(playlists_file());
  EXPECT_EQ(call("remove_playlist", R"({"id":"nope"})").body, "null");
  EXPECT_NE(playlists_text().find(str(p, "id")), std::string::npos);
  EXPECT_EQ(call("remove_playlist", R"({"id":")" + str(p, "id") + R"("})").body, "null");
  EXPECT_EQ(call("list_playlists").body, "[]");
  EXPECT_EQ(playlists_text(), "[]");
}

TEST_F(Playlists, StalkerTrialAndFailure) {
  FakePortal portal(3, 2);
  auto p = ok("add_stalker_playlist", R"({"name":"S","url":")" + portal.url() + R"(/","mac":"00:1A:79:AA"})");
  EXPECT_EQ(str(p, "type"), "stalker");
  EXPECT_EQ(str(p, "mac"), "00:1A:79:AA");
  EXPECT_EQ(str(p, "url"), portal.url() + "/");
  EXPECT_EQ(p.find("password"), nullptr);

  std::string gone_url;
  {
    testsupport::HttpServer gone;
    gone_url = gone.url();
  }
  const std::string before = playlists_text();
  EXPECT_EQ(err("add_stalker_playlist", R"({"name":"S","url":")" + gone_url + R"(","mac":"m"})"),
            "Failed to connect: Stalker handshake failed");
  EXPECT_EQ(playlists_text(), before);
  EXPECT_EQ(ok("list_playlists").as_array().size(), 1u);
}

TEST_F(Playlists, XtreamTrialFailureStoresNothing) {
  std::string gone_url;
  {
    testsupport::HttpServer gone;
    gone_url = gone.url();
  }
  EXPECT_EQ(err("add_xtream_playlist", R"({"name":"X","url":")" + gone_url + R"(","username":"u","password":"p"})"),
            "Failed to connect: Failed to fetch live streams");
  EXPECT_FALSE(std::filesystem::exists(playlists_file()));
  EXPECT_EQ(call("list_playlists").body, "[]");
}

// A panel that refuses the account answers the lists with an empty or unexpected body; the add
// says that the user name or password was refused rather than what the list reader met.
TEST_F(Playlists, XtreamRefusedAccountSaysSo) {
  struct Case {
    int status;
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {401, "", "Failed to connect: the server refused the username or password (HTTP 401)"},
      {403, "", "Failed to connect: the server refused the username or password (HTTP 403)"},
      {200, R"({"user_info":{"auth":0}})", "Failed to connect: the server refused the username or password"},
  };
  for (const Case& c : cases) {
    testsupport::HttpServer panel;
    panel.route("/player_api.php", [&c](const testsupport::HttpRequest&) {
      testsupport::HttpResponse r = testsupport::HttpResponse::json(c.body);
      r.status = c.status;
      return r;
    });
    EXPECT_EQ(err("add_xtream_playlist", R"({"name":"X","url":")" + panel.url() + R"(","username":"u","password":"wrong"})"),
              c.text);
    EXPECT_FALSE(std::filesystem::exists(playlists_file()));
  }
  // A panel that is only down keeps the list reader's text.
  FakePanel down;
  *down.fail_streams = true;
  EXPECT_EQ(err("add_xtream_playlist", R"({"name":"X","url":")" + down.url() + R"(","username":"u","password":"p"})")
                .rfind("Failed to connect: Failed to parse live streams: ", 0),
            0u);
}

// A credential store that refuses the password: the add fails with its text and stores nothing.
TEST_F(Playlists, RefusedPasswordStoresNothing) {
  FakePanel panel;
  via_driver_ = true;
  driver_env_ = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string()};
  const std::string text =
      err("add_xtream_playlist", R"({"name":"X","url":")" + panel.url() + R"(","username":"u","password":"p"})");
  EXPECT_TRUE(text.find("secure storage") != std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(playlists_file()));
  EXPECT_EQ(call("list_playlists").body, "[]");
}

class XtreamPlaylists : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    if (!has_keyring()) GTEST_SKIP() << "no session bus: run through scripts/test (private keyring)";
  }
};

TEST_F(XtreamPlaylists, AddStoresPasswordInKeyringAndExpiry) {
  FakePanel panel;
  auto p = ok("add_xtream_playlist", R"({"name":"X","url":")" + panel.url() + R"(/","username":"","password":"s3cret"})");
  const std::string id = str(p, "id");
  EXPECT_EQ(str(p, "type"), "xtream");
  EXPECT_EQ(str(p, "username"), "");
  EXPECT_EQ(str(p, "url"), panel.url() + "/");
  EXPECT_EQ(str(p, "expiry"), "1970-01-02");
  for (const auto& r : panel.server.requests()) EXPECT_EQ(r.path, "/player_api.php");
  EXPECT_EQ(playlists_text().find("s3cret"), std::string::npos);
  auto secret = persist::credentials::get(id);
  ASSERT_TRUE(secret.ok()) << secret.error();
  EXPECT_EQ(*secret, "s3cret");

  // The account request failing only leaves the expiry out.
  *panel.account = "<html>";
  auto q = ok("add_xtream_playlist", R"({"name":"Y","url":")" + panel.url() + R"(","username":"u","password":"p"})");
  EXPECT_EQ(q.find("expiry"), nullptr);

  // Removing deletes the credential entry.
  EXPECT_EQ(call("remove_playlist", R"({"id":")" + id + R"("})").body, "null");
  EXPECT_EQ(persist::credentials::get(id).error(), persist::credentials::kNoEntry);
  EXPECT_EQ(call("remove_playlist", R"({"id":")" + str(q, "id") + R"("})").body, "null");
}

// The credential store was unavailable at start-up, so the playlist was loaded without its
// password: removing the playlist still deletes its entry. Removing an id that names no playlist
// leaves the entry of that name alone (the page keeps secrets of its own there).
TEST_F(XtreamPlaylists, RemoveDeletesTheEntryAlsoWhenThePasswordWasNotLoaded) {
  FakePanel panel;
  const std::string id =
      str(ok("add_xtream_playlist", R"({"name":"X","url":")" + panel.url() + R"(","username":"u","password":"pw"})"), "id");
  {
    auto& store = app_->state<persist::PlaylistStore>();
    std::lock_guard lock(store.mu);
    ASSERT_EQ(store.playlists.size(), 1u);
    store.playlists[0].password.reset();
  }
  ASSERT_TRUE(persist::credentials::get(id).ok());
  EXPECT_EQ(call("remove_playlist", R"({"id":")" + id + R"("})").body, "null");
  EXPECT_EQ(persist::credentials::get(id).error(), persist::credentials::kNoEntry);
  // Again: no playlist, no entry, no error.
  EXPECT_EQ(call("remove_playlist", R"({"id":")" + id + R"("})").body, "null");

  ASSERT_TRUE(persist::credentials::store("page-secret", "keep").ok());
  EXPECT_EQ(call("remove_playlist", R"({"id":"page-secret"})").body, "null");
  EXPECT_EQ(persist::credentials::get("page-secret").value(), "keep");
  EXPECT_TRUE(persist::credentials::remove("page-secret").ok());
}

TEST_F(XtreamPlaylists, RefreshExpiry) {
  FakePanel panel;
  auto p = ok("add_xtream_playlist", R"({"name":"X","url":")" + panel.url() + R"(","username":"u","password":"p"})");
  const std::string id = str(p, "id");
  const std::string args = R"({"id":")" + id + R"("})";

  *panel.account = R"({"user_info":{"exp_date":1700000000}})";
  EXPECT_EQ(str(ok("refresh_playlist_expiry", args), "expiry"), "2023-11-14");

  // A panel that does not answer readably leaves the stored date alone.
  *panel.account = "<html>maintenance</html>";
  EXPECT_EQ(err("refresh_playlist_expiry", args), "Failed to parse account info");
  EXPECT_EQ(str(ok("list_playlists").as_array().at(0), "expiry"), "2023-11-14");
  EXPECT_NE(playlists_text().find("2023-11-14"), std::string::npos);

  // A readable answer without a usable date clears it.
  *panel.account = R"({"user_info":{"exp_date":null}})";
  auto cleared = ok("refresh_playlist_expiry", args);
  EXPECT_EQ(cleared.find("expiry"), nullptr);
  EXPECT_EQ(playlists_text().find("expiry"), std::string::npos);

  // Name edits made meanwhile are kept; only the expiry changes.
  ok("update_playlist", R"({"id":")" + id + R"(","name":"Renamed"})");
  *panel.account = R"({"user_info":{"exp_date":"86400"}})";
  auto again = ok("refresh_playlist_expiry", args);
  EXPECT_EQ(str(again, "name"), "Renamed");
  EXPECT_EQ(str(again, "expiry"), "1970-01-02");

  EXPECT_EQ(call("remove_playlist", args).body, "null");
  EXPECT_EQ(err("refresh_playlist_expiry", args), "Playlist '" + id + "' not found");
}

TEST_F(Playlists, RefreshExpiryUnreachableKeepsDate) {
  // Built without the keyring: an M3U playlist given an expiry by hand, then a refresh refused;
  // and the unreachable-panel case through an Xtream record put straight into the store.
  auto m = ok("add_m3u_playlist", R"({"name":"M","url":"u"})");
  EXPECT_EQ(err("refresh_playlist_expiry", R"({"id":")" + str(m, "id") + R"("})"),
            "Expiry refresh is only available for Xtream playlists");

  std::string gone_url;
  {
    testsupport::HttpServer gone;
    gone_url = gone.url();
  }
  auto& store = app_->state<persist::PlaylistStore>();
  {
    std::lock_guard lock(store.mu);
    persist::Playlist x;
    x.id = "x-1";
    x.name = "X";
    x.type = persist::PlaylistType::Xtream;
    x.url = gone_url;
    x.expiry = "2031-05-06";
    store.playlists.push_back(x);
  }
  EXPECT_EQ(err("refresh_playlist_expiry", R"({"id":"x-1"})"), "Failed to fetch account info");
  std::lock_guard lock(store.mu);
  EXPECT_EQ(store.playlists.back().expiry, std::optional<std::string>("2031-05-06"));
}

}  // namespace
}  // namespace sourcestest

// The credential store against the real Secret Service (scripts/test runs the tests inside a
// private D-Bus session with an unlocked gnome-keyring).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "persist/credential_store.h"
#include "persist/persist.h"
#include "temp_home.h"

namespace cred = persist::credentials;

namespace {

// Keys of this process only, so parallel test processes never meet.
std::string key(const std::string& name) { return "morv-test-" + std::to_string(::getpid()) + "-" + name; }

class StoreCredentials : public testing::Test {
 protected:
  void SetUp() override {
    // The store talks to the session bus; without its address every test here is skipped rather
    // than failed.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "no session bus: run through scripts/test (private keyring)";
  }
};

}  // namespace

TEST_F(StoreCredentials, RoundTripReplaceAndDelete) {
  const std::string k = key("omdb_api_key");
  auto st = cred::store(k, "first");
  ASSERT_TRUE(st.ok()) << st.error();
  auto got = cred::get(k);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "first");

  // Storing again under the same key replaces the value instead of adding a second entry.
  ASSERT_TRUE(cred::store(k, "second").ok());
  EXPECT_EQ(*cred::get(k), "second");

  ASSERT_TRUE(cred::remove(k).ok());
  // After removal, both reading and removing again report the same not-found text.
  EXPECT_EQ(cred::get(k).error(), "No matching entry found in secure storage");
  EXPECT_EQ(cred::remove(k).error(), "No matching entry found in secure storage");
}

TEST_F(StoreCredentials, NeverStoredKey) {
  EXPECT_EQ(cred::get(key("never")).error(), "No matching entry found in secure storage");
  EXPECT_EQ(cred::remove(key("never")).error(), "No matching entry found in secure storage");
}

TEST_F(StoreCredentials, KeysAndValuesPassUnchanged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {key(" Padded Key "), "  value with spaces  "},
      {key("padded key"), "other"},  // different case and no padding: a different entry
      {key("unicode-ключ"), "пароль 🔑"},
      {key("empty-value"), ""},
      {key("nul-value"), std::string("a\0b", 3)},
  };
  // All entries are stored before any is read, so one entry overwriting another would show up in
  // the reads.
  for (const auto& [k, v] : cases) ASSERT_TRUE(cred::store(k, v).ok()) << k;
  for (const auto& [k, v] : cases) {
    auto got = cred::get(k);
    ASSERT_TRUE(got.ok()) << k << ": " << got.error();
    EXPECT_EQ(*got, v) << k;
  }
  for (const auto& [k, v] : cases) EXPECT_TRUE(cred::remove(k).ok()) << k;
}

TEST_F(StoreCredentials, AccountsThatWouldAddressAnotherEntryAreRefused) {
  // Bad accounts are refused with a text naming the reason, NUL or non-UTF-8, before any entry is
  // looked up.
  EXPECT_EQ(cred::store(std::string("a\0b", 3), "x").error(), "Attribute account is invalid: contains a NUL character");
  EXPECT_EQ(cred::get("bad\xFF").error(), "Attribute account is invalid: not UTF-8 text");
}

TEST_F(StoreCredentials, NonUtf8SecretIsReported) {
  const std::string k = key("binary");
  // A secret that is not UTF-8 can be stored, but reading it back reports the encoding error.
  ASSERT_TRUE(cred::store(k, "\xFF\xFE").ok());
  EXPECT_EQ(cred::get(k).error(), "Data is not UTF-8 encoded");
  EXPECT_TRUE(cred::remove(k).ok());
}

// Playlist passwords live in the credential store under the playlist id, never in the file.
TEST_F(StoreCredentials, PlaylistPasswordsMoveOutOfTheFile) {
  storetest::TempHome home;
  const std::string id = key("playlist");
  // A file from before passwords moved out.
  home.put("playlists.json", R"([{"id":")" + id +
                                 R"(","name":"P","type":"xtream","url":"http://h","username":"u","password":"pw1"}])");
  auto loaded = persist::load_json<std::vector<persist::Playlist>>("playlists.json");
  ASSERT_EQ(loaded.size(), 1u);
  // The loader still takes a password field found in the file.
  EXPECT_EQ(loaded[0].password, "pw1");

  // Saving moves the password into the credential store under the playlist id and writes the file
  // without it.
  ASSERT_TRUE(persist::save_json("playlists.json", loaded).ok());
  const std::string file = home.read("playlists.json");
  EXPECT_EQ(file.find("password"), std::string::npos) << file;
  EXPECT_EQ(file.find("pw1"), std::string::npos) << file;
  EXPECT_EQ(*cred::get(id), "pw1");

  auto again = persist::load_json<std::vector<persist::Playlist>>("playlists.json");
  ASSERT_EQ(again.size(), 1u);
  // The reloaded playlist equals the first load, so its password now comes back from the
  // credential store.
  EXPECT_EQ(again[0], loaded[0]);

  // No entry: the playlist loads without a password.
  ASSERT_TRUE(cred::remove(id).ok());
  auto without = persist::load_json<std::vector<persist::Playlist>>("playlists.json");
  ASSERT_EQ(without.size(), 1u);
  EXPECT_FALSE(without[0].password.has_value());
}

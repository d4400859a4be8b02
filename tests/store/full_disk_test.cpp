// Every command that saves a store, on a data folder whose disk is full: the command answers the
// save's error and the store stays as the file has it; once there is room, the same command
// writes, and a restart shows what it wrote. Through the real driver on a real small tmpfs
// (mounted in a private mount namespace of this test process, which the driver inherits).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/source.h"
#include "json/writer.h"
#include "persist/credential_store.h"
#include "sources/fakes.h"
#include "support/driver_session.h"
#include "temp_home.h"

namespace fs = std::filesystem;

namespace {

// A small tmpfs over a folder, filled to its last byte on demand. Needs the right to mount
// (root, as the CI runs); the first one moves this process into a private mount namespace so
// nothing shows outside it.
class SmallDisk {
 public:
  static constexpr long kBytes = 512 * 1024;

  explicit SmallDisk(const fs::path& at) : at_(at) {
    static const bool private_mounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!private_mounts) return;
    const std::string options = "size=" + std::to_string(kBytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }

  // Writes a filler file until the disk refuses with ENOSPC; true when it did.
  bool fill() const {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    int err = 0;
    for (long i = 0; i < 2 * kBytes / 4096 && err == 0; ++i)
      if (::write(fd, block.data(), block.size()) < 0) err = errno;
    ::close(fd);
    return err == ENOSPC;
  }
  void free() const { ::unlink(filler().c_str()); }

 private:
  fs::path filler() const { return at_ / "filler"; }

  fs::path at_;
  bool mounted_ = false;
};

// The credential store's entries, read straight off the Secret Service's D-Bus interface. Other
// test processes add and remove entries of the same service meanwhile, and libsecret's own search
// fails as a whole when one entry it found is gone before it is read: here each entry is read on
// its own, and one gone between the search and its read is passed over (it cannot be this test's:
// its driver is idle while it looks).
class SecretEntries {
 public:
  SecretEntries() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      fail("session bus", error);
      return;
    }
    GVariant* opened = call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), &error);
    if (!opened) {
      fail("OpenSession", error);
      return;
    }
    const char* path = nullptr;
    GVariant* output = nullptr;
    g_variant_get(opened, "(v&o)", &output, &path);
    session_ = path;
    g_variant_unref(output);
    g_variant_unref(opened);
  }
  ~SecretEntries() {
    if (!session_.empty()) {
      if (GVariant* r = call(session_.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr, nullptr))
        g_variant_unref(r);
    }
    if (bus_) g_object_unref(bus_);
  }
  SecretEntries(const SecretEntries&) = delete;
  SecretEntries& operator=(const SecretEntries&) = delete;

  // The object paths of the service's entries (the keyring is unlocked: locked ones are listed too).
  std::set<std::string> paths() {
    std::set<std::string> found;
    if (session_.empty()) return found;
    GVariantBuilder attrs;
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attrs, "{ss}", "service", persist::credentials::kService.data());
    GError* error = nullptr;
    GVariant* r = call(kServicePath, "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &attrs), &error);
    if (!r) {
      fail("SearchItems", error);
      return found;
    }
    GVariantIter *unlocked = nullptr, *locked = nullptr;
    g_variant_get(r, "(aoao)", &unlocked, &locked);
    for (GVariantIter* list : {unlocked, locked}) {
      const char* path = nullptr;
      while (g_variant_iter_next(list, "&o", &path)) found.insert(path);
      g_variant_iter_free(list);
    }
    g_variant_unref(r);
    return found;
  }

  // The entry's account and secret; nothing when it went before it could be read.
  std::optional<std::pair<std::string, std::string>> read(const std::string& path) {
    GError* error = nullptr;
    GVariant* attrs = call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), &error);
    GVariant* secret = attrs ? call(path.c_str(), "org.freedesktop.Secret.Item", "GetSecret",
                                    g_variant_new("(o)", session_.c_str()), &error)
                             : nullptr;
    std::optional<std::pair<std::string, std::string>> entry;
    if (attrs && secret) {
      GVariant* boxed = nullptr;
      g_variant_get(attrs, "(v)", &boxed);
      const char* account = nullptr;
      if (!g_variant_lookup(boxed, "account", "&s", &account)) account = "";
      GVariant* value = nullptr;
      g_variant_get(secret, "((o@ay@ays))", nullptr, nullptr, &value, nullptr);
      gsize n = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
      entry.emplace(account, std::string(bytes, n));
      g_variant_unref(value);
      g_variant_unref(boxed);
    } else if (paths().count(path)) {
      fail(("reading " + path).c_str(), error);
      error = nullptr;
    }
    if (error) g_error_free(error);
    if (attrs) g_variant_unref(attrs);
    if (secret) g_variant_unref(secret);
    return entry;
  }

 private:
  static constexpr const char* kServicePath = "/org/freedesktop/secrets";

  GVariant* call(const char* path, const char* iface, const char* method, GVariant* args, GError** error) {
    return g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, iface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
  }
  void fail(const char* what, GError* error) {
    ADD_FAILURE() << "Secret Service, " << what << ": " << (error ? error->message : "failed");
    if (error) g_error_free(error);
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
};

// The accounts of the credential store's entries that hold this secret.
std::set<std::string> accounts_holding(const std::string& secret) {
  SecretEntries store;
  std::set<std::string> accounts;
  for (const auto& path : store.paths())
    if (auto entry = store.read(path); entry && entry->second == secret) accounts.insert(entry->first);
  return accounts;
}

struct Call {
  const char* cmd;
  const char* args;  // "{id}": the id in the latest answer that had one; "{panel}", "{portal}", "{pw}"
};

struct Case {
  const char* name;
  const char* file;
  std::vector<Call> setup;  // made while there is room
  Call change;              // made on the full disk, then again once there is room
  Call listing;
  bool keyring = false;  // needs the Secret Service; the listing's playlists all hold {pw}
};

const Case kCases[] = {
    {"FirstFavourite", "favorites.json", {},
     {"add_to_favorites", R"({"item":{"id":"m2","name":"Two","type":"vod","playlist_id":"p"}})"}, {"get_favorites", "{}"}},
    {"AddFavourite", "favorites.json",
     {{"add_to_favorites", R"({"item":{"id":"m1","name":"One","type":"vod","playlist_id":"p"}})"}},
     {"add_to_favorites", R"({"item":{"id":"m2","name":"Two","type":"vod","playlist_id":"p"}})"}, {"get_favorites", "{}"}},
    {"RemoveFavourite", "favorites.json",
     {{"add_to_favorites", R"({"item":{"id":"m1","name":"One","type":"vod","playlist_id":"p"}})"}},
     {"remove_from_favorites", R"({"id":"m1"})"}, {"get_favorites", "{}"}},
    {"SaveResume", "resume.json",
     {{"save_resume_position", R"({"entry":{"key":"k1","position_sec":5,"duration_sec":100,"title":"T","stream_url":"http://s/1","updated_at":1}})"}},
     {"save_resume_position", R"({"entry":{"key":"k1","position_sec":60,"duration_sec":100,"title":"T","stream_url":"http://s/1","updated_at":2}})"},
     {"list_resume_entries", "{}"}},
    {"ClearResume", "resume.json",
     {{"save_resume_position", R"({"entry":{"key":"k1","position_sec":5,"duration_sec":100,"title":"T","stream_url":"http://s/1","updated_at":1}})"}},
     {"clear_resume_position", R"({"key":"k1"})"}, {"list_resume_entries", "{}"}},
    {"AddM3u", "playlists.json", {{"add_m3u_playlist", R"({"name":"A","url":"http://h/a.m3u"})"}},
     {"add_m3u_playlist", R"({"name":"B","url":"http://h/b.m3u"})"}, {"list_playlists", "{}"}},
    {"AddStalker", "playlists.json", {},
     {"add_stalker_playlist", R"({"name":"S","url":"{portal}","mac":"00:1A:79:AA"})"}, {"list_playlists", "{}"}},
    {"UpdatePlaylist", "playlists.json", {{"add_m3u_playlist", R"({"name":"A","url":"http://h/a.m3u"})"}},
     {"update_playlist", R"({"id":"{id}","name":"Renamed"})"}, {"list_playlists", "{}"}},
    {"RemovePlaylist", "playlists.json", {{"add_m3u_playlist", R"({"name":"A","url":"http://h/a.m3u"})"}},
     {"remove_playlist", R"({"id":"{id}"})"}, {"list_playlists", "{}"}},
    {"AddXtream", "playlists.json", {},
     {"add_xtream_playlist", R"({"name":"X","url":"{panel}","username":"u","password":"{pw}"})"}, {"list_playlists", "{}"},
     true},
    {"RefreshExpiry", "playlists.json",
     {{"add_xtream_playlist", R"({"name":"X","url":"{panel}","username":"u","password":"{pw}"})"},
      {"update_playlist", R"({"id":"{id}","expiry":"2000-01-01"})"}},
     {"refresh_playlist_expiry", R"({"id":"{id}"})"}, {"list_playlists", "{}"}, true},
    {"AddGuideSource", "epg_sources.json", {{"add_epg_source", R"({"name":"G1","url":"http://h/g1.xml"})"}},
     {"add_epg_source", R"({"name":"G2","url":"http://h/g2.xml"})"}, {"list_epg_sources", "{}"}},
    {"RemoveGuideSource", "epg_sources.json", {{"add_epg_source", R"({"name":"G1","url":"http://h/g1.xml"})"}},
     {"remove_epg_source", R"({"id":"{id}"})"}, {"list_epg_sources", "{}"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The "ok" answer as compact JSON, or "err: <text>".
std::string answer(const json::Value& a) {
  if (const json::Value* ok = a.find("ok")) return json::to_string(*ok);
  if (const json::Value* err = a.find("err")) return "err: " + (err->is_string() ? err->as_string() : "?");
  return "<no answer>";
}

class FullDisk : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "needs the right to mount a tmpfs in a private namespace (root)";
    if (GetParam().keyring && !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "no session bus: run through scripts/test (private keyring)";
  }

  std::string args(const char* text) const {
    std::string s = text;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{id}", id}, {"{panel}", panel.url()},
                                   {"{portal}", portal.url()}, {"{pw}", password}})
      for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
  }
  std::string call(testsupport::DriverSession& driver, const Call& c) {
    json::Value a = driver.call(c.cmd, args(c.args));
    if (const json::Value* ok = a.find("ok"); ok && ok->is_object())
      if (const json::Value* v = ok->find("id"); v && v->is_string()) id = v->as_string();
    return answer(a);
  }
  // The ids of the listed playlists, which are the only ones whose password may be kept.
  static std::set<std::string> listed_ids(const std::string& listing) {
    std::set<std::string> ids;
    auto v = json::parse(listing);
    if (v.ok() && v->is_array())
      for (const auto& p : v->as_array())
        if (const json::Value* i = p.find("id"); i && i->is_string()) ids.insert(i->as_string());
    return ids;
  }

  storetest::TempHome home;
  SmallDisk disk{home.root()};
  sourcestest::FakePanel panel;
  sourcestest::FakePortal portal{3, 2};
  const std::string password = "pw-full-disk-" + std::to_string(::getpid());
  const std::vector<std::string> env{"XDG_DATA_HOME=" + home.root().string()};
  std::string id;
};

}  // namespace

TEST_P(FullDisk, AFailedSaveChangesNothingAndTheRetryWrites) {
  const Case& c = GetParam();
  std::string listed;
  {
    testsupport::DriverSession driver(env);
    ASSERT_TRUE(driver.running());
    for (const auto& s : c.setup) ASSERT_EQ(call(driver, s).rfind("err", 0), std::string::npos) << s.cmd;
    const std::string before = call(driver, c.listing);
    const std::string file_before = home.read(c.file);

    ASSERT_TRUE(disk.fill());
    // Twice: a change the store kept after the first failure would answer the second as done.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(call(driver, c.change), std::string("err: Failed to save ") + c.file + ": No space left on device");
      EXPECT_EQ(call(driver, c.listing), before) << "attempt " << attempt;
      EXPECT_EQ(home.read(c.file), file_before);
      if (c.keyring) {
        EXPECT_EQ(accounts_holding(password), listed_ids(before)) << "a password with no playlist";
      }
    }

    disk.free();
    EXPECT_EQ(call(driver, c.change).rfind("err", 0), std::string::npos);
    listed = call(driver, c.listing);
    EXPECT_NE(listed, before);
    EXPECT_NE(home.read(c.file), file_before);
  }
  testsupport::DriverSession restarted(env);
  EXPECT_EQ(call(restarted, c.listing), listed);
  if (c.keyring) {
    EXPECT_EQ(accounts_holding(password), listed_ids(listed));
    for (const auto& account : accounts_holding(password)) (void)persist::credentials::remove(account);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStoreChange, FullDisk, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

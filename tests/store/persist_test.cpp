// The data folder, loading (forgiving, keeping unreadable files aside) and atomic saving.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <unordered_map>
#include <vector>

#include "persist/persist.h"
#include "temp_home.h"

using namespace persist;
namespace fs = std::filesystem;
using storetest::TempHome;

namespace {

using Favorites = std::vector<FavoriteItem>;
using Resume = std::unordered_map<std::string, ResumeEntry>;

// Shared favorite with no poster. A null poster is left out of the written JSON, and the
// exact-text checks below rely on that.
const FavoriteItem kFav{"c1", "One", "channel", std::nullopt, "p1"};

// Returns the entry names of a folder, sorted so tests can compare against a fixed vector whatever
// the directory order. Because a prefix sorts first, "favorites.json" lands ahead of any
// "favorites.json.bad-…" name.
std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps only the permission, setuid, setgid and sticky bits (mask 07777) and drops the file-type
// bits. A failed stat records a test failure and the zeroed struct then yields 0.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

// The path is worked out from the environment on each call. An absolute XDG_DATA_HOME wins. A
// relative one is passed over for HOME/.local/share, exactly as when it is unset.
TEST(StoreDataPath, FollowsXdgDataHomeThenHome) {
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(data_path("favorites.json"), fs::path("/x/data/com.morvellance.app/favorites.json"));
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(data_path("resume.json"), fs::path("/h/.local/share/com.morvellance.app/resume.json"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_dir(), fs::path("/h/.local/share/com.morvellance.app"));
}

// EXPECT_EXIT runs the block in a child process, so clearing both variables there does not reach
// the rest of the run. The child must exit with code 101 and a stderr message that starts with the
// given prefix.
TEST(StoreDataPath, NoFolderIsFatal) {
  EXPECT_EXIT(
      {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        (void)data_dir();
      },
      testing::ExitedWithCode(101), "^no app data dir: ");
}

// Loading never creates the data folder; only a save does. Every record type comes back as an
// empty collection.
TEST(StoreLoad, MissingFolderGivesEmptyAndCreatesNothing) {
  TempHome home;
  EXPECT_TRUE(load_json<Favorites>("favorites.json").empty());
  EXPECT_TRUE(load_json<Resume>("resume.json").empty());
  EXPECT_TRUE(load_json<std::vector<EpgSource>>("epg_sources.json").empty());
  EXPECT_FALSE(fs::exists(home.dir()));
}

TEST(StoreSave, CreatesFolderAndPrivateFileWithTheExactText) {
  TempHome home;
  ASSERT_TRUE(save_json("favorites.json", Favorites{kFav}).ok());
  EXPECT_EQ(home.read("favorites.json"),
            "[\n  {\n    \"id\": \"c1\",\n    \"name\": \"One\",\n    \"type\": \"channel\",\n    \"playlist_id\": \"p1\"\n  }\n]");
  // The modes are compared exactly: 0700 for the folder and 0600 for the file.
  EXPECT_EQ(mode_of(home.dir()), 0700u);
  EXPECT_EQ(mode_of(home.file("favorites.json")), 0600u);
  EXPECT_EQ(entries(home.dir()), std::vector<fs::path>{"favorites.json"});  // no temporary left behind

  // Empty collections are written compactly as "[]" and "{}", not as indented brackets, and read
  // back as empty.
  ASSERT_TRUE(save_json("favorites.json", Favorites{}).ok());
  EXPECT_EQ(home.read("favorites.json"), "[]");
  ASSERT_TRUE(save_json("resume.json", Resume{}).ok());
  EXPECT_EQ(home.read("resume.json"), "{}");
  EXPECT_EQ(load_json<Favorites>("favorites.json"), Favorites{});

  // Integral seconds are written with a decimal point (12 becomes 12.0) and the null poster_url is
  // left out. The loaded map still equals the saved one.
  Resume r{{"k", ResumeEntry{"k", 12, 60, "T", std::nullopt, "s", 1700000000}}};
  ASSERT_TRUE(save_json("resume.json", r).ok());
  EXPECT_EQ(home.read("resume.json"),
            "{\n  \"k\": {\n    \"key\": \"k\",\n    \"position_sec\": 12.0,\n    \"duration_sec\": 60.0,\n"
            "    \"title\": \"T\",\n    \"stream_url\": \"s\",\n    \"updated_at\": 1700000000\n  }\n}");
  EXPECT_EQ(load_json<Resume>("resume.json"), r);
}

// Creating the folder fails because a file stands at its path. The error text is "Failed to save
// <name>: " followed by the system's wording for the error.
TEST(StoreSave, FailureNamesTheFileAndCause) {
  TempHome home;
  // The data folder's place is taken by a file: nothing can be written there.
  std::ofstream(home.dir()) << "x";
  auto st = save_json("favorites.json", Favorites{kFav});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to save favorites.json: Not a directory");
}

// Every unreadable file loads as empty and is kept aside, byte for byte, at the next save.
TEST(StoreLoad, UnreadableFilesAreKeptAsideBeforeTheNextWrite) {
  // A valid file text, used here to build the text-after-the-value case.
  const std::string good = R"([{"id":"a","name":"n","type":"vod","playlist_id":"p"}])";
  const std::vector<std::string> unreadable = {
      "{",
      "\xEF\xBB\xBF[]",                                                                          // byte-order mark
      R"([{"id":"a","name":"n","type":"vod","playlist_id":"p"},{"id":"b","name":"n","type":"vod"}])",  // one bad record
      good + " []",                                                                              // text after the value
      R"({"id":"a"})",                                                                           // wrong shape
      "[\"\xFF\"]",                                                                              // not UTF-8
  };
  // A fresh TempHome per case, so files kept aside by earlier cases never show up in this case's
  // listing.
  for (const auto& bytes : unreadable) {
    TempHome home;
    home.put("favorites.json", bytes);
    EXPECT_TRUE(load_json<Favorites>("favorites.json").empty()) << bytes;
    // Loading only reads; moving a file aside waits for the save.
    EXPECT_EQ(home.read("favorites.json"), bytes) << "loading must not touch the file";

    // The first save moves the unreadable file to favorites.json.bad-<suffix> and writes the new
    // one. The second save finds a readable file and keeps nothing, so exactly one notice line
    // reaches stderr, and it names the kept file.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(save_json("favorites.json", Favorites{kFav}).ok());
    ASSERT_TRUE(save_json("favorites.json", Favorites{kFav}).ok());  // kept once, not again
    const std::string err = testing::internal::GetCapturedStderr();

    auto names = entries(home.dir());
    // The new file plus the one kept aside.
    ASSERT_EQ(names.size(), 2u) << bytes;
    EXPECT_EQ(names[0], "favorites.json");
    const std::string kept = names[1].string();
    EXPECT_EQ(kept.rfind("favorites.json.bad-", 0), 0u) << kept;
    EXPECT_EQ(TempHome::slurp(home.dir() / kept), bytes);
    EXPECT_EQ(load_json<Favorites>("favorites.json"), Favorites{kFav});
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(kept), std::string::npos) << err;
  }
}

// What stands in a store file's place and is not a regular file below the bound: the load
// answers at once with nothing, and the next save keeps it aside untouched (a link as a link,
// never its target).
TEST(StoreLoad, OnlyARegularFileBelowTheBoundIsRead) {
  const std::string good = R"([{"id":"a","name":"n","type":"vod","playlist_id":"p"}])";
  // make builds the odd entry at the store path. type is the S_IFMT kind that the kept entry must
  // still show under lstat.
  struct Case {
    const char* name;
    std::function<bool(const TempHome&, const fs::path&)> make;  // false: not possible here
    mode_t type;
  };
  // When make returns false, the case is reported with errno and skipped rather than run
  // half-built.
  const Case cases[] = {
      {"fifo", [](const TempHome&, const fs::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; }, S_IFIFO},
      {"link to /dev/zero", [](const TempHome&, const fs::path& f) { return ::symlink("/dev/zero", f.c_str()) == 0; },
       S_IFLNK},
      {"link to a real file",
       [&](const TempHome& h, const fs::path& f) {
         // The real file lies outside the data folder. That lets the test confirm its text
         // survives after the link is moved aside.
         std::ofstream(h.root() / "real.json") << good;
         return ::symlink((h.root() / "real.json").c_str(), f.c_str()) == 0;
       },
       S_IFLNK},
      {"device", [](const TempHome&, const fs::path& f) { return ::mknod(f.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0; },
       S_IFCHR},
      {"folder",
       [](const TempHome&, const fs::path& f) {
         // A folder with content inside, to check that the whole folder is moved intact rather
         // than emptied.
         fs::create_directory(f);
         std::ofstream(f / "inside.txt") << "mine";
         return true;
       },
       S_IFDIR},
      {"file over the bound",
       [&](const TempHome& h, const fs::path&) {
         // A regular, valid file is written, and the bound is set one byte below its size. Only
         // the size can then reject it.
         h.put("favorites.json", good);
         return ::setenv("MORV_STORE_MAX_BYTES", std::to_string(good.size() - 1).c_str(), 1) == 0;
       },
       S_IFREG},
  };
  for (const auto& c : cases) {
    TempHome home;
    // Created up front because each make writes straight into the data folder.
    fs::create_directories(home.dir());
    const fs::path file = home.file("favorites.json");
    if (!c.make(home, file)) {
      ADD_FAILURE() << c.name << ": could not be made here: " << std::strerror(errno);
      continue;
    }
    // A load that blocks or reads without end would never answer: bounded by a watchdog.
    auto loaded = std::async(std::launch::async, [] { return load_json<Favorites>("favorites.json"); });
    // When the wait runs out, the run is aborted, because the future returned by std::async would
    // block in its destructor until the stuck load returned.
    if (loaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "%s: the load never answered\n", c.name);
      std::abort();
    }
    // The bound variable is cleared before the save, yet the file is still kept aside. So the
    // decision reached by the load carries over to the save.
    EXPECT_TRUE(loaded.get().empty()) << c.name;
    ::unsetenv("MORV_STORE_MAX_BYTES");

    // The kept-aside notice is captured only to keep it out of the test output.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(save_json("favorites.json", Favorites{kFav}).ok()) << c.name;
    testing::internal::GetCapturedStderr();
    auto names = entries(home.dir());
    ASSERT_EQ(names.size(), 2u) << c.name;
    EXPECT_EQ(names[0], "favorites.json");
    const fs::path kept = home.dir() / names[1];
    EXPECT_EQ(names[1].string().rfind("favorites.json.bad-", 0), 0u) << names[1];
    struct stat st {};
    // lstat, not stat, so a link is checked as the link itself rather than as what it points to.
    ASSERT_EQ(::lstat(kept.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name;
    // The kept link still points where it did.
    if (c.type == S_IFLNK)
      EXPECT_TRUE(fs::read_symlink(kept) == "/dev/zero" || fs::read_symlink(kept) == home.root() / "real.json") << c.name;
    if (c.type == S_IFDIR) EXPECT_EQ(TempHome::slurp(kept / "inside.txt"), "mine");
    if (c.type == S_IFREG) EXPECT_EQ(TempHome::slurp(kept), good);
    // The link's target keeps its text, so the save wrote nothing through the link.
    if (fs::exists(home.root() / "real.json")) EXPECT_EQ(TempHome::slurp(home.root() / "real.json"), good);
    // The new store file is a regular file holding the saved record.
    EXPECT_EQ(load_json<Favorites>("favorites.json"), Favorites{kFav}) << c.name;
  }
}

TEST(StoreLoad, ReadableFilesLeaveNothingBehind) {
  // Empty text and whitespace around "[]" both count as readable and empty, so the next save keeps
  // nothing aside.
  for (std::string bytes : {std::string("[]"), std::string(""), std::string(" \n[]\n ")}) {
    TempHome home;
    home.put("favorites.json", bytes);
    EXPECT_TRUE(load_json<Favorites>("favorites.json").empty());
    ASSERT_TRUE(save_json("favorites.json", Favorites{}).ok());
    EXPECT_EQ(entries(home.dir()), std::vector<fs::path>{"favorites.json"}) << "'" << bytes << "'";
  }
}

// A broken file is kept aside only when that same file is saved. Saving epg_sources.json leaves
// favorites.json in place, and loading one file does not disturb the other.
TEST(StoreLoad, OtherFilesAreIndependent) {
  TempHome home;
  home.put("favorites.json", "{");
  home.put("epg_sources.json", R"([{"id":"e","url":"u","name":"n"}])");
  EXPECT_TRUE(load_json<Favorites>("favorites.json").empty());
  EXPECT_EQ(load_json<std::vector<EpgSource>>("epg_sources.json"), (std::vector<EpgSource>{{"e", "u", "n"}}));
  ASSERT_TRUE(save_json("epg_sources.json", std::vector<EpgSource>{}).ok());
  EXPECT_EQ(entries(home.dir()), (std::vector<fs::path>{"epg_sources.json", "favorites.json"}));
}

// Saves killed mid-write leave ".<name>.tmp-XXXXXX" behind: loading that file removes its own
// stale ones and nothing else.
TEST(StoreLoad, StaleTemporaryFilesOfTheFileAreRemoved) {
  TempHome home;
  home.put("favorites.json", "[]");
  // Temporary names: a leading dot, the file's own name, ".tmp-" and exactly six characters. The
  // kept list shows that five or seven characters, no dot, or another file's name do not match.
  const char* stale[] = {".favorites.json.tmp-a1B2c3", ".favorites.json.tmp-ZZZZZZ"};
  const char* kept[] = {
      ".favorites.json.tmp-fresh1",    // written just now: another instance may be saving
      ".favorites.json.tmp-a1B2c",     // not the shape of a temporary file
      ".favorites.json.tmp-a1B2c3d",
      "favorites.json.tmp-a1B2c3",
      ".resume.json.tmp-a1B2c3",       // another file's
      ".favorites.json.bad-1700000000",
  };
  // A modification time far in the past, so the age check treats these files as stale.
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  for (const char* f : stale) home.put(f, "[{\"partial");
  for (const char* f : kept) home.put(f, "x");
  // Only the fresh file keeps its current time. Its survival shows that age decides removal, not
  // the name alone.
  for (const char* f : stale) ASSERT_EQ(::utimensat(AT_FDCWD, home.file(f).c_str(), old, 0), 0);
  for (const char* f : kept)
    if (std::string_view(f) != ".favorites.json.tmp-fresh1")
      ASSERT_EQ(::utimensat(AT_FDCWD, home.file(f).c_str(), old, 0), 0);
  // A folder of that name is not a file a save left.
  fs::create_directory(home.file(".favorites.json.tmp-dir123"));
  // Even with a matching name and an old time, a folder is not removed; removal is limited to
  // files.
  ASSERT_EQ(::utimensat(AT_FDCWD, home.file(".favorites.json.tmp-dir123").c_str(), old, 0), 0);

  // "[]" loads as empty. The stale temporaries are removed as a side effect of this load.
  EXPECT_TRUE(load_json<Favorites>("favorites.json").empty());
  for (const char* f : stale) EXPECT_FALSE(fs::exists(home.file(f))) << f;
  for (const char* f : kept) EXPECT_TRUE(fs::exists(home.file(f))) << f;
  EXPECT_TRUE(fs::is_directory(home.file(".favorites.json.tmp-dir123")));
  // The file itself is still read, unchanged.
  EXPECT_EQ(home.read("favorites.json"), "[]");
}

// A password the credential store will not take is not written anywhere else either.
TEST(StoreSave, PlaylistsAreNotWrittenWhenTheCredentialStoreRefuses) {
  TempHome home;
  home.put("playlists.json", "[]");
  // The std::string length constructor keeps the embedded NUL in the id. The credential store
  // rejects it, and the test expects its account-attribute message.
  Playlist p{std::string("bad\0id", 6), "P", PlaylistType::Xtream, "http://h", "u", "pw", {}, {}};
  auto st = save_json("playlists.json", std::vector<Playlist>{p});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Attribute account is invalid: contains a NUL character");
  // The failing save leaves the existing file unchanged.
  EXPECT_EQ(home.read("playlists.json"), "[]");
}

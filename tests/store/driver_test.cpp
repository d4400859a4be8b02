// The store commands through the real dispatcher and stores (build/bin/morvellance-driver), across
// restarts on one data folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "json/source.h"
#include "json/writer.h"
#include "support/driver.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using storetest::TempHome;
using testsupport::request;

namespace {

// Each run starts a fresh driver process with XDG_DATA_HOME set to this test's temporary home, so
// successive runs within one test share one data folder. A run must exit with code 0 and without a
// timeout.
class StoreDriver : public testing::Test {
 protected:
  testsupport::DriverRun run(const std::vector<std::string>& requests) {
    auto r = testsupport::run_driver(requests, {"XDG_DATA_HOME=" + home.root().string()});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    return r;
  }
  // The "ok" answer as compact JSON, or "err: <text>".
  static std::string answer(const testsupport::DriverRun& r, long long id) {
    json::Value a = r.answer(id);
    if (const json::Value* ok = a.find("ok")) return json::to_string(*ok);
    // An err value that is not text shows as "?"; a reply with neither key shows as "<no answer>".
    if (const json::Value* err = a.find("err")) return "err: " + (err->is_string() ? err->as_string() : "?");
    return "<no answer>";
  }

  TempHome home;
};

std::string fav(const std::string& id, const std::string& name) {
  return R"({"item":{"id":")" + id + R"(","name":")" + name + R"(","type":"vod","playlist_id":"p"}})";
}

std::string resume(const std::string& key, int updated_at) {
  // position_sec is sent as the integer 12 and is read back as 12.0; the null poster_url is left
  // out of the answers.
  return R"({"entry":{"key":")" + key + R"(","position_sec":12,"duration_sec":100.5,"title":"T","poster_url":null,)"
         R"("stream_url":"http://s/1.mp4","updated_at":)" + std::to_string(updated_at) + "}}";
}

}  // namespace

TEST_F(StoreDriver, ChangesOfOneRunAreThereInTheNext) {
  // The second add of id m1 does not rename it: the next run still lists "Movie". The channel's
  // stream_url is not listed later, while its empty poster is kept.
  auto first = run({
      request(1, "get_favorites"),
      request(2, "add_to_favorites", fav("m1", "Movie")),
      request(3, "add_to_favorites", R"({"item":{"id":"m1","name":"Renamed","type":"vod","playlist_id":"p"}})"),
      request(4, "add_to_favorites",
              R"({"item":{"id":"c1","name":"Chan","type":"channel","poster":"","playlist_id":"p","stream_url":"x"}})"),
      request(5, "save_resume_position", resume("playlist:p:vod:m1", 1700000000)),
      request(6, "get_resume_position", R"({"key":"playlist:p:vod:m1"})"),
      request(7, "get_resume_position", R"({"key":"never"})"),
  });
  // Before any change the favourites list is an empty array, and every successful change answers
  // null.
  EXPECT_EQ(answer(first, 1), "[]");
  for (int id : {2, 3, 4, 5}) EXPECT_EQ(answer(first, id), "null") << id;
  const std::string entry =
      R"({"key":"playlist:p:vod:m1","position_sec":12.0,"duration_sec":100.5,"title":"T","stream_url":"http://s/1.mp4","updated_at":1700000000})";
  EXPECT_EQ(answer(first, 6), entry);
  EXPECT_EQ(answer(first, 7), "null");

  // This run lists what the first one left, then removes both entries, and the third run confirms
  // the removal.
  auto second = run({
      request(1, "get_favorites"),
      request(2, "list_resume_entries"),
      request(3, "clear_resume_position", R"({"key":"playlist:p:vod:m1"})"),
      request(4, "remove_from_favorites", R"({"id":"m1"})"),
  });
  EXPECT_EQ(answer(second, 1),
            R"([{"id":"m1","name":"Movie","type":"vod","playlist_id":"p"},{"id":"c1","name":"Chan","type":"channel","poster":"","playlist_id":"p"}])");
  EXPECT_EQ(answer(second, 2), "[" + entry + "]");

  auto third = run({request(1, "get_favorites"), request(2, "list_resume_entries")});
  EXPECT_EQ(answer(third, 1), R"([{"id":"c1","name":"Chan","type":"channel","poster":"","playlist_id":"p"}])");
  EXPECT_EQ(answer(third, 2), "[]");
  // An emptied resume store is written as an empty object rather than deleted.
  EXPECT_EQ(home.read("resume.json"), "{}");
}

TEST_F(StoreDriver, FirstStartCreatesNothingUntilAChange) {
  // A run that only reads writes nothing, not even the data folder.
  auto r = run({request(1, "get_favorites"), request(2, "list_resume_entries")});
  EXPECT_EQ(answer(r, 1), "[]");
  EXPECT_FALSE(fs::exists(home.dir()));
  // Removing or clearing something absent still writes both stores, empty.
  r = run({request(1, "remove_from_favorites", R"({"id":"none"})"), request(2, "clear_resume_position", R"({"key":"none"})")});
  EXPECT_EQ(answer(r, 1), "null");
  EXPECT_EQ(home.read("favorites.json"), "[]");
  EXPECT_EQ(home.read("resume.json"), "{}");
}

TEST_F(StoreDriver, BadArgumentsAreAnsweredByTheBridgeAndChangeNothing) {
  auto r = run({
      request(1, "add_to_favorites", R"({"item":null})"),
      request(2, "add_to_favorites", R"({"item":{"id":"i","name":"n","type":"vod"}})"),
      request(3, "save_resume_position", resume("k", 0).replace(resume("k", 0).find("\"updated_at\":0"), 14, "\"updated_at\":1.5")),
      request(4, "get_resume_position", "{}"),
      request(5, "get_favorites"),
  });
  EXPECT_EQ(answer(r, 1), "err: invalid args `item` for command `add_to_favorites`: invalid type: null, expected struct FavoriteItem");
  EXPECT_EQ(answer(r, 2), "err: invalid args `item` for command `add_to_favorites`: missing field `playlist_id`");
  EXPECT_EQ(answer(r, 3),
            "err: invalid args `entry` for command `save_resume_position`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(answer(r, 4), "err: invalid args `key` for command `get_resume_position`: command get_resume_position missing required key key");
  EXPECT_EQ(answer(r, 5), "[]");
  // None of the rejected calls created the data folder.
  EXPECT_FALSE(fs::exists(home.dir()));
}

// Calls sent back to back take effect in the order they were sent.
TEST_F(StoreDriver, BackToBackCallsKeepTheirOrder) {
  std::vector<std::string> reqs;
  long long id = 0;
  // Forty rounds of save, clear, add and remove on distinct keys; if any pair ran out of order, a
  // leftover entry would remain.
  for (int i = 0; i < 40; ++i) {
    const std::string k = "k" + std::to_string(i);
    reqs.push_back(request(++id, "save_resume_position", resume(k, i)));
    reqs.push_back(request(++id, "clear_resume_position", R"({"key":")" + k + R"("})"));
    reqs.push_back(request(++id, "add_to_favorites", fav("f" + std::to_string(i), "F")));
    reqs.push_back(request(++id, "remove_from_favorites", R"({"id":"f)" + std::to_string(i) + R"("})"));
  }
  reqs.push_back(request(++id, "save_resume_position", resume("last", 1)));
  reqs.push_back(request(++id, "get_resume_position", R"({"key":"last"})"));
  reqs.push_back(request(++id, "list_resume_entries"));
  reqs.push_back(request(++id, "get_favorites"));
  auto r = run(reqs);
  // id - 2 is the get of "last", id - 1 the listing, and id the favourites.
  EXPECT_NE(answer(r, id - 2), "null");
  // Position 2 means the listing's first entry opens with the key "last", right after "[{".
  EXPECT_EQ(answer(r, id - 1).find("\"key\":\"last\""), 2u) << answer(r, id - 1);
  EXPECT_EQ(answer(r, id), "[]");
  EXPECT_EQ(home.read("favorites.json"), "[]");
  // The file itself holds exactly one key, "last", so every cleared key is gone from disk too.
  auto file = json::parse(home.read("resume.json"));
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->is_object());
  EXPECT_EQ(file->as_object().size(), 1u);
  EXPECT_NE(file->find("last"), nullptr);
}

TEST_F(StoreDriver, CorruptFavoritesNextToValidPlaylists) {
  home.put("playlists.json",
           "[\n  {\n    \"id\": \"pl-1\",\n    \"name\": \"List\",\n    \"type\": \"m3u\",\n    \"url\": \"http://h/l.m3u\"\n  }\n]");
  home.put("favorites.json", "{");
  // The playlists file is pretty-printed by hand, and the loader still reads it.
  auto r = run({request(1, "list_playlists"), request(2, "get_favorites")});
  EXPECT_EQ(answer(r, 1), R"([{"id":"pl-1","name":"List","type":"m3u","url":"http://h/l.m3u"}])");
  EXPECT_EQ(answer(r, 2), "[]");
  EXPECT_EQ(home.read("favorites.json"), "{");
  // A read-only run leaves the unreadable favourites file as it is.
  EXPECT_EQ(r.stderr_text.find("favorites.json"), std::string::npos) << "nothing is said before anything is replaced";

  // The first change moves the bad file aside under a favorites.json.bad- name, reports that on
  // stderr, keeps its bytes, and then stores the new favourite.
  r = run({request(1, "add_to_favorites", fav("m1", "Movie")), request(2, "get_favorites")});
  EXPECT_EQ(answer(r, 1), "null");
  EXPECT_NE(r.stderr_text.find("favorites.json.bad-"), std::string::npos) << r.stderr_text;
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(home.dir()))
    if (e.path().filename().string().rfind("favorites.json.bad-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(TempHome::slurp(kept[0]), "{");
  r = run({request(1, "get_favorites")});
  EXPECT_EQ(answer(r, 1), R"([{"id":"m1","name":"Movie","type":"vod","playlist_id":"p"}])");
}

// A write that cannot finish (here: the file size limit, as on a full disk) leaves the old file
// whole, answers an error naming the file, and leaves the store as the file has it.
TEST_F(StoreDriver, FailedSaveKeepsTheOldFileAndAnswersAnError) {
  run({request(1, "add_to_favorites", fav("m1", "Movie"))});
  const std::string before = home.read("favorites.json");
  // The existing file must fit under the 200-byte limit, so only the new write, with its
  // 300-character name, goes past it.
  ASSERT_LT(before.size(), 200u);

  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 200;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);  // inherited by the driver: the write fails with EFBIG
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the signal handler are restored right after the run, so later writes by this
  // process are not limited.
  auto r = testsupport::run_driver({request(1, "add_to_favorites", fav("m2", std::string(300, 'x'))), request(2, "get_favorites")},
                                   {"XDG_DATA_HOME=" + home.root().string()});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(answer(r, 1), "err: Failed to save favorites.json: File too large");
  // After the failed save, the store in memory matches the old file: only m1 is listed.
  EXPECT_EQ(answer(r, 2), R"([{"id":"m1","name":"Movie","type":"vod","playlist_id":"p"}])");
  EXPECT_EQ(home.read("favorites.json"), before);
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(home.dir())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{"favorites.json"}) << "no temporary file left behind";
}

TEST_F(StoreDriver, NoDataFolderEndsTheProgram) {
  // With both variables empty the driver finds no data folder and exits with code 101, its stderr
  // starting with "no app data dir: ".
  auto r = testsupport::run_driver({}, {"XDG_DATA_HOME=", "HOME="});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.stderr_text.rfind("no app data dir: ", 0), 0u) << r.stderr_text;
}

// Credentials are kept in the Secret Service, so this test needs the session bus; each run's key
// carries the process id.
TEST_F(StoreDriver, CredentialsOutliveTheRun) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run through scripts/test";
  const std::string key = "morv-driver-" + std::to_string(::getpid());
  const std::string k = R"({"key":")" + key + R"("})";
  auto r = run({
      request(1, "get_credential", k),
      request(2, "store_credential", R"({"key":")" + key + R"(","value":"one"})"),
      request(3, "store_credential", R"({"key":")" + key + R"(","value":" two "})"),
      request(4, "get_credential", k),
  });
  EXPECT_EQ(answer(r, 1), "err: No matching entry found in secure storage");
  EXPECT_EQ(answer(r, 2), "null");
  // A stored value with padding comes back unchanged, as a JSON string, from a second store that
  // replaced the first.
  EXPECT_EQ(answer(r, 4), "\" two \"");

  // The next run still reads the value; after deletion both the read and a second delete report
  // not found, and a store with no value is refused.
  r = run({request(1, "get_credential", k), request(2, "delete_credential", k), request(3, "get_credential", k),
           request(4, "delete_credential", k), request(5, "store_credential", R"({"key":")" + key + R"("})")});
  EXPECT_EQ(answer(r, 1), "\" two \"");
  EXPECT_EQ(answer(r, 2), "null");
  EXPECT_EQ(answer(r, 3), "err: No matching entry found in secure storage");
  EXPECT_EQ(answer(r, 4), "err: No matching entry found in secure storage");
  EXPECT_EQ(answer(r, 5), "err: invalid args `value` for command `store_credential`: command store_credential missing required key value");
}

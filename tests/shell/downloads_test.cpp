// Which downloads the desktop shell accepts from the page and where it saves them.
#include "platform/downloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Downloads, OnlyBlobAddressesOfOurPage) {
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"blob:morvellance://localhost/4f1c2a9e-1111-2222-3333-444455556666", true},
      {"blob:morvellance://localhost/", false},
      {"blob:morvellance://localhost.evil/x", false},
      {"blob:http://127.0.0.1:8000/x", false},
      {"blob:null/x", false},
      {"morvellance://localhost/index.html", false},
      {"http://example.com/file.csv", false},
      {"file:///etc/passwd", false},
      {"data:text/csv,a", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::download_allowed(c.uri), c.allowed) << c.uri;
}

TEST(Downloads, SuggestedNamesMustBePlainFileNames) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"morvellance-categories-2026-12-14.csv", true},
      {"plain name.csv", true},
      {"catégories.csv", true},
      {"../escape.csv", false},
      {"dir/file.csv", false},
      {"back\\slash.csv", false},
      {".hidden", false},
      {"", false},
      {"line\nbreak.csv", false},
      {std::string(256, 'a'), false},
      {std::string(255, 'a'), true},
  };
  for (const auto& c : cases) {
    auto r = platform::download_file_name(c.name);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (r.ok()) {
      EXPECT_EQ(*r, c.name);
    }
  }
}

class ReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/morv-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(ReserveTest, SecondSaveOfOneNameGetsItsOwnFile) {
  const std::string name = "morvellance-categories-2026-12-14.csv";
  auto first = platform::reserve_download_file(dir, name);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, dir + "/" + name);
  std::ofstream(*first) << "kept";
  auto second = platform::reserve_download_file(dir, name);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, dir + "/morvellance-categories-2026-12-14 (2).csv");
  auto third = platform::reserve_download_file(dir, name);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, dir + "/morvellance-categories-2026-12-14 (3).csv");
  std::ifstream in(*first);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "kept");
  struct stat st {};
  ASSERT_EQ(stat(second->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ReserveTest, NamesWithoutExtensionAndDanglingLinks) {
  auto a = platform::reserve_download_file(dir, "notes");
  auto b = platform::reserve_download_file(dir, "notes");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*b, dir + "/notes (2)");
  // A link planted under the name is never followed.
  fs::create_symlink(dir + "/elsewhere", dir + "/linked.csv");
  auto c = platform::reserve_download_file(dir, "linked.csv");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, dir + "/linked (2).csv");
  EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
}

TEST_F(ReserveTest, MissingFolderIsAnError) {
  EXPECT_FALSE(platform::reserve_download_file(dir + "/absent", "x.csv").ok());
}

}  // namespace

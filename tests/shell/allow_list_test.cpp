// The shell commands the page may call.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "config/command_allow_list.h"

TEST(CommandAllowList, HoldsTheGrantedKeysSortedAndUnique) {
  const auto& list = config::command_allow_list();
  auto entries = list.entries();
  ASSERT_EQ(entries.size(), 108u);
  std::map<std::string, int> per_group;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) EXPECT_LT(entries[i - 1].key, entries[i].key);
    const auto& e = entries[i];
    ASSERT_TRUE(e.key.starts_with("plugin:")) << e.key;
    ASSERT_NE(e.key.find('|'), std::string_view::npos) << e.key;
    per_group[std::string(e.key.substr(7, e.key.find('|') - 7))]++;
    EXPECT_TRUE(e.local_only);
    ASSERT_EQ(e.windows.size(), 1u);
    EXPECT_EQ(e.windows[0], "main");
  }
  std::map<std::string, int> expected = {{"app", 7},   {"event", 4},  {"image", 5},     {"menu", 22}, {"mpv", 13},
                                         {"os", 1},    {"path", 8},   {"resources", 1}, {"shell", 1}, {"tray", 11},
                                         {"updater", 1}, {"webview", 4}, {"window", 30}};
  EXPECT_EQ(per_group, expected);
}

TEST(CommandAllowList, DecidesByWholeNameAndWindow) {
  const auto& list = config::command_allow_list();
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:app|version", "main", true},
      {"plugin:window|minimize", "main", true},
      {"plugin:window|toggle_maximize", "main", true},
      {"plugin:window|close", "main", true},
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:event|listen", "main", true},
      {"plugin:event|unlisten", "main", true},
      {"plugin:shell|open", "main", true},
      {"plugin:os|platform", "main", true},
      {"plugin:mpv|mpv_create", "main", true},
      {"plugin:updater|install_apk", "main", true},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|set_size", "main", false},
      {"plugin:window|maximize", "main", false},
      {"plugin:os|hostname", "main", false},
      {"plugin:os|arch", "main", false},
      {"plugin:shell|execute", "main", false},
      {"plugin:shell|spawn", "main", false},
      {"plugin:shell|kill", "main", false},
      {"plugin:app|version", "other", false},
      {"plugin:app|version", "", false},
      {"plugin:app|version", "mainx", false},
      {"plugin:App|version", "main", false},
      {"plugin:app|version ", "main", false},
      {"plugin:app|", "main", false},
      {"app|version", "main", false},
      {"fetch_live_channels", "main", false},
      {"", "main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.allows(c.command, c.window), c.allowed) << c.command << " @ " << c.window;
}

TEST(CommandAllowList, RefusalText) {
  EXPECT_EQ(config::not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(GlobMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false}, {"*", "", true},
      {"*", "anything", true},  {"m*n", "main", true},   {"m*n", "mai", false},    {"ma?n", "main", true},
      {"ma?n", "man", false},   {"*-*", "a-b", true},    {"", "", true},           {"", "x", false},
      {"a**b", "ab", true},     {"*a", "bbb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(config::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

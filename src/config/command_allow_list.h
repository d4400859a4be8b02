// The shell commands the page may call: each "plugin:{group}|{command}" key allowed for the
// windows its patterns match, for calls from the program's own page only. The program's own
// commands (names without "plugin:") are never looked up here.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace config {

struct AllowEntry {
  std::string_view key;
  bool local_only;                      // only calls from the program's own page
  std::span<const std::string_view> windows;  // glob patterns of window labels
};

class CommandAllowList {
 public:
  explicit constexpr CommandAllowList(std::span<const AllowEntry> sorted) : entries_(sorted) {}

  // True when command has an entry whose window patterns match window_label (local call).
  bool allows(std::string_view command, std::string_view window_label) const;
  std::span<const AllowEntry> entries() const { return entries_; }

 private:
  std::span<const AllowEntry> entries_;
};

const CommandAllowList& command_allow_list();

// The bridge's refusal of a shell command that the list does not allow.
std::string not_allowed_text(std::string_view command);

// Window-label patterns: '*' any run of characters, '?' one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace config

#include "commands/live_overview.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "commands/catalogue.h"
#include "json/elements.h"

namespace commands {

namespace {

constexpr std::size_t kDefaultLimit = 120;
constexpr std::string_view kGroupKey = "\"group_title\":";

// The group_title value of one Channel object as JSON text ("null" when it has none). Channel
// records hold only flat values, and a quote inside a text is always escaped, so the key's
// pattern preceded by '{' or ',' is the member itself.
std::string_view group_of(std::string_view element) {
  for (std::size_t at = element.find(kGroupKey); at != std::string_view::npos; at = element.find(kGroupKey, at + 1)) {
    if (at == 0 || (element[at - 1] != '{' && element[at - 1] != ',')) continue;
    const std::size_t v = at + kGroupKey.size();
    if (v < element.size() && element[v] == '"') return element.substr(v, json::string_end(element, v) - v);
    return "null";
  }
  return "null";
}

}  // namespace

void LiveHandoff::put(std::string playlist_id, std::shared_ptr<const std::string> answer) {
  std::lock_guard lk(mu_);
  playlist_id_ = std::move(playlist_id);
  answer_ = std::move(answer);
  at_ = std::chrono::steady_clock::now();
}

std::shared_ptr<const std::string> LiveHandoff::take(std::string_view playlist_id) {
  std::lock_guard lk(mu_);
  if (!answer_ || playlist_id_ != playlist_id) return nullptr;
  auto out = std::exchange(answer_, nullptr);
  if (std::chrono::steady_clock::now() - at_ > kKeptFor) return nullptr;
  return out;
}

std::string live_overview_json(std::string_view answer, std::size_t limit) {
  std::string channels = "[";
  std::string groups = "[";
  std::unordered_set<std::string_view> seen;
  std::size_t count = 0;
  if (!answer.empty() && answer[0] == '[') {
    std::size_t from = 1;
    while (from < answer.size()) {
      const std::size_t end = json::element_end(answer, from);
      const std::string_view element = answer.substr(from, end - from);
      if (element.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        if (count < limit) {
          if (count > 0) channels.push_back(',');
          channels.append(element);
        }
        ++count;
        const std::string_view group = group_of(element);
        if (seen.insert(group).second) {
          if (groups.size() > 1) groups.push_back(',');
          groups.append(group);
        }
      }
      if (end >= answer.size() || answer[end] != ',') break;
      from = end + 1;
    }
  }
  return "{\"count\":" + std::to_string(count) + ",\"groups\":" + groups + "],\"channels\":" + channels + "]}";
}

app::CommandResult fetch_live_overview(app::Context& cx) {
  auto id = cx.args.get<std::string>("playlistId");
  if (!id) return id.take_error();
  auto limit = cx.args.opt<std::uint64_t>("limit");
  if (!limit) return limit.take_error();
  auto answer = live_channels_answer(cx, *id);
  if (!answer) return answer.take_error();
  auto shared = std::make_shared<const std::string>(std::move(answer).value());
  std::string overview = live_overview_json(*shared, limit->value_or(kDefaultLimit));
  if (cx.app.has_state<LiveHandoff>()) cx.app.state<LiveHandoff>().put(*id, std::move(shared));
  return overview;
}

MORV_REGISTER_COMMAND(fetch_live_overview);

}  // namespace commands

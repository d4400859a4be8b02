/*
 * Builds the Live TV page's first screen from one fetch of a playlist's channels: the first
 * channels go ahead in an event while the list is read, then the overview counts them and collects
 * their groups. The fetched answer is parked in LiveHandoff, where the next fetch_live_channels
 * for that playlist takes it instead of fetching again. Both the overview and the event copy
 * Channel records as raw JSON text; they are never parsed into records.
 */
#include "commands/live_overview.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/shell.h"
#include "commands/catalogue.h"
#include "json/elements.h"
#include "json/writer.h"

namespace commands {

namespace {

// Used when the page passes no limit.
constexpr std::size_t kDefaultLimit = 120;
constexpr std::string_view kGroupKey = "\"group_title\":";

// The group_title value of one Channel object as JSON text ("null" when it has none). Channel
// records hold only flat values, and a quote inside a text is always escaped, so the key's
// pattern preceded by '{' or ',' is the member itself.
std::string_view group_of(std::string_view element) {
  // A match inside a text value has an escaped quote before it (a backslash), so only a match
  // right after '{' or ',' is the member itself.
  for (std::size_t at = element.find(kGroupKey); at != std::string_view::npos; at = element.find(kGroupKey, at + 1)) {
    if (at == 0 || (element[at - 1] != '{' && element[at - 1] != ',')) continue;
    const std::size_t v = at + kGroupKey.size();
    // A text value is returned with its quotes, as found by string_end; any other value, such as a
    // literal null, answers "null".
    if (v < element.size() && element[v] == '"') return element.substr(v, json::string_end(element, v) - v);
    return "null";
  }
  return "null";
}

// Calls f with each element of a list's records (the text between an array's brackets) in turn
// while it answers true.
template <class F>
void for_each_element(std::string_view records, F f) {
  std::size_t from = 0;
  while (from < records.size()) {
    const std::size_t end = json::element_end(records, from);
    const std::string_view element = records.substr(from, end - from);
    // A blank element, as in "[ ]", is skipped rather than passed to f.
    if (element.find_first_not_of(" \t\r\n") != std::string_view::npos && !f(element)) return;
    // Reading stops at the first element not followed by a comma, such as the last one before ']'.
    if (end >= records.size() || records[end] != ',') return;
    from = end + 1;
  }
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
  // A different playlist's request leaves the slot alone; a matching one empties it even when the
  // answer is stale.
  if (!answer_ || playlist_id_ != playlist_id) return nullptr;
  auto out = std::exchange(answer_, nullptr);
  // Older than kKeptFor (60 s): already dropped from the slot, and the caller fetches anew.
  if (std::chrono::steady_clock::now() - at_ > kKeptFor) return nullptr;
  return out;
}

std::string live_overview_json(std::string_view answer, std::size_t limit) {
  std::string channels = "[";
  std::string groups = "[";
  std::unordered_set<std::string_view> seen;
  std::size_t count = 0;
  // An empty answer or one not starting with '[' gives count 0 and empty lists.
  if (!answer.empty() && answer[0] == '[') {
    for_each_element(answer.substr(1), [&](std::string_view element) {
      // Every channel is counted and grouped, but only the first limit are copied: 500 channels
      // with limit 120 give count 500 and 120 channels.
      if (count < limit) {
        if (count > 0) channels.push_back(',');
        channels.append(element);
      }
      ++count;
      const std::string_view group = group_of(element);
      // The set holds views into answer, which outlives it; groups compare as raw JSON text, so
      // null and "News" are distinct entries.
      if (seen.insert(group).second) {
        if (groups.size() > 1) groups.push_back(',');
        groups.append(group);
      }
      return true;
    });
  }
  return "{\"count\":" + std::to_string(count) + ",\"groups\":" + groups + "],\"channels\":" + channels + "]}";
}

std::string first_channels_json(std::string_view playlist_id, std::string_view records, std::size_t limit) {
  std::string out = "{\"playlistId\":";
  json::append_escaped(out, playlist_id);
  out += ",\"channels\":[";
  std::size_t n = 0;
  for_each_element(records, [&](std::string_view element) {
    // Once limit records are written, reading stops.
    if (n == limit) return false;
    if (n++ > 0) out += ',';
    out.append(element);
    return true;
  });
  out += "]}";
  return out;
}

app::CommandResult fetch_live_overview(app::Context& cx) {
  auto id = cx.args.get<std::string>("playlistId");
  if (!id) return id.take_error();
  auto limit = cx.args.opt<std::uint64_t>("limit");
  if (!limit) return limit.take_error();
  const std::size_t n = limit->value_or(kDefaultLimit);
  const playlist::FirstRecords first{n, [&](std::string_view records) {
                                       cx.app.shell().emit(kFirstChannelsEvent, first_channels_json(*id, records, n));
                                     }};
  auto answer = live_channels_answer(cx, *id, &first);
  if (!answer) return answer.take_error();
  // The answer is shared so the overview and the handoff use one string, never a copy.
  auto shared = std::make_shared<const std::string>(std::move(answer).value());
  std::string overview = live_overview_json(*shared, n);
  // Without a LiveHandoff in the app, the following fetch_live_channels fetches the list again.
  if (cx.app.has_state<LiveHandoff>()) cx.app.state<LiveHandoff>().put(*id, std::move(shared));
  return overview;
}

MORV_REGISTER_COMMAND(fetch_live_overview);

}  // namespace commands

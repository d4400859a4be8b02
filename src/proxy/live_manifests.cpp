/*
 * Holds live DASH manifests per stream token and requested address, so that repeat requests are
 * answered without going to the provider. took_manifest hands each successful markup answer to
 * keep, which reads only the root MPD tag to learn whether the manifest is dynamic and how often
 * it updates, and holds a live one for hold_for of that period. answer_held_manifest answers later
 * requests through find, which spaces answers from one entry kRepeatGap apart; pace_live_miss
 * spaces error answers the same way.
 */
#include "proxy/live_manifests.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "core/utf8.h"
#include "proxy/dash_rewrite.h"
#include "proxy/send.h"
#include "proxy/stream_sessions.h"
#include "proxy/xml_reader.h"

namespace proxy {
namespace {

using xml::local_name;

// Reads the root element's start tag, then stops the reader.
class RootReader : public xml::Handler {
 public:
  explicit RootReader(std::string_view doc) : doc_(doc) {}
  core::Status start(const xml::StartTag& tag) override {
    if (core::ascii_iequals(local_name(tag.name), "MPD")) {
      // The reader takes the first attribute of a name, whatever its prefix.
      bool type_seen = false;
      bool period_seen = false;
      for (const auto& a : tag.attributes) {
        const std::string_view local = local_name(a.name);
        const std::string value =
            xml::decode_attribute(doc_.substr(a.value_begin, a.value_end - a.value_begin));
        if (local == "type" && !type_seen) {
          type_seen = true;
          updates.live = core::ascii_iequals(value, "dynamic");
        } else if (local == "minimumUpdatePeriod" && !period_seen) {
          period_seen = true;
          updates.period = xs_duration(value);
        }
      }
    }
    // Failing on the first start tag, MPD or not, stops the reader there, so a large manifest
    // costs only its root tag.
    return core::err("root read");
  }
  core::Status end(std::string_view, std::size_t, std::size_t) override { return {}; }
  void text(std::string_view, bool) override {}

  ManifestUpdates updates;

 private:
  std::string_view doc_;
};

}  // namespace

ManifestUpdates manifest_updates(std::string_view manifest) {
  RootReader reader(manifest);
  (void)xml::read(manifest, reader, "DASH manifest");
  return reader.updates;
}

std::optional<std::chrono::milliseconds> xs_duration(std::string_view text) {
  if (text.empty() || text.front() != 'P') return std::nullopt;
  text.remove_prefix(1);
  // Each part's unit, in the order they may come, and its length in milliseconds.
  struct Unit {
    char letter;
    bool after_t;
    double ms;
  };
  // Years and months have no fixed length and are not listed, so a period that uses them reads as
  // nothing.
  static constexpr Unit kUnits[] = {{'D', false, 86'400'000.0}, {'H', true, 3'600'000.0},
                                    {'M', true, 60'000.0}, {'S', true, 1000.0}};
  std::size_t next_unit = 0;
  bool in_time = false;
  bool any = false;
  double total = 0;
  while (!text.empty()) {
    if (text.front() == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      text.remove_prefix(1);
      if (text.empty()) return std::nullopt;
      continue;
    }
    std::size_t digits = 0;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) ++digits;
    // A number must be followed by a unit letter; one that runs to the end of text, or is longer
    // than 18 characters, fails.
    if (digits == 0 || digits > 18 || digits == text.size()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (ec != std::errc() || end != text.data() + digits) return std::nullopt;
    const char letter = text[digits];
    while (next_unit < std::size(kUnits) &&
           (kUnits[next_unit].letter != letter || kUnits[next_unit].after_t != in_time))
      ++next_unit;
    if (next_unit == std::size(kUnits)) return std::nullopt;
    // Only seconds take a fraction.
    if (letter != 'S' && text.substr(0, digits).find('.') != std::string_view::npos) return std::nullopt;
    // Adds in double: "PT2.5S" gives 2.5 * 1000 = 2500, and the total is cut to whole
    // milliseconds.
    total += value * kUnits[next_unit].ms;
    ++next_unit;
    any = true;
    text.remove_prefix(digits + 1);
  }
  // A total over 366 days reads as nothing, so hold_for falls back to kMinHold.
  if (!any || total > 366.0 * 86'400'000.0) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(total));
}

std::chrono::milliseconds hold_for(const ManifestUpdates& updates) {
  // A missing or too-short period is held for kMinHold, a period between the two bounds is used as
  // it is, and a longer one is capped at kMaxHold.
  if (!updates.period || *updates.period < kMinHold) return kMinHold;
  return std::min(*updates.period, kMaxHold);
}

std::optional<LiveManifests::Answer> LiveManifests::find(std::string_view token, std::string_view address,
                                                         Clock::time_point now) {
  std::lock_guard lock(mu_);
  sweep(now);
  for (Entry& e : entries_)
    if (e.token == token && e.address == address) {
      Answer a = e.answer;
      // Each answer from the same entry is pushed kRepeatGap past the last one, so a player
      // polling faster than that is slowed rather than refused.
      a.not_before = std::max(now, e.next_turn);
      e.next_turn = a.not_before + kRepeatGap;
      return a;
    }
  return std::nullopt;
}

bool LiveManifests::keep(std::string_view token, std::string_view address, std::string_view content_type,
                         std::string_view body, Clock::time_point now) {
  // The root is read before the lock is taken, so parsing does not hold up other connections.
  const ManifestUpdates updates = manifest_updates(body);
  std::lock_guard lock(mu_);
  sweep(now);
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->token == token && it->address == address) {
      drop(it);
      break;
    }
  // The return tells the caller whether the manifest is live, even when it is not held; any older
  // entry was dropped above either way.
  if (!updates.live || token.empty()) return updates.live;
  const std::size_t size = body.size() + address.size() + content_type.size() + token.size();
  if (size > kMaxHeldManifestBytes) return true;
  while (!entries_.empty() && (entries_.size() >= kMaxHeldManifests || bytes_ + size > kMaxHeldTotalBytes))
    drop(entries_.begin());
  // A busy proxy gives its budget to the answers under way.
  if (!claim_.take(size)) return true;
  entries_.push_back({std::string(token), std::string(address),
                      {std::string(content_type), core::MappedText(body), now}, now + hold_for(updates),
                      now + kRepeatGap, size});
  bytes_ += size;
  return true;
}

LiveManifests::Clock::time_point LiveManifests::miss_turn(std::string_view token, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(misses_.begin(), misses_.end(), [&](const Miss& m) { return m.token == token; });
  if (it == misses_.end()) {
    if (misses_.size() >= kMaxHeldManifests) misses_.pop_front();
    misses_.push_back({std::string(token), now + kRepeatGap});
    return now;
  }
  const Clock::time_point turn = std::max(now, it->next_turn);
  it->next_turn = turn + kRepeatGap;
  misses_.splice(misses_.end(), misses_, it);
  return turn;
}

std::size_t LiveManifests::count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::size_t LiveManifests::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void LiveManifests::drop(std::list<Entry>::iterator it) {
  bytes_ -= it->size;
  claim_.give_back(it->size);
  entries_.erase(it);
}

void LiveManifests::sweep(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (now >= it->until || !find_stream_session(it->token)) drop(it);
    it = next;
  }
}

bool answer_held_manifest(int fd, const Request& req, LiveManifests& held) {
  if (req.stream_token.empty() || req.list_only) return false;
  // A part that starts the body is the whole answer; any other part is the provider's to give.
  for (const auto& [name, value] : req.forward)
    if (name == "range" && value != "bytes=0-") return false;
  auto answer = held.find(req.stream_token, req.target, LiveManifests::Clock::now());
  if (!answer) return false;
  // The sleep runs after find has released the lock, so a paced connection does not block others.
  std::this_thread::sleep_until(answer->not_before);
  send_all(fd, {success_head(200, answer->content_type, answer->body.size()), answer->body});
  return true;
}

void took_manifest(const Request& req, long status, std::string_view content_type, std::string_view body,
                   LiveManifests& held) {
  if (req.stream_token.empty() || req.list_only || status != 200 || !is_markup(body)) return;
  const auto session = find_stream_session(req.stream_token);
  if (!session) return;
  // keep answers true for any live manifest, held or not, and that marks the session live so that
  // pace_live_miss starts pacing its errors.
  if (held.keep(req.stream_token, req.target, content_type, body, LiveManifests::Clock::now()))
    session->live.store(true, std::memory_order_relaxed);
}

void pace_live_miss(const Request& req, long status, LiveManifests& held) {
  if (req.stream_token.empty() || status < 400) return;
  const auto session = find_stream_session(req.stream_token);
  if (!session || !session->live.load(std::memory_order_relaxed)) return;
  std::this_thread::sleep_until(held.miss_turn(req.stream_token, LiveManifests::Clock::now()));
}

}  // namespace proxy

// Live DASH manifests held for their update period (internal to the proxy).
//
// The player's DASH reader asks for a live manifest again before each segment it reads from a
// segment list or timeline, and again for each segment it cannot get, and a seek sets it off in
// bursts of a hundred requests a second. A live manifest says itself how long it stays as it is
// (minimumUpdatePeriod): for that long, the rewritten answer the proxy last gave a stream for an
// address is given again without asking the provider. Only a native player's stream (one with a
// stream session) is answered so, each only with its own answers.
//
// The reader also goes on to the next segment at once when one is not there yet, asking for the
// manifest before each: a held answer would let it run through hundreds of missing segments a
// second. So the same held answer goes to a stream at most once every kRepeatGap, and so does an
// error answer to a live stream's request (a segment not there yet: without a list to refresh, the
// reader runs through the numbers as fast as they are refused); a request that comes sooner waits
// for its turn.
//
// Bounded: at most kMaxHeldManifests answers of at most kMaxHeldManifestBytes each, together at
// most kMaxHeldTotalBytes and counted in the proxy's byte budget; each is dropped after its
// period (at most kMaxHold), and with its stream session.
//
// Threading: one LiveManifests is shared by every connection of a proxy; its calls take a lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/budget.h"
#include "proxy/protocol.h"

namespace proxy {

inline constexpr std::size_t kMaxHeldManifests = 32;
inline constexpr std::size_t kMaxHeldManifestBytes = std::size_t(2) << 20;
inline constexpr std::size_t kMaxHeldTotalBytes = std::size_t(8) << 20;
// A manifest that names no period, or one under this, is held this long: it may change at any
// time, but no stream needs it anew more often.
inline constexpr std::chrono::milliseconds kMinHold{1000};
inline constexpr std::chrono::milliseconds kMaxHold{60'000};
inline constexpr std::chrono::milliseconds kRepeatGap{250};

// What a manifest's root element says of its updates, read as the player's DASH reader reads it
// (attribute names without their prefix, the type in any letter case).
struct ManifestUpdates {
  bool live = false;  // type="dynamic"
  // minimumUpdatePeriod, when it is given and reads as a duration.
  std::optional<std::chrono::milliseconds> period;
};
// Expects well-formed markup (a rewritten manifest); anything else is no live manifest.
ManifestUpdates manifest_updates(std::string_view manifest);

// An xs:duration of days, hours, minutes and seconds ("PT2S", "PT0.5S", "P1DT1H", "PT1M30S");
// nothing for other forms, negative ones, or more than a year.
std::optional<std::chrono::milliseconds> xs_duration(std::string_view text);

// How long a live manifest with that period is held.
std::chrono::milliseconds hold_for(const ManifestUpdates& updates);

class LiveManifests {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LiveManifests(ByteBudget& budget) : claim_(budget) {}
  LiveManifests(const LiveManifests&) = delete;
  LiveManifests& operator=(const LiveManifests&) = delete;

  struct Answer {
    std::string content_type;
    core::MappedText body;
    Clock::time_point not_before;  // when it may go out (kRepeatGap after the last time it went)
  };

  // The answer held for this stream and address, when its period has not passed.
  std::optional<Answer> find(std::string_view token, std::string_view address, Clock::time_point now);

  // Holds a rewritten manifest given to this stream for address when it is a live one, in place
  // of what was held for them. Answers whether it is live. Not held (and the oldest answers make
  // room first) past the bounds above.
  bool keep(std::string_view token, std::string_view address, std::string_view content_type,
            std::string_view body, Clock::time_point now);

  // When a live stream's error answer may go out, kRepeatGap after its last one; the streams
  // followed so are bounded (kMaxHeldManifests, the oldest forgotten first).
  Clock::time_point miss_turn(std::string_view token, Clock::time_point now);

  std::size_t count() const;
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string token;
    std::string address;
    Answer answer;
    Clock::time_point until;
    Clock::time_point next_turn;  // when it may go out again
    std::size_t size = 0;  // what the claim holds for it
  };
  void drop(std::list<Entry>::iterator it);
  // Drops answers whose period has passed or whose stream has ended.
  void sweep(Clock::time_point now);

  struct Miss {
    std::string token;
    Clock::time_point next_turn;
  };

  mutable std::mutex mu_;
  std::list<Entry> entries_;  // oldest first
  std::list<Miss> misses_;    // oldest first
  std::size_t bytes_ = 0;
  Claim claim_;
};

// The proxy's side. Answers a stream's request for a whole manifest from what is held for it (the
// head, then the body, on fd); false, with nothing sent, when nothing is.
bool answer_held_manifest(int fd, const Request& req, LiveManifests& held);
// Told of every rewritten answer a stream's request gets: a live manifest is held, and its stream
// marked live (StreamState::live).
void took_manifest(const Request& req, long status, std::string_view content_type, std::string_view body,
                   LiveManifests& held);
// Told of the status of every answer: an error answer to a live stream waits for its turn
// (LiveManifests::miss_turn).
void pace_live_miss(const Request& req, long status, LiveManifests& held);

}  // namespace proxy

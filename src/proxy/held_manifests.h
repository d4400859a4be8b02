// DASH manifests held per stream session (internal to the proxy).
//
// A native player never reads a DASH manifest: the proxy answers its request for one with an HLS
// master (dash_hls.h), and each media list that master names is written again from the manifest
// whenever the player asks for it (a live list every few seconds). The manifest is held for the
// stream so that those lists are not each a request to the provider: a static manifest for as
// long as its stream session lasts, a live one for its update period (minimumUpdatePeriod,
// clamped to [kMinHold, kMaxLiveHold]: a live list is written from the manifest's clock, but a
// timeline only grows when the manifest is read again). The byte ranges of a SegmentBase's index,
// and the init sections of the segments the proxy remuxes (dash_answer.h), are held for the
// stream session's life.
//
// Only a native player's stream (one with a stream session) is answered so, each only from what
// was fetched for it.
//
// Bounded: at most kMaxHeldEntries texts of at most kMaxHeldEntryBytes each, together at most
// kMaxHeldTotalBytes, counted in the proxy's byte budget from when a text is held until the last
// connection reading it lets it go (the oldest make room first; a text the budget has no room for
// is not held, and is read again from the provider when next needed). A text goes with its stream
// session: the proxy forgets a session's texts when it ends (SessionEndWatch), and every call
// sweeps those of ended sessions too.
//
// Threading: one HeldManifests is shared by every connection of a proxy; its calls take a lock. A
// held text is shared, read-only, with the connections reading it.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/mapped_text.h"
#include "proxy/budget.h"
#include "proxy/protocol.h"

namespace proxy {

inline constexpr std::size_t kMaxHeldEntries = 64;
inline constexpr std::size_t kMaxHeldEntryBytes = std::size_t(16) << 20;
inline constexpr std::size_t kMaxHeldTotalBytes = std::size_t(48) << 20;
inline constexpr std::chrono::milliseconds kMinHold{1000};
inline constexpr std::chrono::milliseconds kMaxLiveHold{5000};
// Between two error answers to a live stream (pace_live_miss).
inline constexpr std::chrono::milliseconds kRepeatGap{250};

// How long a live manifest with that update period is held.
std::chrono::milliseconds hold_for(std::optional<std::chrono::milliseconds> update_period);

// One held text: a manifest with the address it was read from at last (after redirects), or an
// index's bytes. Its bytes go back to the budget when the last holder lets it go.
class HeldText {
 public:
  HeldText(ByteBudget& budget, std::size_t size, std::string address, core::MappedText text)
      : budget_(budget), size_(size), address_(std::move(address)), text_(std::move(text)) {}
  ~HeldText() { budget_.give_back(size_); }
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;

  const std::string& address() const { return address_; }
  std::string_view text() const { return text_; }

 private:
  ByteBudget& budget_;
  const std::size_t size_;
  const std::string address_;
  const core::MappedText text_;
};

class HeldManifests {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HeldManifests(ByteBudget& budget) : budget_(budget) {}
  HeldManifests(const HeldManifests&) = delete;
  HeldManifests& operator=(const HeldManifests&) = delete;

  // The manifest held for this stream and address (the one the player asked for, before
  // redirects), while its hold lasts.
  std::shared_ptr<const HeldText> manifest(std::string_view token, std::string_view address, Clock::time_point now);
  // Holds a manifest read for this stream from address (final_address: where it was read at
  // last), in place of what was held for them: for hold (a live one), or for the session's life
  // (nothing). Answers what is held, or null when the bounds or the budget leave no room.
  std::shared_ptr<const HeldText> keep_manifest(std::string_view token, std::string_view address,
                                                std::string_view final_address, std::string_view text,
                                                std::optional<std::chrono::milliseconds> hold, Clock::time_point now);

  // The bytes [first, last] of a SegmentBase's index at address, held for this stream; also an
  // init section's (the whole of an address: [0, UINT64_MAX]).
  std::shared_ptr<const HeldText> index(std::string_view token, std::string_view address, std::uint64_t first,
                                        std::uint64_t last, Clock::time_point now);
  void keep_index(std::string_view token, std::string_view address, std::uint64_t first, std::uint64_t last,
                  std::string_view bytes, Clock::time_point now);

  // Drops what is held for streams whose session has ended; forget, what is held for one.
  void forget_ended();
  void forget(std::string_view token);

  // When a live stream's error answer may go out, kRepeatGap after its last one; the streams
  // followed so are bounded (kMaxHeldEntries, the oldest forgotten first).
  Clock::time_point miss_turn(std::string_view token, Clock::time_point now);

  std::size_t count() const;
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string token;
    std::string key;  // "m {address}" for a manifest, "i {first}-{last} {address}" for an index
    std::shared_ptr<const HeldText> text;
    std::optional<Clock::time_point> until;  // nothing: while the session lasts
    std::size_t size = 0;
  };
  std::shared_ptr<const HeldText> find(std::string_view token, const std::string& key, Clock::time_point now);
  std::shared_ptr<const HeldText> keep(std::string_view token, std::string key, std::string_view final_address,
                                       std::string_view text, std::optional<Clock::time_point> until,
                                       Clock::time_point now);
  void drop(std::list<Entry>::iterator it);
  // Drops texts whose hold has passed or whose stream has ended.
  void sweep(Clock::time_point now);

  struct Miss {
    std::string token;
    Clock::time_point next_turn;
  };

  ByteBudget& budget_;
  mutable std::mutex mu_;
  std::list<Entry> entries_;  // oldest first
  std::list<Miss> misses_;    // oldest first
  std::size_t bytes_ = 0;
};

// Told of the status of every answer: an error answer to a live stream waits for its turn
// (HeldManifests::miss_turn), so a reader that runs on through segments not there yet is slowed
// to the stream's pace.
void pace_live_miss(const Request& req, long status, HeldManifests& held);

}  // namespace proxy

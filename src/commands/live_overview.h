// The Live TV page's first screen: fetch_live_overview answers what the page draws before the whole
// channel list has reached it, and hands that list to the fetch_live_channels call that follows.
//
//   fetch_live_overview {playlistId, limit?} -> {"count":<channels>,"groups":[<group_title>...],
//                                                "channels":[<the first `limit` Channel records>]}
// groups: each channel's group_title value (a text or null) once, in the order they first appear.
// The channels are those fetch_live_channels answers, in its order and form.
//
// The overview needs the whole list read; the first channels are sooner there. As soon as the
// first `limit` channels are read (M3U and Xtream lists of more than `limit` channels), they are
// sent ahead in the event
//   "live-first-channels" {"playlistId":<id>,"channels":[<the same first `limit` Channel records>]}
// and the overview answers in full once the list is complete.
//
// Threading: the hand-over is one slot under a mutex; any worker may call in.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/command.h"

namespace commands {

// The answer of one overview's fetch, kept for the next fetch_live_channels of the same playlist.
class LiveHandoff {
 public:
  static constexpr std::chrono::seconds kKeptFor{60};

  void put(std::string playlist_id, std::shared_ptr<const std::string> answer);
  // The kept answer when it is for this playlist and fresh; it is taken (kept no longer).
  std::shared_ptr<const std::string> take(std::string_view playlist_id);

 private:
  std::mutex mu_;
  std::string playlist_id_;
  std::shared_ptr<const std::string> answer_;
  std::chrono::steady_clock::time_point at_;
};

inline constexpr std::string_view kFirstChannelsEvent = "live-first-channels";

// The overview's JSON of a fetch_live_channels answer (a JSON array of Channel records).
std::string live_overview_json(std::string_view channels_answer, std::size_t limit);

// The event's payload: the first `limit` of `records` (comma-separated Channel records, no
// brackets).
std::string first_channels_json(std::string_view playlist_id, std::string_view records, std::size_t limit);

app::CommandResult fetch_live_overview(app::Context& cx);

}  // namespace commands

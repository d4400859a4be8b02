// The Stalker portal client: presents itself as a MAG250 set-top box, takes a token from the
// portal's handshake and reads the live channel list, page by page, into Channel records.
//
// One StalkerClient serves one fetch; nothing is cached and no cookie the portal sets is kept.
// Errors carry one of four texts ("Stalker handshake failed", "Stalker handshake parse failed",
// "Failed to fetch Stalker channels", "Failed to parse Stalker channels"); a failure on any page
// ends the fetch with no partial list. The portal's status codes are never looked at: every body
// is read whole and the JSON reader decides.
//
// The list is read up to the portal's total_items, at most kStalkerMaxPages pages, stopping early
// at an empty page or one that brings no new channel (a portal that ignores the page number).
// A MAC or token holding a control character is never put into a header: the step that would
// send it fails with its own text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/codec.h"
#include "net/http.h"
#include "playlist/catalogue.h"

namespace playlist {

inline constexpr std::size_t kStalkerMaxPages = 1000;

struct StalkerChannel {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> logo;
  std::optional<std::string> cmd;
  std::optional<std::string> tv_genre_id;
};

struct HandshakeJs {
  std::string token;
};
struct HandshakeResponse {
  HandshakeJs js;
};

struct ChannelListJs {
  std::vector<StalkerChannel> data;
  // How many channels the portal holds and how many it sends per page (numbers or digit texts).
  std::optional<json::Value> total_items;
  std::optional<json::Value> max_page_items;
};
struct ChannelListResponse {
  ChannelListJs js;
};

const json::Record<StalkerChannel>& json_record(const StalkerChannel*);
const json::Record<HandshakeJs>& json_record(const HandshakeJs*);
const json::Record<HandshakeResponse>& json_record(const HandshakeResponse*);
const json::Record<ChannelListJs>& json_record(const ChannelListJs*);
const json::Record<ChannelListResponse>& json_record(const ChannelListResponse*);

class StalkerClient {
 public:
  // portal_url loses every trailing '/'; mac is kept as given.
  StalkerClient(std::string_view portal_url, std::string mac);

  // The request headers; an empty token sends no Authorization header.
  net::Headers headers(std::string_view token) const;

  core::Result<std::vector<Channel>> fetch_channels(std::string_view playlist_id) const;

  const std::string& portal_url() const { return portal_url_; }

 private:
  std::string portal_url_;
  std::string mac_;
  net::Client http_;
};

// One list item as a Channel, or nothing when it has no name or no cmd, or its address is too
// long to be played. Its texts are bounded (core/text_bounds.h).
std::optional<Channel> map_stalker_channel(const StalkerChannel& item, std::string_view playlist_id);

// The address the player opens for a channel's cmd: without one leading "ffrt " or "ffrt3 ", or the
// address after a leading player word ("ffmpeg http://...", "auto http://...").
std::string stalker_stream_url(std::string_view cmd);

}  // namespace playlist

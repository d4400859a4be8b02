#include "proxy/dash_answer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "proxy/dash_hls.h"
#include "net/url.h"
#include "proxy/dash_rewrite.h"
#include "proxy/icy.h"
#include "proxy/loop_guard.h"
#include "proxy/path_address.h"
#include "proxy/ranges.h"
#include "proxy/stream_lists.h"
#include "proxy/ts_remux.h"
#include "proxy/upstream_bytes.h"

namespace proxy {
namespace {

constexpr std::string_view kListType = "application/vnd.apple.mpegurl";

dash::Limits limits_of(const Settings& settings) {
  dash::Limits limits;
  limits.max_list_bytes = settings.max_rewritten_bytes;
  // No list of more segments could pass the stream's list bound, each costing the player at least
  // this much (an address of the path form is longer than 64 bytes): one is not built.
  limits.max_segments = kMaxStreamListBytes / (kSegmentBytes + kStringBytes + 64);
  return limits;
}

// The address a player is given for a segment the manifest names: every one goes through here.
std::optional<std::string> segment_address(std::string_view absolute, std::uint16_t port, Space space) {
  return path_form_address(absolute, port, space);
}

// The bytes [first, last] of address, read as the stream's own requests are read.
core::Result<std::string> read_index(const Request& req, Server::Shared& shared, const StreamState& session,
                                     Claim& claim, Space space, std::string_view address, std::uint64_t first,
                                     std::uint64_t last) {
  const auto now = HeldManifests::Clock::now();
  if (last >= first)
    if (const auto held = shared.manifests.index(req.stream_token, address, first, last, now))
      return std::string(held->text());
  auto read = read_upstream_bytes(req, shared, session, space, claim, {std::string(address), true, first, last},
                                  shared.settings.max_playlist_bytes, "DASH index");
  if (!read) return read.take_error();
  std::string bytes(read->bytes);
  release(read->bytes, read->room, claim);
  shared.manifests.keep_index(req.stream_token, address, first, last, bytes, now);
  return bytes;
}

// A written list as its answer: taken from the budget and counted in the stream's bound first.
DashAnswer list_answer(core::Result<std::string> list, const std::string& identity, Server::Shared& shared,
                       const StreamState& session, Claim& claim) {
  if (!list) return {bad_gateway_answer(list.error()), {}};
  if (!claim.take(list->size())) return {busy_answer(), {}};
  // The player's HLS reader keeps every list of its stream in memory: one that would take the
  // stream past its bound is not given to it.
  if (!session.lists.take(identity, list_cost(*list, identity, shared.port)))
    return {bad_gateway_answer(over_list_bound()), {}};
  return {success_head(200, kListType, list->size()), std::move(*list)};
}

DashAnswer media_answer(const Request& req, std::string_view manifest, std::string_view final_address,
                        Server::Shared& shared, const StreamState& session, Claim& claim, Space space) {
  const std::uint16_t port = shared.port;
  const auto identity = list_form_address(req.list_key, req.target, port);
  if (!identity) return {bad_gateway_answer("DASH list address not valid"), {}};
  auto list = dash::media_list(
      manifest, final_address, req.list_key, std::chrono::system_clock::now(),
      [port, space](std::string_view absolute) { return segment_address(absolute, port, space); },
      [&](std::string_view address, std::uint64_t first, std::uint64_t last) {
        return read_index(req, shared, session, claim, space, address, first, last);
      },
      limits_of(shared.settings), [port, space](const AddressPart& segment, const AddressPart& init) {
        return remux_form_address(segment, init, port, space);
      });
  return list_answer(std::move(list), *identity, shared, session, claim);
}

// An init section held for a stream, under its address and range ([0, kWhole]: the whole).
constexpr std::uint64_t kWhole = ~std::uint64_t(0);

// The init section held for the stream, or read and held now; empty when it is not the stream's
// any more (held nowhere).
core::Result<std::shared_ptr<const HeldText>> read_init(const Request& req, Server::Shared& shared,
                                                       const StreamState& session, Claim& claim, Space space,
                                                       const AddressPart& init, UpstreamBytes& unheld) {
  const std::uint64_t first = init.ranged ? init.first : 0, last = init.ranged ? init.last : kWhole;
  const auto now = HeldManifests::Clock::now();
  if (auto held = shared.manifests.index(req.stream_token, init.address, first, last, now)) return held;
  auto read =
      read_upstream_bytes(req, shared, session, space, claim, init, shared.settings.max_playlist_bytes, "init section");
  if (!read) return read.take_error();
  shared.manifests.keep_index(req.stream_token, init.address, first, last, read->bytes, now);
  if (auto held = shared.manifests.index(req.stream_token, init.address, first, last, now)) {
    release(read->bytes, read->room, claim);
    return held;
  }
  // Not held (the bounds or the budget had no room): used from here this once.
  unheld = std::move(*read);
  return std::shared_ptr<const HeldText>();
}

}  // namespace

SegmentAnswer remuxed_segment_answer(const Request& req, Server::Shared& shared, const StreamState& session,
                                     Space space) {
  Claim claim(shared.held);
  const auto failed = [&](const std::string& why) -> SegmentAnswer {
    pace_live_miss(req, 502, shared.manifests);
    return {why == "busy" ? busy_answer() : bad_gateway_answer(why), {}};
  };
  UpstreamBytes unheld;
  auto held = read_init(req, shared, session, claim, space, req.remux->init, unheld);
  if (!held) return failed(held.error());
  const std::string_view init = *held ? (*held)->text() : std::string_view(unheld.bytes);
  const std::size_t bound = std::min(shared.settings.max_remux_bytes, kMaxRemuxInputBytes);
  if (init.size() >= bound) return failed("init section larger than " + std::to_string(bound) + " bytes");
  auto segment =
      read_upstream_bytes(req, shared, session, space, claim, req.remux->segment, bound - init.size(), "segment");
  if (!segment) return failed(segment.error());
  auto ts = remux_to_ts(init, segment->bytes);
  release(segment->bytes, segment->room, claim);
  if (!ts) return failed(ts.error());
  if (!claim.take(ts->size())) return failed("busy");
  std::string head = success_head(200, "video/mp2t", ts->size());
  return {std::move(head), std::move(*ts)};
}

bool is_dash_manifest(std::string_view body) {
  return is_markup(body) && manifest_start(body) == ManifestStart::Manifest;
}

std::string held_manifest_key(Space space, std::string_view address) {
  return std::string(space_tag(space)) + " " + std::string(address);
}

DashAnswer dash_answer(const Request& req, std::string_view manifest, std::string_view final_address,
                       Server::Shared& shared, const StreamState& session, Claim& claim, Space space) {
  const auto summary = dash::summarize(manifest, final_address);
  if (!summary) return {bad_gateway_answer(summary.error()), {}};
  if (summary->live) session.live.store(true, std::memory_order_relaxed);
  const auto now = HeldManifests::Clock::now();
  const std::optional<std::chrono::milliseconds> hold =
      summary->live ? std::optional(hold_for(summary->update_period)) : std::nullopt;
  // Held under the address as its list addresses carry it: parsed, as a player's request in
  // absolute form is not.
  const std::string address = net::parse_url(req.target).value_or(req.target);
  shared.manifests.keep_manifest(req.stream_token, held_manifest_key(space, address), final_address, manifest, hold,
                                 now);
  if (!req.list_key.empty()) return media_answer(req, manifest, final_address, shared, session, claim, space);

  bool unnamed = false;
  auto master = dash::master_list(
      manifest, final_address,
      [&](std::string_view key) {
        auto list = list_form_address(key, address, shared.port, space);
        unnamed = unnamed || !list;
        return list.value_or(std::string());
      },
      limits_of(shared.settings));
  if (master && unnamed) return {bad_gateway_answer("DASH list address not valid"), {}};
  return list_answer(std::move(master), address, shared, session, claim);
}

DashAnswer media_list_answer(const Request& req, const HeldText& manifest, Server::Shared& shared,
                             const StreamState& session, Claim& claim, Space space) {
  return media_answer(req, manifest.text(), manifest.address(), shared, session, claim, space);
}

}  // namespace proxy

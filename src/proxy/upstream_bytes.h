// Bytes of a provider's address read whole into memory for a native player's stream (internal to
// the proxy): a SegmentBase's index, an initialization section, a media segment to remux.
//
// They are read as the stream's own requests are: with the player's forwarded headers (without
// its range or titles ask), the stream's cookies and its unchecked certificate, every hop held to
// the request's address-space bound (a redirect's target also to its sender's space), no content
// coding (one sent unasked is refused: its bytes cannot be placed), no longer than the proxy's
// list deadline. A range is asked for with Range and taken from a 206 at the range's start, or
// cut out of a whole 200 answer while it lies within max_bytes.
//
// Bounded: at most max_bytes, in a buffer of their own mapping (core::MappedText: it goes back to
// the system when freed), its room taken from claim as it grows (the caller lets the bytes go
// with release(bytes, room, claim); what a failed read took goes back before it returns).
// Errors ({what} names the read, "DASH index", "segment"): "{what} range is not valid",
// "{what} larger than {max_bytes} bytes", "busy" (the budget has no room), "{what} sent in a
// content coding", "{what} answered {status}", "{what} not answered in part or cut short", the address-space refusal
// (address_space.h) or the client's own error text.
//
// Threading: runs on the caller's (connection's) thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/mapped_text.h"
#include "core/result.h"
#include "proxy/address_space.h"
#include "proxy/budget.h"
#include "proxy/connection.h"
#include "proxy/path_address.h"
#include "proxy/protocol.h"
#include "proxy/stream_sessions.h"

namespace proxy {

// Where a request bounded by bound may connect: each hop no more private than bound, nor than
// the server whose redirect leads there (RequestOptions::allow_address). The spaces of a refused
// hop (its bound, the address's) are put in refused, for refusal_text.
using Refusal = std::optional<std::pair<Space, Space>>;
std::function<bool(const sockaddr&, std::string_view)> held_to_space(const SpaceTable& spaces, Space bound,
                                                                     Refusal& refused);

struct UpstreamBytes {
  core::MappedText bytes;
  std::size_t room = 0;  // what the claim holds for bytes
};

core::Result<UpstreamBytes> read_upstream_bytes(const Request& req, Server::Shared& shared, const StreamState& session,
                                              Space bound, Claim& claim, const AddressPart& part,
                                              std::size_t max_bytes, std::string_view what);

}  // namespace proxy

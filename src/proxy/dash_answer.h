// The proxy's answers to a native player's stream whose address is a DASH manifest (internal to
// the proxy): the HLS master for the manifest, and the media list for each key it names, written
// by dash_hls.h from the manifest held for the stream (held_manifests.h).
//
// Each list answered counts in the stream's list bound as an HLS list does (stream_lists.h) and
// takes its bytes from the proxy's budget for as long as its answer is held. A SegmentBase's index
// is read from the provider with a byte range, as the stream's own requests are (its cookies,
// its certificate check), bounded by max_playlist_bytes, and held with the manifest.
//
// Every answer is a whole HTTP answer (head and body): 200 with the list, or "proxy error: ..."
// (502 for a manifest that cannot be played, a list over the stream's bound or a failed index;
// 503 "busy" when the budget has no room).
//
// A segment the lists name in MPEG-TS (a remux address, path_address.h) is answered whole: its
// Period's initialization section is read once for the stream and held with the manifest (each
// held text bounded by max_playlist_bytes), the segment read whole (at most max_remux_bytes with
// its initialization), both as the stream's own requests are read within the address's
// space (upstream_bytes.h), then remuxed (ts_remux.h): 200 video/mp2t with its length, or
// "proxy error: ..." 502 with the read's or the remux's error (503 "busy" when the budget has no
// room for the bytes).
//
// Threading: called on the connection's thread; index and segment reads are made there too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/mapped_text.h"
#include "proxy/address_space.h"
#include "proxy/budget.h"
#include "proxy/connection.h"
#include "proxy/held_manifests.h"
#include "proxy/protocol.h"
#include "proxy/stream_sessions.h"

namespace proxy {

// An answer: its head (the whole answer, for an error) and its body.
struct DashAnswer {
  std::string head;
  std::string body;
};

// Whether a held body (valid UTF-8) is a DASH manifest: markup whose root is MPD.
bool is_dash_manifest(std::string_view body);

// What a manifest read within space (address_space.h) for the address a request names is held
// under: a held manifest is given again only to requests bound as it was read.
std::string held_manifest_key(Space space, std::string_view address);

// The answer to a request of a stream (not through the list address) whose held body is the
// manifest read from final_address, within space (the space it came from, no more private than the
// request's bound). A manifest read for a media list (req.list_key set) answers that list; any
// other answers the master. Every address the lists name carries space, so the lists and segments
// the player asks for next keep to it. The manifest is held for the stream, and a live one marks
// it live (StreamState::live).
DashAnswer dash_answer(const Request& req, std::string_view manifest, std::string_view final_address,
                       Server::Shared& shared, const StreamState& session, Claim& claim, Space space);

// The answer to a media-list request (req.list_key set) from a manifest already held for it under
// held_manifest_key(space, req.target).
DashAnswer media_list_answer(const Request& req, const HeldText& manifest, Server::Shared& shared,
                             const StreamState& session, Claim& claim, Space space);

// The answer to a request for a remuxed segment (req.remux set) of a native player's stream,
// within space (the address's tag): its body in a buffer of its own mapping.
struct SegmentAnswer {
  std::string head;
  core::MappedText body;
};
SegmentAnswer remuxed_segment_answer(const Request& req, Server::Shared& shared, const StreamState& session,
                                  Space space);

}  // namespace proxy

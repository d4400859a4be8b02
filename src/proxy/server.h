// The local HLS proxy: an HTTP server on 127.0.0.1 that fetches addresses for the page's in-page
// players, adds CORS headers and rewrites playlists so that every later request comes back here.
//
//   GET /proxy?url={percent-encoded address}   the upstream answer (status passed on, reason "OK")
//   GET /d/{percent-encoded origin}{path}       the same, for addresses of the path form
//                                               (path_address.h)
//   GET /h/{key}/{percent-encoded origin}{path} a native player's media list for key, written
//                                               from the DASH manifest at that address
//                                               (path_address.h, dash_answer.h); 403 without a
//                                               known stream session
//   GET /list?url={percent-encoded address}     the same, but only a body whose first bytes are a
//                                               list's and that is no HLS list; anything else is
//                                               answered 502 unsent
//   GET http://{authority}{path}                a native player's request in absolute form, as
//                                               libavformat sends it to its HTTP proxy: naming
//                                               127.0.0.1:{port}, the request it wraps; naming
//                                               another host, a fetch of that address for a
//                                               known stream session alone
//   OPTIONS ...                                 the CORS preflight
//
// Each of the proxy's own forms may carry the address space of the list that named it
// (/d/~public/..., /proxy/~private?url=..., address_space.h): such a request, on every hop, and a
// stream session's absolute-form requests (bounded by the space of its first answer) connect to
// no more private space; a refusal is answered 502 "proxy error: address refused: ..." naming the
// spaces. Every list the proxy rewrites tags its addresses with the space it came from.
//
// Only requests addressed to 127.0.0.1:{port} (or in absolute form) and carrying an allowed page
// origin are answered; others get 403 (see is_authorised in protocol.h). The proxy never fetches from itself (see
// loop_guard.h). Each connection carries one request and is served on its own thread, at most
// Settings::max_connections at once (more wait to be accepted). A connection ends as soon as the
// page closes its side, also while the upstream sends nothing, so a provider that holds its
// answer back holds no slot longer than the page waits for it.
//
// A body is held as a playlist only when its first bytes are a list's (body_start in protocol.h),
// whatever its type or address says. A body sent with a content coding (gzip, deflate, br) is
// decoded first (content_coding.h): a list is rewritten from its decoded text, media goes out
// decoded and chunked. Requests of a native player's stream carry its session (stream_sessions.h):
// they keep their provider's cookies and are not held to certificate checks, as libmpv made them.
// A DASH manifest such a stream asks for is answered with an HLS master, and the media lists it
// names are written from the manifest, held for the stream (dash_answer.h, held_manifests.h); the
// page's own requests get the manifest rewritten (dash_rewrite.h). A live stream's refusals are
// paced (held_manifests.h).
//
// Bodies that are not playlists are streamed as they arrive: the answer head goes out as soon as
// the body's first bytes are in, with the upstream length when it is known, chunked otherwise; when the
// page stops reading or goes away the upstream transfer stops. Playlists are held (up to
// max_playlist_bytes, and no longer than playlist_deadline) and rewritten before they are sent
// (the rewritten text is bounded too: a short line under a long base address grows a
// hundredfold). What all connections hold at once is bounded as well (max_held_bytes, content
// decoders' memory included): a body that would pass that bound is answered 503 "proxy error:
// busy" (a streamed one is cut).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"
#include "net/http.h"
#include "proxy/address_space.h"

namespace proxy {

// The origin of the page the desktop shell serves.
inline constexpr std::string_view kPageOrigin = "morvellance://localhost";

// The upstream client: no total time-out (streams run long), no user agent, no decoding, redirects
// followed (http and https only), but an upstream that cannot be reached or stalls is given up.
net::Options upstream_options();

struct Settings {
  std::vector<std::string> allowed_origins{std::string(kPageOrigin)};
  std::size_t max_connections = 64;
  std::size_t max_playlist_bytes = std::size_t(16) << 20;
  std::size_t max_rewritten_bytes = std::size_t(64) << 20;  // the rewritten playlist
  std::size_t max_address_bytes = std::size_t(16) << 10;    // one rewritten address
  // A segment remuxed for a native player, with its init section (never more than ts_remux.h's
  // kMaxRemuxInputBytes).
  std::size_t max_remux_bytes = std::size_t(64) << 20;
  // Playlist bodies, rewritten texts and content decoders of all connections together.
  std::size_t max_held_bytes = std::size_t(256) << 20;
  // A held answer (a playlist, which the page gets only once it is whole) must be whole this long
  // after the request. An answer's kind is known only once its first body bytes are in, so every
  // answer must have begun by then.
  std::chrono::milliseconds playlist_deadline{30'000};
  std::chrono::milliseconds head_deadline{10'000};  // to receive the whole request head
  std::chrono::milliseconds write_timeout{30'000};  // a page that stops reading is cut off
  net::Options upstream = upstream_options();
  // Numeric addresses taken to be in another space than their own (address_space.h): tests name
  // loopback addresses "public" or "private" with it. Empty in the program.
  std::vector<std::pair<std::string, Space>> test_spaces;
};

// The settings of the program: the defaults, with the allowed origins taken from the
// comma-separated MORV_PROXY_ALLOWED_ORIGINS when it is set (page tests serve the page elsewhere),
// and test_spaces from MORV_PROXY_TEST_SPACES ("127.0.0.2=public,127.0.0.3=private": player tests
// place providers in other spaces with it).
Settings settings_from_env();

class Server {
 public:
  // Binds 127.0.0.1 at a port the system picks, builds the upstream client and starts accepting.
  // Errors: "HLS proxy: bind failed: {}", "HLS proxy: addr failed: {}",
  // "HLS proxy: HTTP client failed: {}" (each with the system's description).
  static core::Result<std::unique_ptr<Server>> start(Settings settings);

  // Stops accepting, cuts the page side of every open connection and waits for their threads
  // (an upstream transfer notices within about a second, also while nothing arrives).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // Connections being served right now.
  std::size_t connections() const;
  // Bytes held for playlist bodies, rewritten texts and decoders right now, and the most held at
  // once since the start (both counted against max_held_bytes).
  std::size_t held_bytes() const;
  std::size_t peak_held_bytes() const;

  struct Shared;

 private:
  Server(std::shared_ptr<Shared> shared, int listen_fd, int wake_fd);
  void accept_loop();

  std::shared_ptr<Shared> shared_;
  int listen_fd_;
  int wake_fd_;
  std::thread accept_thread_;
};

// The start task of the program: starts the proxy on a thread of its own without waiting, then
// publishes its port (PROXY_PORT) once it listens and its client is ready. Start failures are
// written to standard error; the proxy then serves nothing for the rest of the run.
void start_hls_proxy();

}  // namespace proxy

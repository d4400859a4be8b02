/*
 * Reads a provider address's bytes whole into memory through shared.client.get_stream, which takes
 * three callbacks. The head callback decides whether an answer is taken, the data callback appends
 * to the claimed buffer, and the third callback stops the read at shutdown or at the list
 * deadline. held_to_space builds the address filter the client applies to each hop and records any
 * refusal for the error text. Claim room is taken before connecting for a range, or grown as a
 * whole answer arrives; a scope guard gives it back unless the read succeeds.
 */
#include "proxy/upstream_bytes.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "proxy/icy.h"
#include "proxy/loop_guard.h"
#include "proxy/ranges.h"

namespace proxy {

std::function<bool(const sockaddr&, std::string_view)> held_to_space(const SpaceTable& spaces, Space bound,
                                                                     Refusal& refused) {
  // spaces and refused are captured by reference, so both must outlive every use of the returned
  // function.
  return [&spaces, bound, &refused](const sockaddr& to, std::string_view redirected_by) {
    // A first hop, with no redirecting server, is held to bound alone; a redirect's target is held
    // to the stricter of bound and its sender's space.
    const Space hop = redirected_by.empty() ? bound : stricter(bound, spaces.of(redirected_by));
    const Space target = spaces.of(to);
    if (may_reach(hop, target)) return true;
    // emplace replaces an earlier refusal, so refused holds the last hop refused.
    refused.emplace(hop, target);
    return false;
  };
}

core::Result<UpstreamBytes> read_upstream_bytes(const Request& req, Server::Shared& shared, const StreamState& session,
                                              Space bound, Claim& claim, const AddressPart& part,
                                              std::size_t max_bytes, std::string_view what) {
  const std::string name(what);
  const auto too_large = [&] { return core::err(name + " larger than " + std::to_string(max_bytes) + " bytes"); };
  if (part.ranged && part.last < part.first) return core::err(name + " range is not valid");
  // The difference is compared, not the size last - first + 1, which could overflow. Example:
  // first 0, last 99, max 100 passes with wanted 100; last 100 fails.
  if (part.ranged && part.last - part.first >= max_bytes) return too_large();
  const std::size_t wanted = part.ranged ? static_cast<std::size_t>(part.last - part.first + 1) : 0;

  net::Headers headers;
  for (const auto& h : req.forward)
    if (h.first != "range" && h.first != kIcyAsk) headers.push_back(h);
  if (part.ranged) headers.emplace_back("range", "bytes=" + std::to_string(part.first) + "-" + std::to_string(part.last));
  headers.emplace_back(kViaName, kViaMark);
  net::RequestOptions per_request;
  per_request.verify_tls = false;
  per_request.cookies = &session.cookies;
  Refusal refused;
  per_request.allow_address = held_to_space(shared.spaces, bound, refused);

  UpstreamBytes out;
  // Every early return runs the destructor, which hands the claimed room back; only the success
  // path sets keep.
  struct GivenBack {
    UpstreamBytes& out;
    Claim& claim;
    bool keep = false;
    ~GivenBack() {
      if (!keep) release(out.bytes, out.room, claim);
    }
  } given{out, claim};
  // A range's full size is claimed before connecting, so a budget without room fails as "busy"
  // before any request is made.
  if (part.ranged) {
    if (!claim.take(wanted)) return core::err("busy");
    out.room = wanted;
    out.bytes.reserve(wanted);
  }
  bool over = false, busy = false, coded = false;
  long status = 0;
  std::uint64_t skip = 0;  // what a whole answer has before the range
  const auto deadline = std::chrono::steady_clock::now() + shared.settings.playlist_deadline;
  const auto result = shared.client.get_stream(
      part.address, headers,
      [&](const net::ResponseHead& head) {
        status = head.status;
        // Asked for no coding, so one sent unasked cannot be placed in bytes.
        if (head.header("content-encoding")) return !(coded = true);
        // A 206 is taken only when its Content-Range starts at part.first. Example: asking 100-199
        // accepts "bytes 100-199/1000".
        if (part.ranged && status == 206) {
          const std::string* range = head.header("content-range");
          const auto got = range ? parse_content_range(*range) : std::nullopt;
          return got && got->first == part.first;
        }
        // A server that ignores ranges sends the whole: read only while the range is within bound.
        skip = part.ranged ? part.first : 0;
        // Example: range 500-599 with max_bytes 1000 takes a 200 and skips its first 500 bytes. A
        // 206 to an unranged request is refused here.
        return status == 200 && (!part.ranged || part.last < max_bytes);
      },
      [&](std::string_view data) {
        // skip runs down across chunks, so a prefix split over several chunks is still dropped.
        const std::size_t passed = std::min<std::uint64_t>(skip, data.size());
        skip -= passed;
        data.remove_prefix(passed);
        if (part.ranged) {
          // The append is capped at wanted; returning false stops the transfer once the range is
          // full.
          out.bytes.append(data.substr(0, wanted - out.bytes.size()));
          return out.bytes.size() < wanted;
        }
        if (out.bytes.size() + data.size() > max_bytes) return !(over = true);
        if (!make_room(out.bytes, out.room, data.size(), max_bytes, claim)) return !(busy = true);
        out.bytes.append(data);
        return true;
      },
      [&] {
        return !shared.stopping.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline;
      },
      per_request);
  if (busy) return core::err("busy");
  if (coded) return core::err(name + " sent in a content coding");
  if (over) return too_large();
  if (refused) return core::err(refusal_text(refused->first, refused->second));
  // Status 0 with a failed result means no head arrived, so the client's own error is given.
  if (status != 200 && status != 206)
    return core::err(result.ok() || status != 0 ? name + " answered " + std::to_string(status)
                                                : result.error().message);
  // A range must arrive complete; a whole answer must finish without a client error.
  if (part.ranged ? out.bytes.size() < wanted : !result.ok())
    return core::err(part.ranged ? name + " not answered in part or cut short" : result.error().message);
  given.keep = true;
  return std::move(out);
}

}  // namespace proxy

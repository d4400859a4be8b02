#include "proxy/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/duration_text.h"
#include "core/utf8.h"
#include "net/url.h"
#include "proxy/body_pump.h"
#include "proxy/budget.h"
#include "proxy/content_coding.h"
#include "proxy/dash_answer.h"
#include "proxy/dash_rewrite.h"
#include "proxy/held_manifests.h"
#include "proxy/icy.h"
#include "proxy/protocol.h"
#include "proxy/ranges.h"
#include "proxy/rewrite.h"
#include "proxy/send.h"
#include "proxy/stream_lists.h"
#include "proxy/stream_sessions.h"
#include "proxy/upstream_bytes.h"
#include "proxy/utf16_text.h"

namespace proxy {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxHead = 8192;
// A streamed body gathers at most this much for the page while a send is under way.
constexpr std::size_t kRelayGather = std::size_t(512) << 10;

enum class HeadRead { Complete, Incomplete, Nothing };

// Reads until the blank line that ends the head, at most kMaxHead bytes and no longer than the
// deadline. head is cut right after the blank line when it is complete.
HeadRead read_head(int fd, std::chrono::milliseconds limit, std::string& head) {
  const auto deadline = Clock::now() + limit;
  std::array<char, kMaxHead> buf;
  while (head.size() < kMaxHead) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return HeadRead::Nothing;
    }
    if (r == 0) break;
    ssize_t n = ::recv(fd, buf.data(), kMaxHead - head.size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return HeadRead::Nothing;
    }
    if (n == 0) break;
    const std::size_t scan_from = head.size() >= 2 ? head.size() - 2 : 0;
    head.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t crlf = head.find("\n\r\n", scan_from);
    std::size_t lf = head.find("\n\n", scan_from);
    std::size_t end = std::min(crlf == std::string::npos ? std::string::npos : crlf + 3,
                               lf == std::string::npos ? std::string::npos : lf + 2);
    if (end != std::string::npos) {
      head.resize(end);
      return HeadRead::Complete;
    }
  }
  return head.empty() ? HeadRead::Nothing : HeadRead::Incomplete;
}

std::optional<std::uint64_t> parse_length(const std::string* value) {
  if (!value) return std::nullopt;
  std::string_view v = core::trim_unicode(*value);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
  return n;
}

// The answer of the list address to a body that does not start as a list.
constexpr std::string_view kNotAList = "not a playlist";
// Its answer to an HLS list: played as a list of files, its segments would play one by one as
// films of their own and a live list would never be read again. It fails as the stream it is.
constexpr std::string_view kHlsNotAList = "an HLS stream, not a list of files";
// The answer of a DASH media-list address to a body that is no DASH manifest.
constexpr std::string_view kNotAManifest = "not a DASH manifest";

// How often a held answer looks whether the page is still there (a system call: not at every
// piece of a fast stream).
constexpr auto kPageLook = std::chrono::milliseconds(50);

// Carries one upstream answer to the page: held and rewritten for a playlist, streamed otherwise.
class Relay {
 public:
  Relay(int fd, const Request& req, Server::Shared& shared, const StreamState* session,
        Space bound)
      : fd_(fd),
        req_(req),
        shared_(shared),
        session_(session),
        list_space_(bound),
        claim_(shared.held),
        deadline_(Clock::now() + shared.settings.playlist_deadline) {}

  // Asked by the upstream client all through the transfer, also while nothing arrives. A held
  // answer has sent the page nothing yet, so only looking tells whether the page has gone; a
  // streamed one finds out when a write fails, but may wait long for the upstream's next bytes.
  bool keep_going() {
    if (shared_.stopping.load(std::memory_order_relaxed)) return false;
    const auto now = Clock::now();
    if (held() && now >= deadline_) {
      late_ = true;
      return false;
    }
    if (now >= next_look_) {
      next_look_ = now + kPageLook;
      if (page_gone(fd_)) {
        gone_ = true;
        return false;
      }
    }
    return true;
  }

  bool on_head(const net::ResponseHead& head) {
    head_seen_ = true;
    status_ = head.status;
    pace_live_miss(req_, status_, shared_.manifests);
    final_url_ = head.final_url.empty() ? req_.target : head.final_url;
    // What a list from here names may reach no more private space than where it came from.
    list_space_ = stricter(list_space_, shared_.spaces.of(head.primary_ip));
    if (session_) session_->note_first_space(list_space_);
    content_type_ = answer_content_type(head.header("content-type"));
    if (const std::string* range = head.header("content-range"))
      content_range_ = parse_content_range(*range);
    if (!lists_only() && (status_ == 204 || status_ == 304)) {
      mode_ = Mode::NoBody;
      return write(success_head(status_, content_type_, 0));
    }
    if (const std::string* coding = head.header("content-encoding"))
      if (const auto known = content_coding(*coding)) decoder_.emplace(*known, claim_);
    // A body is a list only when its first bytes are a list's: a provider's type and address are
    // no guide (media is labelled as a list, a segment's query names its list). Nothing goes to
    // the page before they are in. A head that cannot go out with a streamed body is refused
    // only once the body turns out to be one.
    stream_head(head);
    mode_ = Mode::Sniff;
    return true;
  }

  // The upstream's body bytes, as they came (decoded here when they carry a content coding).
  bool on_data(std::string_view data) {
    if (shared_.stopping.load(std::memory_order_relaxed)) return false;
    if (!decoder_) return take(data);
    switch (decoder_->feed(data, [this](std::string_view decoded) { return take(decoded); })) {
      case ContentDecoder::Fed::More:
        return true;
      case ContentDecoder::Fed::Stopped:
        return false;
      case ContentDecoder::Fed::Invalid:
        stream_error_ = "body not valid in its content coding";
        return false;
      case ContentDecoder::Fed::NoRoom:
        busy_ = true;
        return false;
    }
    return false;
  }

  // False when a body with a content coding ended before its coded data did (an empty body is
  // whole: servers label those too).
  bool decoded_whole() const { return !decoder_ || decoder_->complete() || decoder_->untouched(); }
  // Such a body is no list, whatever its decoded part holds.
  void cut_in_coding(const std::string& why) { stream_error_ = why; }

  void finish(const net::HttpResult<net::ResponseHead>& result) {
    // A short body that ended before its first bytes could say what it is: no playlist.
    if (mode_ == Mode::Sniff && result.ok() && !late_ && !gone_ && stream_error_.empty()) {
      if (lists_only()) {
        stream_error_ = std::string(not_a_list());
      } else {
        const core::MappedText first = std::exchange(first_bytes_, {});
        if (start_stream()) take(first);
      }
    }
    finish_answer(result);
  }

 private:
  // A body's bytes as the page is to get them.
  bool take(std::string_view data) {
    if (shared_.stopping.load(std::memory_order_relaxed)) return false;
    switch (mode_) {
      case Mode::Sniff: {
        const std::size_t window = sniff_window();
        const std::size_t taken = std::min(data.size(), window - std::min(window, first_bytes_.size()));
        if (first_bytes_.size() + taken > kMaxSniff &&
            !make_room(first_bytes_, first_room_, taken, window, claim_)) {
          busy_ = true;
          mode_ = Mode::Playlist;
          return false;
        }
        first_bytes_.append(data.substr(0, taken));
        const std::size_t tag = std::min(id3v2_tag_length(first_bytes_).value_or(0), first_bytes_.size());
        // The list address holds lists alone: libmpv's list reader takes any text for one.
        const BodyStart start = req_.list_only
                                    ? body_start(first_bytes_)
                                    : held_start(body_start(first_bytes_), std::string_view(first_bytes_).substr(tag));
        switch (start) {
          case BodyStart::Undecided:
            // A tag's header widens what is looked at.
            if (first_bytes_.size() < sniff_window()) return taken == data.size() || take(data.substr(taken));
            // Only blank space (or an XML prolog) so far, a kilobyte of it: text, not media, so
            // held like a playlist.
            [[fallthrough]];
          case BodyStart::Playlist:
            mode_ = Mode::Playlist;
            stream_error_.clear();  // the whole list goes out, not the upstream's part of it
            // The player reads the list without its tag; it is no part of the list.
            if (const auto whole = id3v2_tag_length(first_bytes_); whole && *whole <= first_bytes_.size())
              first_bytes_.erase(0, *whole);
            break;
          case BodyStart::Other:
            if (lists_only()) {
              stream_error_ = std::string(not_a_list());
              return false;
            }
            if (!stream_error_.empty() || !start_stream()) return false;
            break;
        }
        core::MappedText first = std::exchange(first_bytes_, {});
        std::size_t first_room = std::exchange(first_room_, 0);
        const bool went = take(first) && take(data.substr(taken));
        release(first, first_room, claim_);
        return went;
      }
      case Mode::Playlist: {
        const std::size_t bound = shared_.settings.max_playlist_bytes;
        if (body_.size() + data.size() > bound) {
          too_big_ = true;
          return false;
        }
        if (!make_room(body_, body_room_, data.size(), bound, claim_)) {
          busy_ = true;
          return false;
        }
        body_.append(data);
        return true;
      }
      case Mode::Length: {
        // Never more than the length already announced to the page.
        const bool over = data.size() > remaining_;
        if (over) data = data.substr(0, static_cast<std::size_t>(remaining_));
        remaining_ -= data.size();
        return pump_->put(data) && !over;
      }
      case Mode::Chunked:
        return pump_->put(data);
      case Mode::NoBody:
        return true;
    }
    return false;
  }

  void finish_answer(const net::HttpResult<net::ResponseHead>& result) {
    if (pump_) {
      // Without the last chunk the page sees a cut transfer, not a short body.
      pump_->finish(result.ok());
      return;
    }
    if (gone_) return;
    if (late_) {
      write(bad_gateway_answer("upstream too slow: no whole answer within " +
                               core::duration_text(shared_.settings.playlist_deadline)));
      return;
    }
    if (busy_) {
      write(busy_answer());
      return;
    }
    if (!head_seen_ || mode_ == Mode::Sniff || !stream_error_.empty()) {
      write(bad_gateway_answer(!stream_error_.empty() ? stream_error_
                               : result.ok()          ? "no answer"
                                                      : result.error().message));
      return;
    }
    if (mode_ != Mode::Playlist) return;
    if (too_big_) {
      write(bad_gateway_answer("playlist larger than " +
                               std::to_string(shared_.settings.max_playlist_bytes) + " bytes"));
      return;
    }
    if (!result.ok()) release(body_, body_room_, claim_);
    // The rewritten text is a whole answer of its own: the part of a playlist the player asked
    // for is only passed on when it is the whole list.
    if (status_ == 206) {
      if (!content_range_ || content_range_->first != 0 ||
          (content_range_->total && *content_range_->last + 1 != *content_range_->total)) {
        write(bad_gateway_answer("playlist answered in part"));
        return;
      }
      status_ = 200;
    }
    // Read leniently (a list in Latin-1 still has its addresses rewritten; invalid bytes become
    // U+FFFD), and one in UTF-16 as UTF-16: a list passed on unread would hand the player
    // addresses the proxy never saw.
    const bool utf16 = starts_with_utf16_bom(body_);
    if (utf16 || !core::is_valid_utf8(body_)) {
      // Each byte becomes at most three: that much is taken before the text is made.
      const std::size_t bound = body_.size() * 3;
      if (!claim_.take(bound)) {
        release(body_, body_room_, claim_);
        write(busy_answer());
        return;
      }
      // Reserved whole: a mapping's pages that are never written take no memory.
      core::MappedText text;
      text.reserve(bound);
      if (utf16)
        append_utf8_from_utf16(text, body_);
      else
        core::append_utf8_lossy(text, body_);
      release(body_, body_room_, claim_);
      body_ = std::move(text);
      body_room_ = bound;
    }
    if (req_.list_only && is_hls_list(body_)) {
      release(body_, body_room_, claim_);
      write(bad_gateway_answer(kHlsNotAList));
      return;
    }
    // A native player never reads DASH: it is given HLS written from the manifest.
    if (session_ && !req_.list_only && status_ / 100 == 2 && is_dash_manifest(body_)) {
      const DashAnswer answer = dash_answer(req_, body_, final_url_, shared_, *session_, claim_, list_space_);
      release(body_, body_room_, claim_);
      write({answer.head, answer.body});
      return;
    }
    if (!req_.list_key.empty()) {
      release(body_, body_room_, claim_);
      write(bad_gateway_answer(status_ / 100 == 2 ? std::string(kNotAManifest)
                                                  : "DASH manifest answered " + std::to_string(status_)));
      return;
    }
    const RewriteLimits limits{shared_.settings.max_rewritten_bytes,
                               shared_.settings.max_address_bytes};
    // The rewritten text is taken from the budget before it is built, while the body is still held.
    // What the list address answers goes to libmpv's list reader, whose entries are new loads the
    // player routes itself: they keep the query form it knows.
    bool admitted = true;
    const auto admit = [&](std::size_t n) { return admitted = claim_.take(n); };
    const bool manifest = is_markup(body_);
    auto rewritten = manifest
                         ? rewrite_manifest(body_, final_url_, shared_.port, limits, admit, list_space_)
                         : rewrite_playlist(body_, final_url_, shared_.port, limits, admit,
                                            req_.list_only ? AddressForm::Query : AddressForm::Path,
                                            list_space_);
    release(body_, body_room_, claim_);
    if (!admitted) {
      write(busy_answer());
      return;
    }
    if (!rewritten) {
      write(bad_gateway_answer(rewritten.error()));
      return;
    }
    // A player's HLS reader keeps every list of its stream in memory: one that would take the
    // stream past its bound is not given to it.
    if (session_ && !req_.list_only && !manifest && status_ / 100 == 2 &&
        !session_->lists.take(req_.target, list_cost(*rewritten, req_.target, shared_.port))) {
      write(bad_gateway_answer(over_list_bound()));
      return;
    }
    write({success_head(status_, content_type_, rewritten->size()), *rewritten});
  }

  enum class Mode { Sniff, Playlist, Length, Chunked, NoBody };
  // What is looked at before a body's kind is known: enough for "#EXTM3U" after a byte-order mark
  // and the blank lines a list may start with.
  static constexpr std::size_t kMaxSniff = 1024;

  // How much of a body's start may be looked at before its kind is known: kMaxSniff, after the
  // ID3v2 tag it may start with (libavformat's probe passes over one), up to a list's bound. What
  // passes kMaxSniff is held in the budget.
  std::size_t sniff_window() const {
    const std::size_t tag = id3v2_tag_length(first_bytes_).value_or(0);
    return std::min(kMaxSniff + std::min(tag, shared_.settings.max_playlist_bytes),
                    shared_.settings.max_playlist_bytes);
  }

  // Only a list is answered (the list address, a DASH media list): never a stream.
  bool lists_only() const { return req_.list_only || !req_.list_key.empty(); }
  std::string_view not_a_list() const { return req_.list_only ? kNotAList : kNotAManifest; }

  // Nothing has gone to the page yet, and nothing will before the upstream answer is whole (a
  // playlist) or its kind is known.
  bool held() const { return !head_seen_ || mode_ == Mode::Playlist || mode_ == Mode::Sniff; }

  // Works out the head a streamed body goes out with; false, with stream_error_ set, for a part
  // whose range cannot be passed on.
  bool stream_head(const net::ResponseHead& head) {
    stream_status_ = status_;
    stream_extra_.clear();
    stream_length_.reset();
    if (decoder_) {
      // Decoded, the body has neither the upstream's length nor its places: it goes out whole,
      // chunked, and a part is passed on only when it starts the body.
      if (status_ == 206) {
        if (!content_range_ || content_range_->first != 0) {
          stream_error_ = "part of a body with a content coding";
          return false;
        }
        stream_status_ = 200;
      }
      return true;
    }
    std::optional<std::uint64_t> length;
    if (!head.header("transfer-encoding")) length = parse_length(head.header("content-length"));
    if (const std::string* accept = head.header("accept-ranges"))
      if (const auto value = accept_ranges(*accept))
        stream_extra_ += "Accept-Ranges: " + std::string(*value) + "\r\n";
    // A station's titles are placed among the bytes as it sent them: an undecoded body alone.
    if (asks_for_titles(req_.forward)) stream_extra_ += icy_lines(head.headers);
    if (status_ == 206 || (status_ == 416 && content_range_)) {
      // The player places the part by its Content-Range: without a valid one it is not passed on.
      const auto part = content_range_ ? content_range_->length() : std::nullopt;
      if (!content_range_ || (status_ == 206 && !part) || (status_ == 206 && length && *length != *part)) {
        stream_error_ = "invalid Content-Range";
        return false;
      }
      if (status_ == 206) length = part;
      stream_extra_ += "Content-Range: " + content_range_->text() + "\r\n";
    }
    stream_length_ = length;
    return true;
  }

  // Sends the head of a streamed body and readies its pump.
  bool start_stream() {
    mode_ = stream_length_ ? Mode::Length : Mode::Chunked;
    remaining_ = stream_length_.value_or(0);
    if (!write(success_head(stream_status_, content_type_, stream_length_, stream_extra_))) return false;
    pump_.emplace(fd_, mode_ == Mode::Chunked ? BodyPump::Framing::Chunked : BodyPump::Framing::Plain,
                  kRelayGather);
    return true;
  }

  bool write(std::initializer_list<std::string_view> pieces) {
    if (!write_failed_ && !send_all(fd_, pieces)) write_failed_ = true;
    return !write_failed_;
  }
  bool write(std::string_view piece) { return write({piece}); }

  const int fd_;
  const Request& req_;
  Server::Shared& shared_;
  const StreamState* const session_;  // a native player's stream, or null
  Space list_space_;  // the request's bound, then the space its answer came from
  Claim claim_;  // the body, the rewritten text and the decoder, taken from the proxy's budget
  const Clock::time_point deadline_;
  Clock::time_point next_look_{};
  bool head_seen_ = false;
  bool write_failed_ = false;
  bool too_big_ = false;
  bool busy_ = false;  // the budget had no room for more of the body, or for its decoder
  bool late_ = false;  // the deadline passed while the answer was held
  bool gone_ = false;  // the page closed its side
  long status_ = 0;
  std::string final_url_;
  std::string content_type_;
  std::optional<ContentRange> content_range_;  // as the upstream sent it, when valid
  std::optional<ContentDecoder> decoder_;  // a body with a content coding
  long stream_status_ = 0;  // a streamed body's status
  std::optional<std::uint64_t> stream_length_;  // a streamed body's length, when known
  std::string stream_extra_;  // a streamed body's range headers
  std::string stream_error_;  // why a streamed body could not be passed on
  core::MappedText first_bytes_;  // a body's start, until it tells its kind
  std::size_t first_room_ = 0;  // what claim_ holds for first_bytes_
  Mode mode_ = Mode::NoBody;
  std::uint64_t remaining_ = 0;
  core::MappedText body_;
  std::size_t body_room_ = 0;  // what claim_ holds for body_
  std::optional<BodyPump> pump_;  // a streamed body, from its head on
};

void fetch(int fd, const Request& req, Server::Shared& shared) {
  if (has_invalid_header_value(req.forward)) {
    send_all(fd, {bad_gateway_answer("invalid header value")});
    return;
  }
  net::Headers headers = req.forward;
  const bool has_accept = std::any_of(headers.begin(), headers.end(),
                                      [](const auto& h) { return h.first == "accept"; });
  if (!has_accept) headers.insert(headers.begin(), {"accept", "*/*"});
  headers.emplace_back(kViaName, kViaMark);

  // Parsed as a browser would (blanks and other characters encoded, host lower-cased), since the
  // page decodes what it encoded. Against an opaque base only absolute addresses parse; what does
  // not parse goes as it is and the client refuses it.
  const std::string address = net::resolve_url("about:blank", req.target).value_or(req.target);

  // A native player's stream is fetched as libmpv fetched it itself: its certificate unchecked,
  // with the cookies its provider set on its earlier requests.
  net::RequestOptions per_request;
  const auto session = req.stream_token.empty() ? nullptr : find_stream_session(req.stream_token);
  // Only a player asks in absolute form, and only for the stream it plays; a DASH media list and
  // a remuxed segment are made for a player's stream alone.
  if ((req.absolute || !req.list_key.empty() || req.remux) && !session) {
    send_all(fd, {forbidden_answer()});
    return;
  }
  // Where the request may connect, on every hop: no more private than its tag says (a player's
  // absolute-form request carries none: its stream's first answer's space), nor than the server
  // whose redirect leads there.
  Space bound = req.bound;
  if (req.absolute && session)
    if (const auto first = session->first_space()) bound = stricter(bound, *first);
  if (session) {
    per_request.verify_tls = false;
    per_request.cookies = &session->cookies;
    if (req.remux) {
      const SegmentAnswer answer = remuxed_segment_answer(req, shared, *session, bound);
      send_all(fd, {answer.head, std::string_view(answer.body)});
      return;
    }
    if (!req.list_key.empty())
      if (const auto held = shared.manifests.manifest(req.stream_token, held_manifest_key(bound, req.target),
                                                      HeldManifests::Clock::now())) {
        Claim claim(shared.held);
        const DashAnswer answer = media_list_answer(req, *held, shared, *session, claim, bound);
        send_all(fd, {answer.head, answer.body});
        return;
      }
  }

  Refusal refused;
  per_request.allow_address = held_to_space(shared.spaces, bound, refused);

  Relay relay(fd, req, shared, session.get(), bound);
  auto result = shared.client.get_stream(
      address, headers, [&](const net::ResponseHead& h) { return relay.on_head(h); },
      [&](std::string_view d) { return relay.on_data(d); }, [&] { return relay.keep_going(); },
      per_request);
  if (!result.ok() && refused)
    result = net::HttpError{result.error().stage, refusal_text(refused->first, refused->second)};
  if (result.ok() && !relay.decoded_whole()) {
    result = net::HttpError{net::Stage::Read, "body cut short in its content coding"};
    relay.cut_in_coding(result.error().message);
  }
  relay.finish(result);
}

}  // namespace

void handle_connection(int fd, Server::Shared& shared) {
  const auto ms = shared.settings.write_timeout.count();
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The head goes out on its own before the body: no waiting for an acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string head;
  switch (read_head(fd, shared.settings.head_deadline, head)) {
    case HeadRead::Nothing:
      return;
    case HeadRead::Incomplete:
      // Too long or cut short: what is missing might be the Host or Origin line.
      send_all(fd, {bad_request_answer()});
      return;
    case HeadRead::Complete:
      break;
  }
  const Request req = parse_request(head, shared.port);
  if (!is_authorised(req, shared.port, shared.settings.allowed_origins)) {
    send_all(fd, {forbidden_answer()});
    return;
  }
  switch (req.kind) {
    case RequestKind::Preflight:
      send_all(fd, {preflight_answer()});
      return;
    case RequestKind::Bad:
      send_all(fd, {bad_request_answer()});
      return;
    case RequestKind::Fetch:
      fetch(fd, req, shared);
      return;
  }
}

}  // namespace proxy

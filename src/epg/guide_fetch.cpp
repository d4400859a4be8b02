/*
 * Downloads one guide with net::Client and passes its body through a chain: GuideBody inflates and
 * checks the chunks on this thread, SizeHint tells the caller once how much text to expect, and
 * ReaderThread hands the text to the XmltvReader on a thread of its own. The head callback records
 * Content-Length for the hint, the body callback stops the download at the first body fault, and
 * the last callback stops it once total_time has passed. The outcome is judged in a fixed order: a
 * body fault, then a transport failure, then the body's end checks, and only then the reader's
 * count and warning.
 */
#include "epg/guide_fetch.h"

#include <algorithm>
#include <chrono>

#include "core/duration_text.h"
#include "epg/guide_body.h"
#include "epg/reader_thread.h"
#include "net/http.h"

namespace epg {

namespace {

// Guides compress five to ten times; a guess on the high side only reserves address space.
constexpr std::uint64_t kGzipRatioGuess = 6;

std::uint64_t content_length(const net::ResponseHead& head) {
  const std::string* v = head.header("content-length");
  // A missing, empty or non-digit value counts as unknown (0); at most 18 digits keeps n * 10 + d
  // below 2^64, since 10^18 is under 1.8e19.
  if (!v || v->empty() || v->size() > 18) return 0;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Tells the caller how much text to expect (from the body's length and kind) before the reader is
// given any of it.
struct SizeHint final : TextSink {
  SizeHint(TextSink& to, const std::function<void(std::uint64_t)>& tell, std::uint64_t most)
      : next(to), expect(tell), cap(most) {}
  void text(std::string_view t) override {
    if (!told && expect) {
      told = true;
      // For example, a 100 MB gzip body is announced as 600 MB of text, capped at max_text_bytes;
      // with no Content-Length the hint is 0.
      expect(std::min(cap, length * (body->gzip() ? kGzipRatioGuess : 1)));
    }
    next.text(t);
  }
  void end() override { next.end(); }

  TextSink& next;
  const std::function<void(std::uint64_t)>& expect;
  std::uint64_t cap;
  std::uint64_t length = 0;
  const GuideBody* body = nullptr;
  bool told = false;
};

}  // namespace

core::Result<FetchedGuide> fetch_guide(const std::string& url, const FetchLimits& limits,
                                       const XmltvReader::Sink& sink,
                                       const std::function<void(std::uint64_t)>& expect_text) {
  net::Options options;
  options.connect_timeout = limits.connect_timeout;
  options.low_speed_bytes = limits.low_speed_bytes;
  options.low_speed_time = limits.low_speed_time;
  options.decode_content = false;  // the body as sent: gzip is recognised by its own bytes
  net::Client client(options);

  XmltvReader reader(sink, limits.max_programmes);
  ReaderThread reading(reader);
  SizeHint hinting(reading, expect_text, limits.max_text_bytes);
  GuideBody body(hinting, limits.max_text_bytes);
  // SizeHint learns from the body whether it is gzip, and the body is built after it, so the link
  // is set here, before any byte is fed.
  hinting.body = &body;
  bool body_failed = false;
  const auto deadline = std::chrono::steady_clock::now() + limits.total_time;
  bool late = false;
  auto head = client.get_stream(
      url, {},
      [&](const net::ResponseHead& h) {
        hinting.length = content_length(h);
        return true;
      },
      [&](std::string_view chunk) {
        if (!body.feed(chunk)) {
          body_failed = true;
          return false;
        }
        return true;
      },
      [&] {
        late = std::chrono::steady_clock::now() >= deadline;
        return !late;
      });
  // A body fault takes precedence over whatever the client reports for the transfer that the body
  // callback stopped.
  if (body_failed) return core::err(std::string(body.error()));
  if (!head) {
    std::string text(head.error().stage == net::Stage::Read ? kReadFailed : kFetchFailed);
    if (late) text += ": not finished within " + core::duration_text(limits.total_time);
    return core::err(std::move(text));
  }
  // finish() ends ReaderThread, which waits until the reader has read all the text and rethrows
  // any exception the sink threw; the reader's count and warning are read only after that join.
  if (!body.finish()) return core::err(std::string(body.error()));
  return FetchedGuide{reader.count(), reader.warning()};
}

}  // namespace epg

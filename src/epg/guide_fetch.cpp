#include "epg/guide_fetch.h"

#include <algorithm>

#include "epg/guide_body.h"
#include "net/http.h"

namespace epg {

namespace {

// Guides compress five to ten times; a guess on the high side only reserves address space.
constexpr std::uint64_t kGzipRatioGuess = 6;

std::uint64_t content_length(const net::ResponseHead& head) {
  const std::string* v = head.header("content-length");
  if (!v || v->empty() || v->size() > 18) return 0;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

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
  GuideBody body(reader, limits.max_text_bytes);
  bool body_failed = false;
  std::uint64_t length = 0;
  bool hinted = !expect_text;
  auto head = client.get_stream(
      url, {},
      [&](const net::ResponseHead& h) {
        length = content_length(h);
        return true;
      },
      [&](std::string_view chunk) {
        if (!body.feed(chunk)) {
          body_failed = true;
          return false;
        }
        if (!hinted && body.decided()) {
          hinted = true;
          expect_text(std::min(limits.max_text_bytes, length * (body.gzip() ? kGzipRatioGuess : 1)));
        }
        return true;
      });
  if (body_failed) return core::err(std::string(body.error()));
  if (!head) return core::err(std::string(head.error().stage == net::Stage::Read ? kReadFailed : kFetchFailed));
  if (!body.finish()) return core::err(std::string(body.error()));
  return FetchedGuide{reader.count(), reader.warning()};
}

}  // namespace epg

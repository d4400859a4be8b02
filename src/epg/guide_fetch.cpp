#include "epg/guide_fetch.h"

#include "epg/guide_body.h"
#include "net/http.h"

namespace epg {

core::Result<FetchedGuide> fetch_guide(const std::string& url, const FetchLimits& limits,
                                       const XmltvReader::Sink& sink) {
  net::Options options;
  options.connect_timeout = limits.connect_timeout;
  options.low_speed_bytes = limits.low_speed_bytes;
  options.low_speed_time = limits.low_speed_time;
  options.decode_content = false;  // the body as sent: gzip is recognised by its own bytes
  net::Client client(options);

  XmltvReader reader(sink, limits.max_programmes);
  GuideBody body(reader, limits.max_text_bytes);
  bool body_failed = false;
  auto head = client.get_stream(
      url, {}, [](const net::ResponseHead&) { return true; },
      [&](std::string_view chunk) {
        if (body.feed(chunk)) return true;
        body_failed = true;
        return false;
      });
  if (body_failed) return core::err(std::string(body.error()));
  if (!head) return core::err(std::string(head.error().stage == net::Stage::Read ? kReadFailed : kFetchFailed));
  if (!body.finish()) return core::err(std::string(body.error()));
  return FetchedGuide{reader.count(), reader.warning()};
}

}  // namespace epg

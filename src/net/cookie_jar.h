// A cookie jar for a run of requests that belong together (one stream a player plays): cookies a
// server sets on one answer, a redirect's included, go with the later requests of the run that
// libcurl's own rules send them to (the host that set them or the domain it named, the path, the
// scheme), and with no request outside the run. Requests of one run may be made on several
// threads at once.
//
// Bounded: libcurl takes a bounded number of cookies from one answer; across answers the jar holds
// at most kMaxCookies cookies of kMaxBytes together, and a jar found past that after a request is
// emptied (a provider that sets that many is not keeping a session).
#pragma once

#include <cstddef>
#include <memory>

namespace net {

class CookieJar {
 public:
  static constexpr std::size_t kMaxCookies = 200;
  static constexpr std::size_t kMaxBytes = std::size_t(256) << 10;

  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Whether the jar could be made (libcurl had the memory); a jar that was not made is never used.
  bool usable() const;

  // For the HTTP client: makes a libcurl easy handle keep its cookies in this jar.
  void attach(void* easy) const;
  // For the HTTP client, after a request on an attached handle: empties the jar when it is over
  // its bounds.
  void keep_bounded(void* easy) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace net

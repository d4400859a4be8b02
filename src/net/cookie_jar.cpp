#include "net/cookie_jar.h"

#include <curl/curl.h>

#include <array>
#include <cstring>
#include <mutex>

namespace net {

struct CookieJar::Impl {
  CURLSH* share = nullptr;
  // One lock per kind of data libcurl may share; only cookies are shared here, but libcurl asks
  // for the share's own lock too.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

void lock(CURL*, curl_lock_data data, curl_lock_access, void* ud) {
  static_cast<CookieJar::Impl*>(ud)->locks[static_cast<std::size_t>(data)].lock();
}

void unlock(CURL*, curl_lock_data data, void* ud) {
  static_cast<CookieJar::Impl*>(ud)->locks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {
  CURLSH* share = curl_share_init();
  if (!share) return;
  if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_USERDATA, impl_.get()) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return;
  }
  impl_->share = share;
}

CookieJar::~CookieJar() {
  // Every request that used the jar has ended (each holds the jar while it runs).
  if (impl_->share) curl_share_cleanup(impl_->share);
}

bool CookieJar::usable() const { return impl_->share != nullptr; }

void CookieJar::attach(void* easy) const {
  if (!impl_->share) return;
  curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
  // An empty file name turns the cookie engine on without reading any file.
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

void CookieJar::keep_bounded(void* easy) const {
  if (!impl_->share) return;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
  std::size_t count = 0, bytes = 0;
  for (const curl_slist* l = list; l; l = l->next) {
    ++count;
    bytes += std::strlen(l->data);
  }
  curl_slist_free_all(list);
  if (count > kMaxCookies || bytes > kMaxBytes) curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
}

}  // namespace net

/*
 * Runs libcurl easy transfers behind net::Client: get collects a capped body in memory, while
 * get_stream hands the final head and then each body chunk to caller callbacks. perform builds one
 * easy handle per request and points every libcurl callback at a Transfer record. on_header_line,
 * on_body, on_progress, open_checked_socket and check_before_send fill that record as the transfer
 * runs. Address and URL policies are applied at socket creation, before each request is sent, and
 * at each redirect head before it is followed. After curl_easy_perform returns, classify reads the
 * Transfer flags to turn a libcurl code into an HttpError with its Stage.
 */
#include "net/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/huge_pages.h"
#include "net/cookie_jar.h"

#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

namespace net {

namespace {

// curl_global_init runs once per process, from the first Client constructed.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lowers ASCII letters only, whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// prefix must already be lower case; only s is lowered.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

// NUL is refused as well, since libcurl reads each header line as a C string and would cut it
// there.
bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos || s.find('\0') != std::string_view::npos;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// What one transfer has seen so far; the callbacks fill it, the classification reads it.
struct Transfer {
  // Set when max_redirects > 0; only then can a 3xx head count as a redirect.
  bool follow = false;
  ResponseHead head;          // the response being received (reset at each status line)
  bool head_complete = false;  // its blank line arrived
  bool at_status_line = true;  // the next header line starts a response
  bool head_is_redirect = false;
  bool head_delivered = false;  // on_head ran
  bool stopped_by_head = false;
  bool aborted_by_data = false;
  bool stopped_by_caller = false;
  bool over_cap = false;
  bool address_refused = false;
  bool url_refused = false;
  // Point into Options and RequestOptions, which outlive the transfer; null when no such policy is
  // set.
  const std::function<bool(const sockaddr&)>* allow_address = nullptr;
  const std::function<bool(const sockaddr&, std::string_view)>* request_allows = nullptr;
  std::string redirected_by;  // the address whose redirect led to the current hop
  const std::function<bool(std::string_view)>* allow_url = nullptr;
  // Zero for streams, which leaves body null as well.
  std::size_t max_body = 0;  // 0 = no cap (streams)
  std::string* body = nullptr;
  const std::function<bool(const ResponseHead&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_data = nullptr;
  const std::function<bool()>* keep_going = nullptr;
  CURL* easy = nullptr;
};

// Reads the effective address after redirects and the connected IP, just before on_head sees the
// head.
void fill_final_url(Transfer& t) {
  char* eff = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) t.head.final_url = eff;
  char* ip = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) t.head.primary_ip = ip;
}

// Runs on_head once, when the first byte of the final body arrives or the transfer ends.
bool deliver_head(Transfer& t) {
  // Later calls repeat the first verdict without calling on_head again.
  if (t.head_delivered) return !t.stopped_by_head;
  t.head_delivered = true;
  fill_final_url(t);
  // An empty on_head counts as accepting.
  if (t.on_head && *t.on_head && !(*t.on_head)(t.head)) {
    t.stopped_by_head = true;
    return false;
  }
  return true;
}

// The address a redirect head leads to, resolved against the current one as libcurl resolves
// it, and whether allow_url accepts it.
bool redirect_allowed(Transfer& t) {
  char* current = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, current, 0) != CURLUE_OK) return false;
  // Only reached when head_is_redirect is set, which requires a location header, so the pointer is
  // not null.
  const std::string& location = *t.head.header("location");
  if (curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return true;  // libcurl cannot follow it either: the transfer fails at the redirect anyway
  char* target = nullptr;
  // An address that cannot be read back counts as refused.
  if (curl_url_get(u.get(), CURLUPART_URL, &target, 0) != CURLUE_OK || !target) return false;
  const bool ok = (*t.allow_url)(target);
  curl_free(target);
  return ok;
}

// The connection's numeric address and port as a socket address; false when it does not read.
bool socket_address(const char* ip, int port, sockaddr_storage& out) {
  // Zeroed first; IPv4 is tried before IPv6, and a null ip fails both.
  out = {};
  auto* in = reinterpret_cast<sockaddr_in*>(&out);
  if (ip && ::inet_pton(AF_INET, ip, &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    return true;
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (ip && ::inet_pton(AF_INET6, ip, &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    return true;
  }
  return false;
}

// Every request, just before it is sent (new or reused connection): its address must still be one
// allow_url accepts, whatever path led there, and the connection's one the request allows (a
// reused connection was opened by an earlier hop).
int check_before_send(void* ud, char* primary_ip, char*, int primary_port, int) {
  // Also runs for each redirect hop, so a hop that lands on a reused connection is still checked.
  // redirected_by is empty for the first request.
  auto& t = *static_cast<Transfer*>(ud);
  if (t.request_allows) {
    sockaddr_storage address;
    if (!socket_address(primary_ip, primary_port, address) ||
        !(*t.request_allows)(reinterpret_cast<const sockaddr&>(address), t.redirected_by)) {
      t.address_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
  }
  if (!t.allow_url) return CURL_PREREQFUNC_OK;
  char* current = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current && (*t.allow_url)(current))
    return CURL_PREREQFUNC_OK;
  t.url_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Shoutcast's status line, in place of HTTP's: libcurl takes a first line that starts so (letter
// case aside) for "HTTP/1.0 200 OK" and any other that is not HTTP's for the body of an HTTP/0.9
// answer, which it refuses.
constexpr char kIcyStatus[] = "icy 200 ok";

// libcurl only reads the list; it lives as long as the program.
curl_slist* icy_alias() {
  // Static storage, so the list outlives every handle that points to it.
  static char text[] = "ICY 200 OK";
  static curl_slist alias{text, nullptr};
  return &alias;
}

// libcurl calls this for every header line of every response, interim and redirect ones included;
// any return other than size * n aborts the transfer.
size_t on_header_line(char* data, size_t size, size_t n, void* ud) {
  auto& t = *static_cast<Transfer*>(ud);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // at_status_line becomes true after a blank line, so the line after a head's end may start a new
  // response; first_line holds the old value.
  const bool first_line = std::exchange(t.at_status_line, line.empty());
  // "HTTP/" starts a response anywhere, but an ICY line only as the first line of one.
  if (starts_with_nocase(line, "http/") || (first_line && starts_with_nocase(line, kIcyStatus))) {
    // A new response starts (a redirect's or an interim one went before): keep only this one.
    t.head = ResponseHead{};
    t.head_complete = false;
    t.head_is_redirect = false;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      long status = 0;
      std::size_t i = 0;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 3) status = status * 10 + (rest[i++] - '0');
      t.head.status = status;
      if (i < rest.size() && rest[i] == ' ') t.head.reason = std::string(rest.substr(i + 1));
    }
    return size * n;
  }
  if (line.empty()) {
    t.head_complete = true;
    // A redirect needs following on, a 3xx status and a location header.
    t.head_is_redirect = t.follow && t.head.status >= 300 && t.head.status < 400 && t.head.header("location");
    // The next hop is judged before libcurl connects to it; a refusal ends the transfer here.
    if (t.head_is_redirect && t.allow_url && !redirect_allowed(t)) {
      t.url_refused = true;
      // Returning 0 aborts the transfer before libcurl follows; classify sees url_refused.
      return 0;
    }
    if (t.head_is_redirect) {
      char* ip = nullptr;
      // The IP that sent the redirect; request_allows receives it along with the next hop's
      // address.
      t.redirected_by = curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip ? ip : "";
    }
    return size * n;
  }
  std::size_t colon = line.find(':');
  // Lines without ':' are skipped.
  if (colon == std::string_view::npos) return size * n;
  std::string name(line.substr(0, colon));
  // Names are lowered so that header() lookups can compare exactly.
  for (char& c : name) c = lower(c);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Duplicate names are kept in arrival order; header() returns the first.
  t.head.headers.emplace_back(std::move(name), std::string(value));
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* ud) {
  auto& t = *static_cast<Transfer*>(ud);
  const size_t len = size * n;
  // The head is delivered on the first body byte; if on_head refuses, the write error aborts the
  // transfer.
  if (!deliver_head(t)) return CURL_WRITEFUNC_ERROR;
  if (t.body) {
    if (t.body->empty()) {
      // Room for the announced length at once (never past the cap): a large body is then not
      // copied again each time the buffer would have grown.
      curl_off_t announced = -1;
      if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
          (!t.max_body || static_cast<std::uint64_t>(announced) <= t.max_body)) {
        t.body->reserve(static_cast<std::size_t>(announced));
        core::advise_huge_pages(*t.body);
      }
    }
    // Compared as remaining room so that size plus len cannot overflow: with a cap of 100 and 95
    // bytes held, a 10-byte chunk sets over_cap.
    if (t.max_body && len > t.max_body - t.body->size()) {
      t.over_cap = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t.body->append(data, len);
    return len;
  }
  // In streaming mode each chunk goes to on_data; an empty on_data drops the body.
  if (t.on_data && *t.on_data && !(*t.on_data)(std::string_view(data, len))) {
    t.aborted_by_data = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

// Polled by libcurl during the transfer; a nonzero return aborts it.
int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(ud);
  if ((*t.keep_going)()) return 0;
  t.stopped_by_caller = true;
  return 1;
}

curl_socket_t open_checked_socket(void* ud, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(ud);
  // Both policies are checked before a socket exists, for each address libcurl tries. Refusal
  // returns CURL_SOCKET_BAD, which libcurl treats as a failed connect.
  if ((t.allow_address && !(*t.allow_address)(address->addr)) ||
      (t.request_allows && !(*t.request_allows)(address->addr, t.redirected_by))) {
    t.address_refused = true;
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the socket out of any program this process execs.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string describe(CURLcode code, const char* errbuf) {
  // Prefers libcurl's detailed error-buffer text with trailing line breaks removed, falling back
  // to the code's generic text.
  if (errbuf[0]) {
    std::string s(errbuf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  return curl_easy_strerror(code);
}

// Our own flags come before the libcurl code, since an abort by a callback shows only as a generic
// write or callback error.
HttpError classify(const Transfer& t, CURLcode code, const char* errbuf) {
  if (t.over_cap) return {Stage::Read, "response body larger than the size limit"};
  if (t.aborted_by_data) return {Stage::Read, "aborted by callback"};
  // True when the last complete head was a redirect, so the failure belongs to a later hop.
  const bool after_redirect = t.head_complete && t.head_is_redirect;
  if (t.url_refused) return {after_redirect ? Stage::Redirect : Stage::Build, "address refused"};
  if (t.stopped_by_caller)
    return {t.head_complete && !after_redirect ? Stage::Read : Stage::Send, "aborted by callback"};
  // A refusal surfaces as COULDNT_CONNECT from the socket callback or ABORTED_BY_CALLBACK from the
  // pre-request check.
  if (t.address_refused && (code == CURLE_COULDNT_CONNECT || code == CURLE_ABORTED_BY_CALLBACK))
    return {after_redirect ? Stage::Redirect : Stage::Send, "connection to this address refused"};
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return {Stage::Redirect, describe(code, errbuf)};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return {after_redirect ? Stage::Redirect : Stage::Build, describe(code, errbuf)};
    case CURLE_FILESIZE_EXCEEDED:
      return {Stage::Read, "response body larger than the size limit"};
    default:
      break;
  }
  // The final response's head arrived: the failure happened while reading its body.
  if (t.head_complete && !t.head_is_redirect) return {Stage::Read, describe(code, errbuf)};
  return {Stage::Send, describe(code, errbuf)};
}

}  // namespace

// Expects a lower-case name; returns the first match or nullptr.
const std::string* ResponseHead::header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return &v;
  return nullptr;
}

std::optional<std::size_t> ResponseHead::announced_length() const {
  const std::string* v = header("content-length");
  // A Content-Length that comes with Transfer-Encoding is ignored.
  if (!v || header("transfer-encoding")) return std::nullopt;
  std::size_t n = 0;
  // from_chars rejects signs, spaces and trailing text: "10 " gives nullopt.
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

bool is_http_url(std::string_view url) {
  return starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

Client::Client(Options options) : options_(std::move(options)) { global_init_once(); }

namespace {

// Scheme, the initial address's allow_url and header syntax are checked before any handle is made.
HttpResult<ResponseHead> perform(const Options& o, const std::string& url, const Headers& headers,
                                 Transfer& t, const RequestOptions& request = {}) {
  if (!is_http_url(url)) return HttpError{Stage::Build, "URL scheme is not http or https"};
  if (o.allow_url && !o.allow_url(url)) return HttpError{Stage::Build, "address refused"};
  for (const auto& [k, v] : headers) {
    // A header carrying a line break would smuggle another header or request into the stream.
    if (k.empty() || has_line_break(k) || has_line_break(v) || k.find(':') != std::string::npos)
      return HttpError{Stage::Build, "invalid request header"};
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return HttpError{Stage::Build, "could not create a transfer handle"};
  CURL* c = easy.get();
  t.easy = c;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& [k, v] : headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return HttpError{Stage::Build, "out of memory"};
    // curl_slist_append returns the list's head, the same node as before once the list is
    // non-empty. release first keeps reset from freeing the list that next still heads.
    list.release();
    list.reset(next);
  }

  t.follow = o.max_redirects > 0;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals, which would reach arbitrary threads of this process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Both the first request and every redirect are limited to http and https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK)
    return HttpError{Stage::Build, describe(CURLE_URL_MALFORMAT, errbuf)};
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, t.follow ? 1L : 0L);
  // Lets libcurl accept a Shoutcast status line as "HTTP/1.0 200 OK".
  curl_easy_setopt(c, CURLOPT_HTTP200ALIASES, icy_alias());
  if (t.follow) curl_easy_setopt(c, CURLOPT_MAXREDIRS, o.max_redirects);
  // A zero or negative value leaves libcurl's default in place.
  if (o.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout.count()));
  if (o.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  // Aborts when fewer than low_speed_bytes per second arrive for low_speed_time seconds.
  if (o.low_speed_bytes > 0 && o.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, o.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count()));
  }
  if (o.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent->c_str());
  if (o.decode_content) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  // A per-request verify_tls overrides the client default; VERIFYHOST 2 also checks the
  // certificate's name.
  const bool verify_tls = request.verify_tls.value_or(o.verify_tls);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  if (request.cookies) request.cookies->attach(c);
  // Only buffered gets set this; libcurl then refuses an announced size over the cap with
  // CURLE_FILESIZE_EXCEEDED.
  if (t.body && t.max_body) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_body));
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // The progress callback is installed only with a non-empty keep_going, since on_progress calls
  // it without checking.
  if (t.keep_going && *t.keep_going) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }
  if (o.allow_address) t.allow_address = &o.allow_address;
  if (request.allow_address) t.request_allows = &request.allow_address;
  if (t.allow_address || t.request_allows) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  }

  if (o.allow_url) t.allow_url = &o.allow_url;
  if (t.allow_url || t.request_allows) {
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, check_before_send);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  }

  std::unique_ptr<curl_slist, SlistDeleter> resolve;
  for (const std::string& entry : o.resolve) {
    curl_slist* next = curl_slist_append(resolve.get(), entry.c_str());
    if (!next) return HttpError{Stage::Build, "out of memory"};
    resolve.release();
    resolve.reset(next);
  }
  // Entries override name resolution for the hosts they name, in libcurl's resolve-list format.
  if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());

  CURLcode rc = curl_easy_perform(c);
  // Cookie bounds are checked after every request, failed ones included.
  if (request.cookies) request.cookies->keep_bounded(c);
  // A head refusal returns the head as a success; the caller's on_head saw it and keeps its own
  // reason.
  if (t.stopped_by_head) return std::move(t.head);
  if (rc != CURLE_OK) return classify(t, rc, errbuf);
  // With no body on_body never ran, so the head is delivered here; its verdict does not change the
  // result.
  if (!deliver_head(t)) return std::move(t.head);
  return std::move(t.head);
}

}  // namespace

HttpResult<Response> Client::get(const std::string& url, const Headers& headers) const {
  Response r;
  Transfer t;
  // The body is collected straight into r.body, capped by the client's max_body.
  t.body = &r.body;
  t.max_body = options_.max_body;
  auto head = perform(options_, url, headers, t);
  if (!head) return head.error();
  // Response extends ResponseHead; only the base part is assigned, leaving the collected body in
  // place.
  static_cast<ResponseHead&>(r) = std::move(head.value());
  return r;
}

HttpResult<ResponseHead> Client::get_stream(const std::string& url, const Headers& headers,
                                            const std::function<bool(const ResponseHead&)>& on_head,
                                            const std::function<bool(std::string_view)>& on_data,
                                            const std::function<bool()>& keep_going,
                                            const RequestOptions& request) const {
  // body stays null, so on_body passes chunks to on_data with no cap.
  Transfer t;
  t.on_head = &on_head;
  t.on_data = &on_data;
  t.keep_going = &keep_going;
  return perform(options_, url, headers, t, request);
}

}  // namespace net

#include "support/tls_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// This value is the idle limit in seconds, counted in one-second polls by the relay loop. It is
// also the send and receive time-out on client sockets.
constexpr int kIoTimeoutSeconds = 15;
// Once this many connections are tracked, further ones are accepted and closed at once.
constexpr std::size_t kMaxLiveConnections = 64;

// These deleters let unique_ptr free each OpenSSL object with its matching free function.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};

// Every setup failure becomes a std::runtime_error with a common prefix.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test TLS front: ") + what); }

std::unique_ptr<X509, CertFree> make_certificate(EVP_PKEY* key, TlsFront::Certificate kind) {
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!cert) fail("X509_new failed");
  // Version numbers here are zero-based, so 2 makes an X.509 v3 certificate, which can carry the
  // extension added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  constexpr long kDay = 24 * 60 * 60;
  const bool expired = kind == TlsFront::Certificate::Expired;
  // SelfSigned is valid from one day ago to one day ahead. Expired ran from two days ago to one
  // day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -2 * kDay : -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -kDay : kDay);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject itself, and the certificate is signed below with its own key.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // The address goes in as an IP subject alternative name, because clients check an IP host
  // against that name rather than the CN.
  std::unique_ptr<X509_EXTENSION, ExtFree> san(
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, const_cast<char*>("IP:127.0.0.1")));
  if (!san || !X509_add_ext(cert.get(), san.get(), -1)) fail("subject alternative name failed");
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) fail("X509_sign failed");
  return cert;
}

// Short writes resume where they stopped and EINTR retries. MSG_NOSIGNAL turns a vanished peer
// into an error rather than SIGPIPE, and false covers any error or a zero-byte send.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= std::size_t(sent);
  }
  return true;
}

// Any non-positive SSL_write return gives up at once, and the caller then ends the connection.
bool ssl_write_all(SSL* ssl, const char* data, std::size_t n) {
  while (n > 0) {
    const int sent = SSL_write(ssl, data, static_cast<int>(n));
    if (sent <= 0) return false;
    data += sent;
    n -= std::size_t(sent);
  }
  return true;
}

}  // namespace

struct TlsFront::Impl {
  // A Conn is owned by conns. Its thread sets done as its last step, under mu, after closing both
  // descriptors, so the acceptor can join it without a long wait.
  struct Conn {
    int tls_fd = -1;
    int plain_fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  std::uint16_t backend_port = 0;
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  int listen_fd = -1;
  // Only the read end is polled and it is never read, so after one write it stays readable and
  // wakes every thread.
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::mutex mu;  // conns
  std::list<Conn> conns;

  void accept_loop() {
    while (!stopping) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // The one-second poll lets stopping be checked again, and only listener readiness leads to
      // accept.
      if (::poll(p, 2, 1000) <= 0 || stopping || !(p[0].revents & POLLIN)) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lk(mu);
      // Finished connections are reaped only when a new one arrives, which keeps the list no
      // longer than the live ones plus the finished ones since the last accept.
      for (auto it = conns.begin(); it != conns.end();) {
        if (!it->done) {
          ++it;
          continue;
        }
        it->thread.join();
        it = conns.erase(it);
      }
      // Stopping is checked again under the lock, because the destructor may have begun while this
      // thread waited for mu.
      if (stopping || conns.size() >= kMaxLiveConnections) {
        ::close(fd);
        continue;
      }
      Conn& c = conns.emplace_back();
      c.tls_fd = fd;
      // The thread captures a reference to a list element, which stays valid until the element is
      // erased after the thread is joined.
      c.thread = std::thread([this, &c] {
        serve(c);
        std::lock_guard lk2(mu);
        ::close(c.tls_fd);
        if (c.plain_fd >= 0) ::close(c.plain_fd);
        c.tls_fd = c.plain_fd = -1;
        c.done = true;
      });
    }
  }

  int connect_backend() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(backend_port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    // TCP_NODELAY keeps small relayed writes from waiting in the kernel before they reach the
    // backend.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }

  void serve(Conn& c) {
    // The time-outs bound the blocking handshake, reads and writes when a client stalls.
    timeval tv{kIoTimeoutSeconds, 0};
    ::setsockopt(c.tls_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(c.tls_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), c.tls_fd) != 1 || SSL_accept(ssl.get()) != 1) return;
    const int plain = connect_backend();
    {
      std::lock_guard lk(mu);
      // plain_fd is published under mu so the destructor can shut it down.
      c.plain_fd = plain;
    }
    if (plain < 0) return;
    char buf[16384];
    // Ends when either side closes, fails or stays silent past the time-out, or at the stop.
    for (int idle = 0; !stopping && idle < kIoTimeoutSeconds;) {
      pollfd p[3] = {{c.tls_fd, POLLIN, 0}, {plain, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // Bytes already decrypted inside OpenSSL do not make the socket readable, so the poll is
      // skipped and a read is forced.
      if (SSL_pending(ssl.get()) == 0) {
        const int r = ::poll(p, 3, 1000);
        if (r < 0 && errno != EINTR) return;
        // Time-outs and interrupted polls count as idle seconds, and 15 in a row end the
        // connection.
        if (r <= 0) {
          ++idle;
          continue;
        }
      } else {
        p[0].revents = POLLIN;
      }
      idle = 0;
      if (stopping) return;
      if (p[0].revents) {
        const int n = SSL_read(ssl.get(), buf, sizeof buf);
        if (n <= 0 || !send_all(plain, buf, std::size_t(n))) return;
      }
      if (p[1].revents) {
        const ssize_t n = ::recv(plain, buf, sizeof buf, 0);
        // When the backend closes, a TLS close_notify is sent so the client sees an orderly end.
        if (n <= 0) {
          SSL_shutdown(ssl.get());
          return;
        }
        if (!ssl_write_all(ssl.get(), buf, std::size_t(n))) return;
      }
    }
  }
};

TlsFront::TlsFront(std::uint16_t backend_port, Certificate certificate) : impl_(std::make_unique<Impl>()) {
  // A write to a client that has gone must fail, not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->backend_port = backend_port;
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation failed");
  auto cert = make_certificate(key.get(), certificate);
  impl_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  if (!impl_->ctx || SSL_CTX_use_certificate(impl_->ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(impl_->ctx.get(), key.get()) != 1)
    fail("TLS context failed");

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zero port left by value-initialisation lets the system pick one, and getsockname reads it
  // back into a.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    ::close(fd);
    fail("listening on 127.0.0.1 failed");
  }
  impl_->listen_fd = fd;
  impl_->port = ntohs(a.sin_port);
  // The thread holds a raw Impl pointer, which stays valid because the destructor joins it before
  // impl_ is destroyed.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

// The order matters. The flag and the pipe write wake every poll. The acceptor is joined first so
// no connection is added afterwards. The sockets are shut down under mu to break blocked reads and
// writes. The list is spliced out and joined outside the lock, because each finishing thread takes
// mu and would deadlock against a join made while holding it.
TlsFront::~TlsFront() {
  impl_->stopping = true;
  [[maybe_unused]] auto w = ::write(impl_->wake[1], "x", 1);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  std::list<Impl::Conn> conns;
  {
    std::lock_guard lk(impl_->mu);
    for (auto& c : impl_->conns) {
      if (c.tls_fd >= 0) ::shutdown(c.tls_fd, SHUT_RDWR);
      if (c.plain_fd >= 0) ::shutdown(c.plain_fd, SHUT_RDWR);
    }
    conns.splice(conns.end(), impl_->conns);
  }
  for (auto& c : conns)
    if (c.thread.joinable()) c.thread.join();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

std::uint16_t TlsFront::port() const { return impl_->port; }

std::string TlsFront::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

}  // namespace testsupport

// https for the fake servers: a TLS listener on 127.0.0.1 (port chosen by the system) whose
// connections are relayed, decrypted, to a plain test server on 127.0.0.1. Its certificate and key
// are made when it starts (a P-256 key, the certificate naming 127.0.0.1 and signed by that key
// itself), so no key material is kept with the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace testsupport {

class TlsFront {
 public:
  enum class Certificate {
    SelfSigned,  // valid now
    Expired,     // self-signed, and its time ended yesterday
  };
  // Throws std::runtime_error when the listener or the certificate cannot be made.
  explicit TlsFront(std::uint16_t backend_port, Certificate certificate = Certificate::SelfSigned);
  ~TlsFront();  // stops accepting, cuts every open connection and joins
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:{port}" followed by path.
  std::string url(std::string_view path = "") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport

/*
 * Maps the stage a request failed at to a fixed phrase. describe_for_url also appends the address
 * as parsed, minus any userinfo. It skips the address for body-read failures and for addresses
 * that do not parse.
 */
#include "metadata/http_text.h"

#include "net/url.h"

namespace metadata {

std::string describe(const net::HttpError& e) {
  switch (e.stage) {
    case net::Stage::Build: return std::string(kBuilderError);
    case net::Stage::Send: return std::string(kSendError);
    case net::Stage::Redirect: return std::string(kRedirectError);
    case net::Stage::Read: break;
  }
  return std::string(kDecodeError);
}

std::string describe_for_url(const net::HttpError& e, std::string_view url) {
  std::string text = describe(e);
  if (e.stage == net::Stage::Read) return text;
  auto shown = display_url(url);
  if (!shown) return text;  // an address that does not even parse is not echoed
  return text + " for url (" + *shown + ")";
}

std::string strip_userinfo(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto start = scheme_end + 3;
  auto end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  auto at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

std::optional<std::string> display_url(std::string_view url) {
  auto parsed = net::resolve_url(url, url);
  if (!parsed) return std::nullopt;
  return strip_userinfo(*parsed);
}

}  // namespace metadata

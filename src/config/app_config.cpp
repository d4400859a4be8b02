/*
 * Builds the compiled-in configuration and the start-up context, and produces the
 * Content-Security-Policy header for a page. make_app_config fills in constants, checking the
 * version text and the development address, either of which throws on bad text. build_app_context
 * wraps that configuration together with the asset table and package details. csp_header later
 * reads the stored policy and the table's script hashes to produce each HTML page's header.
 */
#include "config/app_config.h"

#include <charconv>
#include <stdexcept>

namespace config {

namespace {

// Accepts exactly three decimal numbers joined by '.', with nothing before, between or after:
// "0.6.0" gives 0, 6, 0. "1.2" throws because the text ends where the second '.' is required.
// "1.2.3-beta" throws because text is left over. A '-' sign, an empty part or a value too large
// for unsigned all make from_chars fail, which throws.
SemVer parse_version(std::string_view text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc{} || next == p) throw std::invalid_argument("bad version text");
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::invalid_argument("bad version text");
      ++p;
    }
  }
  if (p != end) throw std::invalid_argument("bad version text");
  return v;
}

// The development address must at least look like an absolute http(s) URL with a host.
std::string checked_url(std::string_view text) {
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end + 3 >= text.size())
    throw std::invalid_argument("bad development address");
  auto scheme = text.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") throw std::invalid_argument("bad development address");
  return std::string(text);
}

// script-src allows only 'self' here, so an inline script runs only if csp_header appends its hash
// to this directive.
constexpr std::string_view kCsp =
    "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' http: https: blob: ws: wss:; "
    "img-src 'self' https: data: blob: http:; media-src 'self' blob: http: https:; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'";

}  // namespace

// Formats the reverse of parse_version: major 0, minor 6, patch 0 gives "0.6.0".
std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The only steps that can throw are parse_version and checked_url, and both get constant text.
AppConfig make_app_config() {
  AppConfig c;
  c.product_name = "Morvellance Yuxe";
  c.version = parse_version("0.6.0");
  c.identifier = "com.morvellance.app";

  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Morvellance Yuxe";
  w.width = 1280;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  w.transparent = true;
  w.decorations = false;
  w.additional_browser_args = "--disable-features=msTrackingPrevention";
  c.windows.push_back(std::move(w));

  c.csp = std::string(kCsp);
  c.dev_url = checked_url("http://localhost:5173/");
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  return c;
}

// The context keeps a pointer to assets, not a copy, so the table must outlive the returned
// context. The package name and version are copied from the configuration built just above.
AppContext build_app_context(const AssetTable& assets) {
  AppContext cx;
  cx.config = make_app_config();
  cx.assets = &assets;
  cx.package.product_name = cx.config.product_name;
  cx.package.version = cx.config.version;
  cx.package.crate_name = "morvellance";
  cx.window_icon_png = assets.window_icon_png();
  return cx;
}

// Global hashes come before the page's own, and each is preceded by a space. A page the table does
// not list adds only the global hashes.
std::string csp_header(const AppConfig& config, const AssetTable& assets, std::string_view page) {
  std::string extra;
  for (auto h : assets.global_script_hashes()) extra.append(" ").append(h);
  for (auto h : assets.page_script_hashes(page)) extra.append(" ").append(h);

  const std::string& policy = config.csp;
  // Directives are separated by ';'; the hashes go at the end of script-src's source list.
  std::string out;
  std::size_t pos = 0;
  bool added = false;
  // Testing pos <= size keeps a final empty piece, so a trailing ';' survives. An empty policy
  // yields an empty string.
  while (pos <= policy.size()) {
    std::size_t end = policy.find(';', pos);
    if (end == std::string::npos) end = policy.size();
    std::string_view directive(policy.data() + pos, end - pos);
    out.append(directive);
    auto first = directive.find_first_not_of(' ');
    // The length and space test stops a directive such as "script-src-elem" from matching. Only
    // the first matching directive gets the hashes. With no script-src directive at all, the
    // policy comes back unchanged and the hashes are dropped. Example: "script-src 'self'" becomes
    // "script-src 'self' h1 h2".
    if (!added && first != std::string_view::npos && directive.substr(first).starts_with("script-src") &&
        (directive.size() == first + 10 || directive[first + 10] == ' ')) {
      out.append(extra);
      added = true;
    }
    if (end == policy.size()) break;
    out.push_back(';');
    pos = end + 1;
  }
  return out;
}

}  // namespace config

#include "config/page_files.h"

namespace config {

namespace {
constexpr std::string_view kIndex = "/index.html";
}

std::string page_file_key(std::string_view path) {
  if (path.empty() || path == "/") return std::string(kIndex);
  auto slash = path.rfind('/');
  auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.find('.') == std::string_view::npos) return std::string(kIndex);
  return std::string(path);
}

PageFile serve_page_file(const AppContext& cx, std::string_view path) {
  PageFile out;
  const std::string key = page_file_key(path);
  const AssetEntry* entry = cx.assets ? cx.assets->find(key) : nullptr;
  if (!entry) {
    out.status = 404;
    out.content_type = "text/plain";
    out.body = "Not Found";
    return out;
  }
  auto body = decompress(*entry);
  if (!body) {
    out.status = 500;
    out.content_type = "text/plain";
    out.body = body.error();
    return out;
  }
  out.content_type = std::string(entry->content_type);
  out.body = std::move(body).value();
  if (cx.assets->is_page(key)) out.csp = csp_header(cx.config, *cx.assets, key);
  return out;
}

}  // namespace config

// What the shell answers the web view for a path of the page's origin: the embedded file, the
// page itself for client-side routes, or 404.
#pragma once

#include <string>
#include <string_view>

#include "config/app_config.h"

namespace config {

struct PageFile {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string csp;  // the Content-Security-Policy header; empty: none
};

// "/" and paths whose last segment has no extension are the page ("/index.html"); other paths
// are looked up exactly.
std::string page_file_key(std::string_view path);

PageFile serve_page_file(const AppContext& cx, std::string_view path);

}  // namespace config

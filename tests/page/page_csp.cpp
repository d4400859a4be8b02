// Prints the Content-Security-Policy header the program sends with its page, so the page tests
// serve the built page under exactly the policy the program enforces.
#include <cstdio>

#include "config/app_config.h"
#include "config/asset_table.h"

int main() {
  const std::string header = config::csp_header(config::make_app_config(), config::embedded_assets(), "/index.html");
  std::fwrite(header.data(), 1, header.size(), stdout);
  return 0;
}

/*
 * Moves the lower-case no_proxy value into NO_PROXY and removes the lower-case name.
 */
#include "player/proxy_exemptions.h"

#include <cstdlib>
#include <string>

namespace player {

void withdraw_proxy_exemptions() {
  const char* value = std::getenv("no_proxy");
  if (!value) return;
  const std::string kept = value;
  ::setenv("NO_PROXY", kept.c_str(), 1);
  ::unsetenv("no_proxy");
}

}  // namespace player

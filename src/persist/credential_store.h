// The OS credential store (Secret Service through libsecret): one secret per (service, account),
// the service always "morvellance". Holds the page's small secrets and the playlists' passwords
// (account = playlist id).
//
// Each call opens the entry afresh; nothing is cached. Failures carry the texts the page sees:
// "No matching entry found in secure storage", "Platform secure storage failure: {}",
// "Couldn't access platform secure storage: {}", "Data is not UTF-8 encoded",
// "Attribute {} is invalid: {}", "Entry is matched by {} credentials: {}".
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace persist::credentials {

inline constexpr std::string_view kService = "morvellance";
inline constexpr std::string_view kNoEntry = "No matching entry found in secure storage";

// Creates the entry or replaces its secret.
core::Status store(std::string_view account, std::string_view secret);
core::Result<std::string> get(std::string_view account);
// Removes the entry ("No matching entry found in secure storage" when there is none).
core::Status remove(std::string_view account);

}  // namespace persist::credentials

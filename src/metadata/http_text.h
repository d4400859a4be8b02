// How a failed request of the metadata and update clients is worded for the page.
//
// The words name the stage the request reached: "builder error", "error sending request",
// "error following redirect", "error decoding response body". Requests whose address holds a key
// (movie database, OMDb) use describe() and never show the address; the chart feed and the
// updater use describe_for_url(), which adds " for url (...)" with the address as parsed, minus
// any user name and password written into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"

namespace metadata {

// Bodies the metadata clients hold in memory stop here (over it: a body that does not decode).
inline constexpr std::size_t kMaxMetadataBody = std::size_t(16) << 20;

inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kSendError = "error sending request";
inline constexpr std::string_view kRedirectError = "error following redirect";
inline constexpr std::string_view kDecodeError = "error decoding response body";

std::string describe(const net::HttpError& e);
std::string describe_for_url(const net::HttpError& e, std::string_view url);

// The address as parsed (scheme and host lower-cased, a root path added, ...), with any
// "user:password@" removed; nullopt when it is no absolute address.
std::optional<std::string> display_url(std::string_view url);

// The address with any "user:password@" of its authority removed (no other change).
std::string strip_userinfo(std::string_view url);

}  // namespace metadata

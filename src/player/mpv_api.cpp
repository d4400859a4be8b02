/*
 * Wraps each libmpv call the players make, first turning every text argument into a NUL-terminated
 * copy and refusing any text that holds a NUL before libmpv is reached. Every wrapper calls
 * through the table in the Mpv it is given, so a fake table sees exactly the calls real_mpv()
 * would make. Getters and property setters drop failures and fall back to defaults, while option
 * setters and commands turn a negative libmpv code into an error text.
 */
#include "player/mpv_api.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "core/utf8.h"

namespace player {

// The table is filled positionally, so the seventeen pointers must stay in MpvEntryPoints' field
// order; filling the client-handle fields as well is what gives a real player something to attach
// a guard to.
const MpvEntryPoints& real_mpv() {
  // This is a function-local static, built once on the first call even when callers race, and
  // shared by every caller after that.
  static const MpvEntryPoints table{
      &mpv_create,       &mpv_initialize,          &mpv_terminate_destroy, &mpv_set_option,
      &mpv_set_option_string, &mpv_command,        &mpv_get_property,      &mpv_get_property_string,
      &mpv_set_property, &mpv_free,          &mpv_create_client,     &mpv_destroy,
      &mpv_wait_event,   &mpv_request_log_messages, &mpv_command_async,
      &mpv_hook_add,     &mpv_hook_continue,
  };
  return table;
}

namespace {

// A NUL-terminated copy of a text, or the error for a text that holds a NUL byte.
core::Result<std::string> c_text(std::string_view s) {
  // Only the first NUL is reported, for example "a\0b" gives position 1.
  if (auto pos = s.find('\0'); pos != std::string_view::npos)
    return core::err("nul byte found in provided data at position: " + std::to_string(pos));
  return std::string(s);  // std::string keeps its own terminating NUL for c_str()
}

template <class T>
T get_scalar(Mpv mpv, std::string_view name, mpv_format format) {
  // The slot is value-initialised (0, 0.0 or false), and because the return code is discarded
  // below, that is what callers get when the name is refused or libmpv leaves the slot unwritten.
  T slot{};
  auto cname = c_text(name);
  if (!cname) return slot;
  (void)mpv.api->get_property(mpv.handle, cname->c_str(), format, &slot);
  return slot;
}

}  // namespace

double get_property_f64(Mpv mpv, std::string_view name) {
  return get_scalar<double>(mpv, name, MPV_FORMAT_DOUBLE);
}

std::int64_t get_property_i64(Mpv mpv, std::string_view name) {
  return get_scalar<std::int64_t>(mpv, name, MPV_FORMAT_INT64);
}

bool get_property_flag(Mpv mpv, std::string_view name) {
  return get_scalar<int>(mpv, name, MPV_FORMAT_FLAG) != 0;
}

std::optional<std::string> get_property_string(Mpv mpv, std::string_view name) {
  auto cname = c_text(name);
  if (!cname) return std::nullopt;
  char* raw = mpv.api->get_property_string(mpv.handle, cname->c_str());
  if (!raw) return std::nullopt;
  // The text is copied and decoded before the free below, because raw must not be read once it has
  // been handed back.
  std::string text = core::utf8_lossy(std::string_view(raw, std::strlen(raw)));
  mpv.api->free(raw);
  return text;
}

void set_property_f64(Mpv mpv, std::string_view name, double value) {
  auto cname = c_text(name);
  if (!cname) return;
  (void)mpv.api->set_property(mpv.handle, cname->c_str(), MPV_FORMAT_DOUBLE, &value);
}

void set_property_flag(Mpv mpv, std::string_view name, bool value) {
  auto cname = c_text(name);
  if (!cname) return;
  // The flag format takes an int holding 0 or 1, not a C++ bool.
  int flag = value ? 1 : 0;
  (void)mpv.api->set_property(mpv.handle, cname->c_str(), MPV_FORMAT_FLAG, &flag);
}

core::Status set_option_i64(Mpv mpv, std::string_view name, std::int64_t value) {
  auto cname = c_text(name);
  if (!cname) return std::move(cname).take_error();
  int rc = mpv.api->set_option(mpv.handle, cname->c_str(), MPV_FORMAT_INT64, &value);
  if (rc < 0) return core::err("mpv_set_option(" + std::string(name) + ") failed: " + std::to_string(rc));
  return {};
}

core::Status set_option_string(Mpv mpv, std::string_view name, std::string_view value) {
  auto cname = c_text(name);
  if (!cname) return std::move(cname).take_error();
  auto cvalue = c_text(value);
  if (!cvalue) return std::move(cvalue).take_error();
  int rc = mpv.api->set_option_string(mpv.handle, cname->c_str(), cvalue->c_str());
  if (rc < 0) return core::err("mpv_set_option_string(" + std::string(name) + ") failed: " + std::to_string(rc));
  return {};
}

core::Status run_mpv_command(Mpv mpv, const std::vector<std::string>& args) {
  // Every word is checked before libmpv sees any of them.
  for (const auto& a : args) {
    // All words are checked before any pointer is built, so a NUL in a late word never leaves
    // libmpv with a partial command.
    if (auto ok = c_text(a); !ok) return std::move(ok).take_error();
  }
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(a.c_str());
  // argv only borrows the strings in args, which outlive the call, and the trailing nullptr is the
  // terminator the command list needs.
  argv.push_back(nullptr);
  int rc = mpv.api->command(mpv.handle, argv.data());
  if (rc < 0) return core::err("mpv_command failed: " + std::to_string(rc));
  return {};
}

std::string number_text(double v) {
  // Fixed notation without a precision is the shortest round-trip text that has no exponent;
  // the largest double needs 309 digits before the point.
  char buf[400];
  // For example, 2.5 gives "2.5" and 1e20 gives "100000000000000000000".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Any conversion error yields an empty text, which a caller would then pass on as an empty word.
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

}  // namespace player

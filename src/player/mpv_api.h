// The libmpv access layer: every property read, option write and command of the player
// commands goes through these functions, one libmpv call each.
//
// libmpv is reached through a table of entry points (MpvEntryPoints) so that tests can plug in a
// recording fake; real_mpv() is the table of the real library.
//
// Texts handed to libmpv are copied with a terminating NUL; a text holding a NUL byte itself is
// never handed over ("nul byte found in provided data at position: {}" for the callers that can
// fail, the default value or nothing for the others). Texts coming back are decoded as UTF-8
// with U+FFFD for invalid bytes, and their libmpv buffer is freed.
// Errors carry libmpv's negative return code as a signed decimal, never a name.
// Threading: no state and no locks; the callers serialise calls per player (see mpv_store.h).
#pragma once

#include <mpv/client.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace player {

// The libmpv functions the players use, with libmpv's own signatures.
struct MpvEntryPoints {
  mpv_handle* (*create)();
  int (*initialize)(mpv_handle*);
  void (*terminate_destroy)(mpv_handle*);
  int (*set_option)(mpv_handle*, const char* name, mpv_format, void* data);
  int (*set_option_string)(mpv_handle*, const char* name, const char* value);
  int (*command)(mpv_handle*, const char** args);
  int (*get_property)(mpv_handle*, const char* name, mpv_format, void* data);
  char* (*get_property_string)(mpv_handle*, const char* name);
  int (*set_property)(mpv_handle*, const char* name, mpv_format, void* data);
  void (*free)(void* data);
  // For watching a player from a client handle of its own (load_guard.h); a table without
  // them watches nothing.
  mpv_handle* (*create_client)(mpv_handle*, const char* name) = nullptr;
  void (*destroy)(mpv_handle*) = nullptr;
  mpv_event* (*wait_event)(mpv_handle*, double timeout) = nullptr;
  int (*request_log_messages)(mpv_handle*, const char* min_level) = nullptr;
  int (*command_async)(mpv_handle*, uint64_t reply_userdata, const char** args) = nullptr;
  int (*hook_add)(mpv_handle*, uint64_t reply_userdata, const char* name, int priority) = nullptr;
  int (*hook_continue)(mpv_handle*, uint64_t id) = nullptr;
};

const MpvEntryPoints& real_mpv();

// A borrowed libmpv handle together with the table it belongs to.
struct Mpv {
  const MpvEntryPoints* api;
  mpv_handle* handle;
};

// Getters: libmpv's return code is ignored; a value libmpv does not deliver reads as the default.
double get_property_f64(Mpv mpv, std::string_view name);
std::int64_t get_property_i64(Mpv mpv, std::string_view name);
bool get_property_flag(Mpv mpv, std::string_view name);
std::optional<std::string> get_property_string(Mpv mpv, std::string_view name);

// The outcome is not reported.
void set_property_f64(Mpv mpv, std::string_view name, double value);
// Sets a flag property ("pause"); the outcome is not reported.
void set_property_flag(Mpv mpv, std::string_view name, bool value);

// "mpv_set_option({name}) failed: {code}" on a negative code.
core::Status set_option_i64(Mpv mpv, std::string_view name, std::int64_t value);
// "mpv_set_option_string({name}) failed: {code}" on a negative code.
core::Status set_option_string(Mpv mpv, std::string_view name, std::string_view value);
// "mpv_command failed: {code}" on a negative code; the words go to libmpv as given.
core::Status run_mpv_command(Mpv mpv, const std::vector<std::string>& args);

// Numbers put into command words: the shortest decimal that reads back to the same double, never
// with an exponent, without a fractional part when whole (90.0 -> "90", 1e-7 -> "0.0000001").
// Integers are written as their signed decimal (std::to_string).
std::string number_text(double v);

}  // namespace player

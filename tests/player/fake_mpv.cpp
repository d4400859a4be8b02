/*
 * Fakes the libmpv entry points as plain functions. Each one fetches the single installed FakeMpv
 * through current(), appends a short text line to its log, and answers from its scripted fields
 * and maps. kTable bundles these functions for the player code under test. A FakeMpv must exist
 * before any entry is called, because its constructor installs itself in g_current and its
 * destructor clears it. FakeSurfaces writes to the same log, so one call list records player and
 * surface activity in order.
 */
#include "fake_mpv.h"

#include <cassert>

namespace fake {

namespace {

// Set and cleared only by FakeMpv's constructor and destructor, and read through current(), which
// asserts it is set.
FakeMpv* g_current = nullptr;

std::string fmt_name(mpv_format f) {
  switch (f) {
    case MPV_FORMAT_FLAG: return "flag";
    case MPV_FORMAT_INT64: return "int64";
    case MPV_FORMAT_DOUBLE: return "double";
    // Any other format is logged by its numeric value instead of a name.
    default: return "format" + std::to_string(static_cast<int>(f));
  }
}

std::string value_text(mpv_format f, void* data) {
  switch (f) {
    case MPV_FORMAT_FLAG: return std::to_string(*static_cast<int*>(data));
    case MPV_FORMAT_INT64: return std::to_string(*static_cast<std::int64_t*>(data));
    case MPV_FORMAT_DOUBLE: return player::number_text(*static_cast<double*>(data));
    default: return "?";
  }
}

mpv_handle* f_create() {
  auto& m = current();
  // The lock keeps concurrent creates from sharing a number. Handle n is returned as a pointer
  // whose value is n, which handle_no turns back into n. Numbering starts at 1 by default, so a
  // created handle is not null.
  std::lock_guard lock(m.mu);
  if (m.create_null) {
    m.log("create -> null");
    return nullptr;
  }
  int n = m.next_handle++;
  m.log("create -> " + std::to_string(n));
  return reinterpret_cast<mpv_handle*>(static_cast<std::uintptr_t>(n));
}

int f_initialize(mpv_handle* h) {
  auto& m = current();
  m.log("initialize " + std::to_string(handle_no(h)));
  return m.initialize_rc;
}

void f_terminate(mpv_handle* h) {
  auto& m = current();
  m.log("terminate " + std::to_string(handle_no(h)));
  // The hook runs after the entry is logged and without mu held by this function.
  if (m.on_terminate) m.on_terminate(h);
}

int option_rc(const char* name) {
  auto& m = current();
  std::lock_guard lock(m.mu);
  auto it = m.option_rc.find(name);
  // Options with no scripted answer succeed with 0.
  return it == m.option_rc.end() ? 0 : it->second;
}

int f_set_option(mpv_handle*, const char* name, mpv_format f, void* data) {
  current().log("set_option " + std::string(name) + "=" + value_text(f, data) + " (" + fmt_name(f) + ")");
  return option_rc(name);
}

int f_set_option_string(mpv_handle*, const char* name, const char* value) {
  current().log("set_option_string " + std::string(name) + "=" + value);
  return option_rc(name);
}

int f_command(mpv_handle*, const char** args) {
  std::string words;
  // args is read up to its null pointer and the words are joined with "|", e.g.
  // {"loadfile","x","replace"} becomes "loadfile|x|replace".
  for (const char** a = args; *a; ++a) words += (a == args ? "" : "|") + std::string(*a);
  auto& m = current();
  m.log("command " + words);
  return m.command_rc;
}

int f_get_property(mpv_handle*, const char* name, mpv_format f, void* data) {
  auto& m = current();
  std::lock_guard lock(m.mu);
  m.log("get_property " + std::string(name) + " (" + fmt_name(f) + ")");
  // The slot must arrive zeroed: a value left in it would show through on failure.
  switch (f) {
    case MPV_FORMAT_DOUBLE: {
      if (*static_cast<double*>(data) != 0) m.log("slot not zeroed");
      auto it = m.doubles.find(name);
      // A name that is not scripted fails and leaves the slot as it arrived.
      if (it == m.doubles.end()) return MPV_ERROR_PROPERTY_UNAVAILABLE;
      *static_cast<double*>(data) = it->second;
      return 0;
    }
    case MPV_FORMAT_INT64: {
      if (*static_cast<std::int64_t*>(data) != 0) m.log("slot not zeroed");
      auto it = m.ints.find(name);
      if (it == m.ints.end()) return MPV_ERROR_PROPERTY_UNAVAILABLE;
      *static_cast<std::int64_t*>(data) = it->second;
      return 0;
    }
    case MPV_FORMAT_FLAG: {
      if (*static_cast<int*>(data) != 0) m.log("slot not zeroed");
      auto it = m.flags.find(name);
      if (it == m.flags.end()) return MPV_ERROR_PROPERTY_UNAVAILABLE;
      *static_cast<int*>(data) = it->second;
      return 0;
    }
    default:
      // Other formats are refused without looking at any map.
      return MPV_ERROR_PROPERTY_FORMAT;
  }
}

char* f_get_property_string(mpv_handle*, const char* name) {
  auto& m = current();
  std::lock_guard lock(m.mu);
  m.log("get_property_string " + std::string(name));
  auto it = m.strings.find(name);
  if (it == m.strings.end()) return nullptr;
  // Paired with the decrement in f_free, so a count of 0 after a test means each returned string
  // was handed back.
  ++m.strings_outstanding;
  // Allocated with new[] to match the delete[] in f_free.
  char* out = new char[it->second.size() + 1];
  std::copy(it->second.begin(), it->second.end(), out);
  out[it->second.size()] = '\0';
  return out;
}

int f_set_property(mpv_handle*, const char* name, mpv_format f, void* data) {
  current().log("set_property " + std::string(name) + "=" + value_text(f, data) + " (" + fmt_name(f) + ")");
  // Always succeeds; there is no scripted answer for setting a property.
  return 0;
}

void f_free(void* p) {
  auto& m = current();
  std::lock_guard lock(m.mu);
  m.log("free");
  // Each call counts as one string returned.
  --m.strings_outstanding;
  delete[] static_cast<char*>(p);
}

// Aggregate initialisation is positional, so this order must match the field order of
// MpvEntryPoints.
const player::MpvEntryPoints kTable{
    &f_create, &f_initialize, &f_terminate, &f_set_option, &f_set_option_string, &f_command,
    &f_get_property, &f_get_property_string, &f_set_property, &f_free,
};

}  // namespace

FakeMpv::FakeMpv() {
  assert(!g_current);
  g_current = this;
}

FakeMpv::~FakeMpv() { g_current = nullptr; }

const player::MpvEntryPoints& FakeMpv::table() const { return kTable; }

void FakeMpv::log(std::string entry) {
  std::lock_guard lock(mu);
  log_.push_back(std::move(entry));
}

std::vector<std::string> FakeMpv::calls() const {
  std::lock_guard lock(mu);
  return log_;
}

void FakeMpv::clear() {
  std::lock_guard lock(mu);
  log_.clear();
}

std::vector<std::string> FakeMpv::calls_starting(const std::string& prefix) const {
  std::lock_guard lock(mu);
  std::vector<std::string> out;
  for (const auto& c : log_)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

FakeMpv& current() {
  assert(g_current);
  return *g_current;
}

std::string rect_text(player::Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

core::Result<player::SurfaceId> FakeSurfaces::create(mpv_handle* player, player::Rect rect) {
  if (fail_create) {
    current().log("surface.create " + std::to_string(handle_no(player)) + " failed");
    return core::err("surface refused");
  }
  // Ids start at 7 and count up; a refused create consumes no id.
  auto id = next_++;
  current().log("surface.create " + std::to_string(handle_no(player)) + " " + rect_text(rect) + " -> " +
                std::to_string(id));
  return id;
}

void FakeSurfaces::move(player::SurfaceId id, player::Rect rect, player::FrameMark frame) {
  current().log("surface.move " + std::to_string(id) + " " + rect_text(rect) +
                (frame ? " #" + std::to_string(*frame) : std::string()));
}

void FakeSurfaces::destroy(player::SurfaceId id) { current().log("surface.destroy " + std::to_string(id)); }

// Inline runs f before returning true. Drop reports success but never runs f. Refuse reports
// failure.
bool FakeShell::run_on_main(std::function<void()> f) {
  switch (main) {
    case Main::Inline:
      f();
      return true;
    case Main::Drop:
      return true;  // f goes out of scope unrun
    case Main::Refuse:
      return false;
  }
  // Reached only if main holds a value outside the three named ones.
  return false;
}

}  // namespace fake

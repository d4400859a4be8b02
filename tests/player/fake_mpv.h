// A recording stand-in for libmpv: every call lands in one log, in order, as a short text
// ("set_option_string vo=null", "command loadfile|x|replace", "terminate 1"), and each call's
// answer can be scripted. One FakeMpv is installed at a time (the table's functions are plain
// C function pointers).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell.h"
#include "player/mpv_api.h"
#include "player/surface.h"

namespace fake {

class FakeMpv {
 public:
  FakeMpv();
  ~FakeMpv();
  FakeMpv(const FakeMpv&) = delete;
  FakeMpv& operator=(const FakeMpv&) = delete;

  const player::MpvEntryPoints& table() const;

  void log(std::string entry);
  std::vector<std::string> calls() const;
  void clear();
  // The log entries that start with prefix.
  std::vector<std::string> calls_starting(const std::string& prefix) const;

  // Scripted answers.
  bool create_null = false;
  int initialize_rc = 0;
  int command_rc = 0;
  std::map<std::string, int> option_rc;  // by option name
  std::map<std::string, double> doubles;
  std::map<std::string, std::int64_t> ints;
  std::map<std::string, int> flags;
  std::map<std::string, std::string> strings;

  // Called after a terminate is logged (to look at the store from inside a termination).
  std::function<void(mpv_handle*)> on_terminate;

  int next_handle = 1;
  int strings_outstanding = 0;  // returned by get_property_string and not yet freed

  mutable std::recursive_mutex mu;

 private:
  std::vector<std::string> log_;
};

FakeMpv& current();

// Handles are small numbers in disguise: handle n is logged as "n".
inline int handle_no(mpv_handle* h) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(h)); }

// Surfaces that log into the installed FakeMpv ("surface.create 1 0,0,640,360 -> 7", ...).
class FakeSurfaces final : public player::SurfaceHost {
 public:
  explicit FakeSurfaces(bool headless) : headless_(headless) {}
  bool headless() const override { return headless_; }
  core::Result<player::SurfaceId> create(mpv_handle* player, player::Rect rect) override;
  void move(player::SurfaceId id, player::Rect rect, player::FrameMark frame) override;
  void destroy(player::SurfaceId id) override;

  bool fail_create = false;

 private:
  bool headless_;
  player::SurfaceId next_ = 7;
};

// A shell whose "main thread" is the caller: tasks run inline, are dropped, or are refused.
class FakeShell final : public app::Shell {
 public:
  enum class Main { Inline, Drop, Refuse };
  explicit FakeShell(bool headless) : surfaces_(headless) {}

  bool run_on_main(std::function<void()> f) override;
  void emit(std::string_view, std::string) override {}
  player::SurfaceHost& surfaces() override { return surfaces_; }
  FakeSurfaces& fake_surfaces() { return surfaces_; }

  Main main = Main::Inline;

 private:
  FakeSurfaces surfaces_;
};

std::string rect_text(player::Rect r);

}  // namespace fake

// The player commands: native libmpv players driven by the page's full-screen player.
#include <cstdint>
#include <string>
#include <utility>

#include "app/command.h"
#include "app/shell.h"
#include "player/controls.h"
#include "player/mpv_store.h"

namespace commands::player {

namespace {

using ::player::MpvStore;
using ::player::Rect;

MpvStore& store(app::Context& cx) { return cx.app.state<MpvStore>(); }

app::CommandResult answer(core::Status st) {
  if (!st) return std::move(st).take_error();
  return app::null_result();
}

// x, y, width, height in this order, as the page sends them.
core::Result<Rect> read_rect(app::Context& cx) {
  Rect r;
  const std::pair<const char*, std::int32_t*> keys[] = {{"x", &r.x}, {"y", &r.y}, {"width", &r.width}, {"height", &r.height}};
  for (auto [key, slot] : keys) {
    auto v = cx.args.get<std::int32_t>(key);
    if (!v) return std::move(v).take_error();
    *slot = *v;
  }
  return r;
}

app::CommandResult mpv_create(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  auto rect = read_rect(cx);
  if (!rect) return std::move(rect).take_error();
  auto live = cx.args.get<bool>("live");
  if (!live) return std::move(live).take_error();
  return answer(::player::create_player(store(cx), cx.app.shell(), {*id, *rect, *live}));
}

app::CommandResult mpv_destroy(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  return answer(::player::destroy_player(store(cx), cx.app.shell(), *id));
}

// Commands of the shape (playerId, one more key) -> null.
template <class T, class F>
app::CommandResult with_id_and(app::Context& cx, const char* key, F&& act) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  auto v = cx.args.get<T>(key);
  if (!v) return std::move(v).take_error();
  return answer(act(store(cx), *id, *v));
}

app::CommandResult mpv_load_url(app::Context& cx) {
  return with_id_and<std::string>(cx, "url", ::player::load_url);
}

app::CommandResult mpv_pause(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  return answer(::player::set_paused(store(cx), *id, true));
}

app::CommandResult mpv_resume(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  return answer(::player::set_paused(store(cx), *id, false));
}

app::CommandResult mpv_seek(app::Context& cx) { return with_id_and<double>(cx, "position", ::player::seek); }

app::CommandResult mpv_set_volume(app::Context& cx) {
  return with_id_and<double>(cx, "volume", ::player::set_volume);
}

app::CommandResult mpv_resize(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  auto rect = read_rect(cx);
  if (!rect) return std::move(rect).take_error();
  auto frame = cx.args.opt<std::int64_t>("frame");
  if (!frame) return std::move(frame).take_error();
  ::player::FrameMark mark;
  if (*frame) {
    if (**frame < 0 || **frame >= ::player::kFrameMarks)
      return core::Error{"invalid args `frame` for command `mpv_resize`: not a frame mark (0-63)"};
    mark = static_cast<std::uint8_t>(**frame);
  }
  return answer(::player::resize(store(cx), cx.app.shell(), *id, *rect, mark));
}

app::CommandResult mpv_get_tracks(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  return app::to_result(::player::get_tracks(store(cx), *id));
}

app::CommandResult mpv_set_audio_track(app::Context& cx) {
  return with_id_and<std::int64_t>(cx, "trackId", ::player::set_audio_track);
}

app::CommandResult mpv_set_sub_track(app::Context& cx) {
  return with_id_and<std::int64_t>(cx, "trackId", ::player::set_sub_track);
}

app::CommandResult mpv_set_sub_scale(app::Context& cx) {
  return with_id_and<double>(cx, "scale", ::player::set_sub_scale);
}

app::CommandResult player_get_properties(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  return app::to_result(::player::get_properties(store(cx), *id));
}

app::CommandResult player_get_tech_stats(app::Context& cx) {
  auto id = cx.args.get<std::string>("playerId");
  if (!id) return std::move(id).take_error();
  return app::to_result(::player::get_tech_stats(store(cx), *id));
}

}  // namespace

// One lane per player: the page's calls for a player reach libmpv in the order it made them (a
// channel change right after another must not be overtaken by it), while players go side by side.
MORV_REGISTER_COMMAND(mpv_create, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_destroy, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_load_url, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_pause, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_resume, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_seek, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_set_volume, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_get_tracks, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_set_audio_track, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_set_sub_track, "player", "playerId");
MORV_REGISTER_COMMAND(mpv_set_sub_scale, "player", "playerId");
MORV_REGISTER_COMMAND(player_get_properties, "player", "playerId");
MORV_REGISTER_COMMAND(player_get_tech_stats, "player", "playerId");
// Outside the lane, at once on the main thread: the page reports a new box in the frame that lays
// it out, and a picture that waited for a worker and the next turn of the main loop would be drawn
// a frame or more after the page around it (a window resize showed the old box for 0.2-0.3 s).
// A resize that overtakes the player's creation finds no player; the page sends its box again
// once the player exists.
MORV_REGISTER_IMMEDIATE_COMMAND(mpv_resize);

}  // namespace commands::player

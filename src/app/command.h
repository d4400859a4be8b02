// Commands: how a command family declares its commands and reads the page's arguments.
//
// A command is a function from a Context to a Result holding its answer as compact JSON text (or
// an error text, shown to the user as is). Families register their commands at start-up:
//
//   static core::Result<std::string> get_favorites(app::Context& cx) { ... return app::to_result(list); }
//   MORV_REGISTER_COMMAND(get_favorites, "favorites");
//
// The registrations are the dispatcher's whole table: the function's name is the command's name,
// and a name nobody registered is answered "Command {} not found". The optional second argument
// names a lane: commands that only touch one store and never wait on the network share its lane
// and run one after another in the order the page sent them, so "save then clear" ends cleared.
// Commands without a lane run freely. A third argument names the argument that splits the lane:
// calls with the same value (one player's calls, by "playerId") run one after another in the
// page's order, calls with different values side by side.
//
// Arguments: cx.args.get<T>("key") for a required argument, cx.args.opt<T>("key") for an optional
// one (null and a missing key alike give nullopt). Their failures already carry the bridge's whole
// text ("invalid args `key` for command `name`: ..."), so a command returns them unchanged:
//
//   auto item = cx.args.get<FavoriteItem>("item");
//   if (!item) return item.take_error();
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_handle.h"
#include "core/result.h"
#include "json/codec.h"
#include "json/value.h"

namespace app {

class Args {
 public:
  Args(std::string_view command, const json::Value& obj, bool bytes_payload = false)
      : command_(command), obj_(obj), bytes_(bytes_payload) {}

  template <class T>
  core::Result<T> get(std::string_view key) const {
    if (bytes_) return bytes_error(key);
    const json::Value* v = obj_.find(key);
    if (!v) return wrap(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    auto r = json::from_value<T>(*v);
    if (!r) return wrap(key, r.error());
    return r;
  }

  template <class T>
  core::Result<std::optional<T>> opt(std::string_view key) const {
    if (bytes_) return bytes_error(key);
    const json::Value* v = obj_.find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = json::from_value<T>(*v);
    if (!r) return wrap(key, r.error());
    return std::optional<T>(std::move(r).value());
  }

  std::string_view command() const { return command_; }

 private:
  core::Error wrap(std::string_view key, const std::string& msg) const {
    return core::Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + msg};
  }
  core::Error bytes_error(std::string_view key) const {
    return wrap(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }

  std::string_view command_;
  const json::Value& obj_;
  bool bytes_;
};

struct Context {
  AppHandle& app;
  Args args;
  // A command whose result a store keeps as well hands it over here and returns an empty text:
  // the reply then shares it instead of holding a copy.
  std::shared_ptr<const std::string> shared_result = nullptr;
};

using CommandResult = core::Result<std::string>;
using Handler = CommandResult (*)(Context&);

// The answer of a command without a result.
inline CommandResult null_result() { return std::string("null"); }

template <class T>
CommandResult to_result(const T& v) {
  return json::to_json(v);
}

// Registers (or replaces) a command body under a name, in a lane when one is named, split by the
// lane_key argument's value when that is named too. Call it at start-up only, before the first call
// is dispatched. Aborts on an empty name, on get_proxy_port, which the dispatcher answers itself,
// and on a lane_key without a lane.
bool register_command(std::string_view name, Handler h, std::string_view lane = {}, std::string_view lane_key = {});

// Registers a command body that runs on the thread dispatching the call (the main thread in the
// desktop shell) before dispatch_command returns, so its effect lands before the main loop draws
// again. Only for bodies that never wait: no network, no libmpv call, no lock held across one.
bool register_immediate_command(std::string_view name, Handler h);

}  // namespace app

#define MORV_REGISTER_COMMAND(fn, ...) \
  [[maybe_unused]] static const bool morv_registered_##fn = ::app::register_command(#fn, &fn __VA_OPT__(, ) __VA_ARGS__)

#define MORV_REGISTER_IMMEDIATE_COMMAND(fn) \
  [[maybe_unused]] static const bool morv_registered_##fn = ::app::register_immediate_command(#fn, &fn)

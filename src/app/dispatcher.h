// The command dispatcher: matches a page call's name against the registered commands (see
// command.h) and starts it.
//
// dispatch_command runs on the calling thread (the main thread in the desktop shell) and only
// matches the name: get_proxy_port and the immediate commands (command.h) are answered at once,
// every other command becomes a task on the worker pool, which decodes the arguments and runs the
// body there. Every started call is
// answered exactly once, also when the body throws (with "internal error: {what}").
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "json/value.h"

namespace app {

struct Reply {
  bool ok;
  // ok: the result as compact JSON text; otherwise the error text itself (not JSON-quoted).
  std::string body;
  // Set instead of body when the result is shared with a store that keeps it (never copied).
  std::shared_ptr<const std::string> shared = nullptr;

  const std::string& text() const { return shared ? *shared : body; }
};

struct Call {
  std::string name;
  json::Value args;  // the argument object as the page sent it
  bool bytes_payload = false;
  std::function<void(Reply)> respond;
};

// Starts the call and answers true, or answers false without touching the call (the bridge then
// rejects it with not_found_text).
bool dispatch_command(AppHandle& app, Call call);

std::string not_found_text(std::string_view name);

// get_proxy_port and every registered name, sorted.
std::vector<std::string> command_names();

}  // namespace app

#include "app/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/command.h"
#include "app/proxy_port.h"
#include "app/task_pool.h"

namespace app {

namespace {

constexpr std::string_view kProxyPort = "get_proxy_port";

// A FIFO of tasks drained by at most one worker at a time.
struct Lane {
  std::deque<std::function<void()>> q;
  bool draining = false;
};

struct Registration {
  Handler handler;
  std::string lane;      // empty: the command runs freely on the pool
  std::string lane_key;  // the argument whose value gives each of its values a lane of its own
  bool immediate = false;  // runs on the dispatching thread, not on the pool
};

// Filled by the families' start-up code before main and never changed once calls arrive, so
// dispatching threads read it without a lock. Function-local statics, so that a registration from
// another file's initialiser finds them built.
std::unordered_map<std::string, Registration>& registrations() {
  static std::unordered_map<std::string, Registration> r;
  return r;
}

// The lanes that hold or run a task, by name. A lane is made by the first task and forgotten when
// it runs dry, so a lane per player (an id the page makes anew for every player) leaves nothing
// behind. One lock for all: it is held only to queue or take a task.
struct Lanes {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Lane>> open;
};

Lanes& lanes() {
  static Lanes all;
  return all;
}

void run_in_lane(TaskPool& pool, std::string name, std::function<void()> task) {
  Lanes& all = lanes();
  std::shared_ptr<Lane> lane;
  {
    std::lock_guard lk(all.mu);
    auto& slot = all.open[name];
    if (!slot) slot = std::make_shared<Lane>();
    lane = slot;
    lane->q.push_back(std::move(task));
    if (lane->draining) return;
    lane->draining = true;
  }
  pool.spawn([&all, name = std::move(name), lane = std::move(lane)] {
    while (true) {
      std::function<void()> next;
      {
        std::lock_guard lk(all.mu);
        if (lane->q.empty()) {
          lane->draining = false;
          all.open.erase(name);
          return;
        }
        next = std::move(lane->q.front());
        lane->q.pop_front();
      }
      next();
    }
  });
}

// The lane a call joins: the command's lane, split by the value of its key argument when it has
// one (calls without a usable value share one lane).
std::string lane_of(const Registration& reg, const json::Value& args) {
  if (reg.lane_key.empty()) return reg.lane;
  const json::Value* v = args.is_object() ? args.find(reg.lane_key) : nullptr;
  const std::string* key = v ? v->string_or_null() : nullptr;
  return reg.lane + '\n' + (key ? *key : std::string());
}

void run_command(AppHandle& app, Handler h, const Call& call) {
  Reply reply{false, {}};
  try {
    Context cx{app, Args(call.name, call.args, call.bytes_payload)};
    auto r = h(cx);
    if (r.ok() && cx.shared_result) reply = Reply{true, {}, std::move(cx.shared_result)};
    else if (r.ok()) reply = Reply{true, std::move(r).value()};
    else reply = Reply{false, r.error()};
  } catch (const std::exception& e) {
    reply = Reply{false, std::string("internal error: ") + e.what()};
  } catch (...) {
    reply = Reply{false, "internal error"};
  }
  if (call.respond) call.respond(std::move(reply));
}

}  // namespace

std::vector<std::string> command_names() {
  std::vector<std::string> names{std::string(kProxyPort)};
  for (const auto& [name, reg] : registrations()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool register_command(std::string_view name, Handler h, std::string_view lane, std::string_view lane_key) {
  // get_proxy_port is the dispatcher's own and answered at once: a body under its name would
  // never run, so registering one is a mistake to catch at start-up.
  if (name.empty() || name == kProxyPort || !h) {
    std::fprintf(stderr, "register_command: cannot register %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  if (lane.empty() && !lane_key.empty()) {
    std::fprintf(stderr, "register_command: %.*s splits no lane\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  registrations().insert_or_assign(std::string(name), Registration{h, std::string(lane), std::string(lane_key)});
  return true;
}

bool register_immediate_command(std::string_view name, Handler h) {
  register_command(name, h);
  registrations().at(std::string(name)).immediate = true;
  return true;
}

bool dispatch_command(AppHandle& app, Call call) {
  if (call.name == kProxyPort) {
    auto port = proxy_port();
    if (call.respond) call.respond(Reply{true, port ? std::to_string(*port) : "null"});
    return true;
  }
  const auto& regs = registrations();
  auto it = regs.find(call.name);
  if (it == regs.end()) return false;
  const Registration& reg = it->second;
  if (reg.immediate) {
    run_command(app, reg.handler, call);
    return true;
  }
  std::string lane = lane_of(reg, call.args);
  auto shared = std::make_shared<Call>(std::move(call));
  auto task = [&app, h = reg.handler, shared] { run_command(app, h, *shared); };
  if (!lane.empty()) run_in_lane(app.tasks(), std::move(lane), std::move(task));
  else app.tasks().spawn(std::move(task));
  return true;
}

}  // namespace app

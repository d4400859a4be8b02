#include "app/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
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
  std::mutex mu;
  std::deque<std::function<void()>> q;
  bool draining = false;
};

struct Registration {
  Handler handler;
  Lane* lane;  // null: the command runs freely on the pool
};

// Filled by the families' start-up code before main and never changed once calls arrive, so
// dispatching threads read it without a lock. Function-local statics, so that a registration from
// another file's initialiser finds them built.
std::unordered_map<std::string, Registration>& registrations() {
  static std::unordered_map<std::string, Registration> r;
  return r;
}

// Lanes live for the whole program: a draining worker holds a reference to its lane.
Lane& lane_named(std::string_view name) {
  static std::map<std::string, std::unique_ptr<Lane>, std::less<>> all;
  auto it = all.find(name);
  if (it == all.end()) it = all.emplace(std::string(name), std::make_unique<Lane>()).first;
  return *it->second;
}

void run_in_lane(TaskPool& pool, Lane& l, std::function<void()> task) {
  {
    std::lock_guard lk(l.mu);
    l.q.push_back(std::move(task));
    if (l.draining) return;
    l.draining = true;
  }
  pool.spawn([&l] {
    while (true) {
      std::function<void()> next;
      {
        std::lock_guard lk(l.mu);
        if (l.q.empty()) {
          l.draining = false;
          return;
        }
        next = std::move(l.q.front());
        l.q.pop_front();
      }
      next();
    }
  });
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

bool register_command(std::string_view name, Handler h, std::string_view lane) {
  // get_proxy_port is the dispatcher's own and answered at once: a body under its name would
  // never run, so registering one is a mistake to catch at start-up.
  if (name.empty() || name == kProxyPort || !h) {
    std::fprintf(stderr, "register_command: cannot register %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  registrations().insert_or_assign(std::string(name), Registration{h, lane.empty() ? nullptr : &lane_named(lane)});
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
  const Registration reg = it->second;
  auto shared = std::make_shared<Call>(std::move(call));
  auto task = [&app, h = reg.handler, shared] { run_command(app, h, *shared); };
  if (reg.lane) run_in_lane(app.tasks(), *reg.lane, std::move(task));
  else app.tasks().spawn(std::move(task));
  return true;
}

}  // namespace app

/*
 * Parses the argument text, hands the dispatcher a callback that fulfils a promise, and waits on
 * the future up to the deadline. The promise is held by shared_ptr so the callback keeps it alive
 * even after a timed-out wait has returned.
 */
#include "support/dispatch.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

#include "json/source.h"

namespace testsupport {

app::Reply dispatch_and_wait(app::AppHandle& app, const std::string& name, std::string_view args_json,
                             std::chrono::seconds deadline) {
  auto args = json::parse(args_json);
  if (!args) {
    ADD_FAILURE() << "arguments are not JSON: " << args_json;
    return {false, ""};
  }
  auto promise = std::make_shared<std::promise<app::Reply>>();
  auto future = promise->get_future();
  app::Call c{name, *args, false, [promise](app::Reply r) { promise->set_value(std::move(r)); }};
  // A false return from dispatch_command means the name was not taken, so no callback will come
  // and nothing is awaited.
  if (!app::dispatch_command(app, std::move(c))) return {false, app::not_found_text(name)};
  if (future.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer";
    return {false, ""};
  }
  app::Reply r = future.get();
  // Tests read the answer from body, also when the command shares it with a store.
  if (r.shared) r.body = *std::exchange(r.shared, nullptr);
  return r;
}

}  // namespace testsupport

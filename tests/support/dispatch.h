// Runs one command through the real dispatcher in this process and waits (bounded) for its reply.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dispatcher.h"

namespace testsupport {

// The reply; a name the dispatcher does not take answers {false, "Command {} not found"}, an
// argument text that is not JSON or a reply later than the deadline fails the test and answers
// {false, ""}.
app::Reply dispatch_and_wait(app::AppHandle& app, const std::string& name, std::string_view args_json,
                             std::chrono::seconds deadline = std::chrono::seconds(60));

}  // namespace testsupport

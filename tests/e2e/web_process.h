// The program's web processes, found from /proc: what the harness prints when the page stops
// answering, and what the watchdog tests stop and kill.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Every process below root whose name (/proc/<pid>/comm, at most 15 characters) is comm.
std::vector<pid_t> processes_under(pid_t root, std::string_view comm);

// Every WebKitWebProcess below root (the engine may start them through its sandbox, so they are
// the program's descendants rather than its children).
std::vector<pid_t> web_processes_under(pid_t root);

// Every thread's stack of the process, as the debugger prints it; the reason when it cannot.
std::string all_thread_backtraces(pid_t pid);

}  // namespace e2e

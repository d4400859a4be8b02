#include "player/confinement.h"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace player {

namespace {

struct FilterFree {
  void operator()(scmp_filter_ctx ctx) const { seccomp_release(ctx); }
};
using Filter = std::unique_ptr<std::remove_pointer_t<scmp_filter_ctx>, FilterFree>;

// Loads the filter on the calling thread only (no thread synchronisation): threads it starts
// afterwards inherit it, the rest of the process does not.
core::Status confine_this_thread() {
  Filter filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return core::err("player confinement failed: seccomp_init");
  for (int call : {SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(execve),
                   SCMP_SYS(execveat)}) {
    if (int rc = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0); rc < 0)
      return core::err(std::string("player confinement failed: ") + std::strerror(-rc));
  }
  // libseccomp sets no_new_privs first, which lets an unprivileged thread load the filter.
  if (int rc = seccomp_load(filter.get()); rc < 0)
    return core::err(std::string("player confinement failed: ") + std::strerror(-rc));
  return {};
}

}  // namespace

core::Status run_confined(const std::function<void()>& work) {
  core::Status status;
  std::thread worker([&] {
    status = confine_this_thread();
    if (status) work();
  });
  worker.join();
  return status;
}

}  // namespace player

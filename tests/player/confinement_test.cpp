// The wall around the players' threads: what a confined thread and the threads it starts are
// refused, that the rest of the program is not, and that real libmpv made on it cannot listen
// even when an address asks it to.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <thread>

#include "clip.h"
#include "loopback.h"
#include "fake_mpv.h"
#include "player/confinement.h"
#include "player/controls.h"
#include "player/mpv_store.h"

namespace {

// errno of listen() on a fresh loopback tcp socket (0 when it listened).
int listen_error() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback::address(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int rc = ::listen(fd, 1);
  const int e = rc == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

// Whether starting a program is refused, tried in a child process (which inherits the filter),
// so that a program that does start replaces only the child.
bool exec_refused() {
  const pid_t child = ::fork();
  if (child == 0) {
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv("/bin/true", argv);  // returns only when refused
    ::_exit(errno == EPERM ? 42 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

TEST(PlayerConfinement, AConfinedThreadAndItsThreadsCannotListenOrStartPrograms) {
  int own_listen = -1, child_listen = -1;
  bool own_exec = false, child_exec = false;
  ASSERT_TRUE(player::run_confined([&] {
    own_listen = listen_error();
    own_exec = exec_refused();
    std::thread child([&] {
      child_listen = listen_error();
      child_exec = exec_refused();
    });
    child.join();
  }));
  EXPECT_EQ(own_listen, EPERM);
  EXPECT_TRUE(own_exec);
  EXPECT_EQ(child_listen, EPERM);
  EXPECT_TRUE(child_exec);
  // The rest of the program (the proxy's own listener among it) is not confined.
  EXPECT_EQ(listen_error(), 0);
  EXPECT_FALSE(exec_refused());
}

// An address libmpv would listen on, given past the address check straight to a real player:
// the player's own threads are refused, so nothing ever accepts a connection there.
TEST(PlayerConfinement, ARealPlayerCannotListenWhateverItIsAskedToOpen) {
  std::setlocale(LC_NUMERIC, "C");
  player::MpvStore store;
  fake::FakeShell shell{true};
  ASSERT_TRUE(player::create_player(store, shell, {"p", {0, 0, 640, 360}, false}));
  const std::uint16_t port = loopback::free_port(SOCK_STREAM);
  const std::string address = "tcp://127.0.0.1:" + std::to_string(port) + "?listen=1";
  bool loaded = false;
  store.with_player("p", [&](player::MpvPlayer& p) {
    loaded = player::run_mpv_command(p.instance.mpv(), {"loadfile", address, "replace"}).ok();
  });
  ASSERT_TRUE(loaded);
  bool listened = false;
  const auto try_connect = [&] { listened = listened || loopback::listening(port); };
  // The open fails at once when refused; a listening player would wait there for a caller.
  EXPECT_TRUE(clip::poll_until([&] {
    try_connect();
    return listened || player::get_properties(store, "p").idle;
  }));
  try_connect();
  EXPECT_FALSE(listened) << "the player listened on " << address;
  ASSERT_TRUE(player::destroy_player(store, shell, "p"));
}

}  // namespace

// Start-up failures of the desktop program, seen from outside the process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Exit status and everything the command printed; the status stays -1 when the command could not
// be started or did not end by exiting.
struct Outcome {
  int status;
  std::string output;
};

// Reads the command's output to the end in 512-byte pieces, then takes the exit code from the wait
// status pclose returns.
Outcome run_shell(const std::string& command) {
  Outcome out{-1, {}};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out.output += buf;
  int rc = pclose(p);
  out.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace

TEST(Startup, WithoutADisplayTheProgramStopsWithItsMessage) {
  char tmpl[] = "/tmp/morv-nodisplay-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // Both display variables are removed and the data directory is a fresh empty one, timeout bounds
  // the run at 60 s, and 2>&1 puts the error message into the captured output.
  std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=") + tmpl + " timeout 60 " +
                    MORV_E2E_PROGRAM + " 2>&1";
  Outcome r = run_shell(cmd);
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.output, "error while running Morvellance: cannot open display: \n");
}

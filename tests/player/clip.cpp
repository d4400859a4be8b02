#include "clip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace clip {

namespace {

// Runs argv without a shell, its output to /dev/null; true on exit status 0.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/morv-player-XXXXXX";
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

Clip::Clip() {
  if (dir_.path().empty()) return;
  const std::string srt = (dir_.path() / "subs.srt").string();
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:06,000\nHello\n";
  const std::string out = (dir_.path() / "clip.mkv").string();
  bool ok = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                 "-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25",
                 "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                 "-f", "lavfi", "-i", "sine=frequency=880:duration=6",
                 "-i", srt,
                 "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s",
                 "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt",
                 "-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English",
                 "-metadata:s:a:1", "language=ger", "-metadata:s:a:1", "title=Deutsch",
                 "-metadata:s:s:0", "language=eng",
                 out});
  if (ok) path_ = out;
}

Clip::~Clip() = default;

bool poll_until(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace clip

#include "persist/persist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "core/utf8.h"
#include "json/codec.h"
#include "persist/credential_store.h"

namespace persist {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

std::string cause(int err) { return std::system_category().message(err); }

const char* absolute_env(const char* name) {
  const char* v = std::getenv(name);
  return (v && v[0] == '/') ? v : nullptr;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a failed close can mean lost data).
  int close() { int r = ::close(fd_); fd_ = -1; return r; }

 private:
  int fd_;
};

// What reading a file found.
struct ReadOutcome {
  enum { Missing, Text, Unreadable } kind;
  std::string text;
};

std::uint64_t max_file_bytes() {
  if (const char* v = std::getenv("MORV_STORE_MAX_BYTES")) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (*v >= '0' && *v <= '9' && end && *end == 0) return n;
  }
  return kMaxStoreFileBytes;
}

// Only a regular file of this folder, below the bound, is read: a link is not followed, and a
// FIFO, device or folder put in a file's place is turned away at once instead of blocking the
// store or feeding it without end.
ReadOutcome read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return {errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable, {}};
  const std::uint64_t max = max_file_bytes();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > max)
    return {ReadOutcome::Unreadable, {}};
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t r = ::read(fd.get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {ReadOutcome::Unreadable, {}};
    if (r == 0) break;
    // It may have grown since it was measured.
    if (static_cast<std::uint64_t>(r) > max - text.size()) return {ReadOutcome::Unreadable, {}};
    text.append(buf, static_cast<std::size_t>(r));
  }
  return {ReadOutcome::Text, std::move(text)};
}

// Files found unreadable at load, waiting to be moved aside before their next write.
std::mutex g_bad_mu;
std::set<std::string> g_bad_files;

void remember_unreadable(const fs::path& path) {
  std::lock_guard lock(g_bad_mu);
  g_bad_files.insert(path.string());
}

// Moves an unreadable file aside before it is replaced, so nothing the user had is destroyed.
core::Status keep_unreadable(const fs::path& path, std::string_view name) {
  std::lock_guard lock(g_bad_mu);
  auto it = g_bad_files.find(path.string());
  if (it == g_bad_files.end()) return {};
  const std::string base = path.string() + ".bad-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      std::fprintf(stderr, "morvellance: %.*s could not be read at start-up; kept it as %s\n",
                   static_cast<int>(name.size()), name.data(), fs::path(target).filename().c_str());
      g_bad_files.erase(it);
      return {};
    }
    if (errno == ENOENT) {  // gone meanwhile: nothing left to keep
      g_bad_files.erase(it);
      return {};
    }
    if (errno != EEXIST) return core::err("Failed to save " + std::string(name) + ": " + cause(errno));
  }
  return core::err("Failed to save " + std::string(name) + ": " + cause(EEXIST));
}

// Creates the folder and any missing ancestors, each 0700.
int make_dirs(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (int e = make_dirs(dir.parent_path()); e != 0) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

core::Status write_atomic(const fs::path& path, std::string_view name, std::string_view text) {
  auto fail = [name](int e) { return core::err("Failed to save " + std::string(name) + ": " + cause(e)); };
  const fs::path dir = path.parent_path();
  if (int e = make_dirs(dir); e != 0) return fail(e);
  if (auto st = keep_unreadable(path, name); !st) return st;

  std::string tmp = (dir / ("." + std::string(name) + ".tmp-XXXXXX")).string();
  Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));  // created 0600
  if (fd.get() < 0) return fail(errno);
  auto abandon = [&](int e) {
    ::unlink(tmp.c_str());
    return fail(e);
  };
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd.get(), text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return abandon(errno);
    done += static_cast<std::size_t>(w);
  }
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
  // Make the rename itself durable; the new file is complete either way.
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

// The temporary file of a save of name ("." + name + ".tmp-" and mkostemp's six characters).
bool is_temporary_of(std::string_view file, std::string_view name) {
  static constexpr std::string_view kTmp = ".tmp-";
  return file.size() == 1 + name.size() + kTmp.size() + 6 && file.front() == '.' &&
         file.substr(1, name.size()) == name && file.substr(1 + name.size(), kTmp.size()) == kTmp;
}

// A save killed mid-write leaves its temporary file behind; the next load removes those of its
// file. One changed within the last minute may belong to a save still running in another
// instance of the program, and is left for a later load.
void remove_stale_temporaries(const fs::path& dir, std::string_view name) {
  constexpr std::time_t kStaleAfterSeconds = 60;
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_of(it->path().filename().native(), name)) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleAfterSeconds) continue;
    ::unlink(it->path().c_str());
  }
}

template <class Collection>
Collection load_file(std::string_view name) {
  const fs::path path = data_path(name);
  remove_stale_temporaries(path.parent_path(), name);
  ReadOutcome got = read_file(path);
  // An empty file holds nothing worth keeping aside.
  if (got.kind == ReadOutcome::Missing || (got.kind == ReadOutcome::Text && got.text.empty())) return {};
  if (got.kind == ReadOutcome::Text && core::is_valid_utf8(got.text)) {
    auto parsed = json::from_text<Collection>(got.text);
    if (parsed) return std::move(parsed).value();
  }
  remember_unreadable(path);
  return {};
}

template <class Collection>
core::Status save_pretty(std::string_view name, const Collection& c) {
  return write_atomic(data_path(name), name, json::to_pretty_json(c, "  "));
}

}  // namespace

fs::path data_dir() {
  fs::path base;
  if (const char* xdg = absolute_env("XDG_DATA_HOME")) base = xdg;
  else if (const char* home = absolute_env("HOME")) base = fs::path(home) / ".local" / "share";
  else fatal("no app data dir: neither XDG_DATA_HOME nor HOME names a folder");
  return base / kAppIdentifier;
}

fs::path data_path(std::string_view name) { return data_dir() / name; }

template <class Collection>
Collection load_json(std::string_view name) {
  return load_file<Collection>(name);
}

template <>
std::vector<Playlist> load_json<std::vector<Playlist>>(std::string_view name) {
  auto list = load_file<std::vector<Playlist>>(name);
  for (auto& p : list) {
    if (p.password) continue;  // a file from before passwords moved out; the next save moves it
    if (auto secret = credentials::get(p.id)) p.password = std::move(secret).value();
  }
  return list;
}

template std::vector<EpgSource> load_json<std::vector<EpgSource>>(std::string_view);
template std::vector<FavoriteItem> load_json<std::vector<FavoriteItem>>(std::string_view);
template std::unordered_map<std::string, ResumeEntry> load_json<std::unordered_map<std::string, ResumeEntry>>(
    std::string_view);

core::Status save_json(std::string_view name, const std::vector<Playlist>& list) {
  for (const auto& p : list) {
    if (!p.password) continue;
    if (auto st = credentials::store(p.id, *p.password); !st) return st;
  }
  return write_atomic(data_path(name), name, playlists_file_text(list));
}

core::Status save_json(std::string_view name, const std::vector<EpgSource>& list) { return save_pretty(name, list); }
core::Status save_json(std::string_view name, const std::vector<FavoriteItem>& list) { return save_pretty(name, list); }
core::Status save_json(std::string_view name, const std::unordered_map<std::string, ResumeEntry>& map) {
  return save_pretty(name, map);
}

}  // namespace persist

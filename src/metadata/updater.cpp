/*
 * Fetches the version document and downloads and launches the installer. fetch_version_info
 * streams a capped body through net::Client and decodes it with the json records defined here.
 * download_update checks the file name and takes the one download slot. It vets the address and
 * every redirect hop; then on_head creates a fresh file in the per-user temp folder and on_data
 * appends chunks under the size cap. A completed file is recorded in g_produced together with an
 * open descriptor. install_update only spawns a path whose device and inode still match that
 * record, so download_update must succeed first in the same process.
 */
#include "metadata/updater.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "metadata/http_text.h"
#include "net/http.h"

// The current environment, handed unchanged to the spawned installer.
extern char** environ;

namespace metadata {

using json::field;

// Field table built once on first call (a function-local static) and shared by every later encode
// or decode.
const json::Record<VersionEntry>& json_record(const VersionEntry*) {
  static const json::Record<VersionEntry> r("VersionEntry", {
      field<&VersionEntry::version>("version"),
      field<&VersionEntry::url>("url"),
  });
  return r;
}
const json::Record<VersionInfo>& json_record(const VersionInfo*) {
  static const json::Record<VersionInfo> r("VersionInfo", {
      field<&VersionInfo::android>("android"),
      field<&VersionInfo::desktop>("desktop"),
  });
  return r;
}
// total is marked Nullable because an empty optional stands for a length the server did not
// announce.
const json::Record<DownloadProgress>& json_record(const DownloadProgress*) {
  static const json::Record<DownloadProgress> r("DownloadProgress", {
      field<&DownloadProgress::downloaded>("downloaded"),
      field<&DownloadProgress::total>("total", json::Nullable),
  });
  return r;
}

namespace {

// The standard phrase for a status code, or nullptr for any code not listed; status_text turns
// nullptr into a placeholder.
const char* reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// Only the 2xx range counts as success: 204 passes, 304 does not.
bool is_success(long status) { return status >= 200 && status <= 299; }

struct UrlParts {
  std::string scheme;  // lower case, as parsed
  std::string host;    // without port; IPv6 with its brackets
};

// Scheme and host of an address already in its parsed form (see display_url).
UrlParts url_parts(std::string_view parsed) {
  UrlParts p;
  // An address without "://" yields only the text before its first ':' as scheme and an empty
  // host, which download_update refuses.
  auto sep = parsed.find("://");
  if (sep == std::string_view::npos) {
    auto colon = parsed.find(':');
    if (colon != std::string_view::npos) p.scheme = std::string(parsed.substr(0, colon));
    return p;
  }
  p.scheme = std::string(parsed.substr(0, sep));
  // The authority runs from just after "://" to the first '/', '?' or '#', or to the end of the
  // address.
  auto start = sep + 3;
  auto end = parsed.find_first_of("/?#", start);
  std::string_view authority = parsed.substr(start, end == std::string_view::npos ? parsed.npos : end - start);
  // rfind drops all user info even when it holds an '@' itself: "a@b@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 literal keeps its brackets and loses only what follows ']': "[::1]:8080"
  // gives "[::1]". An unclosed '[' keeps the whole authority.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    p.host = std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  } else {
    p.host = std::string(authority.substr(0, authority.rfind(':')));
  }
  return p;
}

// Whether an installer may come from this address (already parsed).
bool installer_scheme_allowed(const Settings& s, std::string_view parsed) {
  auto p = url_parts(parsed);
  if (p.scheme == "https") return true;
  return p.scheme == "http" && s.allow_loopback_http_installer && p.host == "127.0.0.1";
}

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes any held descriptor before taking the new one; reset() with no argument just closes.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor out without closing it, so the caller can close it itself and check that
  // close's own result.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Files download_update completed in this run. Each entry keeps the file open, so its inode
// cannot be freed and reused: a file put in its place later always differs in identity.
struct Produced {
  std::string path;
  // Stays open for the life of the process; it is replaced only when the same path is downloaded
  // again.
  int fd;
};
// Guards g_produced, which remember_produced and was_produced may reach from different threads.
std::mutex g_produced_mu;
std::vector<Produced> g_produced;

void remember_produced(const std::string& path) {
  // With O_NOFOLLOW the open fails if the path has become a link, and then nothing is recorded.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // then it simply cannot be launched
  std::lock_guard lock(g_produced_mu);
  // A repeat download of the same name replaces the held descriptor and closes the old one, so
  // there is one entry per path.
  for (auto& p : g_produced) {
    if (p.path == path) {
      ::close(p.fd);
      p.fd = fd;
      return;
    }
  }
  g_produced.push_back({path, fd});
}

// True only if path was recorded and the caller's stat names the same device and inode as the held
// descriptor. An unrecorded path or a failed fstat gives false.
bool was_produced(const std::string& path, const struct stat& st) {
  std::lock_guard lock(g_produced_mu);
  for (const auto& p : g_produced) {
    if (p.path != path) continue;
    struct stat held {};
    return ::fstat(p.fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino;
  }
  return false;
}

// True while some download_update call holds the slot.
std::atomic<bool> g_download_running{false};

class DownloadSlot {
 public:
  // exchange returns the previous value. The first caller sees false and holds the slot; a
  // concurrent caller sees true and holds nothing.
  DownloadSlot() : held_(!g_download_running.exchange(true)) {}
  ~DownloadSlot() {
    // Only the holder clears the flag, so a refused caller never frees another caller's slot.
    if (held_) g_download_running = false;
  }
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// Loops because write may take fewer bytes than asked. EINTR retries; any other error stores errno
// in err and stops.
bool write_all(int fd, std::string_view data, int& err) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Creates $TMPDIR (with parents) and the per-user folder in it; refuses a folder this user does
// not own or that is a link, and closes one that others could enter.
core::Result<std::string> ensure_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  std::error_code ec;
  // create_directories reports no error when base already exists.
  std::filesystem::create_directories(base, ec);
  if (ec) return core::err("Dir create failed: " + os_error_text(ec.value()));
  const std::string dir = updater_temp_dir();
  // EEXIST is accepted here; the lstat checks below decide whether the existing entry may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return core::err("Dir create failed: " + os_error_text(errno));
  struct stat st {};
  // lstat, not stat: a link at this path shows as a link and fails S_ISDIR instead of being
  // followed.
  if (::lstat(dir.c_str(), &st) != 0) return core::err("Dir create failed: " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return core::err("Dir create failed: " + dir + " is not a private folder of this user");
  // Any group or other permission bit is removed: mode 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return core::err("Dir create failed: " + os_error_text(errno));
  return dir;
}

}  // namespace

std::string status_text(long code) {
  const char* phrase = reason_phrase(code);
  return std::to_string(code) + " " + (phrase ? phrase : "<unknown status code>");
}

std::string too_large_text(std::uint64_t max_bytes) {
  return "Installer too large: more than " + std::to_string(max_bytes) + " bytes";
}

std::string os_error_text(int err) {
  char buf[256];
  const char* msg = ::strerror_r(err, buf, sizeof buf);  // GNU form: may return a static text
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::string updater_log_line(std::string_view msg) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = "[updater] ";
  // Reserves for a message that needs no escaping; each escape adds three more characters.
  line.reserve(line.size() + msg.size() + 1);
  for (unsigned char c : msg) {
    // A control byte becomes four characters: c >> 4 picks the high hex digit and c & 15 the low,
    // so a newline (0x0A) is written as \x0A. Bytes from 0x80 up pass unchanged.
    if (c < 0x20 || c == 0x7F) {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else {
      line += char(c);
    }
  }
  line.push_back('\n');
  return line;
}

void log_updater(std::string_view msg) {
  const std::string line = updater_log_line(msg);
  // A failed write to standard error is ignored.
  int ignored = 0;
  write_all(STDERR_FILENO, line, ignored);
}

std::string updater_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/morvellance-" + std::to_string(::geteuid());
}

// Fetches update_base + "/version.json" with short timeouts. It accepts only a 2xx status and a
// body of at most kMaxMetadataBody bytes, then decodes the body as VersionInfo.
core::Result<VersionInfo> fetch_version_info(const Settings& s) {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  o.timeout = std::chrono::seconds(30);
  o.user_agent = std::string(kUpdaterUserAgent);
  const net::Client client(o);
  const std::string url = s.update_base + "/version.json";

  std::optional<long> bad_status;
  bool too_big = false;
  std::string body;
  auto r = client.get_stream(
      url, {},
      [&](const net::ResponseHead& head) {
        // Returning false on a non-2xx status stops the transfer before any body is read;
        // bad_status keeps the code for the error.
        if (is_success(head.status)) return true;
        bad_status = head.status;
        return false;
      },
      [&](std::string_view chunk) {
        // Stops as soon as the body would pass the cap. too_big marks the stop as ours, which the
        // client reports as a Read-stage error.
        if (body.size() + chunk.size() > kMaxMetadataBody) {
          too_big = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  // A refused status takes precedence over any transport error, because the head callback is what
  // ended the transfer.
  if (bad_status) return core::err("HTTP " + status_text(*bad_status));
  // Transport errors other than Read-stage ones are request failures. A Build failure on an
  // address display_url cannot parse gets the generic builder text.
  if (!r && !too_big && r.error().stage != net::Stage::Read) {
    if (r.error().stage == net::Stage::Build && !display_url(url)) return core::err(std::string(kBuilderError));
    return core::err("Request failed: " + describe_for_url(r.error(), url));
  }
  // A Read-stage error (a cut-off body or the cap) and an oversized body are reported just like
  // undecodable JSON.
  if (!r || too_big) return core::err("Parse failed: " + std::string(kDecodeError));
  auto doc = json::from_text<VersionInfo>(body);
  if (!doc) return core::err("Parse failed: " + std::string(kDecodeError));
  return std::move(doc).value();
}

std::optional<std::string> check_filename(std::string_view name) {
  const bool only_dots = name.find_first_not_of('.') == std::string_view::npos;  // also the empty name
  const bool control = std::any_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
  // "setup.bin" passes; "..", "a/b", "C:x" and a name holding a tab are refused.
  if (only_dots || control || name.find_first_of("/\\:") != std::string_view::npos)
    return std::string("Invalid filename: must be a plain file name");
  return std::nullopt;
}

// Checks run before the transfer; on_head then decides whether and where to save, and on_data
// appends. Afterwards the function picks which failure to report, flushes, verifies the size and
// records the file for install_update.
core::Result<std::string> download_update(const Settings& s, const std::string& url, const std::string& filename,
                                          const DownloadHooks& hooks) {
  auto log = [&](std::string_view m) {
    if (hooks.log) hooks.log(m);
  };
  // fail logs through the hook before returning the error. The filename and busy errors return
  // without logging.
  auto fail = [&](std::string text) -> core::Result<std::string> {
    log(text);
    return core::err(std::move(text));
  };
  log("download_update called: url=" + strip_userinfo(url) + " filename=" + filename);
  // The name is checked before the slot is taken, so a bad name never blocks another caller's
  // download.
  if (auto bad = check_filename(filename)) return core::err(*bad);
  // Held until this function returns; a concurrent call gets kDownloadBusy.
  DownloadSlot slot;
  if (!slot) return core::err(std::string(kDownloadBusy));

  auto parsed = display_url(url);
  if (!parsed) return fail("Request failed: " + std::string(kBuilderError));
  // Only http or https addresses with a non-empty host go on; the parsed form appears in the
  // error.
  if (auto p = url_parts(*parsed); (p.scheme != "http" && p.scheme != "https") || p.host.empty())
    return fail("Request failed: " + std::string(kBuilderError) + " for url (" + *parsed + ")");
  if (!installer_scheme_allowed(s, *parsed)) return fail(std::string(kNotHttps));

  // Every hop, not only the last: one plain-http hop lets anyone on its path choose the installer.
  bool hop_refused = false;
  net::Options o;
  o.connect_timeout = std::chrono::seconds(30);
  o.timeout = std::chrono::seconds(600);
  o.user_agent = std::string(kUpdaterUserAgent);
  // Called by the client for each hop. It sets hop_refused so the result names kNotHttps rather
  // than the client's generic refusal.
  o.allow_url = [&s, &hop_refused](std::string_view hop) {
    auto shown = display_url(hop);
    // Other schemes are refused by the client itself, with its own words.
    if (shown && (url_parts(*shown).scheme != "http" || installer_scheme_allowed(s, *shown))) return true;
    hop_refused = true;
    return false;
  };
  const net::Client client(o);

  std::optional<std::string> failure;  // our own reason for stopping the transfer
  bool too_large = false;
  // The Content-Length value, empty when the header is missing or not a plain number.
  std::optional<std::uint64_t> total;
  std::string path;
  Fd file;
  // Counts bytes written and limits progress events to one per kProgressStep bytes.
  ProgressThinner progress;
  auto emit = [&](std::uint64_t downloaded) {
    if (hooks.progress) hooks.progress(DownloadProgress{downloaded, total});
  };

  // Runs once, on the final response's head; returning false ends the transfer with failure set.
  // The file is created only after status, length and address pass, so a refused response leaves
  // no file.
  auto on_head = [&](const net::ResponseHead& head) -> bool {
    // A redirect may not lead an https download to plain http.
    if (auto final_url = display_url(head.final_url); final_url && !installer_scheme_allowed(s, *final_url)) {
      failure = std::string(kNotHttps);
      return false;
    }
    log("HTTP response: " + status_text(head.status));
    if (!is_success(head.status)) {
      failure = "HTTP " + status_text(head.status);
      return false;
    }
    if (const std::string* len = head.header("content-length")) {
      try {
        std::size_t used = 0;
        auto n = std::stoull(*len, &used);
        // used == size rejects trailing text, and the '-' test rejects a negative value that
        // stoull would wrap. "1024" sets 1024; "12abc" and "-5" leave total empty, and an
        // out-of-range value throws and is ignored.
        if (used == len->size() && !len->empty() && (*len)[0] != '-') total = n;
      } catch (const std::exception&) {
      }
    }
    log("content-length: " + (total ? "Some(" + std::to_string(*total) + ")" : std::string("None")));
    // An announced length over the limit is refused before any file exists.
    if (total && *total > s.max_installer_bytes) {
      failure = too_large_text(s.max_installer_bytes);
      return false;
    }

    log("saving to dir: " + updater_temp_dir());
    auto dir = ensure_temp_dir();
    if (!dir) {
      failure = dir.error();
      return false;
    }
    // check_filename allowed only a bare name, so the path stays inside the private folder.
    path = *dir + "/" + filename;
    struct stat st {};
    // A leftover file of this name is removed so that the O_EXCL open can create it anew. A failed
    // unlink is only logged; the open then fails with its own error.
    if (::lstat(path.c_str(), &st) == 0 && ::unlink(path.c_str()) != 0)
      log("could not remove stale file: " + os_error_text(errno));
    // Never through a link or into a file someone else put there: the name must be new.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
      failure = "File create failed: " + os_error_text(errno);
      return false;
    }
    // From here file owns the descriptor; whether it is set is how the code after the transfer
    // learns the head was accepted.
    file.reset(fd);
    return true;
  };
  auto on_data = [&](std::string_view chunk) -> bool {
    // Compared as chunk size against the remaining room so that count plus size cannot overflow.
    // With a limit of 100 and 90 bytes written, a 20-byte chunk is refused.
    if (chunk.size() > s.max_installer_bytes - progress.count()) {
      failure = too_large_text(s.max_installer_bytes);
      // Tells the code after the transfer to delete the partial file.
      too_large = true;
      return false;
    }
    int err = 0;
    if (!write_all(file.get(), chunk, err)) {
      failure = "Write failed: " + os_error_text(err);
      return false;
    }
    if (progress.add(chunk.size())) emit(progress.count());
    return true;
  };

  // Blocks until the transfer ends; on_head and on_data run on this thread.
  auto r = client.get_stream(url, {}, on_head, on_data);
  if (too_large) {
    // Nothing of an oversized installer stays behind (the folder is ours alone: no one swapped it).
    file.reset();
    ::unlink(path.c_str());
  }
  // Failures are reported in this order: a refused hop, then our own failure, then the client's
  // error.
  if (hop_refused) return fail(std::string(kNotHttps));
  if (failure) return fail(*failure);
  if (!r) {
    if (r.error().stage == net::Stage::Read) return fail("Chunk read failed: " + std::string(kDecodeError));
    return fail("Request failed: " + describe_for_url(r.error(), url));
  }
  if (!file) return fail("Request failed: " + std::string(kSendError));  // no head was handed over

  // fsync puts the bytes on disk before the path is handed out. release stops Fd from closing the
  // descriptor a second time.
  if (::fsync(file.get()) != 0) return fail("Flush failed: " + os_error_text(errno));
  if (::close(file.release()) != 0) return fail("Flush failed: " + os_error_text(errno));

  // The final count is always emitted, even when less than kProgressStep has passed since the last
  // event.
  emit(progress.count());
  // Without Content-Length there is nothing to compare; with one, a short body is refused.
  if (total && progress.count() != *total)
    return fail("Size mismatch: got " + std::to_string(progress.count()) + ", expected " + std::to_string(*total));
  // Runs after the close; remember_produced reopens the file read-only and keeps that descriptor.
  remember_produced(path);
  log("saved " + std::to_string(progress.count()) + " bytes to: " + path);
  return path;
}

core::Status install_update(const std::string& path) {
  struct stat st {};
  // stat follows links and reports a missing file with its OS error. lstat then requires the path
  // itself to be a regular file, not a link, matching the descriptor download_update kept.
  if (::stat(path.c_str(), &st) != 0) return core::err("Failed to launch installer: " + os_error_text(errno));
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !was_produced(path, st))
    return core::err(std::string(kNotDownloaded));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The installer gets /dev/null for standard input, output and error, and every descriptor from 3
  // up is closed in the child.
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own session (no terminal of ours), default signal handling and an empty signal mask,
  // whatever this process's threads block or ignore.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  std::string program = path;
  // argv needs non-const char*, hence the copy; the path is argv[0] and the only argument.
  char* argv[] = {program.data(), nullptr};
  // A child that another thread of this process forked while the installer was still being
  // written holds a copy of its descriptor until that child execs: the kernel then refuses to run
  // the file (ETXTBSY) for a moment. Asked again, for a bounded time, it runs.
  int rc = 0;
  // At most 40 tries 50 ms apart, about two seconds in all. Any result other than ETXTBSY, success
  // included, ends the loop.
  for (int tries = 0; tries < 40; ++tries) {
    rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return core::err("Failed to launch installer: " + os_error_text(rc));
  // Nobody waits for the installer; this thread only collects its exit status so no zombie stays.
  std::thread([pid] {
    // Retries only on EINTR; any other waitpid error ends the thread.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace metadata

// The updater against a fake update host on 127.0.0.1: the version document, the installer
// download (progress, size check, file safety, one at a time) and the installer's launch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "metadata/updater.h"
#include "support/http_server.h"

namespace metadata {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;

// A fresh $TMPDIR for one test (the updater's per-user folder goes inside it).
class TempDirEnv {
 public:
  // setenv changes TMPDIR for the whole process. The old value is kept and restored, or unset when
  // there was none.
  TempDirEnv() {
    std::string tmpl = (fs::temp_directory_path() / "morv-updater-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  ~TempDirEnv() {
    if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

// The file is read in binary mode, and a missing file gives "".
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The settings point at the fake host's base URL and allow a plain-http installer on 127.0.0.1.
Settings settings_for(const HttpServer& server) {
  Settings s;
  s.update_base = server.url();
  s.allow_loopback_http_installer = true;
  return s;
}

// The hooks capture this, so a Recorder must outlive the download that uses its hooks.
struct Recorder {
  std::vector<DownloadProgress> events;
  std::vector<std::string> log;
  DownloadHooks hooks() {
    DownloadHooks h;
    h.progress = [this](const DownloadProgress& p) { events.push_back(p); };
    h.log = [this](std::string_view m) { log.emplace_back(m); };
    return h;
  }
};

// A body of n bytes sent in pieces of `piece` bytes.
HttpResponse streamed(std::size_t n, std::size_t piece, bool declare_length) {
  HttpResponse r;
  r.chunked = true;
  if (declare_length) r.headers.emplace_back("Content-Length", std::to_string(n));
  auto left = std::make_shared<std::size_t>(n);
  r.stream = [left, piece](std::string& next) {
    if (*left == 0) return false;
    std::size_t k = std::min(*left, piece);
    next.assign(k, 'x');
    *left -= k;
    return true;
  };
  return r;
}

// The cases cover extra fields being dropped, a missing field, a wrongly typed field, a duplicate
// key and a cut body, all as parse errors. Status errors use the standard reason rather than the
// one the server sent.
TEST(VersionInfo, StrictReadingAndStatus) {
  HttpServer server;
  struct Case {
    HttpResponse response;
    std::string want;  // JSON of the record or the error text
  };
  auto with_status = [](int status, std::string reason) {
    HttpResponse r = HttpResponse::text("<html>x</html>", "text/html");
    r.status = status;
    r.reason = std::move(reason);
    return r;
  };
  HttpResponse cut = HttpResponse::json(R"({"android":{"version":"1","url":""},"desktop":{"version":"2","url":""}})");
  // The declared length promises the whole document but only 12 bytes arrive.
  cut.cut_body_after = 12;
  const Case cases[] = {
      {HttpResponse::json(
           R"({"notes":"n","android":{"version":"0.7.0","url":"a","x":1},"desktop":{"version":"0.7.1","url":""},"ios":{}})"),
       R"({"android":{"version":"0.7.0","url":"a"},"desktop":{"version":"0.7.1","url":""}})"},
      {HttpResponse::json(R"({"android":{"version":"1","url":"a"},"desktop":{"version":"2"}})"),
       "Parse failed: error decoding response body"},
      {HttpResponse::json(R"({"android":{"version":"1","url":"a"},"desktop":{"version":2,"url":"b"}})"),
       "Parse failed: error decoding response body"},
      {HttpResponse::json(R"({"desktop":{"version":"2","url":"b"},"desktop":{"version":"2","url":"b"},"android":{"version":"1","url":"a"}})"),
       "Parse failed: error decoding response body"},
      {cut, "Parse failed: error decoding response body"},
      {with_status(404, "Nope"), "HTTP 404 Not Found"},
      {with_status(500, "Oops"), "HTTP 500 Internal Server Error"},
      {with_status(599, "Odd"), "HTTP 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    // Each case routes the same path again before fetching.
    server.route("/version.json", c.response);
    auto r = fetch_version_info(settings_for(server));
    EXPECT_EQ(r.ok() ? json::to_json(r.value()) : r.error(), c.want);
  }
  server.route("/old/version.json", HttpResponse::redirect("/version.json"));
  server.route("/version.json",
               HttpResponse::json(R"({"android":{"version":"1","url":"a"},"desktop":{"version":"2","url":"b"}})"));
  auto s = settings_for(server);
  // The base URL may carry a path, and the version file is asked for under it and followed through
  // the redirect.
  s.update_base = server.url("/old");
  EXPECT_TRUE(fetch_version_info(s).ok());
  // Each recorded request, including the redirected one, must carry the updater's user agent.
  for (const auto& q : server.requests()) EXPECT_EQ(q.header("User-Agent"), kUpdaterUserAgent);

  std::string gone;
  {
    // This server stops at the end of the block, leaving an address where nothing answers.
    HttpServer closed;
    gone = closed.url();
  }
  s.update_base = gone;
  EXPECT_EQ(fetch_version_info(s).error(), "Request failed: error sending request for url (" + gone + "/version.json)");
}

TEST(Updater, StatusAndOsErrorTexts) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  // A code with no standard reason gets a placeholder text.
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

// Events fire whenever at least one step has built up since the last one. With 65536-byte chunks
// of 1000000, the counts reach 262144, 524288 and 786432. Chunks of 300000 pass a step every time.
// A single 200000 chunk, or no chunk at all, fires none.
TEST(Updater, ProgressThinning) {
  struct Case {
    std::uint64_t total;
    std::uint64_t chunk;
    std::vector<std::uint64_t> events;  // before the final one
  };
  const Case cases[] = {
      {1000000, 65536, {262144, 524288, 786432}},
      {900000, 300000, {300000, 600000, 900000}},
      {200000, 200000, {}},
      {0, 1, {}},
  };
  for (const auto& c : cases) {
    ProgressThinner t;
    std::vector<std::uint64_t> got;
    for (std::uint64_t sent = 0; sent < c.total; sent += c.chunk)
      if (t.add(std::min(c.chunk, c.total - sent))) got.push_back(t.count());
    EXPECT_EQ(got, c.events) << c.total << "/" << c.chunk;
    EXPECT_EQ(t.count(), c.total);
  }
}

TEST(Updater, RefusesFileNamesBeforeAnyRequest) {
  HttpServer server;
  TempDirEnv tmp;
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "...", "a/b", "/etc/passwd", "a\\b", "C:setup.exe", std::string("a\0b", 3),
                                // Control characters: a name with a line break would forge a log line.
                                "setup.exe\n[updater] downloaded", "a\rb", "a\tb", "\x1b[31msetup.exe", "a\x7f", "\x01"}) {
    Recorder rec;
    auto r = download_update(settings_for(server), server.url("/i"), name, rec.hooks());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Invalid filename: must be a plain file name") << name;
    EXPECT_TRUE(rec.events.empty());
  }
  EXPECT_TRUE(check_filename("Morvellance-0.7.0-Setup.exe") == std::nullopt);
  EXPECT_TRUE(check_filename(".hidden") == std::nullopt);
  // Non-ASCII letters, spaces and parentheses are accepted.
  EXPECT_TRUE(check_filename("Sétup 1.0 (x64).exe") == std::nullopt);
  // No request reached the server, so each name was refused before connecting.
  EXPECT_TRUE(server.requests().empty());
}

// Whatever the page sends, the log stays one line per message.
TEST(Updater, LogLinesCannotBeForged) {
  // Each control byte and DEL becomes \xHH in upper case. Bytes of UTF-8 text are kept, and every
  // line gets the prefix and exactly one trailing newline.
  const std::pair<std::string, std::string> cases[] = {
      {"download_update called: url=https://h/i filename=a.exe", "[updater] download_update called: url=https://h/i filename=a.exe\n"},
      {"filename=x\n[updater] downloaded to /tmp/x", "[updater] filename=x\\x0A[updater] downloaded to /tmp/x\n"},
      {"a\r\tb\x7f\x1b", "[updater] a\\x0D\\x09b\\x7F\\x1B\n"},
      {std::string("a\0b", 3), "[updater] a\\x00b\n"},
      {"café", "[updater] café\n"},
  };
  for (const auto& [msg, line] : cases) EXPECT_EQ(updater_log_line(msg), line);
}

TEST(Updater, DownloadsWithThinnedProgressAndFinalEvent) {
  HttpServer server;
  TempDirEnv tmp;
  server.route("/declared", streamed(1000000, 65536, true));
  server.route("/undeclared", streamed(700000, 100000, false));
  server.route("/empty", HttpResponse::text(""));
  struct Case {
    const char* path;
    std::uint64_t size;
    std::optional<std::uint64_t> total;
  };
  // The length is declared, then chunked without a length so total stays empty, then an empty text
  // whose declared total is 0. Each of the three ends with a final event at its full size.
  for (const Case& c : {Case{"/declared", 1000000, 1000000}, Case{"/undeclared", 700000, std::nullopt}, Case{"/empty", 0, 0}}) {
    Recorder rec;
    auto r = download_update(settings_for(server), server.url(c.path), "setup.bin", rec.hooks());
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(*r, updater_temp_dir() + "/setup.bin");
    EXPECT_EQ(read_file(*r).size(), c.size);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back().downloaded, c.size) << "final event";
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < rec.events.size(); ++i) {
      EXPECT_EQ(rec.events[i].total, c.total);
      if (i + 1 < rec.events.size()) {
        // Every event but the final one comes at least one step after the previous one.
        EXPECT_GE(rec.events[i].downloaded - last, kProgressStep);
        last = rec.events[i].downloaded;
      }
    }
    EXPECT_EQ(rec.log.back(), "saved " + std::to_string(c.size) + " bytes to: " + *r);
  }
  struct stat st {};
  ASSERT_EQ(::stat(updater_temp_dir().c_str(), &st), 0);
  // The folder and the saved file are both private to the owner, and the file is executable.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((updater_temp_dir() + "/setup.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Updater, FailureTextsAndLogLines) {
  HttpServer server;
  TempDirEnv tmp;
  HttpResponse short_body = streamed(900000, 100000, false);
  // The stream sends 900000 bytes while the header declares 1000000, so the size check fails after
  // the body ends.
  short_body.headers.emplace_back("Content-Length", "1000000");
  server.route("/short", short_body);
  HttpResponse missing = HttpResponse::text("gone");
  missing.status = 404;
  server.route("/missing", missing);
  HttpResponse cut = HttpResponse::text(std::string(100000, 'x'));
  cut.cut_body_after = 5000;
  server.route("/cut", cut);

  Recorder rec;
  auto r = download_update(settings_for(server), server.url("/short"), "s.bin", rec.hooks());
  EXPECT_EQ(r.error(), "Size mismatch: got 900000, expected 1000000");
  EXPECT_EQ(rec.events.back().downloaded, 900000u);
  EXPECT_EQ(rec.log.back(), "Size mismatch: got 900000, expected 1000000");
  EXPECT_EQ(read_file(updater_temp_dir() + "/s.bin").size(), 900000u) << "the partial file stays";
  // A download that failed does not count as downloaded, so it cannot be launched.
  EXPECT_TRUE(install_update(updater_temp_dir() + "/s.bin").error() == kNotDownloaded);

  Recorder rec404;
  r = download_update(settings_for(server), server.url("/missing"), "m.bin", rec404.hooks());
  EXPECT_EQ(r.error(), "HTTP 404 Not Found");
  // For a 404 the log shows the call line, then the response status, then the error, in that
  // order.
  EXPECT_EQ(rec404.log, (std::vector<std::string>{"download_update called: url=" + server.url("/missing") + " filename=m.bin",
                                                  "HTTP response: 404 Not Found", "HTTP 404 Not Found"}));
  EXPECT_FALSE(fs::exists(updater_temp_dir() + "/m.bin"));

  r = download_update(settings_for(server), server.url("/cut"), "c.bin", Recorder().hooks());
  // Only 5000 of 100000 declared bytes arrive before the connection closes.
  EXPECT_EQ(r.error(), "Chunk read failed: error decoding response body");

  std::string gone;
  {
    HttpServer closed;
    gone = closed.url("/x");
  }
  Recorder refused;
  const std::string with_password = "http://user:secret@" + gone.substr(7);
  r = download_update(settings_for(server), with_password, "x.bin", refused.hooks());
  EXPECT_EQ(r.error(), "Request failed: error sending request for url (" + gone + ")");
  for (const auto& line : refused.log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

  r = download_update(settings_for(server), "not an address", "x.bin", Recorder().hooks());
  // An unparsable address and an unsupported scheme both fail before any connection.
  EXPECT_EQ(r.error(), "Request failed: builder error");
  r = download_update(settings_for(server), "ftp://127.0.0.1/x", "x.bin", Recorder().hooks());
  EXPECT_EQ(r.error(), "Request failed: builder error for url (ftp://127.0.0.1/x)");
}

TEST(Updater, InstallerAddressMustBeHttps) {
  HttpServer server;
  TempDirEnv tmp;
  server.route("/i", HttpResponse::text("x"));
  auto strict = settings_for(server);
  strict.allow_loopback_http_installer = false;
  EXPECT_EQ(download_update(strict, server.url("/i"), "a.bin", {}).error(), kNotHttps);
  // The test setting opens 127.0.0.1 only.
  EXPECT_EQ(download_update(settings_for(server), "http://localhost:" + std::to_string(server.port()) + "/i", "a.bin", {}).error(),
            kNotHttps);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(download_update(settings_for(server), server.url("/i"), "a.bin", {}).ok());
}

// The address with every byte outside the unreserved set percent-encoded, for a query value.
std::string encoded(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A redirect chain is as strong as its weakest hop: each one is judged before it is asked, and
// the loopback test setting opens plain http on 127.0.0.1 only.
TEST(Updater, EveryRedirectHopMustBeHttps) {
  HttpServer home;
  HttpServer other("127.0.0.2");
  TempDirEnv tmp;
  auto redirector = [](const HttpRequest& q) { return HttpResponse::redirect(q.param("to")); };
  home.route("/redir", redirector);
  other.route("/redir", redirector);
  home.route("/inst", HttpResponse::text("installer"));
  // This builds an address on hop that redirects to `to`, and nesting calls gives chains of
  // several hops.
  auto via = [&](const HttpServer& hop, const std::string& to) { return hop.url("/redir?to=" + encoded(to)); };
  struct Case {
    const char* name;
    std::string url;
    bool saved;
  };
  const Case cases[] = {
      {"through 127.0.0.2 over http", via(home, via(other, home.url("/inst"))), false},
      {"straight to 127.0.0.2", via(home, other.url("/inst")), false},
      {"through localhost", via(home, "http://localhost:" + std::to_string(home.port()) + "/inst"), false},
      {"on 127.0.0.1 only", via(home, via(home, home.url("/inst"))), true},
  };
  for (const auto& c : cases) {
    // Clearing first makes installer_asked reflect this case alone.
    home.clear_requests();
    Recorder rec;
    auto r = download_update(settings_for(home), c.url, "setup.bin", rec.hooks());
    bool installer_asked = false;
    for (const auto& q : home.requests()) installer_asked |= q.path == "/inst";
    EXPECT_EQ(installer_asked, c.saved) << c.name;
    if (c.saved) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(read_file(*r), "installer") << c.name;
      // Removing the saved file keeps the absence checks of the other cases meaningful.
      fs::remove(*r);
    } else {
      EXPECT_EQ(r.ok() ? "saved" : r.error(), kNotHttps) << c.name;
      EXPECT_EQ(rec.log.back(), kNotHttps) << c.name;
      EXPECT_FALSE(fs::exists(updater_temp_dir() + "/setup.bin")) << c.name;
    }
  }
  EXPECT_TRUE(other.requests().empty()) << "127.0.0.2 was asked";
}

// An installer past the bound stops with a clear error, announced or not, and leaves no file.
TEST(Updater, OversizedInstallerLeavesNoFile) {
  HttpServer server;
  TempDirEnv tmp;
  server.route("/declared", streamed(300000, 65536, true));
  server.route("/undeclared", streamed(300000, 65536, false));
  server.route("/fits", streamed(200000, 65536, true));
  auto s = settings_for(server);
  // A declared 300000 is refused from its header, and an undeclared one once the count passes the
  // bound. Exactly 200000 still fits, so the bound is inclusive.
  s.max_installer_bytes = 200000;
  for (const char* path : {"/declared", "/undeclared"}) {
    Recorder rec;
    auto r = download_update(s, server.url(path), "big.bin", rec.hooks());
    EXPECT_EQ(r.ok() ? "saved" : r.error(), "Installer too large: more than 200000 bytes") << path;
    EXPECT_EQ(rec.log.back(), "Installer too large: more than 200000 bytes") << path;
    EXPECT_FALSE(fs::exists(updater_temp_dir() + "/big.bin")) << path;
    // Launching a file that is not there must fail.
    EXPECT_TRUE(install_update(updater_temp_dir() + "/big.bin").error() != "") << path;
  }
  auto r = download_update(s, server.url("/fits"), "big.bin", {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(*r).size(), 200000u);
}

TEST(Updater, PlantedLinkIsNotFollowed) {
  HttpServer server;
  TempDirEnv tmp;
  server.route("/i", HttpResponse::text("installer body"));
  const std::string victim = tmp.path() + "/victim.txt";
  std::ofstream(victim) << "keep me";
  // The folder is made beforehand with private mode, so the updater accepts it and reaches the
  // planted link.
  ASSERT_EQ(::mkdir(updater_temp_dir().c_str(), 0700), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (updater_temp_dir() + "/setup.bin").c_str()), 0);

  auto r = download_update(settings_for(server), server.url("/i"), "setup.bin", {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(victim), "keep me");
  struct stat st {};
  // lstat does not follow links, so this shows the link was replaced by a regular file and the
  // victim kept its text.
  ASSERT_EQ(::lstat(r->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(*r), "installer body");
}

TEST(Updater, RefusesAFolderThatIsNotPrivate) {
  HttpServer server;
  TempDirEnv tmp;
  server.route("/i", HttpResponse::text("x"));
  const std::string elsewhere = tmp.path() + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  // The updater folder is a link to a 0755 folder, and the download must refuse it and write
  // nothing there.
  ASSERT_EQ(::symlink(elsewhere.c_str(), updater_temp_dir().c_str()), 0);
  auto r = download_update(settings_for(server), server.url("/i"), "setup.bin", {});
  EXPECT_EQ(r.error().rfind("Dir create failed: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(elsewhere + "/setup.bin"));
}

TEST(Updater, OneDownloadAtATime) {
  HttpServer server;
  TempDirEnv tmp;
  // The first download holds its slot from its first piece until the test lets the body end.
  std::promise<void> first_piece_sent;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpResponse slow;
  slow.chunked = true;
  // The first call sends "first". The second call signals that the first piece is out, then waits
  // up to 10 s for release before ending the body.
  slow.stream = [&first_piece_sent, released, sent = 0](std::string& next) mutable {
    if (sent++ > 0) {
      if (sent == 2) first_piece_sent.set_value();
      released.wait_for(10s);
      return false;
    }
    next = "first";
    return true;
  };
  server.route("/slow", slow);
  server.route("/quick", HttpResponse::text("q"));
  auto first = std::async(std::launch::async, [&] {
    return download_update(settings_for(server), server.url("/slow"), "slow.bin", {});
  });
  // Waiting for the first piece ensures the slow download holds the slot before the quick one
  // tries.
  ASSERT_EQ(first_piece_sent.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(download_update(settings_for(server), server.url("/quick"), "q.bin", {}).error(), kDownloadBusy);
  release.set_value();
  EXPECT_TRUE(first.get().ok());
  // Once the first download has finished, the slot is free again.
  EXPECT_TRUE(download_update(settings_for(server), server.url("/quick"), "q.bin", {}).ok());
}

// This polls every 20 ms until the limit, then checks once more.
bool wait_for_file(const std::string& path, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return fs::exists(path);
}

TEST(Updater, LaunchesOnlyWhatItDownloaded) {
  HttpServer server;
  TempDirEnv tmp;
  const std::string marker = tmp.path() + "/marker";
  server.route("/setup.sh", HttpResponse::text("#!/bin/sh\necho started > '" + marker + "'\n"));

  EXPECT_EQ(install_update(tmp.path() + "/nothing-here").error(),
            "Failed to launch installer: No such file or directory (os error 2)");
  const std::string foreign = tmp.path() + "/foreign.sh";
  std::ofstream(foreign) << "#!/bin/sh\ntouch '" << marker << "'\n";
  ::chmod(foreign.c_str(), 0700);
  EXPECT_EQ(install_update(foreign).error(), kNotDownloaded);

  auto path = download_update(settings_for(server), server.url("/setup.sh"), "setup.sh", {});
  ASSERT_TRUE(path.ok()) << path.error();
  ASSERT_TRUE(install_update(*path).ok());
  ASSERT_TRUE(wait_for_file(marker, 10s));
  // The marker can appear before the echo has written into it, so the read waits until it is not
  // empty.
  for (int i = 0; i < 100 && read_file(marker).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read_file(marker), "started\n");

  // The same name, but no longer the file that was downloaded.
  fs::remove(*path);
  // A copy placed at the downloaded name is refused, so the check goes beyond the path.
  fs::copy_file(foreign, *path);
  EXPECT_EQ(install_update(*path).error(), kNotDownloaded);
}

TEST(Updater, LaunchesAnInstallerStillOpenForWritingOnceItIsClosed) {
  HttpServer server;
  TempDirEnv tmp;
  const std::string marker = tmp.path() + "/marker";
  server.route("/setup.sh", HttpResponse::text("#!/bin/sh\necho started > '" + marker + "'\n"));
  auto path = download_update(settings_for(server), server.url("/setup.sh"), "setup.sh", {});
  ASSERT_TRUE(path.ok()) << path.error();
  // As a child forked by another thread during the download holds it: the kernel refuses to run a
  // file open for writing (ETXTBSY) until that descriptor goes.
  const int writer = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // A refused exec opens the file and closes it again unwritten: once that is seen, the launch has
  // met the busy file, and the writer goes.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, path->c_str(), IN_CLOSE_NOWRITE), 0);
  // The thread closes the writer after the refused exec or after 10 s, so the launch is expected
  // to succeed only once it has outlasted the busy file.
  std::thread closer([writer, watch] {
    pollfd refused{watch, POLLIN, 0};
    (void)::poll(&refused, 1, 10000);
    ::close(writer);
    ::close(watch);
  });
  const core::Status launched = install_update(*path);
  // Joining before the asserts means a failed assert never leaves the thread running.
  closer.join();
  ASSERT_TRUE(launched.ok()) << launched.error();
  ASSERT_TRUE(wait_for_file(marker, 10s));
}

}  // namespace
}  // namespace metadata

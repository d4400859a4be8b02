// The web view's own requests (a provider's poster, the page's fetches) go through the proxy the
// user's environment names, and past it for the hosts its exemptions name, as they did before the
// players' wall moved no_proxy away; loopback is never sent through it. A real WebKit web view under
// a private Xvfb: each case starts this program again with the case's environment ("--fetch
// ADDRESS..."), since the web view's network process takes its environment from the program at its
// start; one page then fetches every address of the case in turn, as the page's player fetches from
// the local proxy.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/network_proxy.h"
#include "platform/web_proxy.h"
#include "player/proxy_exemptions.h"
#include "support/http_server.h"

extern char** environ;

namespace {

// As the program starts: the players' wall first, then the web view's network set-up as the shell
// makes it. A page fetches the addresses one after another (a failed fetch goes on to the next) and
// says when it is done: 0 once it is, 1 when it is not within a minute.
int fetch(const std::vector<std::string>& addresses) {
  player::withdraw_proxy_exemptions();
  gtk_init(nullptr, nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  platform::gtk::apply_web_proxy(data, platform::web_proxy_from_environment());
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  static int result = 1;
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(v);
                     if (title && std::strcmp(title, "done") == 0) {
                       result = 0;
                       gtk_main_quit();
                     }
                   }),
                   nullptr);
  g_timeout_add_seconds(60, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  std::string list;
  for (const auto& a : addresses) list += (list.empty() ? "'" : ",'") + a + "'";
  const std::string page = "<script>(async () => { for (const a of [" + list +
                           "]) await fetch(a, {mode: 'no-cors', cache: 'no-store'}).catch(() => {});"
                           " document.title = 'done'; })();</script>";
  webkit_web_view_load_html(view, page.c_str(), "http://page.invalid/");
  gtk_main();
  return result;
}

// A private X server for the whole test program; its display number.
class Display {
 public:
  Display() {
    std::array<int, 2> fds{};
    if (::pipe(fds.data()) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::close(fds[1]);
    char buf[16] = {};
    std::size_t got = 0;
    // Xvfb writes the number once it listens (bounded: it exits, closing the pipe, when it fails).
    while (got < sizeof buf - 1) {
      const ssize_t n = ::read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0 || std::memchr(buf, '\n', got + n)) {
        if (n > 0) got += n;
        break;
      }
      got += n;
    }
    ::close(fds[0]);
    number_ = std::string(buf, got);
    while (!number_.empty() && (number_.back() == '\n' || number_.back() == ' ')) number_.pop_back();
  }
  ~Display() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& number() const { return number_; }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

// Runs this program's fetch with the inherited environment, less every proxy variable, plus env.
int run_fetch(const std::string& display, const std::vector<std::string>& addresses,
              const std::vector<std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    const std::string_view name = v.substr(0, v.find('='));
    bool proxy = name == "DISPLAY";
    for (const char* p : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"})
      proxy = proxy || strcasecmp(std::string(name).c_str(), p) == 0;
    if (!proxy) vars.emplace_back(v);
  }
  vars.push_back("DISPLAY=:" + display);
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {"/proc/self/exe", "--fetch"};
  args.insert(args.end(), addresses.begin(), addresses.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One Xvfb, the user's forward proxy and the hosts behind it for every case. The forward proxy
// answers whatever it is sent (it stands for one that resolves names the test machine cannot). It
// has 127.0.0.1, so the loopback hosts are 127.0.0.2 and localhost on another port. A host on the
// user's network is played by [::ffff:127.0.0.2]: an address the exemptions do not count as
// loopback, yet one a direct request from the test reaches.
class WebViewProxy : public ::testing::Test {
 protected:
  // An address and how its request should go: through the user's proxy, or directly to the host
  // (none for [::1], where nothing listens: the request must then reach no one).
  struct Route {
    std::string address;
    bool through_proxy;
    testsupport::HttpServer* host;
  };
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<Route> routes;
  };

  static void SetUpTestSuite() {
    display_ = std::make_unique<Display>();
    users_proxy_ = std::make_unique<testsupport::HttpServer>();
    named_ = std::make_unique<testsupport::HttpServer>();
    second_ = std::make_unique<testsupport::HttpServer>("127.0.0.2");
    for (auto* s : {users_proxy_.get(), named_.get(), second_.get()})
      s->route("*", testsupport::HttpResponse::text("<p>answer</p>", "text/html"));
  }
  static void TearDownTestSuite() {
    second_.reset();
    named_.reset();
    users_proxy_.reset();
    display_.reset();
  }

  static std::string proxy() { return "http_proxy=" + users_proxy_->url(); }
  // Each address ends in a path of its own: the proxy sees the whole address, a host the path.
  static std::string loopback_address() { return second_->url("/loopback-address"); }
  static std::string loopback_name() { return "http://localhost:" + std::to_string(named_->port()) + "/loopback-name"; }
  static std::string loopback_v6() { return "http://[::1]:" + std::to_string(named_->port()) + "/loopback-v6"; }
  static std::string lan_host() { return "http://[::ffff:127.0.0.2]:" + std::to_string(second_->port()) + "/lan"; }
  static std::string remote_name() { return "http://poster.invalid/remote"; }
  static Route via_proxy(std::string address) { return {std::move(address), true, nullptr}; }
  static Route direct(std::string address, const std::unique_ptr<testsupport::HttpServer>& host) {
    return {std::move(address), false, host.get()};
  }

  static void expect_routes(const Case& c) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(display_->number().empty()) << "Xvfb did not start";
    for (auto* s : {users_proxy_.get(), named_.get(), second_.get()}) s->clear_requests();
    std::vector<std::string> addresses;
    for (const auto& r : c.routes) addresses.push_back(r.address);
    ASSERT_EQ(run_fetch(display_->number(), addresses, c.env), 0);
    const auto asked = [](const testsupport::HttpServer& s, const std::string& path) {
      for (const auto& r : s.requests())
        if (r.path.ends_with(path)) return true;
      return false;
    };
    for (const auto& r : c.routes) {
      SCOPED_TRACE(r.address);
      const std::string path = r.address.substr(r.address.rfind('/'));
      EXPECT_EQ(asked(*users_proxy_, path), r.through_proxy);
      if (r.host) {
        EXPECT_TRUE(asked(*r.host, path));
      }
    }
  }

  static inline std::unique_ptr<Display> display_;
  static inline std::unique_ptr<testsupport::HttpServer> users_proxy_;
  static inline std::unique_ptr<testsupport::HttpServer> named_;   // 127.0.0.1, reached as localhost
  static inline std::unique_ptr<testsupport::HttpServer> second_;  // 127.0.0.2, also as the LAN host
};

// The page's requests to the local proxy (and to any other loopback host) go directly whatever
// no_proxy names, while other hosts, named or not, keep the user's proxy.
TEST_F(WebViewProxy, NeverSendsLoopbackThroughAForwardProxy) {
  expect_routes({"no exemption",
                 {proxy()},
                 {direct(loopback_address(), second_), direct(loopback_name(), named_),
                  {loopback_v6(), false, nullptr}, via_proxy(lan_host()), via_proxy(remote_name())}});
}

TEST_F(WebViewProxy, KeepsTheUsersProxyAndItsExemptions) {
  const Case cases[] = {
      {"the poster's host exempted",
       {proxy(), "no_proxy=localhost,::ffff:127.0.0.2"},
       {direct(lan_host(), second_), via_proxy(remote_name())}},
      {"every host exempted", {proxy(), "no_proxy=*"}, {direct(lan_host(), second_)}},
      {"another host exempted",
       {proxy(), "no_proxy=127.0.0.1"},
       {via_proxy(lan_host()), direct(loopback_address(), second_)}},
      {"no proxy variables", {}, {direct(lan_host(), second_)}},
  };
  for (const auto& c : cases) expect_routes(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--fetch") == 0) return fetch(std::vector<std::string>(argv + 2, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

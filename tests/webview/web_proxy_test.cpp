// The web view's own requests (a provider's poster) go through the proxy the user's environment
// names, and past it for the hosts its exemptions name, as they did before the players' wall moved
// no_proxy away. A real WebKit web view under a private Xvfb: each case starts this program again
// with the case's environment ("--fetch ADDRESS"), since the web view's network process takes its
// environment from the program at its start.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/network_proxy.h"
#include "platform/web_proxy.h"
#include "player/proxy_exemptions.h"
#include "support/http_server.h"

extern char** environ;

namespace {

// As the program starts: the players' wall first, then the web view's network set-up as the shell
// makes it. Loads address and ends once it loaded or failed (bounded).
int fetch(const char* address) {
  player::withdraw_proxy_exemptions();
  gtk_init(nullptr, nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  platform::gtk::apply_web_proxy(data, platform::web_proxy_from_environment());
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) gtk_main_quit();
                   }),
                   nullptr);
  g_timeout_add_seconds(60, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  webkit_web_view_load_uri(view, address);
  gtk_main();
  return 0;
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
int run_fetch(const std::string& display, const std::string& address, const std::vector<std::string>& env) {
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
  std::string self = "/proc/self/exe", flag = "--fetch", target = address;
  char* argv[] = {self.data(), flag.data(), target.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WebViewProxy, KeepsTheUsersProxyAndItsExemptions) {
  Display display;
  ASSERT_FALSE(display.number().empty()) << "Xvfb did not start";
  // The user's proxy answers every request it is sent; the poster's host is another address.
  testsupport::HttpServer users_proxy;
  users_proxy.route("*", testsupport::HttpResponse::text("<p>through the proxy</p>", "text/html"));
  testsupport::HttpServer provider("127.0.0.2");
  provider.route("/poster.html", testsupport::HttpResponse::text("<p>poster</p>", "text/html"));
  const std::string poster = provider.url("/poster.html");
  const std::string proxy = users_proxy.url();
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool through_proxy;
  };
  const Case cases[] = {
      {"the poster's host exempted", {"http_proxy=" + proxy, "no_proxy=localhost,127.0.0.2"}, false},
      {"every host exempted", {"http_proxy=" + proxy, "no_proxy=*"}, false},
      {"no exemption", {"http_proxy=" + proxy}, true},
      {"another host exempted", {"http_proxy=" + proxy, "no_proxy=127.0.0.1"}, true},
      {"no proxy variables", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    users_proxy.clear_requests();
    provider.clear_requests();
    EXPECT_EQ(run_fetch(display.number(), poster, c.env), 0);
    const auto via_proxy = users_proxy.requests();
    const auto direct = provider.requests();
    if (c.through_proxy) {
      ASSERT_FALSE(via_proxy.empty());
      EXPECT_EQ(via_proxy[0].target, poster);
      EXPECT_TRUE(direct.empty());
    } else {
      EXPECT_TRUE(via_proxy.empty()) << via_proxy[0].target;
      ASSERT_FALSE(direct.empty());
      EXPECT_EQ(direct[0].path, "/poster.html");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fetch") == 0) return fetch(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

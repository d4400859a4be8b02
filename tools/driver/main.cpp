// morvellance-driver: the real dispatcher, stores, proxy and players in the headless shell,
// driven by JSON lines on standard input:
//   in:  {"id":1,"cmd":"list_playlists","args":{}}
//   out: {"id":1,"ok":<result>} | {"id":1,"err":"<text>"} | {"event":"<name>","payload":<json>}
// At the end of input it waits for every started command to answer, then exits.
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "app/task_pool.h"
#include "json/source.h"
#include "json/writer.h"
#include "platform/headless/headless_shell.h"
#include "player/proxy_exemptions.h"

namespace {

std::mutex g_out_mu;

void write_line(const std::string& line) {
  std::lock_guard lk(g_out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// An answer line written in parts: results can be tens of megabytes and are never copied.
void write_answer(const std::string& id, const app::Reply& r) {
  std::string head = "{\"id\":" + id + (r.ok ? ",\"ok\":" : ",\"err\":");
  std::string err;
  if (!r.ok) json::append_escaped(err, r.body);
  const std::string& body = r.ok ? r.text() : err;
  std::lock_guard lk(g_out_mu);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputs("}\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  player::withdraw_proxy_exemptions();
  std::setlocale(LC_NUMERIC, "C");
  std::ios::sync_with_stdio(false);

  platform::HeadlessShell shell([](std::string_view event, const std::string& payload) {
    std::string line = "{\"event\":";
    json::append_escaped(line, event);
    line += ",\"payload\":";
    line += payload.empty() ? "null" : payload;
    line += '}';
    write_line(line);
  });
  app::TaskPool pool;
  app::AppHandle app(shell, pool);
  app::register_stores(app);
  shell.run_on_main_sync([&] { app::app_setup(app); });

  std::mutex mu;
  std::condition_variable cv;
  std::size_t outstanding = 0;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object()) {
      std::string out = "{\"id\":null,\"err\":";
      json::append_escaped(out, parsed ? "request must be a JSON object" : parsed.error());
      write_line(out + "}");
      continue;
    }
    const json::Value& req = *parsed;
    std::string id = req.find("id") ? json::to_string(*req.find("id")) : "null";
    const json::Value* cmd = req.find("cmd");
    if (!cmd || !cmd->is_string()) {
      write_line("{\"id\":" + id + ",\"err\":\"request has no cmd\"}");
      continue;
    }
    app::Call call;
    call.name = cmd->as_string();
    const json::Value* args = req.find("args");
    call.args = args ? *args : json::Value(json::Object{});
    {
      std::lock_guard lk(mu);
      ++outstanding;
    }
    call.respond = [id, &mu, &cv, &outstanding](app::Reply r) {
      write_answer(id, r);
      r.body = std::string();
      r.shared.reset();
      std::lock_guard lk(mu);
      --outstanding;
      cv.notify_all();
    };
    std::string name = call.name;
    if (!app::dispatch_command(app, std::move(call))) {
      std::string out = "{\"id\":" + id + ",\"err\":";
      json::append_escaped(out, app::not_found_text(name));
      write_line(out + "}");
      std::lock_guard lk(mu);
      --outstanding;
    }
  }
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return outstanding == 0; });
  }
  std::fflush(stdout);
  // Players, the proxy and idle workers end with the process, as in the desktop program.
  _exit(0);
}

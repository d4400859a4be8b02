#include "platform/bridge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

#include "app/shell.h"
#include "app/task_pool.h"
#include "config/command_allow_list.h"
#include "json/source.h"
#include "json/writer.h"
#include "platform/answer_slices.h"

namespace platform {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

app::Reply ok(std::string json_text) { return {true, std::move(json_text)}; }
app::Reply fail(std::string text) { return {false, std::move(text)}; }

std::string quoted(std::string_view s) {
  std::string out;
  json::append_escaped(out, s);
  return out;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

// A required string argument, with the bridge's wording when it is missing or of another type.
core::Result<std::string> string_arg(const json::Value& args, std::string_view key, std::string_view command) {
  const json::Value* v = args.find(key);
  if (!v) return core::err(invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  if (!v->is_string()) return core::err(invalid_args(key, command, json::invalid_type_text(json::describe(*v), "a string")));
  return v->as_string();
}

core::Result<std::uint64_t> u64_arg(const json::Value& args, std::string_view key, std::string_view command) {
  const json::Value* v = args.find(key);
  if (!v) return core::err(invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  if (v->type() != json::Value::Type::UInt) return core::err(invalid_args(key, command, json::invalid_type_text(json::describe(*v), "u64")));
  return v->as_u64();
}

// The commands whose answers are a playlist's whole list of channels, movies or series: tens of
// megabytes on the lists real providers send.
bool builds_list(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kListCommands = {"fetch_live_channels", "fetch_live_overview",
                                                                    "fetch_vod", "fetch_series"};
  return std::find(kListCommands.begin(), kListCommands.end(), name) != kListCommands.end();
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// What a program command's reply does: sent to the page whole, or held and announced in slices.
// place (may be null) is the build's room, given back once the answer is held, refused or sent.
std::function<void(app::Reply)> reply_to_page(app::AppHandle& app, std::shared_ptr<AnswerStore> held,
                                              AnswerSlicing slicing, std::shared_ptr<std::function<void(std::string)>> respond,
                                              std::shared_ptr<BuildRoom::Place> place) {
  app::Shell& shell = app.shell();
  app::TaskPool& tasks = app.tasks();
  return [&shell, &tasks, respond, place, held, slicing](app::Reply reply) {
    // Dropped when the main loop has ended: the page is gone with it.
    auto send = [&shell, respond](std::string envelope) {
      shell.run_on_main([respond, envelope = std::move(envelope)]() mutable { (*respond)(std::move(envelope)); });
    };
    if (reply.ok && reply.text().size() > slicing.threshold) {
      auto body = reply.shared ? std::move(reply.shared) : std::make_shared<const std::string>(std::move(reply.body));
      auto slices_of = [](std::uint64_t id) { return "{\"slices\":" + std::to_string(id) + "}"; };
      if (auto id = held->try_hold(body, slicing.slice_bytes)) {
        if (place) place->leave();
        send(slices_of(*id));
        return;
      }
      // No room until the page has taken some of what it is collecting: wait on a worker of its
      // own, so that a command lane is not held up meanwhile. The build's room stays taken while
      // the answer waits, so that what waits is bounded too.
      tasks.spawn([send, slices_of, held, place, slicing, body = std::move(body)]() mutable {
        auto id = held->hold(std::move(body), slicing.slice_bytes);
        if (place) place->leave();
        send(id ? slices_of(*id) : reply_envelope(fail(id.error())));
      });
      return;
    }
    if (place) place->leave();
    send(reply_envelope(reply));
  };
}

}  // namespace

bool openable_address(std::string_view address) {
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(address.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  auto rest = address.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

std::string reply_envelope(const app::Reply& reply) {
  // Answers can be tens of megabytes: build the envelope with one allocation.
  std::string out;
  if (reply.ok) {
    const std::string& body = reply.text();
    out.reserve(body.size() + 8);
    out.append("{\"ok\":").append(body.empty() ? std::string_view("null") : std::string_view(body));
  } else {
    out.reserve(reply.body.size() + 12);
    out.append("{\"err\":");
    json::append_escaped(out, reply.body);
  }
  out.push_back('}');
  return out;
}

Bridge::Bridge(app::AppHandle& app, WindowOps& window, Identity identity, Slicing slicing)
    : app_(app),
      window_(window),
      id_(std::move(identity)),
      slicing_(slicing),
      held_(std::make_shared<AnswerStore>(slicing.held)),
      building_(std::make_shared<BuildRoom>(slicing.max_building)) {}

// Replies still on their way find a closed store: a large one waiting for room gives up at once.
// Calls still waiting for room to build are dropped with the page.
Bridge::~Bridge() {
  building_->close();
  held_->close();
}

void Bridge::new_document() {
  listeners_.clear();
  held_->clear();
  // Open requests are let go empty: an earlier document that still runs asks again, and a new
  // document that asked before the shell heard of it asks again too.
  auto documents = std::exchange(documents_, {});
  for (auto& [key, d] : documents)
    if (d.open) d.open("[]");
}

Bridge::DocumentEvents& Bridge::document_events(const std::string& document) {
  return documents_.try_emplace(document, slicing_.slice_bytes).first->second;
}

void Bridge::emit(std::string_view event, std::string payload_json) {
  auto payload = std::make_shared<const std::string>(std::move(payload_json));
  for (const auto& l : listeners_)
    if (l.event == event) document_events(l.document).events.push(l, payload);
  for (auto& [key, d] : documents_)
    if (d.open && !d.events.empty()) std::exchange(d.open, nullptr)(d.events.take());
}

void Bridge::take_events(const std::string& document, std::function<void(std::string)> respond) {
  DocumentEvents& d = document_events(document);
  // One request per document is open at a time; its older one is let go empty.
  if (auto older = std::exchange(d.open, nullptr)) older("[]");
  if (d.events.empty()) {
    d.open = std::move(respond);
    d.asked = std::chrono::steady_clock::now();
  } else {
    respond(d.events.take());
  }
}

void Bridge::let_go_events(std::chrono::steady_clock::time_point asked_before) {
  for (auto it = documents_.begin(); it != documents_.end();) {
    DocumentEvents& d = it->second;
    if (d.open && d.asked < asked_before) std::exchange(d.open, nullptr)("[]");
    // A document that neither asks nor has events waiting is forgotten (an earlier one gone for good).
    if (!d.open && d.events.empty())
      it = documents_.erase(it);
    else
      ++it;
  }
}

std::string Bridge::next_slice(const json::Value& id) {
  if (id.type() != json::Value::Type::UInt) return reply_envelope(fail("invalid message from the page"));
  auto slice = held_->next_slice(id.as_u64());
  if (!slice) return reply_envelope(fail("the answer is no longer available"));
  return std::move(*slice);
}

void Bridge::handle(std::string_view message, bool from_our_page, std::function<void(std::string)> respond) {
  auto parsed = json::parse(message);
  const bool object = parsed && parsed->is_object();
  const json::Value* slice = object ? parsed->find("slice") : nullptr;
  const json::Value* events = object ? parsed->find("events") : nullptr;
  const json::Value* doc = object ? parsed->find("doc") : nullptr;
  const std::string document = doc && doc->is_string() ? doc->as_string() : std::string();
  if (slice || events) {
    const json::Value* token = parsed->find("token");
    if (!from_our_page || !token || !token->is_string() || token->as_string() != id_.token)
      respond(reply_envelope(fail("invalid message from the page")));
    else if (slice)
      respond(next_slice(*slice));
    else
      take_events(document, std::move(respond));
    return;
  }
  const json::Value* cmd = parsed ? parsed->find("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) {
    respond(reply_envelope(fail("invalid message from the page")));
    return;
  }
  const std::string& name = cmd->as_string();
  const json::Value* token = parsed->find("token");
  if (!from_our_page || !token || !token->is_string() || token->as_string() != id_.token) {
    respond(reply_envelope(fail(config::not_allowed_text(name))));
    return;
  }
  json::Value args = json::Object{};
  if (const json::Value* a = parsed->find("args")) args = *a;

  if (name.starts_with(kPluginPrefix)) {
    if (!config::command_allow_list().allows(name, id_.window_label)) {
      respond(reply_envelope(fail(config::not_allowed_text(name))));
      return;
    }
    respond(reply_envelope(plugin_command(name, args, document)));
    return;
  }

  app::Call call;
  call.name = name;
  call.args = std::move(args);
  auto shared = std::make_shared<std::function<void(std::string)>>(std::move(respond));
  if (!builds_list(name)) {
    call.respond = reply_to_page(app_, held_, slicing_, shared, nullptr);
    if (!app::dispatch_command(app_, std::move(call))) (*shared)(reply_envelope(fail(app::not_found_text(name))));
    return;
  }
  // Started by whichever thread frees room, possibly after the bridge has gone: nothing of it is used.
  building_->enter([&app = app_, held = held_, slicing = slicing_, shared,
                    call = std::move(call)](std::shared_ptr<BuildRoom::Place> place) mutable {
    call.respond = reply_to_page(app, held, slicing, shared, std::move(place));
    const std::string name = call.name;
    if (!app::dispatch_command(app, std::move(call)))
      app.shell().run_on_main([shared, text = reply_envelope(fail(app::not_found_text(name)))]() mutable {
        (*shared)(std::move(text));
      });
  });
}

app::Reply Bridge::plugin_command(const std::string& cmd, const json::Value& args, const std::string& document) {
  auto bar = cmd.find('|');
  std::string_view group = std::string_view(cmd).substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  std::string name = cmd.substr(bar + 1);

  if (group == "app" && name == "version") return ok(quoted(id_.version));
  if (group == "os" && name == "platform") return ok(quoted(id_.platform));
  if (group == "window") return window_command(name, args);
  if (group == "event") return event_command(name, args, document);
  if (group == "shell" && name == "open") {
    auto path = string_arg(args, "path", "open");
    if (!path) return fail(path.error());
    if (const json::Value* with = args.find("with"); with && !with->is_null())
      return fail("opening with a named program is not allowed");
    if (!openable_address(*path)) return fail("only http, https, mailto and tel addresses can be opened");
    auto r = window_.open_external(*path);
    return r ? ok("null") : fail(r.error());
  }
  // Allowed by the list but not provided by this shell (the "mpv" and "updater" plugins handle
  // nothing on the desktop, and the page uses no other shell command).
  return fail(app::not_found_text(cmd));
}

app::Reply Bridge::window_command(const std::string& name, const json::Value& args) {
  if (name != "minimize" && name != "toggle_maximize" && name != "internal_toggle_maximize" && name != "close" &&
      name != "start_dragging")
    return fail(app::not_found_text("plugin:window|" + name));
  // The page names the window; only the one it lives in exists.
  if (const json::Value* label = args.find("label"); label && !label->is_null()) {
    if (!label->is_string()) return fail(invalid_args("label", name, json::invalid_type_text(json::describe(*label), "a string")));
    if (label->as_string() != id_.window_label) return fail("window not found");
  }
  if (name == "minimize") {
    window_.minimize();
  } else if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
    window_.toggle_maximize();
  } else if (name == "close") {
    window_.close();
  } else {
    auto r = window_.start_dragging();
    if (!r) return fail(r.error());
  }
  return ok("null");
}

app::Reply Bridge::event_command(const std::string& name, const json::Value& args, const std::string& document) {
  if (name == "listen") {
    auto event = string_arg(args, "event", "listen");
    if (!event) return fail(event.error());
    if (!valid_event_name(*event))
      return fail(invalid_args("event", "listen",
                               "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
    auto handler = u64_arg(args, "handler", "listen");
    if (!handler) return fail(handler.error());
    std::uint64_t id = next_event_id_++;
    listeners_.push_back({id, *handler, *event, document});
    return ok(std::to_string(id));
  }
  if (name == "unlisten") {
    auto event = string_arg(args, "event", "unlisten");
    if (!event) return fail(event.error());
    auto event_id = u64_arg(args, "eventId", "unlisten");
    if (!event_id) return fail(event_id.error());
    std::erase_if(listeners_, [&](const EventListener& l) { return l.event_id == *event_id && l.event == *event; });
    return ok("null");
  }
  return fail(app::not_found_text("plugin:event|" + name));
}

std::vector<EventListener> Bridge::listeners_of(std::string_view event) const {
  std::vector<EventListener> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

}  // namespace platform

namespace platform {

bool is_our_page(std::string_view uri) {
  constexpr std::string_view origin = "morvellance://localhost";
  if (!uri.starts_with(origin)) return false;
  auto rest = uri.substr(origin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool navigation_allowed(std::string_view uri) {
  if (is_our_page(uri)) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  return uri.starts_with("blob:") && is_our_page(uri.substr(5));
}

}  // namespace platform

// The page's side of the desktop shell without GTK: what one call from the page does.
//
// A call arrives as JSON text {"token","cmd","args"} from the script the shell injects into the
// page (bridge_script.h). A call that is not from our page (no or a wrong token, or the view shows
// another origin) is refused. The message channel is open to every frame of the view and the web
// view does not say which frame a message came from, so there is no check of the sending frame's
// origin: what keeps a frame of another origin out is the per-run token, which only the script in
// our top frame holds (a frame of another origin can neither read it nor reach that script). Names with the "plugin:" prefix are the shell's own commands: they
// are checked against the allow list first and answered here, on the main thread; every other name
// goes to the program's dispatcher unchecked. Each call is answered exactly once with a reply
// envelope: {"ok":<result>} or {"err":"<text>"}.
//
// Threading: handle(), the listener registry and every WindowOps call run on the main thread;
// replies of program commands are sent back to it with the shell's run_on_main.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "core/result.h"
#include "platform/answer_store.h"
#include "platform/build_room.h"
#include "platform/event_queue.h"

namespace platform {

// What the window offers the shell's window and open commands.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  // Starts moving the window with the pointer (the button press that began it must still be held).
  virtual core::Status start_dragging() = 0;
  // Opens an address with the system handler; the address has passed openable_address().
  virtual core::Status open_external(const std::string& address) = 0;
};

// True for http, https, mailto and tel addresses without white space or control characters.
bool openable_address(std::string_view address);

std::string reply_envelope(const app::Reply& reply);

// Answers longer than threshold travel in slices of about slice_bytes each: a megabyte costs the
// web view some 50 ms to take in, half a megabyte plus its parse stays well under a frame's budget
// of 100 ms on a slow machine.
struct AnswerSlicing {
  std::size_t threshold = std::size_t{1} << 20;
  std::size_t slice_bytes = std::size_t{512} << 10;
  AnswerLimits held;  // what may wait for the page at once (answer_store.h)
  // How many calls whose answers are whole provider lists are built, or wait for room to be held,
  // at once (build_room.h). Each such answer of a 200,000-channel list is some 60 MB.
  std::size_t max_building = 2;
};

class Bridge {
 public:
  struct Identity {
    std::string window_label;  // "main"
    std::string platform;      // "linux"
    std::string version;       // "0.6.0"
    std::string token;         // the injected script's secret
  };

  using Slicing = AnswerSlicing;

  Bridge(app::AppHandle& app, WindowOps& window, Identity identity, Slicing slicing = {});
  ~Bridge();

  // Handles one message; from_our_page tells whether the view shows our page's origin.
  // respond receives the reply envelope, always on the main thread, exactly once.
  void handle(std::string_view message, bool from_our_page, std::function<void(std::string)> respond);

  // The page's subscriptions to event (main thread).
  std::vector<EventListener> listeners_of(std::string_view event) const;
  // A new document has no subscriptions, no events and no answers waiting for it (main thread).
  void new_document();

  // Hands an event to each of the page's subscriptions to it (main thread). The page takes its
  // events by asking for them: one call of its own ({"token","doc","events":true}) stays open
  // until there are some and is answered with as many as fit the slice size, as a JSON list of
  // [callback id, event JSON text] pairs. No script is run in the page for it: the web engine runs a script from the
  // program as the user's gesture and then takes the page's user activation away, so an event
  // arriving between a person's press and release of a button would cost their click its right
  // to go full screen.
  // Each document names itself in its messages ("doc", a random key its bridge script makes):
  // the engine may keep an earlier document of the view alive and running, hidden, and such a
  // document keeps its own request open and never takes the events of the one shown.
  // An event too long for one reply is taken in pieces, one per request, in its place among the
  // others (event_queue.h); its payload is kept as given, never copied. The web view builds each
  // reply into a script string on the main thread, which took seconds for one of 120 MB.
  void emit(std::string_view event, std::string payload_json);

  // How long a request for events stays open at most. The shell calls let_go_events each second
  // (main thread): a request asked before `asked_before` is answered with an empty list, and the
  // page asks again. The web engine makes the values of replies in a script context of its own that
  // it lets go of after some 10 s unused; a reply made in a context let go of ends the program, so
  // no request may wait that long. The page's asking again also keeps that context in use.
  static constexpr std::chrono::seconds kEventsHeldAtMost{4};
  void let_go_events(std::chrono::steady_clock::time_point asked_before);

  const Identity& identity() const { return id_; }

 private:
  app::Reply plugin_command(const std::string& cmd, const json::Value& args, const std::string& document);
  app::Reply window_command(const std::string& name, const json::Value& args);
  app::Reply event_command(const std::string& name, const json::Value& args, const std::string& document);
  std::string next_slice(const json::Value& id);
  void take_events(const std::string& document, std::function<void(std::string)> respond);

  app::AppHandle& app_;
  WindowOps& window_;
  Identity id_;
  std::vector<EventListener> listeners_;
  std::uint64_t next_event_id_ = 1;
  // For each document: the events it has not taken yet and its open request for them.
  struct DocumentEvents {
    explicit DocumentEvents(std::size_t reply_bytes) : events(reply_bytes) {}
    EventQueue events;
    std::function<void(std::string)> open;
    std::chrono::steady_clock::time_point asked;
  };
  DocumentEvents& document_events(const std::string& document);
  std::map<std::string, DocumentEvents, std::less<>> documents_;
  Slicing slicing_;
  // Shared with replies still on their way to the main thread, which may outlive the bridge.
  std::shared_ptr<AnswerStore> held_;
  std::shared_ptr<BuildRoom> building_;
};

}  // namespace platform

namespace platform {

// The page's origin as the custom scheme serves it.
inline constexpr std::string_view kPageScheme = "morvellance";
inline constexpr std::string_view kPageUrl = "morvellance://localhost/";

// True for an address of our page's origin (what the bridge answers).
bool is_our_page(std::string_view uri);
// True for a navigation the view may follow: our origin, its blob: addresses and empty frames.
bool navigation_allowed(std::string_view uri);

}  // namespace platform

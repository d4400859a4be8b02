// The events waiting for one document of the page, handed out as the replies to its requests for
// events, none longer than reply_bytes.
//
// A reply is a JSON list. An event that fits travels whole, as a [callback id, event JSON text]
// pair, together with the next waiting events as long as the reply stays within reply_bytes. An
// event whose pair would not fit travels alone in pieces, one per reply: [callback id, piece of
// the event JSON text, 1] while more follow and [..., 0] for the last; the page joins the pieces
// and parses the event once. Events leave in the order they came, a large one's pieces included.
//
// A large event's JSON text is never built: its payload is shared, not copied, and each piece is
// cut from it as it is asked for. Building a reply of a hundred megabytes on the main thread froze
// the window for seconds, where the page's watchdog cannot see it.
//
// Threading: none; the owner serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct EventListener {
  std::uint64_t event_id;
  std::uint64_t handler;  // the page's callback id
  std::string event;
  std::string document;  // the key of the document that subscribed (see Bridge::emit)
};

// One event for one subscription of the page, whole: [callback id, event JSON text]. The event
// travels as a JSON string that the page parses, so whatever the payload holds, it is only ever
// read as data.
std::string event_delivery(const EventListener& listener, std::string_view payload_json);

class EventQueue {
 public:
  // reply_bytes below what one piece needs (some 64 bytes) is raised to it.
  explicit EventQueue(std::size_t reply_bytes);

  void push(const EventListener& listener, std::shared_ptr<const std::string> payload_json);
  bool empty() const { return waiting_.empty(); }
  // The next reply; "[]" when nothing waits.
  std::string take();

 private:
  struct Waiting {
    std::string pair;  // the whole [callback id, event JSON text] pair; empty for a large event
    std::uint64_t handler = 0;
    std::string head;  // a large event's JSON text before its payload
    std::shared_ptr<const std::string> payload;
    std::size_t taken = 0;  // how much of its JSON text went out in earlier pieces
  };
  std::string piece(Waiting& event, bool& last) const;

  std::size_t reply_bytes_;
  std::deque<Waiting> waiting_;
};

}  // namespace platform

#include "platform/event_queue.h"

#include <algorithm>
#include <array>

#include "json/writer.h"

namespace platform {

namespace {

// The framing of the longest piece's reply, [[<callback id>,"",1]], with room for one escaped
// character beside it.
constexpr std::size_t kLeastReply = 64;

// The event's JSON text up to its payload: {"event":<name>,"id":<id>,"payload":
std::string event_head(const EventListener& l) {
  std::string head = "{\"event\":";
  json::append_escaped(head, l.event);
  head.append(",\"id\":").append(std::to_string(l.event_id)).append(",\"payload\":");
  return head;
}

// How many characters json::append_escaped writes for the byte c (its quotes aside).
constexpr std::size_t escaped_size(unsigned char c) {
  if (c == '"' || c == '\\') return 2;
  if (c >= 0x20) return 1;
  return c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 2 : 6;
}

std::string_view payload_or_null(std::string_view payload_json) {
  return payload_json.empty() ? std::string_view("null") : payload_json;
}

}  // namespace

std::string event_delivery(const EventListener& l, std::string_view payload_json) {
  std::string event = event_head(l);
  event.append(payload_or_null(payload_json)).push_back('}');
  std::string pair = "[" + std::to_string(l.handler) + ",";
  json::append_escaped(pair, event);
  pair.push_back(']');
  return pair;
}

EventQueue::EventQueue(std::size_t reply_bytes) : reply_bytes_(std::max(reply_bytes, kLeastReply)) {}

void EventQueue::push(const EventListener& listener, std::shared_ptr<const std::string> payload_json) {
  // Only an event whose payload is within a reply's size is written out whole here; its pair may
  // still be too long once escaped.
  if (payload_json->size() <= reply_bytes_) {
    std::string pair = event_delivery(listener, *payload_json);
    if (pair.size() + 2 <= reply_bytes_) {
      waiting_.emplace_back().pair = std::move(pair);
      return;
    }
  }
  if (payload_json->empty()) payload_json = std::make_shared<const std::string>("null");
  Waiting& large = waiting_.emplace_back();
  large.handler = listener.handler;
  large.head = event_head(listener);
  large.payload = std::move(payload_json);
}

std::string EventQueue::take() {
  std::string out = "[";
  if (!waiting_.empty() && waiting_.front().pair.empty()) {
    bool last = false;
    out.append(piece(waiting_.front(), last));
    if (last) waiting_.pop_front();
  } else {
    // Whole events while the reply stays within its size (each fits alone).
    while (!waiting_.empty() && !waiting_.front().pair.empty()) {
      const std::string& pair = waiting_.front().pair;
      const bool first = out.size() == 1;
      if (!first && out.size() + 1 + pair.size() + 1 > reply_bytes_) break;
      if (!first) out.push_back(',');
      out.append(pair);
      waiting_.pop_front();
    }
  }
  out.push_back(']');
  return out;
}

// The next piece of a large event's JSON text (its head, payload and closing brace, read in
// place), as much as fits the reply once escaped, cut between UTF-8 sequences.
std::string EventQueue::piece(Waiting& event, bool& last) const {
  const std::array<std::string_view, 3> parts = {event.head, *event.payload, "}"};
  const std::size_t total = parts[0].size() + parts[1].size() + parts[2].size();
  auto at = [&parts](std::size_t i) {
    for (std::string_view p : parts) {
      if (i < p.size()) return static_cast<unsigned char>(p[i]);
      i -= p.size();
    }
    return static_cast<unsigned char>(0);
  };
  std::string out = "[" + std::to_string(event.handler) + ",";
  // The reply's brackets, the piece's quotes and its mark: [<out>"<piece>",1]]
  const std::size_t budget = reply_bytes_ - (1 + out.size() + 2 + 4);
  const std::size_t start = event.taken;
  std::size_t end = start;
  std::size_t cut = start;  // the last place before a sequence's first byte
  for (std::size_t used = 0; end < total; ++end) {
    const unsigned char c = at(end);
    if ((c & 0xC0) != 0x80) cut = end;
    if (used + escaped_size(c) > budget) break;
    used += escaped_size(c);
  }
  if (end < total && cut > start) end = cut;

  std::string text;
  text.reserve(end - start);
  std::size_t offset = 0;
  for (std::string_view p : parts) {
    const std::size_t from = std::max(start, offset);
    const std::size_t to = std::min(end, offset + p.size());
    if (from < to) text.append(p.substr(from - offset, to - from));
    offset += p.size();
  }
  json::append_escaped(out, text);
  last = end >= total;
  out.append(last ? ",0]" : ",1]");
  event.taken = end;
  return out;
}

}  // namespace platform

#include "proxy/stream_lists.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "proxy/path_address.h"
#include "proxy/tag_attributes.h"

namespace proxy {
namespace {

// An address as the reader keeps it: cut at its line length, in a block of its own.
std::size_t string_bytes(std::size_t length) { return std::min(length, kReaderUrlBytes) + kStringBytes; }

// The last value of an attribute of a tag, as the reader reads its attributes (the last of a
// name wins).
std::optional<std::string> last_attribute(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view list = line.substr(colon + 1);
  std::optional<std::string> value;
  for (auto a = next_attribute(list, 0); a; a = next_attribute(list, a->end))
    if (a->name == name) value = attribute_value(list, *a);
  return value;
}

// The upstream address the reader asks the proxy for when it reads an entry naming uri: the
// path-form address as the reader cuts it, read as the proxy reads its request.
// A DASH media list's address is read back as list_form_address writes it.
std::string upstream_of(std::string_view uri, std::string_view own, std::uint16_t port) {
  uri = uri.substr(0, kReaderUrlBytes);
  if (uri.starts_with(own)) {
    const std::string_view target = uri.substr(own.size());
    if (auto upstream = path_form_target(target)) return std::move(*upstream);
    if (const auto list = list_form_target(target))
      if (auto address = list_form_address(list->key, list->manifest, port)) return std::move(*address);
  }
  return std::string(uri);
}

}  // namespace

std::string over_list_bound() {
  return "the stream's lists would take more than " + std::to_string(kMaxStreamListBytes) + " bytes";
}

ListCost list_cost(std::string_view rewritten, std::string_view address, std::uint16_t port,
                   std::size_t enough) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  ListCost cost;
  cost.held = kListBytes + address.size();
  std::size_t key = 0;  // what each segment's copy of its key's address takes; 0 without a key
  bool segment = false, variant = false, any_segment = false;
  std::size_t start = 0;
  while (start < rewritten.size() && cost.held + cost.kept <= enough) {
    std::size_t end = rewritten.find('\n', start);
    if (end == std::string_view::npos) end = rewritten.size();
    const std::string_view line = rewritten.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line.front() != '#') {
      if (variant) {
        cost.kept += kEntryBytes + line.size();
        cost.named.push_back(upstream_of(line, own, port));
        variant = false;
      }
      if (segment) {
        cost.held += kSegmentBytes + string_bytes(line.size()) + key;
        any_segment = true;
        segment = false;
      }
    } else if (line.starts_with("#EXTINF:")) {
      segment = true;
    } else if (line.starts_with("#EXT-X-STREAM-INF:")) {
      variant = true;
    } else if (line.starts_with("#EXT-X-KEY:")) {
      const auto method = last_attribute(line, "METHOD");
      const bool keyed = method && (*method == "AES-128" || *method == "SAMPLE-AES");
      // Without a URI the reader takes the list's own address for the key's.
      const auto uri = last_attribute(line, "URI");
      key = keyed ? string_bytes(uri ? uri->size() : kReaderUrlBytes) : 0;
    } else if (line.starts_with("#EXT-X-MAP:")) {
      const auto uri = last_attribute(line, "URI");
      cost.held += kSegmentBytes + string_bytes(uri ? uri->size() : 0) + key;
    } else if (line.starts_with("#EXT-X-MEDIA:")) {
      cost.kept += kEntryBytes;
      if (auto uri = last_attribute(line, "URI")) {
        cost.kept += uri->size();
        cost.named.push_back(upstream_of(*uri, own, port));
      }
    }
  }
  if (any_segment) cost.held += kOpenedListBytes;
  return cost;
}

bool StreamLists::take(const std::string& address, ListCost cost) {
  std::lock_guard lock(mu_);
  // Until it has read the new list the reader holds the old one too: both count at once.
  if (held_ + kept_ + cost.held + cost.kept > bound_) return false;
  held_ += cost.held;
  kept_ += cost.kept;
  name(cost.named);
  Held& list = lists_[address];
  // The reader holds the list once for each entry naming it; beyond that, a list read again
  // replaces what it read before.
  std::optional<Holding> replaced;
  if (!list.holdings.empty() && list.holdings.size() >= std::max<std::size_t>(1, list.named)) {
    replaced = std::move(list.holdings.front());
    list.holdings.pop_front();
  }
  list.holdings.push_back({cost.held, std::move(cost.named)});
  if (replaced) {
    held_ -= replaced->held;
    unname(replaced->named);
  }
  return true;
}

std::size_t StreamLists::bytes() const {
  std::lock_guard lock(mu_);
  return held_ + kept_;
}

void StreamLists::name(const std::vector<std::string>& addresses) {
  for (const auto& a : addresses) ++lists_[a].named;
}

void StreamLists::unname(const std::vector<std::string>& addresses) {
  for (const auto& a : addresses) {
    const auto it = lists_.find(a);
    if (it == lists_.end()) continue;
    --it->second.named;
    if (it->second.named == 0 && it->second.holdings.empty()) lists_.erase(it);
  }
}

}  // namespace proxy

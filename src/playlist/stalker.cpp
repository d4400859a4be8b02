/*
 * Fetches a Stalker portal's live channels and maps them to Channel records. The json_record
 * functions describe how the portal's answers are read. fetch_channels runs a handshake for a
 * token, then asks for list pages with that token in the Authorization header. It skips items
 * already seen on earlier pages and maps each new item with map_stalker_channel. That mapping
 * takes the stream address from the item's command through stalker_stream_url and bounds the
 * texts.
 */
#include "playlist/stalker.h"

#include <chrono>
#include <limits>
#include <unordered_set>

#include "core/text_bounds.h"
#include "playlist/ids.h"

namespace playlist {

// Every item field is optional, so an item lacking any of them still reads; map_stalker_channel
// later drops those without a name or command.
const json::Record<StalkerChannel>& json_record(const StalkerChannel*) {
  static const json::Record<StalkerChannel> r("StalkerChannel", {
      json::field<&StalkerChannel::id>("id", json::Optional),
      json::field<&StalkerChannel::name>("name", json::Optional),
      json::field<&StalkerChannel::logo>("logo", json::Optional),
      json::field<&StalkerChannel::cmd>("cmd", json::Optional),
      json::field<&StalkerChannel::tv_genre_id>("tv_genre_id", json::Optional),
  });
  return r;
}

const json::Record<HandshakeJs>& json_record(const HandshakeJs*) {
  static const json::Record<HandshakeJs> r("HandshakeJs", {json::field<&HandshakeJs::token>("token")});
  return r;
}

const json::Record<HandshakeResponse>& json_record(const HandshakeResponse*) {
  static const json::Record<HandshakeResponse> r("HandshakeResponse", {json::field<&HandshakeResponse::js>("js")});
  return r;
}

// The page counts are optional and stay as raw JSON values, since portals send them as numbers or
// as digit texts; portal_count reads them.
const json::Record<ChannelListJs>& json_record(const ChannelListJs*) {
  static const json::Record<ChannelListJs> r("ChannelListJs", {
      json::field<&ChannelListJs::data>("data"),
      json::field<&ChannelListJs::total_items>("total_items", json::Optional),
      json::field<&ChannelListJs::max_page_items>("max_page_items", json::Optional),
  });
  return r;
}

const json::Record<ChannelListResponse>& json_record(const ChannelListResponse*) {
  static const json::Record<ChannelListResponse> r("ChannelListResponse",
                                                   {json::field<&ChannelListResponse::js>("js")});
  return r;
}

namespace {

constexpr std::string_view kHandshakeFailed = "Stalker handshake failed";
constexpr std::string_view kHandshakeParseFailed = "Stalker handshake parse failed";
constexpr std::string_view kFetchFailed = "Failed to fetch Stalker channels";
constexpr std::string_view kParseFailed = "Failed to parse Stalker channels";

core::Error fail(std::string_view text) { return core::Error{std::string(text)}; }

// Run on the MAC and the token before they go into Cookie and Authorization header values, where a
// CR or LF would break the request's header block.
bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

net::Options client_options() {
  net::Options o;
  o.timeout = std::chrono::seconds(30);
  return o;
}

// A count the portal sends as a number or as a text of digits; nothing for anything else.
std::optional<std::uint64_t> portal_count(const std::optional<json::Value>& v) {
  // At most 18 digits keep n below 10^18, so the loop cannot overflow. For example, "250" gives
  // 250, while "", "12a" or a signed or fractional number give nothing.
  if (!v) return std::nullopt;
  if (v->type() == json::Value::Type::UInt) return v->as_u64();
  if (const std::string* s = v->string_or_null()) {
    if (s->empty() || s->size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }
  return std::nullopt;
}

// What tells two list items apart across pages: the portal's id, else the command.
std::optional<std::string> item_key(const StalkerChannel& c) {
  // The prefixes keep an id "5" and a command "5" apart as keys.
  if (c.id) return "i:" + *c.id;
  if (c.cmd) return "c:" + *c.cmd;
  return std::nullopt;
}

}  // namespace

StalkerClient::StalkerClient(std::string_view portal_url, std::string mac)
    : mac_(std::move(mac)), http_(client_options()) {
  while (!portal_url.empty() && portal_url.back() == '/') portal_url.remove_suffix(1);
  portal_url_ = std::string(portal_url);
}

net::Headers StalkerClient::headers(std::string_view token) const {
  net::Headers h;
  h.emplace_back("User-Agent", "Mozilla/5.0 (QtEmbedded; U; Linux; C)");
  h.emplace_back("X-User-Agent", "Model: MAG250; Link: WiFi");
  h.emplace_back("Cookie", "mac=" + mac_ + "; stb_lang=en; timezone=Europe/London");
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + std::string(token));
  return h;
}

core::Result<std::vector<Channel>> StalkerClient::fetch_channels(std::string_view playlist_id) const {
  if (has_control(mac_)) return fail(kHandshakeFailed);
  // The empty token leaves the Authorization header out of the handshake.
  auto hs = http_.get(portal_url_ + "/portal.php?action=handshake&type=stb&token=", headers(""));
  // A failure in the read stage gets the parse-failed text and any other failure the handshake
  // text; the list pages below follow the same split.
  if (!hs) return fail(hs.error().stage == net::Stage::Read ? kHandshakeParseFailed : kHandshakeFailed);
  auto handshake = json::from_text<HandshakeResponse>(hs->body);
  if (!handshake) return fail(kHandshakeParseFailed);
  const std::string token = std::move(handshake.value().js.token);
  if (has_control(token)) return fail(kFetchFailed);
  const net::Headers list_headers = headers(token);

  auto fetch_page = [&](std::size_t page) -> core::Result<ChannelListJs> {
    auto r = http_.get(portal_url_ +
                           "/portal.php?action=get_all_channels&type=itv&action=get_ordered_list&genre=*"
                           "&force_ch_link_check=&fav=0&sortby=number&hd=0&p=" +
                           std::to_string(page),
                       list_headers);
    if (!r) return fail(r.error().stage == net::Stage::Read ? kParseFailed : kFetchFailed);
    auto list = json::from_text<ChannelListResponse>(r->body);
    if (!list) return fail(kParseFailed);
    return std::move(list.value().js);
  };

  auto first = fetch_page(1);
  if (!first) return std::move(first).take_error();
  std::vector<Channel> out;
  std::unordered_set<std::string> seen;
  // Ids made from the stream address stay unique when the list repeats an address.
  UniqueIds ids(playlist_id, IdKind::Channel);
  // Rejected items are skipped. Only ids made from the stream address go through UniqueIds,
  // because a portal id is used as it stands.
  auto add = [&](const StalkerChannel& item) {
    auto ch = map_stalker_channel(item, playlist_id);
    if (!ch) return;
    if (!item.id) ids.make_unique(ch->stream_url, ch->id);
    out.push_back(std::move(*ch));
  };
  // Every first-page item is added, and its key is recorded so that later pages skip it. An item
  // with neither id nor command has no key and is never skipped.
  for (const auto& item : first->data) {
    if (auto key = item_key(item)) seen.insert(std::move(*key));
    add(item);
  }

  const auto total = portal_count(first->total_items);
  // Without max_page_items, the first page's length is the page size. For example, a total of 250
  // at 100 per page gives (250+99)/100 = 3 pages, capped at kStalkerMaxPages.
  std::uint64_t per_page = portal_count(first->max_page_items).value_or(first->data.size());
  // With no usable total, a zero page size or an empty first page, the first page is the whole
  // answer.
  if (!total || per_page == 0 || first->data.empty()) return out;
  const std::uint64_t pages = std::min<std::uint64_t>((*total + per_page - 1) / per_page, kStalkerMaxPages);
  std::uint64_t listed = first->data.size();
  // listed counts only added items, so the loop ends once the announced total is reached even
  // before the last page.
  for (std::uint64_t p = 2; p <= pages && listed < *total; ++p) {
    auto page = fetch_page(static_cast<std::size_t>(p));
    if (!page) return std::move(page).take_error();
    bool fresh = false;
    for (const auto& item : page->data) {
      auto key = item_key(item);
      if (key && !seen.insert(std::move(*key)).second) continue;
      fresh = true;
      ++listed;
      add(item);
    }
    // A page made only of repeats ends the fetching, so a portal that answers every page number
    // with the same page costs one extra request rather than running to the cap.
    if (!fresh) break;
  }
  return out;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// text without its leading run of blanks.
std::string_view skip_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return text.substr(i);
}

}  // namespace

std::string stalker_stream_url(std::string_view cmd) {
  // The player word and the address may be parted by any run of blanks.
  if (cmd.starts_with("ffrt ")) return std::string(skip_blanks(cmd.substr(5)));
  if (cmd.starts_with("ffrt3 ")) return std::string(skip_blanks(cmd.substr(6)));
  std::size_t blank = 0;
  while (blank < cmd.size() && !is_blank(cmd[blank])) ++blank;
  // blank > 0 rules out a command that starts with a blank, and blank < size requires a blank to
  // exist.
  if (blank < cmd.size() && blank > 0) {
    const std::string_view word = cmd.substr(0, blank);
    const std::string_view rest = skip_blanks(cmd.substr(blank));
    if (word.find("://") == std::string_view::npos && net::is_http_url(rest)) return std::string(rest);
  }
  return std::string(cmd);
}

std::optional<Channel> map_stalker_channel(const StalkerChannel& item, std::string_view playlist_id) {
  if (!item.name || !item.cmd) return std::nullopt;
  Channel c;
  c.stream_url = stalker_stream_url(*item.cmd);
  // Not cut: a cut address is another address, and would make another id.
  if (!core::stream_address_fits(c.stream_url)) return std::nullopt;
  // The portal's id is kept as given; otherwise the id is derived from the playlist, the kind and
  // the stream address, so the same address always gives the same id.
  c.id = item.id ? *item.id : stable_id(playlist_id, IdKind::Channel, c.stream_url);
  c.name = core::bounded_text(*item.name, core::text_bounds::kName);
  c.logo = item.logo;
  core::bound_image_address(c.logo);
  c.group_title = item.tv_genre_id;
  core::bound_text(c.group_title, core::text_bounds::kGroup);
  c.playlist_id = std::string(playlist_id);
  return c;
}

}  // namespace playlist

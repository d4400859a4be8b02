#include "playlist/m3u.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "core/text_bounds.h"
#include "core/utf8.h"
#include "json/writer.h"
#include "net/http.h"
#include "playlist/ids.h"

namespace playlist {

namespace {

constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Enough bytes for the 120 characters of the preview.
constexpr std::size_t kHeadBytes = 120 * 4;

std::optional<std::string_view> attr_value(std::string_view line, std::size_t value_start) {
  const std::size_t close = line.find('"', value_start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view v = core::trim_unicode(line.substr(value_start, close - value_start));
  if (v.empty()) return std::nullopt;
  return v;
}

// The fields of an "#EXTINF:" line, in one pass over it.
// The title is the text after the first comma that is not inside a quoted attribute value, so a
// title may hold commas; a line whose quotes never close falls back to the last comma.
// Each attribute is read at its key's first occurrence: every `key="` ends in `="`, so looking at
// each `="` in turn and checking the text before it finds what a substring search would.
void parse_extinf(std::string_view line, M3uEntry& e) {
  static constexpr std::array<std::string_view, 3> keys = {"tvg-id", "tvg-logo", "group-title"};
  std::array<std::optional<std::string_view>*, 3> slots = {&e.tvg_id, &e.tvg_logo, &e.group_title};
  bool found[3] = {false, false, false};
  int left = 3;
  e.tvg_id.reset();
  e.tvg_logo.reset();
  e.group_title.reset();
  std::size_t quotes = 0;
  std::size_t title_comma = std::string_view::npos;
  std::size_t last_comma = std::string_view::npos;
  const char* const s = line.data();
  const std::size_t n = line.size();
  // "#EXTINF:" holds none of the three marks.
  for (std::size_t i = kExtinf.size(); i < n; ++i) {
    const char c = s[i];
    if (c == '"') {
      ++quotes;
    } else if (c == ',') {
      last_comma = i;
      if (title_comma == std::string_view::npos && quotes % 2 == 0) title_comma = i;
    } else if (c == '=' && left > 0 && i + 1 < n && s[i + 1] == '"') {
      const std::string_view before = line.substr(0, i);
      for (int k = 0; k < 3; ++k) {
        if (found[k] || !before.ends_with(keys[k])) continue;
        found[k] = true;
        --left;
        *slots[k] = attr_value(line, i + 2);
      }
    }
  }
  const std::size_t comma = title_comma != std::string_view::npos ? title_comma : last_comma;
  e.title = comma == std::string_view::npos ? std::string_view("Unknown") : core::trim_unicode(line.substr(comma + 1));
}

bool ends_with_ascii_ci(std::string_view s, std::string_view lower_suffix) {
  if (s.size() < lower_suffix.size()) return false;
  const char* p = s.data() + s.size() - lower_suffix.size();
  for (std::size_t i = 0; i < lower_suffix.size(); ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> m3u_attr(std::string_view line, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 2);
  pattern.append(key).append("=\"");
  const std::size_t at = line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  return attr_value(line, at + pattern.size());
}

bool m3u_is_movie(std::string_view url) {
  static constexpr std::array<std::string_view, 8> exts = {".mp4", ".mkv", ".avi", ".mov",
                                                           ".m4v", ".webm", ".flv", ".wmv"};
  const std::string_view path = url.substr(0, url.find('?'));
  for (auto ext : exts)
    if (ends_with_ascii_ci(path, ext)) return true;
  // "/movie/" or "/series/" anywhere, looked for at each slash in one pass.
  const char* p = url.data();
  const char* const end = p + url.size();
  while (const char* slash = static_cast<const char*>(std::memchr(p, '/', static_cast<std::size_t>(end - p)))) {
    const std::string_view rest(slash + 1, static_cast<std::size_t>(end - slash - 1));
    if (rest.starts_with("movie/") || rest.starts_with("series/")) return true;
    p = slash + 1;
  }
  return false;
}

// ---- the scanner ----

void M3uScanner::feed(std::string_view bytes) {
  if (!carry_.empty()) {
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      carry_.append(bytes);
      return;
    }
    carry_.append(bytes.substr(0, nl + 1));
    decoded_lines(carry_);
    carry_.clear();
    bytes.remove_prefix(nl + 1);
  }
  const std::size_t last = bytes.rfind('\n');
  if (last == std::string_view::npos) {
    carry_.assign(bytes);
    return;
  }
  decoded_lines(bytes.substr(0, last + 1));
  carry_.assign(bytes.substr(last + 1));
}

void M3uScanner::finish() {
  if (!carry_.empty()) decoded_lines(carry_);
  carry_.clear();
  pending_ = false;
}

// Line feeds are ASCII and never part of a multi-byte sequence, so a piece cut after one decodes
// exactly as it would within the whole text.
void M3uScanner::decoded_lines(std::string_view bytes) {
  if (core::is_valid_utf8(bytes)) {
    lines(bytes);
    return;
  }
  scratch_ = core::utf8_lossy(bytes);
  lines(scratch_);
}

void M3uScanner::lines(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (first_line_ && p < end) {
    first_line_ = false;
    if (text.starts_with(kBom)) p += kBom.size();
  }
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = nl ? nl : end;
    if (head_.size() < kHeadBytes) {
      head_.append(p, std::min<std::size_t>(static_cast<std::size_t>(line_end - p), kHeadBytes));
      if (nl) head_ += '\n';
    }
    line(std::string_view(p, static_cast<std::size_t>(line_end - p)));
    p = nl ? nl + 1 : end;
  }
}

void M3uScanner::line(std::string_view raw) {
  if (!saw_extinf_ && raw.find("#EXTINF") != std::string_view::npos) saw_extinf_ = true;
  const std::string_view text = core::trim_unicode(raw);
  if (text.empty()) return;
  if (text[0] == '#') {
    if (!text.starts_with(kExtinf)) return;
    // Read when its URL line arrives, and only if its kind is wanted.
    info_.assign(text);
    pending_ = true;
    return;
  }
  if (!pending_) return;
  pending_ = false;
  // Not cut: a cut address is another address, and would make another id.
  if (!core::stream_address_fits(text)) return;
  const bool movie = m3u_is_movie(text);
  ++entries_;
  ++(movie ? movies_ : channels_);
  if (only_ && (*only_ == M3uKind::Movies) != movie) return;
  M3uEntry e;
  parse_extinf(info_, e);
  e.title = core::bounded_text(e.title, core::text_bounds::kName);
  if (e.group_title) e.group_title = core::bounded_text(*e.group_title, core::text_bounds::kGroup);
  e.tvg_logo = core::bounded_image_address(e.tvg_logo);
  e.url = text;
  e.movie = movie;
  sink_(e);
}

std::optional<core::Error> M3uScanner::error() const {
  if (entries_ > 0 || saw_extinf_) return std::nullopt;
  std::string text = "No #EXTINF entries found. Response may not be an M3U playlist. Preview: \"";
  for (char c : core::utf8_prefix(head_, 120)) {
    if (c == '\n') text += ' ';
    else if (c != '\r') text += c;
  }
  text += '"';
  return core::Error{std::move(text)};
}

// ---- records and JSON ----

namespace {

std::optional<std::string> own(const std::optional<std::string_view>& v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// Ids of one answer's entries, by kind: the stream address is the key.
struct EntryIds {
  EntryIds(std::string_view playlist_id)
      : channels(playlist_id, IdKind::Channel), movies(playlist_id, IdKind::Movie),
        unique_channels(playlist_id, IdKind::Channel), unique_movies(playlist_id, IdKind::Movie) {}
  std::string operator()(const M3uEntry& e) {
    std::string id = (e.movie ? movies : channels)(e.url);
    (e.movie ? unique_movies : unique_channels).make_unique(e.url, id);
    return id;
  }
  StableIds channels, movies;
  UniqueIds unique_channels, unique_movies;
};

M3uScanner::Sink record_sink(M3uContent& out, std::string_view playlist_id) {
  return [&out, playlist_id, ids = std::make_shared<EntryIds>(playlist_id)](const M3uEntry& e) {
    if (e.movie) {
      Movie m;
      m.id = (*ids)(e);
      m.name = std::string(e.title);
      m.stream_url = std::string(e.url);
      m.poster = own(e.tvg_logo);
      m.genre = own(e.group_title);
      m.playlist_id = std::string(playlist_id);
      out.movies.push_back(std::move(m));
    } else {
      Channel c;
      c.id = (*ids)(e);
      c.name = std::string(e.title);
      c.stream_url = std::string(e.url);
      c.logo = own(e.tvg_logo);
      c.group_title = own(e.group_title);
      c.epg_channel_id = own(e.tvg_id);
      c.playlist_id = std::string(playlist_id);
      out.channels.push_back(std::move(c));
    }
  };
}

// Writes the entries of one kind as the records' compact JSON objects, keys in the records'
// order. The fixed parts are written as prepared text, since this runs once per entry of lists
// with hundreds of thousands.
class JsonWriterSink {
 public:
  JsonWriterSink(std::string& out, std::string_view playlist_id, M3uKind kind, const FirstRecords* first = nullptr)
      : out_(out),
        first_records_(first && first->count > 0 ? first : nullptr),
        movies_(kind == M3uKind::Movies),
        ids_(playlist_id, movies_ ? IdKind::Movie : IdKind::Channel),
        unique_(playlist_id, movies_ ? IdKind::Movie : IdKind::Channel) {
    tail_ = ",\"playlist_id\":";
    json::append_escaped(tail_, playlist_id);
    tail_ += ",\"stream_id\":null}";
    out_ += '[';
  }
  void close() { out_ += ']'; }

  void operator()(const M3uEntry& e) {
    if (!first_) out_ += ',';
    first_ = false;
    // {"id":"<id>","name":
    static constexpr std::string_view kOpen = "{\"id\":\"", kName = "\",\"name\":";
    char head[kOpen.size() + StableIds::kChars + kName.size()];
    kOpen.copy(head, kOpen.size());
    ids_.write(e.url, head + kOpen.size());
    unique_.make_unique(e.url, head + kOpen.size());
    kName.copy(head + kOpen.size() + StableIds::kChars, kName.size());
    out_.append(head, sizeof head);
    json::append_escaped(out_, e.title);
    out_ += ",\"stream_url\":";
    json::append_escaped(out_, e.url);
    if (movies_) {
      optional_member(",\"poster\":", e.tvg_logo);
      optional_member(",\"genre\":", e.group_title);
    } else {
      optional_member(",\"logo\":", e.tvg_logo);
      optional_member(",\"group_title\":", e.group_title);
      optional_member(",\"epg_channel_id\":", e.tvg_id);
    }
    out_ += tail_;
    if (first_records_ && ++written_ == first_records_->count) {
      hand_over(*first_records_, std::string_view(out_).substr(1));
      first_records_ = nullptr;
    }
  }

 private:
  void optional_member(std::string_view key, const std::optional<std::string_view>& v) {
    if (!v) return;
    out_ += key;
    json::append_escaped(out_, *v);
  }

  std::string& out_;
  const FirstRecords* first_records_;  // until handed over
  std::size_t written_ = 0;
  bool movies_;
  bool first_ = true;
  StableIds ids_;
  UniqueIds unique_;
  std::string tail_;  // playlist_id and stream_id, and the object's end
};

// Room for an answer written once, front to back. Huge pages spare the page faults of 4 KiB ones,
// which cost more than the writing itself on answers of tens of megabytes.
void reserve_answer(std::string& s, std::size_t n) {
  s.reserve(n);
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto p = reinterpret_cast<std::uintptr_t>(s.data());
  const std::uintptr_t from = (p + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (p + s.capacity()) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// ---- the loader ----

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::size_t kPiece = std::size_t(1) << 20;

bool readable_playlist(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= kM3uSizeCap;
}

// The user names the file, so a link to a list kept elsewhere is followed; but only into a regular
// file: a FIFO, device or folder found there (or swapped in between the look and the open) is
// turned away before it is read, and opening never blocks on a pipe without a writer.
core::Status read_file(const std::string& path, const std::function<void(std::size_t)>& on_size,
                       const std::function<void(std::string_view)>& on_piece) {
  const core::Error failed{"Failed to read M3U file"};
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !readable_playlist(named)) return failed;
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f.fd < 0) return failed;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !readable_playlist(st) || st.st_dev != named.st_dev || st.st_ino != named.st_ino)
    return failed;
  on_size(static_cast<std::size_t>(st.st_size));
  auto buf = std::make_unique<char[]>(kPiece);
  std::size_t total = 0;
  while (true) {
    const ssize_t r = ::read(f.fd, buf.get(), kPiece);
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed;
    }
    if (r == 0) break;
    total += static_cast<std::size_t>(r);
    if (total > kM3uSizeCap) return failed;  // grew while being read
    on_piece(std::string_view(buf.get(), static_cast<std::size_t>(r)));
  }
  return {};
}

core::Status fetch_url(const std::string& url, const std::function<void(std::size_t)>& on_size,
                       const std::function<void(std::string_view)>& on_piece) {
  net::Options opt;
  opt.timeout = std::chrono::seconds(60);
  const net::Client client(opt);
  std::size_t total = 0;
  std::exception_ptr failure;  // never let an exception unwind through libcurl
  auto r = client.get_stream(
      url, {},
      [&](const net::ResponseHead& head) {
        if (const auto length = head.announced_length(); length && *length <= kM3uSizeCap) on_size(*length);
        return true;
      },
      [&](std::string_view data) {
        total += data.size();
        if (total > kM3uSizeCap) return false;
        try {
          on_piece(data);
        } catch (...) {
          failure = std::current_exception();
          return false;
        }
        return true;
      });
  if (failure) std::rethrow_exception(failure);
  if (!r) {
    if (r.error().stage == net::Stage::Read) return core::Error{"Failed to read M3U response"};
    return core::Error{"Failed to fetch M3U URL"};
  }
  return {};
}

// The text at source, in pieces: fetched when it is an http(s) address (exact, case-sensitive
// scheme), read from the file of that path otherwise.
core::Status read_source(const std::string& source, const std::function<void(std::size_t)>& on_size,
                         const std::function<void(std::string_view)>& on_piece) {
  if (source.starts_with("http://") || source.starts_with("https://")) return fetch_url(source, on_size, on_piece);
  return read_file(source, on_size, on_piece);
}

}  // namespace

core::Result<M3uContent> parse_m3u(std::string_view body, std::string_view playlist_id) {
  M3uContent out;
  M3uScanner scanner(record_sink(out, playlist_id));
  scanner.feed(body);
  scanner.finish();
  if (auto err = scanner.error()) return std::move(*err);
  return out;
}

core::Result<M3uContent> load_m3u(const std::string& source, std::string_view playlist_id) {
  M3uContent out;
  M3uScanner scanner(record_sink(out, playlist_id));
  auto st = read_source(source, [](std::size_t) {}, [&](std::string_view piece) { scanner.feed(piece); });
  if (!st) return std::move(st).take_error();
  scanner.finish();
  if (auto err = scanner.error()) return std::move(*err);
  return out;
}

core::Result<M3uJson> m3u_json(std::string_view body, std::string_view playlist_id, M3uKind kind) {
  M3uJson out;
  JsonWriterSink sink(out.json, playlist_id, kind);
  M3uScanner scanner(std::ref(sink), kind);
  scanner.feed(body);
  scanner.finish();
  if (auto err = scanner.error()) return std::move(*err);
  sink.close();
  out.channels = scanner.channels();
  out.movies = scanner.movies();
  return out;
}

core::Result<M3uJson> m3u_json_from_source(const std::string& source, std::string_view playlist_id, M3uKind kind,
                                           const FirstRecords* first) {
  M3uJson out;
  JsonWriterSink sink(out.json, playlist_id, kind, first);
  M3uScanner scanner(std::ref(sink), kind);
  auto st = read_source(
      source, [&](std::size_t size) { reserve_answer(out.json, size + size / 2 + 4096); },
      [&](std::string_view piece) { scanner.feed(piece); });
  if (!st) return std::move(st).take_error();
  scanner.finish();
  if (auto err = scanner.error()) return std::move(*err);
  sink.close();
  out.channels = scanner.channels();
  out.movies = scanner.movies();
  return out;
}

}  // namespace playlist

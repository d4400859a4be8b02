#include "playlist/m3u.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/utf8.h"
#include "json/writer.h"
#include "net/http.h"
#include "playlist/ids.h"

namespace playlist {

namespace {

constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The title of an "#EXTINF:" line: the text after the first comma that is not inside a quoted
// attribute value, so a title may hold commas. A line whose quotes never close falls back to the
// last comma.
std::string_view extinf_title(std::string_view line) {
  std::size_t pos = kExtinf.size();
  std::size_t quotes = 0;
  while (true) {
    const std::size_t comma = line.find(',', pos);
    if (comma == std::string_view::npos) break;
    for (std::size_t q = line.find('"', pos); q < comma; q = line.find('"', q + 1)) ++quotes;
    if (quotes % 2 == 0) return core::trim_unicode(line.substr(comma + 1));
    pos = comma + 1;
  }
  const std::size_t last = line.rfind(',');
  if (last == std::string_view::npos) return "Unknown";
  return core::trim_unicode(line.substr(last + 1));
}

std::optional<std::string_view> attr_value(std::string_view line, std::size_t value_start) {
  const std::size_t close = line.find('"', value_start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view v = core::trim_unicode(line.substr(value_start, close - value_start));
  if (v.empty()) return std::nullopt;
  return v;
}

// The three attributes in one pass: every `key="` ends in `="`, so looking at each `="` in turn
// and checking the text before it finds each key's first occurrence, as a substring search would.
void extinf_attrs(std::string_view line, M3uEntry& e) {
  static constexpr std::array<std::string_view, 3> keys = {"tvg-id", "tvg-logo", "group-title"};
  std::array<std::optional<std::string_view>*, 3> slots = {&e.tvg_id, &e.tvg_logo, &e.group_title};
  bool found[3] = {false, false, false};
  int left = 3;
  e.tvg_id.reset();
  e.tvg_logo.reset();
  e.group_title.reset();
  for (std::size_t eq = line.find('='); eq != std::string_view::npos && left > 0; eq = line.find('=', eq + 1)) {
    if (eq + 1 >= line.size() || line[eq + 1] != '"') continue;
    const std::string_view before = line.substr(0, eq);
    for (int k = 0; k < 3; ++k) {
      if (found[k] || !before.ends_with(keys[k])) continue;
      found[k] = true;
      --left;
      *slots[k] = attr_value(line, eq + 2);
    }
  }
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
  return url.find("/movie/") != std::string_view::npos || url.find("/series/") != std::string_view::npos;
}

std::size_t scan_m3u(std::string_view body, const std::function<void(const M3uEntry&)>& on_entry) {
  if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
  const char* p = body.data();
  const char* const end = p + body.size();
  M3uEntry e;
  bool pending = false;
  std::size_t n = 0;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = nl ? nl : end;
    std::string_view line = core::trim_unicode(std::string_view(p, static_cast<std::size_t>(line_end - p)));
    p = nl ? nl + 1 : end;
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.starts_with(kExtinf)) {
        pending = true;
        e.title = extinf_title(line);
        extinf_attrs(line, e);
      }
      continue;
    }
    if (!pending) continue;
    pending = false;
    e.url = line;
    e.movie = m3u_is_movie(line);
    on_entry(e);
    ++n;
  }
  return n;
}

std::optional<core::Error> m3u_no_entries_error(std::string_view body, std::size_t entries) {
  if (entries > 0 || body.find("#EXTINF") != std::string_view::npos) return std::nullopt;
  std::string text = "No #EXTINF entries found. Response may not be an M3U playlist. Preview: \"";
  for (char c : core::utf8_prefix(body, 120)) {
    if (c == '\n') text += ' ';
    else if (c != '\r') text += c;
  }
  text += '"';
  return core::Error{std::move(text)};
}

namespace {

std::string entry_id(std::string_view playlist_id, const M3uEntry& e) {
  return stable_id(playlist_id, e.movie ? IdKind::Movie : IdKind::Channel, e.url);
}

std::optional<std::string> own(const std::optional<std::string_view>& v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

}  // namespace

core::Result<M3uContent> parse_m3u(std::string_view body, std::string_view playlist_id) {
  M3uContent out;
  const std::size_t n = scan_m3u(body, [&](const M3uEntry& e) {
    if (e.movie) {
      Movie m;
      m.id = entry_id(playlist_id, e);
      m.name = std::string(e.title);
      m.stream_url = std::string(e.url);
      m.poster = own(e.tvg_logo);
      m.genre = own(e.group_title);
      m.playlist_id = std::string(playlist_id);
      out.movies.push_back(std::move(m));
    } else {
      Channel c;
      c.id = entry_id(playlist_id, e);
      c.name = std::string(e.title);
      c.stream_url = std::string(e.url);
      c.logo = own(e.tvg_logo);
      c.group_title = own(e.group_title);
      c.epg_channel_id = own(e.tvg_id);
      c.playlist_id = std::string(playlist_id);
      out.channels.push_back(std::move(c));
    }
  });
  if (auto err = m3u_no_entries_error(body, n)) return std::move(*err);
  return out;
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

core::Result<std::string> read_local_file(const std::string& path) {
  const core::Error failed{"Failed to read M3U file"};
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (f.fd < 0) return failed;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > kM3uFileCap)
    return failed;
  std::string data;
  // One byte more than the size, so a file that grew since fstat is noticed and capped.
  const std::size_t want = static_cast<std::size_t>(st.st_size) + 1;
  data.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = ::read(f.fd, data.data() + got, want - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return failed;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got == want) {
    // Still growing: read on up to the cap.
    char buf[65536];
    while (true) {
      const ssize_t r = ::read(f.fd, buf, sizeof buf);
      if (r < 0) {
        if (errno == EINTR) continue;
        return failed;
      }
      if (r == 0) break;
      if (got + static_cast<std::size_t>(r) > kM3uFileCap) return failed;
      data.resize(got);
      data.append(buf, static_cast<std::size_t>(r));
      got += static_cast<std::size_t>(r);
    }
  }
  data.resize(got);
  return core::utf8_lossy(std::move(data));
}

core::Result<std::string> fetch_url(const std::string& url) {
  net::Options opt;
  opt.timeout = std::chrono::seconds(60);
  opt.max_body = kM3uFileCap;
  net::Client client(opt);
  auto r = client.get(url);
  if (!r) {
    if (r.error().stage == net::Stage::Read) return core::Error{"Failed to read M3U response"};
    return core::Error{"Failed to fetch M3U URL"};
  }
  return core::utf8_lossy(std::move(r.value().body));
}

}  // namespace

core::Result<std::string> load_m3u_text(const std::string& source) {
  if (source.starts_with("http://") || source.starts_with("https://")) return fetch_url(source);
  return read_local_file(source);
}

core::Result<M3uContent> load_m3u(const std::string& source, std::string_view playlist_id) {
  auto text = load_m3u_text(source);
  if (!text) return std::move(text).take_error();
  return parse_m3u(*text, playlist_id);
}

core::Result<M3uJson> m3u_to_json(std::string_view body, std::string_view playlist_id, M3uKind kind) {
  M3uJson out;
  // Untouched reserved pages cost no memory, so reserve for the largest answer this text can give.
  out.json.reserve(body.size() + body.size() / 2 + 64);
  json::Writer w(out.json);
  w.begin_array();
  const bool want_movies = kind == M3uKind::Movies;
  const std::size_t n = scan_m3u(body, [&](const M3uEntry& e) {
    if (e.movie) ++out.movies;
    else ++out.channels;
    if (e.movie != want_movies) return;
    w.begin_object();
    w.key("id");
    w.string(entry_id(playlist_id, e));
    w.key("name");
    w.string(e.title);
    w.key("stream_url");
    w.string(e.url);
    if (e.movie) {
      if (e.tvg_logo) {
        w.key("poster");
        w.string(*e.tvg_logo);
      }
      if (e.group_title) {
        w.key("genre");
        w.string(*e.group_title);
      }
    } else {
      if (e.tvg_logo) {
        w.key("logo");
        w.string(*e.tvg_logo);
      }
      if (e.group_title) {
        w.key("group_title");
        w.string(*e.group_title);
      }
      if (e.tvg_id) {
        w.key("epg_channel_id");
        w.string(*e.tvg_id);
      }
    }
    w.key("playlist_id");
    w.string(playlist_id);
    w.key("stream_id");
    w.null();
    w.end_object();
  });
  w.end_array();
  if (auto err = m3u_no_entries_error(body, n)) return std::move(*err);
  return out;
}

}  // namespace playlist

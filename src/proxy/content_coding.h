// Bodies a provider sends with a content coding the proxy never asked for (it sends no
// Accept-Encoding): decoded as they arrive, so that a list can be known by its first bytes and
// rewritten, and media reaches a player that cannot read the coding (the page's players are given
// no Content-Encoding; libavformat read gzip alone).
//
// gzip, deflate (zlib-wrapped, or raw as some servers send it) and br. Output goes out in pieces
// of at most kPiece bytes, however much a small input expands, so that what the proxy holds for a
// body is bounded by what its consumer keeps (a list's bound counts decoded bytes). The output is
// the same however the coded bytes are split into feeds.
//
// Memory: whatever a decoder allocates (its output piece, zlib's state and 32 KiB window,
// brotli's state, tables and window of up to 16 MiB) is taken from the connection's claim on the
// proxy's byte budget before it is made, and given back when it is freed: many coded bodies at
// once are bounded with the lists the proxy holds.
//
// Threading: one decoder belongs to one connection, as its claim does; the claim must outlive it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "proxy/budget.h"

namespace proxy {

enum class ContentCoding { Gzip, Deflate, Brotli };

// The coding a Content-Encoding value names, when it is one coding this decodes (letter case
// aside; "x-gzip" is gzip). Nothing for "identity", for several codings and for unknown ones: the
// body then goes on as it came.
std::optional<ContentCoding> content_coding(std::string_view content_encoding);

class ContentDecoder {
 public:
  static constexpr std::size_t kPiece = std::size_t(64) << 10;

  // Errors never throw: a decoder that could not be made fails at its first feed.
  ContentDecoder(ContentCoding coding, Claim& claim);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  enum class Fed { More, Stopped, Invalid, NoRoom };
  // Decodes the next coded bytes. Stopped when out answered false, Invalid when the bytes are
  // not of the coding, NoRoom when the budget had no room for the memory decoding them needs
  // (nothing more is decoded after any of these). Bytes after the end of the coded data are
  // ignored.
  Fed feed(std::string_view in, const std::function<bool(std::string_view)>& out);
  // True once the coded data has ended where its coding says it ends.
  bool complete() const;
  // True while no coded byte has come.
  bool untouched() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace proxy

// The body of a guide download on its way to the reader: gzip is inflated as it arrives, the text
// is checked to be UTF-8 as it arrives, and the reader gets it piece by piece, so neither the
// compressed body nor the whole text is ever held.
//
// Gzip is recognised by the body's first two bytes (1f 8b) alone: provider addresses rarely end in
// ".gz" (".../xmltv.php?username=..."), a ".gz" may be reached through a redirect, servers label
// bodies loosely, and a plain document at a ".gz" address is still a plain document.
//
// The body is checked to its end even after the reader has stopped at a malformed spot, so a
// document that is not UTF-8 further on fails as a whole, as it would if read whole first.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "epg/xmltv.h"

namespace epg {

inline constexpr std::string_view kFetchFailed = "Failed to fetch EPG XML";
inline constexpr std::string_view kReadFailed = "Failed to read EPG response";
inline constexpr std::string_view kGzipFailed = "Failed to decompress gzip EPG";
inline constexpr std::string_view kNotUtf8 = "EPG response is not valid UTF-8";

// UTF-8 checked piece by piece (a character may be split between pieces).
class Utf8Stream {
 public:
  // False once the bytes so far are not the start of valid UTF-8.
  bool feed(std::string_view bytes);
  // False when the text ends inside a character.
  bool finish() const { return pending_len_ == 0; }

 private:
  unsigned char pending_[4] = {};
  int pending_len_ = 0;
};

// Gzip inflated piece by piece; concatenated members are read one after the other, and bytes after
// the last member that do not start another one are ignored (as gzip itself does).
class GzipStream {
 public:
  GzipStream();
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Hands each piece of output to out (which answers false to stop). False on corrupt data or
  // when out stopped.
  template <class Out>
  bool feed(std::string_view in, Out&& out) {
    return feed_impl(in, [](void* ctx, std::string_view piece) { return (*static_cast<Out*>(ctx))(piece); }, &out);
  }
  // False when the data ended inside a member.
  bool finish() const;

 private:
  bool feed_impl(std::string_view in, bool (*out)(void*, std::string_view), void* ctx);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where a body's checked text goes, piece by piece, then its end.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void text(std::string_view t) = 0;
  virtual void end() = 0;
};

class GuideBody {
 public:
  // max_text_bytes caps the text (after decompression) the reader is given.
  GuideBody(XmltvReader& reader, std::uint64_t max_text_bytes);
  // The text goes to out instead of straight to a reader.
  GuideBody(TextSink& out, std::uint64_t max_text_bytes);
  ~GuideBody();

  // False once the body is known to be bad; error() then names the command's error text.
  bool feed(std::string_view bytes);
  // The body has ended; false when it turned out bad.
  bool finish();
  std::string_view error() const { return error_; }
  bool gzip() const { return mode_ == Mode::Gzip; }

 private:
  enum class Mode { Undecided, Plain, Gzip };
  bool decide(std::string_view more);
  bool take(std::string_view bytes);
  bool text(std::string_view t);

  std::unique_ptr<TextSink> own_;  // a reader's adaptor, when given a reader
  TextSink& out_;
  std::uint64_t max_text_;
  std::uint64_t text_bytes_ = 0;
  Mode mode_ = Mode::Undecided;
  unsigned char first_ = 0;  // the first byte while undecided
  bool have_first_ = false;
  std::unique_ptr<GzipStream> gz_;
  Utf8Stream utf8_;
  std::string_view error_;
};

}  // namespace epg

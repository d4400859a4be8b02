// The reader on a thread of its own, so that a guide is inflated and checked on the downloading
// thread while the text before it is read: the two take about as long as each other on a large
// gzip guide.
//
// Text is passed on in pieces of kPiece bytes through a queue of at most kQueued of them: the
// downloading thread waits when the reader falls behind, so memory stays as flat as with one
// thread. The reader's sink runs on the reader's thread, one programme at a time; end() returns
// once the reader has finished, after which the reader's results are the caller's to read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "epg/guide_body.h"
#include "epg/xmltv.h"

namespace epg {

class ReaderThread final : public TextSink {
 public:
  static constexpr std::size_t kPiece = std::size_t(256) << 10;
  static constexpr std::size_t kQueued = 4;

  explicit ReaderThread(XmltvReader& reader);
  // Without end(): the reader is left where it is (its sink may have been given part of the text).
  ~ReaderThread() override;
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // More of the document.
  void text(std::string_view t) override;
  // The document has ended: waits for the reader to finish it. An exception the sink threw is
  // thrown here.
  void end() override;

 private:
  void hand_over();
  void run();

  XmltvReader& reader_;
  std::string filling_;  // the piece being filled (the producer's)
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queued_;  // mu_
  std::vector<std::string> spare_;  // mu_: read pieces, kept for reuse
  bool ended_ = false;     // mu_
  bool abandoned_ = false;  // mu_
  std::exception_ptr failure_;  // set by the thread before it exits
  std::thread thread_;
};

}  // namespace epg

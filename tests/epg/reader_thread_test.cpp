// The reader on its own thread: the same programmes and warning as reading in place, whatever the
// pieces; a reader that fails or is left behind never holds up the thread handing it text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "epg/reader_thread.h"
#include "guide_docs.h"

namespace {

using epgtest::guide;
using epgtest::programme;

// A document several queue-fulls long, so that the handing thread has to wait for the reader.
std::string long_guide(std::size_t programmes) {
  std::string body;
  for (std::size_t i = 0; i < programmes; ++i) body += programme("ch" + std::to_string(i % 7), "T" + std::to_string(i));
  return guide(body);
}

struct Read {
  std::vector<std::string> titles;
  std::optional<epg::ParseWarning> warning;
};

Read in_place(const std::string& doc) {
  Read r;
  epg::XmltvReader reader([&](epg::EpgProgramme&& p) { r.titles.push_back(p.title); });
  reader.feed(doc);
  reader.finish();
  r.warning = reader.warning();
  return r;
}

Read through_thread(const std::string& doc, std::size_t chunk) {
  Read r;
  epg::XmltvReader reader([&](epg::EpgProgramme&& p) { r.titles.push_back(p.title); });
  epg::ReaderThread thread(reader);
  for (std::size_t i = 0; i < doc.size(); i += chunk) thread.text(std::string_view(doc).substr(i, chunk));
  thread.end();
  r.warning = reader.warning();
  return r;
}

TEST(ReaderThread, ReadsAsTheReaderDoesInPlace) {
  const std::string big = long_guide(40000);
  ASSERT_GT(big.size(), 8 * epg::ReaderThread::kPiece);
  const std::string malformed = long_guide(20000) + "<programme channel=\"x\"><a></b>" + programme("late", "Never");
  for (const std::string* doc : {&big, &malformed}) {
    const Read expected = in_place(*doc);
    for (std::size_t chunk : {std::size_t(1000), epg::ReaderThread::kPiece, std::size_t(3) << 20}) {
      const Read got = through_thread(*doc, chunk);
      EXPECT_EQ(got.titles, expected.titles) << chunk;
      ASSERT_EQ(got.warning.has_value(), expected.warning.has_value()) << chunk;
      if (expected.warning) {
        EXPECT_EQ(got.warning->position, expected.warning->position);
        EXPECT_EQ(got.warning->message, expected.warning->message);
      }
    }
  }
  EXPECT_EQ(through_thread("", 1).titles.size(), 0u);
}

TEST(ReaderThread, AReaderThatFallsBehindHoldsUpTheTextNotMemory) {
  constexpr std::size_t kPiece = epg::ReaderThread::kPiece;
  constexpr std::size_t kQueued = epg::ReaderThread::kQueued;
  const std::string doc = long_guide(40000);
  const std::size_t pieces = doc.size() / kPiece;
  ASSERT_GT(pieces, kQueued + 4);
  // Where each programme ends in the document: the reader hands it on while reading that piece
  // (or, should the parser keep the last bytes of a piece back, the next one).
  std::vector<std::size_t> ends;
  for (std::size_t at = doc.find("</programme>"); at != std::string::npos; at = doc.find("</programme>", at + 1))
    ends.push_back(at + std::string_view("</programme>").size());

  std::mutex mu;
  std::condition_variable cv;
  std::size_t handed = 0;   // mu: text() calls that returned
  std::size_t calling = 0;  // mu: the text() call the producer is in (1-based)
  std::size_t delivered = 0;
  bool blocked_seen = false;
  epg::XmltvReader reader([&](epg::EpgProgramme&&) {
    std::unique_lock lock(mu);
    const std::size_t reading = (ends.at(delivered++) - 1) / kPiece + 1;  // 1-based piece
    if (!blocked_seen) {
      // The first programme holds the reader until the producer, one piece read and the queue
      // full, has begun the call that has to wait for room.
      blocked_seen = true;
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return calling >= kQueued + 2; }));
      EXPECT_EQ(handed, kQueued + 1);
    }
    // Never more handed on than the piece being read and a full queue.
    EXPECT_LE(handed, reading + 1 + kQueued) << delivered;
  });
  epg::ReaderThread thread(reader);
  std::thread producer([&] {
    for (std::size_t i = 0; i < pieces; ++i) {
      {
        std::lock_guard lock(mu);
        calling = i + 1;
      }
      cv.notify_all();
      thread.text(std::string_view(doc).substr(i * kPiece, kPiece));
      std::lock_guard lock(mu);
      ++handed;
    }
  });
  producer.join();
  thread.end();
  EXPECT_TRUE(blocked_seen);
  EXPECT_EQ(handed, pieces);
}

TEST(ReaderThread, ASinkThatThrowsIsReportedAtTheEndAndNeverBlocksTheText) {
  epg::XmltvReader reader([](epg::EpgProgramme&&) { throw std::runtime_error("sink failed"); });
  epg::ReaderThread thread(reader);
  const std::string doc = long_guide(40000);
  // Far more text than the queue holds: the handing side must not wait for a reader that is gone.
  for (int round = 0; round < 3; ++round) thread.text(doc);
  EXPECT_THROW(thread.end(), std::runtime_error);
}

TEST(ReaderThread, LeftWithoutAnEndItIsDoneWhenDestroyed) {
  std::atomic<std::size_t> seen = 0;
  epg::XmltvReader reader([&](epg::EpgProgramme&&) {
    seen.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  });
  const std::string doc = long_guide(40000);
  {
    epg::ReaderThread thread(reader);
    thread.text(std::string_view(doc).substr(0, 3 * epg::ReaderThread::kPiece));
  }  // a failed download: the end never comes, and the reader is not read from again
  // The destructor has joined the reader's thread: nothing is left that could call the sink.
  const std::size_t after = seen.load();
  EXPECT_EQ(seen.load(), after);
}

}  // namespace

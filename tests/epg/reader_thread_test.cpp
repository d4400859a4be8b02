// The reader on its own thread: the same programmes and warning as reading in place, whatever the
// pieces; a reader that fails or is left behind never holds up the thread handing it text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  epg::XmltvReader reader([&](epg::EpgProgramme&&) { released.wait(); });
  epg::ReaderThread thread(reader);
  const std::string doc = long_guide(40000);
  const std::size_t pieces = doc.size() / epg::ReaderThread::kPiece;
  ASSERT_GT(pieces, epg::ReaderThread::kQueued + 4);
  std::atomic<std::size_t> handed = 0;
  std::thread producer([&] {
    for (std::size_t i = 0; i < pieces; ++i) {
      thread.text(std::string_view(doc).substr(i * epg::ReaderThread::kPiece, epg::ReaderThread::kPiece));
      handed.fetch_add(1);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // One piece being read, the queue full, and the producer waiting with the next.
  EXPECT_LE(handed.load(), epg::ReaderThread::kQueued + 1);
  release.set_value();
  producer.join();
  thread.end();
  EXPECT_EQ(handed.load(), pieces);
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
  const std::size_t after = seen.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen.load(), after);
}

}  // namespace

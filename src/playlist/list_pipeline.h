// Turns a long JSON list answer into the page's answer while the list downloads.
//
// The downloading thread hands each piece of the body over as it arrives (append). The body is
// cut into its top-level elements as it grows (playlist/list_cutter.h); every few hundred
// kilobytes of elements become one segment, which a few worker threads read, map and write on
// their own (SegmentFn); a joining thread puts the segments' answers together in document
// order as they come in. So reading overlaps the download and runs on several cores, and the
// answer is complete soon after the last byte.
//
// Ids stay unique within the answer as if the records were mapped one after the other: a worker
// writes each record with its plain stable id and marks where that id stands in its text (IdMark);
// the joining thread, which sees the segments in document order, hands the marks to one
// UniqueIds, which rewrites the id of every repeat in place (ids have a fixed width).
//
// When the body does not have the plain shape of a list, or any segment fails to read, the
// pipeline gives no answer (finish answers nothing) and the caller reads the whole body as one
// document: that path alone words the errors, so a list fails with the same texts whichever way
// it was read.
//
// Threading: append and finish are called from one thread. The segment function runs on the
// workers, several at once, each on its own segment; it must only read shared state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "playlist/first_records.h"
#include "playlist/ids.h"
#include "playlist/list_cutter.h"

namespace playlist {

// A record's id in a segment's text: the key it was made from and where its StableIds::kChars
// characters start.
struct IdMark {
  std::string key;
  std::size_t at = 0;
};

// What one segment becomes.
struct SegmentAnswer {
  std::string text;          // one compact JSON array, "[...]"
  std::vector<IdMark> ids;   // in document order
};

class ListPipeline {
 public:
  // Reads the given elements of body and writes what they become into out (both parts start
  // empty). An error sends the whole body back to the caller's strict reading.
  using SegmentFn = std::function<core::Status(std::string_view body, const std::vector<ElementSpan>& elements,
                                               SegmentAnswer& out)>;

  // ids: made unique across the whole answer through the segments' marks; without it the marks
  // are left as they are. first: handed the answer so far once it holds first->count records
  // (counted by their id marks), on the joining thread; it must outlive the pipeline.
  ListPipeline(SegmentFn fn, std::size_t workers, std::optional<UniqueIds> ids = std::nullopt,
               const FirstRecords* first = nullptr);
  // Stops the workers (a segment under way is finished first) without giving an answer.
  ~ListPipeline();
  ListPipeline(const ListPipeline&) = delete;
  ListPipeline& operator=(const ListPipeline&) = delete;

  // The length the body is announced to have: room for it (and for the answer) at once. Only
  // before the first append.
  void expect(std::size_t length);
  void append(std::string_view data);

  // After the last byte: the answer, or nothing when the body must be read as one document.
  std::optional<std::string> finish();

  // Everything received (complete once the download has ended).
  std::string& body() { return body_; }

  // Segments are cut at about this many bytes of elements.
  static constexpr std::size_t kSegmentBytes = std::size_t(256) << 10;
  // Workers run at most this many segments ahead of the joining.
  static constexpr std::size_t kAhead = 12;

 private:
  struct Segment {
    std::vector<ElementSpan> elements;
    SegmentAnswer out;
    bool done = false;
    bool ok = false;
  };

  void dispatch(bool all);
  void work();
  void join_answers();
  // The segment's marked ids made unique against all before it; false for a mark outside it.
  bool unique_ids(SegmentAnswer& segment);
  void stop();

  const SegmentFn fn_;
  std::string body_;
  ListCutter cutter_;
  bool cutting_ = true;               // the body is still being cut (no refusal, threads running)
  std::vector<ElementSpan> pending_;  // cut but not yet in a segment
  std::size_t pending_from_ = 0;       // body offset where the pending elements start

  std::mutex mu_;
  std::condition_variable work_cv_;   // a segment to claim, or closing
  std::condition_variable done_cv_;   // a segment done
  std::deque<Segment> segments_;      // guarded by mu_ (their texts by claim and done)
  std::size_t next_claim_ = 0;        // guarded by mu_
  std::size_t joined_ = 0;            // guarded by mu_: segments in the answer
  std::size_t in_flight_ = 0;         // guarded by mu_: segments being read right now
  bool closing_ = false;              // guarded by mu_: no more segments will come
  bool failed_ = false;               // guarded by mu_: a segment failed or the cutter refused
  std::vector<SegmentAnswer> spare_;  // guarded by mu_: emptied segment buffers, for reuse

  std::string answer_;             // the joining thread's until it ends
  std::optional<UniqueIds> ids_;   // the joining thread's
  const FirstRecords* first_;      // the joining thread's, until handed over
  std::size_t joined_records_ = 0;  // the joining thread's
  std::vector<std::thread> workers_;
  std::thread joiner_;
};

}  // namespace playlist

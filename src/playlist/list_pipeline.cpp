/*
 * Turns a JSON list body into one answer while it downloads. append feeds bytes to a ListCutter,
 * dispatch bundles the cut elements into segments, and worker threads run the segment function on
 * them. One joining thread splices the outputs in order, making ids unique and handing over the
 * first records. Shared state is guarded by mu_; work_cv_ wakes workers, and done_cv_ wakes the
 * joiner and a growing append. Any failure sets failed_, every thread then leaves, and finish
 * returns no answer.
 */
#include "playlist/list_pipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/huge_pages.h"

namespace playlist {

ListPipeline::ListPipeline(SegmentFn fn, std::size_t workers, std::optional<UniqueIds> ids, const FirstRecords* first)
    : fn_(std::move(fn)), ids_(std::move(ids)), first_(first && first->count > 0 ? first : nullptr) {
  workers = std::max<std::size_t>(1, workers);
  try {
    joiner_ = std::thread([this] { join_answers(); });
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
    // Fewer threads to spare than asked: those that started do the work; with none, the body
    // is only gathered and the caller reads it whole.
  }
  // Without a joiner or any worker nothing could produce an answer, so cutting stops and the
  // pipeline is marked failed. append still gathers the body.
  if (!joiner_.joinable() || workers_.empty()) {
    cutting_ = false;
    std::lock_guard lock(mu_);
    failed_ = true;
  }
}

ListPipeline::~ListPipeline() {
  {
    std::lock_guard lock(mu_);
    failed_ = true;
  }
  stop();
}

void ListPipeline::stop() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  work_cv_.notify_all();
  done_cv_.notify_all();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  if (joiner_.joinable()) joiner_.join();
}

void ListPipeline::expect(std::size_t length) {
  std::lock_guard lock(mu_);
  // Reserving moves the buffer, so it is done here only while no worker holds a view into it.
  // Otherwise append grows it later, behind the same wait.
  if (in_flight_ == 0 && length > body_.capacity()) {
    body_.reserve(length);
    core::advise_huge_pages(body_);
  }
  // The answer comes out about as long as the list.
  if (answer_.capacity() < length) {
    // An eighth more plus 16 bytes of slack: for an 800,000-byte list that is 800,000 + 100,000 +
    // 16 = 900,016 bytes.
    answer_.reserve(length + length / 8 + 16);
    core::advise_huge_pages(answer_);
  }
}

void ListPipeline::append(std::string_view data) {
  // Only the caller's thread changes body_, so the check needs no lock. An in-place append writes
  // only past the bytes a worker's view covers.
  if (body_.size() + data.size() > body_.capacity()) {
    // Growing moves the body: wait until no worker reads it.
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return in_flight_ == 0; });
    body_.reserve(std::max(body_.size() + data.size(), body_.capacity() * 2));
    body_.append(data);
  } else {
    body_.append(data);
  }
  if (!cutting_) return;
  cutter_.scan(body_);
  if (cutter_.refused()) {
    cutting_ = false;
    std::lock_guard lock(mu_);
    failed_ = true;
    return;
  }
  dispatch(false);
}

void ListPipeline::dispatch(bool all) {
  auto& found = cutter_.found();
  if (!found.empty()) {
    if (pending_.empty()) pending_from_ = found.front().begin;
    pending_.insert(pending_.end(), found.begin(), found.end());
    found.clear();
  }
  if (pending_.empty()) return;
  // Unless flushing, a segment is cut only once its elements span kSegmentBytes, measured from the
  // first pending element's start.
  if (!all && pending_.back().end - pending_from_ < kSegmentBytes) return;
  {
    std::lock_guard lock(mu_);
    segments_.push_back(Segment{std::move(pending_), {}, false, false});
  }
  pending_.clear();
  work_cv_.notify_one();
}

std::optional<std::string> ListPipeline::finish() {
  const bool whole = cutting_ && cutter_.finish(body_);
  if (whole) dispatch(true);
  {
    std::lock_guard lock(mu_);
    if (!whole) failed_ = true;
  }
  stop();
  if (failed_) return std::nullopt;
  return std::move(answer_);
}

void ListPipeline::work() {
  for (;;) {
    std::unique_lock lock(mu_);
    // Never far ahead of the joining: answers waiting to be joined are memory.
    const auto can_claim = [&] { return next_claim_ < segments_.size() && next_claim_ < joined_ + kAhead; };
    work_cv_.wait(lock, [&] { return failed_ || can_claim() || (closing_ && next_claim_ >= segments_.size()); });
    // When the predicate holds but nothing can be claimed, the pipeline is closing and drained, so
    // the worker exits.
    if (failed_ || !can_claim()) return;
    Segment& seg = segments_[next_claim_++];
    ++in_flight_;
    // A buffer an earlier segment was written to: its pages are already there.
    if (!spare_.empty()) {
      seg.out = std::move(spare_.back());
      spare_.pop_back();
    }
    const std::string_view body(body_.data(), body_.size());
    lock.unlock();
    bool ok = false;
    try {
      ok = fn_(body, seg.elements, seg.out).ok();
    } catch (...) {
      // Out of memory and the like: the caller's whole reading decides.
    }
    lock.lock();
    --in_flight_;
    seg.done = true;
    seg.ok = ok;
    // One failed segment ends the whole pipeline. Waking every worker lets them see failed_ and
    // return.
    if (!ok) failed_ = true;
    lock.unlock();
    done_cv_.notify_all();
    if (!ok) work_cv_.notify_all();
  }
}

bool ListPipeline::unique_ids(SegmentAnswer& segment) {
  for (const IdMark& m : segment.ids) {
    // Each mark must leave room for a full kChars id inside the segment's text. A mark too near
    // the end fails the answer.
    if (m.at > segment.text.size() || segment.text.size() - m.at < StableIds::kChars) return false;
    ids_->make_unique(m.key, segment.text.data() + m.at);
  }
  return true;
}

void ListPipeline::join_answers() {
  std::size_t next = 0;
  bool first = true;
  std::unique_lock lock(mu_);
  answer_ += '[';
  for (;;) {
    done_cv_.wait(lock, [&] {
      return failed_ || (next < segments_.size() && segments_[next].done) || (closing_ && next >= segments_.size());
    });
    if (failed_ || next >= segments_.size()) break;
    Segment& seg = segments_[next++];
    SegmentAnswer out = std::move(seg.out);
    seg.elements = {};
    lock.unlock();
    if (ids_ && !unique_ids(out)) {
      lock.lock();
      failed_ = true;
      work_cv_.notify_all();
      break;
    }
    // Each segment wrote "[...]"; its inside joins the answer.
    if (out.text.size() > 2) {
      if (!first) answer_ += ',';
      answer_.append(out.text, 1, out.text.size() - 2);
      first = false;
    }
    joined_records_ += out.ids.size();
    // joined_records_ counts id marks, so the hand-over fires once they reach count. substr(1)
    // drops the opening bracket.
    if (first_ && joined_records_ >= first_->count) {
      hand_over(*first_, std::string_view(answer_).substr(1));
      first_ = nullptr;
    }
    out.text.clear();
    out.ids.clear();
    lock.lock();
    spare_.push_back(std::move(out));
    ++joined_;
    work_cv_.notify_all();
  }
  answer_ += ']';
}

}  // namespace playlist

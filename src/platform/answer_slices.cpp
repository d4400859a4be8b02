#include "platform/answer_slices.h"

#include <algorithm>

#include "json/elements.h"
#include "json/writer.h"

namespace platform {

AnswerSlices::AnswerSlices(std::shared_ptr<const std::string> answer, std::size_t slice_bytes)
    : answer_(std::move(answer)), slice_bytes_(std::max<std::size_t>(slice_bytes, 1)) {
  array_ = !answer_->empty() && (*answer_)[0] == '[';
  if (array_) pos_ = 1;
}

std::string AnswerSlices::next() {
  if (done_) return "0[]";
  return array_ ? array_slice() : text_slice();
}

// Whole elements from pos_ until the slice holds about slice_bytes_ (at least one element).
std::string AnswerSlices::array_slice() {
  const std::string_view text = *answer_;
  const std::size_t start = pos_;
  std::size_t end = start;
  bool last = false;
  for (;;) {
    end = json::element_end(text, end);
    if (end >= text.size() || text[end] != ',') {
      last = true;  // the closing bracket (or the end of a cut-off text)
      break;
    }
    if (end - start >= slice_bytes_) break;
    ++end;
  }
  std::string out;
  out.reserve(end - start + 3);
  out.push_back(last ? '0' : '1');
  out.push_back('[');
  out.append(text.substr(start, end - start));
  out.push_back(']');
  if (last) {
    done_ = true;
    answer_.reset();
  } else {
    pos_ = end + 1;
  }
  return out;
}

std::string AnswerSlices::text_slice() {
  const std::string& text = *answer_;
  // Never between the bytes of one UTF-8 sequence: back to its start, or past its end when the
  // piece would otherwise be empty.
  auto continues = [&](std::size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  std::size_t end = std::min(text.size(), pos_ + slice_bytes_);
  while (end > pos_ && continues(end)) --end;
  if (end == pos_) {
    end = pos_ + 1;
    while (continues(end)) ++end;
  }
  const bool last = end >= text.size();
  std::string out(1, last ? '0' : '1');
  json::append_escaped(out, std::string_view(text).substr(pos_, end - pos_));
  pos_ = end;
  if (last) {
    done_ = true;
    answer_.reset();
  }
  return out;
}

}  // namespace platform

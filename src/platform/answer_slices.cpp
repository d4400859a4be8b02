#include "platform/answer_slices.h"

#include <algorithm>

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

// Walks whole elements from pos_: an element ends at a comma or the closing bracket outside any
// string and any nested value. The text is the program's own writer's output, so it is well formed;
// a truncated text still ends the walk at its end.
std::string AnswerSlices::array_slice() {
  const std::string& text = *answer_;
  const std::size_t start = pos_;
  const std::size_t n = text.size();
  std::size_t i = pos_;
  std::size_t cut = std::string::npos;  // where the slice's elements end
  int depth = 0;
  bool in_string = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (depth > 0 && (c == ']' || c == '}')) {
      --depth;
    } else if (depth == 0 && c == ']') {
      break;  // the answer's closing bracket
    } else if (depth == 0 && c == ',' && i - start >= slice_bytes_) {
      cut = i;
      break;
    }
  }
  std::string out;
  const bool last = cut == std::string::npos;
  const std::size_t end = last ? std::min(i, n) : cut;
  out.reserve(end - start + 3);
  out.push_back(last ? '0' : '1');
  out.push_back('[');
  out.append(text, start, end - start);
  out.push_back(']');
  if (last) {
    done_ = true;
    answer_.reset();
  } else {
    pos_ = cut + 1;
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

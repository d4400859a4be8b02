// Slices of an answer: any text is cut without reading out of bounds and in a bounded number of
// slices; the program's own writing of any value (what commands answer) rebuilds into that value
// whatever the slice size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "json/source.h"
#include "json/writer.h"
#include "platform/answer_slices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t slice_bytes = 1 + data[0] % 64;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto v = json::parse(text);
  const std::string answer = v ? json::to_string(*v) : std::string(text);

  platform::AnswerSlices slices(std::make_shared<const std::string>(answer), slice_bytes);
  json::Array items;
  std::string pieces;
  bool is_text = false;
  std::size_t count = 0;
  while (!slices.done()) {
    if (++count > answer.size() + 2) std::abort();  // every slice takes at least one byte
    std::string s = slices.next();
    if (s.empty() || (s[0] != '0' && s[0] != '1') || (s[0] == '0') != slices.done()) std::abort();
    if (!v) continue;
    auto part = json::parse(std::string_view(s).substr(1));
    if (!part) std::abort();
    if (part->is_array() && !is_text) {
      for (auto& e : part->as_array()) items.push_back(e);
    } else if (part->is_string()) {
      is_text = true;
      pieces += part->as_string();
    } else {
      std::abort();
    }
  }
  if (!v) return 0;
  auto rebuilt = is_text ? json::parse(pieces) : core::Result<json::Value>(json::Value(std::move(items)));
  if (!rebuilt || !(*rebuilt == *v)) std::abort();
  return 0;
}

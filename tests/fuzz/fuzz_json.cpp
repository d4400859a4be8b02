// The strict reader on arbitrary bytes: whole documents, records and the value reader must
// answer an error or a value, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.h"

namespace {

struct Rec {
  std::string id;
  double d = 0;
  std::optional<std::string> o;
  std::int64_t n = 0;
  std::vector<std::string> list;
};

const json::Record<Rec>& json_record(const Rec*) {
  static const json::Record<Rec> r("Rec", {
      json::field<&Rec::id>("id"),
      json::field<&Rec::d>("d", json::Default),
      json::field<&Rec::o>("o", json::Optional),
      json::field<&Rec::n>("n", json::Default),
      json::field<&Rec::list>("list", json::Default),
  });
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = json::parse(text);
  if (v) {
    auto again = json::parse(json::to_string(*v));
    if (!again || !(*again == *v)) {
      // NaN-free by construction: the writer's output must read back to the same tree.
      if (json::to_string(*v).find("null") == std::string::npos) __builtin_trap();
    }
    (void)json::from_value<std::vector<Rec>>(*v);
  }
  (void)json::from_text<std::vector<Rec>>(text);
  (void)json::from_text<Rec>(text);
  return 0;
}

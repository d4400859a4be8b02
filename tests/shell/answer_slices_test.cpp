// A large answer cut into slices: whatever the cut points, the slices rebuild the answer's value.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "json/source.h"
#include "json/writer.h"
#include "platform/answer_slices.h"

namespace {

struct Taken {
  std::vector<std::string> slices;
  core::Result<json::Value> value = core::err("nothing taken");
};

// Takes every slice and rebuilds the value as the page's bridge does.
Taken take_all(const std::string& answer, std::size_t slice_bytes) {
  platform::AnswerSlices s(std::make_shared<const std::string>(answer), slice_bytes);
  Taken t;
  json::Array items;
  std::string text;
  bool is_text = false;
  for (int guard = 0; guard < 100000 && !s.done(); ++guard) {
    t.slices.push_back(s.next());
    auto part = json::parse(std::string_view(t.slices.back()).substr(1));
    if (!part) {
      t.value = core::err("slice " + std::to_string(t.slices.size()) + ": " + part.error());
      return t;
    }
    if (part->is_array() && !is_text) {
      for (auto& e : part->as_array()) items.push_back(e);
    } else if (part->is_string()) {
      is_text = true;
      text += part->as_string();
    } else {
      t.value = core::err("slice is neither elements nor text");
      return t;
    }
  }
  if (!s.done()) return t;
  t.value = is_text ? json::parse(text) : core::Result<json::Value>(json::Value(std::move(items)));
  return t;
}

std::string programmes(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out += R"({"channel_id":"ch.)" + std::to_string(i % 37) + R"(","title":"Show \")" + std::to_string(i) +
           R"(\", part [1,2]","start":"20240101120000 +0000","description":"a, b\\ {c} ünï ✓"})";
  }
  return out + "]";
}

// True when text starts and ends on character boundaries (lead bytes announce their length).
bool whole_characters(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    i += len;
  }
  return true;
}

}  // namespace

TEST(AnswerSlices, SlicesRebuildTheSameValueWhereverTheyAreCut) {
  const std::vector<std::string> answers = {
      "[]",
      "[1]",
      "[1,2,3,4,5]",
      R"(["a,b","]","}{","\"],[","\\",{"k":"v,]"},"\\\""])",
      R"([[1,[2,3]],{"a":[4,{"b":5}]},[],{},null,true,-1.5e-7])",
      R"(["héllo","日本語","✓✓✓","😀"])",
      R"({"a":[1,2],"b":"日本語 text, ünïcode ✓ 😀","c":{"d":[]}})",
      R"("just a string with \"quotes\" and ünï")",
      "42",
      "null",
      programmes(300),
  };
  for (const auto& answer : answers) {
    auto expected = json::parse(answer);
    ASSERT_TRUE(expected) << answer;
    for (std::size_t bytes : {1, 2, 3, 7, 64, 4096, 1 << 20}) {
      Taken t = take_all(answer, bytes);
      ASSERT_TRUE(t.value) << answer << " / " << bytes << ": " << t.value.error();
      EXPECT_EQ(*t.value, *expected) << answer << " / " << bytes;
      ASSERT_FALSE(t.slices.empty());
      for (std::size_t i = 0; i < t.slices.size(); ++i)
        EXPECT_EQ(t.slices[i][0], i + 1 == t.slices.size() ? '0' : '1') << answer << " / " << bytes << " #" << i;
    }
  }
}

TEST(AnswerSlices, AnArraySliceHoldsAboutTheSliceSize) {
  const std::string answer = programmes(2000);
  constexpr std::size_t kBytes = 4096;
  Taken t = take_all(answer, kBytes);
  ASSERT_TRUE(t.value) << t.value.error();
  ASSERT_GT(t.slices.size(), answer.size() / (2 * kBytes));
  std::size_t longest_element = 0;
  for (const auto& e : t.value->as_array()) longest_element = std::max(longest_element, json::to_string(e).size());
  for (const auto& s : t.slices) {
    EXPECT_LE(s.size(), kBytes + longest_element + 3);
    EXPECT_EQ(s[1], '[');
    EXPECT_EQ(s.back(), ']');
  }
}

TEST(AnswerSlices, AnElementLargerThanASliceTravelsWhole) {
  const std::string big(10000, 'x');
  const std::string answer = "[\"" + big + "\",1,\"" + big + "\"]";
  Taken t = take_all(answer, 100);
  ASSERT_TRUE(t.value) << t.value.error();
  ASSERT_EQ(t.slices.size(), 2u);
  EXPECT_EQ(t.slices[0], "1[\"" + big + "\"]");
  EXPECT_EQ(t.slices[1], "0[1,\"" + big + "\"]");
}

TEST(AnswerSlices, TextPiecesNeverSplitACharacter) {
  const std::string answer = R"({"t":"ü✓😀ü✓😀ü✓😀"})";
  for (std::size_t bytes : {1, 2, 3, 5}) {
    platform::AnswerSlices s(std::make_shared<const std::string>(answer), bytes);
    for (int guard = 0; guard < 1000 && !s.done(); ++guard) {
      std::string slice = s.next();
      auto piece = json::parse(std::string_view(slice).substr(1));
      ASSERT_TRUE(piece && piece->is_string()) << slice;
      EXPECT_TRUE(whole_characters(piece->as_string())) << slice;
    }
  }
}

// The pipeline that reads a list while it downloads: segments written on several threads come
// together in document order, a body that grows past its room while workers read it is moved
// safely, and a refused body or a failed segment gives no answer (the caller then reads the
// whole body).
#include "playlist/list_pipeline.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using playlist::ElementSpan;
using playlist::IdKind;
using playlist::IdMark;
using playlist::ListPipeline;
using playlist::SegmentAnswer;
using playlist::StableIds;
using playlist::UniqueIds;

// Writes each element back without its surrounding blanks; fails on an element "bad".
core::Status echo(std::string_view body, const std::vector<ElementSpan>& elements, SegmentAnswer& answer) {
  std::string& out = answer.text;
  out += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::string_view e = body.substr(elements[i].begin, elements[i].end - elements[i].begin);
    while (!e.empty() && e.front() == ' ') e.remove_prefix(1);
    while (!e.empty() && e.back() == ' ') e.remove_suffix(1);
    if (e == "\"bad\"") return core::err("bad element");
    if (i) out += ',';
    out += e;
  }
  out += ']';
  return {};
}

std::optional<std::string> run(const std::string& body, std::size_t piece, std::optional<std::size_t> announced) {
  ListPipeline pipe(echo, 3);
  if (announced) pipe.expect(*announced);
  for (std::size_t at = 0; at < body.size(); at += piece) pipe.append(std::string_view(body).substr(at, piece));
  auto answer = pipe.finish();
  EXPECT_EQ(pipe.body(), body);
  return answer;
}

TEST(ListPipeline, JoinsSegmentsInDocumentOrder) {
  // Many segments: every element is distinct, so any reordering or loss shows.
  std::string body = "[", expected = "[";
  for (int i = 0; i < 100000; ++i) {
    const std::string e = "\"element " + std::to_string(i) + "\"";
    body += (i ? ", " : " ") + e;
    expected += (i ? "," : "") + e;
  }
  body += " ]";
  expected += "]";
  ASSERT_GT(body.size(), 4 * ListPipeline::kSegmentBytes);
  struct Case {
    std::size_t piece;
    std::optional<std::size_t> announced;  // too small an announcement makes the body move
  };
  for (const Case& c : {Case{1000, body.size()}, Case{4093, std::nullopt}, Case{65536, std::size_t(100)},
                        Case{body.size(), body.size()}}) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(run(body, c.piece, c.announced), expected);
  }
  EXPECT_EQ(run(" [ ] ", 1, std::nullopt), "[]");
}

TEST(ListPipeline, NoAnswerForARefusedBodyOrAFailedSegment) {
  std::string late_bad = "[";
  for (int i = 0; i < 40000; ++i) late_bad += "\"" + std::to_string(i) + "\",";
  late_bad += "\"bad\"]";
  for (const std::string& body : {std::string(R"({"a":1})"), std::string("[1,2] 3"), std::string("[1,2"),
                                  std::string("[\"bad\"]"), late_bad}) {
    SCOPED_TRACE(body.substr(0, 20));
    EXPECT_EQ(run(body, 777, std::nullopt), std::nullopt);
  }
}

// Each element is a key; it becomes {"id":"<stable id of the key>","key":<key>}, its id marked.
core::Status keyed(std::string_view body, const std::vector<ElementSpan>& elements, SegmentAnswer& answer) {
  static const StableIds ids("pl", IdKind::Movie);
  answer.text += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string_view key = body.substr(elements[i].begin, elements[i].end - elements[i].begin);
    answer.text += i ? R"(,{"id":")" : R"({"id":")";
    answer.ids.push_back(IdMark{std::string(key), answer.text.size()});
    answer.text += ids(key);
    answer.text += R"(","key":)";
    answer.text += key;
    answer.text += '}';
  }
  answer.text += ']';
  return {};
}

// The same records written one after the other on one thread, ids made unique as they come.
std::string keyed_in_order(const std::vector<std::string>& keys) {
  const StableIds ids("pl", IdKind::Movie);
  UniqueIds unique("pl", IdKind::Movie);
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string id = ids(keys[i]);
    unique.make_unique(keys[i], id);
    out += (i ? R"(,{"id":")" : R"({"id":")") + id + R"(","key":)" + keys[i] + "}";
  }
  return out + "]";
}

// Keys repeat within a segment and across segments far apart (a repeat's id depends on how many
// came before it anywhere in the answer, so workers cannot settle it on their own).
TEST(ListPipeline, IdsAreUniqueAcrossSegmentsAsInDocumentOrder) {
  const auto key = [](int n) { return "\"a key long enough to fill many segments " + std::to_string(n) + "\""; };
  std::vector<std::string> keys;
  for (int i = 0; i < 60000; ++i) keys.push_back(key(i % 7000));  // each 8 or 9 times
  for (int i = 0; i < 50; ++i) keys.push_back(key(42));           // and one many times more
  std::string body = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) body += (i ? "," : "") + keys[i];
  body += "]";
  ASSERT_GT(body.size(), 4 * ListPipeline::kSegmentBytes);
  const std::string expected = keyed_in_order(keys);
  // Every id distinct, and the first of each key keeps its plain id.
  std::set<std::string> distinct;
  for (std::size_t at = expected.find(R"("id":")"); at != std::string::npos; at = expected.find(R"("id":")", at + 1))
    distinct.insert(expected.substr(at + 6, StableIds::kChars));
  EXPECT_EQ(distinct.size(), keys.size());
  EXPECT_NE(expected.find(StableIds("pl", IdKind::Movie)(key(6999))), std::string::npos);

  for (const std::size_t piece : {std::size_t(997), body.size()}) {
    SCOPED_TRACE(piece);
    ListPipeline pipe(keyed, 3, UniqueIds("pl", IdKind::Movie));
    for (std::size_t at = 0; at < body.size(); at += piece) pipe.append(std::string_view(body).substr(at, piece));
    EXPECT_EQ(pipe.finish(), expected);
  }
}

}  // namespace

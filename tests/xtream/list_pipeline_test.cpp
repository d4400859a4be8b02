// The pipeline that reads a list while it downloads: segments written on several threads come
// together in document order, a body that grows past its room while workers read it is moved
// safely, and a refused body or a failed segment gives no answer (the caller then reads the
// whole body).
#include "playlist/list_pipeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using playlist::ElementSpan;
using playlist::ListPipeline;

// Writes each element back without its surrounding blanks; fails on an element "bad".
core::Status echo(std::string_view body, const std::vector<ElementSpan>& elements, std::string& out) {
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

}  // namespace

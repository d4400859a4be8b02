// Cutting a list document into its elements as the bytes arrive: where the cuts fall (strings,
// escapes and nesting), which bodies are refused, and that the cuts do not depend on how the
// body was split on its way in.
#include "playlist/list_cutter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using playlist::ListCutter;

struct Cut {
  bool whole = false;   // finish: a list and nothing but white space after it
  bool refused = false;
  std::vector<std::string> elements;
};

// Feeds the body in pieces of `piece` bytes (0: at once), scanning after each one as a download
// would, and collects the elements.
Cut cut(const std::string& body, std::size_t piece) {
  ListCutter c;
  Cut out;
  std::string seen;
  auto collect = [&] {
    for (const auto& e : c.found()) out.elements.push_back(seen.substr(e.begin, e.end - e.begin));
    c.found().clear();
  };
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t n = piece == 0 ? body.size() : std::min(piece, body.size() - at);
    seen.append(body, at, n);
    at += n;
    c.scan(seen);
    collect();
  }
  out.whole = c.finish(seen);
  collect();
  out.refused = c.refused();
  return out;
}

std::string nested(int depth) {
  return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']');
}

struct Case {
  const char* name;
  std::string body;
  bool whole;
  bool refused;
  std::vector<std::string> elements;
};

TEST(ListCutter, CutsAtTopLevelCommasOnly) {
  // A backslash run that ends right at a 64-byte block boundary, before a quote.
  const std::string pad(60, 'p');
  const std::vector<Case> cases = {
      {"empty", "[]", true, false, {}},
      {"empty with blanks", " \r\n[ \t]\n", true, false, {}},
      {"numbers", "[1,22 , 333]", true, false, {"1", "22 ", " 333"}},
      {"brackets and commas in strings", R"([{"a":"x,]}"},{"b":[1,{"c":"[,"}]}])", true, false,
       {R"({"a":"x,]}"})", R"({"b":[1,{"c":"[,"}]})"}},
      {"escaped quotes", R"(["a\"],[", "b\\", "c\\\"d,"])", true, false, {R"("a\"],[")", R"( "b\\")", R"( "c\\\"d,")"}},
      {"backslashes across a block boundary", "[\"" + pad + "\\\\\",\"x\\\"\"]", true, false,
       {"\"" + pad + "\\\\\"", "\"x\\\"\""}},
      {"an empty element is handed out", "[1,]", true, false, {"1", ""}},
      {"blanks after the list", "[1]  \n", true, false, {"1"}},
      {"text after the list", "[1]x", false, false, {"1"}},
      {"a second list", "[1][2]", false, true, {"1"}},
      {"cut short", "[1,2", false, false, {"1"}},
      {"an object", R"({"a":[1,2]})", false, true, {}},
      {"text before", "x[1]", false, true, {}},
      {"byte order mark", "\xEF\xBB\xBF[1]", false, true, {}},
      {"mismatched close", "[1}", false, true, {}},
      {"form feed where a comma goes", "[1\f2]", false, true, {}},
      {"not JSON", "<html>oops</html>", false, false, {}},
      {"nesting a strict reading takes", "[" + nested(99) + "]", true, false, {nested(99)}},
      {"nesting too deep to be sure of", "[" + nested(100) + "]", false, true, {}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(64), std::size_t(65)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Cut got = cut(c.body, piece);
      EXPECT_EQ(got.whole, c.whole);
      EXPECT_EQ(got.refused, c.refused);
      if (!c.refused) EXPECT_EQ(got.elements, c.elements);
    }
  }
}

}  // namespace

// Lists in UTF-16 made readable: what libmpv would read, the proxy reads the same.
#include "proxy/utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16Text, ReadAsLibmpvReadsIt) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"little-endian", std::string("\xFF\xFE#\0E\0\n\0", 8), "#E\n"},
      {"big-endian", std::string("\xFE\xFF\0#\0E\0\n", 8), "#E\n"},
      {"beyond ASCII", std::string("\xFF\xFE\xE9\0\xAC\x20", 6), "\xC3\xA9\xE2\x82\xAC"},
      {"a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"a lone surrogate", std::string("\xFF\xFE\x3D\xD8#\0", 6), "\xEF\xBF\xBD#"},
      {"an odd byte at the end", std::string("\xFF\xFE#\0E", 5), "#\xEF\xBF\xBD"},
      {"the mark alone", "\xFF\xFE", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::utf8_from_utf16(c.in), c.out) << c.name;
  EXPECT_TRUE(proxy::starts_with_utf16_bom("\xFE\xFF"));
  EXPECT_FALSE(proxy::starts_with_utf16_bom("\xEF\xBB\xBF#EXTM3U"));
}

}  // namespace

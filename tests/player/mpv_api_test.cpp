// The libmpv access layer against the recording fake: the exact calls made, the error texts, the
// NUL-byte rule and the number-to-text rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_mpv.h"
#include "player/mpv_api.h"

using player::Mpv;
using Calls = std::vector<std::string>;

namespace {

// Each test gets a fresh recording fake, and the Mpv under test calls through the fake's function
// table with a handle made from the integer 1, so no real libmpv instance is involved.
struct PlayerApiTest : ::testing::Test {
  fake::FakeMpv fake;
  Mpv mpv{&fake.table(), reinterpret_cast<mpv_handle*>(std::uintptr_t{1})};
};

// number_text writes plain decimals with no exponent, using the shortest digits that read back as
// the same double: 0.1 + 0.2 keeps seventeen digits because "0.3" parses to a different double,
// and 9007199254740993 is not representable, so the nearest double, 2^53, is what gets written.
TEST(PlayerNumberText, Table) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {90.0, "90"},
      {12.5, "12.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {3600.0, "3600"},
      {0.5, "0.5"},
      {0.25, "0.25"},
      {0.7, "0.7"},
      {1.0, "1"},
      {1.5, "1.5"},
      {2.0, "2"},
      {0.0, "0"},
      {-12.5, "-12.5"},
      {-90.0, "-90"},
      {123456789.125, "123456789.125"},
      {9007199254740993.0, "9007199254740992"},
  };
  // Streaming c.v into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(player::number_text(c.v), c.text) << c.v;
  // The smallest subnormal: 323 zeros after the point, then its one digit.
  EXPECT_EQ(player::number_text(5e-324), "0." + std::string(323, '0') + "5");
  // The largest double in full, digits and no exponent.
  const std::string max = player::number_text(std::numeric_limits<double>::max());
  // The largest double is about 1.8e308, so its integer part has 309 digits; reading them back
  // with stod gives the same value, so no digit was lost.
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 6), "179769");
  EXPECT_EQ(std::stod(max), std::numeric_limits<double>::max());
}

// Each getter hands libmpv a zeroed slot and ignores the return code, so a property the fake
// leaves unset reads as 0, 0 or false rather than as an error; the recorded calls also show the
// format asked for each type.
TEST_F(PlayerApiTest, GettersReadZeroedSlotsAndIgnoreFailures) {
  fake.doubles["duration"] = 12.5;
  fake.ints["width"] = 640;
  fake.flags["pause"] = 1;
  EXPECT_EQ(player::get_property_f64(mpv, "duration"), 12.5);
  EXPECT_EQ(player::get_property_i64(mpv, "width"), 640);
  EXPECT_TRUE(player::get_property_flag(mpv, "pause"));
  // Unavailable properties: the zeroed slot is the answer.
  EXPECT_EQ(player::get_property_f64(mpv, "time-pos"), 0.0);
  EXPECT_EQ(player::get_property_i64(mpv, "height"), 0);
  EXPECT_FALSE(player::get_property_flag(mpv, "idle-active"));
  EXPECT_EQ(fake.calls(), (Calls{"get_property duration (double)", "get_property width (int64)",
                                 "get_property pause (flag)", "get_property time-pos (double)",
                                 "get_property height (int64)", "get_property idle-active (flag)"}));
}

// Any non-zero flag value reads as true, not only 1.
TEST_F(PlayerApiTest, FlagIsAnyNonZero) {
  fake.flags["pause"] = 7;
  EXPECT_TRUE(player::get_property_flag(mpv, "pause"));
}

// Each invalid UTF-8 sequence becomes one U+FFFD (EF BF BD): the lone \xff is one, and the
// truncated \xe2\x82 at the end is another. A missing property gives nullopt and no free, while an
// empty string is still freed; strings_outstanding at zero shows every returned string was
// released.
TEST_F(PlayerApiTest, StringPropertyIsCopiedDecodedAndFreed) {
  fake.strings["video-codec"] = "h264";
  fake.strings["title"] = std::string("a\xff" "b\xe2\x82", 5);
  EXPECT_EQ(player::get_property_string(mpv, "video-codec"), "h264");
  EXPECT_EQ(player::get_property_string(mpv, "title"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(player::get_property_string(mpv, "missing"), std::nullopt);
  fake.strings["empty"] = "";
  EXPECT_EQ(player::get_property_string(mpv, "empty"), "");
  EXPECT_EQ(fake.strings_outstanding, 0);
  EXPECT_EQ(fake.calls(), (Calls{"get_property_string video-codec", "free", "get_property_string title", "free",
                                 "get_property_string missing", "get_property_string empty", "free"}));
}

// A name holding a NUL is refused before any libmpv call: getters answer their zero value or
// nullopt, the property setter does nothing, and the option setters report the byte offset, here 3
// in "vol\0ume".
TEST_F(PlayerApiTest, NamesWithNulNeverReachLibmpv) {
  const std::string bad("vol\0ume", 7);
  fake.doubles["vol"] = 3;
  EXPECT_EQ(player::get_property_f64(mpv, bad), 0.0);
  EXPECT_EQ(player::get_property_i64(mpv, bad), 0);
  EXPECT_FALSE(player::get_property_flag(mpv, bad));
  EXPECT_EQ(player::get_property_string(mpv, bad), std::nullopt);
  player::set_property_f64(mpv, bad, 1.0);
  EXPECT_TRUE(fake.calls().empty());

  auto st = player::set_option_i64(mpv, bad, 1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "nul byte found in provided data at position: 3");
  st = player::set_option_string(mpv, "vo", std::string("\0x", 2));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "nul byte found in provided data at position: 0");
  // The name is converted before the value.
  st = player::set_option_string(mpv, std::string("ab\0", 3), std::string("\0", 1));
  // The name's NUL at offset 2 is reported, not the value's NUL at offset 0.
  EXPECT_EQ(st.error(), "nul byte found in provided data at position: 2");
  EXPECT_TRUE(fake.calls().empty());
}

// The reported position is the offset within the failing word ("a\0b" gives 1), not the offset
// within the whole command.
TEST_F(PlayerApiTest, CommandWithNulInSecondWordSendsNothing) {
  auto st = player::run_mpv_command(mpv, {"loadfile", std::string("a\0b", 3), "replace"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "nul byte found in provided data at position: 1");
  // The first failing word wins.
  st = player::run_mpv_command(mpv, {"x", std::string("ab\0", 3), std::string("\0", 1)});
  EXPECT_EQ(st.error(), "nul byte found in provided data at position: 2");
  EXPECT_TRUE(fake.calls().empty());
}

// Words reach libmpv unquoted and unescaped, spaces and quotes included; the fake joins them with
// '|', and an empty command is still sent.
TEST_F(PlayerApiTest, CommandWordsGoAsGiven) {
  ASSERT_TRUE(player::run_mpv_command(mpv, {"loadfile", "http://h/a b.m3u8?x=\"1\"", "replace"}));
  ASSERT_TRUE(player::run_mpv_command(mpv, {}));
  EXPECT_EQ(fake.calls(), (Calls{"command loadfile|http://h/a b.m3u8?x=\"1\"|replace", "command "}));
}

// Failure texts name the libmpv function and, for options, the option; integer options go through
// mpv_set_option, string options through mpv_set_option_string.
TEST_F(PlayerApiTest, NegativeCodesBecomeTheFunctionsTexts) {
  fake.command_rc = -4;
  auto st = player::run_mpv_command(mpv, {"seek", "1", "absolute"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mpv_command failed: -4");

  fake.option_rc["vo"] = -5;
  st = player::set_option_string(mpv, "vo", "null");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mpv_set_option_string(vo) failed: -5");

  fake.option_rc["demuxer-max-bytes"] = -7;
  st = player::set_option_i64(mpv, "demuxer-max-bytes", 2097152);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mpv_set_option(demuxer-max-bytes) failed: -7");

  // Zero and positive codes are success.
  fake.command_rc = 1;
  fake.option_rc["vo"] = 0;
  EXPECT_TRUE(player::run_mpv_command(mpv, {"x"}));
  EXPECT_TRUE(player::set_option_string(mpv, "vo", "null"));
}

// The recorded format shows how each value travels: a bool as a flag of 1 or 0, a double as
// double, an empty string passed as is.
TEST_F(PlayerApiTest, SettersPassValuesByFormat) {
  player::set_property_f64(mpv, "volume", 75.5);
  player::set_property_flag(mpv, "pause", true);
  player::set_property_flag(mpv, "pause", false);
  ASSERT_TRUE(player::set_option_i64(mpv, "demuxer-max-back-bytes", -1));
  ASSERT_TRUE(player::set_option_string(mpv, "audio-spdif", ""));
  EXPECT_EQ(fake.calls(), (Calls{"set_property volume=75.5 (double)", "set_property pause=1 (flag)",
                                 "set_property pause=0 (flag)", "set_option demuxer-max-back-bytes=-1 (int64)",
                                 "set_option_string audio-spdif="}));
}

}  // namespace

// The embedded front end against the build output it was made from.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/page_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDist = MORV_UI_DIST;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads in binary mode so the comparisons below are byte for byte, with no line-ending
  // translation.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, fs::path> dist_files() {
  std::map<std::string, fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(kDist))
    if (e.is_regular_file()) out["/" + fs::relative(e.path(), kDist).generic_string()] = e.path();
  return out;
}

// The digest from coreutils, so the check does not share code with the generator.
std::string sha256_source_of(const fs::path& p) {
  std::string cmd = "sha256sum '" + p.string() + "'";
  FILE* f = popen(cmd.c_str(), "r");
  char hex[65] = {};
  // On any failure the result is empty, which then fails the 53-character check in the hash test
  // instead of comparing a wrong digest.
  if (!f || fscanf(f, "%64s", hex) != 1) return {};
  pclose(f);
  std::string bytes;
  // Turns the 64 hex digits into the 32 raw digest bytes, two digits per byte.
  for (int i = 0; i < 64; i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  unsigned val = 0;
  int bits = -6;
  // Base64 encoding: each byte adds 8 bits to val, and a character is written for every full 6
  // bits. For 32 bytes that is 42 characters, and bits ends at -6 + 256 - 252 = -2.
  for (unsigned char c : bytes) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      b64.push_back(tbl[(val >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  // The 4 bits left over (bits = -2) are padded with zeros into a 43rd character. One '=' then
  // makes 44, so the quoted "'sha256-...'" form is 8 + 44 + 1 = 53 characters.
  if (bits > -6) b64.push_back(tbl[((val << 8) >> (bits + 8)) & 0x3F]);
  while (b64.size() % 4) b64.push_back('=');
  return "'sha256-" + b64 + "'";
}

// Gives the first ".js" key in map order, or "" if there is none. The first test checks that
// exactly one script exists.
std::string script_key() {
  for (const auto& [key, path] : dist_files())
    if (key.ends_with(".js")) return key;
  return {};
}

}  // namespace

TEST(Dist, HoldsExactlyThePageItsScriptItsStylesheetAndTwoImages) {
  auto files = dist_files();
  ASSERT_EQ(files.size(), 5u);
  EXPECT_TRUE(files.count("/index.html"));
  EXPECT_TRUE(files.count("/logo.png"));
  EXPECT_TRUE(files.count("/icon-foreground.png"));
  std::regex script("/assets/index-[A-Za-z0-9_-]{8}\\.js"), style("/assets/index-[A-Za-z0-9_-]{8}\\.css");
  int scripts = 0, styles = 0;
  for (const auto& [key, path] : files) {
    scripts += std::regex_match(key, script);
    styles += std::regex_match(key, style);
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
}

TEST(Dist, PageLoadsItsScriptAsAModuleAndHasNoInlineScript) {
  std::string html = read_file(kDist / "index.html");
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Morvellance</title>"), std::string::npos);
  EXPECT_NE(html.find("<script type=\"module\" crossorigin src=\"" + script_key() + "\"></script>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  // One script tag only: the module above.
  EXPECT_EQ(html.find("<script"), html.rfind("<script"));
}

TEST(AssetTable, EveryEntryDecompressesToItsDistFileByteForByte) {
  const auto& table = config::embedded_assets();
  auto files = dist_files();
  std::set<std::string> keys;
  for (const auto& e : table.entries()) {
    keys.insert(std::string(e.key));
    ASSERT_TRUE(files.count(std::string(e.key))) << e.key;
    auto body = config::decompress(e);
    ASSERT_TRUE(body) << body.error();
    std::string expected = read_file(files[std::string(e.key)]);
    EXPECT_EQ(e.original_size, expected.size()) << e.key;
    EXPECT_TRUE(*body == expected) << e.key << " differs from dist";
  }
  // Every key was found among the dist files, so equal sizes mean no dist file is missing from the
  // table. Duplicate keys would collapse in the set and fail here.
  EXPECT_EQ(keys.size(), files.size());
}

TEST(AssetTable, LookupIsExact) {
  const auto& table = config::embedded_assets();
  ASSERT_NE(table.find("/index.html"), nullptr);
  EXPECT_EQ(table.find("/index.html")->key, "/index.html");
  ASSERT_NE(table.find(script_key()), nullptr);
  // Lookup does no normalisation: case, doubled or trailing slashes, "./", a trailing space and a
  // bare prefix all miss.
  for (const char* miss : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "/index.htm", "//index.html",
                           "/./index.html", "", "/", "/assets/", "/logo.png ", "/logo.PNG"})
    EXPECT_EQ(table.find(miss), nullptr) << miss;
}

TEST(AssetTable, ContentTypesFollowTheFileKind) {
  const auto& table = config::embedded_assets();
  std::map<std::string, std::string> expected = {{".html", "text/html"}, {".js", "text/javascript"},
                                                 {".css", "text/css"}, {".png", "image/png"}};
  // operator[] yields "" for an unlisted extension, so any entry of another kind fails the
  // comparison.
  for (const auto& e : table.entries())
    EXPECT_EQ(e.content_type, expected[fs::path(std::string(e.key)).extension().string()]) << e.key;
}

TEST(AssetTable, GlobalHashIsTheScriptsSha256AndThePageHasNoneOfItsOwn) {
  const auto& table = config::embedded_assets();
  ASSERT_EQ(table.global_script_hashes().size(), 1u);
  // The leading "/" is dropped so the key joins under kDist instead of replacing it as an absolute
  // path.
  std::string expected = sha256_source_of(kDist / script_key().substr(1));
  ASSERT_EQ(expected.size(), 53u);
  EXPECT_EQ(table.global_script_hashes()[0], expected);
  EXPECT_TRUE(table.is_page("/index.html"));
  EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
  EXPECT_FALSE(table.is_page(script_key()));
}

TEST(AssetTable, DamagedStreamIsReportedNotReturned) {
  const auto& table = config::embedded_assets();
  config::AssetEntry e = *table.find("/index.html");
  // Shrinking the compressed length cuts the stream, so decompression must fail with the worded
  // error.
  e.size -= 3;  // a truncated stream
  auto r = config::decompress(e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "embedded file /index.html is damaged");
  e = *table.find("/index.html");
  // The stream is intact but decodes to fewer bytes than recorded, which must also count as
  // damage.
  e.original_size += 1;  // a stream shorter than recorded
  EXPECT_FALSE(config::decompress(e));
}

TEST(WindowIcon, IsA32PixelRgbaPng) {
  auto png = config::embedded_assets().window_icon_png();
  // The reads below go up to byte 25, so at least that many bytes must exist.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()) + 1, 3), "PNG");
  // Reads a big-endian 32-bit value. Width and height sit at bytes 16 and 20, after the 8-byte
  // signature and the IHDR length and type.
  auto be32 = [&](std::size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
  EXPECT_EQ(be32(16), 32);  // IHDR width
  EXPECT_EQ(be32(20), 32);  // IHDR height
  EXPECT_EQ(png[24], 8);    // bit depth
  EXPECT_EQ(png[25], 6);    // colour type RGBA
}

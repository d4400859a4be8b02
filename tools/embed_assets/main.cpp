// Build-time tool: turns the front-end build output into the program's embedded-file table.
//
//   embed_assets <dist dir> <window icon png> <output .cpp>
//
// Every file under dist becomes one entry keyed by its URL path and stored as one brotli stream
// (window 22); each script file adds its SHA-256 hash source to the global list; each HTML page
// gets the hash sources of its inline scripts.
#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sha256.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string content_type(const std::string& ext) {
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".txt") return "text/plain";
  return "application/octet-stream";
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 1024, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// The contents of <script> elements that have no src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    auto tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    auto close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    std::string tag = lower.substr(pos, tag_end - pos);
    bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                   tag.find("\nsrc=") != std::string::npos;
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Octal escapes throughout: never ambiguous with the next byte, and fast for the compiler.
void write_bytes(std::ostream& os, const std::string& bytes) {
  os << "\"";
  std::size_t col = 0;
  for (unsigned char c : bytes) {
    if (col == 40) {
      os << "\"\n    \"";
      col = 0;
    }
    char buf[5];
    buf[0] = '\\';
    buf[1] = static_cast<char>('0' + ((c >> 6) & 7));
    buf[2] = static_cast<char>('0' + ((c >> 3) & 7));
    buf[3] = static_cast<char>('0' + (c & 7));
    os.write(buf, 4);
    ++col;
  }
  os << "\"";
}

struct File {
  std::string key;
  std::string type;
  std::string compressed;
  std::size_t original_size;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <dist dir> <window icon png> <output .cpp>\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    std::vector<File> files;
    std::vector<std::string> global_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;

    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), dist).generic_string();
      std::string data = read_file(e.path());
      std::string ext = e.path().extension().string();
      File f{"/" + rel, content_type(ext), brotli(data), data.size()};
      if (ext == ".js" || ext == ".mjs") global_hashes.push_back(embed::sha256_source(data));
      if (ext == ".html") {
        std::vector<std::string> hashes;
        for (const auto& s : inline_scripts(data)) hashes.push_back(embed::sha256_source(s));
        pages.emplace_back(f.key, std::move(hashes));
      }
      files.push_back(std::move(f));
    }
    if (pages.empty()) throw std::runtime_error("no HTML page under " + dist.string());
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    std::sort(global_hashes.begin(), global_hashes.end());
    std::sort(pages.begin(), pages.end());
    const std::string icon = read_file(argv[2]);

    std::ostringstream os;
    os << "// Generated by tools/embed_assets from the front-end build; do not edit.\n"
       << "#include \"config/asset_table.h\"\n\nnamespace config {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      os << "// " << files[i].key << "\nconst unsigned char kData" << i << "[" << files[i].compressed.size() + 1
         << "] =\n    ";
      write_bytes(os, files[i].compressed);
      os << ";\n\n";
    }
    os << "const unsigned char kWindowIcon[" << icon.size() + 1 << "] =\n    ";
    write_bytes(os, icon);
    os << ";\n\nconst AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      os << "    {" << quoted(files[i].key) << ", " << quoted(files[i].type) << ", kData" << i << ", "
         << files[i].compressed.size() << ", " << files[i].original_size << "},\n";
    os << "};\n\n";
    os << "constexpr std::string_view kGlobalHashes[] = {";
    for (const auto& h : global_hashes) os << quoted(h) << ", ";
    os << "\"\"};\n\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      os << "constexpr std::string_view kPage" << i << "[] = {";
      for (const auto& h : pages[i].second) os << quoted(h) << ", ";
      os << "\"\"};\n";
    }
    os << "\nconst PageScriptHashes kPages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
      os << "    {" << quoted(pages[i].first) << ", std::span<const std::string_view>(kPage" << i << ", "
         << pages[i].second.size() << ")},\n";
    os << "};\n\n}  // namespace\n\n"
       << "const AssetTable& embedded_assets() {\n"
       << "  static const AssetTable table{std::span<const AssetEntry>(kEntries),\n"
       << "                                std::span<const std::string_view>(kGlobalHashes, "
       << global_hashes.size() << "),\n"
       << "                                std::span<const PageScriptHashes>(kPages, " << pages.size() << "),\n"
       << "                                std::span<const unsigned char>(kWindowIcon, " << icon.size() << ")};\n"
       << "  return table;\n}\n\n"
       << "}  // namespace config\n";

    const std::string text = os.str();
    const fs::path out = argv[3];
    fs::create_directories(out.parent_path());
    const fs::path tmp = out.string() + ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o << text;
      if (!o) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, out);
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

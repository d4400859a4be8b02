// A private data folder for one test: XDG_DATA_HOME points into a fresh temporary folder, removed
// at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace storetest {

// Gives one test its own data folder and removes it again when the object is destroyed.
class TempHome {
 public:
  TempHome() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "morv-store-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    // Owner rights are restored on the root so remove_all can delete its entries; errors from both
    // calls are swallowed through ec.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path dir() const { return root_ / "com.morvellance.app"; }
  std::filesystem::path file(const std::string& name) const { return dir() / name; }

  void put(const std::string& name, const std::string& bytes) const {
    // A fresh root has no app folder yet, so it is created before the write; an existing file is
    // replaced.
    std::filesystem::create_directories(dir());
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const { return slurp(file(name)); }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
};

}  // namespace storetest

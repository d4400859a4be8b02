// Test media made at test time with Debian's ffmpeg, in a private temporary folder that goes away
// with the Clip.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace clip {

// A private folder (0700) under $TMPDIR or /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

class Clip {
 public:
  // A 6-second Matroska file: video (160x120, mpeg4), two audio tracks ("English"/eng 440 Hz,
  // "Deutsch"/ger 880 Hz) and one subtitle track (eng). path() is empty when ffmpeg failed.
  Clip();
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// Calls cond every 20 ms until it holds or limit has passed; answers the last result.
bool poll_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace clip

// Test media made at test time with Debian's ffmpeg, in a private temporary folder that goes away
// with the Clip.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/http_server.h"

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

// Clips served over loopback http, as a provider serves films: the players open network
// addresses only. The files live in a private folder that goes away with the host.
class ClipHost {
 public:
  ClipHost();
  // Makes dir/name with ffmpeg from args (inputs and encoding, the output path is added) and
  // answers its address; "" when ffmpeg failed.
  std::string make(const std::string& name, const std::vector<std::string>& args);
  // Serves a copy of file under its own name; "" when it could not be copied.
  std::string serve_copy(const std::filesystem::path& file);
  std::string url(const std::string& name) const { return server_.url("/media/" + name); }
  testsupport::HttpServer& server() { return server_; }
  // Whether a request for path (without its query) has come since the last clear_requests.
  bool asked_for(const std::string& path) const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  testsupport::HttpServer server_;
};

// Calls cond every 20 ms until it holds or limit has passed; answers the last result.
bool poll_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Whether a stream plays as one stream, read through position (its position in seconds; zero or
// less when the player has none): from the first position read, it climbs past `boundaries`
// segments of `segment` seconds and never falls back on the way. A list whose segments play as
// files of their own restarts at each segment and never climbs that far; a stream that never
// starts never climbs. Reads every 20 ms for up to limit.
::testing::AssertionResult plays_continuously(const std::function<double()>& position, double segment,
                                              int boundaries,
                                              std::chrono::milliseconds limit = std::chrono::seconds(90));

}  // namespace clip

// The updater: the version document, the installer download with progress, and its launch.
//
// Requests send "Morvellance-Updater/1.0". The version document is read whole (capped at 16 MiB)
// after its status was checked; the installer is streamed to a file chunk by chunk and never held
// in memory.
//
// The installer's safety rests on three rules: its address must be https (plain http only from
// 127.0.0.1, and only when the test setting allows it), and so must every address a redirect
// leads through (each hop is judged before it is connected to), the file is created fresh
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0700) in a per-user folder of the temporary directory that
// only this user may enter, and install_update starts nothing but a file that download_update
// completed in this run and that is still the same file. One download runs at a time.
//
// Log lines go to standard error as "[updater] {}"; addresses in them lose any user name and
// password written into them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/codec.h"
#include "metadata/settings.h"

namespace metadata {

struct VersionEntry {
  std::string version;
  std::string url;
};
struct VersionInfo {
  VersionEntry android;
  VersionEntry desktop;
};
struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

const json::Record<VersionEntry>& json_record(const VersionEntry*);
const json::Record<VersionInfo>& json_record(const VersionInfo*);
const json::Record<DownloadProgress>& json_record(const DownloadProgress*);

inline constexpr std::string_view kUpdaterUserAgent = "Morvellance-Updater/1.0";
inline constexpr std::string_view kProgressEvent = "update-download-progress";
inline constexpr std::uint64_t kProgressStep = 262144;  // bytes between two progress events
inline constexpr std::string_view kNotDownloaded = "Failed to launch installer: not a downloaded installer";
inline constexpr std::string_view kDownloadBusy = "Another update download is already running";
inline constexpr std::string_view kNotHttps = "Request failed: the installer address must use https";
// An installer announced or grown past Settings::max_installer_bytes; its partial file is removed.
std::string too_large_text(std::uint64_t max_bytes);

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string status_text(long code);
// "No such file or directory (os error 2)".
std::string os_error_text(int err);
// "[updater] {msg}" and a line break, with every control character of msg written as "\xNN", so
// that text from the page (an address, a file name) cannot start a line of its own.
std::string updater_log_line(std::string_view msg);
// Writes updater_log_line(msg) to standard error in one write.
void log_updater(std::string_view msg);

core::Result<VersionInfo> fetch_version_info(const Settings& s);

// The error text for a file name that is not a bare name (empty, only dots, or holding "/", "\",
// ":" or a control character, NUL included); nullopt for a good one.
std::optional<std::string> check_filename(std::string_view filename);

// Counts written bytes and says when a progress event is due: once the count has grown by
// kProgressStep or more since the last event.
class ProgressThinner {
 public:
  bool add(std::uint64_t n) {
    count_ += n;
    if (count_ - last_ < kProgressStep) return false;
    last_ = count_;
    return true;
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
  std::uint64_t last_ = 0;
};

// The per-user folder under $TMPDIR (default /tmp) where installers are saved.
std::string updater_temp_dir();

struct DownloadHooks {
  std::function<void(const DownloadProgress&)> progress;  // runs on the downloading thread
  std::function<void(std::string_view)> log = log_updater;
};

// Returns the saved file's full path. The last progress event is sent before this returns.
core::Result<std::string> download_update(const Settings& s, const std::string& url, const std::string& filename,
                                          const DownloadHooks& hooks);

// Starts the installer detached (no shell, no arguments, output to /dev/null) and returns once
// the process exists.
core::Status install_update(const std::string& path);

}  // namespace metadata

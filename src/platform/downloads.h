// Files the page saves through the web view (the category export): which downloads the shell
// accepts, the name a file is saved under, and a fresh file in the download folder for it.
//
// Only a blob: address of our own page's origin is accepted: the page makes the file itself,
// nothing is fetched from elsewhere. The page's suggested name is used only when it is a plain
// file name; a name already taken gets " (2)", " (3)", ... before its extension. Nothing here
// touches GTK; errors are texts for the log.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

// True for a download our page started: a blob: address of the page's origin.
bool download_allowed(std::string_view uri);

// The name to save a suggested file name under: a plain name (no folder, not hidden, no control
// characters, at most 255 bytes), or an error.
core::Result<std::string> download_file_name(std::string_view suggested);

// Creates a new, empty file in dir (0600) named name, or the first free "stem (n).ext", and
// returns its path; the file is created exclusively, so two saves never share one.
core::Result<std::string> reserve_download_file(const std::string& dir, const std::string& name);

}  // namespace platform

// Bodies in the content codings providers send (gzip, deflate, br), made with the same libraries
// the program decodes with.
#pragma once

#include <string>

namespace testsupport {

std::string gzip_coded(const std::string& plain);
// zlib_wrapped false: the raw deflate some servers send as "deflate".
std::string deflate_coded(const std::string& plain, bool zlib_wrapped = true);
std::string brotli_coded(const std::string& plain);

}  // namespace testsupport

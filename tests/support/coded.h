// Bodies in the content codings providers send (gzip, deflate, br), made with the same libraries
// the program decodes with. Failures throw.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// plain deflated at level, wrapped as zlib's window_bits say (15: zlib, -15: raw, 16 + 15: gzip).
std::string zlib_coded(std::string_view plain, int window_bits, int level = 9);
std::string gzip_coded(std::string_view plain);
// zlib_wrapped false: the raw deflate some servers send as "deflate".
std::string deflate_coded(std::string_view plain, bool zlib_wrapped = true);
// quality 0-11, window 10-24 (bits).
std::string brotli_coded(std::string_view plain, int quality = 11, int window = 22);

}  // namespace testsupport

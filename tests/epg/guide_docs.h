// Small guide documents and gzip for the guide tests.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace epgtest {

// Compresses data in a single deflate call; adding 16 to MAX_WBITS asks zlib for a gzip header and
// trailer instead of the zlib wrapper. The output is sized from deflateBound plus 32 spare bytes
// so that Z_FINISH can finish in one call, then shrunk to total_out; any result other than
// Z_STREAM_END throws.
inline std::string gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// One programme element.
inline std::string programme(const std::string& channel, const std::string& title,
                             const std::string& start = "20240301120000 +0100") {
  // Channel and title go in unescaped, so callers choose the entities and raw bytes the reader
  // meets; the stop time is fixed.
  return "<programme start=\"" + start + "\" stop=\"20240301130000 +0100\" channel=\"" + channel +
         "\"><title lang=\"en\">" + title + "</title></programme>\n";
}

// The programmes sit after an XML declaration, a document type and one channel element inside the
// tv root.
inline std::string guide(const std::string& programmes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n"
         "<channel id=\"one\"><display-name>One</display-name></channel>\n" +
         programmes + "</tv>\n";
}

}  // namespace epgtest

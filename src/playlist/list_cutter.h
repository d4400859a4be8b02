// Cuts a JSON list document into the texts of its top-level elements while it downloads, so that
// the elements can be read on several threads before the body is complete.
//
// The cutter only finds where each element begins and ends (top-level commas outside strings)
// and checks the shape around them: white space, '[', the elements, ']', white space. It does
// not judge the elements: each one is read strictly on its own afterwards, and when every one
// of them reads, the document is exactly that list (the pieces and the commas between them make
// up the whole text). Anything the cutter is not sure of (another top-level value, nesting
// deeper than a strict reading allows, bytes after the list) makes it refuse the body, and the
// caller then reads the whole body as one document, which gives the exact error text.
//
// Not thread-safe: one cutter follows one body on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace playlist {

struct ElementSpan {
  std::size_t begin;  // offset of the element's first byte in the body (white space included)
  std::size_t end;    // one past its last byte
};

class ListCutter {
 public:
  // Looks at the bytes of `body` not seen yet. `body` is everything received so far: the bytes
  // of the last call plus what came since (the buffer may have moved). Only whole 64-byte blocks
  // are looked at; finish takes the rest.
  void scan(std::string_view body);

  // At the end of the body: looks at what is left. True when the body has the shape of a list
  // and nothing but white space follows it; the last element has then been handed out by take.
  bool finish(std::string_view body);

  // Elements found since the last call, in document order.
  std::vector<ElementSpan>& found() { return found_; }

  bool refused() const { return refused_; }

 private:
  enum class Where { Before, Inside, After };

  void block(const char* p, std::size_t at);
  void structural(char c, std::size_t at);

  std::string_view body_;  // the body as last given
  Where where_ = Where::Before;
  bool refused_ = false;
  std::size_t scanned_ = 0;      // bytes looked at
  std::size_t element_from_ = 0;  // start of the element being read
  std::size_t elements_ = 0;      // handed out so far
  std::size_t list_end_ = 0;      // offset just past the closing ']'
  int depth_ = 0;
  bool in_string_ = false;   // the block before ended inside a string
  bool after_backslash_ = false;  // the block before ended with a backslash
  std::vector<ElementSpan> found_;
};

}  // namespace playlist

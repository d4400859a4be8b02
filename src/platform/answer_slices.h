// A large command answer handed to the page piece by piece, so that no single reply costs the
// page more than a slice's worth of receiving and parsing.
//
// The answer is the compact JSON text a command produced. When it is an array, every slice is
// itself a JSON array of the next whole elements (about slice_bytes of text; an element larger
// than that travels alone), so the page parses each slice on its own and appends its elements:
// the joined elements are exactly the answer's. Any other answer travels as pieces of its text,
// each a JSON string cut between UTF-8 sequences, that the page joins and parses once at the end.
//
// Each slice's reply text starts with '1' when more slices follow and '0' for the last one; the
// JSON of the slice follows that character.
//
// Threading: none; the owner serialises calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class AnswerSlices {
 public:
  // The answer may be shared with a store that keeps it; it is only read.
  AnswerSlices(std::shared_ptr<const std::string> answer, std::size_t slice_bytes);

  // The next slice's reply text; once the last one was given, done() is true.
  std::string next();
  bool done() const { return done_; }

 private:
  std::string array_slice();
  std::string text_slice();

  std::shared_ptr<const std::string> answer_;
  std::size_t slice_bytes_;
  std::size_t pos_ = 0;
  bool array_ = false;
  bool done_ = false;
};

}  // namespace platform

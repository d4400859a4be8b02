// How long a text from a provider (playlist, panel, portal, guide, movie database) may be where it
// enters this program.
//
// A provider's text is copied into every record that refers to it (a category name into each of
// its channels, movies and series), and the page lays each one out: one name of a million
// characters made answers of gigabytes and frames of seconds. So every text shown to the user is
// cut where it is read, at lengths no real list reaches; real data is never touched, and an
// answer stays in proportion to what the provider sent.
//
// Texts are counted in characters (Unicode scalar values) and cut between two characters, never
// inside one. Addresses are not cut: a cut address names something else (another stream, another
// image), and a stable id made from it could then be shared by two entries. An address over its
// bound is refused instead: the entry it plays is left out, an image address is left absent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core::text_bounds {

// Names and titles (channels, movies, series, episodes, guide programmes, people). The longest
// real ones, a title with its original title, year and edition, or a channel name with its
// country and quality tags, stay well under 200 characters.
inline constexpr std::size_t kName = 500;

// Group, category and genre names, and the short labels beside a title (year, rating). Real
// ones are a few words ("UK | Sports HD", "Documentaries 4K"), well under 100 characters.
inline constexpr std::size_t kGroup = 256;

// Descriptions, plots, overviews and taglines. A long synopsis in a guide or a movie database
// runs to 1,000-2,000 characters.
inline constexpr std::size_t kDescription = 8000;

// Cast and credits written as one text ("Name, Name, ..."); a long film's billed cast in a movie
// database stays under 1,000 characters.
inline constexpr std::size_t kCast = 4000;

// A stream address, in bytes. Common servers refuse a longer request line (8 KiB header buffers
// are the usual default), so a longer address could not be played anyway; signed addresses with
// their tokens stay under 2 KiB.
inline constexpr std::size_t kStreamAddressBytes = std::size_t(8) << 10;

// A logo, poster or programme image address, in bytes. Lists may write small images inline as
// data: addresses, so the bound is well above a channel logo's encoded size (a few KiB).
inline constexpr std::size_t kImageAddressBytes = std::size_t(64) << 10;

}  // namespace core::text_bounds

namespace core {

// The first max_chars characters of s. Valid UTF-8 is cut between two characters; in text that
// is not, no lead byte is parted from the continuation bytes that follow it.
std::string_view bounded_text(std::string_view s, std::size_t max_chars);
void bound_text(std::string& s, std::size_t max_chars);
void bound_text(std::optional<std::string>& s, std::size_t max_chars);

// An image address over kImageAddressBytes is made absent.
void bound_image_address(std::optional<std::string>& address);
std::optional<std::string_view> bounded_image_address(std::optional<std::string_view> address);

// Whether a stream address is short enough to be played (kStreamAddressBytes).
inline bool stream_address_fits(std::string_view address) {
  return address.size() <= text_bounds::kStreamAddressBytes;
}

}  // namespace core

// DASH manifest rewriting, for the page's own players (a native player is never given a manifest:
// it gets HLS written from it, dash_answer.h): after it, a manifest names no address but the
// proxy's own, and every address the player reads from it (or resolves against it) comes back to
// the proxy, which checks each hop as it does for HLS.
//
// The player's DASH reader resolves a segment's relative address against the manifest's base,
// which for a manifest fetched through the proxy is the proxy's address: so the manifest is given
// a base of the path form (path_address.h) in which relative addresses resolve as they would
// against the provider. In detail:
//   - the root gets a BaseURL naming the manifest's own final address first inside it, when it
//     has none that is kept; BaseURL texts at every level are resolved against the base in effect
//     around their parent (the manifest's address at the top; then each element's first kept
//     BaseURL) and written in path form (the reader takes the deepest absolute one as written and
//     does not join relative ones across levels);
//   - the address attributes (SegmentTemplate@media, @initialization, @index; SegmentURL@media,
//     @index; Initialization@sourceURL; RepresentationIndex@sourceURL; UTCTiming@value under an
//     http timing scheme) and Location texts that are absolute, protocol-relative or
//     root-relative, or that would climb above the provider's root, are resolved against the base
//     in effect and written in path form; other relative ones stay as written, templates
//     ($Number$, $RepresentationID$ ...) and all. Inside a Representation a relative one stays
//     only when the base the reader takes there is the provider's for it (the reader takes a
//     Period's or an AdaptationSet's last BaseURL before what it reads, none after it);
//   - a SegmentTemplate address of an AdaptationSet or a Period applies under each
//     Representation's own base: a Representation under which its value as written does not
//     reach what the provider means there holds that address itself, in path form, in its first
//     SegmentTemplate (one holding only such addresses is added when it has none);
//   - an element (BaseURL, Location) or attribute whose address has a scheme other than http and
//     https, or does not parse, is dropped.
// Element names are matched without their prefix and letter case, attribute names without their
// prefix, as the reader does. Values are decoded (references, the parser's blank handling) before
// they are resolved and written escaped. Everything else is copied byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "proxy/protocol.h"
#include "proxy/rewrite.h"

namespace proxy {

// What a body's first bytes say about it being a DASH manifest: one when its root element is MPD
// (any prefix, any letter case), or when a document type declares entities (held, so that it is
// refused and never passed on); not one as soon as a byte says otherwise.
enum class ManifestStart { Manifest, Other, Undecided };
ManifestStart manifest_start(std::string_view first_bytes);

// A list's start (body_start) joined with a manifest's: a manifest is held like a list.
BodyStart held_start(BodyStart list, std::string_view first_bytes);

// Whether a held body is markup (its first byte after a byte-order mark and blanks is '<'): it
// goes to rewrite_manifest, never to the list rewriter, which would take its lines for addresses.
bool is_markup(std::string_view body);

// The manifest with its addresses proxied (see above). base: the manifest's final address. Markup
// whose root element is not MPD (a page or a subtitle held while its kind was unknown) comes back
// as it is: the player's DASH reader refuses it. Expects valid UTF-8.
// Measured before it is built, built in one buffer of exactly its length; admit, when given, is
// asked with that length first and may refuse it.
// Errors (the work stops at the first): "DASH manifest is not well-formed XML", "DASH manifest
// has a document type", "DASH manifest is not in UTF-8", "DASH manifest is nested deeper than 256
// elements", "DASH manifest has markup inside an address", "manifest address longer than
// {max_address} bytes", "rewritten manifest larger than {max_output} bytes", "no room for the
// rewritten manifest" (admit refused).
core::Result<core::MappedText> rewrite_manifest(std::string_view text, std::string_view base,
                                                std::uint16_t port, const RewriteLimits& limits = {},
                                                const std::function<bool(std::size_t)>& admit = {});

}  // namespace proxy

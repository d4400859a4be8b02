/*
 * Describes each catalogue record type to the json codec. Each json_record overload builds a
 * static table once, on its first call, and returns a reference to it. The table maps members to
 * JSON keys in declaration order. Optional marks a key that is left out when the member is empty.
 * Nullable marks one that is written as null instead.
 */
#include "playlist/catalogue.h"

namespace playlist {

using json::field;
using json::Nullable;
using json::Optional;

// The pointer argument is unnamed and never read. It only picks this overload by record type, so a
// null Channel pointer serves as well as a real one.
const json::Record<Channel>& json_record(const Channel*) {
  // A function-local static is built on the first call, and that initialisation is thread-safe.
  // Later calls return the same table, and its field order is the key order of the written JSON.
  static const json::Record<Channel> r("Channel", {
      field<&Channel::id>("id"),
      field<&Channel::name>("name"),
      field<&Channel::stream_url>("stream_url"),
      field<&Channel::logo>("logo", Optional),
      field<&Channel::group_title>("group_title", Optional),
      field<&Channel::epg_channel_id>("epg_channel_id", Optional),
      field<&Channel::playlist_id>("playlist_id"),
      field<&Channel::stream_id>("stream_id", Nullable),
  });
  return r;
}

const json::Record<Movie>& json_record(const Movie*) {
  // Only stream_id is Nullable here, so an unknown stream id still shows as null. The Optional
  // texts and duration drop out of the object entirely.
  static const json::Record<Movie> r("Movie", {
      field<&Movie::id>("id"),
      field<&Movie::name>("name"),
      field<&Movie::stream_url>("stream_url"),
      field<&Movie::poster>("poster", Optional),
      field<&Movie::backdrop>("backdrop", Optional),
      field<&Movie::plot>("plot", Optional),
      field<&Movie::year>("year", Optional),
      field<&Movie::rating>("rating", Optional),
      field<&Movie::genre>("genre", Optional),
      field<&Movie::duration>("duration", Optional),
      field<&Movie::playlist_id>("playlist_id"),
      field<&Movie::stream_id>("stream_id", Nullable),
      field<&Movie::container_extension>("container_extension", Optional),
  });
  return r;
}

const json::Record<SeriesItem>& json_record(const SeriesItem*) {
  static const json::Record<SeriesItem> r("SeriesItem", {
      field<&SeriesItem::id>("id"),
      field<&SeriesItem::name>("name"),
      field<&SeriesItem::poster>("poster", Optional),
      field<&SeriesItem::backdrop>("backdrop", Optional),
      field<&SeriesItem::plot>("plot", Optional),
      field<&SeriesItem::year>("year", Optional),
      field<&SeriesItem::rating>("rating", Optional),
      field<&SeriesItem::genre>("genre", Optional),
      field<&SeriesItem::playlist_id>("playlist_id"),
      field<&SeriesItem::series_id>("series_id", Nullable),
  });
  return r;
}

const json::Record<Episode>& json_record(const Episode*) {
  // Episode has no Nullable field. Its id, numbers, title and stream_url are always written, and
  // every other key is omitted when empty.
  static const json::Record<Episode> r("Episode", {
      field<&Episode::id>("id"),
      field<&Episode::episode_num>("episode_num"),
      field<&Episode::season>("season"),
      field<&Episode::title>("title"),
      field<&Episode::stream_url>("stream_url"),
      field<&Episode::plot>("plot", Optional),
      field<&Episode::duration>("duration", Optional),
      field<&Episode::poster>("poster", Optional),
      field<&Episode::container_extension>("container_extension", Optional),
  });
  return r;
}

const json::Record<SeriesDetail>& json_record(const SeriesDetail*) {
  // Neither member carries a flag, so both keys are always written.
  static const json::Record<SeriesDetail> r("SeriesDetail", {
      field<&SeriesDetail::series>("series"),
      field<&SeriesDetail::seasons>("seasons"),
  });
  return r;
}

}  // namespace playlist

// fetch_tmdb, fetch_tmdb_trending, fetch_tmdb_similar, fetch_tmdb_season: the movie-database
// lookups, arguments decoded in the page's order before anything is sent.
#include <cstdint>
#include <optional>
#include <string>

#include "app/command.h"
#include "metadata/settings.h"
#include "metadata/tmdb.h"

namespace commands {
namespace {

// Shared by the lookups below. An error passes through unchanged, and a value is converted by
// to_result.
template <class T>
app::CommandResult answer(core::Result<T> r) {
  if (!r) return std::move(r).take_error();
  return app::to_result(r.value());
}

// Arguments are decoded in the order title, year, mediaType, and the first failure is returned
// before any request is made. year goes through opt instead of get, but its result is still
// checked, so a value that fails to decode also stops the command. Settings::current() is read on
// each call.
app::CommandResult fetch_tmdb(app::Context& cx) {
  auto title = cx.args.get<std::string>("title");
  if (!title) return title.take_error();
  auto year = cx.args.opt<std::string>("year");
  if (!year) return year.take_error();
  auto media_type = cx.args.get<std::string>("mediaType");
  if (!media_type) return media_type.take_error();
  return answer(metadata::fetch_tmdb(metadata::Settings::current(), *title, *year, *media_type));
}

app::CommandResult fetch_tmdb_trending(app::Context& cx) {
  auto media_type = cx.args.get<std::string>("mediaType");
  if (!media_type) return media_type.take_error();
  return answer(metadata::fetch_tmdb_trending(metadata::Settings::current(), *media_type));
}

app::CommandResult fetch_tmdb_similar(app::Context& cx) {
  // tmdbId is decoded as an unsigned 64-bit number. The season lookup below also decodes
  // seasonNumber as unsigned 32-bit before calling out.
  auto id = cx.args.get<std::uint64_t>("tmdbId");
  if (!id) return id.take_error();
  auto media_type = cx.args.get<std::string>("mediaType");
  if (!media_type) return media_type.take_error();
  return answer(metadata::fetch_tmdb_similar(metadata::Settings::current(), *id, *media_type));
}

app::CommandResult fetch_tmdb_season(app::Context& cx) {
  auto id = cx.args.get<std::uint64_t>("tmdbId");
  if (!id) return id.take_error();
  auto season = cx.args.get<std::uint32_t>("seasonNumber");
  if (!season) return season.take_error();
  return answer(metadata::fetch_tmdb_season(metadata::Settings::current(), *id, *season));
}

MORV_REGISTER_COMMAND(fetch_tmdb);
MORV_REGISTER_COMMAND(fetch_tmdb_trending);
MORV_REGISTER_COMMAND(fetch_tmdb_similar);
MORV_REGISTER_COMMAND(fetch_tmdb_season);

}  // namespace
}  // namespace commands

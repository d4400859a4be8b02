// fetch_imdb_trending: the chart feed's titles.
#include <string>

#include "app/command.h"
#include "metadata/chart.h"
#include "metadata/settings.h"

namespace commands {
namespace {

// Decodes mediaType first and makes no request without it. An error from the fetch goes back
// unchanged, and the titles are converted by to_result.
app::CommandResult fetch_imdb_trending(app::Context& cx) {
  auto media_type = cx.args.get<std::string>("mediaType");
  if (!media_type) return media_type.take_error();
  auto titles = metadata::fetch_imdb_trending(metadata::Settings::current(), *media_type);
  if (!titles) return std::move(titles).take_error();
  return app::to_result(titles.value());
}

MORV_REGISTER_COMMAND(fetch_imdb_trending);

}  // namespace
}  // namespace commands

// fetch_omdb: one OMDb lookup with the key the page passes.
#include <optional>
#include <string>

#include "app/command.h"
#include "metadata/omdb.h"
#include "metadata/settings.h"

namespace commands {
namespace {

// year may be absent, but title and apiKey are required; any bad argument answers its error before
// a request is made.
app::CommandResult fetch_omdb(app::Context& cx) {
  auto title = cx.args.get<std::string>("title");
  if (!title) return title.take_error();
  auto year = cx.args.opt<std::string>("year");
  if (!year) return year.take_error();
  auto key = cx.args.get<std::string>("apiKey");
  if (!key) return key.take_error();
  auto info = metadata::fetch_omdb(metadata::Settings::current(), *title, *year, *key);
  if (!info) return std::move(info).take_error();
  return app::to_result(info.value());
}

// Registered without a lane, so lookups run freely.
MORV_REGISTER_COMMAND(fetch_omdb);

}  // namespace
}  // namespace commands

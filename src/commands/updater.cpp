// fetch_version_info, download_update, install_update: the update check, the installer download
// (progress reaches the page as "update-download-progress" events) and its launch.
#include <string>

#include "app/command.h"
#include "app/shell.h"
#include "metadata/settings.h"
#include "metadata/updater.h"

namespace commands {
namespace {

// The context is unused; the check depends only on the current settings. Its error, if any, is
// returned as is.
app::CommandResult fetch_version_info(app::Context& cx) {
  auto info = metadata::fetch_version_info(metadata::Settings::current());
  if (!info) return std::move(info).take_error();
  return app::to_result(info.value());
}

// Each progress report from the download becomes a kProgressEvent emitted through the shell, with
// the report as its JSON body. The lambda holds shell by reference, so the shell must stay valid
// for as long as download_update may call the hook. The result is the downloaded file's path.
app::CommandResult download_update(app::Context& cx) {
  auto url = cx.args.get<std::string>("url");
  if (!url) return url.take_error();
  auto filename = cx.args.get<std::string>("filename");
  if (!filename) return filename.take_error();
  metadata::DownloadHooks hooks;
  app::Shell& shell = cx.app.shell();
  hooks.progress = [&shell](const metadata::DownloadProgress& p) {
    shell.emit(metadata::kProgressEvent, json::to_json(p));
  };
  auto path = metadata::download_update(metadata::Settings::current(), *url, *filename, hooks);
  if (!path) return std::move(path).take_error();
  return app::to_result(path.value());
}

// The path comes from the page and is passed on as given. Success returns the null result.
app::CommandResult install_update(app::Context& cx) {
  auto path = cx.args.get<std::string>("path");
  if (!path) return path.take_error();
  if (auto st = metadata::install_update(*path); !st) return std::move(st).take_error();
  return app::null_result();
}

MORV_REGISTER_COMMAND(fetch_version_info);
MORV_REGISTER_COMMAND(download_update);
MORV_REGISTER_COMMAND(install_update);

}  // namespace
}  // namespace commands

// The guide commands' bodies. The dispatcher reaches them by name (each registers itself); the
// declarations are here for programs that link the core from an archive, where an object file
// nothing refers to (and so its registration) would be left out.
#pragma once

#include "app/command.h"

namespace commands::epg {

app::CommandResult list_epg_sources(app::Context& cx);
app::CommandResult add_epg_source(app::Context& cx);
app::CommandResult remove_epg_source(app::Context& cx);
app::CommandResult fetch_epg(app::Context& cx);
app::CommandResult get_epg_for_channel(app::Context& cx);

}  // namespace commands::epg

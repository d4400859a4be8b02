// The catalogue commands' shared piece: a playlist's live channels as fetch_live_channels answers
// them, fetched from its provider now.
#pragma once

#include <string_view>

#include "app/command.h"

namespace commands {

app::CommandResult live_channels_answer(app::Context& cx, std::string_view playlist_id);

}  // namespace commands

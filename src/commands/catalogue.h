// The catalogue commands' shared piece: a playlist's live channels as fetch_live_channels answers
// them, fetched from its provider now. With `first`, the first channels are handed over while
// the list is still being read (M3U and Xtream lists; a Stalker list never hands them over).
#pragma once

#include <string_view>

#include "app/command.h"
#include "playlist/first_records.h"

namespace commands {

app::CommandResult live_channels_answer(app::Context& cx, std::string_view playlist_id,
                                        const playlist::FirstRecords* first = nullptr);

}  // namespace commands

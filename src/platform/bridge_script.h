// The script the desktop shell injects at document start into our page's top frame. It defines
// window.__MORV__, the page's bridge (ui/src/lib/bridge.ts uses it):
//   invoke(cmd, args)        -> Promise settling with the result, rejected with the error text
//                               (a large result is taken in slices and rebuilt: bridge.h)
//   registerCallback(fn)     -> id of an event handler; unregisterCallback(id)
//                               (the script takes the program's events for them: Bridge::emit)
//   windowLabel, platform    -> "main", the OS name
// and turns a primary-button press inside `.drag-region` (outside `.no-drag`, buttons, links and
// fields) into plugin:window|start_dragging, since the web view has no native drag regions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// handler: the script message handler's name; token: the per-run secret that marks our page's calls.
std::string bridge_script(std::string_view handler, std::string_view token, std::string_view window_label,
                          std::string_view platform);

}  // namespace platform

// The web view's proxy settings (see platform/web_proxy.h for what they are and why).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/web_proxy.h"

namespace platform::gtk {

// Gives every view of data's network session the proxy; the system's settings stay untouched for
// WebProxy::Mode::System.
void apply_web_proxy(WebKitWebsiteDataManager* data, const WebProxy& proxy);

}  // namespace platform::gtk

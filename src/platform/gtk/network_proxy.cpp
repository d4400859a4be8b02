#include "platform/gtk/network_proxy.h"

#include <vector>

namespace platform::gtk {

void apply_web_proxy(WebKitWebsiteDataManager* data, const WebProxy& proxy) {
  switch (proxy.mode) {
    case WebProxy::Mode::System:
      return;
    case WebProxy::Mode::Direct:
      webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
      return;
    case WebProxy::Mode::Custom:
      break;
  }
  std::vector<const char*> exempt;
  for (const auto& host : proxy.exempt) exempt.push_back(host.c_str());
  exempt.push_back(nullptr);
  // No default proxy: a scheme without one of its own goes direct, as the system's resolver has it.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, exempt.data());
  if (!proxy.http.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.http.c_str());
  if (!proxy.https.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxy.https.c_str());
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace platform::gtk

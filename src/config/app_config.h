// The program's compiled-in configuration: identity, the one main window, the page's security
// policy and build settings. Built once at start-up (build_app_context) and read-only afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"

namespace config {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
};

// The main window. Sizes are logical pixels of the inner area.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;   // 0: no minimum
  int min_height = 0;
  bool transparent = false;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool center = false;
  bool fullscreen = false;
  bool maximized = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  std::string additional_browser_args;
};

struct PackageInfo {
  std::string product_name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string crate_name;
};

struct AppConfig {
  std::string product_name;
  SemVer version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  // The page's content security policy before the script hashes are added.
  std::string csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;

  const WindowConfig& main_window() const { return windows.front(); }
};

// The configuration, the embedded files and the package information the shell runs with.
struct AppContext {
  AppConfig config;
  const AssetTable* assets = nullptr;
  PackageInfo package;
  std::span<const unsigned char> window_icon_png;
};

AppConfig make_app_config();

// Builds the whole context; throws only if a constant of the configuration does not parse.
AppContext build_app_context(const AssetTable& assets);

// The Content-Security-Policy header for an HTML page of the table: the policy with the global
// script hashes and the page's own appended to its script-src directive.
std::string csp_header(const AppConfig& config, const AssetTable& assets, std::string_view page);

}  // namespace config

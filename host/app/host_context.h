// The application description compiled into the program: identity, the one
// window, the content security policy and component settings.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velna::host {

struct WindowDescription {
  std::string_view label;
  std::string_view entry;  // absolute asset path loaded into the web view
  std::string_view title;
  int width;
  int height;
  int minWidth;
  int minHeight;
};

struct PolicyDirective {
  std::string_view name;
  std::string_view sources;  // separated by single spaces
};

struct HostContext {
  std::string_view productName;
  std::string_view version;
  std::string_view identifier;
  std::string_view publisher;
  std::string_view description;
  std::string_view packageName;
  WindowDescription window;
  std::array<PolicyDirective, 12> policy;
  std::array<std::string_view, 1> linkSchemes;
};

const HostContext& hostContext();

// Scheme under which the interface's files are served, and the bridge's.
inline constexpr std::string_view kAssetScheme = "velna-app";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kMediaScheme = "velna-media";

// "Velna/0.1.26 (Linux)": sent by the HTTP relay only.
std::string userAgent();

// The sources of "connect-src", split at white space, in written order.
std::vector<std::string> connectSources();

// The policy as sent with an HTML asset: every directive, with the given
// script hashes appended to "script-src".
std::string policyHeader(const std::vector<std::string_view>& scriptHashes);

}  // namespace velna::host

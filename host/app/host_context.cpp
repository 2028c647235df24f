/*
 * Holds the program's fixed description in one constant and derives three things from it: the
 * relay's User-Agent, the split list of connect-src sources, and the content security policy
 * header. Every helper reads hostContext() on each call, so the policy array is the only source
 * for both the header and the source list.
 */
#include "host/app/host_context.h"

#include <sstream>

namespace velna::host {

const HostContext& hostContext() {
  // Being static constexpr, the object is built at compile time, every call returns the same one,
  // and its string_views point into static literals. The order of the policy entries here is the
  // order of the directives in the header.
  static constexpr HostContext context{
      .productName = "Velna",
      .version = VELNA_VERSION,
      .identifier = "com.dunmarrow.velna",
      .publisher = "Dunmarrow",
      .description = "Velna for desktop",
      .packageName = "velna-desktop",
      .window = {.label = "main",
                 .entry = "/index.html",
                 .title = "Velna",
                 .width = 1200,
                 .height = 800,
                 .minWidth = 380,
                 .minHeight = 560},
      .policy = {{
          {"base-uri", "'self'"},
          {"connect-src",
           "'self' ipc: http://ipc.localhost https://*.velna.chat wss://*.velna.chat "
           "https://*.storage.dunmarrow.net https://media.dunmarrow.net http://localhost:* "
           "ws://localhost:* http://127.0.0.1:* ws://127.0.0.1:* velna-media:"},
          {"default-src", "'self'"},
          {"font-src", "'self' https://fonts.dunmarrow.net"},
          {"form-action", "'self'"},
          {"frame-src", "'none'"},
          {"img-src", "'self' data: blob: https: velna-media:"},
          {"media-src", "'self' data: blob: mediastream: velna-media: http://velna-media.localhost"},
          {"object-src", "'none'"},
          {"script-src", "'self' 'wasm-unsafe-eval'"},
          {"style-src", "'self' 'unsafe-inline' https://fonts.dunmarrow.net"},
          {"worker-src", "'self' blob:"},
      }},
      .linkSchemes = {"velna"},
  };
  return context;
}

std::string userAgent() {
  // Both views are copied into std::string so they can be concatenated, giving "product/version
  // (Linux)", the form the test checks.
  return std::string(hostContext().productName) + "/" + std::string(hostContext().version) + " (Linux)";
}

std::vector<std::string> connectSources() {
  std::vector<std::string> sources;
  for (const auto& directive : hostContext().policy) {
    if (directive.name != "connect-src") continue;
    // Reading with >> splits on any run of white space and never yields an empty word. Only the
    // first connect-src directive is read, because of the break below.
    std::istringstream words{std::string(directive.sources)};
    for (std::string word; words >> word;) sources.push_back(word);
    break;
  }
  return sources;
}

std::string policyHeader(const std::vector<std::string_view>& scriptHashes) {
  std::string header;
  for (const auto& directive : hostContext().policy) {
    // The separator goes before every directive except the first, so the header never starts or
    // ends with "; ".
    if (!header.empty()) header += "; ";
    header += directive.name;
    header += ' ';
    header += directive.sources;
    if (directive.name == "script-src") {
      // Hashes are appended exactly as given, with no quoting added, so callers pass the quoted
      // form, for example 'sha256-AAA='. With {} the directive ends at 'wasm-unsafe-eval'.
      for (auto hash : scriptHashes) {
        header += ' ';
        header += hash;
      }
    }
  }
  return header;
}

}  // namespace velna::host

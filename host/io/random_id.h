// Host-side ids: 32 lower-case hexadecimal characters from 16 bytes of the
// operating system's random source.
#pragma once

#include <optional>
#include <string>

namespace velna::host {

// Nothing when the random source fails.
std::optional<std::string> randomHexId();

}  // namespace velna::host

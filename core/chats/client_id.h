// Client ids: the idempotency keys of sends.
#pragma once

#include <string>

namespace velna::core {

// A random (version 4) UUID in its lower-case text form.
std::string randomUuid();

}  // namespace velna::core

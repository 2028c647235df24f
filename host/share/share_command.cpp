#include "host/share/share_command.h"

namespace velna::host {

void installShareCommand(Dispatcher& dispatcher) {
  dispatcher.handleNow("share", [](const Call&) -> Answer { return Failure{std::string(kShareUnsupported)}; });
}

}  // namespace velna::host

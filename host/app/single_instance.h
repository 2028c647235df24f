// One running program per desktop session: the first start owns a name on
// the session bus; later starts hand their arguments to it and end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velna::host {

inline constexpr const char* kSingleInstanceName = "com.dunmarrow.velna.SingleInstance";
inline constexpr const char* kSingleInstancePath = "/com/dunmarrow/velna/SingleInstance";
inline constexpr const char* kSingleInstanceInterface = "org.SingleInstance.DBus";

using ForwardedCall = std::function<void(std::vector<std::string> argv, std::string cwd)>;

enum class InstanceRole { First, Forwarded };

// Claims the name. The first instance gets `onForward` for every later start
// and keeps the name until the process ends. A later start forwards `argv`
// and `cwd` and answers Forwarded; when forwarding fails it throws with
// "failed to forward arguments to the running instance: " and the error.
InstanceRole claimSingleInstance(const std::vector<std::string>& argv, const std::string& cwd,
                                 ForwardedCall onForward);

// Gives the name up and answers once the bus has let it go (before the
// program starts again in this process). Failures are ignored: the name
// goes with the process's connection anyway.
void releaseSingleInstance();

}  // namespace velna::host

// Launch at login: an XDG autostart entry that starts the program hidden,
// and the one-time default that switches it on at the first start.
#pragma once

namespace velna::host {

// True when the entry exists and the desktop is not told to skip it
// (Hidden=true or X-GNOME-Autostart-enabled=false).
// Throws std::runtime_error with a sentence meant for the user.
bool autostartIsEnabled();

// Writes the entry, replacing any earlier one. Throws std::runtime_error
// with a sentence meant for the user; nothing is changed then.
void enableAutostart();

// Removes the entry; nothing to do when there is none. Throws
// std::runtime_error with a sentence meant for the user.
void disableAutostart();

// Records that launch at login has been decided (by the default or by the
// user), so the default never overrides a choice. Failures are ignored.
void writeAutostartMarker();

// At start: switches launch at login on once, the first time the program
// runs for this user. When switching on fails, nothing is recorded and the
// next start tries again.
void applyAutostartDefault();

}  // namespace velna::host

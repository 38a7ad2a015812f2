#pragma once
// The desktop's session bus, as the toolkit will look for it at its start.
//
// Without a bus address in the environment and without the per-user bus
// socket, the message bus library asks its helper program (dbus-launch) to
// find or start a bus, and it does so by forking the whole process from
// the toolkit's bus thread while the start goes on. Where that helper is
// not installed the look-up can only fail, but the fork has made every
// page the process has written copy-on-write: each of them costs a page
// fault at its next write (some 250 on the designer's start, more than the
// fork itself). In that case the bus is named as disabled before the
// toolkit starts, and the look-up fails at once with the same result: no
// bus, and nothing the user sees changes. Wherever a bus could be found the
// environment is left alone.

#include <string>
#include <string_view>

namespace platform {

// What decides whether the toolkit's look-up of the session bus can reach
// anything.
struct SessionBusFacts {
  bool addressNamed = false;    // DBUS_SESSION_BUS_ADDRESS is set (even empty)
  bool userBusSocket = false;   // "$XDG_RUNTIME_DIR/bus" exists
  bool launcherFound = false;   // dbus-launch is an executable file where the library looks
};

// Reads the facts from the environment and the file system: the helper is
// looked for in `installDir` (where the library was built to find it) and
// in every folder of PATH ("/bin:/usr/bin" without PATH), as the library's
// own search does.
SessionBusFacts ReadSessionBusFacts(std::string_view installDir = "/usr/bin");

// True when the look-up can only fail: no address, no socket, no helper.
bool SessionBusUnreachable(const SessionBusFacts& facts);

// The address that makes the look-up fail without starting anything.
inline constexpr const char* kDisabledSessionBus = "disabled:";

// Names the session bus as disabled when it is unreachable (see above);
// true when it did. Call it before the toolkit starts, on the only thread.
bool DisableUnreachableSessionBus();

}  // namespace platform

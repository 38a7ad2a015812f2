/*
 * Decides from the environment and the file system whether a session bus can be found, and names
 * it as disabled if not. Gathering the facts is kept apart from judging them, so the rule itself
 * touches no system state; only the last step changes the environment.
 */
#include "platform/gui/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // Folders can pass the X_OK test too, hence the check for a regular file.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

SessionBusFacts ReadSessionBusFacts(std::string_view installDir) {
  SessionBusFacts facts;
  facts.addressNamed = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != 0) {
    struct stat info {};
    facts.userBusSocket = stat((std::string(runtime) + "/bus").c_str(), &info) == 0;
  }
  constexpr std::string_view kLauncher = "dbus-launch";
  facts.launcherFound = IsExecutableFile(std::string(installDir) + "/" + std::string(kLauncher));
  const char* pathText = std::getenv("PATH");
  const std::string_view path = pathText != nullptr ? pathText : "/bin:/usr/bin";
  // `<=` lets a trailing colon count as an empty entry: "/bin:" gives "/bin", then at position 5
  // ".".
  for (std::size_t at = 0; !facts.launcherFound && at <= path.size();) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    // An empty entry is the current folder.
    const std::string_view folder = end > at ? path.substr(at, end - at) : std::string_view(".");
    facts.launcherFound = IsExecutableFile(std::string(folder) + "/" + std::string(kLauncher));
    at = end + 1;
  }
  return facts;
}

bool SessionBusUnreachable(const SessionBusFacts& facts) {
  return !facts.addressNamed && !facts.userBusSocket && !facts.launcherFound;
}

bool DisableUnreachableSessionBus() {
  if (!SessionBusUnreachable(ReadSessionBusFacts())) return false;
  // The 0 keeps a value that is already set from being overwritten.
  return setenv("DBUS_SESSION_BUS_ADDRESS", kDisabledSessionBus, 0) == 0;
}

}  // namespace platform

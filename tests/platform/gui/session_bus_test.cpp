// The session bus named as disabled only where the toolkit's look-up could
// reach nothing: the decision over its three facts, the facts read from the
// environment and the file system (the helper found in the install folder
// or on PATH, only as an executable file; the user's bus socket), and the
// environment left alone wherever a bus could be found.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/gui/session_bus.h"

namespace {

namespace fs = std::filesystem;

// Sets or removes a variable for the test's length and restores it.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("varnio_session_bus_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "install");
    fs::create_directories(root_ / "bin1");
    fs::create_directories(root_ / "bin2");
    fs::create_directories(root_ / "runtime");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Dir(const char* name) const { return (root_ / name).string(); }
  void PutLauncher(const char* dir, bool executable) const {
    const fs::path file = root_ / dir / "dbus-launch";
    std::ofstream(file) << "#!/bin/sh\nexit 1\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }

  fs::path root_;
};

TEST_F(SessionBusTest, only_the_absence_of_all_three_makes_the_bus_unreachable) {
  for (int mask = 0; mask < 8; ++mask) {
    platform::SessionBusFacts facts;
    facts.addressNamed = (mask & 1) != 0;
    facts.userBusSocket = (mask & 2) != 0;
    facts.launcherFound = (mask & 4) != 0;
    EXPECT_EQ(platform::SessionBusUnreachable(facts), mask == 0) << "facts " << mask;
  }
}

TEST_F(SessionBusTest, the_facts_come_from_the_environment_and_the_files_there) {
  const std::string path = Dir("bin1") + ":" + Dir("bin2");
  EnvVar address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EnvVar runtime("XDG_RUNTIME_DIR", Dir("runtime"));
  EnvVar search("PATH", path);
  const std::string install = Dir("install");

  platform::SessionBusFacts facts = platform::ReadSessionBusFacts(install);
  EXPECT_FALSE(facts.addressNamed);
  EXPECT_FALSE(facts.userBusSocket);
  EXPECT_FALSE(facts.launcherFound);

  // A helper that cannot be run is no helper; one in the second folder of
  // PATH or in the install folder is.
  PutLauncher("bin1", false);
  EXPECT_FALSE(platform::ReadSessionBusFacts(install).launcherFound);
  PutLauncher("bin2", true);
  EXPECT_TRUE(platform::ReadSessionBusFacts(install).launcherFound);
  fs::remove(root_ / "bin2" / "dbus-launch");
  PutLauncher("install", true);
  EXPECT_TRUE(platform::ReadSessionBusFacts(install).launcherFound);
  fs::remove(root_ / "install" / "dbus-launch");

  std::ofstream(root_ / "runtime" / "bus") << "";
  EXPECT_TRUE(platform::ReadSessionBusFacts(install).userBusSocket);
  fs::remove(root_ / "runtime" / "bus");

  {
    // An empty address is an address: the library does not look further.
    EnvVar named("DBUS_SESSION_BUS_ADDRESS", std::string());
    EXPECT_TRUE(platform::ReadSessionBusFacts(install).addressNamed);
  }
  facts = platform::ReadSessionBusFacts(install);
  EXPECT_TRUE(platform::SessionBusUnreachable(facts));
}

TEST_F(SessionBusTest, a_named_bus_is_left_as_it_is) {
  EnvVar address("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nowhere/bus"));
  EnvVar runtime("XDG_RUNTIME_DIR", Dir("runtime"));
  EnvVar search("PATH", Dir("bin1"));
  EXPECT_FALSE(platform::DisableUnreachableSessionBus());
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nowhere/bus");
}

TEST_F(SessionBusTest, an_unreachable_bus_is_named_disabled_and_a_findable_helper_keeps_it_unnamed) {
  EnvVar address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EnvVar runtime("XDG_RUNTIME_DIR", Dir("runtime"));
  EnvVar search("PATH", Dir("bin1"));
  // The machine's own install folder may hold the helper: then nothing is
  // named, as wherever the helper is found.
  if (platform::ReadSessionBusFacts().launcherFound) {
    EXPECT_FALSE(platform::DisableUnreachableSessionBus());
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    GTEST_SKIP() << "dbus-launch is installed on this machine";
  }
  PutLauncher("bin1", true);
  EXPECT_FALSE(platform::DisableUnreachableSessionBus());
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  fs::remove(root_ / "bin1" / "dbus-launch");
  EXPECT_TRUE(platform::DisableUnreachableSessionBus());
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), platform::kDisabledSessionBus);
}

}  // namespace

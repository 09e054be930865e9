// Opening the home directory in the desktop's file manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/data_file.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a temporary root; the saved PATH is restored in TearDown because the test points
// PATH at a fake opener.
class OpenHome : public ::testing::Test {
protected:
  fs::path root;
  std::string saved_path;

  void SetUp() override {
    char tmpl[] = "/tmp/rl_open_home_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    const char *path = getenv("PATH");
    saved_path = path ? path : "";
    // The home directory does not exist yet: opening it makes it.
    const std::string home = (root / "newhome").string(), data = (root / "data").string();
    fs::create_directories(data);
    const char *dirs[] = {home.c_str(), data.c_str()};
    // The first search directory is the home directory, which does not exist yet; the second is a
    // data directory that does.
    data_set_search_dirs(dirs, 2);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    data_reset();
    std::error_code ec;
    // remove_all with an error code keeps a failed cleanup from throwing in TearDown.
    fs::remove_all(root, ec);
  }
};

TEST_F(OpenHome, StartsTheDesktopOpenerWithTheHomeDirectory) {
  const fs::path marker = root / "opened";
  fs::create_directories(root / "bin");
  {
    // The fake opener writes its first argument to a .tmp file and then moves it into place, so
    // the polling loop never reads a half-written file.
    std::ofstream opener(root / "bin/xdg-open");
    opener << "#!/bin/sh\nprintf '%s' \"$1\" > " << marker.string() << ".tmp && mv " << marker.string()
           << ".tmp " << marker.string() << "\n";
  }
  fs::permissions(root / "bin/xdg-open", fs::perms::owner_all);

  // Without an opener nothing happens, but the home directory is made.
  setenv("PATH", (root / "nothing-here").c_str(), 1);
  platform_open_home();
  EXPECT_TRUE(fs::is_directory(root / "newhome"));
  EXPECT_FALSE(fs::exists(marker));

  setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  platform_open_home();
  // The opener runs as a separate process, so the marker is polled every 10 ms for up to about 5
  // seconds.
  for (int i = 0; i < 500 && !fs::exists(marker); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(marker);
  const std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(opened, (root / "newhome").string()); // no trailing "/"
}

} // namespace

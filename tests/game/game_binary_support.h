// Support for tests that start the game binary as a child process.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// For a child that opens a window: SDL unloads libdbus and Mesa its driver
// with their lifetime allocations still held, which a sanitizer build would
// report as the game's leaks. Leak checking is turned off in that child only;
// headless runs keep it for our own code.
inline void game_binary_no_leak_check(std::vector<std::string> *env) {
  auto asan = std::find_if(env->begin(), env->end(),
                           [](const std::string &e) { return e.rfind("ASAN_OPTIONS=", 0) == 0; });
  if (asan == env->end())
    env->push_back("ASAN_OPTIONS=detect_leaks=0");
  else
    *asan += ":detect_leaks=0";
}

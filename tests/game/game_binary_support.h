// Support for tests that start the game binary as a child process.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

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

// In a forked child: runs the built game with exactly these arguments and
// environment from the folder dir. Never returns (126: no folder, 127: no
// game).
[[noreturn]] inline void game_binary_exec(const std::vector<std::string> &args, std::vector<std::string> env,
                                          const char *dir) {
  std::string binary = std::string(RL_GAME_DIR) + "/rutline";
  std::vector<std::string> copies = args;
  std::vector<char *> argv = {binary.data()};
  for (std::string &a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (std::string &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  if (chdir(dir) != 0) _exit(126);
  execve(binary.c_str(), argv.data(), envp.data());
  _exit(127);
}

inline std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the built game as a child with its home in a temporary folder
// (root/xdg/Rutline), standard output and error in root/out.txt.
class GameBinaryTest : public ::testing::Test {
protected:
  std::filesystem::path root;

  void SetUp() override {
    char pattern[] = "/tmp/rutline_race_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    std::filesystem::create_directories(root / "xdg" / "Rutline");
    std::filesystem::create_directories(root / "home");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path home_dir() const { return root / "xdg" / "Rutline"; }

  // Starts the game; the child's id, or -1.
  pid_t spawn(const std::vector<std::string> &args) {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (root / "xdg").string(),
                                    "HOME=" + (root / "home").string(), "KOBL_OPTIONS="};
    for (char **e = environ; *e; e++)
      for (const char *keep :
           {"PATH=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "DISPLAY=", "XAUTHORITY="})
        if (std::strncmp(*e, keep, std::strlen(keep)) == 0) env.push_back(*e);
    game_binary_no_leak_check(&env);
    pid_t pid = fork();
    if (pid == 0) {
      int out = open((root / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      game_binary_exec(args, env, root.c_str());
    }
    return pid < 0 ? -1 : pid;
  }

  // The child's exit code, -1 when it did not exit normally.
  static int wait_exit(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  int run(const std::vector<std::string> &args) { return wait_exit(spawn(args)); }
};

// Desktop services: the processor probe and opening the home directory in the
// file manager.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/data_file.h"
#include "platform/platform.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

bool cpu_has_mmx() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 23)) != 0; // CPUID.1:EDX bit 23 = MMX
#else
  return false; // MMX is an x86 feature
#endif
}

namespace {

bool is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The full path of program in $PATH, or false when it is not there.
bool find_in_path(const char *program, char *out, size_t n) {
  const char *path = getenv("PATH");
  if (!path) return false;
  for (const char *p = path;;) {
    const char *end = strchrnul(p, ':');
    size_t len = size_t(end - p);
    char dir[kDataPathMax + 1] = "./"; // an empty entry means the current directory
    if (len + 2 > sizeof dir) {
      dir[0] = 0;
    } else if (len > 0) {
      memcpy(dir, p, len);
      dir[len] = '/';
      dir[len + 1] = 0;
    }
    if (dir[0] && data_path_join(dir, program, out, n) && access(out, X_OK) == 0 && !is_directory(out))
      return true;
    if (!*end) return false;
    p = end + 1;
  }
}

} // namespace

void platform_open_home() {
  char dir[kDataPathMax + 1];
  if (!data_home_dir_prepare(dir, sizeof dir)) return;
  char opener[kDataPathMax + 1];
  if (!find_in_path("xdg-open", opener, sizeof opener)) return;
  // Started twice removed, so that the file manager is nobody's child here
  // and needs no waiting for; the intermediate child is reaped at once.
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    if (fork() == 0) {
      char *argv[] = {opener, dir, nullptr};
      execv(opener, argv);
      _exit(127);
    }
    _exit(0);
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

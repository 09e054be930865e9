// The environment as an attacker or a careless user sets it. The input is cut
// at zero bytes into KOBL_OPTIONS, RL_HOME, XDG_DATA_HOME, HOME, an option
// name and a path part: the platform options are parsed, the search
// directories found again from the variables, and paths joined from them.
// Nothing is created or listed (no data_start, no data_list), so hostile
// paths never reach the file system beyond a look at what exists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/log.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> parts = fuzz_split_at_zero(data, size, 6);
  setenv("KOBL_OPTIONS", parts[0].c_str(), 1);
  const char *vars[] = {"RL_HOME", "XDG_DATA_HOME", "HOME"};
  for (int i = 0; i < 3; i++) {
    if (parts[size_t(1 + i)].empty())
      unsetenv(vars[i]);
    else
      setenv(vars[i], parts[size_t(1 + i)].c_str(), 1);
  }
  options_reset_for_tests();
  data_reset();

  volatile unsigned sink = 0;
  for (const char *name :
       {"dsnd", "sound-rate", "sound-mixahead", "fullscreen", "threaded", parts[4].c_str()}) {
    sink = sink + unsigned(option_bool(name, true)) + unsigned(option_int(name, -7));
  }
  const int count = search_dir_count();
  if (count < 0 || count > kMaxSearchDirs) __builtin_trap();
  for (int i = 0; i < count; i++) {
    const char *dir = search_dir(i);
    if (!dir || !dir[0] || dir[std::strlen(dir) - 1] != '/' || std::strlen(dir) > size_t(kDataPathMax))
      __builtin_trap();
    char joined[kDataPathMax + 1];
    if (data_path_join(dir, parts[5].c_str(), joined, sizeof joined)) {
      if (std::strstr(joined, "//") || std::strchr(joined, '\\')) __builtin_trap();
    }
  }
  if (search_dir(count) || search_dir(-1)) __builtin_trap();
  (void)sink;
  return 0;
}

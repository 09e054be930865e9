// Support for tests that open a real window with a GL context (Mesa's
// software renderer under Xvfb in CI).
//
// Mesa keeps some allocations for the life of its driver and unloads the
// driver before the process exits, so LeakSanitizer would report them with no
// module name to suppress them by, and only on some runs (they depend on the
// driver's threads at exit). Pinning the driver libraries keeps them mapped,
// so their frames are named and the suppressions below match them; our own
// code keeps full leak checking.
#pragma once

#include <dlfcn.h>

inline void gl_test_pin_driver() {
  static const bool pinned = [] {
    for (const char *lib : {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                            "libLLVM-15.so.1"})
      dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    return true;
  }();
  (void)pinned;
}

// SDL 2.26 also unloads libdbus without shutting it down.
#define RL_GL_TEST_LEAK_SUPPRESSIONS                                                                       \
  "leak:libdbus-1.so\n"                                                                                    \
  "leak:swrast_dri.so\n"                                                                                   \
  "leak:libLLVM-15.so\n"                                                                                   \
  "leak:libGLX_mesa.so\n"                                                                                  \
  "leak:libglapi.so\n"

// Support for tests that open a real window with a GL context (Mesa's
// software renderer under Xvfb in CI).
//
// Mesa, SDL and the libraries SDL loads at run time (X11, udev, D-Bus) keep
// some allocations for their whole life and are unloaded before the process
// exits, so LeakSanitizer would report them with no module name to suppress
// them by, and only on some runs (they depend on the driver's threads at
// exit). Test programs that open windows therefore never unload a library
// (dlclose below does nothing), so every frame keeps its module's name and
// the suppressions below match the third-party libraries by name; our own
// code keeps full leak checking.
#pragma once

#include <dlfcn.h>

// Shared libraries loaded at run time stay mapped until the process ends.
// Weak, so each test file of a program may include this header.
extern "C" __attribute__((weak)) int dlclose(void *handle) noexcept {
  (void)handle;
  return 0;
}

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
  "leak:libglapi.so\n"                                                                                     \
  "leak:libGLX.so\n"                                                                                       \
  "leak:libGLdispatch.so\n"                                                                                \
  "leak:libGL.so\n"                                                                                        \
  "leak:libX11.so\n"                                                                                       \
  "leak:libX11-xcb.so\n"                                                                                   \
  "leak:libxcb.so\n"                                                                                       \
  "leak:libXcursor.so\n"                                                                                   \
  "leak:libXi.so\n"                                                                                        \
  "leak:libXrandr.so\n"                                                                                    \
  "leak:libxkbcommon.so\n"                                                                                 \
  "leak:libudev.so\n"

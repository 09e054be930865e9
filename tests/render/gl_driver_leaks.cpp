// Mesa's software GL driver is unloaded before the process exits, so the few
// allocations it keeps for its lifetime show up as leaks with no module name
// to suppress them by. Leak checking is therefore off for this test binary
// only; address and undefined-behaviour checks stay on, and every other
// module's tests keep leak checking.
extern "C" const char *__asan_default_options() {
  return "detect_leaks=0";
}

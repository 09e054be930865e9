// Console fuzzing: the input is a stream of key presses (each byte a typed
// character, except that bytes 1..8 stand for Enter, Up, Down, Left, Right,
// Page Up, Page Down and Backspace). Besides memory safety the harness
// checks the bounds the drawing relies on: the line within its capacity,
// the cursor inside the line, the history within its hundred lines and its
// cursor inside it, the scroll-back within 0..950.
#include <cstdint>
#include <cstdlib>

#include "core/runtime.h"
#include "ui/console.h"

static void check(bool ok) {
  if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  ConsoleKeys keys;
  keys.enter = 0x1001, keys.up = 0x1002, keys.down = 0x1003, keys.left = 0x1004, keys.right = 0x1005;
  keys.page_up = 0x1006, keys.page_down = 0x1007;
  // No game behind the commands: no settings to change and no files to
  // write, so every command takes its "nothing there" path.
  ConsoleHooks hooks;
  double clock = 0;
  hooks.context = &clock;
  hooks.now = [](void *c) { return *static_cast<double *>(c) += 0.75; };
  ConsoleState console;
  for (size_t i = 0; i < size; i++) {
    const uint8_t b = data[i];
    const uint32_t code = b >= 1 && b <= 7 ? 0x1000u + b : b == 8 ? 8u : b;
    console_key(&console, hooks, keys, code);
    check(console.line.size() <= size_t(kConsoleLineChars));
    check(console.cursor >= 0 && console.cursor <= int(console.line.size()));
    check(!console.history.empty() && console.history.size() <= size_t(kConsoleHistoryLines));
    check(console.history_cursor >= 0 && console.history_cursor < int(console.history.size()));
    check(console.scroll >= 0 && console.scroll <= kConsoleScrollMax);
  }
  console_clear();
  return 0;
}

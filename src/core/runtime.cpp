// Process-wide services: player messages, the game clock, allocation that
// cannot fail for the caller, and interned strings.
//
// [SECTION] State
// [SECTION] Console messages
// [SECTION] Game clock
// [SECTION] Allocation
// [SECTION] Interned strings
#include "core/runtime.h"

#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// [SECTION] State
// ---------------------------------------------------------------------------

constexpr int kDefaultMessageLines = 5;
constexpr double kMessageShowSeconds = 2.0;   // a new message stays this long
constexpr double kMessageExpirySeconds = 5.0; // then one line goes every 5 s
constexpr int kInternInitialCapacity = 16;

struct FatalHooks {
  void (*close_audio)() = nullptr;
  void (*destroy_window)() = nullptr;
  void (*show_message_box)(const char *title, const char *text) = nullptr;
};

struct InternList {
  const char **items = nullptr; // never freed, nor the texts
  int count = 0;
  int capacity = 0;
};

struct RuntimeState {
  ConsoleRing ring{};
  double game_clock = 0.0; // seconds since start-up
  FatalHooks hooks;
  void *(*allocate)(void *pointer, size_t size) = nullptr; // nullptr = realloc
  bool failing = false;                                    // inside the out-of-memory path
  InternList interned;

  RuntimeState() { ring.message_lines = kDefaultMessageLines; }
};

RuntimeState &rt() {
  static RuntimeState s;
  return s;
}

// ---------------------------------------------------------------------------
// [SECTION] Console messages
// ---------------------------------------------------------------------------

void log_message_line(const char *text, size_t length) {
  // One log_print per message so that the line gets one time stamp. The
  // colour reset goes before the line feed: a coloured message must not leave
  // the terminal that shows the log coloured.
  std::string line(text, length);
  bool has_newline = length > 0 && text[length - 1] == '\n';
  if (has_newline) line.pop_back();
  if (memchr(text, 27, length)) line += "\033[0m";
  line += '\n';
  log_print("%s", line.c_str());
}

void ring_add(ConsoleRing &ring, const char *text, size_t length) {
  // The ring keeps the text without the line feed that ends a log line.
  if (length > 0 && text[length - 1] == '\n') length--;
  if (length > size_t(kMessageLineChars)) length = kMessageLineChars;
  char *line = ring.lines[ring.next];
  memcpy(line, text, length);
  line[length] = '\0';
  ring.next = (ring.next + 1) % kMessageRingLines;
  if (ring.written < kMessageRingLines) ring.written++;
  if (ring.shown < ring.message_lines) ring.shown++;
}

} // namespace

void console_message(const char *text) {
  if (!text) return;
  RuntimeState &s = rt();
  size_t length = strlen(text);
  log_message_line(text, length);
  ring_add(s.ring, text, length);
  s.ring.deadline = s.game_clock + kMessageShowSeconds;
}

void console_messagef(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? size_t(n) + 1 : 1, '\0');
  if (n > 0) vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  console_message(text.c_str());
}

void console_clear() {
  ConsoleRing &ring = rt().ring;
  int lines = ring.message_lines;
  memset(&ring, 0, sizeof ring);
  ring.message_lines = lines;
}

void console_set_message_lines(int lines) {
  ConsoleRing &ring = rt().ring;
  if (lines < 0) lines = 0;
  if (lines > kMessageRingLines) lines = kMessageRingLines;
  ring.message_lines = lines;
  if (ring.shown > lines) ring.shown = lines;
}

int console_message_lines() {
  return rt().ring.message_lines;
}
int console_shown_lines() {
  return rt().ring.shown;
}
double console_message_deadline() {
  return rt().ring.deadline;
}

const char *console_recent_line(int back) {
  const ConsoleRing &ring = rt().ring;
  if (back < 0 || back >= ring.written) return nullptr;
  int index = ((ring.next - 1 - back) % kMessageRingLines + kMessageRingLines) % kMessageRingLines;
  return ring.lines[index];
}

const char *console_ring_line(int index) {
  if (index < 0 || index >= kMessageRingLines) return nullptr;
  return rt().ring.lines[index];
}

int console_ring_next() {
  return rt().ring.next;
}

void console_expire_messages() {
  RuntimeState &s = rt();
  if (s.game_clock > s.ring.deadline && s.ring.shown > 0) {
    s.ring.shown--;
    s.ring.deadline += kMessageExpirySeconds;
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Game clock
// ---------------------------------------------------------------------------

double game_clock() {
  return rt().game_clock;
}
void game_clock_set(double seconds) {
  rt().game_clock = seconds;
}
void game_clock_advance(double seconds) {
  rt().game_clock += seconds;
}

// ---------------------------------------------------------------------------
// [SECTION] Allocation
// ---------------------------------------------------------------------------

void runtime_set_fatal_hooks(void (*close_audio)(), void (*destroy_window)(),
                             void (*show_message_box)(const char *title, const char *text)) {
  FatalHooks &h = rt().hooks;
  h.close_audio = close_audio;
  h.destroy_window = destroy_window;
  h.show_message_box = show_message_box;
}

void fatal_out_of_memory() {
  RuntimeState &s = rt();
  // A hook that itself runs out of memory comes back here: rather than
  // recurse, say it on standard error, which needs no memory, and leave.
  if (s.failing) {
    fputs("Error: Out of virtual memory\n", stderr);
    exit(1);
  }
  s.failing = true;
  if (s.hooks.close_audio) s.hooks.close_audio();
  if (s.hooks.destroy_window) s.hooks.destroy_window();
  if (s.hooks.show_message_box) {
    s.hooks.show_message_box("Error", "Out of virtual memory");
  } else {
    fputs("Error: Out of virtual memory\n", stderr);
  }
  exit(1);
}

namespace {

void *allocate(void *pointer, size_t size) {
  // Zero bytes still get a real block, so a null result always means failure.
  if (size == 0) size = 1;
  RuntimeState &s = rt();
  void *p = s.allocate ? s.allocate(pointer, size) : realloc(pointer, size);
  if (!p) fatal_out_of_memory();
  return p;
}

} // namespace

void *xmalloc(size_t size) {
  return allocate(nullptr, size);
}
void *xrealloc(void *pointer, size_t size) {
  return allocate(pointer, size);
}

// ---------------------------------------------------------------------------
// [SECTION] Interned strings
// ---------------------------------------------------------------------------

const char *intern_string(const char *text) {
  if (!text) return nullptr;
  InternList &list = rt().interned;
  for (int i = 0; i < list.count; i++) {
    if (strcmp(list.items[i], text) == 0) return list.items[i];
  }
  if (list.count == list.capacity) {
    int capacity = list.capacity ? list.capacity * 2 : kInternInitialCapacity;
    list.items = static_cast<const char **>(xrealloc(list.items, sizeof(char *) * size_t(capacity)));
    list.capacity = capacity;
  }
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(xmalloc(n));
  memcpy(copy, text, n);
  list.items[list.count++] = copy;
  return copy;
}

// ---------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------

void runtime_reset_for_tests() {
  RuntimeState &s = rt();
  memset(&s.ring, 0, sizeof s.ring);
  s.ring.message_lines = kDefaultMessageLines;
  s.game_clock = 0.0;
  s.hooks = FatalHooks{};
  s.allocate = nullptr;
  s.failing = false;
  // Interned texts stay: callers may still hold them.
}

void runtime_set_allocator_for_tests(void *(*allocate_fn)(void *pointer, size_t size)) {
  rt().allocate = allocate_fn;
}

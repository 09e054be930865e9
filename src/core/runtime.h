// Process-wide services every module uses: the simulation step, player
// messages, allocation that cannot fail for the caller, and interned strings.
#pragma once

#include <cstddef>

// The fixed simulation step, 1/128 s. Race time counts in these steps.
constexpr int kStepsPerSecond = 128;
constexpr double sim_step = 1.0 / kStepsPerSecond;

// Rider slots in every race, numbered 0..159: the race session's slots, the
// bikes, the starting gates a track may have and the rotated line-up all
// have one entry per slot.
constexpr int kRaceSlots = 160;
constexpr int kNoSlot = kRaceSlots; // stands for "no slot"
constexpr int kMessageRingLines = 1000;
constexpr int kMessageLineChars = 127;

static_assert(kMessageRingLines > 0 && kMessageLineChars > 0, "message ring sizes");

// Logs text and adds it to the on-screen message ring.
void console_message(const char *text);
// console_message with printf formatting.
void console_messagef(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The on-screen message ring. The HUD draws the newest `shown` lines; the main
// loop counts them down as the game clock passes the deadline.
struct ConsoleRing {
  // Cut to 127 characters, without the line feed that ends a log line.
  char lines[kMessageRingLines][kMessageLineChars + 1];
  int next;          // index of the line the next message goes to, 0..999
  int written;       // messages written so far, saturating at 1000
  int shown;         // lines to show, 0..message_lines
  int message_lines; // most lines shown at once, 0..1000 (setting "message_lines", default 5)
  double deadline;   // game clock seconds when one shown line goes away
};

// Empties the ring (start-up). Keeps the message_lines setting.
void console_clear();
// The "message_lines" setting, clamped to 0..1000. Lowering it also lowers the
// count of lines shown.
void console_set_message_lines(int lines);
int console_message_lines();
int console_shown_lines();
double console_message_deadline();
// The line written `back` messages before the newest (0 = newest), or nullptr
// when back is outside 0..999 or that many messages were never written. The
// text stays valid until 1000 more messages have been written.
const char *console_recent_line(int back);
// Raw ring access: line index 0..999 (nullptr outside) and the next index.
const char *console_ring_line(int index);
int console_ring_next();
// Per-frame expiry: when the game clock has passed the deadline and a line is
// shown, shows one line fewer and moves the deadline 5 s later.
void console_expire_messages();

// The game clock: seconds since start-up, advanced by the main loop by each
// frame's time.
double game_clock();
void game_clock_set(double seconds);
void game_clock_advance(double seconds);

// Allocation that never fails for the caller: on failure the process closes
// audio and the window, tells the player "Out of virtual memory" and exits 1.
// A size of 0 gives a valid, unique pointer. Free with free().
void *xmalloc(size_t size);
// realloc with the same failure path.
void *xrealloc(void *pointer, size_t size);
// The failure path itself, for allocations made some other way.
[[noreturn]] void fatal_out_of_memory();
// The platform steps of the failure path. Core cannot call the audio and
// window code itself; the platform layer registers them once they exist. Any
// may be nullptr. Without a message box the message goes to standard error.
void runtime_set_fatal_hooks(void (*close_audio)(), void (*destroy_window)(),
                             void (*show_message_box)(const char *title, const char *text));

// One shared, never-freed copy per distinct text (nullptr for nullptr).
const char *intern_string(const char *text);

// Tests only: a fresh ring, game clock 0, no hooks, the given allocator
// (nullptr = malloc/realloc) behind xmalloc and xrealloc.
void runtime_reset_for_tests();
void runtime_set_allocator_for_tests(void *(*allocate)(void *pointer, size_t size));

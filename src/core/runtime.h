// Process-wide services every module uses: the simulation step, player
// messages, allocation that cannot fail for the caller, and interned strings.
#pragma once

#include <cstddef>

// The fixed simulation step, 1/128 s. Race time counts in these steps.
constexpr double sim_step = 1.0 / 128.0;

constexpr int kMaxSlots = 160;        // rider slots in every race
constexpr int kNoSlot = 160;          // stands for "no slot"
constexpr int kMessageRingLines = 1000;
constexpr int kMessageLineChars = 127;

// Logs text and adds it to the on-screen message ring.
void console_message(const char *text);
// console_message with printf formatting.
void console_messagef(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Allocation that never fails for the caller: on failure the process closes
// audio and the window, tells the player "Out of virtual memory" and exits 1.
void *xmalloc(size_t size);
// One shared, never-freed copy per distinct text.
const char *intern_string(const char *text);

// Time-ordered queue of input events, one per window. The platform layer
// pushes key and button events stamped with the time they happened; the main
// loop pops each in the first simulation step whose wall time has reached it.
//
// The queue has no lock of its own: callers hold the window's event lock.
#pragma once

#include <cstdint>
#include <optional>

constexpr int kEventQueueSize = 256;
constexpr uint32_t kEventReleased = 0x80000000u; // code bit 31: key released

struct EventEntry {
  uint32_t code; // bits 0-30 key or button code, bit 31 released
  uint32_t seconds;
  uint32_t microseconds;
};

struct EventQueue {
  int head = 0;  // 0..255
  int count = 0; // 0..256
  EventEntry entries[kEventQueueSize] = {};
};

struct InputEvent {
  uint32_t code; // without the release bit
  bool pressed;
  uint32_t seconds;
  uint32_t microseconds;
};

// The clock events are stamped with: monotonic, seconds and microseconds
// (0..999999) since an arbitrary start. The platform layer stamps its events
// and reads "now" for event_pop_due from this same clock.
void clock_event_time(uint32_t *seconds, uint32_t *microseconds);

// Drops the event when the queue is full; otherwise inserts it after every
// entry with an earlier or equal time.
void event_push(EventQueue *queue, uint32_t code, bool pressed, uint32_t seconds, uint32_t microseconds);
// The same, stamped with the current clock.
void event_push_now(EventQueue *queue, uint32_t code, bool pressed);
std::optional<InputEvent> event_pop(EventQueue *queue);
// Pops the head only when its time is not later than the given time.
std::optional<InputEvent> event_pop_due(EventQueue *queue, uint32_t seconds, uint32_t microseconds);

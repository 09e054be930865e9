// Time-ordered input event queue.
#include "core/event_queue.h"

#include <ctime>

static_assert(kEventQueueSize == 256, "the queue index wraps modulo 256");

namespace {

// True when entry a happened strictly later than the time (s, us).
bool later_than(const EventEntry &a, uint32_t s, uint32_t us) {
  return a.seconds > s || (a.seconds == s && a.microseconds > us);
}

int slot(const EventQueue *queue, int offset) {
  return (queue->head + offset) % kEventQueueSize;
}

} // namespace

void clock_event_time(uint32_t *seconds, uint32_t *microseconds) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *seconds = uint32_t(ts.tv_sec);
  *microseconds = uint32_t(ts.tv_nsec / 1000);
}

void event_push(EventQueue *queue, uint32_t code, bool pressed, uint32_t seconds, uint32_t microseconds) {
  if (queue->count >= kEventQueueSize) return; // full: the event is lost
  EventEntry entry{(code & ~kEventReleased) | (pressed ? 0u : kEventReleased), seconds, microseconds};
  // Insertion from the tail: the entries a late-stamped event has to pass
  // are few, since platform threads push in nearly time order.
  int i = queue->count;
  while (i > 0 && later_than(queue->entries[slot(queue, i - 1)], seconds, microseconds)) {
    queue->entries[slot(queue, i)] = queue->entries[slot(queue, i - 1)];
    i--;
  }
  queue->entries[slot(queue, i)] = entry;
  queue->count++;
}

void event_push_now(EventQueue *queue, uint32_t code, bool pressed) {
  uint32_t s = 0, us = 0;
  clock_event_time(&s, &us);
  event_push(queue, code, pressed, s, us);
}

std::optional<InputEvent> event_pop(EventQueue *queue) {
  if (queue->count <= 0) return std::nullopt;
  const EventEntry &e = queue->entries[queue->head];
  InputEvent out{e.code & ~kEventReleased, (e.code & kEventReleased) == 0, e.seconds, e.microseconds};
  queue->head = (queue->head + 1) % kEventQueueSize;
  queue->count--;
  return out;
}

std::optional<InputEvent> event_pop_due(EventQueue *queue, uint32_t seconds, uint32_t microseconds) {
  if (queue->count <= 0) return std::nullopt;
  if (later_than(queue->entries[queue->head], seconds, microseconds)) return std::nullopt;
  return event_pop(queue);
}

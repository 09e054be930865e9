// The event clock and the precise sleep used for frame pacing.
#include <sched.h>

#include <cerrno>
#include <ctime>

#include "platform/platform_internal.h"

int64_t clock_micros(ClockTime t) {
  return int64_t(t.seconds) * 1000000 + t.microseconds;
}

ClockTime clock_from_micros(int64_t micros) {
  if (micros < 0) micros = 0;
  return ClockTime{uint32_t(micros / 1000000), uint32_t(micros % 1000000)};
}

ClockTime clock_now() {
  // The same clock event_push_now stamps with, so that window events, device
  // events and the main loop's step times compare directly.
  ClockTime t{};
  clock_event_time(&t.seconds, &t.microseconds);
  return t;
}

ClockTime clock_stamp_from_ticks(ClockTime now, uint32_t ticks_now, uint32_t event_ticks) {
  // Unsigned difference, read as signed: correct across the 49-day wrap.
  int32_t age_ms = int32_t(ticks_now - event_ticks);
  if (age_ms <= 0) return now;
  return clock_from_micros(clock_micros(now) - int64_t(age_ms) * 1000);
}

void sleep_precise_with(const SleepServices *services, int64_t seconds, int64_t microseconds) {
  int64_t total = seconds * 1000000 + microseconds;
  if (total <= 0) return; // a deadline already passed (or a clock that stepped back) waits not at all
  int64_t start = services->now_micros(services->context);
  int64_t deadline = start + total;
  // The OS sleep overshoots by up to a millisecond; sleep one short and yield
  // the rest.
  int64_t ms = total / 1000;
  services->sleep_ms(services->context, ms > 1 ? ms - 1 : ms);
  for (;;) {
    int64_t now = services->now_micros(services->context);
    // A clock that went back behind the start would otherwise spin for as
    // long as it went back; the time asked for has passed on any sane clock.
    if (now >= deadline || now < start) break;
    services->yield(services->context);
  }
}

namespace {

int64_t system_now_micros(void *) {
  return clock_micros(clock_now());
}

void system_sleep_ms(void *, int64_t ms) {
  if (ms <= 0) return;
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void system_yield(void *) {
  sched_yield();
}

} // namespace

void sleep_precise(int64_t seconds, int64_t microseconds) {
  static const SleepServices system{system_now_micros, system_sleep_ms, system_yield, nullptr};
  sleep_precise_with(&system, seconds, microseconds);
}

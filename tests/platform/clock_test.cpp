// The event clock, SDL time stamps and the precise sleep.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform_internal.h"

namespace {

TEST(Clock, NowIsTheEventQueueClock) {
  uint32_t s = 0, us = 0;
  clock_event_time(&s, &us);
  ClockTime now = clock_now();
  int64_t queue_clock = int64_t(s) * 1000000 + us;
  EXPECT_GE(clock_micros(now), queue_clock);
  EXPECT_LT(clock_micros(now) - queue_clock, 100000);
  EXPECT_LT(now.microseconds, 1000000u);
}

TEST(Clock, SdlTicksMapOntoTheEventClock) {
  ClockTime now{100, 500000};
  // 250 ms old.
  ClockTime t = clock_stamp_from_ticks(now, 10250, 10000);
  EXPECT_EQ(t.seconds, 100u);
  EXPECT_EQ(t.microseconds, 250000u);
  // Across a second boundary.
  t = clock_stamp_from_ticks(now, 10000, 9000);
  EXPECT_EQ(t.seconds, 99u);
  EXPECT_EQ(t.microseconds, 500000u);
  // Across the 32-bit wrap of SDL's tick counter: 20 ms old.
  t = clock_stamp_from_ticks(now, 10, 0xFFFFFFF6u);
  EXPECT_EQ(clock_micros(t), clock_micros(now) - 20000);
  // A stamp after the tick reading is never placed in the future.
  t = clock_stamp_from_ticks(now, 10000, 10005);
  EXPECT_EQ(clock_micros(t), clock_micros(now));
}

struct FakeClock {
  std::vector<int64_t> readings; // successive now_micros results; the last repeats
  size_t next = 0;
  std::vector<int64_t> sleeps; // milliseconds asked for
  int yields = 0;
};

int64_t fake_now(void *context) {
  auto *clock = static_cast<FakeClock *>(context);
  int64_t value =
      clock->readings[clock->next < clock->readings.size() ? clock->next : clock->readings.size() - 1];
  clock->next++;
  return value;
}
void fake_sleep(void *context, int64_t ms) {
  static_cast<FakeClock *>(context)->sleeps.push_back(ms);
}
void fake_yield(void *context) {
  static_cast<FakeClock *>(context)->yields++;
}

TEST(SleepPrecise, SleepsOneMillisecondShortThenYieldsToTheDeadline) {
  FakeClock clock;
  clock.readings = {1000000, 1004000, 1004600, 1005200};
  SleepServices services{fake_now, fake_sleep, fake_yield, &clock};
  sleep_precise_with(&services, 0, 5000);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], 4);
  EXPECT_EQ(clock.yields, 2);

  FakeClock one;
  one.readings = {0, 1000};
  SleepServices one_services{fake_now, fake_sleep, fake_yield, &one};
  sleep_precise_with(&one_services, 0, 1000); // 1 ms: no "one short"
  ASSERT_EQ(one.sleeps.size(), 1u);
  EXPECT_EQ(one.sleeps[0], 1);
}

TEST(SleepPrecise, NegativeTimesAndBackwardClocksDoNotSleep) {
  FakeClock clock;
  clock.readings = {5000000};
  SleepServices services{fake_now, fake_sleep, fake_yield, &clock};
  sleep_precise_with(&services, -1, 0);
  sleep_precise_with(&services, 0, -500);
  sleep_precise_with(&services, 1, -2000000);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(clock.next, 0u);

  // The clock steps back behind the start while yielding: the wait ends
  // instead of lasting as long as the step.
  FakeClock back;
  back.readings = {5000000, 5000100, 1000000};
  SleepServices back_services{fake_now, fake_sleep, fake_yield, &back};
  sleep_precise_with(&back_services, 0, 900);
  EXPECT_LE(back.yields, 1);
}

TEST(SleepPrecise, RealSleepReachesTheDeadline) {
  int64_t start = clock_micros(clock_now());
  sleep_precise(0, 3000);
  int64_t took = clock_micros(clock_now()) - start;
  EXPECT_GE(took, 3000);
  EXPECT_LT(took, 200000);
}

} // namespace

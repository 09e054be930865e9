// Input event queue: time order, the release bit, dropping when full, ring
// wrap-around and due-time popping.
#include "core/event_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pops until event_pop returns an empty optional. The codes come back in pop order.
std::vector<uint32_t> drain_codes(EventQueue *q) {
  std::vector<uint32_t> codes;
  while (auto e = event_pop(q))
    codes.push_back(e->code);
  return codes;
}

TEST(EventQueueTest, PopsInTimeOrderAndEqualTimesKeepArrivalOrder) {
  EventQueue q;
  // The arguments are code, pressed, seconds and microseconds, as the release test below confirms
  // field by field.
  event_push(&q, 1, true, 5, 0);
  event_push(&q, 2, true, 5, 0);
  event_push(&q, 3, true, 4, 999999); // earlier than the tail
  event_push(&q, 4, true, 5, 0);
  event_push(&q, 5, true, 1, 0); // earlier than everything
  event_push(&q, 6, true, 5, 1);
  event_push(&q, 7, true, 4, 999999);
  // Seconds weigh more than microseconds.
  event_push(&q, 8, true, 3, 999999);
  EXPECT_EQ(q.count, 8);
  // Sorted by (seconds, microseconds): 5 at (1,0), 8 at (3,999999), 3 and 7 at (4,999999), then 1,
  // 2 and 4 at (5,0) and 6 at (5,1). Ties keep the order they were pushed in.
  EXPECT_EQ(drain_codes(&q), (std::vector<uint32_t>{5, 8, 3, 7, 1, 2, 4, 6}));
  EXPECT_EQ(q.count, 0);
  EXPECT_FALSE(event_pop(&q).has_value());
}

TEST(EventQueueTest, ReleaseTravelsInBit31) {
  EventQueue q;
  event_push(&q, 0x1005, false, 1, 2);
  event_push(&q, 0x2000 | kEventReleased, true, 1, 3); // a stray bit 31 in the code is not a release
  // A released event is stored with bit 31 set on its code. The head holds the (1,2) event because
  // it is earlier than (1,3).
  EXPECT_EQ(q.entries[q.head].code, 0x1005u | kEventReleased);
  auto released = event_pop(&q);
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(released->code, 0x1005u);
  // On pop, bit 31 is split back out into the pressed flag and the code is returned without it.
  EXPECT_FALSE(released->pressed);
  EXPECT_EQ(released->seconds, 1u);
  EXPECT_EQ(released->microseconds, 2u);
  auto pressed = event_pop(&q);
  ASSERT_TRUE(pressed.has_value());
  EXPECT_EQ(pressed->code, 0x2000u);
  EXPECT_TRUE(pressed->pressed);
}

TEST(EventQueueTest, FullQueueDropsNewEvents) {
  EventQueue q;
  for (uint32_t i = 0; i < kEventQueueSize; i++)
    event_push(&q, i, true, 10 + i, 0);
  EXPECT_EQ(q.count, kEventQueueSize);
  // The drop happens even though this event's time of 0 would sort it ahead of every event already
  // queued.
  event_push(&q, 999, true, 0, 0); // would go first, but there is no room
  EXPECT_EQ(q.count, kEventQueueSize);
  std::vector<uint32_t> codes = drain_codes(&q);
  ASSERT_EQ(codes.size(), size_t(kEventQueueSize));
  // The survivors are the first kEventQueueSize events in push order, because their times 10 + i
  // already rise.
  for (uint32_t i = 0; i < kEventQueueSize; i++)
    EXPECT_EQ(codes[i], i);
}

TEST(EventQueueTest, OrderingHoldsAcrossTheRingEnd) {
  EventQueue q;
  // Pushing and popping 250 same-time events only moves head forward, so the next events start
  // near the end of the storage.
  for (int i = 0; i < 250; i++)
    event_push(&q, 0, true, 0, 0);
  for (int i = 0; i < 250; i++)
    ASSERT_TRUE(event_pop(&q).has_value());
  ASSERT_EQ(q.head, 250);
  // Twenty events in falling time order: every one moves past the ring end.
  for (uint32_t i = 0; i < 20; i++)
    event_push(&q, i, true, 100 - i, 0);
  std::vector<uint32_t> codes = drain_codes(&q);
  std::vector<uint32_t> expected;
  for (uint32_t i = 20; i-- > 0;)
    expected.push_back(i);
  EXPECT_EQ(codes, expected);
  // After 270 pops in total, head wraps modulo the queue size.
  EXPECT_EQ(q.head, (250 + 20) % kEventQueueSize);
}

TEST(EventQueueTest, PopDueTakesOnlyEventsThatHappened) {
  EventQueue q;
  EXPECT_FALSE(event_pop_due(&q, 100, 0).has_value());
  event_push(&q, 7, true, 5, 500);
  event_push(&q, 8, false, 6, 0);
  // (5,499) is one microsecond early, and (4,999999) is early because seconds are compared first.
  // Neither event is due.
  EXPECT_FALSE(event_pop_due(&q, 5, 499).has_value());
  EXPECT_FALSE(event_pop_due(&q, 4, 999999).has_value());
  // A pop that finds nothing due must leave the count and head unchanged.
  EXPECT_EQ(q.count, 2);
  EXPECT_EQ(q.head, 0);
  auto e = event_pop_due(&q, 5, 500); // not later than the time: due
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, 7u);
  EXPECT_TRUE(e->pressed);
  // Event 8 at (6,0) is still later than (5,999999), so it stays queued.
  EXPECT_FALSE(event_pop_due(&q, 5, 999999).has_value());
  e = event_pop_due(&q, 7, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->code, 8u);
  EXPECT_FALSE(e->pressed);
}

TEST(EventQueueTest, PushNowStampsWithTheEventClock) {
  uint32_t s0, us0, s1, us1;
  EventQueue q;
  clock_event_time(&s0, &us0);
  event_push_now(&q, 42, true);
  clock_event_time(&s1, &us1);
  auto e = event_pop(&q);
  ASSERT_TRUE(e.has_value());
  EXPECT_LT(e->microseconds, 1000000u);
  // Converts each stamp to total microseconds in 64 bits, so the bounds still hold across a second
  // boundary and seconds * 1000000 does not overflow 32 bits.
  uint64_t t0 = uint64_t(s0) * 1000000 + us0, t = uint64_t(e->seconds) * 1000000 + e->microseconds,
           t1 = uint64_t(s1) * 1000000 + us1;
  EXPECT_LE(t0, t);
  EXPECT_LE(t, t1);
}

} // namespace

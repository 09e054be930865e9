// A barrage of random datagrams and of datagrams mutated from real server
// traffic, in every connection state: the client keeps its bounds (held
// messages, queued messages, slots), stays in one of its own states and its
// session goes on. RL_NET_BARRAGE sets the datagrams per state; the full
// million per state runs in the sanitizer build (a few minutes):
//
//   cmake -S . -B build-asan -G Ninja -DRL_SANITIZE=ON
//   cmake --build build-asan --target net_tests server_tests
//   RL_NET_BARRAGE=1000000 build-asan/tests/net_tests --gtest_filter='*Barrage*'
//   build-asan/tests/server_tests --gtest_filter='*Barrage*'   (always a million)
#include "client_fixture.h"

#include <cstdlib>
#include <random>

namespace {

class BarrageTest : public ClientFixture, public ::testing::WithParamInterface<int> {};

// Datagrams a server sends in a race, to mutate.
std::vector<Bytes> recorded_traffic() {
  std::vector<Bytes> out;
  auto add = [&](auto encode) { out.push_back(ClientFixture::make(encode)); };
  add([](uint8_t *o, int c) { return net_encode_accept({3, 77, 6}, o, c); });
  add([](uint8_t *o, int c) { return net_encode_track({7, 7680, 2, 1920, {}, "hill"}, o, c); });
  add([](uint8_t *o, int c) { return net_encode_rider_info({7, 5, "kx250f|@a.png|||\n9\nOther"}, o, c); });
  add([](uint8_t *o, int c) { return net_encode_start({7, 1, "crf450\n7\nTester"}, o, c); });
  add([](uint8_t *o, int c) { return net_encode_time({7, 800, 790}, o, c); });
  NetStateRecord recs[4];
  for (int i = 0; i < 4; i++)
    recs[i] = {uint16_t(5 + i), uint16_t(i), 700 + 4 * i, {}};
  add([&](uint8_t *o, int c) { return net_encode_states({7, 800, 0}, recs, 4, o, c); });
  add([](uint8_t *o, int c) { return net_encode_server_reliable({{}, 0, kMsgChat, "hello there"}, o, c); });
  NetGatePass passes[] = {{5, 3, 600}, {6, 4, 610}};
  std::string report = net_encode_server_gate_report(7, passes, 2);
  add([&](uint8_t *o, int c) { return net_encode_server_reliable({{}, 1, kMsgGateReport, report}, o, c); });
  add([](uint8_t *o, int c) {
    return net_encode_server_reliable({{}, 2, kMsgCommand, "knockout 300 400"}, o, c);
  });
  add([](uint8_t *o, int c) { return net_encode_server_ack(0, o, c); });
  add([](uint8_t *o, int c) { return net_encode_server_int(kPacketRestart, 8, o, c); });
  return out;
}

bool ends_session(uint8_t type) {
  return type == kPacketDisconnected;
}

TEST_P(BarrageTest, ClientKeepsItsBoundsAndItsSession) {
  const int target = GetParam();
  auto enter = [&]() {
    if (target == kNetContacting) {
      connect();
    } else if (target == kNetRestarting) {
      handshake_to(kNetRacing);
      deliver(
          make([](uint8_t *o, int c) { return net_encode_server_int(kPacketRestart, kRaceId + 1, o, c); }));
    } else if (target == kNetLeaving) {
      handshake_to(kNetAccepted);
      deliver(make([](uint8_t *o, int c) { return net_encode_error_text("bye", o, c); }));
    } else {
      handshake_to(target);
    }
  };
  enter();
  ASSERT_EQ(client_.state, target);

  const char *env = std::getenv("RL_NET_BARRAGE");
  const long count = env ? std::max(1L, std::atol(env)) : 20000;
  std::mt19937 rng(uint32_t(1234 + target));
  const std::vector<Bytes> traffic = recorded_traffic();
  size_t most_outgoing = 0;
  bool left = false; // went through leaving, which ends unanswered after a while
  int sessions = 1;
  for (long i = 0; i < count; i++) {
    Bytes d;
    if (i % 2 == 0) {
      // Random bytes of any length up to a datagram, mostly of known types.
      d.resize(rng() % (kNetMaxDatagram + 1));
      for (uint8_t &b : d)
        b = uint8_t(rng());
      if (!d.empty() && rng() % 4 != 0) d[0] = uint8_t(rng() % 20);
    } else {
      // Real traffic with a few bytes changed, cut short or run on.
      d = traffic[rng() % traffic.size()];
      int flips = 1 + int(rng() % 4);
      for (int k = 0; k < flips && d.size() > 1; k++)
        d[1 + rng() % (d.size() - 1)] ^= uint8_t(1 + rng() % 255);
      if (rng() % 8 == 0) d.resize(rng() % (d.size() + 1));
      if (rng() % 8 == 0) d.resize(std::min<size_t>(kNetMaxDatagram, d.size() + rng() % 64), uint8_t(rng()));
    }
    // The server's own "disconnected" ends a session by design.
    if (!d.empty() && ends_session(d[0])) d[0] = kPacketTime;
    net_client_handle(&client_, d.data(), int(d.size()), now_);
    race_.frame++;
    if (i % 64 == 0) {
      step();
      sent(); // the server side reads what the client sent
    }
    ASSERT_LE(client_.held.size(), size_t(kHeldMessagesMax));
    ASSERT_TRUE(client_.slot == kNoSlot || (client_.slot >= 0 && client_.slot < kRaceSlots));
    ASSERT_TRUE(client_.start_position == kNoSlot ||
                (client_.start_position >= 0 && client_.start_position < kRaceSlots));
    most_outgoing = std::max(most_outgoing, client_.outgoing.size());
    left = left || client_.state == kNetLeaving;
    // A session the barrage talked into leaving (an error text, say) ends
    // after a while by design: the rest of the barrage goes to a new one in
    // the same state, so every datagram meets a live session.
    if (!net_client_active(&client_) && i + 1 < count) {
      enter();
      ASSERT_EQ(client_.state, target);
      sessions++;
    }
  }
  RecordProperty("sessions", sessions);
  // Only the client's own messages queue: a gate report or rider info at
  // most, whatever the server sent.
  EXPECT_LE(most_outgoing, 4u);
  const int s = client_.state;
  EXPECT_TRUE(s == 0 || s == 3 || s == 5 || s == 7 || s == 9 || s == 11 || s == 14 || s == 15) << s;
  if (!left) {
    EXPECT_TRUE(net_client_active(&client_));
  }
  // The session still answers: a reliable message is acknowledged.
  if (net_client_active(&client_)) {
    sent();
    deliver(make([&](uint8_t *o, int c) {
      return net_encode_server_reliable({{}, client_.next_in_sequence, kMsgChat, "still here"}, o, c);
    }));
    std::vector<Bytes> acks = sent_of_type(kPacketAck);
    EXPECT_FALSE(acks.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryState, BarrageTest,
                         ::testing::Values(kNetContacting, kNetAccepted, kNetTrackKnown, kNetReceivingRiders,
                                           kNetStarted, kNetRacing, kNetRestarting, kNetLeaving));

} // namespace

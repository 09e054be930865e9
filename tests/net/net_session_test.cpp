// The client bound to a real race session on the small test track: the
// server's line-up becomes the race, remote states move remote bikes, the
// own bike's state goes out, gate reports enter the standings, and leaving
// takes the session offline.
#include "net/net_session.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>

#include "race/race_fixture.h"

namespace {

class NetSessionTest : public race_fixture::RaceTest {
protected:
  void SetUp() override {
    RaceTest::SetUp();
    // An offline race first, for the track's digest the server will name.
    ASSERT_TRUE(reset({kLineupLocal}));
    std::memcpy(digest_, s.track_digest, sizeof digest_);
    server_ = net_open_udp();
    port_ = net_bind(server_, INADDR_LOOPBACK, 0);
    ASSERT_GT(port_, 0);
    net_client_init(&c_, 0, 0);
    c_.hooks = net_session_hooks(&s);
    c_.hooks.track_installed = [](void *, const std::string &name) { return name == "tracks/t"; };
    c_.rider = {"crf450(2013)", "", "", "", "", "7", "Tester"};
    net_client_connect(&c_, "127.0.0.1:" + std::to_string(port_));
    step();
  }
  void TearDown() override {
    net_client_reset(&c_);
    net_close(server_);
    RaceTest::TearDown();
  }

  void step() {
    now_ += 8;
    net_client_service(&c_, now_);
  }
  template <typename F> void deliver(F encode) {
    uint8_t b[kNetBufferSize];
    int n = encode(b, int(sizeof b));
    ASSERT_GT(n, 0);
    net_client_handle(&c_, b, n, now_);
  }
  // The client's datagrams of one type, newest last.
  std::vector<std::vector<uint8_t>> sent(int type) {
    std::vector<std::vector<uint8_t>> out;
    uint8_t b[kNetBufferSize];
    NetAddress from;
    for (int n; (n = net_receive(server_, b, sizeof b, &from)) >= 0;)
      if (n > 0 && b[0] == type) out.emplace_back(b, b + n);
    return out;
  }

  // The handshake up to the race start: the client in slot 2 at start
  // position 1, the server's riders in slots 0 and 5.
  void start_race() {
    deliver([](uint8_t *o, int n) { return net_encode_accept({kOwn, 99, 6}, o, n); });
    NetTrack t{kRace, 0, 2, 640, {}, "tracks/t"};
    std::memcpy(t.digest, digest_, sizeof digest_);
    deliver([&](uint8_t *o, int n) { return net_encode_track(t, o, n); });
    deliver([](uint8_t *o, int n) { return net_encode_rider_info({kRace, 0, "rm125||||\n11\nZero"}, o, n); });
    deliver([](uint8_t *o, int n) {
      return net_encode_rider_info({kRace, kRemote, "cr125||||\n55\nFive"}, o, n);
    });
    deliver([](uint8_t *o, int n) { return net_encode_start({kRace, 1, "crf450(2013)\n7\nTester"}, o, n); });
    ASSERT_EQ(c_.state, kNetStarted);
  }

  static constexpr int kOwn = 2, kRemote = 5, kRace = 4;
  uint8_t digest_[kDigestBytes] = {};
  int server_ = -1, port_ = 0;
  NetClient c_;
  int64_t now_ = 5000000;
};

TEST_F(NetSessionTest, ServerLineupBecomesTheRace) {
  start_race();
  EXPECT_TRUE(s.net.connected);
  EXPECT_EQ(s.net.local_race_slot, kOwn);
  EXPECT_EQ(s.start_frame, 640);
  ASSERT_NE(s.slots[kOwn].bike, nullptr);
  EXPECT_EQ(s.slots[kOwn].mode, kSlotLocal);
  for (int slot : {0, kRemote}) {
    ASSERT_NE(s.slots[slot].bike, nullptr) << slot;
    EXPECT_EQ(s.slots[slot].mode, kSlotReplayed);
  }
  EXPECT_EQ(s.slots[0].rider.name, "Zero");
  EXPECT_EQ(s.slots[kRemote].rider.number, "55");
  EXPECT_EQ(s.slots[kRemote].rider.bike, "cr125");
  EXPECT_EQ(s.slots[1].bike, nullptr);
  // The local rider stands at its start position, the second picket (x = 43),
  // not at the third that its slot number would give (x = 46).
  const dReal *p = dBodyGetPosition(s.slots[kOwn].bike->body[kBikeFrame]);
  EXPECT_NEAR(p[0], 43, 1.0);
}

TEST_F(NetSessionTest, StatesMoveRemoteBikesAndTheOwnStateGoesOut) {
  start_race();
  deliver([](uint8_t *o, int n) { return net_encode_time({kRace, 100, 0}, o, n); });
  EXPECT_EQ(c_.state, kNetRacing);
  EXPECT_EQ(s.race_frame, 100);

  // The remote rider's state: the own bike's pose moved 20 ft along x.
  NetSessionHooks h = net_session_hooks(&s);
  Bike *own = s.slots[kOwn].bike;
  const dReal *at = dBodyGetPosition(own->body[kBikeFrame]);
  const double want[3] = {at[0] + 20, at[1], at[2]};
  bike_translate(own, 20, 0, 0);
  PackedState moved;
  ASSERT_TRUE(h.own_state(&s, kOwn, &moved));
  bike_translate(own, -20, 0, 0);
  NetStateRecord recs[2] = {{kRemote, 3, 100, moved}, {kRemote, 3, 104, moved}};
  deliver([&](uint8_t *o, int n) { return net_encode_states({kRace, 104, 0}, recs, 2, o, n); });
  EXPECT_EQ(s.slots[kRemote].rider.last_state_frame, 104);
  race_step(&s);
  const dReal *q = dBodyGetPosition(s.slots[kRemote].bike->body[kBikeFrame]);
  EXPECT_NEAR(q[0], want[0], 0.5);
  EXPECT_NEAR(q[2], want[2], 0.5);

  // The own state goes out on frames that are multiples of 4.
  sent(kPacketOwnState);
  s.race_frame = 108;
  step();
  std::vector<std::vector<uint8_t>> out = sent(kPacketOwnState);
  ASSERT_EQ(out.size(), 1u);
  NetOwnState st;
  ASSERT_TRUE(net_decode_own_state(out[0].data(), int(out[0].size()), &st));
  EXPECT_EQ(st.h.slot, kOwn);
  EXPECT_EQ(st.race_clock, 108);
  PackedState now;
  ASSERT_TRUE(h.own_state(&s, kOwn, &now));
  EXPECT_EQ(st.state, now);
}

TEST_F(NetSessionTest, GateReportsAndRulesReachTheSession) {
  start_race();
  deliver([](uint8_t *o, int n) { return net_encode_time({kRace, 700, 0}, o, n); });
  NetGatePass passes[] = {{kRemote, 1, 900}, {kOwn, 3, 950}};
  std::string report = net_encode_server_gate_report(kRace, passes, 2);
  deliver([&](uint8_t *o, int n) {
    return net_encode_server_reliable({{}, 0, kMsgGateReport, report}, o, n);
  });
  Bike *remote = s.slots[kRemote].bike;
  EXPECT_EQ(remote->gates_passed, 2);
  EXPECT_EQ(race_pass_frame(remote, 1), 900);
  EXPECT_EQ(race_pass_frame(remote, 0), -1);
  // The own bike's gates are its own to test.
  EXPECT_EQ(s.slots[kOwn].bike->gates_passed, 0);
  // A bounded pass list: a far position is refused.
  EXPECT_FALSE(net_session_gate_pass(remote, kMaxGatePositions, 1));
  EXPECT_EQ(remote->gates_passed, 2);

  deliver([](uint8_t *o, int n) {
    return net_encode_server_reliable({{}, 1, kMsgCommand, "off_course_bias 25"}, o, n);
  });
  deliver([](uint8_t *o, int n) {
    return net_encode_server_reliable({{}, 2, kMsgCommand, "knockout 50 60"}, o, n);
  });
  deliver([](uint8_t *o, int n) {
    return net_encode_server_reliable({{}, 3, kMsgCommand, "no_arcade"}, o, n);
  });
  EXPECT_FLOAT_EQ(s.off_course_bias, 25);
  EXPECT_EQ(s.world.knockout[1], 60);
  EXPECT_EQ(s.world.knockout[15], 60);
  EXPECT_TRUE(s.local.settings.arcade_forbidden);
  EXPECT_FALSE(s.slots[kOwn].bike->riding.arcade);

  // Leaving: offline again, with the default rules.
  net_client_leave(&c_);
  EXPECT_FALSE(s.net.connected);
  EXPECT_EQ(s.net.local_race_slot, kNoSlot);
  EXPECT_FLOAT_EQ(s.off_course_bias, 10);
  EXPECT_EQ(s.world.knockout[1], 0);
  EXPECT_FALSE(s.local.settings.arcade_forbidden);
}

TEST_F(NetSessionTest, WatchingLeavesTheRiderInWarmUp) {
  deliver([](uint8_t *o, int n) { return net_encode_accept({kOwn, 99, 6}, o, n); });
  NetTrack t{kRace, 0, 2, 640, {}, "tracks/t"};
  std::memcpy(t.digest, digest_, sizeof digest_);
  deliver([&](uint8_t *o, int n) { return net_encode_track(t, o, n); });
  deliver([](uint8_t *o, int n) { return net_encode_start({kRace, kNoSlot, "x\n7\nTester"}, o, n); });
  EXPECT_TRUE(s.net.connected);
  EXPECT_EQ(s.net.local_race_slot, kNoSlot);
  ASSERT_NE(s.slots[kOwn].bike, nullptr);
  // Watching, the rider sends no gate reports.
  deliver([](uint8_t *o, int n) { return net_encode_time({kRace, 700, 0}, o, n); });
  s.slots[kOwn].bike->gates_passed = 1;
  step();
  EXPECT_TRUE(c_.outgoing.empty() || c_.outgoing.front().type != kMsgGateReport);
}

} // namespace

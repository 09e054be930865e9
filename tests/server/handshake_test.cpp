// The handshake, the password, the cookie, slot assignment, the relay of
// states and the no-amplification rule before the handshake.
#include <random>

#include "server_fixture.h"

namespace {

// The other client was told to restart: it takes the restart and goes
// through the handshake of the new race.
bool take_restart(ServerTest *t, FakeClient &c) {
  // Returns false if no restart has arrived.
  auto restarts = c.of_type(14);
  if (restarts.empty()) return false;
  // The newest restart gives the race the client must join.
  c.race_id = get32(restarts.back(), 1);
  t->ticks(kNetHandshakeSteps);
  // Clearing first means any track message found below answers this ack.
  c.inbox.clear();
  const auto ack = c.with_race(14);
  server_receive(t->server.get(), c.peer, ack.data(), int(ack.size()));
  t->deliver();
  auto tracks = c.of_type(4);
  // The track message must name the restart's race, or the client is joining a stale race.
  if (tracks.empty() || get32(tracks.back(), 1) != c.race_id) return false;
  return t->finish_handshake(c);
}

} // namespace

TEST_F(ServerTest, AcceptThenTrackRidersAndStartForOneRider) {
  start();
  FakeClient &a = add_client(1);
  // The connect answer is type 2 of 13 bytes: slot at 1, cookie at 5, protocol version at 9.
  send(a, a.connect());
  auto accept = a.of_type(2);
  ASSERT_EQ(accept.size(), 1u);
  ASSERT_EQ(accept[0].size(), 13u);
  EXPECT_EQ(get32(accept[0], 9), 6) << "protocol version";
  a.slot = get32(accept[0], 1);
  a.cookie = get32(accept[0], 5);
  EXPECT_EQ(a.slot, 0);

  send(a, a.client_info("", "rm125|||||\n7\nAnna"));
  auto track = a.of_type(4);
  ASSERT_EQ(track.size(), 1u);
  // Track layout: race id at 1, laps at 9, start frame at 13, a 20-byte digest from 17 to 36, and
  // the track name from 37 to the end.
  a.race_id = get32(track[0], 1);
  EXPECT_GT(a.race_id, 0);
  EXPECT_EQ(get32(track[0], 9), 3) << "laps";
  EXPECT_EQ(get32(track[0], 13), server->session->start_frame);
  EXPECT_EQ(std::string(track[0].begin() + 37, track[0].end()), "rabbithill");
  EXPECT_TRUE(std::equal(track[0].begin() + 17, track[0].begin() + 37, server->session->track_digest));

  ASSERT_TRUE(finish_handshake(a));
  auto starts = a.of_type(8);
  // The start message carries the slot at 5 and the rider text from 9 on.
  EXPECT_EQ(get32(starts.back(), 5), a.slot) << "a rider who joined before the gate drop gets a gate place";
  EXPECT_NE(std::string(starts.back().begin() + 9, starts.back().end()).find("Anna"), std::string::npos);
  EXPECT_EQ(server_racing_count(server.get()), 1);
  ASSERT_NE(server->session->slots[a.slot].bike, nullptr);

  // The clock goes out while nothing else moves.
  a.inbox.clear();
  ticks(64);
  // Clock messages, type 10, carry the race id at 1 and a positive value at 5.
  auto times = a.of_type(10);
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(get32(times.back(), 1), a.race_id);
  EXPECT_GT(get32(times.back(), 5), 0);
}

TEST_F(ServerTest, TwoRidersSeeEachOthersInfoAndStates) {
  start();
  FakeClient &a = add_client(1), &b = add_client(2);
  ASSERT_TRUE(join(a, "Anna"));
  ASSERT_TRUE(join(b, "Bert"));
  // Bert joined before the start: the race began again with both.
  ASSERT_TRUE(take_restart(this, a));
  EXPECT_EQ(a.race_id, b.race_id);
  EXPECT_EQ(server_racing_count(server.get()), 2);

  // Collects the slots named by type-6 info messages of the client's current race; a sees only b,
  // not itself.
  auto infos_of = [](const FakeClient &c) {
    std::vector<int> slots;
    for (const auto &r : c.of_type(6))
      if (get32(r, 1) == c.race_id) slots.push_back(get32(r, 5));
    return slots;
  };
  EXPECT_EQ(infos_of(a), std::vector<int>{b.slot});
  auto a_start = a.of_type(8).back();
  EXPECT_EQ(get32(a_start, 5), a.slot);

  a.inbox.clear();
  b.inbox.clear();
  const int now = server->session->race_frame;
  // The marker byte 0x41 lets the relayed record be recognised.
  send(a, a.own_state(now, now, 0x41));
  ticks(kNetStateInterval);
  auto states = b.of_type(11);
  ASSERT_FALSE(states.empty());
  const auto &p = states.back();
  // A type-11 state message has the record count at 13, a 17-byte header and 47-byte records.
  ASSERT_EQ(get32(p, 13), 1) << "one record";
  ASSERT_EQ(p.size(), size_t(17 + 47));
  // A record starts with the slot as a 16-bit little-endian value, the frame at +4 and the marker
  // at +8.
  EXPECT_EQ(p[17] | p[18] << 8, a.slot);
  EXPECT_EQ(get32(p, 21), now);
  EXPECT_EQ(p[25], 0x41);
  // Nothing goes back to the sender about itself, and it gets its clock echoed.
  for (const auto &d : a.of_type(11))
    for (int k = 0; k < get32(d, 13); k++)
      EXPECT_NE(d[size_t(17 + 47 * k)], a.slot);
  bool echoed = false;
  // The echo shows up at offset 9 of a type 10 or 11 message.
  for (const auto &d : a.inbox)
    echoed |= (d[0] == 10 || d[0] == 11) && get32(d, 9) == now;
  EXPECT_TRUE(echoed);

  // A state that is not newer, or far in the future, is dropped.
  b.inbox.clear();
  // The same frame again, a frame 100000 ahead and a negative one: none is relayed.
  send(a, a.own_state(now, now, 0x42));
  send(a, a.own_state(now, now + 100000, 0x43));
  send(a, a.own_state(now, -5, 0x44));
  ticks(kNetStateInterval * 2);
  EXPECT_TRUE(b.of_type(11).empty());
}

TEST_F(ServerTest, PasswordProofIsChecked) {
  ServerSettings settings;
  settings.password = "sesame";
  start(settings);
  struct Case {
    const char *given;
    bool joins;
  } cases[] = {{"sesame", true}, {"", false}, {"Sesame", false}, {"sesame ", false}};
  // Each case comes from its own address.
  uint8_t octet = 1;
  for (const Case &k : cases) {
    FakeClient &c = add_client(octet++);
    send(c, c.connect());
    ASSERT_FALSE(c.of_type(2).empty());
    c.slot = get32(c.of_type(2)[0], 1);
    c.cookie = get32(c.of_type(2)[0], 5);
    send(c, c.client_info(k.given, "rm125\n1\nX"));
    EXPECT_EQ(!c.of_type(4).empty(), k.joins) << "password '" << k.given << "'";
    if (!k.joins) {
      // A refusal is a single type-16 message whose text follows the type byte.
      const auto errors = c.of_type(16);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(std::string(errors[0].begin() + 1, errors[0].end()), "Wrong password\n");
    }
  }
  // Only the first case joined.
  EXPECT_EQ(server_client_count(server.get()), 1);
}

TEST_F(ServerTest, WrongCookieOrOtherAddressMakesNoConnection) {
  start();
  FakeClient &a = add_client(1), &spoof = add_client(2);
  send(a, a.connect());
  a.slot = get32(a.of_type(2)[0], 1);
  a.cookie = get32(a.of_type(2)[0], 5);
  FakeClient wrong = a;
  // Flipping the cookie's low bit from the right address is refused.
  wrong.cookie ^= 1;
  send(a, wrong.client_info("", "rm125\n1\nX"));
  // The same slot and cookie from another address.
  spoof.slot = a.slot;
  spoof.cookie = a.cookie;
  send(spoof, spoof.client_info("", "rm125\n1\nX"));
  EXPECT_EQ(server_client_count(server.get()), 0);
  EXPECT_TRUE(a.of_type(4).empty());
  EXPECT_TRUE(spoof.inbox.empty());
}

TEST_F(ServerTest, FullServerAnswersServerFull) {
  ServerSettings settings;
  settings.max_clients = 1;
  start(settings);
  FakeClient &a = add_client(1), &b = add_client(2);
  ASSERT_TRUE(join(a, "Anna"));
  send(b, b.connect());
  // A full server's answer is one type-1 byte, no longer than the connect it answers.
  ASSERT_EQ(b.of_type(1).size(), 1u);
  EXPECT_EQ(b.of_type(1)[0].size(), 1u);
}

TEST_F(ServerTest, RobotsFillSlotsAndRidersGetOtherSlots) {
  ServerSettings settings;
  settings.robots = 3;
  start(settings);
  int robots = 0;
  // Counts robot slots that have a bike.
  for (const RaceSlot &rs : server->session->slots)
    robots += rs.bike && rs.mode == kSlotRobot;
  EXPECT_EQ(robots, 3);
  FakeClient &a = add_client(1);
  ASSERT_TRUE(join(a, "Anna"));
  // The joining rider's slot is marked kSlotReplayed.
  EXPECT_EQ(server->session->slots[a.slot].mode, kSlotReplayed);
  // The rider is told about the three robots, and their states arrive.
  std::vector<int> infos;
  for (const auto &r : a.of_type(6))
    if (get32(r, 1) == a.race_id) infos.push_back(get32(r, 5));
  EXPECT_EQ(infos.size(), 3u);
  a.inbox.clear();
  ticks(kNetStateInterval * 2);
  auto states = a.of_type(11);
  ASSERT_FALSE(states.empty());
  // The state messages carry the three robots only, not a's own record.
  EXPECT_EQ(get32(states.back(), 13), 3);
}

// Whatever arrives before the handshake, no address gets back more bytes
// than it sent: the server cannot amplify a forged sender's traffic.
TEST_F(ServerTest, NoAnswerBeforeTheHandshakeIsLongerThanItsQuestion) {
  ServerSettings settings;
  settings.password = "pw";
  start(settings);
  FakeClient &real = add_client(9);
  send(real, real.connect());
  real.slot = get32(real.of_type(2)[0], 1);
  real.cookie = get32(real.of_type(2)[0], 5);
  // The seeds include infos with both the wrong and the right password, cut and changed below.
  const std::vector<std::vector<uint8_t>> seeds = {real.connect(), real.client_info("x", "rm125\n1\nX"),
                                                   real.client_info("pw", "rm125\n1\nX"), real.head(15),
                                                   real.with_race(5), real.reliable(0, 19, "hi")};
  std::mt19937 rng(7);
  // Traffic is added up per IP, so the four ports of one address share a total.
  std::map<uint32_t, std::pair<int64_t, int64_t>> traffic; // ip -> received, sent
  for (int i = 0; i < 20000; i++) {
    std::vector<uint8_t> d = seeds[rng() % seeds.size()];
    // Half the datagrams are cut to fewer than 60 bytes.
    if (rng() % 2) d.resize(rng() % 60);
    for (int m = rng() % 4; m > 0 && !d.empty(); m--)
      d[rng() % d.size()] = uint8_t(rng());
    const PeerAddress from{0x0a000000u | uint32_t(rng() % 64), uint16_t(1000 + rng() % 4)};
    server_receive(server.get(), from, d.data(), int(d.size()));
    traffic[from.ip].first += int64_t(d.size());
    // The outbox is cleared every iteration, so each reply is counted once and charged to the
    // address that caused it.
    for (const Datagram &out : server->outbox)
      if (out.to.ip == from.ip) traffic[from.ip].second += int64_t(out.bytes.size());
    server->outbox.clear();
    if (i % 100 == 0) server_tick(server.get());
  }
  for (const auto &[ip, t] : traffic)
    EXPECT_LE(t.second, t.first) << "address " << ip;
  // None of these datagrams completes a handshake, so no client is left connected.
  EXPECT_EQ(server_client_count(server.get()), 0);
}

TEST_F(ServerTest, StrangerFloodIsRateLimited) {
  start();
  FakeClient &a = add_client(1);
  // Two hundred connects from one address at once get between 8 and 16 accepts.
  for (int i = 0; i < 200; i++)
    send(a, a.connect());
  EXPECT_LE(a.of_type(2).size(), 16u);
  EXPECT_GE(a.of_type(2).size(), 8u);
  // A second later a little more gets through.
  ticks(kStepsPerSecond);
  a.inbox.clear();
  for (int i = 0; i < 50; i++)
    send(a, a.connect());
  EXPECT_GE(a.of_type(2).size(), 4u);
  EXPECT_LE(a.of_type(2).size(), 9u);
}

TEST_F(ServerTest, DisconnectAndSilenceDropTheRider) {
  ServerSettings settings;
  // A two-second time-out.
  settings.timeout = 2;
  start(settings);
  FakeClient &a = add_client(1), &b = add_client(2);
  ASSERT_TRUE(join(a, "Anna"));
  ASSERT_TRUE(join(b, "Bert"));
  // A type-15 message from a gets one type-15 reply, and a's slot and bike are freed at once.
  send(a, a.head(15));
  EXPECT_EQ(a.of_type(15).size(), 1u);
  EXPECT_FALSE(server->clients[a.slot].used);
  EXPECT_EQ(server->session->slots[a.slot].bike, nullptr);
  // Bert stays silent past the time-out.
  ticks(3 * kStepsPerSecond);
  EXPECT_EQ(server_client_count(server.get()), 0);
  EXPECT_FALSE(b.of_type(15).empty());
}

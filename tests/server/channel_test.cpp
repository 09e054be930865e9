// The reliable channel both ways, chat, gate reports, the operator's
// commands and races back to back.
#include "server_fixture.h"

namespace {

// Builds the body of a gate report: race id, gate position and frame as three 32-bit words in that
// order, 12 bytes in all; the gate test shows an 8-byte body is ignored.
std::vector<uint8_t> gate_payload(int32_t race_id, int32_t position, int32_t frame) {
  std::vector<uint8_t> p;
  put32(&p, race_id);
  put32(&p, position);
  put32(&p, frame);
  return p;
}

// Acknowledges every reliable message a client has received so far, so the
// next one goes out.
void ack_all(ServerTest *t, FakeClient &c, int rounds = 8) {
  // Each round can release only the next queued reliable message, so several rounds are needed to
  // drain a queue; pass more rounds when more messages are pending.
  for (int r = 0; r < rounds; r++) {
    // The inbox is never cleared here, so earlier messages are seen again each round; the set
    // sends one ack per sequence per round, and a sequence may be acknowledged again in later
    // rounds.
    std::set<int32_t> seen;
    for (const auto &d : c.inbox)
      if (d.size() >= 6 && d[0] == 17) seen.insert(get32(d, 1));
    for (int32_t seq : seen) {
      // An ack is the client's type-18 head followed by the 32-bit sequence being acknowledged.
      auto ack = c.head(18);
      put32(&ack, seq);
      server_receive(t->server.get(), c.peer, ack.data(), int(ack.size()));
    }
    // Two steps give the server time to take the acks and send the next queued message before the
    // next round looks at the inbox.
    t->ticks(2);
  }
}

} // namespace

// Fixture whose tests start with two joined riders whose pending reliable traffic is already
// acknowledged.
class ChannelTest : public ServerTest {
protected:
  // Bert's join starts the race over, so Anna must pick up the restart, answer it and finish the
  // handshake again before both are racing in the same race.
  void two_riders(ServerSettings settings = ServerSettings{}) {
    start(settings);
    a = &add_client(1);
    b = &add_client(2);
    ASSERT_TRUE(join(*a, "Anna"));
    ASSERT_TRUE(join(*b, "Bert"));
    // Only the newest restart matters; it carries the current race id at offset 1.
    auto restarts = a->of_type(14);
    ASSERT_FALSE(restarts.empty());
    a->race_id = get32(restarts.back(), 1);
    // Waits the same kNetHandshakeSteps that take_restart waits before answering a restart.
    ticks(kNetHandshakeSteps);
    send(*a, a->with_race(14));
    ASSERT_TRUE(finish_handshake(*a));
    // Draining both queues keeps earlier reliable messages out of the inboxes the tests read, and
    // each test's own sends from a start at sequence 0.
    ack_all(this, *a);
    ack_all(this, *b);
  }
  // Point into the fixture's clients; null until two_riders or a test sets them.
  FakeClient *a = nullptr, *b = nullptr;
};

TEST_F(ChannelTest, MessagesAreTakenInSequenceOrderOnceEach) {
  two_riders();
  b->inbox.clear();
  a->inbox.clear();
  // Sequences 0, 2, 1, then 1 again: processed as 0, 1, 2, every one acknowledged.
  send(*a, a->reliable(0, 19, "zero"));
  send(*a, a->reliable(2, 19, "two"));
  send(*a, a->reliable(1, 19, "one"));
  send(*a, a->reliable(1, 19, "one again"));
  // The server answers each arrival with an ack at once, so the acks come in arrival order and
  // include the duplicate, while the chat goes out in sequence order.
  std::vector<int32_t> acks;
  for (const auto &d : a->of_type(18))
    acks.push_back(get32(d, 1));
  EXPECT_EQ(acks, (std::vector<int32_t>{0, 2, 1, 1}));
  // Twelve rounds, because b receives the three chat lines one at a time, each after an ack.
  ack_all(this, *b, 12);
  // Each line carries the sender's name, the order follows the sequences, and the duplicate
  // sequence 1 is not relayed a second time.
  EXPECT_EQ(b->messages(19), (std::vector<std::string>{"Anna: zero", "Anna: one", "Anna: two"}));
}

TEST_F(ChannelTest, FarAheadMessagesAreNotHeld) {
  ServerSettings settings;
  settings.rider_packet_rate = 10000; // the whole volley in one step
  two_riders(settings);
  // Three hundred messages far beyond the expected sequence 0 arrive first, followed by one a
  // million ahead.
  for (int32_t seq = 100; seq < 400; seq++)
    send(*a, a->reliable(seq, 19, "far"));
  send(*a, a->reliable(1000000, 19, "very far"));
  // The near sequences 2 to 199 then compete with the far ones for the held set.
  for (int32_t seq = 2; seq < 200; seq++)
    send(*a, a->reliable(seq, 19, "near"));
  // However many arrive out of order, the held set stays within kNetHeldMax.
  EXPECT_LE(server->clients[a->slot].held.size(), size_t(kNetHeldMax));
  // The expected one still works and releases what was held in order.
  send(*a, a->reliable(0, 19, "first"));
  send(*a, a->reliable(1, 19, "second"));
  // Sequences 0 and 1 are taken directly and then held ones are released in order; if kNetHeldMax
  // were 16, next_in would be 17, meaning 2 through 16 were released.
  EXPECT_EQ(server->clients[a->slot].next_in, uint32_t(2 + kNetHeldMax - 1));
}

TEST_F(ChannelTest, ChatIsRelayedWithTheNameAndWithoutControlCharacters) {
  two_riders();
  b->inbox.clear();
  // The explicit length 18 includes the literal's terminating NUL byte, so ESC, a newline and a
  // NUL are all sent; the expectation shows ESC and the newline each became a space and the NUL
  // left nothing.
  send(*a, a->reliable(0, 19, std::string("hi\x1b[31m there\nyou", 18)));
  ack_all(this, *b);
  ASSERT_EQ(b->messages(19).size(), 1u);
  EXPECT_EQ(b->messages(19)[0], "Anna: hi [31m there you");
  // The sender either gets no chat back or only something other than its own line.
  EXPECT_TRUE(a->messages(19).empty() || a->messages(19).back().find("there") == std::string::npos);
}

TEST_F(ChannelTest, GateReportsAreBoundedAndRelayed) {
  two_riders();
  // The bike of a's slot is read after each report to see what the report changed.
  Bike *bike = server->session->slots[a->slot].bike;
  ASSERT_NE(bike, nullptr);
  const int now = server->session->race_frame;
  struct Case {
    int32_t race_id, position, frame;
    int gates_after;
  } cases[] = {
      {a->race_id + 1, 0, now, 0},  // another race
      {a->race_id, -1, now, 0},     // negative position
      {a->race_id, 1 << 20, now, 0}, // beyond any race
      {a->race_id, 0, -3, 0},       // negative frame
      {a->race_id, 0, now + 100000, 0},
      {a->race_id, 0, now, 1},      // the first gate
      {a->race_id, 2, now, 3},      // gate 1 missed
  };
  // a's inbound sequence starts at 0 after two_riders, and each report is taken as soon as it
  // arrives.
  int32_t seq = 0;
  for (const Case &k : cases) {
    // Only the last two cases count: position 0 is the first gate, and position 2 skips gate 1 yet
    // still brings gates_passed to 3.
    send(*a, a->reliable_bytes(seq++, 21, gate_payload(k.race_id, k.position, k.frame)));
    EXPECT_EQ(bike->gates_passed, k.gates_after) << "position " << k.position << " frame " << k.frame;
  }
  ASSERT_GE(bike->pass_steps.size(), 3u);
  // The missed gate 1 is marked with -1 in pass_steps.
  EXPECT_EQ(bike->pass_steps[1], -1);
  // A short payload is ignored.
  send(*a, a->reliable_bytes(seq++, 21, std::vector<uint8_t>(8, 0)));
  EXPECT_EQ(bike->gates_passed, 3);

  b->inbox.clear();
  // One step, so the passes of that step go out as a single report to b.
  ticks(1);
  ack_all(this, *b);
  auto reports = b->messages(21);
  ASSERT_EQ(reports.size(), 1u) << "one message for the step's passes";
  std::vector<uint8_t> r(reports[0].begin(), reports[0].end());
  // Report layout: race id at 0, pass count at 4, then 12-byte records of slot, position and a
  // third word not checked here.
  EXPECT_EQ(get32(r, 0), b->race_id);
  // Two passes, gates 0 and 2, although gates_passed is 3: the missed gate is not reported.
  ASSERT_EQ(get32(r, 4), 2);
  EXPECT_EQ(get32(r, 8), a->slot);
  EXPECT_EQ(get32(r, 12), 0);
  EXPECT_EQ(get32(r, 20), a->slot);
  EXPECT_EQ(get32(r, 24), 2);
  // With the most gates passed, a leads the standings.
  EXPECT_EQ(server->session->standings[0].slot, a->slot);
}

TEST_F(ChannelTest, OperatorCommandsReachTheRiders) {
  two_riders();
  a->inbox.clear();
  struct Case {
    const char *command, *sent;
  } cases[] = {
      {"no_arcade", "no_arcade"},
      {"knockout 300 400", "knockout 300 400"},
      {"off_course_bias 5", "off_course_bias 5.000000"},
      {"off_course_scale 2.5", "off_course_scale 2.500000"},
  };
  // The floating-point arguments go out in six-decimal form, as the expected texts show.
  for (const Case &k : cases)
    server_command(server.get(), k.command);
  // Twelve rounds, because the four rules arrive one reliable message at a time.
  ack_all(this, *a, 12);
  const auto got = a->messages(24);
  ASSERT_GE(got.size(), 4u);
  // Only the last four type-24 messages are compared, since earlier ones may be there from the
  // join.
  for (size_t i = 0; i < 4; i++)
    EXPECT_EQ(got[got.size() - 4 + i], cases[i].sent);
  // A say command reaches the riders as chat with the name "Server".
  server_command(server.get(), "say hello all");
  ack_all(this, *b);
  EXPECT_EQ(b->messages(19).back(), "Server: hello all");
  // A rider who joins later gets the rules at once.
  FakeClient &c = add_client(3);
  ASSERT_TRUE(join(c, "Cleo"));
  ack_all(this, c, 12);
  const auto rules = c.messages(24);
  // Cleo never saw the commands being given, yet her rules include them.
  EXPECT_NE(std::find(rules.begin(), rules.end(), "no_arcade"), rules.end());
  EXPECT_NE(std::find(rules.begin(), rules.end(), "knockout 300 400"), rules.end());

  // Kick takes the slot number.
  server_command(server.get(), "kick " + std::to_string(c.slot));
  // Flushes the server's outbox so that c sees the type-16 message that came with the kick.
  deliver();
  EXPECT_FALSE(server->clients[c.slot].used);
  EXPECT_FALSE(c.of_type(16).empty());
  // Commands report errors in their returned text: an unknown slot, and a track name with a
  // parent-directory path.
  EXPECT_NE(server_command(server.get(), "kick 999").find("No such"), std::string::npos);
  EXPECT_NE(server_command(server.get(), "track ../etc").find("Bad"), std::string::npos);
}

TEST_F(ChannelTest, RestartMovesEveryRiderToTheNewRace) {
  two_riders();
  const int32_t before = server->race_id;
  a->inbox.clear();
  b->inbox.clear();
  server_command(server.get(), "restart");
  deliver();
  // Restart raises the race id by exactly one.
  EXPECT_EQ(server->race_id, before + 1);
  // Each rider gets exactly one restart naming the new race, and the test then adopts that id for
  // the rider.
  for (FakeClient *c : {a, b}) {
    ASSERT_EQ(c->of_type(14).size(), 1u);
    EXPECT_EQ(get32(c->of_type(14)[0], 1), before + 1);
    c->race_id = before + 1;
  }
  // Own states of the old race get the restart again, not a place.
  ticks(kNetHandshakeSteps);
  // A temporary client with the old race id sends an own state stamped with that race, and the
  // server answers it with a second restart.
  send(*a, FakeClient{a->peer, a->slot, a->cookie, before, {}}.own_state(1, 1, 0));
  EXPECT_EQ(a->of_type(14).size(), 2u);
  // Answering the restart brings a type-4 message for the new race, and the handshake can then
  // finish.
  send(*a, a->with_race(14));
  ASSERT_FALSE(a->of_type(4).empty());
  EXPECT_EQ(get32(a->of_type(4).back(), 1), before + 1);
  EXPECT_TRUE(finish_handshake(*a));
}

// The operator's countdown puts the gate drop that far after every reset (a
// join's restart too); without one it falls 13 to 15 s after it.
TEST_F(ChannelTest, TheCountdownPlacesTheGateDrop) {
  // A countdown of 0 means a random drop between 13 and 15 seconds; 2.5 s puts it at exactly frame
  // 320.
  struct Case {
    double countdown;
    int earliest, latest; // race frames
  } cases[] = {{0, 13 * kStepsPerSecond, 15 * kStepsPerSecond}, {2.5, 320, 320}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.countdown);
    ServerSettings settings;
    settings.countdown = k.countdown;
    // Each case starts a fresh server.
    start(settings);
    RaceSession *r = server->session.get();
    EXPECT_GE(r->start_frame, k.earliest);
    EXPECT_LE(r->start_frame, k.latest);
    // The fixture keeps clients from earlier cases, so sizing the octet from their count gives
    // every case a new address.
    FakeClient &c = add_client(uint8_t(clients.size() + 1));
    const int32_t race = server->race_id;
    ASSERT_TRUE(join(c, "Anna"));
    // Joining restarts the race, so its id grows and the gate drop is placed again.
    EXPECT_GT(server->race_id, race) << "the join started the race over";
    EXPECT_GE(r->start_frame, k.earliest);
    EXPECT_LE(r->start_frame, k.latest);
    // The rider is told the same gate drop.
    ASSERT_FALSE(c.of_type(4).empty());
    // Offset 13 of the type-4 message carries the start frame.
    EXPECT_EQ(get32(c.of_type(4).back(), 13), r->start_frame);
  }
}

TEST_F(ChannelTest, AFinishedRaceIsLoggedAndTheNextBegins) {
  ServerSettings settings;
  // One lap and a one-second pause, so the race ends quickly and the next one starts within the
  // three seconds allowed below.
  settings.laps = 1;
  settings.race_pause = 1;
  start(settings);
  a = &add_client(1);
  ASSERT_TRUE(join(*a, "Anna"));
  RaceSession *r = server->session.get();
  // Without gate timing the gate reports below could not finish the race.
  ASSERT_TRUE(gates_have_timing(&r->gates));
  // Ride past the start and report every gate of the first lap.
  const int first_lap = int(r->gates.first_lap.size());
  int32_t seq = 0;
  // Own states every four steps until the race frame is 256 past the gate drop.
  while (r->race_frame < r->start_frame + 256) {
    send(*a, a->own_state(r->race_frame, r->race_frame, 0));
    ticks(4);
  }
  const int32_t race = server->race_id;
  // Gates 0 up to first_lap - 1 are reported at the current frame, two steps apart, with reliable
  // sequences counting up from 0.
  for (int p = 0; p < first_lap; p++) {
    send(*a, a->reliable_bytes(seq++, 21, gate_payload(a->race_id, p, r->race_frame)));
    ticks(2);
  }
  ticks(4);
  EXPECT_TRUE(server->results_logged);
  EXPECT_TRUE(r->results_written);
  EXPECT_EQ(r->results.final_list[0].slot, a->slot);
  a->inbox.clear();
  // The loop stops as soon as the race id changes, or after three seconds of steps.
  for (int i = 0; i < 3 * kStepsPerSecond && server->race_id == race; i++) {
    send(*a, a->own_state(r->race_frame, r->race_frame, 0));
    ticks(1);
  }
  EXPECT_EQ(server->race_id, race + 1);
  // The change of race reaches the rider as a restart.
  EXPECT_FALSE(a->of_type(14).empty());
}

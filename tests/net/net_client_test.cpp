// The client against a scripted server on 127.0.0.1: the handshake and its
// pacing, the checks on what the server sends, the state streams, the
// reliable channel both ways, server commands, uploads and leaving.
#include "client_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/data_file.h"

namespace {

using NetClientTest = ClientFixture;

TEST_F(NetClientTest, HandshakeWalksTheStatesWithTheirPackets) {
  connect("rutline:");
  EXPECT_EQ(client_.target, "127.0.0.1:" + std::to_string(port_));
  std::vector<Bytes> out = sent();
  ASSERT_EQ(out.size(), 1u);
  NetConnect connect_packet;
  ASSERT_TRUE(net_decode_connect(out[0].data(), int(out[0].size()), &connect_packet));
  EXPECT_FALSE(connect_packet.has_password);
  EXPECT_EQ(connect_packet.version, 20);
  EXPECT_TRUE(message_seen("Contacting server"));

  deliver(make([&](uint8_t *o, int c) { return net_encode_accept({kOwnSlot, kCookie, 6}, o, c); }));
  out = sent_of_type(kPacketClientInfo);
  ASSERT_EQ(out.size(), 1u);
  NetClientInfo info;
  ASSERT_TRUE(net_decode_client_info(out[0].data(), int(out[0].size()), &info));
  EXPECT_EQ(info.h.slot, kOwnSlot);
  EXPECT_EQ(info.h.cookie, kCookie);
  EXPECT_EQ(info.proof, 0u);
  EXPECT_EQ(info.nonce, client_.nonce);
  EXPECT_EQ(info.text, "crf450||||\n7\nTester");

  NetTrack t{kRaceId, 0, 3, 1920, {}, "hill"};
  deliver(make([&](uint8_t *o, int c) { return net_encode_track(t, o, c); }));
  out = sent_of_type(kPacketTrackAck);
  ASSERT_EQ(out.size(), 1u);
  NetRaceAck ack;
  ASSERT_TRUE(net_decode_race_ack(kPacketTrackAck, out[0].data(), int(out[0].size()), &ack));
  EXPECT_EQ(ack.race_id, kRaceId);

  for (int slot : {1, 9}) {
    std::string text = "kx250f|@rider_body-alt1.png|../../x|@a\\b|@h.png\n" + std::to_string(slot) + "\nR";
    deliver(make([&](uint8_t *o, int c) { return net_encode_rider_info({kRaceId, slot, text}, o, c); }));
  }
  // The acknowledgment of the newest rider goes with the next once-a-second
  // packet.
  run_for(1000);
  out = sent_of_type(kPacketRiderAck);
  ASSERT_FALSE(out.empty());
  NetRiderAck rider_ack;
  ASSERT_TRUE(net_decode_rider_ack(out.back().data(), int(out.back().size()), &rider_ack));
  EXPECT_EQ(rider_ack.last_rider_slot, 9);
  EXPECT_TRUE(message_seen("Sending bike acknowledgment 9"));

  deliver(make([&](uint8_t *o, int c) { return net_encode_start({kRaceId, 4, "crf450\n7\nTester"}, o, c); }));
  EXPECT_EQ(client_.state, kNetStarted);
  ASSERT_EQ(race_.starts, 1);
  EXPECT_EQ(race_.start_position, 4);
  EXPECT_EQ(race_.riders[1].status, kSlotAnnounced);
  EXPECT_EQ(race_.riders[9].status, kSlotAnnounced);
  EXPECT_EQ(race_.riders[kOwnSlot].status, kSlotOwn);
  // Texture names that could leave the game data become the bike's own.
  EXPECT_EQ(race_.riders[9].info.rider_texture, "@rider_body-alt1.png");
  EXPECT_EQ(race_.riders[9].info.bike_texture, "");
  EXPECT_EQ(race_.riders[9].info.wheel_texture, "");
  EXPECT_EQ(race_.riders[9].info.head_texture, "@h.png");
  EXPECT_EQ(sent_of_type(kPacketStartAck).size(), 1u);

  race_.frame = 100;
  deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, 640, 0}, o, c); }));
  EXPECT_EQ(client_.state, kNetRacing);
  EXPECT_TRUE(message_seen("3 laps"));
  // The first server time sets the race clock.
  EXPECT_EQ(race_.frame, 640);
  EXPECT_EQ(client_.latest_server_time, 640);

  // Racing: the own state goes out when the race clock is a multiple of 4.
  sent();
  for (int f = 641; f < 657; f++) {
    race_.frame = f;
    step();
  }
  out = sent_of_type(kPacketOwnState);
  ASSERT_EQ(out.size(), 4u);
  NetOwnState own;
  ASSERT_TRUE(net_decode_own_state(out[0].data(), int(out[0].size()), &own));
  EXPECT_EQ(own.race_clock % 4, 0);
  EXPECT_EQ(own.race_id, kRaceId);
  EXPECT_EQ(own.server_time, 640);
  EXPECT_EQ(own.state.b[0], 0x5a);
}

TEST_F(NetClientTest, PasswordProofAndFlagGoOutWithThePassword) {
  client_.password = "secret";
  connect();
  std::vector<Bytes> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][1], 1);
  deliver(make([&](uint8_t *o, int c) { return net_encode_accept({kOwnSlot, kCookie, 6}, o, c); }));
  out = sent_of_type(kPacketClientInfo);
  ASSERT_EQ(out.size(), 1u);
  NetClientInfo info;
  ASSERT_TRUE(net_decode_client_info(out[0].data(), int(out[0].size()), &info));
  EXPECT_EQ(info.proof, net_password_proof("secret", kCookie));
}

TEST_F(NetClientTest, HandshakePacketsGoOnceASecond) {
  connect();
  EXPECT_EQ(sent().size(), 1u);
  run_for(992);
  EXPECT_EQ(sent().size(), 0u);
  run_for(2000);
  EXPECT_EQ(sent_of_type(kPacketConnect).size(), 2u);
  // A state change sends the new state's packet at once, then again a
  // second later.
  deliver(make([&](uint8_t *o, int c) { return net_encode_accept({kOwnSlot, kCookie, 6}, o, c); }));
  EXPECT_EQ(sent_of_type(kPacketClientInfo).size(), 1u);
  run_for(960);
  EXPECT_EQ(sent_of_type(kPacketClientInfo).size(), 0u);
  run_for(48);
  EXPECT_EQ(sent_of_type(kPacketClientInfo).size(), 1u);
}

TEST_F(NetClientTest, WrongVersionLeavesAndTheServerAnswerEndsIt) {
  connect();
  sent();
  deliver(make([&](uint8_t *o, int c) { return net_encode_accept({kOwnSlot, kCookie, 5}, o, c); }));
  EXPECT_TRUE(message_seen("Server version does not match client version"));
  EXPECT_EQ(client_.state, kNetLeaving);
  run_for(2100);
  std::vector<Bytes> leaves = sent_of_type(kPacketDisconnect);
  EXPECT_GE(leaves.size(), 2u);
  EXPECT_LE(leaves.size(), 3u);
  NetClientHeader h;
  ASSERT_TRUE(net_decode_disconnect(leaves[0].data(), int(leaves[0].size()), &h));
  EXPECT_EQ(h.cookie, kCookie);
  deliver(make([](uint8_t *o, int c) { return net_encode_bare(kPacketDisconnected, o, c); }));
  EXPECT_TRUE(message_seen("Disconnected"));
  EXPECT_FALSE(net_client_active(&client_));
  EXPECT_EQ(client_.slot, kNoSlot);
}

TEST_F(NetClientTest, BadSlotsAndPositionsFromTheServerAreBounded) {
  // An own slot outside 0..159 leaves at once.
  for (int32_t bad : {-1, 160, INT32_MAX}) {
    SCOPED_TRACE(bad);
    net_client_reset(&client_);
    connect();
    sent();
    deliver(make([&](uint8_t *o, int c) { return net_encode_accept({bad, kCookie, 6}, o, c); }));
    EXPECT_EQ(client_.state, kNetLeaving);
    EXPECT_EQ(client_.slot, kNoSlot);
  }

  // Rider info for slots outside 0..159 is dropped; a start position outside
  // them means watching.
  net_client_reset(&client_);
  handshake_to(kNetTrackKnown);
  for (int32_t bad : {-5, 160, 100000})
    deliver(make([&](uint8_t *o, int c) { return net_encode_rider_info({kRaceId, bad, "x\n1\ny"}, o, c); }));
  EXPECT_EQ(client_.state, kNetTrackKnown);
  EXPECT_EQ(client_.last_rider_slot, kNoSlot);
  deliver(make([&](uint8_t *o, int c) { return net_encode_start({kRaceId, -3, "x\n1\ny"}, o, c); }));
  EXPECT_EQ(race_.start_position, kNoSlot);
  EXPECT_EQ(client_.start_position, kNoSlot);
}

TEST_F(NetClientTest, RiderInfoOnlyClimbsThroughTheSlots) {
  handshake_to(kNetTrackKnown);
  for (int slot : {4, 2, 4, 8})
    deliver(make([&](uint8_t *o, int c) { return net_encode_rider_info({kRaceId, slot, "b\n1\nn"}, o, c); }));
  EXPECT_EQ(client_.riders[4].status, kSlotAnnounced);
  EXPECT_EQ(client_.riders[2].status, 0);
  EXPECT_EQ(client_.riders[8].status, kSlotAnnounced);
  EXPECT_EQ(client_.last_rider_slot, 8);
  // Another race's riders are not ours.
  deliver(make([&](uint8_t *o, int c) { return net_encode_rider_info({kRaceId + 1, 20, "b\n1\nn"}, o, c); }));
  EXPECT_EQ(client_.riders[20].status, 0);
}

TEST_F(NetClientTest, TrackChecks) {
  race_.track_ok = false;
  handshake_to(kNetAccepted);
  deliver(make([&](uint8_t *o, int c) {
    return net_encode_track({kRaceId, 0, 3, 0, {}, "elsewhere"}, o, c);
  }));
  EXPECT_TRUE(message_seen("Can't find track 'elsewhere'"));
  EXPECT_EQ(client_.state, kNetLeaving);

  // The loaded track must be the server's to the last byte.
  net_client_reset(&client_);
  race_.track_ok = true;
  handshake_to(kNetReceivingRiders);
  race_.digest[7] ^= 1;
  deliver(make([&](uint8_t *o, int c) { return net_encode_start({kRaceId, 0, "x\n1\ny"}, o, c); }));
  EXPECT_TRUE(message_seen("Client track modified - does not match server's track (hill)"));
  EXPECT_EQ(client_.state, kNetLeaving);
}

TEST_F(NetClientTest, RestartTakesOnlyANewerRaceAndItsTrack) {
  handshake_to(kNetRacing);
  // A track for another race is ignored while racing, and so is a restart to
  // an older race.
  deliver(make([&](uint8_t *o, int c) {
    return net_encode_track({kRaceId + 1, 0, 2, 0, {}, "hill"}, o, c);
  }));
  EXPECT_EQ(client_.state, kNetRacing);
  deliver(make([&](uint8_t *o, int c) { return net_encode_server_int(kPacketRestart, kRaceId, o, c); }));
  EXPECT_EQ(client_.state, kNetRacing);

  deliver(make([&](uint8_t *o, int c) { return net_encode_server_int(kPacketRestart, kRaceId + 2, o, c); }));
  EXPECT_EQ(client_.state, kNetRestarting);
  EXPECT_EQ(client_.race_id, kRaceId + 2);
  std::vector<Bytes> acks = sent_of_type(kPacketRestartAck);
  ASSERT_EQ(acks.size(), 1u);
  NetRaceAck ack;
  ASSERT_TRUE(net_decode_race_ack(kPacketRestartAck, acks[0].data(), int(acks[0].size()), &ack));
  EXPECT_EQ(ack.race_id, kRaceId + 2);

  deliver(make([&](uint8_t *o, int c) {
    return net_encode_track({kRaceId + 1, 0, 2, 0, {}, "hill"}, o, c);
  }));
  EXPECT_EQ(client_.state, kNetRestarting);
  deliver(make([&](uint8_t *o, int c) {
    return net_encode_track({kRaceId + 2, 0, 2, 0, {}, "hill"}, o, c);
  }));
  EXPECT_EQ(client_.state, kNetTrackKnown);
  EXPECT_EQ(client_.laps, 2);
  EXPECT_EQ(client_.latest_server_time, 0);
}

TEST_F(NetClientTest, StatesApplyOnlyNewerRecordsOfRemoteRiders) {
  handshake_to(kNetRacing);
  race_.states.clear();
  NetStateRecord recs[3] = {{kOtherSlot, 10, 600, {}}, {kOwnSlot, 0, 600, {}}, {200, 0, 600, {}}};
  deliver(make([&](uint8_t *o, int c) { return net_encode_states({kRaceId, 600, 0}, recs, 3, o, c); }));
  // The own slot and a slot outside the table are not remote riders.
  ASSERT_EQ(race_.states.size(), 1u);
  EXPECT_EQ(race_.states[0].slot, kOtherSlot);
  EXPECT_EQ(race_.states[0].frame, 600);
  EXPECT_EQ(client_.ping[kOtherSlot], 10);

  // A record not newer than the last one applied is dropped.
  recs[0].time = 600;
  deliver(make([&](uint8_t *o, int c) { return net_encode_states({kRaceId, 601, 0}, recs, 1, o, c); }));
  EXPECT_EQ(race_.states.size(), 1u);

  // Three announced, two whole on the wire.
  race_.remote[9] = true;
  NetStateRecord more[3] = {{kOtherSlot, 0, 604, {}}, {9, 0, 604, {}}, {9, 0, 608, {}}};
  Bytes b = make([&](uint8_t *o, int c) { return net_encode_states({kRaceId, 604, 0}, more, 3, o, c); });
  b.resize(b.size() - 1);
  deliver(b);
  EXPECT_EQ(race_.states.size(), 3u);
  EXPECT_TRUE(message_seen("State packet too small"));

  // Another race's states are ignored.
  more[0].time = 700;
  deliver(make([&](uint8_t *o, int c) { return net_encode_states({kRaceId + 1, 700, 0}, more, 1, o, c); }));
  EXPECT_EQ(race_.states.size(), 3u);
  // The per-rider counts of applied records (the game reports them at the
  // race's end) count exactly those.
  EXPECT_EQ(client_.states_received[kOtherSlot], 2);
  EXPECT_EQ(client_.states_received[9], 1);
  EXPECT_EQ(client_.states_received[kOwnSlot], 0);
}

TEST_F(NetClientTest, ServerClockAndPing) {
  handshake_to(kNetStarted);
  race_.frame = 50;
  // The first time sets the race clock; a negative one is ignored entirely.
  deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, -400, 0}, o, c); }));
  EXPECT_EQ(race_.frame, 50);
  EXPECT_EQ(client_.latest_server_time, 0);
  deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, 1000, 0}, o, c); }));
  EXPECT_EQ(race_.frame, 1000);
  EXPECT_EQ(client_.latest_server_time, 1000);
  EXPECT_EQ(client_.estimated_server_clock, 1000);
  // The estimate counts on once per service call; an older time leaves it.
  step();
  step();
  EXPECT_EQ(client_.estimated_server_clock, 1002);
  race_.frame = 1010;
  deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, 990, 1002}, o, c); }));
  EXPECT_EQ(client_.latest_server_time, 1000);
  EXPECT_EQ(client_.ping[kOwnSlot], 8);
  EXPECT_EQ(race_.frame, 1010);
  // 8 frames of 1/128 s; the estimate (1003) is 7 frames behind the clock.
  EXPECT_EQ(net_client_ping_line(&client_, 1010), "Ping - 62ms (-54ms offset)");
}

TEST_F(NetClientTest, RaceFormatIsShownOnTheFirstClock) {
  struct Case {
    int duration, laps;
    const char *message;
  };
  const Case cases[] = {
      {0, 5, "5 laps"}, {128 * 60 * 10, 0, "10 minutes"}, {128 * 60 * 15 - 64, 2, "15 minutes + 2 laps"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.message);
    net_client_reset(&client_);
    handshake_to(kNetAccepted);
    deliver(make([&](uint8_t *o, int c) {
      return net_encode_track({kRaceId, k.duration, k.laps, 0, {}, "hill"}, o, c);
    }));
    deliver(make([&](uint8_t *o, int c) { return net_encode_start({kRaceId, 0, "x\n1\ny"}, o, c); }));
    deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, 10, 0}, o, c); }));
    EXPECT_EQ(recent_messages(1).at(0), k.message);
  }
}

Bytes reliable(uint32_t seq, uint8_t type, const std::string &payload) {
  return ClientFixture::make([&](uint8_t *o, int c) {
    return net_encode_server_reliable({{}, seq, type, payload}, o, c);
  });
}

std::vector<uint32_t> acked(const std::vector<Bytes> &packets) {
  std::vector<uint32_t> out;
  for (const Bytes &b : packets) {
    NetClientHeader h;
    uint32_t seq;
    if (net_decode_client_ack(b.data(), int(b.size()), &h, &seq)) out.push_back(seq);
  }
  return out;
}

TEST_F(NetClientTest, ReliableMessagesAreProcessedInSequenceAndAlwaysAcknowledged) {
  handshake_to(kNetRacing);
  sent();
  deliver(reliable(0, kMsgChat, "zero"));
  deliver(reliable(2, kMsgChat, "two"));
  EXPECT_EQ(race_.chats, (std::vector<std::string>{"zero"}));
  deliver(reliable(1, kMsgChat, "one"));
  EXPECT_EQ(race_.chats, (std::vector<std::string>{"zero", "one", "two"}));
  // A repeat is acknowledged again and not processed.
  deliver(reliable(1, kMsgChat, "one"));
  EXPECT_EQ(race_.chats.size(), 3u);
  EXPECT_EQ(acked(sent_of_type(kPacketAck)), (std::vector<uint32_t>{0, 2, 1, 1}));
  EXPECT_TRUE(message_seen("two"));
}

TEST_F(NetClientTest, HeldMessagesAreBoundedAndTheRestLeftUnacknowledged) {
  handshake_to(kNetRacing);
  sent();
  // Sequence 0 is lost; 1..199 arrive.
  // (In batches, so the socket's buffer never overflows.)
  for (uint32_t s = 1; s < 200; s++) {
    send(reliable(s, kMsgChat, "m" + std::to_string(s)));
    if (s % 16 == 0) step();
  }
  step();
  EXPECT_LE(client_.held.size(), size_t(kHeldMessagesMax));
  std::vector<uint32_t> acks = acked(sent_of_type(kPacketAck));
  ASSERT_FALSE(acks.empty());
  for (uint32_t s : acks)
    EXPECT_LT(s, uint32_t(kHeldWindow)) << s;
  EXPECT_TRUE(race_.chats.empty());

  // Once 0 arrives the held run is processed in order, and what was refused
  // is taken when the server sends it again.
  deliver(reliable(0, kMsgChat, "m0"));
  ASSERT_EQ(race_.chats.size(), size_t(kHeldWindow));
  for (int i = 0; i < kHeldWindow; i++)
    EXPECT_EQ(race_.chats[size_t(i)], "m" + std::to_string(i));
  deliver(reliable(kHeldWindow, kMsgChat, "again"));
  EXPECT_EQ(race_.chats.back(), "again");
  EXPECT_TRUE(client_.held.empty());

  // A huge message is held whole, never cut.
  std::string big(900, 'x');
  deliver(reliable(kHeldWindow + 2, kMsgChat, big.substr(0, kReliableMaxPayload)));
  Bytes raw(kServerReliableHeader + big.size());
  raw[0] = kPacketReliable;
  net_put32(raw.data() + 1, kHeldWindow + 1);
  raw[5] = kMsgChat;
  std::memcpy(raw.data() + kServerReliableHeader, big.data(), big.size());
  deliver(raw);
  ASSERT_GE(race_.chats.size(), 2u);
  EXPECT_EQ(race_.chats[race_.chats.size() - 2], big);
}

TEST_F(NetClientTest, OutgoingReliableMessagesGoOneAtATimeUntilAcknowledged) {
  race_.chooser = true; // no rider info in the queue for this test
  handshake_to(kNetRacing);
  step();
  sent();
  ASSERT_TRUE(net_client_chat(&client_, "first"));
  ASSERT_TRUE(net_client_chat(&client_, "second"));
  step();
  auto reliables = [&]() {
    std::vector<NetReliable> out;
    for (const Bytes &b : sent_of_type(kPacketReliable)) {
      NetReliable m;
      if (net_decode_client_reliable(b.data(), int(b.size()), &m)) out.push_back(m);
    }
    return out;
  };
  std::vector<NetReliable> wire = reliables();
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0].payload, "first");
  EXPECT_EQ(wire[0].type, kMsgChat);
  EXPECT_EQ(wire[0].h.slot, kOwnSlot);
  // Again every half second, never the second one.
  run_for(1100);
  wire = reliables();
  EXPECT_EQ(wire.size(), 2u);
  for (const NetReliable &m : wire)
    EXPECT_EQ(m.payload, "first");
  // An acknowledgment of another sequence changes nothing; the right one
  // lets the next message go on the following call.
  deliver(make([&](uint8_t *o, int c) { return net_encode_server_ack(wire[0].sequence + 1, o, c); }));
  EXPECT_EQ(client_.outgoing.size(), 2u);
  deliver(make([&](uint8_t *o, int c) { return net_encode_server_ack(wire[0].sequence, o, c); }));
  step();
  wire = reliables();
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0].payload, "second");
}

TEST_F(NetClientTest, OwnGateReportsAndRiderInfoChanges) {
  handshake_to(kNetRacing);
  race_.chooser = true;
  step();
  client_.outgoing.clear();
  race_.own_gates = 3;
  race_.own_last_frame = 900;
  step();
  step();
  ASSERT_EQ(client_.outgoing.size(), 1u);
  int32_t race = 0, pos = 0, frame = 0;
  ASSERT_TRUE(net_decode_client_gate_report(client_.outgoing.front().payload, &race, &pos, &frame));
  EXPECT_EQ(race, kRaceId);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(frame, 900);

  // Rider info waits for the chooser menu to close.
  net_client_set_rider(&client_, {"yz250", "", "", "", "", "12", "New"});
  step();
  EXPECT_EQ(client_.outgoing.size(), 1u);
  race_.chooser = false;
  step();
  ASSERT_EQ(client_.outgoing.size(), 2u);
  EXPECT_EQ(client_.outgoing.back().type, kMsgRiderInfo);
  EXPECT_EQ(client_.outgoing.back().payload, "yz250||||\n12\nNew");

  // Watching (no start position): no gate reports.
  client_.start_position = kNoSlot;
  race_.own_gates = 4;
  step();
  EXPECT_EQ(client_.outgoing.size(), 2u);
}

TEST_F(NetClientTest, ServerGateReports) {
  handshake_to(kNetRacing);
  race_.remote[9] = true;
  NetGatePass passes[] = {{kOtherSlot, 0, 100}, {kOwnSlot, 1, 120}, {9, 4, 130}, {12, 2, 140}, {-1, 0, 0}};
  deliver(reliable(0, kMsgGateReport, net_encode_server_gate_report(kRaceId, passes, 5)));
  // The own slot and a slot with no remote rider are skipped.
  ASSERT_EQ(race_.gates.size(), 2u);
  EXPECT_EQ(race_.gates[0].slot, kOtherSlot);
  EXPECT_EQ(race_.gates[1].slot, 9);
  EXPECT_EQ(race_.gates[1].position, 4);
  EXPECT_EQ(race_.standings, 1);
  // Another race's report changes nothing.
  deliver(reliable(1, kMsgGateReport, net_encode_server_gate_report(kRaceId + 1, passes, 1)));
  EXPECT_EQ(race_.gates.size(), 2u);
  EXPECT_EQ(race_.standings, 1);
}

TEST_F(NetClientTest, ServerCommandsSetTheRules) {
  handshake_to(kNetRacing);
  uint32_t seq = 0;
  auto command = [&](const std::string &text) { deliver(reliable(seq++, kMsgCommand, text)); };
  command("knockout 300 400");
  EXPECT_EQ(race_.rules.knockout[0], 300);
  EXPECT_EQ(race_.rules.knockout[1], 400);
  EXPECT_EQ(race_.rules.knockout[15], 400);
  command("off_course_bias 20");
  command("off_course_scale 3.5");
  EXPECT_FLOAT_EQ(race_.rules.off_course_bias, 20);
  EXPECT_FLOAT_EQ(race_.rules.off_course_scale, 3.5);
  command("no_arcade");
  EXPECT_FALSE(race_.arcade);
  EXPECT_TRUE(message_seen("Arcade physics disabled"));
  console_clear();
  command("no_arcade");
  EXPECT_FALSE(message_seen("Arcade physics disabled"));

  // Leaving puts the rules back.
  net_client_leave(&client_);
  EXPECT_FLOAT_EQ(race_.rules.off_course_bias, 10);
  EXPECT_FLOAT_EQ(race_.rules.off_course_scale, 1.5);
  EXPECT_FALSE(race_.rules.arcade_disabled);
  EXPECT_EQ(race_.disconnects, 1);
}

TEST_F(NetClientTest, ServerNoticesAndErrors) {
  handshake_to(kNetAccepted);
  deliver(make([](uint8_t *o, int c) { return net_encode_bare(kPacketServerFull, o, c); }));
  EXPECT_TRUE(message_seen("Server is full"));
  EXPECT_EQ(client_.state, kNetAccepted);
  deliver(make([](uint8_t *o, int c) { return net_encode_error_text("Wrong password\n", o, c); }));
  EXPECT_TRUE(message_seen("Wrong password"));
  EXPECT_EQ(client_.state, kNetLeaving);
  // Leaving with no answer gives up after a while.
  run_for(kLeaveGiveUpMs + 100);
  EXPECT_FALSE(net_client_active(&client_));
}

TEST_F(NetClientTest, DatagramsFromOtherAddressesAreIgnored) {
  connect();
  sent();
  int stranger = net_open_udp();
  Bytes accept = make([&](uint8_t *o, int c) { return net_encode_accept({kOwnSlot, kCookie, 6}, o, c); });
  ASSERT_EQ(net_send(stranger, accept.data(), int(accept.size()), &client_address_), int(accept.size()));
  step();
  EXPECT_EQ(client_.state, kNetContacting);
  net_close(stranger);
}

TEST_F(NetClientTest, LeavingAndDisconnecting) {
  // The menu's disconnect during the handshake leaves politely; a second
  // press does not wait for the server.
  handshake_to(kNetAccepted);
  net_client_disconnect_item(&client_, now_);
  EXPECT_EQ(client_.state, kNetLeaving);
  step();
  EXPECT_EQ(sent_of_type(kPacketDisconnect).size(), 1u);
  net_client_disconnect_item(&client_, now_);
  EXPECT_FALSE(net_client_active(&client_));

  // Another menu (or shutdown): one leave packet and a reset at once.
  handshake_to(kNetRacing);
  sent();
  net_client_leave(&client_);
  EXPECT_EQ(sent_of_type(kPacketDisconnect).size(), 1u);
  EXPECT_TRUE(message_seen("Disconnecting"));
  EXPECT_FALSE(net_client_active(&client_));
  EXPECT_EQ(client_.state, kNetContacting);
  EXPECT_EQ(client_.race_id, 0);
  EXPECT_TRUE(client_.outgoing.empty());

  // Without a session, chat has nowhere to go.
  EXPECT_FALSE(net_client_chat(&client_, "hello"));
  EXPECT_TRUE(message_seen("Not connected to server"));
}

// A server that stops answering (gone, crashed, cut off) ends the session
// after the silence limit, in the handshake as in a race; a server that
// keeps talking keeps it up however long it lasts.
TEST_F(NetClientTest, ServerSilenceEndsTheSession) {
  // Steps `ms` on, the server's side reading (and dropping) what the client
  // sends and, when `chatty`, sending the race clock once a second.
  auto pass = [&](int ms, bool chatty) {
    for (int t = 0; t < ms; t += 1000) {
      run_for(std::min(1000, ms - t));
      sent();
      if (chatty && client_.state == kNetRacing)
        deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, 600, 0}, o, c); }));
    }
  };
  struct Case {
    int state; // where the server falls silent (kNetContacting: it never answers)
    bool chatty_first;
  } cases[] = {{kNetContacting, false}, {kNetAccepted, false}, {kNetRacing, false}, {kNetRacing, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.state);
    console_clear();
    const int disconnects = race_.disconnects;
    if (k.state == kNetContacting)
      connect();
    else
      handshake_to(k.state);
    if (k.chatty_first) {
      pass(kServerSilenceMs * 2, true);
      EXPECT_TRUE(net_client_active(&client_)) << "a talking server is not dropped";
    }
    pass(kServerSilenceMs - 200, false);
    EXPECT_TRUE(net_client_active(&client_));
    EXPECT_FALSE(message_seen("Server not responding"));
    pass(400, false);
    EXPECT_FALSE(net_client_active(&client_));
    EXPECT_TRUE(message_seen("Server not responding"));
    EXPECT_EQ(client_.slot, kNoSlot);
    EXPECT_EQ(race_.disconnects, disconnects + 1) << "the race leaves network mode";
  }
}

TEST_F(NetClientTest, ConnectFailures) {
  client_.fixed_files_ok = false;
  connect();
  EXPECT_TRUE(message_seen("Fixed file mismatch"));
  EXPECT_FALSE(net_client_active(&client_));
  client_.fixed_files_ok = true;
  net_client_connect(&client_, "no.such.host.invalid");
  step();
  EXPECT_TRUE(message_seen("Can't resolve address"));
  EXPECT_FALSE(net_client_active(&client_));
}

class UploadTest : public ClientFixture {
protected:
  void SetUp() override {
    ClientFixture::SetUp();
    char tmpl[] = "/tmp/rl_net_upload_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = std::string(tmpl) + "/";
    std::string outgoing = home_ + "outgoing";
    ASSERT_EQ(mkdir(outgoing.c_str(), 0700), 0);
    std::ofstream(outgoing + "/setup.txt", std::ios::binary) << std::string(600, 'a') << std::string(10, 'b');
    const char *dirs[] = {home_.c_str()};
    data_set_search_dirs(dirs, 1);
  }
  void TearDown() override {
    ClientFixture::TearDown();
    data_reset();
    std::string cmd = "rm -rf '" + home_ + "'";
    (void)std::system(cmd.c_str());
  }
  std::string home_;
};

TEST_F(UploadTest, NamesAreCheckedBeforeAnythingIsOpened) {
  struct Case {
    std::string name;
    const char *message;
  };
  const Case cases[] = {
      {"../etc/passwd", "Filename may only contain alphanumeric characters, '_' or '.'"},
      {"a/b", "Filename may only contain alphanumeric characters, '_' or '.'"},
      {"", "Filename may only contain alphanumeric characters, '_' or '.'"},
      {std::string(1100, 'a'), "Filename too long"},
      {"setup.txt", "Not connected to server"},
  };
  for (const Case &c : cases) {
    console_clear();
    net_client_sendfile(&client_, c.name);
    EXPECT_TRUE(message_seen(c.message)) << c.name.substr(0, 40);
    EXPECT_EQ(client_.upload.file, nullptr);
  }
  handshake_to(kNetRacing);
  net_client_sendfile(&client_, "missing.txt");
  EXPECT_TRUE(message_seen("Can't open file"));
}

TEST_F(UploadTest, PartsFollowTheServersReadyAndEndWithTheName) {
  handshake_to(kNetRacing);
  race_.chooser = true;
  step();
  client_.outgoing.clear();
  net_client_sendfile(&client_, "setup.txt");
  EXPECT_TRUE(message_seen("Sending file"));
  ASSERT_EQ(client_.outgoing.size(), 1u);
  EXPECT_EQ(client_.outgoing.front().payload, "sendfile");
  run_for(1000);
  // Nothing more until the server says ready.
  EXPECT_EQ(client_.outgoing.size(), 1u);
  client_.outgoing.clear();
  deliver(reliable(0, kMsgCommand, "sendready"));
  std::string received;
  std::string name_line;
  for (int i = 0; i < 400 && client_.upload.file; i++) {
    step();
    while (!client_.outgoing.empty()) {
      std::string p = client_.outgoing.front().payload;
      client_.outgoing.pop_front();
      if (p.rfind("sendpart -", 0) == 0)
        received += p.substr(10);
      else
        name_line = p;
    }
  }
  while (!client_.outgoing.empty()) {
    name_line = client_.outgoing.front().payload;
    client_.outgoing.pop_front();
  }
  EXPECT_EQ(received, std::string(600, 'a') + std::string(10, 'b'));
  EXPECT_EQ(name_line, "namefile setup.txt");
  EXPECT_EQ(client_.upload.file, nullptr);

  // A denial stops a running upload.
  net_client_sendfile(&client_, "setup.txt");
  ASSERT_NE(client_.upload.file, nullptr);
  deliver(reliable(1, kMsgCommand, "  senddenied full"));
  EXPECT_TRUE(message_seen("Send file denied"));
  EXPECT_EQ(client_.upload.file, nullptr);
}

} // namespace

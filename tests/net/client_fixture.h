// A client talking to a scripted server on 127.0.0.1: the test plays the
// server's side through a socket of its own and watches what the client
// asks of a fake race through the session hooks.
#pragma once

#include "net/net_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime.h"

using Bytes = std::vector<uint8_t>;

// What the client did to the race.
struct FakeRace {
  bool track_ok = true; // every track name is installed
  bool start_ok = true; // race resets succeed
  // track_digest copies these bytes out, and handshake_to puts the same bytes into its track
  // datagram.
  uint8_t digest[kDigestBytes] = {};
  int frame = 0;           // race frame
  int starts = 0;          // race resets
  // Stays -1 until the first race_start hook call.
  int start_position = -1; // as the last reset saw it
  NetRiderSlot riders[kRaceSlots];
  // Read by the remote_rider hook; an index outside 0..kRaceSlots-1 is reported as not remote.
  bool remote[kRaceSlots] = {};
  struct State {
    int slot, frame;
  };
  std::vector<State> states;
  struct Gate {
    int slot, position, frame;
  };
  std::vector<Gate> gates;
  int standings = 0;
  // Returned by both own_state and own_gates, so setting it false makes both report no bike of the
  // client's own.
  bool own_bike = true;
  int own_gates = 0, own_last_frame = 0;
  bool arcade = true;
  NetServerRules rules;
  bool chooser = false;
  int disconnects = 0;
  std::vector<std::string> chats;
};

// Each hook casts its context back to r, so r must outlive every use of the client that holds
// these hooks.
inline NetSessionHooks fake_hooks(FakeRace *r) {
  NetSessionHooks h;
  h.context = r;
  h.track_installed = [](void *c, const std::string &) { return static_cast<FakeRace *>(c)->track_ok; };
  h.race_start = [](void *c, const NetClient &client) {
    FakeRace *r = static_cast<FakeRace *>(c);
    r->starts++;
    r->start_position = client.start_position;
    for (int i = 0; i < kRaceSlots; i++)
      r->riders[i] = client.riders[i];
    return r->start_ok;
  };
  h.track_digest = [](void *c, uint8_t out[kDigestBytes]) {
    std::memcpy(out, static_cast<FakeRace *>(c)->digest, kDigestBytes);
    return true;
  };
  h.race_frame = [](void *c) { return static_cast<FakeRace *>(c)->frame; };
  h.set_race_frame = [](void *c, int f) { static_cast<FakeRace *>(c)->frame = f; };
  h.remote_rider = [](void *c, int slot) {
    return slot >= 0 && slot < kRaceSlots && static_cast<FakeRace *>(c)->remote[slot];
  };
  h.remote_state = [](void *c, int slot, const PackedState &, int frame) {
    static_cast<FakeRace *>(c)->states.push_back({slot, frame});
  };
  h.own_state = [](void *c, int, PackedState *out) {
    *out = PackedState{};
    out->b[0] = 0x5a;
    return static_cast<FakeRace *>(c)->own_bike;
  };
  h.own_gates = [](void *c, int, int *g, int *f) {
    FakeRace *r = static_cast<FakeRace *>(c);
    *g = r->own_gates;
    *f = r->own_last_frame;
    return r->own_bike;
  };
  h.remote_gate = [](void *c, int slot, int pos, int frame) {
    static_cast<FakeRace *>(c)->gates.push_back({slot, pos, frame});
  };
  h.standings = [](void *c) { static_cast<FakeRace *>(c)->standings++; };
  h.chat_record = [](void *c, const std::string &t) { static_cast<FakeRace *>(c)->chats.push_back(t); };
  h.disable_arcade = [](void *c) {
    FakeRace *r = static_cast<FakeRace *>(c);
    // Returns whether arcade was on before and turns it off, so only the first call after a reset
    // returns true.
    bool was = r->arcade;
    r->arcade = false;
    return was;
  };
  h.rules = [](void *c, const NetServerRules &rules) { static_cast<FakeRace *>(c)->rules = rules; };
  h.chooser_open = [](void *c) { return static_cast<FakeRace *>(c)->chooser; };
  h.disconnected = [](void *c) { static_cast<FakeRace *>(c)->disconnects++; };
  return h;
}

// The newest on-screen messages, newest first.
inline std::vector<std::string> recent_messages(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    const char *line = console_recent_line(i);
    // Stops at the first null line, so fewer than n lines come back when the console holds fewer.
    if (!line) break;
    out.push_back(line);
  }
  return out;
}

inline bool message_seen(const std::string &text, int within = 20) {
  // Only an exact match counts, among the newest `within` lines.
  for (const std::string &m : recent_messages(within))
    if (m == text) return true;
  return false;
}

class ClientFixture : public ::testing::Test {
public:
  // A datagram from an encoder.
  template <typename F> static Bytes make(F encode) {
    Bytes b(kNetBufferSize);
    // The encoder gets the whole kNetBufferSize buffer and returns the byte count it wrote, which
    // trims the datagram.
    int n = encode(b.data(), int(b.size()));
    b.resize(size_t(n));
    return b;
  }

protected:
  void SetUp() override {
    // The console is cleared first so message_seen finds only this test's lines.
    console_clear();
    server_ = net_open_udp();
    ASSERT_GE(server_, 0);
    // Binding port 0 lets the system pick a free loopback port, and connect then builds the
    // client's address from it.
    port_ = net_bind(server_, INADDR_LOOPBACK, 0);
    ASSERT_GT(port_, 0);
    net_client_init(&client_, 0, 0);
    client_.hooks = fake_hooks(&race_);
    client_.rider = {"crf450", "", "", "", "", "7", "Tester"};
  }
  void TearDown() override {
    net_client_reset(&client_);
    net_close(server_);
  }

  void connect(const std::string &prefix = "") {
    // The prefix goes in front of the address text, and one service step follows the connect.
    net_client_connect(&client_, prefix + "127.0.0.1:" + std::to_string(port_));
    step();
  }

  // One service call `ms` later.
  void step(int ms = 8) {
    // now_ is the only clock the client sees, and each step moves it by `ms`.
    now_ += ms;
    net_client_service(&client_, now_);
  }
  void run_for(int ms) {
    // Rounds up to whole 8 ms steps; for example, run_for(20) steps at t = 0, 8 and 16, so three
    // steps and 24 ms.
    for (int t = 0; t < ms; t += 8)
      step();
  }

  // Every datagram the client sent since the last look.
  std::vector<Bytes> sent() {
    std::vector<Bytes> out;
    uint8_t buf[kNetBufferSize];
    for (;;) {
      NetAddress from;
      int n = net_receive(server_, buf, sizeof buf, &from);
      // Drains the socket until net_receive returns a negative value; each datagram also records
      // the client's address, which send needs.
      if (n < 0) break;
      client_address_ = from;
      out.emplace_back(buf, buf + n);
    }
    return out;
  }
  std::vector<Bytes> sent_of_type(int type) {
    std::vector<Bytes> out;
    for (Bytes &b : sent())
      if (!b.empty() && b[0] == type) out.push_back(b);
    return out;
  }

  // A datagram from the server, handled at the next service call.
  void send(const Bytes &b) {
    // So sent() must have seen at least one datagram from the client first; handshake_to calls it
    // straight after connect for this reason.
    ASSERT_GT(client_address_.length, 0) << "the client has not spoken yet";
    ASSERT_EQ(net_send(server_, b.data(), int(b.size()), &client_address_), int(b.size()));
  }
  void deliver(const Bytes &b) {
    send(b);
    step();
  }
  // Walks the handshake up to a state (3, 5, 7, 9, 11).
  void handshake_to(int state) {
    // Each stage asserts the client's state, and a failed assertion returns from this helper only,
    // so callers check the state again, as the barrage test does.
    connect();
    sent();
    deliver(make([&](uint8_t *o, int c) { return net_encode_accept({kOwnSlot, kCookie, 6}, o, c); }));
    ASSERT_EQ(client_.state, kNetAccepted);
    if (state == kNetAccepted) return;
    NetTrack t{kRaceId, 0, 3, 1920, {}, "hill"};
    // Copying the fake digest makes the track datagram match the digest the track_digest hook
    // hands back.
    std::memcpy(t.digest, race_.digest, kDigestBytes);
    deliver(make([&](uint8_t *o, int c) { return net_encode_track(t, o, c); }));
    ASSERT_EQ(client_.state, kNetTrackKnown);
    if (state == kNetTrackKnown) return;
    deliver(make([&](uint8_t *o, int c) {
      return net_encode_rider_info({kRaceId, kOtherSlot, "kx250f\n9\nOther"}, o, c);
    }));
    ASSERT_EQ(client_.state, kNetReceivingRiders);
    if (state == kNetReceivingRiders) return;
    deliver(make([&](uint8_t *o, int c) {
      return net_encode_start({kRaceId, 0, "crf450\n7\nTester"}, o, c);
    }));
    ASSERT_EQ(client_.state, kNetStarted);
    // Set only after the start datagram, so from kNetStarted on the remote_rider hook reports the
    // other rider as remote.
    race_.remote[kOtherSlot] = true;
    if (state == kNetStarted) return;
    deliver(make([&](uint8_t *o, int c) { return net_encode_time({kRaceId, 500, 0}, o, c); }));
    ASSERT_EQ(client_.state, kNetRacing);
  }

  static constexpr int kOwnSlot = 3;
  static constexpr int kOtherSlot = 5;
  static constexpr uint32_t kCookie = 0x12345678;
  static constexpr int kRaceId = 7;

  int server_ = -1;
  int port_ = 0;
  NetAddress client_address_;
  NetClient client_;
  FakeRace race_;
  // The fake clock in milliseconds, moved only by step.
  int64_t now_ = 1000000;
};

// A server on the generated game data in a fresh home folder, and scripted
// clients that speak the client's side of the protocol byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/digest.h"
#include "generated_data_support.h"
#include "server/server.h"
#include "server/server_internal.h"

// Reads four bytes at `at` as a little-endian signed value, so bytes 01 00 00 00 give 1. When
// fewer than four bytes remain it returns INT32_MIN instead of reading past the end, so a short
// datagram shows up as an impossible slot, cookie or sequence.
inline int32_t get32(const std::vector<uint8_t> &b, size_t at) {
  if (at + 4 > b.size()) return INT32_MIN;
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// Appends v least significant byte first, the same order get32 reads; 20 becomes 14 00 00 00.
inline void put32(std::vector<uint8_t> *b, int32_t v) {
  for (int i = 0; i < 4; i++)
    b->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// One scripted client: builds its packets and keeps what the server sent it.
struct FakeClient {
  PeerAddress peer;
  // slot and cookie stay at kNoSlot and 0 until join copies them from the accept datagram, and
  // race_id until it copies it from the track datagram; head and with_race embed whatever they
  // hold at the time.
  int32_t slot = kNoSlot, cookie = 0, race_id = 0;
  std::vector<std::vector<uint8_t>> inbox; // every datagram the server sent here, in order

  // Nine bytes: the type, then slot at offset 1 and cookie at offset 5. Every packet built here
  // except connect starts with this header.
  std::vector<uint8_t> head(uint8_t type) const {
    std::vector<uint8_t> b{type};
    put32(&b, slot);
    put32(&b, cookie);
    return b;
  }
  std::vector<uint8_t> connect() const {
    // The connect packet has a type byte, slot and cookie all zero, followed by the value 20.
    std::vector<uint8_t> b{0, 0, 0, 0, 0, 0, 0, 0, 0};
    put32(&b, 20);
    return b;
  }
  std::vector<uint8_t> client_info(const std::string &password, const std::string &text) const {
    std::vector<uint8_t> b = head(3);
    uint8_t proof[4] = {0, 0, 0, 0};
    // With an empty password the proof stays four zero bytes. Otherwise it is the digest of the
    // password followed by the cookie's four little-endian bytes, with the first four result bytes
    // taken in reverse order.
    if (!password.empty()) {
      DigestState d;
      digest_init(&d);
      digest_update(&d, password.data(), password.size());
      const uint8_t c[4] = {uint8_t(cookie), uint8_t(cookie >> 8), uint8_t(cookie >> 16),
                            uint8_t(uint32_t(cookie) >> 24)};
      digest_update(&d, c, 4);
      digest_final(&d);
      for (int i = 0; i < 4; i++)
        proof[i] = d.result[3 - i];
    }
    b.insert(b.end(), proof, proof + 4);
    // The header and proof take 13 bytes; padding with zeros to 41 makes the text always start at
    // offset 41.
    b.resize(41, 0);
    b.insert(b.end(), text.begin(), text.end());
    return b;
  }
  // The 9-byte header plus race_id at offset 9, which makes 13 bytes.
  std::vector<uint8_t> with_race(uint8_t type) const {
    std::vector<uint8_t> b = head(type);
    put32(&b, race_id);
    return b;
  }
  std::vector<uint8_t> rider_ack(int last) const {
    std::vector<uint8_t> b = with_race(7);
    put32(&b, last);
    return b;
  }
  std::vector<uint8_t> own_state(int32_t server_time, int32_t clock, uint8_t fill) const {
    std::vector<uint8_t> b = with_race(11);
    put32(&b, server_time);
    put32(&b, clock);
    // After the 21 bytes written so far, the packet is padded to 60 bytes with `fill`.
    b.resize(60, fill);
    return b;
  }
  // The client's reliable layout is the header, seq at offset 9, then the message type at 13. The
  // server's reliable datagrams that messages() parses instead carry seq at 1 and the type at 5.
  std::vector<uint8_t> reliable(int32_t seq, uint8_t type, const std::string &payload) const {
    std::vector<uint8_t> b = head(17);
    put32(&b, seq);
    b.push_back(type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  std::vector<uint8_t> reliable_bytes(int32_t seq, uint8_t type, const std::vector<uint8_t> &payload) const {
    std::vector<uint8_t> b = head(17);
    put32(&b, seq);
    b.push_back(type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  // Datagrams of one type received so far.
  std::vector<std::vector<uint8_t>> of_type(uint8_t type) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &d : inbox)
      if (!d.empty() && d[0] == type) out.push_back(d);
    return out;
  }
  // Reliable payloads of one message type, each sequence once, in sequence
  // order.
  std::vector<std::string> messages(uint8_t type) const {
    // Keyed by sequence, so emplace keeps the first copy of a resent datagram and iteration gives
    // sequence order. For example, copies with sequences 2, 1, 2 yield the payload of 1, then that
    // of 2.
    std::map<int32_t, std::string> by_sequence;
    for (const auto &d : inbox)
      if (d.size() >= 6 && d[0] == 17 && d[5] == type) by_sequence.emplace(get32(d, 1), std::string(d.begin() + 6, d.end()));
    std::vector<std::string> out;
    for (auto &[seq, text] : by_sequence)
      out.push_back(text);
    return out;
  }
};

class ServerTest : public ::testing::Test {
public:
  void SetUp() override {
    // An empty path means the data folder could not be made, and ASSERT_FALSE ends the test there.
    home = use_generated_data("/tmp/rl_server_test_XXXXXX");
    ASSERT_FALSE(home.empty());
    server_log_quiet(true);
  }
  void TearDown() override {
    // The server is shut down before it is destroyed. The error_code overload of remove_all
    // reports a failed removal instead of throwing during teardown.
    if (server) server_shutdown(server.get());
    server.reset();
    data_reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  void start(ServerSettings settings = ServerSettings{}) {
    if (server) server_shutdown(server.get()); // a test may start a second server
    // Only a race_pause of exactly 10.0 is replaced, by 1.0; any other value passes through
    // unchanged.
    settings.race_pause = settings.race_pause == 10.0 ? 1.0 : settings.race_pause;
    server = std::make_unique<ServerState>();
    ASSERT_TRUE(server_init(server.get(), settings));
  }

  // Hands every queued datagram to its client (others are dropped).
  void deliver() {
    // A datagram goes to every client whose peer equals its address; ones for unknown peers are
    // dropped. Clearing the outbox keeps a later deliver from handing the same datagram out twice.
    for (Datagram &d : server->outbox)
      for (FakeClient *c : clients)
        if (c->peer == d.to) c->inbox.push_back(d.bytes);
    server->outbox.clear();
  }
  void send(FakeClient &c, const std::vector<uint8_t> &bytes) {
    // Delivering right after server_receive puts the replies in the inbox before send returns.
    server_receive(server.get(), c.peer, bytes.data(), int(bytes.size()));
    deliver();
  }
  void ticks(int n) {
    for (int i = 0; i < n; i++) {
      // Delivering after each tick keeps the inbox in the order the ticks produced it.
      server_tick(server.get());
      deliver();
    }
  }

  FakeClient &add_client(uint8_t last_octet) {
    auto c = std::make_unique<FakeClient>();
    c->peer = PeerAddress{0x7f000000u | last_octet, uint16_t(40000 + last_octet)};
    clients.push_back(c.get());
    // owned holds the FakeClient, so the pointer in clients and the returned reference stay valid
    // as both vectors grow.
    owned.push_back(std::move(c));
    return *clients.back();
  }

  // The whole handshake of one client up to the start; true when it got there.
  bool join(FakeClient &c, const std::string &name, const std::string &password = "") {
    send(c, c.connect());
    auto accepts = c.of_type(2);
    // The latest accept (type 2) supplies the slot at offset 1 and the cookie at offset 5. If no
    // accept or no track datagram (type 4) arrived, join fails before sending anything further.
    if (accepts.empty()) return false;
    c.slot = get32(accepts.back(), 1);
    c.cookie = get32(accepts.back(), 5);
    send(c, c.client_info(password, "rm125|||||\n7\n" + name));
    auto tracks = c.of_type(4);
    if (tracks.empty()) return false;
    c.race_id = get32(tracks.back(), 1);
    return finish_handshake(c);
  }
  // From a known track to the start: track ack, rider acks, start ack.
  bool finish_handshake(FakeClient &c) {
    ticks(kNetHandshakeSteps);
    send(c, c.with_race(5));
    // Each of up to four rounds first checks for a start (type 8) of this race and, if found,
    // answers with type 9. Otherwise it acknowledges the highest rider index found at offset 5 of
    // this race's type-6 datagrams, or -1 if there are none. Four rounds without a start return
    // false.
    for (int round = 0; round < 4; round++) {
      auto starts = c.of_type(8);
      if (!starts.empty() && get32(starts.back(), 1) == c.race_id) {
        send(c, c.with_race(9));
        return true;
      }
      int last = -1;
      for (const auto &r : c.of_type(6))
        if (get32(r, 1) == c.race_id) last = std::max(last, get32(r, 5));
      ticks(kNetHandshakeSteps);
      send(c, c.rider_ack(last));
    }
    return false;
  }

  std::filesystem::path home;
  std::unique_ptr<ServerState> server;
  std::vector<FakeClient *> clients;
  std::vector<std::unique_ptr<FakeClient>> owned;
};

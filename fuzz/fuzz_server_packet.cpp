// The race server's packet handler: datagrams from a joined rider and from
// strangers, steps of the server and operator commands, in any order.
//
// Input: records of [op][length low][length high][bytes]. op & 3: 0 = a
// datagram from the joined rider (with op & 0x10 its slot and cookie are
// written over bytes 1..8, so the mutations reach the handlers behind the
// connection check), 1 = a datagram from a stranger (address from op), 2 = up
// to 64 server steps, 3 = an operator command line.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "fuzz_support.h"
#include "net/net_protocol.h"
#include "server/server.h"

#ifndef RL_GAME_DIR
#define RL_GAME_DIR "build/game"
#endif

namespace {

const PeerAddress kRider{0x7f000001u, 40001};

struct Harness {
  std::unique_ptr<ServerState> server;
  int slot = kNoSlot;
  uint32_t cookie = 0;
};

void feed(ServerState *s, const PeerAddress &from, const uint8_t *b, int n) {
  server_receive(s, from, b, n);
}

// The last datagram of a type the server sent, or empty.
std::vector<uint8_t> last_of(ServerState *s, int type) {
  std::vector<uint8_t> found;
  for (const Datagram &d : s->outbox)
    if (d.to == kRider && !d.bytes.empty() && d.bytes[0] == type) found = d.bytes;
  return found;
}

// Connect, client info, track ack, rider acks, start ack: a rider in the race.
void join(Harness *h) {
  ServerState *s = h->server.get();
  uint8_t b[kNetBufferSize];
  s->outbox.clear();
  int n = net_encode_connect(NetConnect{}, b, sizeof b);
  feed(s, kRider, b, n);
  NetAccept accept;
  const std::vector<uint8_t> a = last_of(s, kPacketAccept);
  if (!net_decode_accept(a.data(), int(a.size()), &accept)) return;
  h->slot = accept.slot;
  h->cookie = accept.cookie;
  NetClientInfo info;
  info.h = {h->slot, h->cookie};
  info.text = "rm125|||||\n1\nFuzz";
  n = net_encode_client_info(info, b, sizeof b);
  feed(s, kRider, b, n);
  NetTrack track;
  const std::vector<uint8_t> t = last_of(s, kPacketTrack);
  if (!net_decode_track(t.data(), int(t.size()), &track)) return;
  NetRaceAck ack{{h->slot, h->cookie}, track.race_id};
  for (int i = 0; i < kNetHandshakeSteps; i++)
    server_tick(s);
  n = net_encode_race_ack(kPacketTrackAck, ack, b, sizeof b);
  feed(s, kRider, b, n);
  for (int i = 0; i < kNetHandshakeSteps; i++)
    server_tick(s);
  NetRiderAck riders{{h->slot, h->cookie}, track.race_id, kRaceSlots - 1};
  n = net_encode_rider_ack(riders, b, sizeof b);
  feed(s, kRider, b, n);
  n = net_encode_race_ack(kPacketStartAck, ack, b, sizeof b);
  feed(s, kRider, b, n);
  s->outbox.clear();
}

Harness g_harness; // one server for the whole run: making one loads a track

Harness &harness() {
  Harness &h = g_harness;
  if (!h.server) {
    const std::string home = fuzz_temp_dir("server") + "/";
    const std::string game = std::string(RL_GAME_DIR) + "/";
    const char *dirs[] = {home.c_str(), game.c_str()};
    data_set_search_dirs(dirs, 2);
    log_print("KOBL_LOGFILE=%sserver_log.txt", home.c_str());
    server_log_quiet(true);
    ServerSettings settings;
    settings.upload_max_bytes = 2048;
    settings.upload_total_bytes = 1 << 15;
    settings.rider_packet_rate = 1e6;
    settings.stranger_packet_rate = 1e6;
    h.server = std::make_unique<ServerState>();
    if (!server_init(h.server.get(), settings)) abort();
    // The track and the physics world go at exit, so that a leak check
    // sees only what the inputs left behind.
    atexit([] {
      server_shutdown(g_harness.server.get());
      g_harness.server.reset();
    });
  }
  return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Harness &h = harness();
  ServerState *s = h.server.get();
  if (h.slot == kNoSlot || !s->clients[h.slot].used) join(&h);
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t op = data[at];
    const size_t len = std::min(size - at - 3, size_t(data[at + 1] | data[at + 2] << 8));
    std::vector<uint8_t> bytes(data + at + 3, data + at + 3 + len);
    at += 3 + len;
    switch (op & 3) {
    case 0:
      if ((op & 0x10) && bytes.size() >= 9 && h.slot != kNoSlot) {
        net_put32(bytes.data() + 1, h.slot);
        net_put32(bytes.data() + 5, int32_t(h.cookie));
      }
      feed(s, kRider, bytes.data(), int(bytes.size()));
      break;
    case 1:
      feed(s, PeerAddress{0x0a000000u | op, uint16_t(1000 + op)}, bytes.data(), int(bytes.size()));
      break;
    case 2:
      for (int i = 0; i < 1 + (op >> 2) % 64; i++)
        server_tick(s);
      break;
    default:
      server_command(s, std::string(bytes.begin(), bytes.end()));
      break;
    }
    s->outbox.clear();
  }
  s->quit = false; // "quit" only ends the process's loop, which the harness has not
  return 0;
}

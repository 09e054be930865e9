// Feeds arbitrary datagrams to the multiplayer client's packet handler in any
// connection state. The first byte picks the state the client is walked to
// with well-formed server packets; the rest is a run of datagrams, each a
// two-byte little-endian length and that many bytes. Whatever arrives, the
// held reliable messages stay within their bound, the slot and start
// position stay in range, and the state is one of the client's own.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/runtime.h"
#include "net/net_client.h"

namespace {

struct FuzzRace {
  int frame = 0;
  bool remote[kRaceSlots] = {};
};
FuzzRace race;

NetSessionHooks hooks() {
  NetSessionHooks h;
  h.context = &race;
  h.track_installed = [](void *, const std::string &name) { return name == "hill"; };
  h.race_start = [](void *c, const NetClient &client) {
    FuzzRace *r = static_cast<FuzzRace *>(c);
    for (int i = 0; i < kRaceSlots; i++)
      r->remote[i] = client.riders[i].status == kSlotAnnounced;
    return true;
  };
  h.track_digest = [](void *, uint8_t out[kDigestBytes]) {
    std::memset(out, 0, kDigestBytes);
    return true;
  };
  h.race_frame = [](void *c) { return static_cast<FuzzRace *>(c)->frame; };
  h.set_race_frame = [](void *c, int f) { static_cast<FuzzRace *>(c)->frame = f; };
  h.remote_rider = [](void *c, int slot) {
    if (slot < 0 || slot >= kRaceSlots) __builtin_trap(); // the client checks slots first
    return static_cast<FuzzRace *>(c)->remote[slot];
  };
  h.remote_state = [](void *, int slot, const PackedState &, int frame) {
    if (slot < 0 || slot >= kRaceSlots || frame < 0) __builtin_trap();
  };
  h.own_state = [](void *, int, PackedState *out) {
    *out = PackedState{};
    return true;
  };
  h.own_gates = [](void *, int, int *g, int *f) {
    *g = 0;
    *f = 0;
    return true;
  };
  h.remote_gate = [](void *, int slot, int position, int) {
    if (slot < 0 || slot >= kRaceSlots || position < 0 || position > kGatePositionMax) __builtin_trap();
  };
  return h;
}

constexpr int kStates[] = {kNetContacting, kNetAccepted, kNetTrackKnown, kNetReceivingRiders,
                           kNetStarted,    kNetRacing,   kNetRestarting, kNetLeaving};

int64_t now_ms = 1000000;

void deliver(NetClient *c, const uint8_t *b, int n) {
  net_client_handle(c, b, n, now_ms);
}

template <typename F> void deliver_encoded(NetClient *c, F encode) {
  uint8_t b[kNetBufferSize];
  int n = encode(b, int(sizeof b));
  deliver(c, b, n);
}

// Walks a fresh client to a state with the packets a server would send.
void walk_to(NetClient *c, int target) {
  net_client_reset(c);
  c->hooks = hooks();
  race = FuzzRace{};
  net_client_connect(c, "127.0.0.1:9");
  net_client_service(c, now_ms);
  if (target == kNetContacting) return;
  deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_accept({3, 77, kNetProtocolVersion}, o, n); });
  if (target == kNetLeaving) {
    deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_error_text("bye", o, n); });
    return;
  }
  if (target == kNetAccepted) return;
  deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_track({1, 0, 2, 100, {}, "hill"}, o, n); });
  if (target == kNetTrackKnown) return;
  deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_rider_info({1, 5, "kx250f\n5\nB"}, o, n); });
  if (target == kNetReceivingRiders) return;
  deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_start({1, 0, "crf450\n3\nA"}, o, n); });
  if (target == kNetStarted) return;
  deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_time({1, 200, 0}, o, n); });
  if (target == kNetRacing) return;
  deliver_encoded(c, [](uint8_t *o, int n) { return net_encode_server_int(kPacketRestart, 2, o, n); });
}

bool known_state(int s) {
  for (int k : kStates)
    if (s == k) return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static NetClient client;
  if (size == 0) return 0;
  walk_to(&client, kStates[data[0] % (sizeof kStates / sizeof kStates[0])]);
  size_t at = 1;
  while (at + 2 <= size && client.sock >= 0) {
    size_t n = data[at] | (size_t(data[at + 1]) << 8);
    at += 2;
    if (n > size - at) n = size - at;
    if (n > size_t(kNetMaxDatagram)) n = kNetMaxDatagram;
    deliver(&client, data + at, int(n));
    at += n;
    race.frame++;
    now_ms += 8;
    if (client.held.size() > size_t(kHeldMessagesMax)) __builtin_trap();
    if (client.slot != kNoSlot && (client.slot < 0 || client.slot >= kRaceSlots)) __builtin_trap();
    if (client.start_position != kNoSlot &&
        (client.start_position < 0 || client.start_position >= kRaceSlots))
      __builtin_trap();
    if (client.last_rider_slot != kNoSlot &&
        (client.last_rider_slot < 0 || client.last_rider_slot >= kRaceSlots))
      __builtin_trap();
    if (!known_state(client.state)) __builtin_trap();
  }
  // The service runs on what arrived: sends, resends and uploads.
  net_client_service(&client, now_ms);
  console_clear();
  return 0;
}

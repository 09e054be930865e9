// The race server with 10 and 40 riders simulated in this process: every
// rider sends its state 32 times a second (spread over the four steps, as
// real clients are), and one iteration is one server step (1/128 s): the
// datagrams of that step, server_tick (the race step with every rider's bike
// replayed from its states, the relay to every rider, resends) and the
// encoding of everything sent.
//
// Reported: states_relayed_per_s (state records sent per second of server
// time), cpu_share (CPU seconds per second of server time: the part of one
// core the server needs; the target for 40 riders at the full state rate is
// under 0.25) and cpu_us_per_client (CPU per rider per second of server time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>

#include "core/data_file.h"
#include "core/log.h"
#include "net/net_protocol.h"
#include "server/server.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Rider {
  PeerAddress peer;
  int slot = kNoSlot;
  uint32_t cookie = 0;
  int32_t race_id = 0;
};

std::vector<uint8_t> last_to(const ServerState *s, const PeerAddress &to, int type) {
  std::vector<uint8_t> found;
  for (const Datagram &d : s->outbox)
    if (d.to == to && !d.bytes.empty() && d.bytes[0] == type) found = d.bytes;
  return found;
}

void feed(ServerState *s, const PeerAddress &from, const uint8_t *b, int n) {
  server_receive(s, from, b, n);
}

// Connect and client info; the track's race id when it came.
bool contact(ServerState *s, Rider *r, int index) {
  uint8_t b[kNetBufferSize];
  r->peer = PeerAddress{0x7f000001u + uint32_t(index), uint16_t(30000 + index)};
  feed(s, r->peer, b, net_encode_connect(NetConnect{}, b, sizeof b));
  NetAccept accept;
  std::vector<uint8_t> a = last_to(s, r->peer, kPacketAccept);
  if (!net_decode_accept(a.data(), int(a.size()), &accept)) return false;
  r->slot = accept.slot;
  r->cookie = accept.cookie;
  NetClientInfo info;
  info.h = {r->slot, r->cookie};
  info.text = "rm125|||||\n" + std::to_string(index) + "\nBench";
  feed(s, r->peer, b, net_encode_client_info(info, b, sizeof b));
  s->outbox.clear();
  return true;
}

// Every rider through the handshake of the current race (the race begins
// again as each joins before the gate drops).
bool line_up(ServerState *s, std::vector<Rider> *riders) {
  uint8_t b[kNetBufferSize];
  for (int i = 0; i < kNetHandshakeSteps; i++)
    server_tick(s);
  s->outbox.clear();
  for (Rider &r : *riders) {
    r.race_id = s->race_id;
    NetRaceAck ack{{r.slot, r.cookie}, r.race_id};
    feed(s, r.peer, b, net_encode_race_ack(kPacketRestartAck, ack, b, sizeof b));
    feed(s, r.peer, b, net_encode_race_ack(kPacketTrackAck, ack, b, sizeof b));
  }
  for (int i = 0; i < kNetHandshakeSteps; i++)
    server_tick(s);
  for (Rider &r : *riders) {
    NetRiderAck riders_ack{{r.slot, r.cookie}, r.race_id, kRaceSlots - 1};
    feed(s, r.peer, b, net_encode_rider_ack(riders_ack, b, sizeof b));
    NetRaceAck ack{{r.slot, r.cookie}, r.race_id};
    feed(s, r.peer, b, net_encode_race_ack(kPacketStartAck, ack, b, sizeof b));
  }
  s->outbox.clear();
  return server_racing_count(s) == int(riders->size());
}

void BM_ServerRelay(benchmark::State &state) {
  const int count = int(state.range(0));
  const std::string game = std::string(RL_GAME_DIR) + "/";
  const std::string home = "/tmp/rl_server_bench/";
  const char *dirs[] = {home.c_str(), game.c_str()};
  data_set_search_dirs(dirs, 2);
  log_print("KOBL_LOGFILE=%sserver_log.txt", home.c_str());
  server_log_quiet(true);
  ServerSettings settings;
  settings.max_clients = count;
  auto server = std::make_unique<ServerState>();
  if (!server_init(server.get(), settings)) {
    state.SkipWithError("the default track did not load (build rl_game_data)");
    return;
  }
  ServerState *s = server.get();
  std::vector<Rider> riders(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    if (!contact(s, &riders[size_t(i)], i)) {
      state.SkipWithError("a rider was not accepted");
      return;
    }
  if (!line_up(s, &riders)) {
    state.SkipWithError("the riders did not all get into the race");
    return;
  }

  uint8_t b[kNetBufferSize];
  NetOwnState own;
  const int64_t relayed_before = s->states_relayed;
  int64_t steps = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = cpu_seconds();
    const int frame = s->session->race_frame;
    for (int i = 0; i < count; i++) {
      if ((frame + i) % kNetStateInterval != 0) continue;
      const Rider &r = riders[size_t(i)];
      own.h = {r.slot, r.cookie};
      own.race_id = r.race_id;
      own.server_time = frame;
      own.race_clock = frame;
      own.state.b[0] = uint8_t(frame);
      feed(s, r.peer, b, net_encode_own_state(own, b, sizeof b));
    }
    server_tick(s);
    benchmark::DoNotOptimize(s->outbox.data());
    s->outbox.clear();
    cpu += cpu_seconds() - t0;
    steps++;
  }
  const double server_seconds = double(steps) * sim_step;
  state.counters["states_relayed_per_s"] = double(s->states_relayed - relayed_before) / server_seconds;
  state.counters["cpu_share"] = cpu / server_seconds;
  state.counters["cpu_us_per_client"] = cpu / server_seconds / count * 1e6;
  server_shutdown(s);
}

BENCHMARK(BM_ServerRelay)->Arg(10)->Arg(40)->Iterations(128 * 30)->Unit(benchmark::kMicrosecond);

} // namespace

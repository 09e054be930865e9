// A barrage of random and mutated datagrams, made from real traffic, before
// and after the handshake: memory stays bounded, nothing crashes and the
// server goes on serving riders.
#include <sys/resource.h>

#include <random>

#include "server_fixture.h"

namespace {

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Every datagram a real client sends during a join and a little racing.
std::vector<std::vector<uint8_t>> recorded_traffic(const FakeClient &c, int frame) {
  std::vector<uint8_t> gates;
  put32(&gates, c.race_id);
  put32(&gates, 0);
  put32(&gates, frame);
  auto ack = c.head(18);
  put32(&ack, 0);
  auto restart = c.head(13);
  restart.resize(13, 0);
  restart[9] = 1;
  return {c.connect(),
          c.client_info("", "rm125|a|b|c|d\n12\nAnna"),
          c.with_race(5),
          c.rider_ack(3),
          c.with_race(9),
          c.own_state(frame, frame, 0x55),
          c.with_race(14),
          restart,
          c.head(15),
          ack,
          c.reliable(0, 19, "hello"),
          c.reliable(1, 3, "rm125|||||\n3\nNew name"),
          c.reliable_bytes(2, 21, gates),
          c.reliable(3, 24, "sendfile"),
          c.reliable(4, 24, "sendpart -" + std::string(200, 'z')),
          c.reliable(5, 24, "namefile x.txt")};
}

std::vector<uint8_t> mutate(std::mt19937 &rng, const std::vector<std::vector<uint8_t>> &seeds) {
  std::vector<uint8_t> d;
  switch (rng() % 6) {
  case 0: // random bytes
    d.resize(rng() % 1100);
    for (uint8_t &b : d)
      b = uint8_t(rng());
    if (!d.empty()) d[0] = uint8_t(rng() % 20);
    return d;
  case 1: // cut short or padded
    d = seeds[rng() % seeds.size()];
    d.resize(rng() % (d.size() + 64));
    return d;
  default: // a few bytes changed, the header mostly kept
    d = seeds[rng() % seeds.size()];
    for (int m = 1 + rng() % 4; m > 0 && !d.empty(); m--) {
      const size_t at = rng() % 3 == 0 ? rng() % d.size() : 9 + rng() % 12;
      if (at < d.size()) d[at] = uint8_t(rng() % 3 == 0 ? rng() : rng() % 4 == 0 ? 0xff : rng() % 200);
    }
    return d;
  }
}

void expect_bounded(const ServerState &s) {
  EXPECT_LE(server_client_count(&s), s.settings.max_clients);
  for (const ServerClient &c : s.clients) {
    EXPECT_LE(c.held.size(), size_t(kNetHeldMax));
    EXPECT_LE(c.out.size(), size_t(kNetQueueMax));
  }
}

} // namespace

TEST_F(ServerTest, BarrageBeforeAndAfterTheHandshakeLeavesTheServerServing) {
  ServerSettings settings;
  settings.max_clients = 8;
  settings.timeout = 5;
  settings.upload_max_bytes = 4096;
  settings.upload_total_bytes = 1 << 16;
  // Let the barrage past the rate limits so that it reaches the handlers.
  settings.rider_packet_rate = 1e6;
  settings.stranger_packet_rate = 1e6;
  start(settings);
  FakeClient &real = add_client(1);
  ASSERT_TRUE(join(real, "Anna"));
  const auto seeds = recorded_traffic(real, server->session->race_frame);
  const long rss_before = max_rss_kib();
  std::mt19937 rng(12345);
  constexpr int kDatagrams = 1000000;

  for (int i = 0; i < kDatagrams; i++) {
    const bool after = i >= kDatagrams / 2;
    // Before: strangers only. After: mostly from the joined rider's address.
    PeerAddress from{0x0a000000u | uint32_t(rng() % 512), uint16_t(2000 + rng() % 3)};
    if (after && rng() % 4 != 0) from = real.peer;
    const std::vector<uint8_t> d = mutate(rng, seeds);
    server_receive(server.get(), from, d.data(), int(d.size()));
    if (i % 400 == 0) {
      server_tick(server.get());
      server->outbox.clear();
    }
    server->outbox.clear();
    if (i % 100000 == 0) expect_bounded(*server);
  }
  expect_bounded(*server);
  // The address sanitizer keeps freed memory in quarantine (up to 256 MiB),
  // which the resident size shows; the tables' bounds are checked above.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kGrowthLimit = 512 * 1024;
#else
  constexpr long kGrowthLimit = 64 * 1024;
#endif
  const long growth = max_rss_kib() - rss_before;
  EXPECT_LT(growth, kGrowthLimit) << "KiB";

  // The server still takes new riders and relays to them.
  ticks(6 * kStepsPerSecond); // the barrage's own connections time out
  FakeClient &fresh = add_client(200);
  ASSERT_TRUE(join(fresh, "Fresh"));
  fresh.inbox.clear();
  ticks(kStepsPerSecond);
  bool clock = false;
  for (const auto &d : fresh.inbox)
    clock |= (d[0] == 10 || d[0] == 11) && get32(d, 1) == fresh.race_id;
  EXPECT_TRUE(clock);
}
